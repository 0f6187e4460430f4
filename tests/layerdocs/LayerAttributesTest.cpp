/*
 * Stores layer attribute records into byte arrays in memory, loads them back, and compares
 * getters, single 32-bit words or whole byte sequences. The path handed to the archive stands for
 * the file being read or written, and the tests on moved layers and missing data use it to steer
 * how a loaded record settles its paths. Other tests leave archives aside and check the record in
 * memory: copying, check-out redirection, group order, visibility conditions and the modified
 * flags that setters leave. Tests on data files use a temporary folder and a scripted user
 * interface, whose scripts must be in place before the load that raises the dialog.
 */
#include "layerdocs/LayerAttributes.h"

#include "platform/win/FileDialog.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/ScaleDependent.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace layer_attributes_test {

namespace {

// Gives the group an entity description whose type key is packed from major and minor, so a test
// can later find the group by that key as well as by position. The group comes from new; the tests
// here pass it straight to a record's group list and do not delete it themselves.
CObjectGroupData* MakeGroup(const char* name, WORD major, WORD minor, SheetType type = stDefault)
{
    auto* group = new CObjectGroupData;
    group->SetGroupName(name);
    group->SetSheetType(type);
    CEntityDesc desc(MakeEntityTypeKey(major, minor), name, "", mpPoint);
    // The description is a local that ends with this function while the group lives on, so the
    // group must not depend on its address afterwards.
    group->SetEntityDesc(&desc, FALSE);
    return group;
}

// A record stored through a file that reports filePath.
Bytes StoreRecord(CLayerAttributes& record, const char* filePath = "/layers/Wells/Layer.vsl")
{
    // The record is taken by non-const reference because a store also writes into it: the user and
    // time of the store and the library's release.
    return StoreToBytes([&](CArchive& ar) { record.Store(ar); }, filePath);
}

// Copies four bytes instead of casting the pointer, which avoids alignment trouble. The offset is
// not checked, so at least four bytes must follow it. Offset 0 holds the schema number and offset
// 4 the word that packs status and type id.
std::uint32_t U32At(const Bytes& bytes, size_t offset)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Exposes the protected type-id setter.
class EditableAttributes : public CLayerAttributes
{
public:
    using CLayerAttributes::SetLayerTypeId;
};

} // namespace

TEST(CLayerAttributes, NewRecordHasDefaults)
{
    CLayerAttributes record;
    EXPECT_EQ(record.GetVersion(), 12u);
    EXPECT_TRUE(record.GetEnabled());
    EXPECT_EQ(record.GetCoordSys(), nullptr);
    ASSERT_NE(record.GetLayerVis(), nullptr);
    // User and time differ by machine and run, so the audit fields are compared with each other
    // and not with fixed values.
    EXPECT_EQ(record.GetModifiedBy(), record.GetCreatedBy());
    EXPECT_EQ(record.GetModifiedDate(), record.GetCreatedDate());
    // The empty box is inside out: the minimum starts at the largest double and the maximum at the
    // most negative one, so the first ordinary point merged by minimum and maximum would replace
    // both.
    EXPECT_EQ(record.GetMinPt(), (XYZPt{DBL_MAX, DBL_MAX, DBL_MAX}));
    EXPECT_EQ(record.GetMaxPt(), (XYZPt{-DBL_MAX, -DBL_MAX, -DBL_MAX}));
    EXPECT_EQ(record.GetModified(), 0u);
    EXPECT_TRUE(record.IsAutomationEnabled());
}

