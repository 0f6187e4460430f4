// Automation of the layer attribute record: its dispatch map, its dual interface and the
// members behind both.
#include "layerdocs/LayerAttributes.h"
#include "layerdocs/LayerAttributesAutomation.h"

#include "frame/LithoscapeDLLState.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/OleVariant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/kestrane/LayerNameHelper.h"

#include <memory>

namespace {

// The BSTR belongs to whoever receives it: Out passes it on to the client, or frees it when the
// client gave a null pointer.
BSTR ToBstr(const CString& text)
{
    return TextToBSTR(text.GetString());
}

// A time that COleDateTime cannot represent comes out as 0.0 and raises no error. As a DATE that
// is midnight on 30 December 1899, so clients must read that value as no usable date.
DATE ToDate(const CTime& time)
{
    const COleDateTime date(static_cast<std::time_t>(time.GetTime()));
    return date.GetStatus() == COleDateTime::valid ? static_cast<DATE>(date) : 0.0;
}

/// Fills kind and value of a visibility condition for targets 0 (text) and 1 (layer) only.
template <class Get>
void ConditionOut(short target, short* kind, double* value, Get get)
{
    // For any other target the caller's kind and value stay as they were. The two members that use
    // this helper still return TRUE, so their result does not tell whether the target was known.
    if (target != mpVisText && target != mpVisLayer)
        return;
    // The caller's current numbers are the starting values, so whatever get leaves alone is
    // written back unchanged. A null pointer starts at 0: with kind null and *value 5.0, get sees
    // k = 0 and v = 5.0.
    mpDisplayScale k = static_cast<mpDisplayScale>(kind ? *kind : 0);
    double v = value ? *value : 0.0;
    get(static_cast<mpVisTarget>(target), k, v);
    // Each result is written on its own, so a client may ask for the kind without the value or the
    // other way round.
    if (kind)
        *kind = static_cast<short>(k);
    if (value)
        *value = v;
}

} // namespace

// --- The dual interface -----------------------------------------------------------------------

class CLayerAttributes::XDLayerAttributes final : public CDualInterfacePart<DILayerAttributes>
{
public:
    using CDualInterfacePart::CDualInterfacePart;

