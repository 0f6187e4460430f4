// Search-target sets: their entries, their records in the host's archives, and search results
// ordered nearest first.
#include "display/MapDisplay.h"
#include "platform/mfc/Exception.h"
#include "siblings/entivel/Entity.h"
#include "siblings/trelloc/XYZPt.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"
#include "tools/SearchTargets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A type key packs two numbers into one DWORD, the first in the high 16 bits and the second in the
// low 16: 2000 and 4 give 0x07D00004.
constexpr DWORD kWell = (2000u << 16) | 4u;
constexpr DWORD kFault = (2300u << 16) | 100u;
constexpr DWORD kContour = (20u << 16) | 200u;

// Builds one entry with two types and one with a single type. The second name is the caller's
// choice, because its length decides how it is stored in an archive.
CSearchTargetLayers TwoLayers(const std::string& longName)
{
    CSearchTargetLayers set;
    auto wells = std::make_unique<CSearchTargetLayer>("Wells/Main", nullptr);
    wells->AddTarget(kWell);
    wells->AddTarget(kFault);
    set.Add(std::move(wells));
    auto other = std::make_unique<CSearchTargetLayer>(longName.c_str(), nullptr);
    other->AddTarget(kContour);
    set.Add(std::move(other));
    return set;
}

} // namespace

TEST(CSearchTargetLayer, TargetsAreKeptOnceInOrderAndIterated)
{
    CSearchTargetLayer entry("Wells", nullptr);
    // Zero means "no target", both for an empty entry and at the end of an iteration. That is why
    // a key of 0 cannot be listed.
    EXPECT_EQ(entry.GetFirstTarget(), 0u);
    entry.AddTarget(kWell);
    entry.AddTarget(kFault);
    entry.AddTarget(kWell); // listed already
    entry.AddTarget(0);     // would end every iteration
    EXPECT_EQ(entry.GetNumTargets(), 2);
    EXPECT_TRUE(entry.IsTarget(kFault));
    EXPECT_FALSE(entry.IsTarget(kContour));
    EXPECT_EQ(entry.GetFirstTarget(), kWell);
    EXPECT_EQ(entry.GetNextTarget(), kFault);
    EXPECT_EQ(entry.GetNextTarget(), 0u);
    // Asking again after the end still gives 0; the iteration does not wrap round to the first
    // key.
    EXPECT_EQ(entry.GetNextTarget(), 0u);

    CSearchTargetLayer other("Faults", nullptr);
    other.AddTarget(kContour);
    // Assignment replaces the list instead of merging into it, so kContour is gone, and the name
    // is copied too.
    other = entry;
    EXPECT_EQ(other.GetTargets(), (std::vector<DWORD>{kWell, kFault}));
    EXPECT_EQ(other.GetLayerName(), CString("Wells"));
    const CSearchTargetLayer& itself = other;
    // A self-assignment that cleared the list before copying it would leave no targets here.
    other = itself;
    EXPECT_EQ(other.GetNumTargets(), 2);
}

TEST(CSearchTargetLayers, FindsLayersAndKnowsWhetherAnyTypeIsListed)
{
    CSearchTargetLayers empty;
    EXPECT_FALSE(empty.HasTargetEntities());
    CSearchTargetLayers none;
    none.Add(std::make_unique<CSearchTargetLayer>("A", nullptr));
    // A null entry must not upset the set: the two queries below still have to answer after it.
    // Entry "A" lists no types, so having a layer is not the same as having a target.
    none.Add(nullptr);
    EXPECT_FALSE(none.HasTargetEntities());
    EXPECT_EQ(none.FindLayer("a"), nullptr); // names are compared with case

    CSearchTargetLayers set = TwoLayers("Contours");
    EXPECT_TRUE(set.HasTargetEntities());
    ASSERT_NE(set.FindLayer("Contours"), nullptr);
    EXPECT_TRUE(set.FindLayer("Contours")->IsTarget(kContour));

    CSearchTargetLayers copy;
    copy = set; // deep: the entries are new objects
    ASSERT_EQ(copy.GetSize(), 2);
    EXPECT_NE(copy.GetAt(0), set.GetAt(0));
    EXPECT_EQ(copy.GetAt(0)->GetTargets(), set.GetAt(0)->GetTargets());
    const CSearchTargetLayers& itself = copy;
    copy = itself;
    EXPECT_EQ(copy.GetSize(), 2);
    // Emptying the copy must leave the source with its two entries, which would fail if they
    // shared them.
    copy.RemoveAll();
    EXPECT_EQ(copy.GetSize(), 0);
    EXPECT_EQ(set.GetSize(), 2);
}