TEST(CLayerAttributes, RoundTripWithTwoGroups)
{
    CLayerAttributes record;
    record.SetPaths("/layers/Wells/Layer.vsl", "/layers/Wells/", "/layers/Wells/");
    record.SetLayerName("Wells");
    record.SetLayerDescription("Gulf wells");
    record.SetMaptipEntityID(77);
    record.SetLiveLayerStatus(0x2345);
    record.SetMigratedFromMPS97();
    record.SetExtents({1, 2, 3}, {4, 5, 6});
    CTCoordSys utm;
    ASSERT_EQ(utm.init("EPSG:32615"), 0);
    ASSERT_EQ(record.SetCoordSys(utm), 0);
    ASSERT_TRUE(record.SetMinVisibleCondition(mpVisLayer, mpScaleRatio, 1000.0));
    record.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", 10, 1, stExternal));
    record.GetObjectGroups().AddTail(MakeGroup("20-2-Faults", 20, 2));

    const Bytes bytes = StoreRecord(record);
    EXPECT_EQ(U32At(bytes, 0), 12u);
    EXPECT_EQ(U32At(bytes, 4), 0x23450000u); // status high word, type id low word

    CLayerAttributes back;
    LoadFromBytes(bytes, [&](CArchive& ar) { back.Load(ar, pfAll); }, "/layers/Wells/Layer.vsl");
    EXPECT_TRUE(back == record);
    EXPECT_EQ(back.GetObjectGroupCount(), 2);
    // The WORD cast picks the overload that takes a position; the same method also accepts an
    // entity type key, as later tests use it.
    EXPECT_EQ(back.GetObjectGroup(WORD(0))->GetGroupName(), "10-1-Wells");
    EXPECT_EQ(back.GetObjectGroup(WORD(0))->GetSheetType(), stExternal);
    EXPECT_EQ(back.GetObjectGroup(WORD(1))->GetEntityTypeKey(), MakeEntityTypeKey(20, 2));
    EXPECT_EQ(back.GetLiveLayerStatus(), 0x2345u);
    EXPECT_EQ(back.GetLayerDescription(), "Gulf wells");
    EXPECT_TRUE(back.GetMigratedFromMPS97());
    EXPECT_EQ(back.GetArchivePath(), "/layers/Wells/Layer.vsl");
    EXPECT_EQ(back.GetModified(), 0u); // loading does not touch the flags

    // The section ends with the three paths: the file written, its folder and the data path.
    ByteWriter tail;
    tail.Str("/layers/Wells/Layer.vsl").Str("/layers/Wells/").Str("/layers/Wells/");
    // Without this check a short record would make the subtraction below point before the start of
    // the bytes.
    ASSERT_GE(bytes.size(), tail.Get().size());
    EXPECT_TRUE(std::equal(tail.Get().begin(), tail.Get().end(), bytes.end() - tail.Get().size()));
}

// Uses a bare group instead of MakeGroup so that no entity description enters the bytes. The
// leading 0 stands for the absent description, and stImage is stored as 2.
TEST(CLayerAttributes, GroupRecordBytes)
{
    CObjectGroupData group;
    group.SetGroupName("g");
    group.SetSheetType(stImage);
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { group.Serialize(ar); });
    ByteWriter expected;
    expected.U32(0).Str("g").U32(0).U32(2);
    EXPECT_EQ(bytes, expected.Get());
}

TEST(CLayerAttributes, Schema9IsRefusedAndRecordUntouched)
{
    CLayerAttributes record;
    record.SetLayerDescription("kept");
    record.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", 10, 1));
    // A snapshot taken before the load. A load that assigned fields first and checked the schema
    // later would make the record differ from it.
    const CLayerAttributes before(record);

    // The bytes end after the name, so a load that tried to read a whole record would run out of
    // data instead of raising the expected code.
    ByteWriter old;
    old.U32(9).U32(0x00010005).Str("Old");
    // The refusal is thrown as a plain unsigned long. Catch clauses do not convert between integer
    // types, so a signed long of the same value would pass this handler by.
    try {
        LoadFromBytes(old.Get(), [&](CArchive& ar) { record.Load(ar, pfAll); });
        FAIL() << "no exception";
    } catch (unsigned long code) {
        EXPECT_EQ(code, 0x8004080Aul);
    }
    EXPECT_TRUE(record == before);
    EXPECT_EQ(record.GetVersion(), 12u);
    EXPECT_EQ(record.GetLayerDescription(), "kept");
}

