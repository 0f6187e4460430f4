/*
 * Holds the descriptive record of a layer, with its object groups, visibility conditions and
 * paths, and reads or writes it as one archive record. Setters collect bits in m_dwModified, which
 * tell what changed until ResetModifiedFlags clears them; copying a record leaves those bits and
 * the check-out state of the target alone. Load and Store check the archive's direction and then
 * share Serialize, whose two branches must keep the same field order. A partial load stops after a
 * chosen section, while a full one ends by settling the paths and may ask the user for the data
 * folder.
 */
#include "layerdocs/LayerAttributes.h"

#include "frame/Lithoscape.h"
#include "frame/ModuleVersion.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/FileDialog.h"
#include "platform/win/Shell.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/ScaleDependent.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/PathFunctions.h"

#include <mutex>

// This 0 is the schema of the MFC class. The layer record carries its own number, kSchema, which
// Serialize writes as its first value.
IMPLEMENT_SERIAL(CLayerAttributes, CCmdTarget, 0)

namespace {

// Status of a coordinate system that is missing or not valid.
constexpr int kCoordSysNotValid = 247;

// String-table texts of the data-file question.
constexpr UINT kIdsShapeExtension = 10048;
constexpr UINT kIdsShapeFilter = 10053;
constexpr UINT kIdsWhereIsFile = 10054;

// The name of the user as the system gives it into a buffer of 64 characters; empty when
// the system cannot give it there.
CString CurrentUser()
{
    char buffer[64];
    DWORD size = sizeof buffer;
    // The call fails when the name and its terminator do not fit, so a name of 63 characters still
    // works and a longer one gives an empty string.
    if (!GetUserName(buffer, &size))
        return CString();
    return CString(buffer);
}

} // namespace

CLayerAttributes::CLayerAttributes()
    : m_strCreatedBy(CurrentUser()),
      m_Created(CTime::GetCurrentTime()),
      m_pLayerVis(std::make_unique<CScaleDependent>())
{
    // Copied instead of asked for again, so a new record has exactly equal creation and
    // modification stamps.
    m_strModifiedBy = m_strCreatedBy;
    m_Modified = m_Created;
    EnableRecordAutomation();
}

CLayerAttributes::CLayerAttributes(const CLayerAttributes& other) : CCmdTarget()
{
    EnableRecordAutomation();
    m_pLayerVis = std::make_unique<CScaleDependent>();
    CopyFrom(other);
}

