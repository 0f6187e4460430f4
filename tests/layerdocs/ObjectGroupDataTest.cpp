/*
 * Checks how object groups are found in a list, copied, given a description, read from an archive
 * and reached through automation. A group combines a name, a sheet type, an optional entity
 * description that it owns and a sheet that it only points to. The entity type key comes from the
 * description, so a group without one can be found by name but not by key. Names read from an
 * archive pass through the same plain file name rule that is tested here on its own.
 */
#include "layerdocs/ObjectGroupData.h"

#include "layerdocs/PlainFileName.h"
#include "platform/com/OleVariant.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

namespace object_group_data_test {

namespace {

// Makes a group that the caller must delete or hand to a list with an owner. Key 0 leaves it
// without a description. The description passed in is a local, so the group has to keep a copy of
// its own.
CObjectGroupData* MakeGroup(const char* name, DWORD key, mpGeometryTypes geometry = mpPoint)
{
    auto* group = new CObjectGroupData;
    group->SetGroupName(name);
    if (key) {
        CEntityDesc desc(key, name, "", geometry);
        group->SetEntityDesc(&desc, FALSE);
    }
    return group;
}

// Owns the groups of a list for the length of a test.
struct ListOwner
{
    CObjectGroupDataList list;
    // The list does not free its groups by itself here; Clear in the destructor does it, also when
    // an ASSERT leaves the test early.
    ~ListOwner() { list.Clear(); }
};

} // namespace

TEST(CObjectGroupDataList, LookupsSkipNullsAndGroupsWithoutDescription)
{
    ListOwner owner;
    CObjectGroupDataList& list = owner.list;
    list.AddTail(MakeGroup("plain", 0));
    // The cast gives the null the type of an element, so that it is added as an entry of the list.
    list.AddTail(static_cast<CObjectGroupData*>(nullptr));
    CObjectGroupData* first = MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1));
    list.AddTail(first);
    CObjectGroupData* second = MakeGroup("10-1-More", MakeEntityTypeKey(10, 1), mpLine);
    list.AddTail(second);

    EXPECT_EQ(list.FindObjectGroup(MakeEntityTypeKey(10, 1)), first);
    // The group "plain" has no description, and that must not count as a match for key 0. The
    // DWORD type selects the lookup by key, not the one by name.
    EXPECT_EQ(list.FindObjectGroup(DWORD(0)), nullptr); // no description, no id
    EXPECT_NE(list.FindObjectGroup("PLAIN"), nullptr);
    // Key, name and geometry must all match, the name without regard to case. The first group has
    // the same key but another name, so the search has to go past it.
    EXPECT_EQ(list.FindObjectGroup(MakeEntityTypeKey(10, 1), "10-1-more", mpLine), second);
    EXPECT_EQ(list.FindObjectGroup(MakeEntityTypeKey(10, 1), "10-1-more", mpPoint), nullptr);
    EXPECT_EQ(list.CountObjectGroups(MakeEntityTypeKey(10, 1)), 2);

    list.RemoveNulls();
    // Four entries become three and the order is kept: the two groups with descriptions move from
    // positions 2 and 3 to 1 and 2.
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(list.FindIndex(1)), first);
    EXPECT_EQ(list.GetAt(list.FindIndex(2)), second);
}

TEST(CObjectGroupData, CopySharesSheetAndOwnsDescription)
{
    std::unique_ptr<CObjectGroupData> group(MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1)));
    // Without a sheet the object count is -1, which tells "unknown" from an empty sheet's 0, and
    // the sheet name is empty.
    EXPECT_EQ(group->GetObjectCount(), -1);
    EXPECT_EQ(group->GetSheetName(), "");
    CSheet sheet;
    sheet.Create("/d", "10-1-Wells", nullptr, stDefault);
    group->SetSheet(&sheet);
    group->AddModified(0x2);
    CObjectGroupData copy(*group);
    EXPECT_EQ(copy.GetSheet(), &sheet);
    EXPECT_EQ(copy.GetSheetInterface(), &sheet);
    EXPECT_EQ(copy.GetSheetName(), "10-1-Wells");
    // Different pointers but equal contents: the copy can be destroyed or changed without touching
    // the original's description. The sheet, in contrast, is the same object in both.
    EXPECT_NE(copy.GetEntityDesc(), group->GetEntityDesc());
    EXPECT_TRUE(*copy.GetEntityDesc() == *group->GetEntityDesc());
    EXPECT_EQ(copy.GetModified(), 0x2u);
}