TEST(CLayerAttributes, Schema11LoadsWithoutReleaseAndStoresAs12)
{
    CLayerAttributes source;
    Bytes bytes = StoreRecord(source);
    // Make it a schema-11 record: drop release, build and migrated flag (string, u16, u32).
    CString release;
    WORD build = 0;
    CLayerAttributes::GetModuleVersionString(release, build);
    // With an empty release the search pattern would be almost all zeros and could match
    // elsewhere, and the later check for an empty release number would prove nothing.
    ASSERT_FALSE(release.IsEmpty());
    // The last four bytes are the group count, 0 for this record. They lengthen the pattern, and
    // the erase below leaves them in place by subtracting 4.
    const Bytes releaseBytes = ByteWriter().Str(release.GetString()).U16(build).U32(0).U32(0).Get();
    auto at = std::search(bytes.begin(), bytes.end(), releaseBytes.begin(), releaseBytes.end());
    ASSERT_NE(at, bytes.end());
    bytes.erase(at, at + static_cast<long>(releaseBytes.size()) - 4); // keep the group count
    // The schema number is stored low byte first, so changing one byte turns 12 into 11.
    bytes[0] = 11;

    CLayerAttributes back;
    LoadFromBytes(bytes, [&](CArchive& ar) { back.Load(ar, pfAll); }, "/layers/Wells/Layer.vsl");
    EXPECT_TRUE(back.GetReleaseNumber().IsEmpty());
    EXPECT_EQ(back.GetBuildNumber(), 0);
    EXPECT_FALSE(back.GetMigratedFromMPS97());
    // The schema read from the file is not kept: the record reports 12 at once, and its next store
    // writes the current layout.
    EXPECT_EQ(back.GetVersion(), 12u);
    EXPECT_EQ(U32At(StoreRecord(back), 0), 12u);
}

// Loads the same bytes with each flag. A higher flag reads further: 2 adds the extents, 3 the
// description, 4 the groups, and 0 reads everything. With flag 3, for example, the extents and
// text are present, the group count is 0 and the archive path is still empty.
TEST(CLayerAttributes, PartialFlagStopsWhereAsked)
{
    EditableAttributes source;
    source.SetLayerTypeId(0x10005);
    source.SetLayerDescription("text");
    source.SetPaths("", "/layers/Wells/", "/layers/Wells/");
    source.SetExtents({1, 1, 1}, {2, 2, 2});
    source.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", 10, 1));
    const Bytes bytes = StoreRecord(source);

    for (int flag : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(flag);
        CLayerAttributes record;
        LoadFromBytes(bytes, [&](CArchive& ar) { record.Load(ar, static_cast<PartialFlag>(flag)); },
                      "/layers/Wells/Layer.vsl");
        const bool all = flag == 0;
        // Set as 0x10005, stored as its low 16 bits, so 5 comes back under every flag.
        EXPECT_EQ(record.GetLayerTypeId(), 5u);
        EXPECT_EQ(record.GetMinPt() == (XYZPt{1, 1, 1}), all || flag >= 2);
        EXPECT_EQ(record.GetLayerDescription() == "text", all || flag >= 3);
        EXPECT_EQ(record.GetObjectGroupCount(), (all || flag >= 4) ? 1 : 0);
        // Stays empty on a partial load even though the archive reports a file path.
        EXPECT_EQ(record.GetArchivePath().IsEmpty(), !all);
    }
}

// Both values share one 32-bit word, status above type id. Status 1 and type 5 give 0x00010005. If
// 0x7FFFF were not cut to 0xFFFF, its upper 7 would spill into the status half and the status 2
// would not survive.
TEST(CLayerAttributes, TypeAndStatusKeepLow16Bits)
{
    EditableAttributes record;
    record.SetLayerTypeId(5);
    record.SetLiveLayerStatus(1);
    EXPECT_EQ(U32At(StoreRecord(record), 4), 0x00010005u);
    record.SetLayerTypeId(0x7FFFF);
    record.SetLiveLayerStatus(0x30002);
    CLayerAttributes back;
    LoadFromBytes(StoreRecord(record), [&](CArchive& ar) { back.Load(ar, pfName); });
    EXPECT_EQ(back.GetLayerTypeId(), 0xFFFFu);
    EXPECT_EQ(back.GetLiveLayerStatus(), 2u);
}