CLayerAttributes& CLayerAttributes::operator=(const CLayerAttributes& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CLayerAttributes::~CLayerAttributes()
{
    m_ObjectGroups.Clear();
}

// Makes deep copies of the coordinate system, the conditions and the groups, so the two records
// share none of them. It must not be called with the object itself, because the groups are cleared
// before those of other are read; operator= tests for that.
void CLayerAttributes::CopyFrom(const CLayerAttributes& other)
{
    m_dwVersion = other.m_dwVersion;
    m_dwLayerTypeId = other.m_dwLayerTypeId;
    m_strLayerName = other.m_strLayerName;
    m_strReleaseNumber = other.m_strReleaseNumber;
    m_wBuildNumber = other.m_wBuildNumber;
    m_bMigrated = other.m_bMigrated;
    m_pCoordSys = other.m_pCoordSys ? std::make_unique<CTCoordSys>(*other.m_pCoordSys) : nullptr;
    m_MinPt = other.m_MinPt;
    m_MaxPt = other.m_MaxPt;
    m_strDescription = other.m_strDescription;
    m_strCreatedBy = other.m_strCreatedBy;
    m_Created = other.m_Created;
    m_strModifiedBy = other.m_strModifiedBy;
    m_Modified = other.m_Modified;
    m_bEnabled = other.m_bEnabled;
    m_dwMaptipEntityID = other.m_dwMaptipEntityID;
    if (!m_pLayerVis)
        m_pLayerVis = std::make_unique<CScaleDependent>();
    if (other.m_pLayerVis)
        *m_pLayerVis = *other.m_pLayerVis;
    m_dwLiveLayerStatus = other.m_dwLiveLayerStatus;
    m_ObjectGroups.Clear();
    for (POSITION pos = other.m_ObjectGroups.GetHeadPosition(); pos;) {
        const CObjectGroupData* group = other.m_ObjectGroups.GetNext(pos);
        if (group)
            m_ObjectGroups.AddTail(new CObjectGroupData(*group));
    }
    // The stored paths are copied, not the results of the getters, so a check-out folder of other
    // does not end up in this record.
    m_strArchivePath = other.m_strArchivePath;
    m_strLayerPath = other.m_strLayerPath;
    m_strDataPath = other.m_strDataPath;
}

void CLayerAttributes::Reinitialize()
{
    // A default record brings the current user and time with it. As CopyFrom leaves them out, the
    // modified bits and the check-out state survive the reset.
    const CLayerAttributes fresh;
    *this = fresh;
}

bool CLayerAttributes::operator==(const CLayerAttributes& other) const
{
    // With equal counts the paired walk below reaches both ends together. Groups are compared by
    // position, so the same groups in another order make the records unequal.
    if (m_ObjectGroups.GetCount() != other.m_ObjectGroups.GetCount())
        return false;
    for (POSITION a = m_ObjectGroups.GetHeadPosition(), b = other.m_ObjectGroups.GetHeadPosition(); a && b;) {
        const CObjectGroupData* mine = m_ObjectGroups.GetNext(a);
        const CObjectGroupData* theirs = other.m_ObjectGroups.GetNext(b);
        if (!mine || !theirs) {
            // Two null entries at the same position count as equal; a null beside a group does
            // not.
            if (mine != theirs)
                return false;
            continue;
        }
        // Two groups without description are alike in that respect; one without is not
        // like one with.
        const CEntityDesc* d1 = mine->GetEntityDesc();
        const CEntityDesc* d2 = theirs->GetEntityDesc();
        // Once the first test has passed, a non-null d1 means that d2 is non-null too, so both can
        // be dereferenced.
        if ((d1 == nullptr) != (d2 == nullptr) || (d1 && !(*d1 == *d2)))
            return false;
        if (mine->GetGroupName() != theirs->GetGroupName())
            return false;
    }
    if (!(m_MinPt == other.m_MinPt) || !(m_MaxPt == other.m_MaxPt))
        return false;
    if (m_dwVersion != other.m_dwVersion || m_dwLayerTypeId != other.m_dwLayerTypeId ||
        m_strReleaseNumber != other.m_strReleaseNumber || m_wBuildNumber != other.m_wBuildNumber ||
        m_bMigrated != other.m_bMigrated || m_strLayerName != other.m_strLayerName ||
        m_strArchivePath != other.m_strArchivePath || m_strLayerPath != other.m_strLayerPath ||
        m_strDataPath != other.m_strDataPath || m_strDescription != other.m_strDescription ||
        m_strCreatedBy != other.m_strCreatedBy || m_Created != other.m_Created ||
        m_strModifiedBy != other.m_strModifiedBy || m_Modified != other.m_Modified ||
        m_bEnabled != other.m_bEnabled || m_dwMaptipEntityID != other.m_dwMaptipEntityID ||
        m_dwLiveLayerStatus != other.m_dwLiveLayerStatus)
        return false;
    if (!(*m_pLayerVis == *other.m_pLayerVis))
        return false;
    const CTCoordSys* c1 = m_pCoordSys.get();
    const CTCoordSys* c2 = other.m_pCoordSys.get();
    if ((c1 == nullptr) != (c2 == nullptr))
        return false;
    // Both pointers are null or both are set by now, so a null c1 alone means equal.
    return !c1 || (*c1 == *c2) != 0;
}

// --- Setters ---------------------------------------------------------------------------------

void CLayerAttributes::SetLayerDescription(const char* text)
{
    // A null text is stored as an empty string. The bit is set even if the text is the same as
    // before, as no setter here compares old and new values.
    m_strDescription = text ? text : "";
    m_dwModified |= mfDescription;
}

void CLayerAttributes::SetEnabled(BOOL enabled)
{
    m_bEnabled = enabled;
    m_dwModified |= mfEnabled;
}

void CLayerAttributes::SetModifiedBy(const char* user)
{
    // Holds only until the next store, when Serialize replaces the user and the date with its own.
    m_strModifiedBy = user ? user : "";
    m_dwModified |= mfModifiedBy;
}

void CLayerAttributes::SetModifiedDate(const CTime& date)
{
    m_Modified = date;
    m_dwModified |= mfModifiedDate;
}

void CLayerAttributes::SetMaptipEntityID(DWORD id)
{
    m_dwMaptipEntityID = id;
    m_dwModified |= mfMaptipEntityID;
}

int CLayerAttributes::SetCoordSys(const CTCoordSys& coordSys)
{
    // A rejected system leaves the present one and the modified bits as they were.
    if (!coordSys.isInitialized())
        return kCoordSysNotValid;
    m_dwModified |= mfCoordSys;
    // Assigning into the existing object keeps its address, so pointers to it stay valid.
    if (m_pCoordSys)
        *m_pCoordSys = coordSys;
    else
        m_pCoordSys = std::make_unique<CTCoordSys>(coordSys);
    return 0;
}

// --- Paths -----------------------------------------------------------------------------------

CString CLayerAttributes::GetArchivePath() const
{
    // While checked out, the path is derived from the check-out folder. m_strArchivePath keeps its
    // value meanwhile, and is what the getter returns again after the check-in.
    return m_bCheckedOut ? MakeVslFileName(m_strCheckOutFolder) : m_strArchivePath;
}

CString CLayerAttributes::GetLayerPath() const
{
    return m_bCheckedOut ? m_strCheckOutFolder : m_strLayerPath;
}

CString CLayerAttributes::GetDataPath() const
{
    return m_bCheckedOut ? m_strCheckOutFolder : m_strDataPath;
}

void CLayerAttributes::SetPaths(const char* archivePath, const char* layerPath, const char* dataPath)
{
    // Replaces the stored paths without setting a modified bit. While the layer is checked out the
    // getters do not show the new values.
    m_strArchivePath = archivePath ? archivePath : "";
    m_strLayerPath = layerPath ? layerPath : "";
    m_strDataPath = dataPath ? dataPath : "";
}

void CLayerAttributes::SetCheckedOut(bool checkedOut, const char* folder)
{
    m_bCheckedOut = checkedOut;
    // The folder is kept only together with the checked-out state; checking in, or a null folder,
    // leaves it empty.
    m_strCheckOutFolder = checkedOut && folder ? folder : "";
}

// --- Object groups ---------------------------------------------------------------------------

CObjectGroupData* CLayerAttributes::GetObjectGroup(WORD index) const
{
    // With three groups the indexes 0 to 2 are valid and 3 throws. The throw does not return, so
    // GetAt gets a valid position.
    POSITION pos = m_ObjectGroups.FindIndex(index);
    if (!pos)
        AfxThrowInvalidArgException();
    return m_ObjectGroups.GetAt(pos);
}

void CLayerAttributes::SetObjectGroupModified(CObjectGroupData* group, DWORD bits)
{
    // A null group still marks the layer as having a modified group.
    if (group)
        group->AddModified(bits);
    m_dwModified |= mfGroupModified;
}

void CLayerAttributes::MoveObjectGroupTo(CObjectGroupData* group, WORD position)
{
    if (!group)
        return;
    POSITION at = m_ObjectGroups.Find(group);
    if (!at)
        return;
    m_ObjectGroups.RemoveAt(at);
    m_dwModified |= mfGroupMoved;
    // The position counts in the list without the moved group, which makes it the final index.
    // With A, B, C, moving A to 1 leaves B, C and inserts before C, giving B, A, C; position 2
    // equals the remaining count, so A goes to the tail.
    if (position >= m_ObjectGroups.GetCount())
        m_ObjectGroups.AddTail(group);
    else
        m_ObjectGroups.InsertBefore(m_ObjectGroups.FindIndex(position), group);
}

// --- Visibility conditions -------------------------------------------------------------------

BOOL CLayerAttributes::IsVisible(mpVisTarget target, double scale) const
{
    if (target == mpVisLayer)
        return m_pLayerVis->IsLayerVisible(scale);
    if (target == mpVisText)
        return m_pLayerVis->IsTextVisible(scale);
    return FALSE;
}

BOOL CLayerAttributes::IsValidScaleType(mpDisplayScale kind) const
{
    return CScaleDependent::IsValidScaleType(kind);
}

void CLayerAttributes::GetMinVisibleCondition(mpVisTarget target, mpDisplayScale& kind, double& value) const
{
    // The conditions object works with an int, and a reference to the enumeration cannot bind to
    // one. Starting from the caller's value returns it unchanged for a target that is neither
    // layer nor text.
    int k = kind;
    if (target == mpVisLayer)
        m_pLayerVis->GetMinVisParms(k, value);
    else if (target == mpVisText)
        m_pLayerVis->GetMinTextVisParms(k, value);
    kind = static_cast<mpDisplayScale>(k);
}

void CLayerAttributes::GetMaxVisibleCondition(mpVisTarget target, mpDisplayScale& kind, double& value) const
{
    int k = kind;
    if (target == mpVisLayer)
        m_pLayerVis->GetMaxVisParms(k, value);
    else if (target == mpVisText)
        m_pLayerVis->GetMaxTextVisParms(k, value);
    kind = static_cast<mpDisplayScale>(k);
}

BOOL CLayerAttributes::ValidateMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value) const
{
    // Any target other than mpVisLayer is checked by the rules for text.
    return m_pLayerVis->IsOkayMin(kind, value, target == mpVisLayer);
}

