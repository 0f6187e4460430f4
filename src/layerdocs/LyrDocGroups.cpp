// Object-group operations of the document: lookups and small questions about groups, taking
// over an edited attribute record, description changes, renderer set-up and group removal by name.
#include "layerdocs/LyrDoc.h"

#include "layerdocs/DisplayReferences.h"
#include "layerdocs/ObjectGroupData.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/ListEntityDescs.h"
#include "siblings/entivel/ScaleDependent.h"

namespace {

// GetConstEntityDesc pairs each node type with the mesh type that shares its first number: (20,
// 310) with (20, 400), and (2100, 301) with (2100, 100). The second numbers follow no common
// offset, so all four keys are spelled out.
constexpr DWORD kGridNodeType = MakeEntityTypeKey(20, 310);
constexpr DWORD kGridNodeType2100 = MakeEntityTypeKey(2100, 301);
constexpr DWORD kGridMeshType = MakeEntityTypeKey(20, 400);
constexpr DWORD kGridMeshType2100 = MakeEntityTypeKey(2100, 100);

} // namespace

// Finds the first group in list order whose sheet has this name, ignoring letter case. Groups
// without a sheet are passed over, so a group whose sheet is not set can't be found by name.
CObjectGroupData* CLyrDoc::FindObjectGroupData(const char* name) const
{
    if (!name)
        return nullptr;
    const CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet() && group->GetSheet()->GetGroupName().CompareNoCase(name) == 0)
            return group;
    }
    return nullptr;
}

CSheet* CLyrDoc::FindObjectGroup(const char* name) const
{
    CObjectGroupData* group = FindObjectGroupData(name);
    return group ? group->GetSheet() : nullptr;
}

const CEntityDesc* CLyrDoc::GetConstEntityDesc(DWORD groupId) const
{
    // The grid-node types have no group of their own: the grid sheet of the mesh carries them.
    if (groupId == kGridNodeType || groupId == kGridNodeType2100) {
        // If the mesh group or its sheet is missing, the answer is null, just as for an ordinary
        // type without a group.
        const CSheet* grid = FindObjectGroup(groupId == kGridNodeType ? kGridMeshType : kGridMeshType2100);
        return grid ? grid->GetGridNodeEntityDesc() : nullptr;
    }
    const CObjectGroupData* group = FindObjectGroupData(groupId);
    return group ? group->GetEntityDesc() : nullptr;
}

long CLyrDoc::GetObjectCount(DWORD groupId) const
{
    const CSheet* sheet = FindObjectGroup(groupId);
    // -1 means that there is no sheet to count, which callers must keep apart from 0, a sheet
    // without objects.
    return sheet ? sheet->GetObjectCount() : -1;
}

bool CLyrDoc::ExistEntitiesForThisRenderId(DWORD groupId, WORD renderId) const
{
    // Below read level, or with no groups in the list, the question can't be answered from the
    // sheets. The answer is then true, so false means that the sheets were consulted or that the
    // group has none.
    if (m_nLevel < mpLayerRead || m_Attributes.GetObjectGroups().IsEmpty())
        return true;
    CSheet* sheet = FindObjectGroup(groupId);
    return sheet && sheet->ExistEntitiesForThisRenderId(renderId);
}

bool CLyrDoc::ExistRecordsInSheet(DWORD groupId) const
{
    // The same rule as in ExistEntitiesForThisRenderId: true when the sheets can't be asked.
    if (m_nLevel < mpLayerRead || m_Attributes.GetObjectGroups().IsEmpty())
        return true;
    CSheet* sheet = FindObjectGroup(groupId);
    return sheet && sheet->ExistRecords();
}

int CLyrDoc::GetDisplayUnits() const
{
    const CTCoordSys* system = GetDisplayCoordSys();
    return system ? static_cast<int>(system->getUnitsType()) : static_cast<int>(mpMapUnits);
}

CString CLyrDoc::MakeObjectGroupNameFor3DSystem(const CEntityDesc* desc)
{
    if (!desc)
        return CString();
    CString name;
    // The type key holds two numbers, one in each 16-bit half. Key 0x00140136 with the name "Node"
    // gives "20-310-Node".
    name.Format("%d-%d-%s", static_cast<int>(desc->GetTypeKey() >> 16), static_cast<int>(desc->GetTypeKey() & 0xFFFF),
                desc->GetName().GetString());
    // The description's name is free text, so the finished string is cleaned last, in place,
    // before it serves as a file name.
    CSheet::MakeValidFileName(name);
    return name;
}

