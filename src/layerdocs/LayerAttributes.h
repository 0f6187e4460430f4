// CLayerAttributes: the layer's attribute record, the first section of its layer file.
#pragma once

#include "layerdocs/ObjectGroupData.h"
#include "platform/com/CmdTarget.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Time.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/trelloc/XYZPt.h"

#include <memory>

class CArchive;
struct IXMLDOMDocument;
struct IXMLDOMNode;
class CScaleDependent;
class CTCoordSys;

/// Where a load of the attribute record stops. Any value other than 1 to 4 loads everything.
enum PartialFlag : int
{
    pfAll = 0,        ///< everything, paths included
    pfName = 1,       ///< schema, type id, live status and name
    pfExtents = 2,    ///< ... and the coordinate system and extents
    pfAttributes = 3, ///< ... and the fields through the migrated flag
    pfGroups = 4,     ///< ... and the object groups
};

/// The attribute record of a layer: name, folders, type, coordinate system, extents,
/// description and audit fields, visibility conditions, the ordered object groups (owned) and
/// the modified flags that name the user's edits.
///
/// Automation: the record is a CCmdTarget with a dispatch interface (37 members, DISPIDs by
/// position) and the dual interface DILayerAttributes (LayerAttributesAutomation.h). A script
/// that holds either after the record is gone gets CO_E_OBJNOTCONNECTED, not freed memory.
class CLayerAttributes : public CCmdTarget
{
    DECLARE_SERIAL(CLayerAttributes)
    friend class CLyrDoc;
public:
    /// Schema written, and taken by every load that reaches the object groups.
    static constexpr DWORD kSchema = 12;
    /// Oldest schema read.
    static constexpr DWORD kOldestSchema = 10;
    /// Thrown (as unsigned long) by a load of a record older than kOldestSchema.
    static constexpr unsigned long kSchemaTooOld = 0x8004080A;

    /// Modified-flag bits.
    enum ModifiedFlags : DWORD
    {
        mfDescription = 0x1,
        mfEnabled = 0x2,
        mfModifiedBy = 0x4,
        mfModifiedDate = 0x8,
        mfMaptipEntityID = 0x10,
        mfCoordSys = 0x20,
        mfGroupMoved = 0x40,
        mfGroupModified = 0x80,
        mfMinLayerSet = 0x100,
        mfMinTextSet = 0x200,
        mfMaxLayerSet = 0x400,
        mfMaxTextSet = 0x800,
        mfMinLayerRemoved = 0x1000,
        mfMinTextRemoved = 0x2000,
        mfMaxLayerRemoved = 0x4000,
        mfMaxTextRemoved = 0x8000,
        mfPrintNoVisibleCondition = 0x10000,
    };

    /// Defaults: schema 12, created and modified by the current user now, enabled, empty
    /// extents, empty visibility conditions, no coordinate system, no groups.
    CLayerAttributes();
    /// Copies everything but the check-out state and the modified flags (which start clear).
    CLayerAttributes(const CLayerAttributes& other);
    /// Copies as the copy constructor does, keeping this record's check-out state and flags.
    CLayerAttributes& operator=(const CLayerAttributes& other);
    /// Deletes the coordinate system, the visibility conditions and every group.
    ~CLayerAttributes() override;

    /// Compares groups (descriptions and names), extents and every field but the check-out
    /// state and the modified flags.
    bool operator==(const CLayerAttributes& other) const;
    bool operator!=(const CLayerAttributes& other) const { return !(*this == other); }
    /// Back to the defaults of a new record (current user and time, no groups).
    void Reinitialize();