    // Calls run from Out through Call and DualCall to the record's member with the trailing
    // underscore, the same one the dispatch map names. Late-bound scripts and clients of the dual
    // interface therefore share one implementation, and a change of behaviour belongs in that
    // member, not here.
    HRESULT get_Name(BSTR* value) override { return Out(value, [&] { return R()->GetName_(); }); }
    HRESULT get_ArchivePath(BSTR* value) override { return Out(value, [&] { return R()->GetArchivePath_(); }); }
    HRESULT get_LayerPath(BSTR* value) override { return Out(value, [&] { return R()->GetLayerPath_(); }); }
    HRESULT get_DataPath(BSTR* value) override { return Out(value, [&] { return R()->GetDataPath_(); }); }
    HRESULT put_Description(BSTR value) override
    {
        // The converted text is a temporary that lives until this call expression ends, so the
        // pointer is valid only while SetDescription_ runs.
        return Call([&] { R()->SetDescription_(BSTRToText(value)); });
    }
    HRESULT get_Description(BSTR* value) override { return Out(value, [&] { return R()->GetDescription_(); }); }
    HRESULT put_Enabled(BOOL value) override { return Call([&] { R()->SetEnabled_(value); }); }
    HRESULT get_Enabled(BOOL* value) override { return Out(value, [&] { return R()->GetEnabled_(); }); }
    HRESULT put_PrintNoVisibleCondition(BOOL value) override
    {
        return Call([&] { R()->SetPrintNoVisibleCondition_(value); });
    }
    HRESULT get_PrintNoVisibleCondition(BOOL* value) override
    {
        return Out(value, [&] { return R()->GetPrintNoVisibleCondition_(); });
    }
    HRESULT put_MaptipEntityID(long value) override { return Call([&] { R()->SetMaptipEntityID_(value); }); }
    HRESULT get_MaptipEntityID(long* value) override { return Out(value, [&] { return R()->GetMaptipEntityID_(); }); }
    HRESULT put_CoordSys(VARIANT value) override { return Call([&] { R()->SetCoordinateSystem_(value); }); }
    HRESULT get_CoordSys(VARIANT* value) override
    {
        // The client's VARIANT may hold uninitialised bytes. Emptying it first means that it reads
        // as VT_EMPTY if the getter throws before Out stores a result. Earlier contents are not
        // released, as is usual for an out parameter.
        if (value)
            VariantInit(value);
        return Out(value, [&] { return R()->GetCoordinateSystem_(); });
    }
    HRESULT GetLayerTypeId(long* id) override { return Out(id, [&] { return R()->GetLayerTypeId_(); }); }
    HRESULT GetLayerProject(BSTR* path) override { return Out(path, [&] { return R()->GetLayerProject_(); }); }
    HRESULT GetCreatedBy(BSTR* user) override { return Out(user, [&] { return R()->GetCreatedBy_(); }); }
    HRESULT GetCreatedDate(DATE* date) override { return Out(date, [&] { return R()->GetCreatedDate_(); }); }
    HRESULT GetModifiedBy(BSTR* user) override { return Out(user, [&] { return R()->GetModifiedBy_(); }); }
    HRESULT GetModifiedDate(DATE* date) override { return Out(date, [&] { return R()->GetModifiedDate_(); }); }
    HRESULT GetExtents(double* minX, double* minY, double* minZ, double* maxX, double* maxY, double* maxZ,
        BOOL* result) override
    {
        // The six coordinates go straight to the member, which skips null pointers itself; only
        // the BOOL passes through Out.
        return Out(result, [&] { return R()->GetExtents_(minX, minY, minZ, maxX, maxY, maxZ); });
    }
    HRESULT IsVisible(short target, double scale, BOOL* result) override
    {
        return Out(result, [&] { return R()->IsVisible_(target, scale); });
    }
    HRESULT IsValidScaleType(short kind, BOOL* result) override
    {
        return Out(result, [&] { return R()->IsValidScaleType_(kind); });
    }
    HRESULT GetMinVisibleCondition(short target, long* kind, double* value, BOOL* result) override
    {
        // Passing the getter as a member pointer lets one adapter, Condition, serve both the
        // minimum and the maximum.
        return Out(result, [&] { return Condition(target, kind, value, &CLayerAttributes::GetMinVisibleCondition_); });
    }
    HRESULT ValidateMinVisibleCondition(short target, short kind, double value, BOOL* result) override
    {
        return Out(result, [&] { return R()->ValidateMinVisibleCondition_(target, kind, value); });
    }
    HRESULT SetMinVisibleCondition(short target, short kind, double value, BOOL* result) override
    {
        return Out(result, [&] { return R()->SetMinVisibleCondition_(target, kind, value); });
    }
    HRESULT RemoveMinVisibleCondition(short target) override
    {
        return Call([&] { R()->RemoveMinVisibleCondition_(target); });
    }
    HRESULT GetMaxVisibleCondition(short target, long* kind, double* value, BOOL* result) override
    {
        return Out(result, [&] { return Condition(target, kind, value, &CLayerAttributes::GetMaxVisibleCondition_); });
    }
    HRESULT ValidateMaxVisibleCondition(short target, short kind, double value, BOOL* result) override
    {
        return Out(result, [&] { return R()->ValidateMaxVisibleCondition_(target, kind, value); });
    }
    HRESULT SetMaxVisibleCondition(short target, short kind, double value, BOOL* result) override
    {
        return Out(result, [&] { return R()->SetMaxVisibleCondition_(target, kind, value); });
    }
    HRESULT RemoveMaxVisibleCondition(short target) override
    {
        return Call([&] { R()->RemoveMaxVisibleCondition_(target); });
    }
    HRESULT GetObjectGroupExists(VARIANT key, BOOL* result) override
    {
        return Out(result, [&] { return R()->GetObjectGroupExists_(key); });
    }
    HRESULT GetObjectGroupCount(short* count) override { return Out(count, [&] { return R()->GetObjectGroupCount_(); }); }
    HRESULT GetObjectGroup(VARIANT key, IDispatch** group) override
    {
        // GetObjectGroup_ throws for a 16-bit position outside the list, and Out then stores
        // nothing. Setting null first keeps the client from releasing a stale pointer.
        if (group)
            *group = nullptr;
        return Out(group, [&] { return R()->GetObjectGroup_(key); });
    }
    HRESULT SetObjectGroupModified(IDispatch* group, long bits) override
    {
        return Call([&] { R()->SetObjectGroupModified_(group, bits); });
    }
    HRESULT CopyObjectGroup(VARIANT key, IDispatch** group) override
    {
        if (group)
            *group = nullptr;
        // The pointer carries the copy's only reference. If the client passed a null group, Out
        // releases it, and that also ends the copy.
        return Out(group, [&] { return R()->CopyObjectGroup_(key); });
    }
    HRESULT MoveObjectGroupToTop(VARIANT key) override { return Call([&] { R()->MoveObjectGroupToTop_(key); }); }
    HRESULT MoveObjectGroupToBottom(VARIANT key) override { return Call([&] { R()->MoveObjectGroupToBottom_(key); }); }
    HRESULT MoveObjectGroupTo(VARIANT key, short position) override
    {
        return Call([&] { R()->MoveObjectGroupTo_(key, position); });
    }
    HRESULT TransferModifiedFlags(IDispatch* other) override { return Call([&] { R()->TransferModifiedFlags_(other); }); }
    HRESULT ResetModifiedFlags() override { return Call([&] { R()->ResetModifiedFlags_(); }); }
    // The dispatch map has no entry for this, so of the two interfaces only the dual one can
    // change the type id. It calls the protected setter directly, which a nested class may do, and
    // marks no modified flag.
    HRESULT SetLayerTypeId(long id) override { return Call([&] { R()->SetLayerTypeId(static_cast<DWORD>(id)); }); }
    HRESULT put_LiveLayerStatus(long value) override { return Call([&] { R()->SetLiveLayerStatus_(value); }); }
    HRESULT get_LiveLayerStatus(long* value) override { return Out(value, [&] { return R()->GetLiveLayerStatus_(); }); }

private:
    // The downcast holds because EnableRecordAutomation creates this part with a CLayerAttributes
    // as its outer object. Call it only inside a body given to Call or Out, so that m_outer is not
    // used before DualCall runs that body.
    CLayerAttributes* R() { return static_cast<CLayerAttributes*>(m_outer); }