TEST(CSearchTargetLayers, StoresTheBytesOfAnObjectArray)
{
    // An archive stores a string length below 255 in one byte. At 300 the longer form is needed,
    // so the two names cover both forms.
    const std::string longName(300, 'x');
    const std::string shortName = "Wells/Main";
    ASSERT_EQ(shortName.size(), 10u);
    CSearchTargetLayers set = TwoLayers(longName);

    // The count, then each entry as a persistent object: the first with its class (new class
    // tag, schema 1, name), the second with a reference to that class (index 1).
    ByteWriter expected;
    expected.U16(2);
    // 18 is the length of the class name that follows, written without a terminator.
    expected.U16(0xFFFF).U16(1).U16(18);
    for (char c : std::string("CSearchTargetLayer"))
        expected.U8(static_cast<std::uint8_t>(c));
    expected.U32(1).Str(shortName).U16(2).U32(kWell).U32(kFault);
    // The high bit marks a reference to a class already stored, and the low bits hold its index,
    // 1. The class name is therefore not repeated.
    expected.U16(0x8001);
    // 0xFF announces that the length follows as 16 bits, here 300.
    expected.U32(1).U8(0xFF).U16(300);
    for (char c : longName)
        expected.U8(static_cast<std::uint8_t>(c));
    expected.U16(1).U32(kContour);

    const Bytes stored = StoreToBytes([&](CArchive& ar) { set.Serialize(ar); });
    EXPECT_EQ(stored, expected.Get());

    CSearchTargetLayers loaded;
    LoadFromBytes(stored, [&](CArchive& ar) { loaded.Serialize(ar); });
    ASSERT_EQ(loaded.GetSize(), 2);
    EXPECT_EQ(loaded.GetAt(0)->GetLayerName(), CString(shortName.c_str()));
    EXPECT_EQ(loaded.GetAt(0)->GetTargets(), (std::vector<DWORD>{kWell, kFault}));
    EXPECT_EQ(loaded.GetAt(0)->GetLyrDoc(), nullptr);
    EXPECT_EQ(loaded.GetAt(1)->GetLayerName(), CString(longName.c_str()));
    // The second entry is read through the class reference, so this also shows that the loader
    // resolves the tag 0x8001.
    EXPECT_EQ(loaded.GetAt(1)->GetFirstTarget(), kContour);
}

TEST(CSearchTargetLayers, RefusesACountLargerThanTheRecord)
{
    // An entry that claims 60,000 type keys but holds one.
    ByteWriter record;
    // The name and the count are readable. The record ends only within the keys: 60,000 of them
    // would take 240,000 bytes and four are present.
    record.U32(1).Str("Wells").U16(60000).U32(kWell);
    CSearchTargetLayer entry("Kept", nullptr);
    entry.AddTarget(kFault);
    bool refused = false;
    try {
        LoadFromBytes(record.Get(), [&](CArchive& ar) { entry.Serialize(ar); });
    } catch (CArchiveException* e) {
        refused = true;
        // MFC exceptions are thrown as pointers, and the handler that ends one has to release it
        // with Delete.
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(entry.GetLayerName(), CString("Kept")); // left as it was
    // The old name and keys survive although "Wells" was readable, so loading must not touch the
    // entry until the whole record has proved good.
    EXPECT_EQ(entry.GetTargets(), (std::vector<DWORD>{kFault}));

    ByteWriter set;
    // Here the count is the entire record: 40,000 entries are announced and none follows.
    set.U16(40000);
    CSearchTargetLayers layers;
    refused = false;
    try {
        LoadFromBytes(set.Get(), [&](CArchive& ar) { layers.Serialize(ar); });
    } catch (CArchiveException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
}

TEST(CSearchEntities, MoveNearestToHeadSwapsTheNearestWithTheHead)
{
    ScopedScriptedUI ui;
    CMapDisplay display;
    CSearchEntities found;
    const double xs[] = {100.0, 50.0, 10.0, 80.0};
    for (double x : xs) {
        CEntity* entity = found.AddTail(new CEntity) ? found.GetAt(found.GetCount() - 1) : nullptr;
        ASSERT_NE(entity, nullptr);
        // Each entity is a vertical line from y = 0 to y = 10. Measured from a point at y = 5, its
        // distance is just the difference in x.
        entity->AddNode(x, 0.0, 0.0);
        entity->AddNode(x, 10.0, 0.0);
    }
    CEntity* first = found.GetAt(0);
    CEntity* third = found.GetAt(2);

    found.MoveNearestToHead(CXYZPt(12.0, 5.0), 25.0, nullptr); // no display: nothing
    EXPECT_EQ(found.GetAt(0), first);
    // The nearest lines, at 10 and 50, are both 20 away. They are refused although 20 is below 25,
    // which fits a limit on the squared distance: 400 is over 25, while 2 squared in the next call
    // is 4.
    found.MoveNearestToHead(CXYZPt(30.0, 5.0), 25.0, &display); // none within 5
    EXPECT_EQ(found.GetAt(0), first);

    // The line at x = 10 changes places with the head and the rest stay put: 100, 50, 10, 80
    // becomes 10, 50, 100, 80. It is a swap, not a sort.
    found.MoveNearestToHead(CXYZPt(12.0, 5.0), 25.0, &display);
    ASSERT_EQ(found.GetCount(), 4);
    EXPECT_EQ(found.GetAt(0), third);
    EXPECT_EQ(found.GetAt(2), first);
    EXPECT_EQ(found.GetAt(1)->GetNode(0)->GetX(), 50.0);
    EXPECT_EQ(found.GetAt(3)->GetNode(0)->GetX(), 80.0);
}
