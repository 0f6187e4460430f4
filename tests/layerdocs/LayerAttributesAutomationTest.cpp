// Automation of the attribute record and its groups: DISPIDs, VARIANT keys, flags, the dual
// interface, and clients that outlive what they hold.
#include "layerdocs/LayerAttributes.h"
#include "layerdocs/LayerAttributesAutomation.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleVariant.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The caller takes over the new group. The tests add it to a record's list, and destroying the
// record deletes it.
CObjectGroupData* MakeGroup(const char* name, DWORD key)
{
    auto* group = new CObjectGroupData;
    group->SetGroupName(name);
    CEntityDesc desc(key, name, "", mpPoint);
    group->SetEntityDesc(&desc, FALSE);
    return group;
}

HRESULT Call(IDispatch* dispatch, DISPID id, WORD flags, std::vector<COleVariant> args, VARIANT* result = nullptr,
    SCODE* scode = nullptr)
{
    // Invoke expects its arguments last to first, so callers list them in natural order and they
    // are turned round here. The plain VARIANT copies share strings and pointers with `args`,
    // which stays alive for the whole call and does the cleaning up.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{};
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    DISPID put = DISPID_PROPERTYPUT;
    // Automation requires the new value of a property put to be a named argument with the id
    // DISPID_PROPERTYPUT.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, result, &info, nullptr);
    // Carries a meaning only when the result is DISP_E_EXCEPTION; otherwise it is normally the
    // zero that `info` started with.
    if (scode)
        *scode = info.scode;
    // The caller of Invoke owns the exception texts. SysFreeString ignores null, so this also fits
    // calls that raised nothing.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

/// A record with three groups: (10,1) "10-1-Wells", type id 1 "Short", (10,1) "10-1-Second".
class RecordAutomation : public ::testing::Test
{
protected:
    RecordAutomation()
    {
        record.GetObjectGroups().AddTail(MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1)));
        record.GetObjectGroups().AddTail(MakeGroup("Short", 1));
        record.GetObjectGroups().AddTail(MakeGroup("10-1-Second", MakeEntityTypeKey(10, 1)));
        // FALSE takes no reference, so the pointer is valid only as long as `record` lives and
        // must not be released.
        dispatch = record.GetIDispatch(FALSE);
    }
    CObjectGroupData* Group(int index) const
    {
        return record.GetObjectGroups().GetAt(record.GetObjectGroups().FindIndex(index));
    }
    /// The group a GetObjectGroup call returns (index in the list), -1 for none.
    int Selected(const COleVariant& key)
    {
        COleVariant result;
        EXPECT_EQ(Call(dispatch, 30, DISPATCH_METHOD, {key}, &result), S_OK);
        // No group comes back as a result without an object, not as a failed call, so the S_OK
        // check above holds for that case too.
        if (result.vt != VT_DISPATCH || !result.pdispVal)
            return -1;
        CObjectGroupData* group = CObjectGroupData::FromIDispatch(result.pdispVal);
        for (int i = 0; i < 3; ++i)
            if (Group(i) == group)
                return i;
        // An object came back, but it is none of the record's three groups; a copy would end up
        // here.
        return -2;
    }
    bool Exists(const COleVariant& key)
    {
        COleVariant result;
        EXPECT_EQ(Call(dispatch, 28, DISPATCH_METHOD, {key}, &result), S_OK);
        // A result of another type counts as false. VARIANT_TRUE is -1, so the value is compared
        // with it and not with 1.
        return result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE;
    }

    // Declared before the record, so the scripted UI is in place for message boxes during the
    // record's whole life.
    ScopedScriptedUI ui;
    CLayerAttributes record;
    IDispatch* dispatch = nullptr;
};

} // namespace