    /// Runs a member with the library's module state current.
    template <class Body>
    HRESULT Call(Body&& body)
    {
        // The state object is local to the body, so it lasts exactly as long as the member call
        // and is destroyed even when the member throws.
        return DualCall(IID_DILayerAttributes, [&] {
            CLithoscapeDLLState state;
            body();
        });
    }
    /// Runs a getter and stores its result in *out (nothing for a null out).
    template <class T, class Get>
    HRESULT Out(T* out, Get&& get)
    {
        return Call([&] {
            // The getter runs before *out is touched, so an exception leaves the client's variable
            // with whatever the wrapper put there beforehand.
            auto value = get();
            // With nowhere to store it, a result that owns something must be given up here: a BSTR
            // is freed, a VARIANT cleared, a dispatch pointer released. Numbers need nothing. A
            // getter with a new owning return type needs its own branch.
            if (out)
                *out = static_cast<T>(value);
            else if constexpr (std::is_same_v<decltype(value), BSTR>)
                SysFreeString(value);
            else if constexpr (std::is_same_v<decltype(value), VARIANT>)
                VariantClear(&value);
            else if constexpr (std::is_same_v<decltype(value), LPDISPATCH>) {
                // A key that selects no group gives a null pointer, which has nothing to release.
                if (value)
                    value->Release();
            }
        });
    }
    /// The dual form hands the kind out as 32 bits.
    BOOL Condition(short target, long* kind, double* value, BOOL (CLayerAttributes::*get)(short, short*, double*))
    {
        // The record's getters take a 16-bit kind, so the value makes the trip through a local. It
        // starts from *kind because ConditionOut may leave it alone: for target 7, which is
        // ignored there, a kind of 3 goes in and 3 comes back.
        short narrow = kind ? static_cast<short>(*kind) : 0;
        const BOOL result = (R()->*get)(target, &narrow, value);
        if (kind)
            *kind = narrow;
        return result;
    }
};

// Makes the record reachable in two ways. IID_ILayerAttributes is the id that
// TransferModifiedFlags_ queries to recognise a record; the dual part is a separate object that
// the record takes over through the unique_ptr and that points back to it.
void CLayerAttributes::EnableRecordAutomation()
{
    EnableAutomation();
    AddInterface(IID_ILayerAttributes);
    AdoptInterface(IID_DILayerAttributes, std::make_unique<XDLayerAttributes>(this));
}

