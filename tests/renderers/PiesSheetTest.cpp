// The pies sheet: made by the layer document, keeps its definition in the layer file, draws and
// searches its pies.
#include "layerdocs/LyrDocFixture.h"
#include "DocumentSheets.h"
#include "layerdocs/ObjectGroupData.h"

#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"
#include "renderers/PiesSheet.h"

#include "renderers/QuickTrans.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/gdi/PictureCompare.h"
#include "sheets/IVRenderData.h"
#include "siblings/entivel/Entity.h"
#include "support/ArchiveBytes.h"

#include <memory>

namespace pies_sheet_test {

namespace {

using CPiesSheetTest = LyrDocTest;

// The wedge is allocated with new and handed to the caller. The tests pass it straight to AddWedge
// and do not delete it themselves.
CWedgeInfo* Wedge(const char* label, DWORD color)
{
    auto* wedge = new CWedgeInfo;
    wedge->SetFieldSerialized(label);
    wedge->SetColor(color);
    return wedge;
}

// A sheet that counts its re-queries.
class CountingSheet : public CPiesSheet
{
public:
    // The override leaves out the base class's work, so the tests can count requests for a query
    // without a data source to run one on.
    void RefreshPies() override { ++requeries; }
    int requeries = 0;
};

// Adds a pie at a map position directly to the sheet's list, without a query. The same id may be
// added more than once, which the search test uses. The spatial index is rebuilt after each
// addition so that it covers the pie just appended.
void AddPie(CPiesSheet& sheet, const char* id, double x, double y)
{
    auto* pie = new CConditionalPie(id, x, y);
    pie->m_pSections->AddTail(new CPieSection(0));
    sheet.GetPieList()->AddTail(pie);
    sheet.GetPieList()->GetSpatialIndex()->Index();
}

} // namespace

TEST_F(CPiesSheetTest, TheDocumentMakesItForSheetType9)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    // The sheet is declared after the document reference and so is destroyed before it, while the
    // document is still open.
    std::unique_ptr<CSheet> sheet(SheetMaker::Make(reference.GetLyrDoc(), 9));
    auto* pies = dynamic_cast<CPiesSheet*>(sheet.get());
    ASSERT_NE(pies, nullptr);
    EXPECT_EQ(sheet->GetObjectCount(), 0);
    EXPECT_FALSE(sheet->IsMOSheet());
    EXPECT_TRUE(sheet->IsAutoProjected());
    EXPECT_EQ(sheet->MakeObjectGroupName(stPies, nullptr, "My Pies"), "My Pies");
    CEntities entities;
    // The sheet refuses to delete entities, and -1 tells that apart from a count of 0 deleted.
    EXPECT_EQ(sheet->DeleteEntities(entities), -1);
    ASSERT_NE(pies->GetPieFactory(), nullptr);
    EXPECT_EQ(pies->GetHostName(), reference.GetLyrDoc()->GetDisplayName());
    // A sheet made without a document has no display name to pass on and falls back to a fixed
    // text.
    EXPECT_EQ(CPiesSheet().GetHostName(), "<Unknown Layer>");
}