TEST(CLayerAttributesAutomation, DispatchIdsArePositionsFromOne)
{
    const char* names[] = {"Name", "ArchivePath", "LayerPath", "DataPath", "Description", "Enabled",
        "PrintNoVisibleCondition", "MaptipEntityID", "LiveLayerStatus", "CoordSys", "GetLayerTypeId",
        "GetLayerProject", "GetCreatedBy", "GetCreatedDate", "GetModifiedBy", "GetModifiedDate", "GetExtents",
        "IsVisible", "IsValidScaleType", "GetMinVisibleCondition", "ValidateMinVisibleCondition",
        "SetMinVisibleCondition", "RemoveMinVisibleCondition", "GetMaxVisibleCondition",
        "ValidateMaxVisibleCondition", "SetMaxVisibleCondition", "RemoveMaxVisibleCondition",
        "GetObjectGroupExists", "GetObjectGroupCount", "GetObjectGroup", "SetObjectGroupModified", "CopyObjectGroup",
        "MoveObjectGroupToTop", "MoveObjectGroupToBottom", "MoveObjectGroupTo", "TransferModifiedFlags",
        "ResetModifiedFlags"};
    CLayerAttributes record;
    const CDispatchMap* map = record.GetDispatchMap();
    ASSERT_EQ(map->Entries().size(), 37u);
    // Clients bind to these numbers, so inserting or reordering entries breaks them. Ids 1 to 10
    // are properties and 11 to 37 are methods; of the properties only 5 to 10 have a setter.
    for (DISPID id = 1; id <= 37; ++id) {
        const CDispatchEntry* entry = map->Find(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, names[id - 1]);
        EXPECT_EQ(entry->isMethod, id >= 11) << names[id - 1];
        EXPECT_EQ(static_cast<bool>(entry->set), id >= 5 && id <= 10) << names[id - 1]; // 1-4 read only
    }

    const char* groupNames[] = {"Name", "EntityDescriptor", "Type", "Modified", "ObjectCount"};
    CObjectGroupData group;
    const CDispatchMap* groupMap = group.GetDispatchMap();
    // Five names but six entries: the default member DISPID_VALUE is a second way to reach
    // EntityDescriptor.
    ASSERT_EQ(groupMap->Entries().size(), 6u);
    for (DISPID id = 1; id <= 5; ++id)
        EXPECT_EQ(groupMap->Find(id)->name, groupNames[id - 1]);
    EXPECT_EQ(groupMap->Find(DISPID_VALUE)->name, "EntityDescriptor");

    // Both interfaces of the record answer; the dispatch one is the record's IDispatch.
    IUnknown* part = nullptr;
    // A successful QueryInterface adds a reference, hence the Release after each one.
    ASSERT_EQ(record.GetIDispatch(FALSE)->QueryInterface(IID_ILayerAttributes, reinterpret_cast<void**>(&part)), S_OK);
    EXPECT_EQ(part, record.GetIDispatch(FALSE));
    part->Release();
    ASSERT_EQ(record.GetIDispatch(FALSE)->QueryInterface(IID_DILayerAttributes, reinterpret_cast<void**>(&part)), S_OK);
    part->Release();
    EXPECT_EQ(CLayerAttributes::FromIDispatch(record.GetIDispatch(FALSE)), &record);
    // The group has a valid IDispatch too, but it is not a record, so the conversion gives null
    // and not a wrongly typed pointer.
    EXPECT_EQ(CLayerAttributes::FromIDispatch(group.GetIDispatch(FALSE)), nullptr);
}

TEST_F(RecordAutomation, VariantKeysSelectByTheirType)
{
    BSTR nullText = nullptr;
    COleVariant nullName;
    nullName.vt = VT_BSTR;
    nullName.bstrVal = nullText;
    // A short key is a list position for GetObjectGroup but a type id for GetObjectGroupExists,
    // which is why the two can disagree. A long is a type id and a text is a name for both.
    const struct
    {
        COleVariant key;
        int selected; // GetObjectGroup: list index, -1 none
        bool exists;  // GetObjectGroupExists
    } cases[] = {
        {COleVariant(short(1)), 1, true},   // a position here, type id 1 there
        {COleVariant(short(2)), 2, false},  // position 2; no group of type id 2
        {COleVariant(static_cast<long>(MakeEntityTypeKey(10, 1))), 0, true}, // first of that type
        {COleVariant(1L), 1, true},
        {COleVariant("10-1-SECOND"), 2, true}, // names ignore letter case
        {COleVariant("nothing"), -1, false},
        {nullName, -1, false},               // a null text is the empty name
        {COleVariant(2.0), -1, false},       // other types select nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Selected(c.key), c.selected);
        EXPECT_EQ(Exists(c.key), c.exists);
    }
    // A position outside the list is an automation exception and changes nothing.
    COleVariant result;
    // The list has positions 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(Call(dispatch, 30, DISPATCH_METHOD, {COleVariant(short(3))}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(Call(dispatch, 32, DISPATCH_METHOD, {COleVariant(short(-1))}, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(record.GetObjectGroupCount(), 3);
}