CLayerAttributes* CLayerAttributes::FromIDispatch(IDispatch* dispatch)
{
    // The dispatch pointer may lead to another kind of CCmdTarget, such as an object group. The
    // runtime class test makes the static_cast valid and turns such objects into null.
    CCmdTarget* target = CCmdTarget::FromIDispatch(dispatch);
    return target && target->IsKindOf(RUNTIME_CLASS(CLayerAttributes)) ? static_cast<CLayerAttributes*>(target)
                                                                       : nullptr;
}

// --- The dispatch map ------------------------------------------------------------------------

const CDispatchMap* CLayerAttributes::GetDispatchMap() const
{
    using C = CLayerAttributes;
    // Built once, on the first call, and shared by all records. DISPIDs follow position, so the
    // order of these entries is part of the interface: GetLayerTypeId stands eleventh, after ten
    // properties, and an eleventh property placed before it would shift it and every method below.
    // Add new members at the end. A property given one function has no setter.
    static const CDispatchMap map =
        CDispatchMapBuilder<C>()
            .Property("Name", VT_BSTR, &C::GetName_)
            .Property("ArchivePath", VT_BSTR, &C::GetArchivePath_)
            .Property("LayerPath", VT_BSTR, &C::GetLayerPath_)
            .Property("DataPath", VT_BSTR, &C::GetDataPath_)
            .Property("Description", VT_BSTR, &C::GetDescription_, &C::SetDescription_)
            .Property("Enabled", VT_BOOL, &C::GetEnabled_, &C::SetEnabled_)
            .Property("PrintNoVisibleCondition", VT_BOOL, &C::GetPrintNoVisibleCondition_,
                &C::SetPrintNoVisibleCondition_)
            .Property("MaptipEntityID", VT_I4, &C::GetMaptipEntityID_, &C::SetMaptipEntityID_)
            .Property("LiveLayerStatus", VT_I4, &C::GetLiveLayerStatus_, &C::SetLiveLayerStatus_)
            .Property("CoordSys", VT_VARIANT, &C::GetCoordinateSystem_, &C::SetCoordinateSystem_)
            .Method("GetLayerTypeId", VT_I4, &C::GetLayerTypeId_)
            .Method("GetLayerProject", VT_BSTR, &C::GetLayerProject_)
            .Method("GetCreatedBy", VT_BSTR, &C::GetCreatedBy_)
            .Method("GetCreatedDate", VT_DATE, &C::GetCreatedDate_)
            .Method("GetModifiedBy", VT_BSTR, &C::GetModifiedBy_)
            .Method("GetModifiedDate", VT_DATE, &C::GetModifiedDate_)
            .Method("GetExtents", VT_BOOL, &C::GetExtents_)
            .Method("IsVisible", VT_BOOL, &C::IsVisible_)
            .Method("IsValidScaleType", VT_BOOL, &C::IsValidScaleType_)
            .Method("GetMinVisibleCondition", VT_BOOL, &C::GetMinVisibleCondition_)
            .Method("ValidateMinVisibleCondition", VT_BOOL, &C::ValidateMinVisibleCondition_)
            .Method("SetMinVisibleCondition", VT_BOOL, &C::SetMinVisibleCondition_)
            .Method("RemoveMinVisibleCondition", VT_EMPTY, &C::RemoveMinVisibleCondition_)
            .Method("GetMaxVisibleCondition", VT_BOOL, &C::GetMaxVisibleCondition_)
            .Method("ValidateMaxVisibleCondition", VT_BOOL, &C::ValidateMaxVisibleCondition_)
            .Method("SetMaxVisibleCondition", VT_BOOL, &C::SetMaxVisibleCondition_)
            .Method("RemoveMaxVisibleCondition", VT_EMPTY, &C::RemoveMaxVisibleCondition_)
            .Method("GetObjectGroupExists", VT_BOOL, &C::GetObjectGroupExists_)
            .Method("GetObjectGroupCount", VT_I2, &C::GetObjectGroupCount_)
            .Method("GetObjectGroup", VT_DISPATCH, &C::GetObjectGroup_)
            .Method("SetObjectGroupModified", VT_EMPTY, &C::SetObjectGroupModified_)
            .Method("CopyObjectGroup", VT_DISPATCH, &C::CopyObjectGroup_)
            .Method("MoveObjectGroupToTop", VT_EMPTY, &C::MoveObjectGroupToTop_)
            .Method("MoveObjectGroupToBottom", VT_EMPTY, &C::MoveObjectGroupToBottom_)
            .Method("MoveObjectGroupTo", VT_EMPTY, &C::MoveObjectGroupTo_)
            .Method("TransferModifiedFlags", VT_EMPTY, &C::TransferModifiedFlags_)
            .Method("ResetModifiedFlags", VT_EMPTY, &C::ResetModifiedFlags_)
            .Build();
    return &map;
}

