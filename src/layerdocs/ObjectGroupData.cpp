/*
 * Ties a named group of map entities to its sheet and to an entity description that the group owns
 * as a private copy. Replacing the description is the delicate path: a change that affects
 * geometry goes through the user's consent and the document's access before the sheet applies it,
 * and only then are the settings copied in. The group also stores itself in archives and offers
 * read-only properties to automation. The list at the end searches groups by type, name or
 * geometry and deletes them when cleared.
 */
#include "layerdocs/ObjectGroupData.h"

#include "layerdocs/LyrDoc.h"
#include "layerdocs/PlainFileName.h"
#include "platform/mfc/Archive.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/LayerNameHelper.h"

IMPLEMENT_SERIAL(CObjectGroupData, CCmdTarget, 0)

namespace {

constexpr IID kObjectGroupDispatchIid = MakeGuid("F4D0EA56-337E-11D2-9661-00C04FA36293");

// The list of changed settings, one a line, indented by a tab as the question shows it.
CString IndentChanges(CString changes)
{
    // Each line break gains a tab, and the tab left after a final break is cut off again: "A\nB\n"
    // becomes "\tA\n\tB\n". An empty text stays empty.
    changes.Replace("\n", "\n\t");
    changes = CString("\t") + changes;
    if (!changes.IsEmpty() && changes[changes.GetLength() - 1] == '\t')
        changes = changes.Left(changes.GetLength() - 1);
    return changes;
}

} // namespace

const IID& CObjectGroupData::DispatchIid()
{
    return kObjectGroupDispatchIid;
}

CObjectGroupData::CObjectGroupData()
{
    EnableAutomation();
    AddInterface(kObjectGroupDispatchIid);
}

CObjectGroupData::CObjectGroupData(const CObjectGroupData& other)
    : CCmdTarget(),
      m_strName(other.m_strName),
      m_pEntityDesc(other.m_pEntityDesc ? other.m_pEntityDesc->CopyVirtual() : nullptr),
      m_pSheet(other.m_pSheet),
      m_sheetLifetime(other.m_sheetLifetime),
      m_SheetType(other.m_SheetType),
      m_dwModified(other.m_dwModified)
{
    // The base is default-constructed, not copied, so the copy must set up automation and its
    // interface itself. The description is duplicated, while the sheet is shared with the source
    // group.
    EnableAutomation();
    AddInterface(kObjectGroupDispatchIid);
}

CObjectGroupData::~CObjectGroupData()
{
    if (m_pEntityDesc)
        m_pEntityDesc->Delete();
}

void CObjectGroupData::SetSheet(CSheet* sheet)
{
    // The group does not own the sheet. The weak token is stored with the pointer and must change
    // with it, since it tells whether that sheet still exists without keeping it alive.
    m_pSheet = sheet;
    m_sheetLifetime = sheet ? sheet->GetLifetimeToken() : std::weak_ptr<const void>();
}

DWORD CObjectGroupData::GetEntityTypeKey() const
{
    return m_pEntityDesc ? m_pEntityDesc->GetTypeKey() : 0;
}

CSheetInterface* CObjectGroupData::GetSheetInterface() const
{
    return GetSheet();
}

CString CObjectGroupData::GetSheetName() const
{
    CSheet* sheet = GetSheet();
    return sheet ? sheet->GetGroupName() : CString();
}

bool CObjectGroupData::CanTransformCoords() const
{
    return m_SheetType == stDefault || m_SheetType == stExternal;
}

long CObjectGroupData::GetObjectCount() const
{
    CSheet* sheet = GetSheet();
    // -1 means that there is no sheet, as distinct from 0 for an empty one.
    return sheet ? sheet->GetObjectCount() : -1;
}

