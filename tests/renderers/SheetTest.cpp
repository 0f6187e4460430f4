// The drainage ellipse sheet: made by the layer document, holds one factory, draws it.
#include "layerdocs/LyrDocFixture.h"
#include "DocumentSheets.h"

#include "renderers/DrainageEllipse.h"
#include "renderers/DrainageEllipseFactory.h"
#include "renderers/DrainageEllipsePainter.h"
#include "renderers/DrainageEllipseSheet.h"

#include "renderers/QuickTrans.h"
#include "siblings/entivel/Entity.h"
#include "platform/gdi/PictureCompare.h"
#include "support/ArchiveBytes.h"

#include <memory>
#include <stdexcept>

namespace sheet_test {

namespace {

using CDrainageEllipseSheetTest = LyrDocTest;

CDrainageEllipseLayerDefinition Layer(COLORREF color)
{
    CDrainageEllipseLayerDefinition layer;
    layer.SetColor(color);
    return layer;
}

// A factory whose drawing cannot start, and a sheet that holds one.
class FailingFactory : public CDrainageEllipseFactory
{
protected:
    // Throws at the point where the sheet asks for a painter, so Render fails after it has started
    // and its clean-up can be observed.
    std::unique_ptr<CDrainageEllipsePainter> MakePainter(CDC&) const override { throw std::runtime_error("no drawing"); }
};

class FailingSheet : public CDrainageEllipseSheet
{
public:
    // Swaps the factory held by the base class for the failing one; the assignment frees the
    // previous factory. One layer is added so that there is something to draw.
    FailingSheet()
    {
        m_pFactory = std::make_unique<FailingFactory>();
        m_pFactory->SetTransparency(50);
        m_pFactory->AddEllipseLayer(Layer(RGB(255, 0, 0)));
    }
};

} // namespace

TEST_F(CDrainageEllipseSheetTest, TheDocumentMakesItForSheetType10)
{
    const std::string folder = MakeLayer();
    // Declared before the sheet, so the sheet is destroyed while the document is still open.
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    std::unique_ptr<CSheet> sheet(SheetMaker::Make(reference.GetLyrDoc(), 10));
    auto* drainage = dynamic_cast<CDrainageEllipseSheet*>(sheet.get());
    ASSERT_NE(drainage, nullptr);
    EXPECT_STREQ(sheet->GetRuntimeClass()->m_lpszClassName, "CDrainageEllipseSheet");
    EXPECT_EQ(sheet->GetObjectCount(), 0);
    EXPECT_FALSE(sheet->IsMOSheet());
    EXPECT_TRUE(sheet->IsAutoProjected());
    CEntities entities;
    // The sheet answers with -1, not with a count of 0, even for an empty list.
    EXPECT_EQ(sheet->DeleteEntities(entities), -1);
    // The proposed name comes back unchanged, slash included, and no entity description is needed
    // for it.
    EXPECT_EQ(sheet->MakeObjectGroupName(static_cast<SheetType>(10), nullptr, "My Ellipses/1"), "My Ellipses/1");
    const long id = sheet->GetNextID();
    EXPECT_EQ(id, sheet->GetLastID());
    ASSERT_NE(drainage->GetFactory(), nullptr);
    EXPECT_EQ(drainage->GetFactory()->GetEllipseLayerCount(), 0);
}

// Follows one sheet through SetFactory with its own factory, a foreign one, one inside a project,
// and null. The sheet must never hold the caller's object.
TEST_F(CDrainageEllipseSheetTest, SetFactoryCopiesAnotherFactoryAndStoresTheLayerOnce)
{
    const std::string folder = MakeLayer();
    const std::string layerFile = folder + "/Layer.vsl";
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    ASSERT_TRUE(reference.MakeVslWrite());
    CLyrDoc* document = reference.GetLyrDoc();
    std::unique_ptr<CSheet> made(SheetMaker::Make(document, 10));
    auto* sheet = dynamic_cast<CDrainageEllipseSheet*>(made.get());
    ASSERT_NE(sheet, nullptr);

    // Its own factory: nothing copied, nothing stored.
    CDrainageEllipseFactory* own = sheet->GetFactory();
    // The inode tells whether the layer was stored: writing replaces the file, which changes the
    // number, while an unchanged number means that nothing was written.
    const ino_t before = Inode(layerFile);
    sheet->SetFactory(own);
    EXPECT_EQ(sheet->GetFactory(), own);
    EXPECT_EQ(Inode(layerFile), before);

    CDrainageEllipseFactory mine;
    for (COLORREF c : {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)})
        mine.AddEllipseLayer(Layer(c));
    sheet->SetFactory(&mine);
    EXPECT_NE(Inode(layerFile), before); // the layer file was written again
    EXPECT_EQ(sheet->GetObjectCount(), 3);
    EXPECT_NE(sheet->GetFactory(), &mine);
    // Outside any project the layer's folder stays as it is: never joined to a project path.
    EXPECT_EQ(sheet->GetFactory()->GetLayerPath(), document->GetLayerPath());
    // Emptying the source leaves the sheet's three layers in place, so the layers themselves were
    // copied and not just referred to.
    mine.DeleteLayerDefinitions();
    EXPECT_EQ(mine.GetEllipseLayerCount(), 0);
    EXPECT_EQ(sheet->GetObjectCount(), 3);