// --- Pass-through members ----------------------------------------------------------------------

BSTR CLayerAttributes::GetName_() { return ToBstr(GetLayerName()); }
// This and the next two use the redirecting getters, not the stored fields, so a script sees the
// check-out locations while the layer is checked out.
BSTR CLayerAttributes::GetArchivePath_() { return ToBstr(GetArchivePath()); }
BSTR CLayerAttributes::GetLayerPath_() { return ToBstr(GetLayerPath()); }
BSTR CLayerAttributes::GetDataPath_() { return ToBstr(GetDataPath()); }
BSTR CLayerAttributes::GetDescription_() { return ToBstr(m_strDescription); }
void CLayerAttributes::SetDescription_(const char* text) { SetLayerDescription(text); }
BOOL CLayerAttributes::GetEnabled_() { return m_bEnabled; }
void CLayerAttributes::SetEnabled_(BOOL enabled) { SetEnabled(enabled); }
BOOL CLayerAttributes::GetPrintNoVisibleCondition_() { return GetPrintNoVisibleCondition(); }
void CLayerAttributes::SetPrintNoVisibleCondition_(BOOL print) { SetPrintNoVisibleCondition(print); }
// The id keeps its 32 bits but is read as signed: 0xFFFFFFFF reaches a script as -1, and
// SetMaptipEntityID_ turns -1 back into 0xFFFFFFFF.
long CLayerAttributes::GetMaptipEntityID_() { return static_cast<long>(m_dwMaptipEntityID); }
void CLayerAttributes::SetMaptipEntityID_(long id) { SetMaptipEntityID(static_cast<DWORD>(id)); }
long CLayerAttributes::GetLiveLayerStatus_() { return static_cast<long>(m_dwLiveLayerStatus); }
// Writes the field directly; no bit of m_dwModified records the change.
void CLayerAttributes::SetLiveLayerStatus_(long status) { m_dwLiveLayerStatus = static_cast<DWORD>(status); }
long CLayerAttributes::GetLayerTypeId_() { return static_cast<long>(m_dwLayerTypeId); }
BSTR CLayerAttributes::GetCreatedBy_() { return ToBstr(m_strCreatedBy); }
BSTR CLayerAttributes::GetModifiedBy_() { return ToBstr(m_strModifiedBy); }
DATE CLayerAttributes::GetCreatedDate_() { return ToDate(m_Created); }
DATE CLayerAttributes::GetModifiedDate_() { return ToDate(m_Modified); }

BSTR CLayerAttributes::GetLayerProject_()
{
    // GetLayerPath is redirected during a check-out, so the project path is then worked out from
    // the check-out folder.
    return ToBstr(CLayerNameHelper::GetProjectPath(GetLayerPath(), GetLayerName()));
}

BOOL CLayerAttributes::GetExtents_(double* minX, double* minY, double* minZ, double* maxX, double* maxY, double* maxZ)
{
    // Any pointer may be null. The result is TRUE even for a record without extents, whose box is
    // inverted: the minimum is about 1.8e308 and the maximum about -1.8e308 on each axis. A client
    // must test that the minimum does not exceed the maximum before using the box.
    if (minX) *minX = m_MinPt.x;
    if (minY) *minY = m_MinPt.y;
    if (minZ) *minZ = m_MinPt.z;
    if (maxX) *maxX = m_MaxPt.x;
    if (maxY) *maxY = m_MaxPt.y;
    if (maxZ) *maxZ = m_MaxPt.z;
    return TRUE;
}