// The exceptions are caught inside the lambdas, so they never travel through the helpers. MFC
// throws them as pointers, and the handler that ends one must call Delete.
TEST(CLayerAttributes, WrongDirectionThrows)
{
    CLayerAttributes record;
    StoreToBytes([&](CArchive& ar) {
        try {
            record.Load(ar, pfAll);
            ADD_FAILURE();
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::readOnly);
            e->Delete();
        }
    });
    LoadFromBytes(Bytes{1, 2, 3}, [&](CArchive& ar) {
        try {
            record.Store(ar);
            ADD_FAILURE();
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::writeOnly);
            e->Delete();
        }
    });
}

// The path of the file being read wins over the stored paths. The stored data path equalled the
// old layer folder, so it follows to the new one, and the name, never set here, comes out as the
// last folder, "place".
TEST(CLayerAttributes, MovedLayerTakesNewPaths)
{
    CLayerAttributes record;
    record.SetPaths("/old/place/Layer.vsl", "/old/place/", "/old/place/");
    const Bytes bytes = StoreRecord(record, "/old/place/Layer.vsl");
    CLayerAttributes back;
    LoadFromBytes(bytes, [&](CArchive& ar) { back.Load(ar, pfAll); }, "/new/place/Layer.vsl");
    EXPECT_EQ(back.GetArchivePath(), "/new/place/Layer.vsl");
    // A find result of 0 means the path starts with this text; whether a separator ends it is left
    // open.
    EXPECT_TRUE(back.GetLayerPath().Find("/new/place") == 0);
    EXPECT_EQ(back.GetDataPath(), back.GetLayerPath());
    EXPECT_EQ(back.GetLayerName(), "place");
}

TEST(CLayerAttributes, MissingDataFileAsksWhereItIs)
{
    ScopedTempFolder temp;
    const std::string elsewhere = temp / "elsewhere";
    const std::string found = temp / "found";
    // The file name expected for a group is its name plus ".shp". It exists only under "found",
    // while the record points at "elsewhere", which forces the question.
    temp.WriteFile("found/10-1-Wells.shp", "x");

    CLayerAttributes record;
    record.SetPaths("", "", elsewhere.c_str());
    record.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", 10, 1, stExternal));
    const std::string layerFile = temp / "layer/Layer.vsl";
    const Bytes bytes = StoreRecord(record, layerFile.c_str());

    {
        // Nobody answers: the headless default cancels, and the load fails.
        ScopedScriptedUI ui;
        CLayerAttributes back;
        try {
            LoadFromBytes(bytes, [&](CArchive& ar) { back.Load(ar, pfAll); }, layerFile.c_str());
            ADD_FAILURE() << "no exception";
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::genericException);
            e->Delete();
        }
        // One question and no second attempt after the cancel.
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_EQ(ui.Shown()[0].caption, "Where is 10-1-Wells.shp?");
    }
    {
        ScopedScriptedUI ui;
        // The script is keyed by the dialog's caption and must be registered first, because the
        // dialog opens inside the load below.
        ui.ScriptDialog("Where is 10-1-Wells.shp?", [&](CDialog& dialog) {
            auto& files = dynamic_cast<CFileDialog&>(dialog);
            EXPECT_EQ(files.m_ofn.lpstrInitialDir, elsewhere.c_str());
            files.SetFileName((found + "/10-1-Wells.shp").c_str());
            dialog.PressButton(IDOK);
        });
        CLayerAttributes back;
        LoadFromBytes(bytes, [&](CArchive& ar) { back.Load(ar, pfAll); }, layerFile.c_str());
        // The folder of the chosen file replaces the stored data path.
        EXPECT_EQ(back.GetDataPath().Find(found.c_str()), 0);
    }
}

