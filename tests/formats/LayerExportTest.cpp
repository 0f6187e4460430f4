// The layer exporters end to end: a fixture layer exported to the plotter metafile and the CDF
// exchange file and compared whole; Cancel and failed writes leaving earlier output as it was;
// untransformable points; progress; the metadata file; the land-grid form.
#include "LayerExportFixture.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "formats/LayerExportOrvantaCDF.h"
#include "formats/LayerExportQuendralMetafile.h"
#include "platform/win/Shell.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/SDO.h"
#include "support/ForkedRun.h"

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

namespace layer_export_test {

using namespace exportfix;

namespace {

// A COLORREF keeps red in its lowest byte and blue in its third, so 0x0000FF is red and 0xFF0000
// is blue. Read as web-style RGB the two would change places; yellow is red plus green, 0x00FFFF.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kGreen = 0x00FF00;

// Everything the fixture layer holds.
class ExportLayerTest : public LayerExportTest
{
protected:
    // Returns the path of the new layer. It is made in system 32615, which is also the default of
    // Run, so a test that leaves epsg out asks for output in the layer's own system.
    std::string MakeFixtureLayer()
    {
        return MakeLayer("Field", "Well Data", System(32615), [this](CLyrDoc& doc) { FillFixture(doc); });
    }

    // The golden files are compared whole, so a changed value, record or group here can call for
    // new expected files. The function returns void because the ASSERT macros need it; a failed
    // one leaves only this function, and the caller goes on.
    void FillFixture(CLyrDoc& doc)
    {
        CEntityMgr catalogue;
        // Wells with free-text statuses.
        std::unique_ptr<CEntityDesc> wells(catalogue.CopyEntityDesc(MakeEntityTypeKey(2000, 4)));
        // The same three steps serve each group with records: add the group, fetch the description
        // the document now holds for that key, and make the records from that one rather than from
        // the local copy.
        ASSERT_TRUE(AddGroup(doc, *wells));
        const CEntityDesc* wellDesc = doc.FindObjectGroupData(wells->GetTypeKey())->GetEntityDesc();
        // The statuses differ in case and in a leading blank, so the golden files also pin down
        // how such free text is handled. AddAll must report as many records as it was given.
        EXPECT_EQ(AddAll(doc, {Make(*wellDesc, {{{500000, 4000000}}}, {{"WellStatus", " OIL"}}),
                               Make(*wellDesc, {{{500100, 4000100}}}, {{"WellStatus", "oil"}}),
                               Make(*wellDesc, {{{500200, 4000200}}}, {{"WellStatus", "u"}})}),
                  3);

        // Contour lines: one of two parts, one of eight points.
        std::unique_ptr<CEntityDesc> contours(catalogue.CopyEntityDesc(MakeEntityTypeKey(20, 200)));
        ASSERT_TRUE(AddGroup(doc, *contours));
        const CEntityDesc* lineDesc = doc.FindObjectGroupData(contours->GetTypeKey())->GetEntityDesc();
        std::vector<std::pair<double, double>> eight;
        // Makes a zigzag: x grows by 10 and y swings between 4001000 and 4001005, so i = 3 gives
        // (501030, 4001005). No three neighbouring points lie on one line.
        for (int i = 0; i < 8; ++i)
            eight.emplace_back(501000 + 10 * i, 4001000 + (i % 2) * 5);
        // The first line has parts of two and three points with a gap between them, from (500050,
        // 4000050) to (500060, 4000060), so joining the parts would show in the output.
        EXPECT_EQ(AddAll(doc, {Make(*lineDesc, {{{500000, 4000000}, {500050, 4000050}},
                                                {{500060, 4000060}, {500070, 4000080}, {500090, 4000090}}}),
                               Make(*lineDesc, {eight})}),
                  2);

        // A filled polygon of an entity type of our own: 45-12 "Faults".
        CEntityDesc faults(MakeEntityTypeKey(45, 12), "Faults", "Fault blocks", mpPolygon);
        faults.SetTableDesc(Table("Faults", {{"Name", "Name", mpFieldString, 20, 0},
                                             {"IsPartial", "IsPartial", mpFieldBoolean, 1, 0},
                                             {"PolygonId", "Polygon Id", mpFieldLong, 10, 0}}));
        CRenderDefault look;
        CLineDesc outline(0, kBlue, 2);
        CFillDesc fill(100, kYellow);
        look.GetDefaultSymbol()->SetLineDesc(&outline);
        look.GetDefaultSymbol()->SetFillDesc(&fill);
        // The look goes in before AddGroup, because the records below use the description as the
        // document holds it from then on.
        faults.SetRenderDesc(look);
        ASSERT_TRUE(AddGroup(doc, faults));
        const CEntityDesc* faultDesc = doc.FindObjectGroupData(faults.GetTypeKey())->GetEntityDesc();
        // The ring is a square with sides of 100, closed by repeating its first corner. Only Name
        // is given; IsPartial and PolygonId stay unset.
        EXPECT_EQ(AddAll(doc, {Make(*faultDesc, {{{502000, 4002000}, {502100, 4002000}, {502100, 4002100},
                                                  {502000, 4002100}, {502000, 4002000}}},
                                    {{"Name", "Block A"}})}),
                  1);

        // Posted texts with a posting of render id 1 (on) and one of render id 2 (off).
        std::unique_ptr<CEntityDesc> texts(catalogue.CopyEntityDesc(MakeEntityTypeKey(0, 402)));
        CRenderPostText postings;
        // One set of lettering serves both postings. Its height of 10 and angle of 15 differ from
        // the first text's own 12.7 and -30.5, so the output tells which of the two was used.
        CTextAttributes lettering;
        lettering.SetHeight(10.0);
        lettering.SetUnits(mpMeters);
        lettering.SetAngle(15);
        lettering.SetTextColor(kRed);
        CPostTextDesc on(1, "Well Name");
        on.SetTextAttributes(&lettering);
        CPostTextDesc off(2, "Depth");
        off.Enable(FALSE);
        off.SetTextAttributes(&lettering);
        postings.Add(on);
        postings.Add(off);
        texts->SetRenderDesc(postings);
        ASSERT_TRUE(AddGroup(doc, *texts));
        const CEntityDesc* textDesc = doc.FindObjectGroupData(texts->GetTypeKey())->GetEntityDesc();
        // Gives a closed ring of five points, 40 wide and 10 high, with (x, y) as the corner of
        // least x and y.
        auto box = [](double x, double y) {
            return std::vector<std::vector<std::pair<double, double>>>{
                {{x, y}, {x + 40, y}, {x + 40, y + 10}, {x, y + 10}, {x, y}}};
        };
        // The first text brings its own height and rotation. The second has zero for both, and a
        // quote mark and a line break inside its text. The third names render id 2, the posting
        // that is switched off.
        EXPECT_EQ(AddAll(doc, {Make(*textDesc, box(503000, 4003000),
                                    {{"Text", "Well A"}, {"RenderId", "1"}, {"Height", "12.7"}, {"Rotation", "-30.5"},
                                     {"JustAlign", "393222"}, {"ParentCode", "131075"}}),
                               Make(*textDesc, box(503100, 4003100),
                                    {{"Text", "O'Brien 4\nsecond line of a long label"}, {"RenderId", "1"},
                                     {"Height", "0"}, {"Rotation", "0"}, {"JustAlign", "524290"}}),
                               Make(*textDesc, box(503200, 4003200),
                                    {{"Text", "Not posted"}, {"RenderId", "2"}, {"Height", "5"}})}),
                  3);

        // An annotation circle in the layer's drawing-object store, beside a rectangle.
        CEntityDesc circles(MakeEntityTypeKey(2500, 100), "Annotation Circle", "Annotation Circles", mpPolygon);
        circles.SetTableDesc(Table("Circles", {{"Name", "Name", mpFieldString, 20, 0}}));
        // This group gets no records of its own: the circle goes into the drawing-object store
        // instead.
        ASSERT_TRUE(AddGroup(doc, circles));
        CSDOStructuredStorageInterface* store = AnnotationStore(doc);
        ASSERT_NE(store, nullptr);
        CSDOCircle circle;
        // A single point and a radius describe the circle; no outline is stored here.
        circle.SetPointList({{504000, 4004000}});
        circle.SetRadius(100);
        CSDOLineDesc green;
        green.m_Color = kGreen;
        circle.SetLineDesc(green);
        CSDOFillDesc solid;
        solid.m_nType = 1;
        solid.m_ForeColor = kYellow;
        circle.SetFillDesc(&solid);
        store->Add(&circle);
        CSDORectangle rectangle;
        rectangle.SetPointList({{505000, 4005000}});
        rectangle.SetWidth(50);
        rectangle.SetHeight(20);
        store->Add(&rectangle);
        // Saved while circle and rectangle are still in scope, since Add was given their
        // addresses.
        ASSERT_TRUE(store->Save(TRUE));

        // A group whose major code has four digits.
        CEntityDesc shots(MakeEntityTypeKey(1200, 5), "Shotpoints", "Seismic Shotpoints", mpPoint);
        shots.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
        ASSERT_TRUE(AddGroup(doc, shots));
        const CEntityDesc* shotDesc = doc.FindObjectGroupData(shots.GetTypeKey())->GetEntityDesc();
        EXPECT_EQ(AddAll(doc, {Make(*shotDesc, {{{506000, 4006000}}}, {{"Name", "SP 1"}})}), 1);
    }