BOOL CLayerAttributes::IsVisible_(short target, double scale)
{
    // The number is cast as it stands, without the target test that ConditionOut makes, so
    // IsVisible receives whatever the client passed.
    return IsVisible(static_cast<mpVisTarget>(target), scale);
}

BOOL CLayerAttributes::IsValidScaleType_(short kind)
{
    return IsValidScaleType(static_cast<mpDisplayScale>(kind));
}

BOOL CLayerAttributes::GetMinVisibleCondition_(short target, short* kind, double* value)
{
    // The lambda fits the record's reference parameters to the helper, which deals with null
    // pointers and unknown targets.
    ConditionOut(target, kind, value,
        [&](mpVisTarget t, mpDisplayScale& k, double& v) { GetMinVisibleCondition(t, k, v); });
    return TRUE;
}

BOOL CLayerAttributes::GetMaxVisibleCondition_(short target, short* kind, double* value)
{
    ConditionOut(target, kind, value,
        [&](mpVisTarget t, mpDisplayScale& k, double& v) { GetMaxVisibleCondition(t, k, v); });
    return TRUE;
}

BOOL CLayerAttributes::ValidateMinVisibleCondition_(short target, short kind, double value)
{
    return ValidateMinVisibleCondition(static_cast<mpVisTarget>(target), static_cast<mpDisplayScale>(kind), value);
}

BOOL CLayerAttributes::SetMinVisibleCondition_(short target, short kind, double value)
{
    return SetMinVisibleCondition(static_cast<mpVisTarget>(target), static_cast<mpDisplayScale>(kind), value);
}

void CLayerAttributes::RemoveMinVisibleCondition_(short target)
{
    RemoveMinVisibleCondition(static_cast<mpVisTarget>(target));
}

BOOL CLayerAttributes::ValidateMaxVisibleCondition_(short target, short kind, double value)
{
    return ValidateMaxVisibleCondition(static_cast<mpVisTarget>(target), static_cast<mpDisplayScale>(kind), value);
}

BOOL CLayerAttributes::SetMaxVisibleCondition_(short target, short kind, double value)
{
    return SetMaxVisibleCondition(static_cast<mpVisTarget>(target), static_cast<mpDisplayScale>(kind), value);
}

void CLayerAttributes::RemoveMaxVisibleCondition_(short target)
{
    RemoveMaxVisibleCondition(static_cast<mpVisTarget>(target));
}

void CLayerAttributes::ResetModifiedFlags_()
{
    ResetModifiedFlags();
}

// --- Coordinate system --------------------------------------------------------------------------

VARIANT CLayerAttributes::GetCoordinateSystem_()
{
    VARIANT value;
    // VT_EMPTY is the answer when there is no coordinate system, so it has to be in place before
    // the test.
    VariantInit(&value);
    // A failed createVariant may have filled part of the value. Clearing it releases that part and
    // returns VT_EMPTY, so to the client a failed conversion looks the same as having no
    // coordinate system.
    if (m_pCoordSys && !m_pCoordSys->createVariant(value))
        VariantClear(&value);
    return value;
}

void CLayerAttributes::SetCoordinateSystem_(const VARIANT& value)
{
    // The value is read into a local object first, so a failure cannot leave the record half
    // changed.
    CTCoordSys system;
    const int status = system.initFromVariant(value, true);
    // Zero means success. Any other status is shown to the user and not thrown, so the calling
    // script carries on without an error.
    if (status != 0) {
        CTErrorMsg::MsgBox(status);
        return;
    }
    // The record takes its own copy, so the local object may go out of scope here.
    SetCoordSys(system);
}

// --- Object groups by key ----------------------------------------------------------------------

