// The ArcGIS layer descriptions (archive format, copies, paths, names) and the ArcGIS sheet
// (its record, its openings and closings, extents and renderer settings) against a recording
// view component.
#include "formats/ArcObjectsSheet.h"

#include "RecordingArcObjectsView.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsView.h"
#include "sheets/SheetAccessException.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Stored through the pointer, so the class tag precedes the object's own data, as it does inside a
// sheet record.
Bytes StoreObject(const CObject* object)
{
    return StoreToBytes([&](CArchive& ar) { ar << object; });
}

// Reads against the base class, so a description of any derived class is accepted. The cast to T
// is not checked: the caller has to name the class that the bytes really hold. The object read
// belongs to the caller, hence the unique_ptr.
template <class T>
std::unique_ptr<T> LoadObject(const Bytes& bytes)
{
    std::unique_ptr<T> loaded;
    LoadFromBytes(bytes, [&](CArchive& ar) {
        loaded.reset(static_cast<T*>(ar.ReadObject(RUNTIME_CLASS(CArcObjectsLayerInfo))));
    });
    return loaded;
}

/// The bytes of a new-class object tag followed by the class name.
ByteWriter& NewClass(ByteWriter& w, const std::string& name)
{
    // 0xFFFF announces a class not yet seen in this archive. The schema number 1, the length of
    // the name and the name without a terminator follow.
    w.U16(0xFFFF).U16(1).U16(static_cast<std::uint16_t>(name.size()));
    for (char c : name)
        w.U8(static_cast<std::uint8_t>(c));
    return w;
}