// Copies desc into the group; the caller keeps its own object. A null desc removes the
// description, and a group without one takes a copy unchecked. Otherwise type key and table must
// match, or 0 is returned with nothing changed. A 0 after the user declines is different: the
// non-geometry changes are still taken. When both descriptions exist the owned object is assigned
// in place, so pointers to it remain valid.
int CObjectGroupData::SetEntityDesc(CEntityDesc* desc, BOOL allowUpdate)
{
    if (!m_pEntityDesc) {
        if (desc)
            m_pEntityDesc = desc->CopyVirtual();
        return 1;
    }
    if (!desc) {
        m_pEntityDesc->Delete();
        m_pEntityDesc = nullptr;
        return 1;
    }
    if (desc->GetTypeKey() != m_pEntityDesc->GetTypeKey())
        return 0;
    const CTableDesc* oldTable = m_pEntityDesc->GetTableDesc();
    const CTableDesc* newTable = desc->GetTableDesc();
    // Tables match when both are missing or both are present and equal; the first test also keeps
    // the comparison from dereferencing a null newTable.
    if ((oldTable == nullptr) != (newTable == nullptr) || (oldTable && *oldTable != *newTable))
        return 0;

    // A declined update makes the sheet write the settings it keeps into desc, which is then
    // taken as it stands.
    CEntityDesc* incoming = desc;
    int result = 1;
    // Other types skip this block, as do changes that leave the geometry alone; their settings are
    // copied directly and the result stays 1.
    if (CEntityDesc::TypeNodeGeometryDependsOnDescriptor(m_pEntityDesc->GetTypeKey())) {
        const CString changes = m_pEntityDesc->ChangesRequireGeometryUpdate(*incoming);
        if (!changes.IsEmpty()) {
            CSheet* sheet = GetSheet();
            // Refused before the user is asked anything, because without permission or a sheet the
            // coordinates can't be brought in line with the new settings.
            if (!allowUpdate || !sheet)
                return 0;
            CLyrDoc* document = dynamic_cast<CLyrDoc*>(sheet->GetDocument());
            const CString layerName =
                document ? CLayerNameHelper::GetDisplayName(document->GetLayerName()) : CString();
            CString question;
            question.Format("It will be necessary to update the coordinate information for the '%s' entities on the "
                            "'%s' layer in order to carry out changes to the:\n%s\nExecuting or reversing this "
                            "process may take some time.\nIf you choose to cancel, these values will be returned to "
                            "their previous setting.\n\nDo you wish to continue?",
                            m_pEntityDesc->GetName(), layerName, IndentChanges(changes));
            // Converted last, so that the indenting above can work on plain "\n" and the inserted
            // list of changes gets the same line ends as the rest.
            question.Replace("\n", "\r\n");
            // Consent comes first, so access is not requested for an update the user turns down.
            // Either refusal makes the sheet put its current geometry settings into desc, so the
            // caller's object is altered too.
            if (!CLyrDoc::ConfirmGeometryUpdate(document, question, m_pEntityDesc->GetTypeKey())) {
                sheet->RetainGeometrySettings(incoming);
                result = 0;
            } else if (!CLyrDoc::ObtainGeometryUpdateAccess(document)) {
                sheet->RetainGeometrySettings(incoming);
                result = 0;
            } else {
                result = sheet->ApplyGeometryChanges(incoming);
            }
        }
    }
    *m_pEntityDesc = *incoming;
    return result;
}

void CObjectGroupData::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The order is a zero DWORD, the name, a flag for the description, the description if
        // there is one, and the sheet type. Loading below must read in exactly this order.
        ar << static_cast<DWORD>(0) << m_strName << static_cast<DWORD>(m_pEntityDesc ? 1 : 0);
        if (m_pEntityDesc)
            m_pEntityDesc->Serialize(ar);
        ar << static_cast<DWORD>(m_SheetType);
        return;
    }
    // Loading may happen on a group already in use. Its old description is freed first, and the
    // pointer is cleared so that an archive without a description leaves null.
    if (m_pEntityDesc) {
        m_pEntityDesc->Delete();
        m_pEntityDesc = nullptr;
    }
    DWORD reserved = 0, hasDesc = 0, sheetType = 0;
    ar >> reserved >> m_strName;
    // Group names become file names in the data folder; a damaged or hostile file must not
    // name files elsewhere.
    m_strName = MakePlainFileName(m_strName);
    ar >> hasDesc;
    if (hasDesc)
        m_pEntityDesc = CEntityDesc::Load(ar);
    ar >> sheetType;
    m_SheetType = static_cast<SheetType>(sheetType);
}

