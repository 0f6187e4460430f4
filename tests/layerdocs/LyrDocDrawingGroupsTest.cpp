// Layers holding image and CAD drawing groups store and load with their own sheets.
#include "layerdocs/LyrDoc.h"

#include "platform/mapobjects/MoObjectFactory.h"
#include "sheets/CADBaseSheet.h"
#include "sheets/ImageSheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "support/ArchiveBytes.h"
#include "support/TempFolder.h"

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Sets its paths and write level directly instead of going through Create, so that groups can be
// built by hand and serialized in memory.
class DrawingDoc : public CLyrDoc
{
public:
    explicit DrawingDoc(const std::string& folder)
    {
        m_Attributes.SetPaths((folder + "/Layer.vsl").c_str(), folder.c_str(), folder.c_str());
        m_nLevel = mpLayerWrite;
    }
    using CLyrDoc::SerializeSheets;

    // The description must be set first, because the group name is made from it. The sheet is
    // created under that name before the group takes it over.
    void AddGroup(CSheet* sheet, const char* name, SheetType type)
    {
        auto* group = new CObjectGroupData;
        CEntityDesc desc(MakeEntityTypeKey(10, 2), "Lines", "", mpPoint);
        group->SetEntityDesc(&desc, FALSE);
        const CString groupName = sheet->MakeObjectGroupName(type, group->GetEntityDesc(), name);
        EXPECT_TRUE(sheet->Create(m_Attributes.GetDataPath(), groupName, nullptr, type));
        group->SetGroupName(groupName);
        group->SetSheetType(type);
        group->SetSheet(sheet);
        m_Attributes.GetObjectGroups().AddTail(group);
    }
};

} // namespace

TEST(CLyrDoc, ImageAndCADGroupsLoadWithTheirSheets)
{
    ScopedTempFolder folder;
    // Both registrations come first: GetDriverByName returns null for a driver that is not
    // registered.
    mo::RegisterMapObjects();
    GDALAllRegister();
    {
        GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
        GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
        std::unique_ptr<GDALDataset> source(memory->Create("", 4, 4, 1, GDT_Byte, nullptr));
        // The PNG driver writes only by copying, so the pixels come from a memory dataset.
        // Destroying the returned dataset at once closes the file.
        std::unique_ptr<GDALDataset>(png->CreateCopy((folder / "scan.png").c_str(), source.get(), FALSE, nullptr, nullptr, nullptr));
        // Pixels of size 1 with the first centre at (0.5, 3.5) put the 4 by 4 image on 0 to 4 in
        // both directions.
        std::ofstream(folder / "scan.pgw") << "1\n0\n0\n-1\n0.5\n3.5\n";
    }
    const std::string layerFile = folder / "Layer.vsl";
    DrawingDoc doc(folder.String());
    doc.AddGroup(new CImageSheet, (folder / "scan.png").c_str(), stImage);
    // No site.dxf is written to the folder, so the CAD group has to load from its record alone.
    doc.AddGroup(new CCADLineSheet, (folder / "site.dxf").c_str(), stCADLine);
    const Bytes bytes = StoreToBytes([&](CArchive& ar) {
        doc.GetAttributes().Store(ar);
        EXPECT_EQ(doc.SerializeSheets(ar), 1);
    }, layerFile.c_str());

    DrawingDoc back(folder.String());
    // Starts unlike the expected 1, so a callback that did not run fails the test.
    int result = -1;
    // Loading follows the order of storing: the attributes with their group records first, then
    // the sheets of those groups.
    LoadFromBytes(bytes, [&](CArchive& ar) {
        back.GetAttributes().Load(ar, pfAll);
        result = back.SerializeSheets(ar);
    }, layerFile.c_str());
    EXPECT_EQ(result, 1);
    ASSERT_EQ(back.GetAttributes().GetObjectGroupCount(), 2);
    // The cast to WORD picks the overload by index; a plain 0 could also be taken for a null name
    // pointer.
    auto* image = dynamic_cast<CImageSheet*>(back.GetAttributes().GetObjectGroup(WORD(0))->GetSheet());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->IsExternal());
    // The group was added with the full path, but the loaded sheet gives the bare file name.
    EXPECT_EQ(image->GetImage(), "scan.png");
    EXPECT_TRUE(image->AccessFiles(mpSheetRead, nullptr));
    EXPECT_TRUE(image->RecreateExtents());
    auto* lines = dynamic_cast<CCADLineSheet*>(back.GetAttributes().GetObjectGroup(WORD(1))->GetSheet());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->GetPrefix(), "[CADLine]");
    EXPECT_EQ(lines->GetGroupName(), "site.dxf");
}