TEST_F(RecordAutomation, CopyIsTheCallersAndLeavesTheRecordAlone)
{
    COleVariant result;
    // The key "short" finds the group "Short", as names are compared without regard to case.
    ASSERT_EQ(Call(dispatch, 32, DISPATCH_METHOD, {COleVariant("short")}, &result), S_OK);
    CObjectGroupData* copy = CObjectGroupData::FromIDispatch(result.pdispVal);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, Group(1));
    // That single reference sits in `result`, and FromIDispatch adds none, so `copy` must not be
    // used after `result` is cleared.
    EXPECT_EQ(copy->m_dwRef, 1u); // the caller's reference only
    copy->SetGroupName("changed");
    EXPECT_EQ(Group(1)->GetGroupName(), "Short");
    EXPECT_EQ(record.GetObjectGroupCount(), 3);
}

TEST_F(RecordAutomation, MovesSetTheMovedBitOnlyWhenAGroupIsFound)
{
    // An unknown name is not an error for the caller: the call succeeds and only the missing moved
    // bit shows that nothing happened.
    EXPECT_EQ(Call(dispatch, 35, DISPATCH_METHOD, {COleVariant("none"), COleVariant(short(0))}), S_OK);
    EXPECT_EQ(record.GetModified() & CLayerAttributes::mfGroupMoved, 0u);
    // Kept as a pointer, because the group's index changes with the move.
    CObjectGroupData* second = Group(2);
    EXPECT_EQ(Call(dispatch, 33, DISPATCH_METHOD, {COleVariant("10-1-second")}), S_OK);
    EXPECT_EQ(Group(0), second);
    EXPECT_NE(record.GetModified() & CLayerAttributes::mfGroupMoved, 0u);
    // The order is now Second, Wells, Short. Read as a type id, 1 picks "Short", which is already
    // last; read as a position it would pick "10-1-Wells" and put that at the end.
    EXPECT_EQ(Call(dispatch, 34, DISPATCH_METHOD, {COleVariant(short(1))}), S_OK); // type id 1 to the end
    EXPECT_EQ(Group(2)->GetGroupName(), "Short");
}