BOOL CLayerAttributes::ValidateMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value) const
{
    return m_pLayerVis->IsOkayMax(kind, value, target == mpVisLayer);
}

BOOL CLayerAttributes::SetMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value)
{
    if (target == mpVisLayer) {
        if (!m_pLayerVis->SetMinVisParms(kind, value))
            return FALSE;
        // The set and removed bits exclude each other, so the last action wins: removing and then
        // setting a minimum leaves only mfMinLayerSet. A refused value returns earlier and changes
        // no bits.
        m_dwModified = (m_dwModified & ~mfMinLayerRemoved) | mfMinLayerSet;
        return TRUE;
    }
    if (target == mpVisText) {
        if (!m_pLayerVis->SetMinTextVisParms(kind, value))
            return FALSE;
        m_dwModified = (m_dwModified & ~mfMinTextRemoved) | mfMinTextSet;
        return TRUE;
    }
    return FALSE;
}

BOOL CLayerAttributes::SetMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value)
{
    if (target == mpVisLayer) {
        if (!m_pLayerVis->SetMaxVisParms(kind, value))
            return FALSE;
        m_dwModified = (m_dwModified & ~mfMaxLayerRemoved) | mfMaxLayerSet;
        return TRUE;
    }
    if (target == mpVisText) {
        if (!m_pLayerVis->SetMaxTextVisParms(kind, value))
            return FALSE;
        m_dwModified = (m_dwModified & ~mfMaxTextRemoved) | mfMaxTextSet;
        return TRUE;
    }
    return FALSE;
}