// The counterpart of the test before: the stored data folder differs from the layer's folder but
// does hold the group's file, so it is kept as it is and no dialog appears.
TEST(CLayerAttributes, DataFolderElsewhereHoldingTheGroupsSetIsTakenWithoutAsking)
{
    ScopedTempFolder temp;
    const std::string elsewhere = temp / "elsewhere";
    temp.WriteFile("elsewhere/10-1-Wells.shp", "x");
    CLayerAttributes record;
    record.SetPaths("", "", elsewhere.c_str());
    record.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", 10, 1));
    const std::string layerFile = temp / "layer/Layer.vsl";
    const Bytes bytes = StoreRecord(record, layerFile.c_str());

    ScopedScriptedUI ui;
    CLayerAttributes back;
    LoadFromBytes(bytes, [&](CArchive& ar) { back.Load(ar, pfAll); }, layerFile.c_str());
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_EQ(back.GetDataPath(), elsewhere.c_str());
}

TEST(CLayerAttributes, CopyAndCompare)
{
    CLayerAttributes record;
    record.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", 10, 1));
    record.SetCheckedOut(true, "/local/copy");
    record.SetEnabled(FALSE);

    // The copy constructor starts unmodified and not checked out, although the source is both
    // changed and checked out. The groups are duplicated, so editing the copy's group further down
    // leaves the source alone.
    CLayerAttributes copy(record);
    EXPECT_FALSE(copy.IsCheckedOut());
    EXPECT_EQ(copy.GetModified(), 0u);
    EXPECT_TRUE(copy == record); // check-out state and flags take no part
    EXPECT_NE(copy.GetObjectGroup(WORD(0)), record.GetObjectGroup(WORD(0)));

    CLayerAttributes target;
    target.SetCheckedOut(true, "/mine");
    // Assignment differs from copying: the target keeps its own check-out state and folder and
    // takes over only the content.
    target = record;
    EXPECT_TRUE(target.IsCheckedOut());
    EXPECT_EQ(target.GetCheckOutFolder(), "/mine");
    EXPECT_EQ(target.GetObjectGroupCount(), 1);

    copy.GetObjectGroup(WORD(0))->SetGroupName("10-1-Other");
    EXPECT_TRUE(copy != record);
    // Position 3 is out of range for a single group. The MFC exception arrives as a pointer that
    // must be deleted, so the inner handler frees it and throws a standard type that the macro can
    // match.
    EXPECT_THROW(
        {
            try {
                record.GetObjectGroup(WORD(3));
            } catch (CException* e) {
                e->Delete();
                throw std::runtime_error("invalid argument");
            }
        },
        std::runtime_error);

    record.Reinitialize();
    EXPECT_EQ(record.GetObjectGroupCount(), 0);
    EXPECT_TRUE(record.GetEnabled());
}

// While checked out, the getters swap the server folder for the local one and keep the file name.
// The server path stays reachable through its own getter.
TEST(CLayerAttributes, CheckedOutPathsRedirect)
{
    CLayerAttributes record;
    record.SetPaths("/server/L/Layer.vsl", "/server/L", "/server/L");
    record.SetCheckedOut(true, "/local/L");
    EXPECT_EQ(record.GetArchivePath(), "/local/L/Layer.vsl");
    EXPECT_EQ(record.GetLayerPath(), "/local/L");
    EXPECT_EQ(record.GetDataPath(), "/local/L");
    EXPECT_EQ(record.GetLayerPathServer(), "/server/L");
}

