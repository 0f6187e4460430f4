// What each edition's layer export offers: the current edition writes the exchange format and,
// beside the entities' shapes, automatic labels, annotation graphics, a metadata file and the
// list of groups left out; the earlier edition has the metafile writer alone, without those.
#include "LayerExportFixture.h"

#include "formats/LayerExportOrvantaCDF.h"
#include "formats/LayerExportQuendralMetafile.h"
#include "frame/Edition.h"
#include "sheets/Sheet.h"
#include "siblings/trelloc/SDO.h"

using namespace exportfix;

namespace {

// A metafile exporter that counts what the export asks of it, then writes it as usual.
class CountingMetafile : public CLayerExportQuendralMetafile
{
public:
    // Each override counts the call and then forwards it, so the file is still written as usual.
    // Overriding this one overload would hide the others of the same name; the using declaration
    // below brings them back.
    bool WriteEntity(const CSDO* object) override
    {
        ++graphics;
        return CLayerExportQuendralMetafile::WriteEntity(object);
    }
    using CLayerExport::WriteEntity;
    bool WriteTextEntity(double x, double y, const char* text, long justification, double height, double rotation,
                         unsigned long colour, unsigned long parentCode) override
    {
        ++texts;
        return CLayerExportQuendralMetafile::WriteTextEntity(x, y, text, justification, height, rotation, colour,
                                                             parentCode);
    }
    void WriteNotExportedList(CStringArray& list) override
    {
        ++lists;
        CLayerExportQuendralMetafile::WriteNotExportedList(list);
    }
    int graphics = 0;
    int texts = 0;
    int lists = 0;
};

class ExportEditionTest : public LayerExportTest
{
protected:
    // Registers render type 13 for the length of the test. AddNameLabels needs it to create the
    // label description, so it must exist before the layer is made. As a member of this class it
    // is destroyed before the base fixture resets the process objects.
    AutoLabelKind autoLabels;

    /// Shot points with automatic labels, and two drawn polygons in the layer's object store.
    std::string LabelledAndDrawnLayer()
    {
        // MakeLayer releases the document after this function returns, so the layer is stored on
        // disk before an exporter opens it by path. An ASSERT in here leaves only the lambda; the
        // test itself goes on with the returned path.
        return MakeLayer("Mixed", "Well Data", System(32615), [](CLyrDoc& doc) {
            CEntityDesc points(MakeEntityTypeKey(45, 1), "Shot Points", "Shot points", mpPoint);
            points.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
            CTextAttributes lettering;
            lettering.SetHeight(200.0);
            lettering.SetUnits(mpCentimeters);
            AddNameLabels(points, lettering);
            ASSERT_TRUE(AddGroup(doc, points));
            // The entity is built on the description held by the group in the document, not on the
            // local one passed to AddGroup.
            const CEntityDesc* desc = doc.FindObjectGroupData(points.GetTypeKey())->GetEntityDesc();
            ASSERT_EQ(AddAll(doc, {Make(*desc, {{{500000, 4000000}}}, {{"Name", "SP 1"}})}), 1);

            // This group gets no entities of its own. Its triangles go into the drawing-object
            // store, which makes them graphics to the exporter rather than entity shapes.
            CEntityDesc polygons(MakeEntityTypeKey(2500, 106), "Annotation Polygon", "Drawn polygons", mpPolygon);
            polygons.SetTableDesc(Table("Polygons", {{"Name", "Name", mpFieldString, 20, 0}}));
            ASSERT_TRUE(AddGroup(doc, polygons));
            CSDOStructuredStorageInterface* store = AnnotationStore(doc);
            ASSERT_NE(store, nullptr);
            AddDrawnTriangles(*store);
            // Added objects reach the layer folder only through Save; without it the export would
            // find no drawn polygons.
            ASSERT_TRUE(store->Save(TRUE));
        });
    }

    // The output system is the one the layer was made in, so coordinates need no conversion
    // between systems.
    template <class Exporter>
    bool Run(Exporter& exporter, const std::string& layer, const std::string& output, const std::string& metadata = "")
    {
        exporter.SetLayerPath(layer.c_str());
        exporter.SetOutputFilename(output.c_str());
        exporter.SetMetadataFilename(metadata.c_str());
        exporter.SetOutputCoordSys(System(32615));
        return exporter.Export();
    }
};

} // namespace

TEST_F(ExportEditionTest, ExchangeFormatIsTheCurrentEditionsOnly)
{
    const std::string layer = LabelledAndDrawnLayer();
    const std::string output = temp / "mixed.cdf";
    // The existing content shows whether a refused export leaves the output file untouched.
    WriteFile(output, "earlier output");
    CLayerExportOrvantaCDF exporter;
    if (Edition::IsEarlier()) {
        EXPECT_FALSE(Run(exporter, layer, output));
        EXPECT_EQ(ui.CountContaining("This edition of the library cannot export layers in this format."), 1u);
        EXPECT_EQ(ReadFile(output), "earlier output");
    } else {
        EXPECT_TRUE(Run(exporter, layer, output));
        // The group name can only come from the drawn polygons' group, so finding it shows that
        // annotation is exported as well.
        EXPECT_NE(ReadFile(output).find("Annotation Polygon"), std::string::npos);
    }
}

TEST_F(ExportEditionTest, MetafileCarriesLabelsGraphicsMetadataAndListInTheCurrentEditionOnly)
{
    const std::string layer = LabelledAndDrawnLayer();
    const std::string output = temp / "mixed.qmf";
    const std::string metadata = temp / "mixed.txt";
    CountingMetafile exporter;
    // The export must succeed in both editions, with the same layer and the same metadata
    // filename. Just the extras differ, so a count of 0 means the step was not asked for, not that
    // the export failed.
    ASSERT_TRUE(Run(exporter, layer, output, metadata));
    EXPECT_TRUE(std::filesystem::exists(output));
    const bool current = !Edition::IsEarlier();
    EXPECT_EQ(exporter.texts, current ? 1 : 0);    // the shot point's automatic label
    EXPECT_EQ(exporter.graphics, current ? 2 : 0); // the two drawn polygons
    EXPECT_EQ(exporter.lists, current ? 1 : 0);
    // In the earlier edition the metadata filename is accepted but no file appears.
    EXPECT_EQ(std::filesystem::exists(metadata), current);
}