    // --- Fields ---------------------------------------------------------------------------
    DWORD GetVersion() const { return m_dwVersion; }
    DWORD GetLayerTypeId() const { return m_dwLayerTypeId; }
    DWORD GetLiveLayerStatus() const { return m_dwLiveLayerStatus; }
    void SetLiveLayerStatus(DWORD status) { m_dwLiveLayerStatus = status; }
    CString GetLayerName() const { return m_strLayerName; }
    /// Sets the layer's project-relative name (the document does, when it opens a layer).
    void SetLayerName(const char* name) { m_strLayerName = name ? name : ""; }
    CString GetReleaseNumber() const { return m_strReleaseNumber; }
    WORD GetBuildNumber() const { return m_wBuildNumber; }
    BOOL GetMigratedFromMPS97() const { return m_bMigrated; }
    void SetMigratedFromMPS97() { m_bMigrated = 1; }
    CString GetLayerDescription() const { return m_strDescription; }
    void SetLayerDescription(const char* text);
    CString GetCreatedBy() const { return m_strCreatedBy; }
    CTime GetCreatedDate() const { return m_Created; }
    CString GetModifiedBy() const { return m_strModifiedBy; }
    CTime GetModifiedDate() const { return m_Modified; }
    BOOL GetEnabled() const { return m_bEnabled; }
    void SetEnabled(BOOL enabled);
    XYZPt GetMinPt() const { return m_MinPt; }
    XYZPt GetMaxPt() const { return m_MaxPt; }
    /// Sets the extents (the document keeps them as entities are written).
    void SetExtents(const XYZPt& min, const XYZPt& max)
    {
        m_MinPt = min;
        m_MaxPt = max;
    }
    /// The visibility conditions (owned by the record; never null).
    const CScaleDependent* GetLayerVis() const { return m_pLayerVis.get(); }
    /// Replaces the visibility conditions by a copy of vis.
    void SetLayerVis(const CScaleDependent& vis);
    DWORD GetMaptipEntityID() const { return m_dwMaptipEntityID; }
    void SetMaptipEntityID(DWORD id);
    /// The coordinate system (owned by the record), null when none.
    const CTCoordSys* GetCoordSys() const { return m_pCoordSys.get(); }
    /// Takes a copy of coordSys: 0, or 247 (nothing changes) when it is not initialised.
    int SetCoordSys(const CTCoordSys& coordSys);

    // --- Paths --------------------------------------------------------------------------------
    /// The layer file; the check-out copy's while checked out.
    CString GetArchivePath() const;
    /// The layer folder; the check-out folder while checked out.
    CString GetLayerPath() const;
    /// The folder of the sheets' data files; the check-out folder while checked out.
    CString GetDataPath() const;
    /// The stored layer folder, never redirected.
    CString GetLayerPathServer() const { return m_strLayerPath; }
    /// The stored data folder, never redirected.
    CString GetStoredDataPath() const { return m_strDataPath; }
    /// Sets the stored paths (the document does when it creates or moves a layer).
    void SetPaths(const char* archivePath, const char* layerPath, const char* dataPath);

    // --- Check-out ------------------------------------------------------------------------------
    bool IsCheckedOut() const { return m_bCheckedOut; }
    CString GetCheckOutFolder() const { return m_strCheckOutFolder; }
    /// Sets or clears the checked-out state (check-out and its cancellation do).
    void SetCheckedOut(bool checkedOut, const char* folder);

    // --- Object groups ----------------------------------------------------------------------------
    WORD GetObjectGroupCount() const { return static_cast<WORD>(m_ObjectGroups.GetCount()); }
    CObjectGroupData* GetObjectGroup(const char* name) const { return m_ObjectGroups.FindObjectGroup(name); }
    CObjectGroupData* GetObjectGroup(DWORD typeId) const { return m_ObjectGroups.FindObjectGroup(typeId); }
    CObjectGroupData* GetObjectGroup(DWORD typeId, const char* name, mpGeometryTypes geometry) const
    {
        return m_ObjectGroups.FindObjectGroup(typeId, name, geometry);
    }
    /// The group at index; an index outside the list throws CInvalidArgException.
    CObjectGroupData* GetObjectGroup(WORD index) const;
    BOOL GetObjectGroupExists(const char* name) const { return GetObjectGroup(name) != nullptr; }
    BOOL GetObjectGroupExists(DWORD typeId) const { return GetObjectGroup(typeId) != nullptr; }
    WORD CountObjectGroups(DWORD typeId) const { return m_ObjectGroups.CountObjectGroups(typeId); }
    /// The group list (owned by the record).
    CObjectGroupDataList& GetObjectGroups() { return m_ObjectGroups; }
    const CObjectGroupDataList& GetObjectGroups() const { return m_ObjectGroups; }
    /// ORs bits into the group's modified bits and sets mfGroupModified.
    void SetObjectGroupModified(CObjectGroupData* group, DWORD bits);
    void MoveObjectGroupToTop(CObjectGroupData* group) { MoveObjectGroupTo(group, 0); }
    void MoveObjectGroupToTop(const char* name) { MoveObjectGroupTo(GetObjectGroup(name), 0); }
    void MoveObjectGroupToTop(DWORD typeId) { MoveObjectGroupTo(GetObjectGroup(typeId), 0); }
    void MoveObjectGroupToBottom(CObjectGroupData* group) { MoveObjectGroupTo(group, 65535); }
    void MoveObjectGroupToBottom(const char* name) { MoveObjectGroupTo(GetObjectGroup(name), 65535); }
    void MoveObjectGroupToBottom(DWORD typeId) { MoveObjectGroupTo(GetObjectGroup(typeId), 65535); }
    /// Moves the group before the group at position (0 the front), or to the end when position
    /// is at least the number of other groups. Nothing happens when the group is not listed.
    void MoveObjectGroupTo(CObjectGroupData* group, WORD position);
    void MoveObjectGroupTo(const char* name, WORD position) { MoveObjectGroupTo(GetObjectGroup(name), position); }
    void MoveObjectGroupTo(DWORD typeId, WORD position) { MoveObjectGroupTo(GetObjectGroup(typeId), position); }