TEST(CLayerAttributes, GroupMovesAndFlags)
{
    CLayerAttributes record;
    CObjectGroupData* a = MakeGroup("a", 1, 1);
    CObjectGroupData* b = MakeGroup("b", 1, 2);
    CObjectGroupData* c = MakeGroup("c", 1, 3);
    for (CObjectGroupData* g : {a, b, c})
        record.GetObjectGroups().AddTail(g);
    // A group that is not in the list moves nothing and sets no flag. The zero below also shows
    // that adding to the list directly is not recorded as a change.
    CObjectGroupData stranger;
    record.MoveObjectGroupTo(&stranger, 0);
    EXPECT_EQ(record.GetModified(), 0u);

    // The order goes from a, b, c to b, c, a here, then to c, b, a by the move to top, whose name
    // match ignores case. The last move puts b at position 1, where it already is.
    record.MoveObjectGroupTo(a, 2); // at or beyond the others: appended
    EXPECT_EQ(record.GetObjectGroup(WORD(2)), a);
    record.MoveObjectGroupToTop("C");
    EXPECT_EQ(record.GetObjectGroup(WORD(0)), c);
    record.MoveObjectGroupTo(MakeEntityTypeKey(1, 2), 1);
    EXPECT_EQ(record.GetObjectGroup(WORD(1)), b);
    EXPECT_EQ(record.GetModified(), DWORD(CLayerAttributes::mfGroupMoved));

    record.SetObjectGroupModified(b, 0x2);
    EXPECT_EQ(b->GetModified(), 0x2u);
    CLayerAttributes edited(record);
    edited.SetEnabled(TRUE);
    edited.GetObjectGroup(MakeEntityTypeKey(1, 1))->SetModifiedBits(0x8);
    // Replaces the record's flags instead of merging them: the group-moved bit is gone and only
    // the enabled bit of the edited copy remains. That bit was set although the value was TRUE
    // before. Group bits are taken over as well, 0x8 for a and 0x2 for b.
    record.TransferModifiedFlags(&edited);
    EXPECT_EQ(record.GetModified(), DWORD(CLayerAttributes::mfEnabled));
    EXPECT_EQ(a->GetModified(), 0x8u);
    EXPECT_EQ(b->GetModified(), 0x2u); // group copies carry their bits
    // Clears the bits of the groups along with those of the record.
    record.ResetModifiedFlags();
    EXPECT_EQ(record.GetModified(), 0u);
    EXPECT_EQ(a->GetModified(), 0u);
}

TEST(CLayerAttributes, VisibilityConditionFlags)
{
    CLayerAttributes record;
    // Refused input, here a negative scale and then a target outside the enumeration, returns
    // FALSE; the check after the first shows that it leaves no flag.
    EXPECT_FALSE(record.SetMinVisibleCondition(mpVisLayer, mpScaleRatio, -5.0));
    EXPECT_EQ(record.GetModified(), 0u);
    EXPECT_FALSE(record.SetMinVisibleCondition(static_cast<mpVisTarget>(7), mpScaleRatio, 100.0));
    EXPECT_TRUE(record.SetMinVisibleCondition(mpVisLayer, mpScaleRatio, 1000.0));
    record.RemoveMinVisibleCondition(mpVisLayer);
    // Equality, not a bit test: a removal leaves no set bit beside the removed one.
    EXPECT_EQ(record.GetModified(), DWORD(CLayerAttributes::mfMinLayerRemoved));
    EXPECT_TRUE(record.SetMaxVisibleCondition(mpVisText, mpScaleRatio, 5000.0));
    EXPECT_TRUE(record.GetModified() & CLayerAttributes::mfMaxTextSet);
    // 6000 is beyond the text maximum of 5000, so text is hidden. The layer's only condition was
    // removed above, so the layer stays visible at the same scale.
    EXPECT_FALSE(record.IsVisible(mpVisText, 6000.0));
    EXPECT_TRUE(record.IsVisible(mpVisLayer, 6000.0));
    mpDisplayScale kind = mpScaleRatio;
    double value = 0;
    record.GetMaxVisibleCondition(mpVisText, kind, value);
    EXPECT_EQ(value, 5000.0);
    record.SetPrintNoVisibleCondition(TRUE);
    EXPECT_TRUE(record.GetPrintNoVisibleCondition());
    EXPECT_TRUE(record.GetModified() & CLayerAttributes::mfPrintNoVisibleCondition);
}

// A refused coordinate system returns a nonzero code and leaves no trace: no flag is set and the
// record still has no system.
TEST(CLayerAttributes, SetCoordSysRefusesUninitialised)
{
    CLayerAttributes record;
    CTCoordSys empty;
    EXPECT_EQ(record.SetCoordSys(empty), 247);
    EXPECT_EQ(record.GetModified(), 0u);
    EXPECT_EQ(record.GetCoordSys(), nullptr);
}

} // namespace layer_attributes_test