CObjectGroupData* CObjectGroupData::FromIDispatch(IDispatch* dispatch)
{
    CCmdTarget* target = CCmdTarget::FromIDispatch(dispatch);
    // An object of another class gives null instead of a bad cast.
    return target && target->IsKindOf(RUNTIME_CLASS(CObjectGroupData)) ? static_cast<CObjectGroupData*>(target)
                                                                       : nullptr;
}

// --- Automation -----------------------------------------------------------------------------

const CDispatchMap* CObjectGroupData::GetDispatchMap() const
{
    // Built on the first call and then shared by all groups; it holds member function pointers,
    // not data of one group.
    static const CDispatchMap map = CDispatchMapBuilder<CObjectGroupData>()
                                        .Property("Name", VT_BSTR, &CObjectGroupData::GetName_)
                                        .Property("EntityDescriptor", VT_DISPATCH,
                                                  &CObjectGroupData::GetEntityDescriptor_)
                                        .Property("Type", VT_I2, &CObjectGroupData::GetType_)
                                        .Property("Modified", VT_BOOL, &CObjectGroupData::GetModified_)
                                        .Property("ObjectCount", VT_I4, &CObjectGroupData::GetObjectCount_)
                                        .DefaultValue("EntityDescriptor")
                                        .Build();
    return &map;
}

BSTR CObjectGroupData::GetName_()
{
    return TextToBSTR(m_strName.GetString());
}

LPDISPATCH CObjectGroupData::GetEntityDescriptor_()
{
    // The caller receives a reference of its own; null when the group has no description.
    return m_pEntityDesc ? m_pEntityDesc->GetIDispatch(TRUE) : nullptr;
}

short CObjectGroupData::GetType_()
{
    return static_cast<short>(m_SheetType);
}

BOOL CObjectGroupData::GetModified_()
{
    return m_dwModified != 0 ? TRUE : FALSE;
}

long CObjectGroupData::GetObjectCount_()
{
    return GetObjectCount();
}

// --- CObjectGroupDataList -------------------------------------------------------------------

CObjectGroupData* CObjectGroupDataList::FindObjectGroup(DWORD typeId) const
{
    // Returns the first match in list order. Null entries and groups without a description are
    // passed over.
    for (POSITION pos = GetHeadPosition(); pos;) {
        CObjectGroupData* group = GetNext(pos);
        if (group && group->GetEntityDesc() && group->GetEntityDesc()->GetTypeKey() == typeId)
            return group;
    }
    return nullptr;
}

CObjectGroupData* CObjectGroupDataList::FindObjectGroup(const char* name) const
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CObjectGroupData* group = GetNext(pos);
        // Case is ignored, and a null name is treated as empty, so it finds a group whose name is
        // empty.
        if (group && group->GetGroupName().CompareNoCase(name ? name : "") == 0)
            return group;
    }
    return nullptr;
}

CObjectGroupData* CObjectGroupDataList::FindObjectGroup(DWORD typeId, const char* name, mpGeometryTypes geometry) const
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CObjectGroupData* group = GetNext(pos);
        if (!group || !group->GetEntityDesc())
            continue;
        const CEntityDesc* desc = group->GetEntityDesc();
        if (desc->GetTypeKey() == typeId && desc->GetGeometryType() == geometry &&
            group->GetGroupName().CompareNoCase(name ? name : "") == 0)
            return group;
    }
    return nullptr;
}

WORD CObjectGroupDataList::CountObjectGroups(DWORD typeId) const
{
    WORD count = 0;
    for (POSITION pos = GetHeadPosition(); pos;) {
        CObjectGroupData* group = GetNext(pos);
        if (group && group->GetEntityDesc() && group->GetEntityDesc()->GetTypeKey() == typeId)
            ++count;
    }
    return count;
}

void CObjectGroupDataList::RemoveNulls()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        // GetNext moves pos on before the removal, so the saved position can be removed without
        // losing the place in the list.
        POSITION at = pos;
        if (GetNext(pos) == nullptr)
            RemoveAt(at);
    }
}

void CObjectGroupDataList::Clear()
{
    // Deletes the groups as well as their entries, so pointers obtained from the find methods are
    // invalid afterwards.
    while (!IsEmpty())
        delete RemoveHead();
}
