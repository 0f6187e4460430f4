// A layer holding an ArcGIS group stores and loads it with its sheet and layer description.
#include "layerdocs/LyrDoc.h"

#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsSheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "support/ArchiveBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// Takes a layer with an ArcGIS group through an archive in memory and back into a second document.
// The constructor sets paths and write level directly, so no layer file has to be created or
// opened first. AddGroup attaches a sheet from CreateSheetObject by hand. Attributes and sheets
// then pass through the archive in the same order both ways, since the loaded groups are what the
// sheets are attached to.
class ArcGISDoc : public CLyrDoc
{
public:
    explicit ArcGISDoc(const std::string& folder)
    {
        m_Attributes.SetPaths((folder + "/Layer.vsl").c_str(), folder.c_str(), folder.c_str());
        m_nLevel = mpLayerWrite;
    }
    using CLyrDoc::CreateSheetObject;
    using CLyrDoc::SerializeSheets;

    // The entity description is set first because the group name is built from it, and the sheet
    // is created under that name before the group receives it. The group is allocated here and
    // handed to the attributes' list.
    void AddGroup(CSheet* sheet, const char* name)
    {
        auto* group = new CObjectGroupData;
        CEntityDesc desc(MakeEntityTypeKey(10, 105), "ArcGIS Layer", "", mpPoint);
        group->SetEntityDesc(&desc, FALSE);
        const CString groupName = sheet->MakeObjectGroupName(stArcObjects, group->GetEntityDesc(), name);
        EXPECT_TRUE(sheet->Create(m_Attributes.GetDataPath(), groupName, nullptr, stArcObjects));
        group->SetGroupName(groupName);
        group->SetSheetType(stArcObjects);
        group->SetSheet(sheet);
        m_Attributes.GetObjectGroups().AddTail(group);
    }
};

} // namespace

TEST(CLyrDoc, ArcGISGroupLoadsWithItsSheetAndDescription)
{
    ScopedTempFolder folder;
    const std::string layerFile = folder / "Layer.vsl";
    ArcGISDoc doc(folder.String());
    CAORasterFileLayerInfo info;
    // The path is only stored and compared as text; the test writes no such image.
    info.FileName("/imagery/tile.tif");
    CSheet* sheet = doc.CreateSheetObject(MakeEntityTypeKey(10, 105), stArcObjects, true, &info);
    auto* arcSheet = dynamic_cast<CArcObjectsSheet*>(sheet);
    ASSERT_NE(arcSheet, nullptr);
    ASSERT_NE(arcSheet->GetArcObjectsLayerInfo(), &info) << "the sheet keeps its own copy";
    doc.AddGroup(sheet, "Imagery");
    const Bytes bytes = StoreToBytes([&](CArchive& ar) {
        doc.GetAttributes().Store(ar);
        EXPECT_EQ(doc.SerializeSheets(ar), 1);
    }, layerFile.c_str());

    ArcGISDoc back(folder.String());
    // Starts at a value that differs from the expected 1, so a load that never ran cannot pass.
    int result = -1;
    LoadFromBytes(bytes, [&](CArchive& ar) {
        back.GetAttributes().Load(ar, pfAll);
        result = back.SerializeSheets(ar);
    }, layerFile.c_str());
    EXPECT_EQ(result, 1);
    ASSERT_EQ(back.GetAttributes().GetObjectGroupCount(), 1);
    auto* loaded = dynamic_cast<CArcObjectsSheet*>(back.GetAttributes().GetObjectGroup(WORD(0))->GetSheet());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetGroupName(), "Imagery");
    auto* description = dynamic_cast<const CAORasterFileLayerInfo*>(loaded->GetArcObjectsLayerInfo());
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->FileName(), "/imagery/tile.tif");

    CAOCADFileLayerInfo drawing;
    drawing.FileName("/plans/site.dxf");
    // The loaded sheet stays and only its description is exchanged, here from a raster to a CAD
    // file. The class check below proves the replacement, and the earlier description pointer
    // should not be used after this.
    EXPECT_EQ(back.SetArcObjectsLayerInfo(drawing), 1);
    EXPECT_EQ(loaded->GetArcObjectsLayerInfo()->GetRuntimeClass(), RUNTIME_CLASS(CAOCADFileLayerInfo));
    // Without an ArcGIS group there is no sheet to take the description, and the answer is 0.
    ArcGISDoc empty(folder.String());
    EXPECT_EQ(empty.SetArcObjectsLayerInfo(drawing), 0);
}