void CLayerAttributes::RemoveMinVisibleCondition(mpVisTarget target)
{
    if (target == mpVisLayer) {
        m_pLayerVis->RemoveMinVisCond();
        // The mirror image of the setter: the set bit goes when the removed bit comes, so a reader
        // of the flags never finds both.
        m_dwModified = (m_dwModified & ~mfMinLayerSet) | mfMinLayerRemoved;
    } else if (target == mpVisText) {
        m_pLayerVis->RemoveMinTextCond();
        m_dwModified = (m_dwModified & ~mfMinTextSet) | mfMinTextRemoved;
    }
}

void CLayerAttributes::RemoveMaxVisibleCondition(mpVisTarget target)
{
    if (target == mpVisLayer) {
        m_pLayerVis->RemoveMaxVisCond();
        m_dwModified = (m_dwModified & ~mfMaxLayerSet) | mfMaxLayerRemoved;
    } else if (target == mpVisText) {
        m_pLayerVis->RemoveMaxTextCond();
        m_dwModified = (m_dwModified & ~mfMaxTextSet) | mfMaxTextRemoved;
    }
}

BOOL CLayerAttributes::GetPrintNoVisibleCondition() const
{
    return m_pLayerVis->GetIgnoreVisForPrint();
}

void CLayerAttributes::SetPrintNoVisibleCondition(BOOL print)
{
    m_pLayerVis->SetIgnoreVisForPrint(print);
    m_dwModified |= mfPrintNoVisibleCondition;
}

// --- Modified flags --------------------------------------------------------------------------