// Compares the stored bytes with a prefix built by hand, then loads them back, so that a change to
// the layout fails even if storing and loading still agree with each other.
TEST_F(CPiesSheetTest, RecordPrefixHoldsTheDefinition)
{
    CPiesSheet sheet;
    sheet.GetPieFactory()->AddWedge(Wedge("Wells with cores", RGB(1, 2, 3)));
    sheet.GetPieFactory()->SetTransparency(25);
    const Bytes stored = StoreToBytes([&](CArchive& ar) { sheet.SerializeSheet(ar, nullptr, ""); });
    const Bytes definition = StoreToBytes([&](CArchive& ar) { sheet.GetPieFactory()->Serialize(ar); });
    ByteWriter prefix;
    // The prefix is the 32-bit version number 2 followed directly by the pie factory's own
    // serialized bytes.
    prefix.I32(2).Append(definition);
    // The size is checked first because the next line, and the cut further down, step that far
    // into the stored bytes.
    ASSERT_GE(stored.size(), prefix.Get().size());
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + static_cast<long>(prefix.Get().size())), prefix.Get());

    CPiesSheet loaded;
    LoadFromBytes(stored, [&](CArchive& ar) { loaded.SerializeSheet(ar, nullptr, ""); });
    EXPECT_EQ(loaded.GetPieFactory()->GetNumWedges(), 1);
    EXPECT_EQ(loaded.GetPieFactory()->GetTransparency(), 25);
    // Equal wedges and an equal filter mean no new query, so this compares the loaded definition
    // with the stored one beyond the two values above.
    EXPECT_FALSE(loaded.GetPieFactory()->ChangesRequireRequery(*sheet.GetPieFactory()));

    // A version 1 prefix carries no definition: the defaults stay.
    const Bytes sheetPart(stored.begin() + static_cast<long>(prefix.Get().size()), stored.end());
    ByteWriter old;
    // The remaining sheet bytes follow the version number at once. A loader that still read a
    // definition for version 1 would take them for wedges.
    old.I32(1).Append(sheetPart);
    CPiesSheet older;
    LoadFromBytes(old.Get(), [&](CArchive& ar) { older.SerializeSheet(ar, nullptr, ""); });
    EXPECT_EQ(older.GetPieFactory()->GetNumWedges(), 0);
}

TEST_F(CPiesSheetTest, SetPieFactoryCopiesStoresAndNeedsWriteAccess)
{
    const std::string folder = MakeLayer();
    const std::string layerFile = folder + "/Layer.vsl";
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    CLyrDoc* document = reference.GetLyrDoc();
    std::unique_ptr<CSheet> made(SheetMaker::Make(document, 9));
    auto* sheet = dynamic_cast<CPiesSheet*>(made.get());
    ASSERT_NE(sheet, nullptr);

    // Without write access the definition stays and the user is told.
    CPieFactory mine;
    mine.AddWedge(Wedge("Wells with perfs", RGB(255, 0, 0)));
    // The pointer is kept to tell later whether the sheet still holds the same factory object or
    // another one.
    CPieFactory* own = sheet->GetPieFactory();
    sheet->SetPieFactory(&mine);
    EXPECT_EQ(sheet->GetPieFactory(), own);
    EXPECT_EQ(ui.CountContaining("not open for writing"), 1u);

    ASSERT_TRUE(reference.MakeVslWrite());
    // The inode stands for the file on disk: writing the layer file again puts a new file in its
    // place, so an unchanged inode means that nothing was stored.
    const ino_t before = Inode(layerFile);
    sheet->SetPieFactory(own); // its own definition: nothing copied, nothing stored
    EXPECT_EQ(sheet->GetPieFactory(), own);
    EXPECT_EQ(Inode(layerFile), before);

    sheet->SetPieFactory(&mine);
    // The sheet holds an object of its own, so the caller keeps mine and remains free to change or
    // destroy it.
    EXPECT_NE(sheet->GetPieFactory(), &mine);
    EXPECT_EQ(sheet->GetPieFactory()->GetNumWedges(), 1);
    EXPECT_NE(Inode(layerFile), before); // the layer file was written again
    // Emptying the caller's factory leaves the sheet's wedge in place, which shows that the wedges
    // were copied too and not just their pointers.
    mine.DeleteAllWedges();
    EXPECT_EQ(sheet->GetPieFactory()->GetNumWedges(), 1);

    // Null is accepted and removes the definition, so GetPieFactory can return null afterwards.
    sheet->SetPieFactory(nullptr);
    EXPECT_EQ(sheet->GetPieFactory(), nullptr);
    EXPECT_EQ(ui.CountContaining("could not be stored"), 0u);
}

