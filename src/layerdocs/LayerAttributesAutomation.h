// The dual interface of the layer attribute record (DILayerAttributes) and the interface ids of
// the record's automation.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

/// The record's dispatch interface (answered by its IDispatch and the dispatch map).
inline constexpr IID IID_ILayerAttributes = MakeGuid("BCC5C573-32CF-11D2-9661-00C04FA36293");
/// The dual interface DILayerAttributes.
inline constexpr IID IID_DILayerAttributes = MakeGuid("C1B5A094-3CFE-11D2-9665-00C04FA36293");

/// The layer attribute record's members as a dual interface, in slot order after those of
/// IDispatch (a property's put before its get). Every method answers S_OK while the record
/// lives (a refusal shows only in the BOOL or pointer result) and CO_E_OBJNOTCONNECTED once it
/// is gone. Interfaces handed out carry a reference for the caller.
struct DILayerAttributes : IDispatch
{
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT get_ArchivePath(BSTR* value) = 0;
    virtual HRESULT get_LayerPath(BSTR* value) = 0;
    virtual HRESULT get_DataPath(BSTR* value) = 0;
    virtual HRESULT put_Description(BSTR value) = 0;
    virtual HRESULT get_Description(BSTR* value) = 0;
    virtual HRESULT put_Enabled(BOOL value) = 0;
    virtual HRESULT get_Enabled(BOOL* value) = 0;
    virtual HRESULT put_PrintNoVisibleCondition(BOOL value) = 0;
    virtual HRESULT get_PrintNoVisibleCondition(BOOL* value) = 0;
    virtual HRESULT put_MaptipEntityID(long value) = 0;
    virtual HRESULT get_MaptipEntityID(long* value) = 0;
    virtual HRESULT put_CoordSys(VARIANT value) = 0;
    virtual HRESULT get_CoordSys(VARIANT* value) = 0;
    virtual HRESULT GetLayerTypeId(long* id) = 0;
    virtual HRESULT GetLayerProject(BSTR* path) = 0;
    virtual HRESULT GetCreatedBy(BSTR* user) = 0;
    virtual HRESULT GetCreatedDate(DATE* date) = 0;
    virtual HRESULT GetModifiedBy(BSTR* user) = 0;
    virtual HRESULT GetModifiedDate(DATE* date) = 0;
    virtual HRESULT GetExtents(double* minX, double* minY, double* minZ, double* maxX, double* maxY, double* maxZ,
        BOOL* result) = 0;
    virtual HRESULT IsVisible(short target, double scale, BOOL* result) = 0;
    virtual HRESULT IsValidScaleType(short kind, BOOL* result) = 0;
    /// The kind comes back as 32 bits (the 16-bit kind, sign-extended).
    virtual HRESULT GetMinVisibleCondition(short target, long* kind, double* value, BOOL* result) = 0;
    virtual HRESULT ValidateMinVisibleCondition(short target, short kind, double value, BOOL* result) = 0;
    virtual HRESULT SetMinVisibleCondition(short target, short kind, double value, BOOL* result) = 0;
    virtual HRESULT RemoveMinVisibleCondition(short target) = 0;
    virtual HRESULT GetMaxVisibleCondition(short target, long* kind, double* value, BOOL* result) = 0;
    virtual HRESULT ValidateMaxVisibleCondition(short target, short kind, double value, BOOL* result) = 0;
    virtual HRESULT SetMaxVisibleCondition(short target, short kind, double value, BOOL* result) = 0;
    virtual HRESULT RemoveMaxVisibleCondition(short target) = 0;
    virtual HRESULT GetObjectGroupExists(VARIANT key, BOOL* result) = 0;
    virtual HRESULT GetObjectGroupCount(short* count) = 0;
    virtual HRESULT GetObjectGroup(VARIANT key, IDispatch** group) = 0;
    virtual HRESULT SetObjectGroupModified(IDispatch* group, long bits) = 0;
    virtual HRESULT CopyObjectGroup(VARIANT key, IDispatch** group) = 0;
    virtual HRESULT MoveObjectGroupToTop(VARIANT key) = 0;
    virtual HRESULT MoveObjectGroupToBottom(VARIANT key) = 0;
    virtual HRESULT MoveObjectGroupTo(VARIANT key, short position) = 0;
    virtual HRESULT TransferModifiedFlags(IDispatch* other) = 0;
    virtual HRESULT ResetModifiedFlags() = 0;
    virtual HRESULT SetLayerTypeId(long id) = 0;
    virtual HRESULT put_LiveLayerStatus(long value) = 0;
    virtual HRESULT get_LiveLayerStatus(long* value) = 0;

    static const IID& Iid() { return IID_DILayerAttributes; }
};