bool Contains(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(CArcObjectsLayerInfo, BasePartIsPinnedByItsBytes)
{
    CArcObjectsLayerInfo info;
    info.SetFileCopied(TRUE);
    info.SetSpatialReferenceString("EPSG:4326");
    ByteWriter expected;
    // After the class come the version 3, the copied flag, the layer type 0, the reference string
    // and the use flag, which is 1 by default. Moving or resizing any of them would make stored
    // layer files unreadable.
    NewClass(expected, "CArcObjectsLayerInfo").I32(3).I32(1).I32(0).Str("EPSG:4326").I32(1);
    EXPECT_EQ(StoreObject(&info), expected.Get());
}

TEST(CArcObjectsLayerInfo, EveryDescriptionReadsBackEqual)
{
    CAORasterFileLayerInfo raster;
    raster.FileName("D:\\Imagery\\tile.tif");
    raster.SetFileCopied(TRUE);
    raster.SetUseSpatialReference(FALSE);
    auto rasterBack = LoadObject<CAORasterFileLayerInfo>(StoreObject(&raster));
    ASSERT_TRUE(rasterBack);
    // The class comes back from the tag in the bytes, not from the template argument.
    EXPECT_EQ(rasterBack->GetRuntimeClass(), RUNTIME_CLASS(CAORasterFileLayerInfo));
    EXPECT_EQ(rasterBack->FileName(), raster.FileName());
    EXPECT_EQ(rasterBack->GetFileCopied(), TRUE);
    EXPECT_EQ(rasterBack->GetUseSpatialReference(), FALSE);
    EXPECT_EQ(rasterBack->GetLayerType(), aoLayerRasterFile);

    CAOCADFileLayerInfo cad;
    cad.FileName("plan.dxf");
    auto cadBack = LoadObject<CAOCADFileLayerInfo>(StoreObject(&cad));
    EXPECT_EQ(cadBack->GetLayerType(), aoLayerCADFile);
    EXPECT_EQ(cadBack->FileName(), "plan.dxf");

    CAOLYRFileLayerInfo lyr;
    lyr.SetContentsType(aoLYRSDEConnection);
    auto lyrBack = LoadObject<CAOLYRFileLayerInfo>(StoreObject(&lyr));
    EXPECT_EQ(lyrBack->GetContentsType(), aoLYRSDEConnection);
    // The name follows the contents type, so it also shows that the type was restored.
    EXPECT_EQ(lyrBack->GetDescriptiveName(), "ESRI ArcGIS SDE Layer Connection");

    CAOSDELayerInfo sde;
    CSDEConnectionInfo settings;
    settings.SetServer("sde91:gis1");
    settings.SetInstance("5151");
    settings.SetDatabase("gis");
    settings.SetUser("scott");
    settings.SetPassword("tiger");
    settings.SetVersion("sde.DEFAULT");
    sde.SetConnectionInfo(&settings);
    sde.LayerName("WELLS");
    const Bytes bytes = StoreObject(&sde);
    EXPECT_FALSE(Contains(bytes, "tiger")) << "the password is never stored";
    auto sdeBack = LoadObject<CAOSDELayerInfo>(bytes);
    EXPECT_EQ(sdeBack->LayerName(), "WELLS");
    // Holds although the password was lost on the way, so equality does not take the password into
    // account. The version is checked on its own below.
    EXPECT_EQ(*sdeBack->GetConnectionInfo(), settings);
    EXPECT_EQ(sdeBack->GetConnectionInfo()->GetVersion(), "sde.DEFAULT");
    EXPECT_EQ(sdeBack->GetConnectionInfo()->GetPassword(), "");
}

TEST(CArcObjectsLayerInfo, OlderPartsKeepTheirDefaults)
{
    struct Case
    {
        int version;
        const char* reference;
        BOOL use;
    };
    for (const Case& c : {Case{1, "", TRUE}, Case{2, "EPSG:32615", TRUE}, Case{3, "EPSG:32615", FALSE}}) {
        ByteWriter w;
        // The fields present in each version: version number, copied flag and layer type. Version
        // 2 added the reference string and version 3 the use flag.
        NewClass(w, "CArcObjectsLayerInfo").I32(c.version).I32(0).I32(0);
        if (c.version >= 2)
            w.Str("EPSG:32615");
        if (c.version >= 3)
            w.I32(0);
        auto info = LoadObject<CArcObjectsLayerInfo>(w.Get());
        // A version 1 record has no reference, so the string stays empty. The use flag is TRUE
        // until a version 3 record says otherwise, which is why only the last case gives FALSE.
        EXPECT_EQ(info->GetSpatialReferenceString(), c.reference) << c.version;
        EXPECT_EQ(info->GetUseSpatialReference(), c.use) << c.version;
    }

    ByteWriter lyr;
    // Three parts in a row, each with its own version: the base part (3, not copied, type 4, no
    // reference, use), the file part (1, "a.lyr") and the LYR part in version 1, which ends before
    // any contents type.
    NewClass(lyr, "CAOLYRFileLayerInfo").I32(3).I32(0).I32(4).Str("").I32(1).I32(1).Str("a.lyr").I32(1);
    auto info = LoadObject<CAOLYRFileLayerInfo>(lyr.Get());
    EXPECT_EQ(info->GetContentsType(), aoLYRUnknown);
    EXPECT_EQ(info->GetDescriptiveName(), "ESRI ArcGIS LYR File");
    // A contents type with no name of its own falls back to the general LYR name.
    info->SetContentsType(static_cast<aoLYRContentsType>(8));
    EXPECT_EQ(info->GetDescriptiveName(), "ESRI ArcGIS LYR File");
}

TEST(CArcObjectsLayerInfo, CurrentFullPathFollowsTheCopiedFlag)
{
    struct Case
    {
        BOOL copied;
        const char* sheetPath;
        const char* fileName;
        const char* expected;
    };
    // A copied file is looked for in the sheet's folder under the last part of its name, with
    // backslashes taken as separators too. A slash already at the end of the folder is not
    // doubled, and an empty folder still gets one. A file that was not copied keeps its name
    // unchanged.
    for (const Case& c : {Case{TRUE, "/layers/roads", "D:\\Imagery\\tile.tif", "/layers/roads/tile.tif"},
                          Case{TRUE, "/layers/roads/", "D:\\Imagery\\tile.tif", "/layers/roads/tile.tif"},
                          Case{TRUE, "", "/img/tile.tif", "/tile.tif"},
                          Case{FALSE, "/layers/roads", "tile.tif", "tile.tif"}}) {
        CAOFileLayerInfo info;
        info.SetFileCopied(c.copied);
        info.SetPathToSheet(c.sheetPath);
        info.FileName(c.fileName);
        CArcObjectsLayer layer;
        // The plain file description succeeds without a view because it adds nothing. Reloading is
        // different and reports failure.
        EXPECT_TRUE(info.AddToView(nullptr, layer));
        EXPECT_EQ(info.GetCurrentFullPath(), c.expected) << c.sheetPath << " " << c.fileName;
        EXPECT_TRUE(layer.IsUnset()) << "a plain file description puts nothing into the map";
        EXPECT_FALSE(info.ReloadLayer(nullptr, layer));
    }
}

TEST(CArcObjectsLayerInfo, CopiesKeepTheirClassAndAssignOnlyFromTheirOwn)
{
    CAOLYRFileLayerInfo lyr;
    lyr.SetContentsType(aoLYRWebMapService);
    lyr.FileName("wms.lyr");
    CArcObjectsLayer layer;
    // The qualified name calls the file description's version directly, bypassing the LYR class's
    // own override, which would be handed a null view.
    lyr.CAOFileLayerInfo::AddToView(nullptr, layer);
    // The copy is made through the base type and belongs to the caller.
    std::unique_ptr<CArcObjectsLayerInfo> copy(CArcObjectsLayerInfo::CopyVirtual(lyr));
    // Stops the test on a wrong class, since the static_cast below relies on it.
    ASSERT_TRUE(copy && copy->IsKindOf(RUNTIME_CLASS(CAOLYRFileLayerInfo)));
    auto& lyrCopy = static_cast<CAOLYRFileLayerInfo&>(*copy);
    EXPECT_EQ(lyrCopy.GetContentsType(), aoLYRWebMapService);
    EXPECT_EQ(lyrCopy.FileName(), "wms.lyr");
    EXPECT_EQ(lyrCopy.GetCurrentFullPath(), "wms.lyr");

    CAORasterFileLayerInfo raster;
    raster.FileName("kept.tif");
    // Assignment from a different class leaves the target untouched instead of copying the parts
    // they have in common, such as the file name.
    raster.AssignVirtual(lyr);
    EXPECT_EQ(raster.FileName(), "kept.tif") << "a LYR description is no raster description";

    struct Name
    {
        std::unique_ptr<CArcObjectsLayerInfo> info;
        const char* name;
    };
    // The LYR description is not in this table because its name depends on the contents type, as
    // checked above.
    Name names[] = {{std::make_unique<CArcObjectsLayerInfo>(), ""},
                    {std::make_unique<CAOFileLayerInfo>(), "ESRI ArcGIS File"},
                    {std::make_unique<CAORasterFileLayerInfo>(), "ESRI ArcGIS Raster File"},
                    {std::make_unique<CAOCADFileLayerInfo>(), "ESRI ArcGIS CAD File"},
                    {std::make_unique<CAOSDELayerInfo>(), "ESRI ArcGIS SDE"}};
    for (const Name& n : names)
        EXPECT_EQ(n.info->GetDescriptiveName(), n.name);
}

TEST(CAOSDELayerInfo, NullSettingsEmptyThemAndCopiesOwnTheirs)
{
    CAOSDELayerInfo info;
    CSDEConnectionInfo settings;
    settings.SetServer("gis1");
    info.SetConnectionInfo(&settings);
    // Hands the object its own settings. An implementation that emptied or deleted the old ones
    // before copying would lose the server name here.
    info.SetConnectionInfo(info.GetConnectionInfo());
    EXPECT_EQ(info.GetConnectionInfo()->GetServer(), "gis1");
    CAOSDELayerInfo copy(info);
    // Different pointers show a deep copy, so emptying the original below leaves the copy's gis1
    // in place.
    EXPECT_NE(copy.GetConnectionInfo(), info.GetConnectionInfo());
    info.SetConnectionInfo(nullptr);
    // Null settings are replaced by empty ones, so callers still get an object to read from.
    ASSERT_NE(info.GetConnectionInfo(), nullptr);
    EXPECT_EQ(info.GetConnectionInfo()->GetServer(), "");
    EXPECT_EQ(copy.GetConnectionInfo()->GetServer(), "gis1");
    EXPECT_EQ(info.GetFileCopied(), FALSE) << "the file-copied flag starts at 0";
    EXPECT_FALSE(StoreObject(&info).empty()) << "emptied settings still store";
}

// --- The sheet ---------------------------------------------------------------------------------------------

class ArcObjectsSheetTest : public ::testing::Test
{
protected:
    ArcObjectsSheetTest() { m_sheet.SetRecordFields("/layers/roads", "roads", stArcObjects, nullptr); }

    // Often called with a temporary, which is gone after the call. The sheet therefore has to keep
    // a copy and not the pointer.
    void Give(const CArcObjectsLayerInfo& info) { m_sheet.SetArcObjectsLayerInfo(&info); }
    static CAORasterFileLayerInfo Raster()
    {
        CAORasterFileLayerInfo info;
        info.FileName("tile.tif");
        info.SetUseSpatialReference(FALSE);
        return info;
    }
    // Counts log lines that start with the prefix: rfind from position 0 can match only at the
    // very beginning. A prefix may leave out the arguments, but "RemoveLayer 7" would also count a
    // line for layer 70.
    size_t Calls(const std::string& prefix) const
    {
        return std::count_if(s.log.begin(), s.log.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    ScopedScriptedUI ui;
    ScopedRecordingView recording;
    // Refers into recording, which must be declared before it. m_sheet comes last, so it is
    // destroyed while the recording view is still in place.
    RecordingScript& s = recording.script;
    CArcObjectsSheet m_sheet;
};

TEST_F(ArcObjectsSheetTest, OpeningsAddOnceAndClosingRemoves)
{
    Give(Raster());
    EXPECT_TRUE(m_sheet.AccessFiles(mpSheetNone, nullptr)) << "closed and unset: nothing to do";
    EXPECT_TRUE(s.log.empty());

    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_EQ(Calls("AddFileLayer 0 tile.tif"), 1u);
    EXPECT_EQ(m_sheet.GetSheetAccess(), mpSheetWrite);
    // 7 is the id the recording view hands out, and it returns in the log lines below.
    EXPECT_EQ(m_sheet.GetArcObjectsLayer()->LayerID(), 7u);

    // The layer stays in the map while the sheet is open in whatever mode, so going from write to
    // read must add no line to the log.
    const size_t before = s.log.size();
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(s.log.size(), before) << "between open modes the component is not called";

    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(s.log.back(), "RemoveLayer 7");
    // Not a plain getter: the sheet was closed just above, and this call opens it again.
    EXPECT_TRUE(m_sheet.GetArcObjectsLayer() != nullptr);
    EXPECT_EQ(m_sheet.GetSheetAccess(), mpSheetRead) << "asking for the layer opened it for reading";

    s.removed = VARIANT_FALSE; // the component refuses the removal
    EXPECT_FALSE(m_sheet.AccessFiles(mpSheetNone, nullptr));
    // Keeping the id lets a later closing try the removal again. Dropping it would leave a layer
    // in the map that nothing refers to.
    EXPECT_FALSE(m_sheet.GetArcObjectsLayer()->IsUnset()) << "a failed removal keeps the id";
}

TEST_F(ArcObjectsSheetTest, FailedAdditionMarksTheRecordAndRemovesTheLayer)
{
    Give(Raster());
    // The component still adds the layer and gives it an id, but reports it as not valid. The
    // sheet then has to take it out again, hence the RemoveLayer expected below.
    s.flag = VARIANT_FALSE; // the layer is not valid
    CSheetAccessException error(CSheetAccessException::saeNotSet, 0);
    EXPECT_FALSE(m_sheet.AccessFiles(mpSheetRead, &error));
    EXPECT_EQ(error.GetType(), CSheetAccessException::saeNotAttached);
    EXPECT_EQ(Calls("RemoveLayer 7"), 1u);
    EXPECT_EQ(m_sheet.GetSheetAccess(), mpSheetNone);
    s.flag = VARIANT_TRUE;
    // Cleared so that the count below covers only the second attempt.
    s.log.clear();
    EXPECT_FALSE(m_sheet.GetArcObjectsLayer()->IsUnset());
    EXPECT_EQ(Calls("AddFileLayer"), 1u) << "the id was unset, so the next opening added the layer again";
}

TEST_F(ArcObjectsSheetTest, LayerOfAnOpenSheetIsAddedWithoutLoweringItsMode)
{
    Give(Raster());
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetWrite, nullptr));
    CArcObjectsView::Instance().Shutdown();
    // Drops the id by hand, leaving a sheet that counts as open for writing but has no layer.
    m_sheet.GetArcObjectsLayer()->LayerID(CArcObjectsLayer::kUnset);
    EXPECT_FALSE(m_sheet.GetArcObjectsLayer()->IsUnset());
    // A closed sheet would end at read access here. One that is already open keeps the higher mode
    // it had.
    EXPECT_EQ(m_sheet.GetSheetAccess(), mpSheetWrite);
}

TEST_F(ArcObjectsSheetTest, ExtentsComeFromTheComponentForFileLayersOnly)
{
    Give(Raster());
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    // The recording view's numbers give x from 5 to 30 and y from 10 to 20. RecreateExtents stores
    // them in the sheet, where GetMinPt and GetMaxPt find them.
    ASSERT_EQ(m_sheet.RecreateExtents(), 1);
    EXPECT_EQ(m_sheet.GetMinPt().x, 5);
    EXPECT_EQ(m_sheet.GetMinPt().y, 10);
    EXPECT_EQ(m_sheet.GetMaxPt().x, 30);
    EXPECT_EQ(m_sheet.GetMaxPt().y, 20);

    CArcObjectsSheet sde;
    CAOSDELayerInfo info;
    sde.SetArcObjectsLayerInfo(&info);
    XYZPt min{1, 1, 1}, max{2, 2, 2};
    s.log.clear();
    // 0 means no extents. For an ArcSDE layer the sheet answers this without asking the component,
    // as the empty log shows.
    EXPECT_EQ(sde.GetExtents(min, max), 0);
    EXPECT_EQ(min.x, 1) << "outputs untouched";
    EXPECT_EQ(sde.RecreateExtents(), 0);
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(m_sheet.MakeObjectGroupName(stArcObjects, nullptr, "Roads Layer"), "Roads Layer");
}

TEST_F(ArcObjectsSheetTest, RendererSettingsGoToTheComponentInOrder)
{
    CEntityDesc desc(10105, "ArcGIS", "", 0);
    CRenderArcObjects render;
    render.SetMapTips(TRUE);
    render.SetTransparency(40);
    render.setPrimaryDisplayField("UWI");
    render.SetRasterTransparency(TRUE, RGB(1, 2, 3));
    render.SetBrightness(-10);
    render.SetContrast(20);
    desc.SetRenderDesc(render);
    // Sets the record again, this time with the entity description that carries the renderer
    // settings. The fixture's first call passed none.
    m_sheet.SetRecordFields("/layers/roads", "roads", stArcObjects, &desc);
    Give(Raster());
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    // Drops the lines from the opening, so the comparison covers the renderer calls alone.
    s.log.clear();
    EXPECT_EQ(m_sheet.SetupRenderers(nullptr), 1);
    // Each line begins with the layer id 7. In the raster transparency line the 1 after it is the
    // on flag, and 1 2 3 are the red, green and blue of the colour.
    EXPECT_EQ(s.log, (std::vector<std::string>{"SetLayerMapTips 7 1", "SetLayerTransparency 7 40",
                                               "SetLayerPrimaryDisplayField 7 UWI",
                                               "SetLayerRasterTransparency 7 1 1 2 3",
                                               "SetLayerBrightnessContrast 7 -10 20"}));

    CAOCADFileLayerInfo cad;
    cad.SetUseSpatialReference(FALSE);
    // Swaps the description under an open sheet. The layer stays as it was, and only the kind of
    // description decides which settings are sent.
    Give(cad);
    s.log.clear();
    m_sheet.SetupRenderers(nullptr);
    EXPECT_EQ(Calls("SetLayerRasterTransparency"), 0u) << "a drawing has no transparent colour";

    // A failure of the component is caught at the sheet's edge and reported once.
    s.failure = E_FAIL;
    // The result is 1 even on failure, so a caller learns of it only through the message.
    EXPECT_EQ(m_sheet.SetupRenderers(nullptr), 1);
    EXPECT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "ESRI ArcGIS Layer");
}