TEST_F(CPiesSheetTest, OnlyNewWedgesOrFiltersQueryAgain)
{
    CountingSheet sheet;
    // Starting from a copy of the sheet's own factory makes the setters below the only
    // differences. The same object is changed further and passed again, so each update is compared
    // with the state left by the one before.
    CPieFactory changed(*sheet.GetPieFactory());
    changed.SetMapSize(5.0);
    changed.SetTransparency(30);
    sheet.UpdatePieFactory(&changed); // a redraw only
    EXPECT_EQ(sheet.requeries, 0);
    EXPECT_EQ(sheet.GetPieFactory()->GetTransparency(), 30);
    changed.SetFilter("Filters/a.flt");
    sheet.UpdatePieFactory(&changed);
    // The counter is not reset between steps: the filter makes it 1, the added wedge 2 and the
    // null factory 3.
    EXPECT_EQ(sheet.requeries, 1);
    changed.AddWedge(Wedge("Operator", 1));
    sheet.UpdatePieFactory(&changed);
    EXPECT_EQ(sheet.requeries, 2);
    sheet.UpdatePieFactory(nullptr);
    EXPECT_EQ(sheet.requeries, 3);
}

TEST_F(CPiesSheetTest, RenderDrawsWithoutTheMinimumSize)
{
    CPiesSheet sheet;
    sheet.GetPieFactory()->AddWedge(Wedge("Wells with cores", RGB(255, 0, 0)));
    sheet.GetPieFactory()->SetMapSize(40.0);
    // Without a hole in the middle, a pixel close to the centre shows the wedge's colour.
    sheet.GetPieFactory()->SetDonuts(false);
    AddPie(sheet, "A", 50, 50);
    AddPie(sheet, "B", 10, 10);
    EXPECT_EQ(sheet.GetObjectCount(), 2);
    CQuickTrans trans;
    trans.SetWorldRect(0, 100, 0, 100);
    // The device rectangle has its vertical ends swapped because map y grows upwards and pixel y
    // downwards. One map unit is one pixel, so pie A at (50, 50) has its centre at pixel (50, 50)
    // and pie B at (10, 10) lands at (10, 90).
    trans.SetDeviceRect(0, 100, 100, 0);
    ScopedSurface surface(100, 100);
    sheet.Render(surface.hdc(), nullptr, &trans, mpMapUnits);
    // A map size of 40 is the diameter. The first probe lies 5 pixels above the centre, inside the
    // radius of 20; the second lies 25 above it, outside.
    EXPECT_EQ(surface.dc().GetPixel(50, 45), RGB(255, 0, 0));
    EXPECT_EQ(surface.dc().GetPixel(50, 25), RGB(255, 255, 255)); // radius 20, never raised to a minimum

    SIVRenderData data{};
    sheet.DetermineIVGeometryType(&data);
    EXPECT_EQ(data.geometryType, 1);
    sheet.FillIVGeometry(&data, nullptr);
    ASSERT_EQ(data.vertexCount, 2);
    EXPECT_EQ(data.vertices[0], 50.0f);
    EXPECT_EQ(data.vertices[4], 10.0f);
    // FillIVGeometry allocates the vertex array and leaves it to the caller to free with delete[].
    delete[] data.vertices;
}