    // A template lets both exporter classes share these steps. The layer, the output name and the
    // system are all set before Export, whose result is passed back for the caller to assert.
    template <class Exporter>
    bool Run(Exporter& exporter, const std::string& layer, const std::string& output, int epsg = 32615)
    {
        exporter.SetLayerPath(layer.c_str());
        exporter.SetOutputFilename(output.c_str());
        exporter.SetOutputCoordSys(System(epsg));
        return exporter.Export();
    }
};

} // namespace

TEST_F(ExportLayerTest, MetafileOfTheFixtureLayerMatchesItsGoldenFile)
{
    const std::string layer = MakeFixtureLayer();
    CLayerExportQuendralMetafile exporter;
    const std::string output = temp / "Field Export.qmf";
    ASSERT_TRUE(Run(exporter, layer, output));
    EXPECT_TRUE(MatchesGolden(output, "fixture.qmf"));
    // This exporter must leave no list behind, unlike the CDF export of the same layer below.
    EXPECT_FALSE(std::filesystem::exists(temp / "Field Export_not_exported.txt"));
}

TEST_F(ExportLayerTest, CdfOfTheFixtureLayerMatchesItsGoldenFileWithTheListOfGroupsLeftOut)
{
    const std::string layer = MakeFixtureLayer();
    std::vector<std::string> opened;
    // Records the path in place of opening a program. The lambda refers to the local vector, so it
    // must not be called once the test has ended.
    AfxSetDocumentOpener([&opened](const CString& path) {
        opened.push_back(path.GetString());
        return true;
    });
    // The answer is scripted before the export runs, because the question comes up in the middle
    // of it; Yes leads to the opener.
    ui.AnswerCaption("Warning!", IDYES);
    CLayerExportOrvantaCDF exporter;
    const std::string output = temp / "field.v2.cdf";
    ASSERT_TRUE(Run(exporter, layer, output));
    AfxSetDocumentOpener(nullptr);
    EXPECT_TRUE(MatchesGolden(output, "fixture.cdf"));
    // Only the last extension is dropped for the list's name: field.v2.cdf gives
    // field.v2_not_exported.txt, with the inner dot kept.
    const std::string list = temp / "field.v2_not_exported.txt";
    EXPECT_TRUE(MatchesGolden(list, "fixture_not_exported.txt"));
    // An ASSERT, because the next line would read past the end of an empty vector.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], list);
    EXPECT_EQ(ui.CountContaining("Would you like to view the list in Notepad?"), 1u);
}

} // namespace layer_export_test