CObjectGroupData* CLayerAttributes::SelectObjectGroup(const VARIANT& key, bool byPosition) const
{
    // Script engines often pass a variable as a reference to another VARIANT. One such level is
    // followed, without copying. With a null reference k stays the outer key, whose type matches
    // no case below, so nothing is selected.
    const VARIANT& k = key.vt == (VT_BYREF | VT_VARIANT) && key.pvarVal ? *key.pvarVal : key;
    switch (k.vt) {
    case VT_I2:
    case VT_UI2:
        // The same key can mean two things. A 16-bit 2 gives GetObjectGroup_ the third group in
        // the list, while MoveObjectGroupToTop_ takes it as type id 2.
        if (byPosition)
            return GetObjectGroup(static_cast<WORD>(k.uiVal)); // throws for a position outside the list
        // The outer cast chooses the type id overload, since a WORD would choose the lookup by
        // position. The inner one widens without sign: a 16-bit -1 becomes 65535, not 4294967295.
        return GetObjectGroup(static_cast<DWORD>(static_cast<WORD>(k.uiVal)));
    case VT_I4:
    case VT_UI4:
        // A 32-bit number is a type id even where positions are allowed, so a client that loops
        // over positions must pass its counter as a 16-bit integer.
        return GetObjectGroup(static_cast<DWORD>(k.ulVal));
    case VT_BSTR:
        // GetString selects the overload by name; the temporary text outlives the lookup.
        return GetObjectGroup(BSTRToText(k.bstrVal).GetString()); // a null text is the empty name
    default:
        // Other types, such as a double, an empty VARIANT or a reference to a plain number, select
        // nothing and raise no error.
        return nullptr;
    }
}

BOOL CLayerAttributes::GetObjectGroupExists_(const VARIANT& key)
{
    // Passing false also means that a 16-bit key cannot throw here: an unknown type id is simply
    // not found.
    return SelectObjectGroup(key, false) != nullptr;
}

short CLayerAttributes::GetObjectGroupCount_()
{
    return static_cast<short>(GetObjectGroupCount());
}

LPDISPATCH CLayerAttributes::GetObjectGroup_(const VARIANT& key)
{
    CObjectGroupData* group = SelectObjectGroup(key, true);
    // TRUE adds a reference for the caller, while the group itself stays in the record's list.
    return group ? group->GetIDispatch(TRUE) : nullptr;
}

LPDISPATCH CLayerAttributes::CopyObjectGroup_(const VARIANT& key)
{
    CObjectGroupData* group = SelectObjectGroup(key, true);
    if (!group)
        return nullptr;
    // The creator's reference becomes the caller's: the copy goes with its last release.
    auto* copy = new CObjectGroupData(*group);
    // FALSE adds no reference, unlike GetObjectGroup_: the new object already has the one that is
    // handed over, and a second would keep the copy alive after the caller's release.
    return copy->GetIDispatch(FALSE);
}

void CLayerAttributes::SetObjectGroupModified_(LPDISPATCH group, long bits)
{
    // An object that is not recognised as a group is ignored without an error.
    if (CObjectGroupData* target = CObjectGroupData::FromIDispatch(group))
        SetObjectGroupModified(target, static_cast<DWORD>(bits));
}

void CLayerAttributes::MoveObjectGroupToTop_(const VARIANT& key)
{
    // A key that matches no group gives null, which MoveObjectGroupTo accepts and ignores, so the
    // list keeps its order.
    MoveObjectGroupTo(SelectObjectGroup(key, false), 0);
}

void CLayerAttributes::MoveObjectGroupToBottom_(const VARIANT& key)
{
    // 65535 is the largest WORD and so never below the number of other groups, which is what sends
    // the group to the end.
    MoveObjectGroupTo(SelectObjectGroup(key, false), 65535);
}

void CLayerAttributes::MoveObjectGroupTo_(const VARIANT& key, short position)
{
    // A negative position wraps to a large one: -1 becomes 65535 and moves the group to the end.
    // In a list of three, position 2 or more does the same, because only two other groups remain.
    MoveObjectGroupTo(SelectObjectGroup(key, false), static_cast<WORD>(position));
}

void CLayerAttributes::TransferModifiedFlags_(LPDISPATCH other)
{
    if (!other)
        return;
    IDispatch* record = nullptr;
    // A client may hold the dual interface or another interface of the record. The query gives the
    // dispatch pointer that FromIDispatch can trace back to the object, and it filters out objects
    // that are not layer records.
    if (FAILED(other->QueryInterface(IID_ILayerAttributes, reinterpret_cast<void**>(&record))) || !record)
        return;
    // An object can answer the query without being a CLayerAttributes that FromIDispatch can
    // reach; nothing is transferred then.
    if (CLayerAttributes* source = FromIDispatch(record))
        TransferModifiedFlags(source);
    // Gives back the reference that QueryInterface added. It comes after the transfer because the
    // source has to stay alive while its flags are read; the caller's own reference to other is
    // not touched.
    record->Release();
}