    // Inside the project the path is the layer's folder relative to the project folder.
    COVProjectSettings settings;
    // The project is the temporary folder that contains the layer, which leaves "Wells/" as the
    // relative part.
    settings.path = temp.String().c_str();
    COVProjectInfo::SetProject(settings);
    sheet->SetFactory(&mine);
    EXPECT_EQ(sheet->GetFactory()->GetLayerPath(), "Wells/");
    // The project is global state, so it is cleared before the next check and for the tests that
    // follow.
    COVProjectInfo::ClearProject();

    // No factory at all leaves a default one.
    sheet->SetFactory(nullptr);
    ASSERT_NE(sheet->GetFactory(), nullptr);
    EXPECT_EQ(sheet->GetObjectCount(), 0);
}

TEST_F(CDrainageEllipseSheetTest, RecordPrefixHoldsTheFactory)
{
    CDrainageEllipseSheet sheet;
    sheet.GetFactory()->AddEllipseLayer(Layer(RGB(1, 2, 3)));
    sheet.GetFactory()->SetTransparency(25);
    const Bytes stored = StoreToBytes([&](CArchive& ar) { sheet.SerializeSheet(ar, nullptr, ""); });
    const Bytes factory = StoreToBytes([&](CArchive& ar) { sheet.GetFactory()->Serialize(ar); });
    ByteWriter prefix;
    prefix.I32(1).Append(factory);
    // The comparison below builds an iterator at the prefix length, which is valid only if the
    // stored bytes reach that far.
    ASSERT_GE(stored.size(), prefix.Get().size());
    // The record starts with the 32-bit value 1, followed by the factory exactly as it serializes
    // itself. What comes after is left unchecked here.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + static_cast<long>(prefix.Get().size())), prefix.Get());

    CDrainageEllipseSheet loaded;
    LoadFromBytes(stored, [&](CArchive& ar) { loaded.SerializeSheet(ar, nullptr, ""); });
    EXPECT_EQ(loaded.GetObjectCount(), 1);
    EXPECT_EQ(loaded.GetFactory()->GetTransparency(), 25);
}

TEST_F(CDrainageEllipseSheetTest, RenderDrawsAndRestoresTheDrawingFlag)
{
    CDrainageEllipseSheet sheet;
    auto& layer = sheet.GetFactory()->GetEllipseLayerRef(sheet.GetFactory()->AddEllipseLayer(Layer(RGB(255, 0, 0))));
    auto* well = new CDrainageEllipseWell("W");
    well->SetLocation(50, 50, 0);
    // The area is pi * 100 and the ratio 1, which makes a circle of radius 10 around (50, 50). The
    // pixel tested below is its centre.
    well->SetArea(3.14159265358979 * 100);
    well->SetRatio(1.0f);
    layer.GetWells().emplace_back(well);
    CQuickTrans trans;
    trans.SetWorldRect(0, 100, 0, 100);
    // Top and bottom are swapped against the world rectangle because device y grows downwards. The
    // centre stays at (50, 50).
    trans.SetDeviceRect(0, 100, 100, 0);
    // Both start values are needed: with false alone, a Render that simply clears the flag would
    // also pass. Each round draws on a new surface, so red from the first cannot satisfy the
    // second.
    for (bool drawing : {false, true}) {
        ScopedSurface surface(100, 100);
        sheet.GetFactory()->SetIsDrawing(drawing);
        sheet.Render(surface.hdc(), nullptr, &trans, mpFeet);
        EXPECT_EQ(surface.dc().GetPixel(50, 50), RGB(255, 0, 0));
        EXPECT_EQ(sheet.GetFactory()->GetIsDrawing(), drawing);
    }

    FailingSheet failing;
    ScopedSurface surface(100, 100);
    // The exception has to reach the caller, and the flag still has to be back at false
    // afterwards.
    EXPECT_THROW(failing.Render(surface.hdc(), nullptr, &trans, mpFeet), std::runtime_error);
    EXPECT_FALSE(failing.GetFactory()->GetIsDrawing());
    CDC again; // the context was let go
    EXPECT_TRUE(again.Attach(surface.hdc()));
    // A CDC deletes the context it holds when it is destroyed, so the handle is given back to the
    // surface that owns it.
    again.Detach();
}

TEST_F(CDrainageEllipseSheetTest, TheDocumentHandsOutItsDrainageGroupsMessenger)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    CLyrDoc* document = reference.GetLyrDoc();
    // Null until the document has a drainage object group; asking does not create one.
    EXPECT_EQ(document->GetDrainageFactoryMessengerFromObjectGroup(), nullptr);
    // The document is put into exclusive mode before the group is created.
    ASSERT_TRUE(SheetMaker::Exclusive(document));
    CEntityDesc desc(MakeEntityTypeKey(10, 104), "Drainage Ellipses", "Drainage Ellipses", mpPoint);
    ASSERT_TRUE(document->CreateObjectGroup(stDrainageEllipses, &desc, "Drainage Ellipses", 1, true));
    CDrainageEllipseFactoryMessenger* messenger = document->GetDrainageFactoryMessengerFromObjectGroup();
    ASSERT_NE(messenger, nullptr);
    ASSERT_NE(messenger->GetFactory(), nullptr);
    EXPECT_EQ(messenger->GetFactory()->GetEllipseLayerCount(), 0);
}

} // namespace sheet_test