TEST_F(RecordAutomation, ModifiedBitsTravelThroughDispatch)
{
    IDispatch* group = Group(0)->GetIDispatch(FALSE);
    EXPECT_EQ(Call(dispatch, 31, DISPATCH_METHOD, {COleVariant(group), COleVariant(2L)}), S_OK);
    COleVariant modified;
    ASSERT_EQ(Call(group, 4, DISPATCH_PROPERTYGET, {}, &modified), S_OK);
    // Clients see the group's bits only as a yes or no: any value such as the 2 set above reads as
    // true.
    EXPECT_EQ(modified.boolVal, VARIANT_TRUE);
    EXPECT_NE(record.GetModified() & CLayerAttributes::mfGroupModified, 0u);

    // Flags pass from another record; anything else changes nothing.
    CLayerAttributes other;
    other.SetLayerDescription("x");
    // Clears the bits left by the group change, so what appears later must come from the transfer.
    record.ResetModifiedFlags();
    // A group's IDispatch is not a record, so the call succeeds without passing on any flags.
    EXPECT_EQ(Call(dispatch, 36, DISPATCH_METHOD, {COleVariant(group)}), S_OK);
    EXPECT_EQ(record.GetModified(), 0u);
    EXPECT_EQ(Call(dispatch, 36, DISPATCH_METHOD, {COleVariant(other.GetIDispatch(FALSE))}), S_OK);
    EXPECT_EQ(record.GetModified(), CLayerAttributes::mfDescription);
    EXPECT_EQ(Call(dispatch, 37, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(record.GetModified(), 0u);
}

TEST_F(RecordAutomation, PropertiesPutsAndTheCoordinateSystem)
{
    SCODE scode = 0;
    EXPECT_EQ(Call(dispatch, 2, DISPATCH_PROPERTYPUT, {COleVariant("/elsewhere")}, nullptr, &scode), DISP_E_EXCEPTION);
    // Invoke itself only reports that an exception occurred; the reason, a read-only property, is
    // in the exception's scode.
    EXPECT_EQ(scode, CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(Call(dispatch, 5, DISPATCH_PROPERTYPUT, {COleVariant("Main wells")}), S_OK);
    EXPECT_EQ(record.GetLayerDescription(), "Main wells");
    EXPECT_EQ(Call(dispatch, 6, DISPATCH_PROPERTYPUT, {COleVariant(false)}), S_OK);
    EXPECT_FALSE(record.GetEnabled());
    EXPECT_EQ(record.GetModified(), CLayerAttributes::mfDescription | CLayerAttributes::mfEnabled);

    COleVariant system;
    ASSERT_EQ(Call(dispatch, 10, DISPATCH_PROPERTYGET, {}, &system), S_OK);
    EXPECT_EQ(system.vt, VT_EMPTY);
    // A number cannot describe a coordinate system. The script still gets S_OK, the user sees the
    // error box, and the record stays without a system.
    EXPECT_EQ(Call(dispatch, 10, DISPATCH_PROPERTYPUT, {COleVariant(3.5)}), S_OK);
    EXPECT_EQ(ui.Shown().size(), 1u); // the coordinate-system error box
    EXPECT_EQ(record.GetCoordSys(), nullptr);
    EXPECT_EQ(Call(dispatch, 10, DISPATCH_PROPERTYPUT, {COleVariant("EPSG:32615")}), S_OK);
    ASSERT_NE(record.GetCoordSys(), nullptr);
    EXPECT_NE(record.GetModified() & CLayerAttributes::mfCoordSys, 0u);
    ASSERT_EQ(Call(dispatch, 10, DISPATCH_PROPERTYGET, {}, &system), S_OK);
    EXPECT_NE(system.vt, VT_EMPTY);

    COleVariant extents[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    record.SetExtents({1, 2, 3}, {4, 5, 6});
    std::vector<COleVariant> refs;
    for (auto& v : extents) {
        COleVariant ref;
        // A by-reference VARIANT carries only an address. The copies made on the way into Invoke
        // keep that address, so the results land in `extents`.
        ref.vt = VT_BYREF | VT_R8;
        ref.pdblVal = &v.dblVal;
        refs.push_back(ref);
    }
    COleVariant ok;
    ASSERT_EQ(Call(dispatch, 17, DISPATCH_METHOD, refs, &ok), S_OK);
    // The minimum 1, 2, 3 followed by the maximum 4, 5, 6 makes argument i equal to i + 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(extents[i].dblVal, i + 1.0); // min x, y, z, then max x, y, z
    for (auto& ref : refs)
        ref.vt = VT_EMPTY; // they point into extents
}

TEST_F(RecordAutomation, DualInterfaceWidensTheKindAndSetsTheTypeId)
{
    ASSERT_TRUE(record.SetMinVisibleCondition(mpVisLayer, mpScaleRatio, 25000.0));
    DILayerAttributes* dual = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_DILayerAttributes, reinterpret_cast<void**>(&dual)), S_OK);
    // The upper half is filled on purpose: a call that wrote only the low 16 bits would leave
    // 0x7FFF0000 and fail the check for 0 below.
    long kind = 0x7FFF0000;
    double value = 0;
    BOOL ok = FALSE;
    EXPECT_EQ(dual->GetMinVisibleCondition(1, &kind, &value, &ok), S_OK);
    EXPECT_TRUE(ok);
    EXPECT_EQ(kind, 0); // all 32 bits written
    EXPECT_EQ(value, 25000.0);

    // The dispatch form gives the kind as 16 bits.
    COleVariant kindOut(short(5)), valueOut(0.0), result;
    COleVariant kindRef, valueRef;
    kindRef.vt = VT_BYREF | VT_I2;
    kindRef.piVal = &kindOut.iVal;
    valueRef.vt = VT_BYREF | VT_R8;
    valueRef.pdblVal = &valueOut.dblVal;
    ASSERT_EQ(Call(dispatch, 20, DISPATCH_METHOD, {COleVariant(short(1)), kindRef, valueRef}, &result), S_OK);
    EXPECT_EQ(kindOut.iVal, 0);
    EXPECT_EQ(valueOut.dblVal, 25000.0);
    kindRef.vt = valueRef.vt = VT_EMPTY;

    // The dual interface offers this setter, while the dispatch names tested above contain only
    // GetLayerTypeId.
    EXPECT_EQ(dual->SetLayerTypeId(17), S_OK);
    EXPECT_EQ(record.GetLayerTypeId(), 17u);
    BSTR text = TextToBSTR("Dual");
    EXPECT_EQ(dual->put_Description(text), S_OK);
    // The caller keeps ownership of the text it passes in. The description is read only after
    // this, so the record must hold its own copy.
    SysFreeString(text);
    EXPECT_EQ(record.GetLayerDescription(), "Dual");
    // A non-null marker that must never be used as a pointer: finding null afterwards shows that
    // the call cleared its output.
    IDispatch* group = reinterpret_cast<IDispatch*>(1);
    // Position 9 is outside the list. Through Invoke a bad position raises an exception, but here
    // the caller has to test the returned pointer.
    EXPECT_EQ(dual->GetObjectGroup(COleVariant(short(9)), &group), S_OK); // refusal only in the result
    EXPECT_EQ(group, nullptr);
    dual->Release();
}

TEST(CLayerAttributesAutomation, ScriptsOutlivingGroupsRecordsAndSheetsGetErrors)
{
    auto record = std::make_unique<CLayerAttributes>();
    auto* sheet = new CSheet();
    CObjectGroupData* group = MakeGroup("10-1-Wells", MakeEntityTypeKey(10, 1));
    group->SetSheet(sheet);
    record->GetObjectGroups().AddTail(group);

    // TRUE adds a reference, as a script holding the group would. It keeps the interface pointer
    // callable after the group behind it is gone.
    IDispatch* heldGroup = group->GetIDispatch(TRUE);
    COleVariant copyResult;
    ASSERT_EQ(Call(record->GetIDispatch(FALSE), 32, DISPATCH_METHOD, {COleVariant(short(0))}, &copyResult), S_OK);
    IDispatch* heldCopy = copyResult.pdispVal;
    // `copyResult` has its own reference, so the copy now has two and each must be given back.
    heldCopy->AddRef();
    DILayerAttributes* heldDual = nullptr;
    ASSERT_EQ(record->GetIDispatch(FALSE)->QueryInterface(IID_DILayerAttributes, reinterpret_cast<void**>(&heldDual)),
        S_OK);

    // The document deletes the sheet and the record (and with it the group).
    delete sheet;
    record.reset();

    COleVariant result;
    EXPECT_EQ(Call(heldGroup, 1, DISPATCH_PROPERTYGET, {}, &result), CO_E_OBJNOTCONNECTED);
    BSTR name = nullptr;
    EXPECT_EQ(heldDual->get_Name(&name), CO_E_OBJNOTCONNECTED);
    // The output stays null when the call fails, so there is no text to free.
    EXPECT_EQ(name, nullptr);
    // The copy lives on with the script, but no longer reaches the sheet.
    ASSERT_EQ(Call(heldCopy, 5, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    // ObjectCount answers -1, not 0, when there is no sheet to count in.
    EXPECT_EQ(result.lVal, -1);
    heldDual->Release();
    heldGroup->Release();
    heldCopy->Release();
    // Gives back the second reference to the copy, the last one this test holds.
    copyResult.Clear();
}