    // --- Visibility conditions ----------------------------------------------------------------------
    BOOL IsVisible(mpVisTarget target, double scale) const;
    BOOL IsValidScaleType(mpDisplayScale kind) const;
    void GetMinVisibleCondition(mpVisTarget target, mpDisplayScale& kind, double& value) const;
    void GetMaxVisibleCondition(mpVisTarget target, mpDisplayScale& kind, double& value) const;
    BOOL ValidateMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value) const;
    BOOL ValidateMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value) const;
    BOOL SetMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value);
    BOOL SetMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value);
    void RemoveMinVisibleCondition(mpVisTarget target);
    void RemoveMaxVisibleCondition(mpVisTarget target);
    BOOL GetPrintNoVisibleCondition() const;
    void SetPrintNoVisibleCondition(BOOL print);

    // --- Modified flags ---------------------------------------------------------------------------
    DWORD GetModified() const { return m_dwModified; }
    /// Takes other's flags, and for each own group with a description the bits of other's first
    /// group of the same entity type. Nothing when other is null.
    void TransferModifiedFlags(const CLayerAttributes* other);
    /// Clears the flags and every group's modified bits.
    void ResetModifiedFlags();

    // --- Layer file --------------------------------------------------------------------------------
    /// Loads the record, stopping where flag says. Throws CArchiveException (readOnly) when
    /// ar is storing, kSchemaTooOld (unsigned long) for a record older than schema 10 (nothing
    /// changed), and the archive's exceptions for a short or damaged record.
    void Load(CArchive& ar, PartialFlag flag);
    /// Writes the attribute section: schema 12, this user and time as the last modification,
    /// this library's release and build. Through a loading archive: CArchiveException writeOnly.
    void Store(CArchive& ar);
    /// Loads (with the stop point flag) or stores the section, as the archive's direction says.
    virtual void Serialize(CArchive& ar, PartialFlag flag);
    using CCmdTarget::Serialize;
    /// Writes (storing true) the record's elements under parent for the layer file's XML
    /// companion: version, layer type, coordinate system, box, description, audit fields, and
    /// the release and build of this library. Reading takes nothing back.
    virtual void SerializeXML(IXMLDOMDocument* document, IXMLDOMNode* parent, bool storing);

    /// This library's release number ("%d.%d.%d" or "%d.%d") and build number, as stored.
    static void GetModuleVersionString(CString& release, WORD& build);

    // --- Automation ------------------------------------------------------------------------------
    /// The record behind a dispatch interface; null for null or another kind of object.
    static CLayerAttributes* FromIDispatch(IDispatch* dispatch);
    const CDispatchMap* GetDispatchMap() const override;

    BSTR GetName_();
    BSTR GetArchivePath_();
    BSTR GetLayerPath_();
    BSTR GetDataPath_();
    BSTR GetDescription_();
    void SetDescription_(const char* text);
    BOOL GetEnabled_();
    void SetEnabled_(BOOL enabled);
    BOOL GetPrintNoVisibleCondition_();
    void SetPrintNoVisibleCondition_(BOOL print);
    long GetMaptipEntityID_();
    void SetMaptipEntityID_(long id);
    long GetLiveLayerStatus_();
    void SetLiveLayerStatus_(long status);
    /// The coordinate system's VARIANT form; VT_EMPTY without one.
    VARIANT GetCoordinateSystem_();
    /// Takes a coordinate system from its VARIANT form; one that cannot be read is shown in
    /// the coordinate-system error box and leaves the record unchanged.
    void SetCoordinateSystem_(const VARIANT& value);
    long GetLayerTypeId_();
    BSTR GetLayerProject_();
    BSTR GetCreatedBy_();
    DATE GetCreatedDate_();
    BSTR GetModifiedBy_();
    DATE GetModifiedDate_();
    BOOL GetExtents_(double* minX, double* minY, double* minZ, double* maxX, double* maxY, double* maxZ);
    BOOL IsVisible_(short target, double scale);
    BOOL IsValidScaleType_(short kind);
    BOOL GetMinVisibleCondition_(short target, short* kind, double* value);
    BOOL ValidateMinVisibleCondition_(short target, short kind, double value);
    BOOL SetMinVisibleCondition_(short target, short kind, double value);
    void RemoveMinVisibleCondition_(short target);
    BOOL GetMaxVisibleCondition_(short target, short* kind, double* value);
    BOOL ValidateMaxVisibleCondition_(short target, short kind, double value);
    BOOL SetMaxVisibleCondition_(short target, short kind, double value);
    void RemoveMaxVisibleCondition_(short target);
    /// Keys: a 16-bit number is a type id here; a 32-bit number a type id; a text a name.
    BOOL GetObjectGroupExists_(const VARIANT& key);
    short GetObjectGroupCount_();
    /// Keys: a 16-bit number is a position (outside the list: CInvalidArgException); a 32-bit
    /// number a type id; a text a name. The group's IDispatch with a reference for the caller.
    LPDISPATCH GetObjectGroup_(const VARIANT& key);
    void SetObjectGroupModified_(LPDISPATCH group, long bits);
    /// A new copy of the selected group, in no list, owned by the caller's reference.
    LPDISPATCH CopyObjectGroup_(const VARIANT& key);
    void MoveObjectGroupToTop_(const VARIANT& key);
    void MoveObjectGroupToBottom_(const VARIANT& key);
    void MoveObjectGroupTo_(const VARIANT& key, short position);
    void TransferModifiedFlags_(LPDISPATCH other);
    void ResetModifiedFlags_();

