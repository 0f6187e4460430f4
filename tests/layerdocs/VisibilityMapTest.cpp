// Per-layer visibility: lookups, containment equality, merging and the archive record.
#include "layerdocs/VisibilityMap.h"

#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

// Builds a map by loading a hand-written record through Serialize. SetVisible takes only a bool,
// so a text such as "yes" can't be set that way.
CVisibilityMap MapOf(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    // Values are stored as the record holds them, so that lower-case texts can be set up.
    ByteWriter record;
    // The count must match the pairs that follow: two entries give 1, 2, name, value, name, value.
    // A count larger than the pairs makes loading throw, as the last test shows.
    record.U16(1).U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [name, value] : entries)
        record.Str(name).Str(value);
    CVisibilityMap map;
    LoadFromBytes(record.Get(), [&](CArchive& ar) { map.Serialize(ar); });
    return map;
}

/// A subclass that counts SetVisible calls, to show merges go through the virtual.
class CCountingMap : public CVisibilityMap
{
public:
    void SetVisible(const char* layerName, bool visible) override
    {
        ++calls;
        // Forwarding keeps the real storage working, so a test can check the merged values as well
        // as the number of calls.
        CVisibilityMap::SetVisible(layerName, visible);
    }
    int calls = 0;
};

} // namespace

TEST(CVisibilityMap, UnnamedLayersAreVisible)
{
    CVisibilityMap map;
    EXPECT_TRUE(map.GetVisible("Wells"));
    EXPECT_FALSE(map.IsInMap("Wells"));
    map.SetVisible("Wells", false);
    EXPECT_FALSE(map.GetVisible("Wells"));
    EXPECT_TRUE(map.GetVisible("wells")); // names compare exactly
    // The result is the number of entries removed, so a second removal gives 0. With the entry
    // gone, the layer falls back to the default, visible.
    EXPECT_EQ(map.RemoveLayer("Wells"), 1);
    EXPECT_EQ(map.RemoveLayer("Wells"), 0);
    EXPECT_TRUE(map.GetVisible("Wells"));
    // Only the exact text "TRUE" means visible.
    const CVisibilityMap stored = MapOf({{"A", "true"}, {"B", "TRUE"}, {"C", "yes"}});
    EXPECT_FALSE(stored.GetVisible("A"));
    EXPECT_TRUE(stored.GetVisible("B"));
    EXPECT_FALSE(stored.GetVisible("C"));
}

TEST(CVisibilityMap, EqualityIsContainmentOfTheOtherMap)
{
    // The left map must hold each pair of the right one, and extra pairs on the left don't matter.
    // {A, B} == {A} is therefore true while {A} == {A, B} is false: the operator is not symmetric.
    const struct
    {
        CVisibilityMap left, right;
        bool equal;
    } cases[] = {
        {MapOf({{"A", "TRUE"}, {"B", "FALSE"}}), MapOf({{"A", "TRUE"}}), true},
        {MapOf({{"A", "TRUE"}}), MapOf({{"A", "TRUE"}, {"B", "FALSE"}}), false},
        {MapOf({{"A", "TRUE"}}), MapOf({{"A", "true"}}), true}, // values ignore letter case
        {MapOf({{"A", "TRUE"}}), MapOf({{"a", "TRUE"}}), false}, // names do not
        {MapOf({{"A", "TRUE"}}), MapOf({{"A", "FALSE"}}), false},
        {MapOf({}), MapOf({}), true},
        {MapOf({{"A", "TRUE"}}), MapOf({}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.left == c.right, c.equal);
    const CVisibilityMap& self = cases[0].left;
    EXPECT_TRUE(self == self);
}

TEST(CVisibilityMap, SetVisibilityMergesThroughTheVirtualAndNeverRemoves)
{
    CCountingMap target;
    target.SetVisible("A", true);
    target.SetVisible("B", true);
    // The two calls above have already been counted; starting again from 0 leaves just those made
    // by the merge.
    target.calls = 0;
    const CVisibilityMap source = MapOf({{"A", "FALSE"}});
    target.SetVisibility(&source);
    EXPECT_EQ(target.calls, 1);
    EXPECT_FALSE(target.GetVisible("A"));
    EXPECT_TRUE(target.IsInMap("B"));
    // Neither a null source nor the map itself leads to a SetVisible call. Merging its own A and B
    // would have raised the count from 1 to 3.
    target.SetVisibility(nullptr);
    target.SetVisibility(&target);
    EXPECT_EQ(target.calls, 1);

    CVisibilityMap copy(target);
    CVisibilityMap assigned = MapOf({{"Z", "TRUE"}});
    assigned = target;
    EXPECT_FALSE(assigned.IsInMap("Z")); // assignment empties first
    // Containment has to be checked both ways here, because one direction alone would accept extra
    // entries on its left side.
    EXPECT_TRUE(copy == target && target == copy);
}

TEST(CVisibilityMap, RecordBytesAndLoadingAddsToWhatIsThere)
{
    CVisibilityMap map;
    map.SetVisible("A", false);
    map.SetVisible("B", true);
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { map.Serialize(ar); });
    EXPECT_EQ(bytes, ByteWriter().U16(1).U32(2).Str("A").Str("FALSE").Str("B").Str("TRUE").Get());

    // Starts with C and A, while the record holds A and B. After loading, C is kept, A changes
    // from TRUE to FALSE, and B is added.
    CVisibilityMap loaded = MapOf({{"C", "FALSE"}, {"A", "TRUE"}});
    LoadFromBytes(bytes, [&](CArchive& ar) { loaded.Serialize(ar); });
    EXPECT_TRUE(loaded.IsInMap("C"));
    EXPECT_FALSE(loaded.GetVisible("A")); // a later pair overwrites
    EXPECT_TRUE(loaded.GetVisible("B"));

    // A short record throws the archive's exception.
    const Bytes shortRecord = ByteWriter().U16(1).U32(3).Str("A").Str("TRUE").Get();
    // The record announces three pairs but holds one, so the bytes run out when the second is
    // read.
    CVisibilityMap damaged;
    EXPECT_ANY_THROW(LoadFromBytes(shortRecord, [&](CArchive& ar) { damaged.Serialize(ar); }));
}