// Returns 0 when the groups and their files are gone and the document is stored, 1 when nothing
// was done for lack of a matching group or of write level, and 2 when files were left behind or
// the store failed.
int CLyrDoc::DeleteCADImageGroup(CString& name)
{
    CObjectGroupData* group = FindObjectGroupData(name.GetString());
    if (!group || m_nLevel < mpLayerVslWrite)
        return 1;
    bool filesGone = true;
    // Several groups may share the name, so the search is repeated until none is left; it ends
    // because each pass takes its group off the list. The delete call stands before filesGone in
    // the condition, so an earlier failure doesn't keep later groups from being deleted.
    for (; group; group = FindObjectGroupData(name.GetString()))
        filesGone = DoDeleteObjectGroup(group) && filesGone;
    // One store covers all the removed groups, and it runs even when files were left behind, since
    // the groups are already off the list.
    const bool stored = Store() != FALSE;
    return filesGone && stored ? 0 : 2;
}

void CLyrDoc::SetAttributes(CLayerAttributes& edited)
{
    using A = CLayerAttributes;
    // Only what the edited record marks as modified is taken over. With no mark set, the method
    // returns without storing.
    const DWORD flags = edited.GetModified();
    if (flags == 0)
        return;

    if (flags & A::mfDescription)
        m_Attributes.SetLayerDescription(edited.GetLayerDescription());
    if (flags & A::mfModifiedBy)
        m_Attributes.SetModifiedBy(edited.GetModifiedBy());
    if (flags & A::mfModifiedDate)
        m_Attributes.SetModifiedDate(edited.GetModifiedDate());
    if (flags & A::mfEnabled)
        m_Attributes.SetEnabled(edited.GetEnabled());
    if (flags & A::mfMaptipEntityID)
        m_Attributes.SetMaptipEntityID(edited.GetMaptipEntityID());

    // Text visibility goes through the document, layer visibility into the record.
    mpDisplayScale kind = mpScaleRatio;
    double value = 0.0;
    if (flags & A::mfMaxTextSet) {
        edited.GetMaxVisibleCondition(mpVisText, kind, value);
        SetMaxVisibleCondition(mpVisText, kind, value);
    }
    if (flags & A::mfMinTextSet) {
        edited.GetMinVisibleCondition(mpVisText, kind, value);
        SetMinVisibleCondition(mpVisText, kind, value);
    }
    // Removals come after the set steps, so if a condition is marked both as set and as removed,
    // it ends up removed.
    if (flags & A::mfMinTextRemoved)
        RemoveMinVisibleCondition(mpVisText);
    if (flags & A::mfMaxTextRemoved)
        RemoveMaxVisibleCondition(mpVisText);
    if (flags & A::mfMinLayerSet) {
        edited.GetMinVisibleCondition(mpVisLayer, kind, value);
        m_Attributes.SetMinVisibleCondition(mpVisLayer, kind, value);
    }
    if (flags & A::mfMaxLayerSet) {
        edited.GetMaxVisibleCondition(mpVisLayer, kind, value);
        m_Attributes.SetMaxVisibleCondition(mpVisLayer, kind, value);
    }
    if (flags & A::mfMinLayerRemoved)
        m_Attributes.RemoveMinVisibleCondition(mpVisLayer);
    if (flags & A::mfMaxLayerRemoved)
        m_Attributes.RemoveMaxVisibleCondition(mpVisLayer);
    // The mask covers bits 8 to 17, and one of them is enough. The displays are refreshed even if
    // the edited record brings no layer visibility object to copy.
    if (flags & 0x3FF00) {
        if (edited.GetLayerVis())
            m_Attributes.SetLayerVis(*edited.GetLayerVis());
        m_pDisplayReferences->RefreshAll();
    }

    CObjectGroupDataList& mine = m_Attributes.GetObjectGroups();
    // Finds this document's counterpart of a group in the edited record. A multi-sheet type can
    // have several groups under one key, so the group name and geometry type must match too; for
    // other types the key is enough. A group without a description has no counterpart.
    const auto matching = [&mine](const CObjectGroupData& other) -> CObjectGroupData* {
        const CEntityDesc* desc = other.GetEntityDesc();
        if (!desc)
            return nullptr;
        if (CEntityDesc::IsMultiSheetType(desc->GetTypeKey()))
            return mine.FindObjectGroup(desc->GetTypeKey(), other.GetGroupName(),
                                        static_cast<mpGeometryTypes>(desc->GetGeometryType()));
        return mine.FindObjectGroup(desc->GetTypeKey());
    };

    if (flags & A::mfGroupModified) {
        for (WORD i = 0; i < edited.GetObjectGroupCount(); ++i) {
            CObjectGroupData* other = edited.GetObjectGroup(i);
            if (!other || other->GetModified() == 0 || !other->GetEntityDesc())
                continue;
            if (CObjectGroupData* group = matching(*other)) {
                group->SetEntityDesc(other->GetEntityDesc(), TRUE);
                // Drawing again is needed only when bit 0x2 is set in the group's own marks; other
                // changes just replace the description.
                if (other->GetModified() & 0x2)
                    ReRender(group->GetEntityTypeKey());
            }
        }
    }

    if (flags & A::mfGroupMoved) {
        // Moving each matching group to the end in the record's order leaves the document's
        // groups in that order.
        for (WORD i = 0; i < edited.GetObjectGroupCount(); ++i) {
            CObjectGroupData* other = edited.GetObjectGroup(i);
            if (!other)
                continue;
            CObjectGroupData* group = matching(*other);
            if (!group)
                continue;
            // Groups that the edited record doesn't match drift to the front. With A, B, C here
            // and C, A in the record, moving C leaves A, B, C, and moving A then gives B, C, A.
            if (POSITION pos = mine.Find(group)) {
                mine.RemoveAt(pos);
                mine.AddTail(group);
            }
        }
        m_pDisplayReferences->RefreshMOLayers();
    }

    // A new coordinate system goes through SetCoordSys in place of the plain store. If the mark is
    // set but the record holds no system, the other changes are still stored here.
    if ((flags & A::mfCoordSys) && edited.GetCoordSys())
        SetCoordSys(*edited.GetCoordSys());
    else
        Store();
}