protected:
    void SetLayerTypeId(DWORD id) { m_dwLayerTypeId = id; }
    void SetModifiedBy(const char* user);
    void SetModifiedDate(const CTime& date);

private:
    class XDLayerAttributes;
    void EnableRecordAutomation();
    /// The group a key selects: by position (16-bit keys, byPosition) or by type id, or by name.
    CObjectGroupData* SelectObjectGroup(const VARIANT& key, bool byPosition) const;
    void CopyFrom(const CLayerAttributes& other);
    void LoadDataPath(CArchive& ar);

    DWORD m_dwVersion = kSchema;
    DWORD m_dwLayerTypeId = 0;
    DWORD m_dwLiveLayerStatus = 0;
    CString m_strLayerName;
    CString m_strArchivePath;
    CString m_strLayerPath;
    CString m_strDataPath;
    CString m_strDescription;
    CString m_strCreatedBy;
    CTime m_Created;
    CString m_strModifiedBy;
    CTime m_Modified;
    BOOL m_bEnabled = TRUE;
    DWORD m_dwMaptipEntityID = 0;
    std::unique_ptr<CScaleDependent> m_pLayerVis;
    std::unique_ptr<CTCoordSys> m_pCoordSys;
    XYZPt m_MinPt{1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308};
    XYZPt m_MaxPt{-1.7976931348623157e308, -1.7976931348623157e308, -1.7976931348623157e308};
    CString m_strReleaseNumber;
    WORD m_wBuildNumber = 0;
    BOOL m_bMigrated = FALSE;
    CObjectGroupDataList m_ObjectGroups;
    bool m_bCheckedOut = false;
    CString m_strCheckOutFolder;
    DWORD m_dwModified = 0;
};