TEST_F(CPiesSheetTest, SearchesGiveWellEntitiesWithOwnFeatureIds)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    CLyrDoc* document = reference.GetLyrDoc();
    // Exclusive access to the document is obtained before the object group is created in it.
    ASSERT_TRUE(SheetMaker::Exclusive(document));
    CEntityDesc desc(MakeEntityTypeKey(10, 103), "Pies", "Pies", mpPoint);
    ASSERT_TRUE(document->CreateObjectGroup(stPies, &desc, "Pies", 1, true));
    auto* sheet = dynamic_cast<CPiesSheet*>(document->FindObjectGroupData(MakeEntityTypeKey(10, 103))->GetSheet());
    ASSERT_NE(sheet, nullptr);
    // "plumless" and "buckeroo" have the same CRC-32.
    ASSERT_EQ(COVNAAccessMgr::GetCRC32("plumless", 8), COVNAAccessMgr::GetCRC32("buckeroo", 8));
    AddPie(*sheet, "plumless", 100, 100);
    AddPie(*sheet, "buckeroo", 101, 100);
    AddPie(*sheet, "plumless", 102, 100); // the same well again
    AddPie(*sheet, "far", 500, 500);

    tagDPNT2D point{100, 100};
    CEntities found(1);
    // The three pies at x 100, 101 and 102 are 0, 1 and 2 units from the point, within the radius
    // of 5. The pie at (500, 500) is far outside.
    EXPECT_EQ(sheet->SearchByDistance(nullptr, found, &point, 1, 5.0, ""), 3);
    ASSERT_EQ(found.GetCount(), 3);
    // The CRC is cast to a signed 32-bit number before it is widened. Where long has 64 bits,
    // 0xFFFFFFFF becomes -1 this way, while a direct cast would give 4294967295 and miss the
    // feature id.
    const long crc = static_cast<long>(static_cast<int32_t>(COVNAAccessMgr::GetCRC32("plumless", 8)));
    EXPECT_EQ(found.GetAt(0)->GetFeatureId(), crc);
    EXPECT_EQ(found.GetAt(1)->GetFeatureId(), crc + 1); // a collision takes the next free id
    EXPECT_EQ(found.GetAt(2)->GetFeatureId(), crc);
    EXPECT_EQ(found.GetAt(2)->GetEntityID().get(), found.GetAt(0)->GetEntityID().get()); // shared
    EXPECT_EQ(found.GetAt(0)->GetNode(0)->GetX(), 100.0);

    tagDPNT2D box[] = {{490, 490}, {510, 490}, {510, 510}, {490, 510}};
    CEntities inside(1);
    EXPECT_EQ(sheet->SearchShape(nullptr, inside, box, 4, 0, ""), 1);

    // A description that is not searchable finds nothing either way.
    sheet->GetEntityDesc()->SetSearchStatus(FALSE);
    CEntities none(1);
    // This is the search that found three pies above, so the changed search status alone accounts
    // for the 0.
    EXPECT_EQ(sheet->SearchByDistance(nullptr, none, &point, 1, 5.0, ""), 0);
    EXPECT_EQ(sheet->SearchShape(nullptr, none, box, 4, 0, ""), 0);
}

TEST_F(CPiesSheetTest, TheLayerFileKeepsTheDefinition)
{
    const std::string folder = MakeLayer();
    {
        // The inner scope closes the document before it is opened again, so the second half reads
        // the definition from the layer file and not from a sheet still in memory.
        CLyrDocReference reference;
        ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
        CLyrDoc* document = reference.GetLyrDoc();
        ASSERT_TRUE(SheetMaker::Exclusive(document));
        CEntityDesc desc(MakeEntityTypeKey(10, 103), "Pies", "Pies", mpPoint);
        ASSERT_TRUE(document->CreateObjectGroup(stPies, &desc, "Pies", 1, true));
        auto* sheet = dynamic_cast<CPiesSheet*>(document->FindObjectGroupData(MakeEntityTypeKey(10, 103))->GetSheet());
        ASSERT_NE(sheet, nullptr);
        CPieFactory definition;
        definition.AddWedge(Wedge("Wells with tops", RGB(0, 0, 255)));
        definition.SetFilter("Filters/x.flt");
        // Setting the factory also stores it; the test makes no separate call to save.
        sheet->SetPieFactory(&definition);
    }
    CLyrDocReference again;
    ASSERT_TRUE(again.Open(folder.c_str(), 0, nullptr, 0));
    CObjectGroupData* group = again.GetLyrDoc()->FindObjectGroupData(MakeEntityTypeKey(10, 103));
    ASSERT_NE(group, nullptr);
    auto* sheet = dynamic_cast<CPiesSheet*>(group->GetSheet());
    ASSERT_NE(sheet, nullptr);
    // An assertion, since the filter on the next line is read through the same factory and means
    // little if the wedge was lost.
    ASSERT_EQ(sheet->GetPieFactory()->GetNumWedges(), 1);
    EXPECT_EQ(sheet->GetPieFactory()->GetFilter(), "Filters/x.flt");
}

} // namespace pies_sheet_test