TEST_F(ArcObjectsSheetTest, RecordPromotesPlainFileDescriptions)
{
    // The record of a sheet with a base description, split into its parts.
    const Bytes stored = StoreToBytes([&](CArchive& ar) { m_sheet.SerializeSheet(ar, nullptr, "/layers/roads"); });
    // A record is a 4-byte version, the description object and the sheet's own part. Storing the
    // same description by itself gives the length to skip, so the sheet's part can be cut off and
    // placed behind other descriptions.
    const size_t objectSize = StoreObject(m_sheet.GetArcObjectsLayerInfo()).size();
    const Bytes sheetPart(stored.begin() + 4 + static_cast<long>(objectSize), stored.end());

    struct Case
    {
        int type;
        const CRuntimeClass* expected;
    };
    // Types 1, 2 and 4 turn into the raster, CAD and LYR classes. 0 and 3 have no such class and
    // stay plain file descriptions.
    for (const Case& c : {Case{1, RUNTIME_CLASS(CAORasterFileLayerInfo)}, Case{2, RUNTIME_CLASS(CAOCADFileLayerInfo)},
                          Case{4, RUNTIME_CLASS(CAOLYRFileLayerInfo)}, Case{0, RUNTIME_CLASS(CAOFileLayerInfo)},
                          Case{3, RUNTIME_CLASS(CAOFileLayerInfo)}}) {
        ByteWriter record;
        record.I32(1);
        // A base part of version 3 (copied, the type under test, no reference, not used), followed
        // by a file part of version 1 with the name.
        NewClass(record, "CAOFileLayerInfo").I32(3).I32(1).I32(c.type).Str("").I32(0).I32(1).Str("D:\\a.tif");
        record.Append(sheetPart);
        CArcObjectsSheet loaded;
        LoadFromBytes(record.Get(), [&](CArchive& ar) { EXPECT_EQ(loaded.SerializeSheet(ar, nullptr, "/x"), 1); });
        const CArcObjectsLayerInfo* info = loaded.GetArcObjectsLayerInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetRuntimeClass(), c.expected) << c.type;
        // Promotion replaces the object, so the file name, the copied flag and the type must be
        // carried over to the new one.
        EXPECT_EQ(static_cast<const CAOFileLayerInfo*>(info)->FileName(), "D:\\a.tif");
        EXPECT_EQ(info->GetFileCopied(), TRUE);
        EXPECT_EQ(info->GetLayerType(), c.type);
    }

    // A stored sheet reads back with its description.
    CAOCADFileLayerInfo cad;
    cad.FileName("plan.dxf");
    Give(cad);
    const Bytes again = StoreToBytes([&](CArchive& ar) { m_sheet.SerializeSheet(ar, nullptr, "/layers/roads"); });
    CArcObjectsSheet loaded;
    LoadFromBytes(again, [&](CArchive& ar) { loaded.SerializeSheet(ar, nullptr, "/layers/roads"); });
    ASSERT_TRUE(loaded.GetArcObjectsLayerInfo());
    EXPECT_EQ(loaded.GetArcObjectsLayerInfo()->GetRuntimeClass(), RUNTIME_CLASS(CAOCADFileLayerInfo));
    EXPECT_EQ(loaded.GetGroupName(), "roads");
}