void CLayerAttributes::TransferModifiedFlags(const CLayerAttributes* other)
{
    if (!other)
        return;
    // The layer's bits are replaced, not merged. Groups are then matched by entity type key
    // instead of position, so a different order does no harm; a group without a match keeps its
    // bits.
    m_dwModified = other->m_dwModified;
    for (POSITION pos = m_ObjectGroups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = m_ObjectGroups.GetNext(pos);
        if (!group || !group->GetEntityDesc())
            continue;
        if (const CObjectGroupData* match = other->m_ObjectGroups.FindObjectGroup(group->GetEntityTypeKey()))
            group->SetModifiedBits(match->GetModified());
    }
}

void CLayerAttributes::ResetModifiedFlags()
{
    // The groups hold bits of their own, so clearing mfGroupModified here would not be enough
    // without the loop.
    m_dwModified = 0;
    for (POSITION pos = m_ObjectGroups.GetHeadPosition(); pos;)
        if (CObjectGroupData* group = m_ObjectGroups.GetNext(pos))
            group->SetModifiedBits(0);
}

// --- Release and build number ----------------------------------------------------------------

void CLayerAttributes::GetModuleVersionString(CString& release, WORD& build)
{
    // Worked out once per process from the library's own version resource.
    static std::once_flag once;
    static CString s_release;
    static WORD s_build = 0;
    // Concurrent first callers wait until the values are complete; afterwards the statics are only
    // read.
    std::call_once(once, [] {
        CModuleVersion version;
        version.GetFileVersionInfo(GetLithoscapeModuleHandle());
        const int part1 = HIWORD(version.dwFileVersionMS), part2 = LOWORD(version.dwFileVersionMS);
        const int part3 = HIWORD(version.dwFileVersionLS);
        // File version parts 5, 2, 3 with a product low half of 0x00030011 give "5.2.3" and build
        // 17; with 0x00000011 they give "5.2" and the same build.
        if (HIWORD(version.dwProductVersionLS) != 0)
            s_release.Format("%d.%d.%d", part1, part2, part3);
        else
            s_release.Format("%d.%d", part1, part2);
        s_build = LOWORD(version.dwProductVersionLS);
    });
    release = s_release;
    build = s_build;
}

// --- Layer file ------------------------------------------------------------------------------

void CLayerAttributes::Load(CArchive& ar, PartialFlag flag)
{
    // Checked first because Serialize picks its branch from the archive: a storing archive would
    // otherwise be written to, and the user and date of this record replaced.
    if (!ar.IsLoading())
        AfxThrowArchiveException(CArchiveException::readOnly, ArchiveFilePath(ar));
    Serialize(ar, flag);
}

void CLayerAttributes::Store(CArchive& ar)
{
    if (ar.IsLoading())
        AfxThrowArchiveException(CArchiveException::writeOnly, ArchiveFilePath(ar));
    Serialize(ar, pfAll);
}