TEST(CObjectGroupData, SetEntityDescRules)
{
    std::unique_ptr<CObjectGroupData> group(MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1)));
    CEntityDesc other(MakeEntityTypeKey(20, 2), "Faults", "", mpLine);
    // With TRUE as the second argument a description that does not fit the present one is refused:
    // the result is 0 and the old description stays.
    EXPECT_EQ(group->SetEntityDesc(&other, TRUE), 0);
    EXPECT_EQ(group->GetEntityTypeKey(), MakeEntityTypeKey(10, 1));

    CEntityDesc withTable(MakeEntityTypeKey(10, 1), "Wells", "", mpPoint);
    withTable.SetTableDesc(new CTableDesc("Attributes"));
    EXPECT_EQ(group->SetEntityDesc(&withTable, TRUE), 0); // only one side has a table

    // Same key, same geometry and no table on either side, so only the name differs and the
    // description is replaced.
    CEntityDesc renamed(MakeEntityTypeKey(10, 1), "Wells renamed", "", mpPoint);
    EXPECT_EQ(group->SetEntityDesc(&renamed, TRUE), 1);
    EXPECT_EQ(group->GetEntityDesc()->GetName(), "Wells renamed");

    // Null is accepted even with the check on and removes the description.
    EXPECT_EQ(group->SetEntityDesc(nullptr, TRUE), 1);
    EXPECT_EQ(group->GetEntityDesc(), nullptr);
}

TEST(CObjectGroupData, RecordWithoutDescriptionAndHostileName)
{
    ByteWriter w;
    w.U32(0).Str("../../home/user/.profile").U32(0).U32(7);
    CObjectGroupData group;
    LoadFromBytes(w.Get(), [&](CArchive& ar) { group.Serialize(ar); });
    EXPECT_EQ(group.GetEntityDesc(), nullptr);
    EXPECT_EQ(group.GetSheetType(), stCADText);
    EXPECT_TRUE(IsPlainFileName(group.GetGroupName()));
    // Each slash becomes an underscore while the dots stay, so the name can no longer lead into
    // another folder.
    EXPECT_EQ(group.GetGroupName(), ".._.._home_user_.profile");
}

TEST(PlainFileName, Cases)
{
    struct Case
    {
        const char* in;
        bool plain;
        const char* cleaned;
    };
    // Separators and control characters become underscores one for one. Dots are replaced only
    // when the whole name is "." or "..", so "a..b" stays as it is, and an empty name counts as
    // plain.
    for (const Case& c : {Case{"10-1-Wells", true, "10-1-Wells"}, Case{"", true, ""}, Case{"a..b", true, "a..b"},
                          Case{"..", false, "__"}, Case{".", false, "_"}, Case{"a/b", false, "a_b"},
                          Case{"a\\b", false, "a_b"}, Case{"a\tb", false, "a_b"}, Case{"/abs", false, "_abs"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(IsPlainFileName(c.in), c.plain);
        EXPECT_EQ(MakePlainFileName(c.in), c.cleaned);
    }
}

TEST(CObjectGroupData, AutomationReadsAndRefusesPuts)
{
    std::unique_ptr<CObjectGroupData> group(MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1)));
    group->SetSheetType(stImage);
    group->AddModified(0x2);
    // FALSE asks for the interface without adding a reference, so the test has nothing to release.
    IDispatch* dispatch = group->GetIDispatch(FALSE);
    ASSERT_NE(dispatch, nullptr);
    EXPECT_EQ(CObjectGroupData::FromIDispatch(dispatch), group.get());
    EXPECT_EQ(CObjectGroupData::FromIDispatch(nullptr), nullptr);

    const CDispatchMap* map = group->GetDispatchMap();
    ASSERT_NE(map->Find("Type"), nullptr);
    EXPECT_EQ(map->Find("Name")->dispid, 1);
    EXPECT_EQ(map->Find("ObjectCount")->dispid, 5);

    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_NE(result.boolVal, 0);
    VariantClear(&result);
    ASSERT_EQ(dispatch->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 2);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = 1;
    // Automation requires a property put to name its value with this id. The call is therefore
    // well formed, and the refusal comes from the property itself.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&value, &put, 1, 1};
    EXPECT_NE(dispatch->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
    // The put tried to write 1 where 2 had been read, so a write that slipped through would show
    // here.
    EXPECT_EQ(group->GetSheetType(), stImage);
}

TEST(CObjectGroupData, EntityDescriptorIsTheDescriptionsAutomation)
{
    std::unique_ptr<CObjectGroupData> group(MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1)));
    IDispatch* dispatch = group->GetIDispatch(FALSE);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ASSERT_NE(result.pdispVal, nullptr);
    EXPECT_EQ(result.pdispVal, group->GetEntityDesc()->GetIDispatch(FALSE));
    VariantClear(&result); // drops the caller's reference

    std::unique_ptr<CObjectGroupData> bare(MakeGroup("Bare", 0));
    ASSERT_EQ(bare->GetIDispatch(FALSE)->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    // Both ways of saying "no object" are accepted: an empty variant or a null dispatch pointer.
    EXPECT_TRUE(result.vt == VT_EMPTY || (result.vt == VT_DISPATCH && result.pdispVal == nullptr));
    VariantClear(&result);
}

} // namespace object_group_data_test