TEST_F(ArcObjectsSheetTest, RecordReferringBackToAnEarlierDescriptionIsDamage)
{
    // Two records in one layer file; the second names the first's description by reference,
    // which would leave both sheets owning (and deleting) one description.
    Give(Raster());
    const Bytes first = StoreToBytes([&](CArchive& ar) { m_sheet.SerializeSheet(ar, nullptr, "/layers/roads"); });
    const size_t objectSize = StoreObject(m_sheet.GetArcObjectsLayerInfo()).size();
    const Bytes sheetPart(first.begin() + 4 + static_cast<long>(objectSize), first.end());
    // Both records go into a single archive, because references to earlier objects are resolved
    // only within one.
    ByteWriter file;
    file.Append(first);
    // The record version, then an object reference in place of a new object. MFC numbers classes
    // and objects together from 1, so the raster class is 1 and its description 2.
    file.I32(1).U16(2); // the object read second (after its class)
    file.Append(sheetPart);

    CArcObjectsSheet one, two;
    // Stays at -1 if nothing is thrown, which cannot be mistaken for badIndex.
    int cause = -1;
    LoadFromBytes(file.Get(), [&](CArchive& ar) {
        EXPECT_EQ(one.SerializeSheet(ar, nullptr, "/x"), 1);
        // Caught inside the lambda, so the archive is finished normally and one can still be
        // examined afterwards.
        try {
            two.SerializeSheet(ar, nullptr, "/x");
        } catch (CArchiveException* e) {
            cause = e->m_cause;
            // MFC exceptions are thrown as pointers, and the handler that ends them has to delete
            // them.
            e->Delete();
        }
    });
    EXPECT_EQ(cause, CArchiveException::badIndex);
    ASSERT_TRUE(one.GetArcObjectsLayerInfo());
    // The first sheet still has its description intact after the second record was refused.
    EXPECT_EQ(one.GetArcObjectsLayerInfo()->GetRuntimeClass(), RUNTIME_CLASS(CAORasterFileLayerInfo));
    EXPECT_NE(two.GetArcObjectsLayerInfo(), one.GetArcObjectsLayerInfo()) << "the description is not shared";
}

} // namespace