void CLayerAttributes::Serialize(CArchive& ar, PartialFlag flag)
{
    if (ar.IsStoring()) {
        m_dwVersion = kSchema;
        ar << m_dwVersion;
        // Two values share one number, each cut to 16 bits: status 3 and type 7 become 0x00030007,
        // which loading splits with a shift and a mask.
        ar << static_cast<DWORD>(((m_dwLiveLayerStatus & 0xFFFF) << 16) | (m_dwLayerTypeId & 0xFFFF));
        ar << m_strLayerName;
        ar << static_cast<DWORD>(m_pCoordSys ? 1 : 0);
        if (m_pCoordSys)
            m_pCoordSys->Serialize(ar);
        ar << m_MinPt.x << m_MinPt.y << m_MinPt.z << m_MaxPt.x << m_MaxPt.y << m_MaxPt.z;
        // The stored record names the user and time of this store.
        m_strModifiedBy = CurrentUser();
        // The members themselves change, not just the archive, so the object in memory agrees with
        // the file after a store.
        m_Modified = CTime::GetCurrentTime();
        ar << m_strDescription << m_strCreatedBy << m_Created << m_strModifiedBy << m_Modified;
        // The closing 1 fills a place that loading reads into reserved and drops. Leaving it out
        // would shift every later field.
        ar << static_cast<DWORD>(m_bEnabled) << m_dwMaptipEntityID << static_cast<DWORD>(1);
        if (!m_pLayerVis)
            m_pLayerVis = std::make_unique<CScaleDependent>();
        m_pLayerVis->Serialize(ar);
        GetModuleVersionString(m_strReleaseNumber, m_wBuildNumber);
        ar << m_strReleaseNumber << m_wBuildNumber << static_cast<DWORD>(m_bMigrated);
        // Has to come before the count is written: the loop dereferences each entry, and loading
        // expects exactly as many groups as the count says.
        m_ObjectGroups.RemoveNulls();
        ar << static_cast<DWORD>(m_ObjectGroups.GetCount());
        for (POSITION pos = m_ObjectGroups.GetHeadPosition(); pos;)
            m_ObjectGroups.GetNext(pos)->Serialize(ar);
        if (!m_bCheckedOut) {
            // The file being written is recorded as the archive path, while the members keep their
            // values. The other branch writes the stored paths, so the check-out folder does not
            // get into the file.
            const CString filePath = ArchiveFilePath(ar);
            ar << filePath << GetPathParent(filePath, 1) << m_strDataPath;
        } else {
            ar << m_strArchivePath << m_strLayerPath << m_strDataPath;
        }
        return;
    }

    // Loading. The schema is checked before anything of the record changes.
    DWORD schema = 0;
    ar >> schema;
    // Thrown as an unsigned long, so a handler must catch exactly that type; handlers for
    // CException do not see it.
    if (schema < kOldestSchema)
        throw static_cast<unsigned long>(kSchemaTooOld);
    m_dwVersion = schema;
    DWORD typeAndStatus = 0;
    ar >> typeAndStatus;
    m_dwLiveLayerStatus = typeAndStatus >> 16;
    m_dwLayerTypeId = typeAndStatus & 0xFFFF;
    // Read even if the name is replaced below, because the archive has to move past it.
    ar >> m_strLayerName;
    if (!m_bCheckedOut) {
        // The layer is named after the folder it is read from, wherever it was stored.
        const CString filePath = ArchiveFilePath(ar);
        CString name = CLayerNameHelper::GetRelativePath(GetPathParent(filePath, 0));
        if (name.IsEmpty())
            name = GetPathParentWithoutPath(filePath, 0);
        m_strLayerName = name;
    }
    // Each early return leaves the later members at their previous values and the archive in the
    // middle of the record, so nothing else can be read from it in sequence.
    if (flag == pfName)
        return;

    // Dropped first, so a record without a coordinate system does not leave the old one in place.
    m_pCoordSys.reset();
    DWORD hasCoordSys = 0;
    ar >> hasCoordSys;
    if (hasCoordSys) {
        m_pCoordSys = std::make_unique<CTCoordSys>();
        m_pCoordSys->Serialize(ar);
    }
    ar >> m_MinPt.x >> m_MinPt.y >> m_MinPt.z >> m_MaxPt.x >> m_MaxPt.y >> m_MaxPt.z;
    if (flag == pfExtents)
        return;

    DWORD enabled = 0, reserved = 0;
    ar >> m_strDescription >> m_strCreatedBy >> m_Created >> m_strModifiedBy >> m_Modified;
    ar >> enabled >> m_dwMaptipEntityID >> reserved;
    m_bEnabled = static_cast<BOOL>(enabled);
    if (!m_pLayerVis)
        m_pLayerVis = std::make_unique<CScaleDependent>();
    m_pLayerVis->Serialize(ar);
    // Older records go straight on to the group count. The three values are then cleared, so those
    // of an earlier load do not linger.
    if (schema >= 12) {
        DWORD migrated = 0;
        ar >> m_strReleaseNumber >> m_wBuildNumber >> migrated;
        m_bMigrated = static_cast<BOOL>(migrated);
    } else {
        m_strReleaseNumber.Empty();
        m_wBuildNumber = 0;
        m_bMigrated = FALSE;
    }
    // The record now has the current form in memory. Tests on the file's format must use the local
    // schema; after a load of just the name or the extents, m_dwVersion still holds the file's
    // number.
    m_dwVersion = kSchema;
    if (flag == pfAttributes)
        return;

    DWORD count = 0;
    ar >> count;
    m_ObjectGroups.Clear();
    for (DWORD i = 0; i < count; ++i) {
        // The unique_ptr frees the group if its Serialize throws. The groups read before it stay
        // in the list.
        auto group = std::make_unique<CObjectGroupData>();
        group->Serialize(ar);
        m_ObjectGroups.AddTail(group.release());
    }
    if (flag == pfGroups)
        return;

    CString storedArchivePath, storedLayerPath, storedDataPath;
    ar >> storedArchivePath >> storedLayerPath >> storedDataPath;
    m_strArchivePath = storedArchivePath;
    m_strLayerPath = storedLayerPath;
    m_strDataPath = storedDataPath;
    const CString filePath = ArchiveFilePath(ar);
    // Case is ignored, as Windows file names do not depend on it. A checked-out layer keeps the
    // stored paths, because its getters answer with the check-out folder.
    if (storedArchivePath.CompareNoCase(filePath) != 0 && !m_bCheckedOut) {
        // Moved, copied, or stored through a temporary file: the file read is the layer file.
        m_strArchivePath = filePath;
        m_strLayerPath = GetPathParent(filePath, 1);
    }
    // The layer folder is stored with a trailing separator and the data folder without one;
    // they name the same folder all the same.
    CString layerFolder = storedLayerPath;
    CString dataFolder = storedDataPath;
    layerFolder.TrimRight("/\\");
    dataFolder.TrimRight("/\\");
    if (layerFolder.CompareNoCase(dataFolder) == 0) {
        m_strDataPath = m_strLayerPath;
        return;
    }
    LoadDataPath(ar);
}

