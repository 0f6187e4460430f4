// Object groups: one entity description tied to the sheet that stores its entities, the
// ordered list of a layer's groups, and the empty class CLayerGroup.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "sheets/SheetTypes.h"
#include "siblings/entivel/EntivelTypes.h"

#include <memory>

class CArchive;
class CEntityDesc;
class CSheet;
class CSheetInterface;

/// One object group of a layer: its name, its entity description (owned), the sheet that
/// stores its entities (not owned: the layer document creates and deletes sheets), the sheet
/// type and the modified bits of an edited copy.
class CObjectGroupData : public CCmdTarget
{
    DECLARE_SERIAL(CObjectGroupData)
public:
    /// Dispatch interface id of the group's automation object.
    static const IID& DispatchIid();

    CObjectGroupData();
    /// A copy with its own copy of the description, sharing other's sheet.
    CObjectGroupData(const CObjectGroupData& other);
    CObjectGroupData& operator=(const CObjectGroupData&) = delete;
    /// Releases the description; leaves the sheet alone.
    ~CObjectGroupData() override;

    CString GetGroupName() const { return m_strName; }
    void SetGroupName(const char* name) { m_strName = name ? name : ""; }
    SheetType GetSheetType() const { return m_SheetType; }
    void SetSheetType(SheetType type) { m_SheetType = type; }
    DWORD GetModified() const { return m_dwModified; }
    /// ORs bits into the modified bits (CLayerAttributes::SetObjectGroupModified does).
    void AddModified(DWORD bits) { m_dwModified |= bits; }
    /// Replaces the modified bits (transfer and reset of an attribute record's flags).
    void SetModifiedBits(DWORD bits) { m_dwModified = bits; }

    /// The description, null when none. Owned by the group.
    const CEntityDesc* GetEntityDesc() const { return m_pEntityDesc; }
    CEntityDesc* GetEntityDesc() { return m_pEntityDesc; }
    /// The entity type key of the description (major << 16 | minor); 0 without description.
    DWORD GetEntityTypeKey() const;

    /// The sheet (not owned), null when the group has none or its sheet has been destroyed
    /// meanwhile (a copy of the group may outlive the document that owned the sheet).
    CSheet* GetSheet() const { return m_pSheet && !m_sheetLifetime.expired() ? m_pSheet : nullptr; }
    void SetSheet(CSheet* sheet);
    /// The sheet's CSheetInterface part, null without sheet.
    CSheetInterface* GetSheetInterface() const;
    /// The sheet's object-group name, "" without sheet.
    CString GetSheetName() const;
    /// True for sheet types 0 and 1, whose coordinates can be transformed.
    bool CanTransformCoords() const;
    /// The sheet's object count, -1 without sheet.
    long GetObjectCount() const;

    /// Changes the description to a copy of desc (null removes it): 1 done, 0 refused (another
    /// entity type, another attribute table, or a change that moves stored coordinates while
    /// allowUpdate is 0 or the group has no sheet; nothing changes) or declined (the user
    /// cancelled the coordinate update or edit mode could not be had: the sheet's retained
    /// geometry settings are written into desc, which is taken). Otherwise the result of the
    /// sheet's ApplyGeometryChanges. desc is not owned.
    int SetEntityDesc(CEntityDesc* desc, BOOL allowUpdate);

    /// The group's record in the layer file: reserved u32, name, has-description u32, the
    /// description's record, sheet type u32. A loaded name that is not a plain file name is
    /// made one (see PlainFileName.h).
    void Serialize(CArchive& ar) override;

    /// The group behind a dispatch interface, null for null or another kind of object.
    static CObjectGroupData* FromIDispatch(IDispatch* dispatch);

    const CDispatchMap* GetDispatchMap() const override;

    // Automation members.
    BSTR GetName_();
    LPDISPATCH GetEntityDescriptor_();
    short GetType_();
    BOOL GetModified_();
    long GetObjectCount_();

private:
    CString m_strName;
    CEntityDesc* m_pEntityDesc = nullptr; // owned; released with its Delete
    CSheet* m_pSheet = nullptr;           // not owned
    std::weak_ptr<const void> m_sheetLifetime; // expires with the sheet
    SheetType m_SheetType = stDefault;
    DWORD m_dwModified = 0;
};

/// A layer's object groups in drawing order. Entries may be null for a while (while the sheet
/// list is read); lookups and counts skip them. The list does not delete its groups when it is
/// destroyed: its owner calls Clear.
class CObjectGroupDataList : public CTypedPtrList<CObList, CObjectGroupData*>
{
public:
    CObjectGroupDataList() : CTypedPtrList<CObList, CObjectGroupData*>(10) {}

    /// The first group whose description has the type key, else null.
    CObjectGroupData* FindObjectGroup(DWORD typeId) const;
    /// The first group whose name equals name ignoring case, else null.
    CObjectGroupData* FindObjectGroup(const char* name) const;
    /// The first group with a description of that key and geometry and that name (any case).
    CObjectGroupData* FindObjectGroup(DWORD typeId, const char* name, mpGeometryTypes geometry) const;
    /// Number of groups whose description has the key.
    WORD CountObjectGroups(DWORD typeId) const;
    /// Removes every null entry, keeping the order of the rest.
    void RemoveNulls();
    /// Removes every entry from the front and deletes each group.
    void Clear();

    /// Calls visit(group, sheet) for every group with a sheet, in list order.
    template <class Visit>
    void ForEachGroupWithSheet(Visit visit) const
    {
        for (POSITION pos = GetHeadPosition(); pos;) {
            CObjectGroupData* group = GetNext(pos);
            if (group && group->GetSheet())
                visit(*group, *group->GetSheet());
        }
    }
};

/// A class without data; nothing in the library creates one.
class CLayerGroup
{
public:
    virtual ~CLayerGroup() = default;
};
