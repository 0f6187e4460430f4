// Renumbering a group's entity ids after records were deleted or moved.
#include "layerdocs/MapEntityIDs.h"

#include "sheets/MapChangedIDs.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A map whose ids are also held by entities (the holders below), so that none is unreferenced.
struct HeldIds
{
    CMapEntityIDs map;
    std::map<long, CEIDShPtr> holders; // by original key

    explicit HeldIds(std::initializer_list<long> keys)
    {
        for (long key : keys) {
            holders[key] = CEIDShPtr::Make(static_cast<DWORD>(key + 100), key);
            map.Insert(key, holders[key]);
        }
    }
    /// Original key to the feature id its holder sees now.
    std::map<long, long> Seen() const
    {
        std::map<long, long> seen;
        for (const auto& [key, id] : holders)
            seen[key] = id->GetFeatureID();
        return seen;
    }
    /// Whether every key of the map names the id object whose feature id it is.
    bool KeysMatchIds() const
    {
        for (const auto& [key, id] : map)
            if (id->GetFeatureID() != key)
                return false;
        return true;
    }
};

CMapChangedIDs Changed(std::initializer_list<std::pair<const long, long>> pairs)
{
    CMapChangedIDs changed;
    for (const auto& [oldId, newId] : pairs)
        changed.SetAt(oldId, newId);
    return changed;
}

} // namespace

TEST(CMapEntityIDs, RenumberingFollowsDeletionsForEveryHolder)
{
    struct Case
    {
        const char* name;
        std::initializer_list<long> keys;
        CMapChangedIDs changed;
        std::map<long, long> expected; // original key -> feature id afterwards
    };
    const std::vector<Case> cases = {
        {"one deleted below others", {1, 2, 3, 5}, Changed({{2, -4}}), {{1, 1}, {2, -4}, {3, 2}, {5, 4}}},
        {"records 3 and 5 of 6", {1, 2, 3, 4, 5, 6}, Changed({{3, -1}, {5, -2}}),
         {{1, 1}, {2, 2}, {3, -1}, {4, 3}, {5, -2}, {6, 4}}},
        {"deleted keys stay unless named", {-2, -1, 1, 2}, Changed({{1, -3}}), {{-2, -2}, {-1, -1}, {1, -3}, {2, 1}}},
        {"a deleted id named exactly moves", {-1, 1, 2}, Changed({{-1, 3}}), {{-1, 3}, {1, 1}, {2, 2}}},
        {"unchanged pair shifts nothing", {1, 2, 3}, Changed({{1, 1}}), {{1, 1}, {2, 2}, {3, 3}}},
        {"moved to the end", {1, 2, 3}, Changed({{2, 3}}), {{1, 1}, {2, 3}, {3, 2}}},
        {"changed ids above every key", {1, 2}, Changed({{7, -1}}), {{1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        HeldIds ids(c.keys);
        ids.map.RenumberFeatureIDs(c.changed);
        EXPECT_EQ(ids.Seen(), c.expected) << c.name;
        EXPECT_TRUE(ids.KeysMatchIds()) << c.name;
        EXPECT_EQ(ids.map.GetCount(), static_cast<int>(c.expected.size())) << c.name;
    }
}

TEST(CMapEntityIDs, UnreferencedIdsLeaveAtTheNextRenumberingOnly)
{
    HeldIds ids({1, 2, 3});
    ids.holders.erase(2); // no entity holds record 2's id any more
    ids.map.RenumberFeatureIDs(CMapChangedIDs());
    EXPECT_EQ(ids.map.GetCount(), 3) << "an empty changed map changes nothing";

    ids.map.RenumberFeatureIDs(Changed({{1, -1}}));
    EXPECT_EQ(ids.map.GetCount(), 2);
    CEIDShPtr id;
    EXPECT_TRUE(ids.map.Lookup(-1, id));
    EXPECT_TRUE(ids.map.Lookup(2, id)) << "record 3 moved to 2";
    EXPECT_EQ(id, ids.holders[3]);
}

TEST(CMapEntityIDs, InsertKeepsAnEntryAlreadyThere)
{
    CMapEntityIDs map;
    const CEIDShPtr first = CEIDShPtr::Make(1, 4);
    const CEIDShPtr second = CEIDShPtr::Make(2, 4);
    EXPECT_TRUE(map.Insert(4, first));
    EXPECT_FALSE(map.Insert(4, second));
    CEIDShPtr found;
    ASSERT_TRUE(map.Lookup(4, found));
    EXPECT_EQ(found, first);
    EXPECT_TRUE(map.Erase(4));
    EXPECT_FALSE(map.Lookup(4, found));
    EXPECT_EQ(map.GetLowestKey(), 0);
}