void CLayerAttributes::LoadDataPath(CArchive& ar)
{
    // Only the first group is looked for; its files stand for those of all groups. Without a group
    // there is nothing to find and the stored path stays.
    const CObjectGroupData* first = m_ObjectGroups.IsEmpty() ? nullptr : m_ObjectGroups.GetHead();
    if (!first)
        return;
    CString extension, filter;
    // For other sheet types both strings stay empty, which makes holdsData try the bare group name
    // and then the shp file.
    if (first->GetSheetType() == stExternal) {
        extension.LoadString(kIdsShapeExtension);
        filter.LoadString(kIdsShapeFilter);
    }
    const CString groupName = first->GetGroupName();
    // The group's data is in a folder when the expected file is there or, for a group whose
    // expected name has no extension, the main file of its shapefile set.
    const auto holdsData = [&](const CString& folder) {
        return RegularFileExists(BuildPathName(folder, groupName, extension, 0)) ||
               (extension.IsEmpty() && RegularFileExists(BuildPathName(folder, groupName, "shp", 0)));
    };
    if (holdsData(m_strDataPath))
        return;

    // From here the load waits for the user, so a caller that loads a whole record must be able to
    // show a dialog.
    CString titleFormat, title;
    titleFormat.LoadString(kIdsWhereIsFile);
    title.FormatMessage(titleFormat, groupName, extension);
    CString fileName = extension.IsEmpty() ? groupName : groupName + "." + extension;
    CFileDialog dialog(TRUE, extension, fileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER, filter,
                       nullptr);
    // The dialog structure holds plain pointers into title and m_strDataPath, so neither string
    // may change before DoModal returns.
    dialog.m_ofn.lpstrTitle = title;
    dialog.m_ofn.lpstrInitialDir = m_strDataPath;
    // Cancelling ends the load with an exception, although the fields and groups read so far stay
    // in the object.
    if (dialog.DoModal() != IDOK)
        AfxThrowArchiveException(CArchiveException::genericException, m_strLayerPath);
    // Only the folder of the chosen file is used. It gets the same test as the stored one, and a
    // folder without the expected file ends the load instead of asking again.
    m_strDataPath = GetPathParent(dialog.GetPathName(), 1);
    if (!holdsData(m_strDataPath))
        AfxThrowArchiveException(CArchiveException::genericException, m_strLayerPath);
}

void CLayerAttributes::SetLayerVis(const CScaleDependent& vis)
{
    // Puts a new object in place of the old one, so pointers to the former conditions become
    // invalid. No modified bit is set, unlike in the single condition setters.
    m_pLayerVis = std::make_unique<CScaleDependent>(vis);
}