int CLyrDoc::SetEntityDesc(CEntityDesc* desc, int allowUpdate)
{
    if (!desc)
        return 0;
    const DWORD type = desc->GetTypeKey();
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    if (CEntityDesc::IsMultiSheetType(type) && groups.CountObjectGroups(type) < 2)
        return 0;
    CObjectGroupData* group = groups.FindObjectGroup(type);
    // Zero also stands for a missing description or group; otherwise the group's own result is
    // passed on.
    return group ? group->SetEntityDesc(desc, allowUpdate) : 0;
}

bool CLyrDoc::EnsureObjectGroupExists(DWORD groupId, CListEntityDescs& descs)
{
    // An existing group is left untouched, so repeated calls create no second one. False means
    // that the list has no description for the type or that the creation failed.
    if (m_Attributes.GetObjectGroups().FindObjectGroup(groupId))
        return true;
    // CreateObjectGroup takes a copy of the description; the list keeps its own.
    CEntityDesc* desc = const_cast<CEntityDesc*>(descs.LookupEntityDesc(groupId));
    if (!desc)
        return false;
    return CreateObjectGroup(stDefault, desc, nullptr, 0, true, nullptr) != 0;
}

void CLyrDoc::SetupRenderers(const CTCoordSys* system)
{
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet(
        [system](CObjectGroupData&, CSheet& sheet) { sheet.SetupRenderers(system); });
}

// Appends to the caller's list without clearing it, and adds nothing while no display refers to
// the layer. The pointers are borrowed: DoDeleteObjectGroup destroys a group's sheet, so they must
// not be kept past a deletion.
void CLyrDoc::AddLayerOrderedSheets(std::vector<CSheet*>& sheets) const
{
    if (!IsLayerReferenced())
        return;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet(
        [&sheets](CObjectGroupData&, CSheet& sheet) { sheets.push_back(&sheet); });
}
