/*
 * Builds and tears down a layer document, passes setting changes on to its layer file, and writes
 * and reads the sheet records behind its object groups. Groups point at sheets that the document
 * owns and must delete itself. SerializeSheets relies on SheetClassName and CreateSheetObject to
 * agree on a group's class, because a record can only be read back by the class that wrote it.
 * When a load drops groups, KeepLayerFileOfDroppedGroups copies the file and sets m_bStoreRefused,
 * which a later storing pass of SerializeSheets checks before it writes a byte.
 */
#include "layerdocs/LyrDoc.h"

#include "formats/ArcObjectsSheet.h"
#include "formats/DataMgr.h"
#include "formats/GeoCode.h"
#include "frame/Edition.h"
#include "frame/Utilities.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "layerdocs/LyrDocReference.h"
#include "layerdocs/OverPostingCorrections.h"
#include "platform/ScopeGuard.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/AnnotationObjectSheet.h"
#include "sheets/GridSheet.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/DirectoryLocker.h"
#include "siblings/sorvik/PathFunctions.h"
#include "siblings/trelloc/PeekableArchive.h"

#include <filesystem>
#include <list>
#include <random>
#include <vector>

namespace {

// A fresh random (version 4) unique id in its text form, as the system's UuidToString gives it.
CString NewInstanceId()
{
    // One generator serves the whole process and is seeded once; two 64-bit draws supply the 16
    // bytes of an id.
    static std::mt19937_64 generator{std::random_device{}()};
    const unsigned long long high = generator();
    const unsigned long long low = generator();
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(high >> (8 * i));
        bytes[8 + i] = static_cast<unsigned char>(low >> (8 * i));
    }
    // The high half of byte 6 becomes the version digit 4 and the low half stays random: 0xAB
    // turns into 0x4B. It prints as the first digit of the third group.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 are forced to 10, the variant mark of a random id: 0xFF becomes
    // 0xBF and 0x00 becomes 0x80.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    CString text;
    text.Format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Classes are named by text, not by class pointer, so the tables can name a class that is not
// linked in. CreateSheetObject then finds no runtime class and falls back to a plain sheet.
struct SheetClass
{
    const char* name;
    bool hasPrefix; // writes a record part of its own before the shared part
};

// Sheet classes by sheet type (index = SheetType); null entries choose by entity type.
constexpr SheetClass kClassesByType[] = {
    {nullptr, false},                    // 0
    {"CExternalSheet", true},            // 1
    {"CImageSheet", true},               // 2
    {nullptr, false},                    // 3
    {"CCADPointSheet", true},            // 4
    {"CCADLineSheet", true},             // 5
    {"CCADAreaSheet", true},             // 6
    {"CCADTextSheet", true},             // 7
    {"CSDESheet", true},                 // 8
    {"CPiesSheet", true},                // 9
    {"CDrainageEllipseSheet", true},     // 10
    {"CArcObjectsSheet", true},          // 11
};

// Second choice of SheetClassName, consulted when the sheet type has a null name or lies outside
// the type table. Type 0 with key 20-400 gives CGridSheet, while type 1 with the same key stays
// CExternalSheet.
struct SheetClassByKey
{
    DWORD key;
    SheetClass sheetClass;
};

// A key that is not listed here ends as "CSheet" without a prefix.
constexpr SheetClassByKey kClassesByKey[] = {
    {MakeEntityTypeKey(2000, 100), {"CPostedImageSheet", true}},
    {MakeEntityTypeKey(2000, 101), {"CPostedImageSheet", true}},
    {MakeEntityTypeKey(20, 400), {"CGridSheet", false}},
    {MakeEntityTypeKey(2100, 100), {"CGridSheet", false}},
    {MakeEntityTypeKey(2500, 100), {"CAnnotationObjectSheet", false}},
    {MakeEntityTypeKey(2500, 101), {"CAnnotationObjectSheet", false}},
    {MakeEntityTypeKey(2500, 102), {"CAnnotationObjectSheet", false}},
    {MakeEntityTypeKey(2500, 104), {"CAnnotationObjectSheet", false}},
    {MakeEntityTypeKey(2500, 106), {"CAnnotationObjectSheet", false}},
    {MakeEntityTypeKey(2500, 107), {"CAnnotationObjectSheet", false}},
};

} // namespace

// --- Entity corrections map ------------------------------------------------------------------

void CLyrDoc::CEntityCorrectionsMap::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << static_cast<DWORD>(m_map.size());
        for (const auto& [typeId, corrections] : m_map) {
            // The count is already in the archive, so a null entry cannot be skipped: the reader
            // would take what follows the map for another entry. The whole store is given up
            // instead.
            if (!corrections)
                AfxThrowArchiveException(CArchiveException::genericException, ArchiveFilePath(ar));
            ar << typeId;
            corrections->Serialize(ar);
        }
        return;
    }
    m_map.clear();
    DWORD reserved = 0;
    LONG count = 0;
    ar >> reserved >> count;
    // The count is read as signed, so zero or a negative number reads no entries.
    for (LONG i = 0; i < count; ++i) {
        DWORD typeId = 0;
        ar >> typeId;
        auto corrections = std::make_unique<CEntityCorrections>(typeId);
        corrections->Serialize(ar);
        // A type id that occurs twice in the record keeps its later entry; the earlier one is
        // deleted by the assignment.
        m_map[typeId] = std::move(corrections);
    }
    // Reached only when no entry threw. After an exception the entries read so far stay in the map
    // and the flag keeps its former value.
    m_bRead = true;
}

CEntityCorrections* CLyrDoc::CEntityCorrectionsMap::Lookup(DWORD typeId) const
{
    // Uses find and not the index operator, which would insert a null entry for an unknown type
    // and make the next storing Serialize throw.
    auto it = m_map.find(typeId);
    return it == m_map.end() ? nullptr : it->second.get();
}

void CLyrDoc::CEntityCorrectionsMap::SetAt(DWORD typeId, std::unique_ptr<CEntityCorrections> corrections)
{
    m_map[typeId] = std::move(corrections);
}

// --- Document --------------------------------------------------------------------------------

CLyrDoc::CLyrDoc()
{
    // Without a path the cookie stays 0, so the destructor has nothing to disconnect from the
    // access manager.
    Init(nullptr);
}

CLyrDoc::CLyrDoc(const char* layerFile)
{
    Init(layerFile);
}

void CLyrDoc::Init(const char* layerFile)
{
    m_nLevel = mpLayerClosed;
    m_nFrozenLevel = mpLayerClosed;
    m_bModified = FALSE;
    m_pDataConnection = nullptr;
    m_bDataFolderDiffers = 0;
    m_bDisplaysReferenced = true;
    m_pSavedExtents.reset();

    m_strInstance = NewInstanceId();
    m_pDisplayReferences = std::make_unique<CDisplayReferences>(this);
    // An existing store is kept, because CreateSheetObject hands its bare pointer to annotation
    // sheets.
    if (!m_pSDOInterface)
        m_pSDOInterface = std::make_unique<CSDOInterfaceMO>();

    m_bStoreDeferred = false;
    m_nRemoveDeletedPosts = 1;
    m_nRetainMovedPosts = 1;
    m_nRetainAddedPosts = 1;
    // An event that already exists is reused, so running Init again would not lose a handle.
    if (!m_hAccessEvent)
        m_hAccessEvent = WSACreateEvent();

    m_dwCookie = 0;
    if (layerFile && *layerFile) {
        // The access manager knows a layer by its project-relative folder; a folder outside any
        // project goes by its own name, as the document's layer name does.
        CString name = CLayerNameHelper::GetRelativePath(GetPathParent(layerFile, 0));
        if (name.IsEmpty())
            name = GetPathParentWithoutPath(layerFile, 0);
        m_Attributes.SetLayerName(name);
        m_dwCookie = g_AccessManager.Connect(name);
    }

    m_pCurReference = nullptr;
    m_nBlockState = 0;
    m_pDirectoryLocker = std::make_unique<CDirectoryLocker>();
    m_nReadOnlyOverride = 0;
}

CLyrDoc::~CLyrDoc()
{
    // The block is lifted first, since UnblockLayer needs both the cookie and the event handle,
    // which are given up further down.
    if (m_nBlockState != 0) {
        g_AccessManager.UnblockLayer(m_dwCookie, m_hAccessEvent);
        m_nBlockState = 0;
    }
    // Closing stores a writable layer file, closes and deletes the sheets and hands the data
    // connection back.
    SetLayerAccess(mpLayerClosed, true);
    if (m_pDataConnection)
        dataMgr().Disconnect(m_pDataConnection);
    m_pDataConnection = nullptr;
    m_pDisplayReferences.reset();
    if (m_dwCookie) {
        g_AccessManager.Disconnect(m_dwCookie);
        m_dwCookie = 0;
    }
    if (m_hAccessEvent) {
        WSACloseEvent(m_hAccessEvent);
        m_hAccessEvent = nullptr;
    }
    m_pDirectoryLocker.reset();

    // The document owns the sheets; the groups only point at them. A failed close leaves them.
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet()) {
            // Sheets are deleted in the destructor's body because the drawing-object store handed
            // to annotation sheets is a member, destroyed after the body has ended.
            delete group->GetSheet();
            group->SetSheet(nullptr);
        }
    }
}

// IsReadOnlyPermanent in the class uses this same list, so a type added here also becomes
// permanently read-only.
bool CLyrDoc::IsAutoProjectedType(DWORD typeId)
{
    switch (typeId) {
    case 4:
    case 15:
    case 17:
    case 25:
    case 26:
    case 29:
        return true;
    default:
        return false;
    }
}

void CLyrDoc::SetLayerTypeId(DWORD id)
{
    m_Attributes.SetLayerTypeId(id);
}

void CLyrDoc::SetObjectGroupModified(CObjectGroupData* group, DWORD bits)
{
    m_Attributes.SetObjectGroupModified(group, bits);
    // The bit is tested by mask: 0x3 re-renders and stores, 0x1 stores without re-rendering. A
    // null group is not re-rendered, but the document is still stored.
    if (group && (bits & 0x2))
        ReRender(group);
    Store();
}

void CLyrDoc::UpdateGroupOrder()
{
    Store();
}

void CLyrDoc::MoveObjectGroupTo(CObjectGroupData* group, WORD position)
{
    // The overloads taking a name or a type id pass null when nothing matches; that case and a
    // group of another document end here, before the modified flag is touched.
    if (!group || !m_Attributes.GetObjectGroups().Find(group))
        return;
    m_Attributes.MoveObjectGroupTo(group, position);
    // Not written at once: the next store, at the latest the one that leaves write access,
    // keeps the order.
    m_bModified = TRUE;
    m_pDisplayReferences->RefreshMOLayers();
}

void CLyrDoc::ReRender(DWORD groupId)
{
    if (CObjectGroupData* group = m_Attributes.GetObjectGroup(groupId))
        ReRender(group);
}

void CLyrDoc::ReRender(CObjectGroupData* group)
{
    // With no display showing the layer, or while it is frozen or its map layers are let go, there
    // is nothing to redraw.
    if (!group || m_pDisplayReferences->IsEmpty() || !IsLayerReferenced())
        return;
    // The renderers are rebuilt before the refresh, so that the redraw already uses them.
    m_pDisplayReferences->SetupSheetRenderers(group->GetSheet());
    m_pDisplayReferences->RefreshAll();
}

void CLyrDoc::AddUniqueDescriptors(const CEntities& entities, CListEntityDescs& descs) const
{
    for (const CEntity* entity : entities) {
        // The list being filled doubles as the record of types already handled: three entities of
        // one type add one description. Types the caller's list held beforehand are left as they
        // are.
        if (!entity || descs.LookupEntityDesc(entity->GetTypeID()))
            continue;
        const CObjectGroupData* group = m_Attributes.GetObjectGroups().FindObjectGroup(entity->GetTypeID());
        // A copy is appended, so the group keeps its own description whatever becomes of the list.
        if (group && group->GetEntityDesc())
            descs.AddTail(group->GetEntityDesc()->CopyVirtual());
    }
}

void CLyrDoc::PopulateListEntityDescs(CEntities* entities) const
{
    if (!entities)
        return;
    // AddUniqueDescriptors only adds, so without this step descriptions of types no longer among
    // the entities would remain.
    entities->GetEntityDescs().RemoveAll();
    AddUniqueDescriptors(*entities, entities->GetEntityDescs());
}

void CLyrDoc::SetLayerDescription(const char* text)
{
    // The record changes first, so the new value holds in memory even when Store writes no file,
    // as while stores are deferred until FlushVsl.
    m_Attributes.SetLayerDescription(text);
    Store();
}

void CLyrDoc::SetEnabled(BOOL enabled)
{
    m_Attributes.SetEnabled(enabled);
    Store();
}

void CLyrDoc::SetMaptipEntityID(DWORD id)
{
    m_Attributes.SetMaptipEntityID(id);
    Store();
}

void CLyrDoc::SetLiveLayerStatus(DWORD status)
{
    m_Attributes.SetLiveLayerStatus(status);
    Store();
}

void CLyrDoc::SetPrintNoVisibleCondition(BOOL print)
{
    m_Attributes.SetPrintNoVisibleCondition(print);
    Store();
}

void CLyrDoc::DeleteSheets()
{
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (!group || !group->GetSheet())
            continue;
        CSheet* sheet = group->GetSheet();
        // A sheet that still has files open is told to close them before it is deleted.
        if (sheet->GetSheetAccess() != mpSheetNone)
            sheet->AccessFiles(mpSheetNone, nullptr);
        delete sheet;
        // The group stays in the list with a null sheet; SerializeSheets makes it a new one at the
        // next load or store.
        group->SetSheet(nullptr);
    }
}

void CLyrDoc::DisconnectSheets()
{
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet())
            group->GetSheet()->Disconnect();
    }
}

void CLyrDoc::Reinitialize()
{
    // Sheets go before the record is reset, because they are reached only through the groups in
    // that record.
    DeleteSheets();
    m_Attributes.Reinitialize();
}

BOOL CLyrDoc::FlushVsl()
{
    if (!m_bStoreDeferred)
        return FALSE;
    // Cleared before the call, since Store writes no layer file while the flag is set. FALSE from
    // this method means either that nothing was deferred or that the store failed.
    m_bStoreDeferred = false;
    return Store();
}

void CLyrDoc::StoreChangedSheetSettings()
{
    // Set before the access test, so that a document without write access still remembers the
    // change for a later store.
    SetModifiedFlag(TRUE);
    if (HaveVslWriteAccess())
        Store();
}

DWORD CLyrDoc::CurrentSheetListVersion()
{
    return static_cast<DWORD>(Edition::SheetListVersion());
}

// The sheet type decides first and the entity type key second. Type 9 gives CPiesSheet whatever
// the key; type 3 with key 2500-104 gives CAnnotationObjectSheet. A type number outside the table,
// such as 12, also goes on to the keys.
const char* CLyrDoc::SheetClassName(DWORD typeKey, SheetType type, bool* hasPrefix)
{
    const SheetClass* chosen = nullptr;
    if (type >= 0 && static_cast<size_t>(type) < std::size(kClassesByType) && kClassesByType[type].name)
        chosen = &kClassesByType[type];
    if (!chosen)
        for (const SheetClassByKey& entry : kClassesByKey)
            if (entry.key == typeKey)
                chosen = &entry.sheetClass;
    if (hasPrefix)
        *hasPrefix = chosen && chosen->hasPrefix;
    return chosen ? chosen->name : "CSheet";
}

bool CLyrDoc::EditionHasSheetType(SheetType type)
{
    switch (type) {
    case stPies: return Edition::HasPies();
    case stDrainageEllipses: return Edition::HasDrainageEllipses();
    case stArcObjects: return Edition::HasArcGISLayers();
    // Type numbers outside the table count as offered too; SheetClassName then settles them by key
    // or as a plain sheet.
    default: return true;
    }
}

CSheet* CLyrDoc::CreateSheetObject(DWORD typeKey, SheetType type, bool independence, CArcObjectsLayerInfo* arcInfo)
{
    // The sheet classes register themselves by name; a class not built into this library, or
    // one this edition does not offer, leaves the group with a plain sheet.
    std::unique_ptr<CSheet> sheet;
    // The edition is asked before the name is looked up, so a class that is linked in but not
    // offered is not made.
    CRuntimeClass* runtimeClass =
        EditionHasSheetType(type) ? CRuntimeClass::FromName(SheetClassName(typeKey, type)) : nullptr;
    if (runtimeClass) {
        // This test is what makes the static_cast below valid. A class of another family, or an
        // object that could not be created, leaves the pointer null and leads to the plain sheet.
        if (runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CSheet))) {
            CObject* made = runtimeClass->CreateObject();
            sheet.reset(static_cast<CSheet*>(made));
        }
    }
    if (!sheet)
        sheet = std::make_unique<CSheet>();
    if (auto* annotations = dynamic_cast<CAnnotationObjectSheet*>(sheet.get()))
        annotations->SetSDOInterface(m_pSDOInterface.get());
    // Grids defined by their records alone have no grid file of their own.
    if (dynamic_cast<CGridSheet*>(sheet.get()) && typeKey == MakeEntityTypeKey(2100, 100))
        sheet = std::make_unique<CGridSheet>(false);
    // An ArcGIS sheet takes its own copy of the layer's description.
    if (auto* arcSheet = dynamic_cast<CArcObjectsSheet*>(sheet.get()); arcSheet && arcInfo)
        arcSheet->SetArcObjectsLayerInfo(arcInfo);
    sheet->SetAOIIndependent(independence);
    sheet->SetDocument(this);
    // Ownership passes to the caller, who must attach the sheet to a group or delete it.
    return sheet.release();
}

int CLyrDoc::SetArcObjectsLayerInfo(const CArcObjectsLayerInfo& info)
{
    CObjectGroupData* group = m_Attributes.GetObjectGroup(MakeEntityTypeKey(10, 105));
    // A plain sheet put in place because the ArcGIS class was not available fails this cast, and
    // the answer is then 0.
    auto* sheet = group ? dynamic_cast<CArcObjectsSheet*>(group->GetSheet()) : nullptr;
    if (!sheet)
        return 0;
    sheet->SetArcObjectsLayerInfo(&info);
    return 1;
}

int CLyrDoc::SerializeSheets(CArchive& ar)
{
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    // The storing loop below uses its groups without a null test, so empty places must go first.
    groups.RemoveNulls();
    int result = 1;

    if (ar.IsStoring()) {
        if (m_bStoreRefused) {
            // Storing would drop groups whose records could not be read, and no copy of the
            // layer file that holds them could be kept.
            AfxThrowArchiveException(CArchiveException::genericException, ArchiveFilePath(ar));
        }
        CPeekableArchive::DoVersioning(ar, kSheetListTag, CurrentSheetListVersion());
        // The attribute section lists every group, so every group writes its record: the
        // reader takes one record per group, without a count.
        for (POSITION pos = groups.GetHeadPosition(); pos;) {
            CObjectGroupData* group = groups.GetNext(pos);
            // A group can lack a sheet after DeleteSheets. It gets one filled from the group's own
            // data, because a missing record would shift the records of the groups behind it.
            if (!group->GetSheet()) {
                // A plain record in place of one of a kind this edition lacks could not be read
                // back by the edition that has it.
                if (!EditionHasSheetType(group->GetSheetType()))
                    AfxThrowArchiveException(CArchiveException::badClass, ArchiveFilePath(ar));
                CSheet* sheet = CreateSheetObject(group->GetEntityTypeKey(), group->GetSheetType(), true, nullptr);
                sheet->SetRecordFields(m_Attributes.GetDataPath(), group->GetGroupName(), group->GetSheetType(),
                                       group->GetEntityDesc());
                group->SetSheet(sheet);
            }
            // A failed record does not end the loop; the remaining groups still write theirs, and
            // the failure shows in the result.
            if (!group->GetSheet()->SerializeSheet(ar, group->GetEntityDesc(), m_Attributes.GetStoredDataPath()))
                result = 0;
        }
        if (CurrentSheetListVersion() >= 3)
            m_ReadOnlyStatus.Serialize(ar);
        return result;
    }

    const DWORD version = CPeekableArchive::DoVersioning(ar, kSheetListTag, CurrentSheetListVersion());
    // The groups are moved out in order and return one by one as their records are read, so
    // records are matched to groups purely by position.
    std::list<CObjectGroupData*> pending;
    while (!groups.IsEmpty())
        if (CObjectGroupData* group = groups.RemoveHead())
            pending.push_back(group);

    // A failure part-way leaves the groups not yet read in the list, so none is lost from memory.
    auto putBack = [&] {
        while (!pending.empty()) {
            groups.AddTail(pending.front());
            pending.pop_front();
        }
    };
    std::vector<CString> dropped;
    {
        const CUndoOnThrow putBackOnThrow(putBack);
        const CString folder = m_Attributes.GetDataPath();
        while (!pending.empty()) {
            CObjectGroupData* group = pending.front();
            const DWORD key = group->GetEntityTypeKey();
            // On a repeated load the group may still have its earlier sheet, which is deleted
            // before its replacement is made.
            delete group->GetSheet();
            group->SetSheet(nullptr);
            bool hasPrefix = false;
            const char* className = SheetClassName(key, group->GetSheetType(), &hasPrefix);
            std::unique_ptr<CSheet> sheet(CreateSheetObject(key, group->GetSheetType(), true, nullptr));
            // CreateSheetObject may have fallen back to a plain sheet. With type 9 in an edition
            // without pies the expected name is CPiesSheet but the object is a CSheet, so the load
            // is ended. Classes without a prefix may fall back, as their records have the shared
            // layout.
            if (hasPrefix && std::strcmp(sheet->GetRuntimeClass()->m_lpszClassName, className) != 0) {
                // The record starts with a part of a class this library lacks; read as a plain
                // sheet it would be misread, and stored again it would lose that part.
                AfxThrowArchiveException(CArchiveException::badClass, ArchiveFilePath(ar));
            }
            if (sheet->SerializeSheet(ar, group->GetEntityDesc(), folder)) {
                group->SetSheet(sheet.release());
                groups.AddTail(group);
            } else {
                // The name is saved for the message before the group is deleted.
                dropped.push_back(group->GetGroupName());
                delete group;
                result = 0;
            }
            // Taken off only when the group is settled. If the third of five groups throws, it is
            // still at the front: the first two are back in the list and the undo step appends the
            // third to fifth in their old order.
            pending.pop_front();
        }
        // In version 1 the entity corrections are part of the sheet list. For other versions the
        // map is emptied and marked unread, so that corrections of an earlier load do not linger.
        // Version 2 has neither corrections nor read-only status here; version 3 adds the status.
        if (version == 1) {
            m_EntityCorrections.Serialize(ar);
        } else {
            m_EntityCorrections.RemoveAll();
            m_EntityCorrections.SetRead(false);
        }
        if (version >= 3)
            m_ReadOnlyStatus.Serialize(ar);
    }

    // Assigned even when empty, which clears the names left by an earlier load.
    m_DroppedGroups = dropped;
    if (!m_DroppedGroups.empty())
        KeepLayerFileOfDroppedGroups(ArchiveFilePath(ar));
    return result;
}

void CLyrDoc::KeepLayerFileOfDroppedGroups(const CString& filePath)
{
    namespace fs = std::filesystem;
    // The path serves as loop condition and as outcome: it stays empty until a copy has succeeded.
    m_strKeptLayerFile.Empty();
    std::error_code error;
    // An archive without a file path, or a path that is no regular file, leaves nothing to copy,
    // and storing is then refused.
    if (!filePath.IsEmpty() && fs::is_regular_file(filePath.GetString(), error)) {
        // A fresh name beside the layer file; an earlier kept copy is never overwritten.
        for (int n = 1; n < 1000 && m_strKeptLayerFile.IsEmpty(); ++n) {
            CString candidate;
            if (n == 1)
                candidate.Format("%s.kept", filePath);
            else
                candidate.Format("%s.kept%d", filePath, n);
            // Names are tried in turn: "Layer.vsl.kept", then "Layer.vsl.kept2", up to
            // "Layer.vsl.kept999".
            if (fs::exists(candidate.GetString(), error))
                continue;
            // With copy_options::none an existing target is an error, so a file that appears after
            // the check above is not overwritten; the search ends there without a copy.
            if (fs::copy_file(filePath.GetString(), candidate.GetString(), fs::copy_options::none, error))
                m_strKeptLayerFile = candidate;
            else
                break;
        }
    }
    // Settled before the quiet return below, so a load that shows no message is bound by the
    // refusal as well.
    m_bStoreRefused = m_strKeptLayerFile.IsEmpty();

    if (m_bQuietLoad)
        return;
    CString names;
    for (const CString& name : m_DroppedGroups)
        names += CString("\n\t") + name;
    CString text;
    if (!m_bStoreRefused)
        text.Format("The data of these object groups of the layer '%s' could not be read, and they were left out:%s"
                    "\n\nThe layer file as it was has been kept as:\n'%s'",
                    GetLayerName(), names, m_strKeptLayerFile);
    else
        text.Format("The data of these object groups of the layer '%s' could not be read, and they were left out:%s"
                    "\n\nNo copy of the layer file could be kept, so the layer will not be saved.",
                    GetLayerName(), names);
    SafeMessageBox(text, "Error Opening Layer", MB_OK | MB_ICONEXCLAMATION);
}

bool CLyrDoc::ConfirmGeometryUpdate(CLyrDoc*, const CString& question, DWORD)
{
    return SafeMessageBox(question, "Update Coordinates", MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL;
}

bool CLyrDoc::ObtainGeometryUpdateAccess(CLyrDoc* document)
{
    // Level 3 is not enough, as it covers writing the layer file but not the data; levels 4 and 5
    // pass.
    if (document && document->GetLayerAccess() >= mpLayerWrite)
        return true;
    // Write access is asked of the document's current reference; a refusal has told the user
    // why already.
    if (CLyrDocReference* reference = document ? document->GetCurReference() : nullptr)
        return reference->MakeExclusive(0) != 0;
    SafeMessageBox("Edit mode cannot be obtained for layer.\n\nCannot make geometry changes to entities.\n", nullptr,
                   MB_OK | MB_ICONSTOP);
    return false;
}

// --- What the sheets' queries ask of their document -------------------------------------------

CString CLyrDoc::GetDisplayName() const
{
    return CLayerNameHelper::GetDisplayName(GetLayerName());
}

CEntityCorrections* CLyrDoc::GetEntityCorrections(DWORD typeId)
{
    // Stored corrections are returned even for a type that is not a corrected one; the type test
    // applies only to making a new set.
    if (CEntityCorrections* corrections = m_EntityCorrections.Lookup(typeId))
        return corrections;
    if (!CEntityDesc::IsCorrectedType(typeId))
        return nullptr;
    // The new empty set becomes part of the map, so later calls return the same object and a
    // storing Serialize of the map writes it too.
    m_EntityCorrections.SetAt(typeId, std::make_unique<CEntityCorrections>(typeId));
    return m_EntityCorrections.Lookup(typeId);
}

bool CLyrDoc::HasDeviatedWells() const
{
    return m_Attributes.GetObjectGroupExists(MakeEntityTypeKey(2000, 5)) != FALSE;
}

COleDispatchDriver* CLyrDoc::CreateSearchObject(const tagDPNT2D* points, long count, short& type)
{
    // On this way out type keeps the caller's value.
    if (!points || count < 1)
        return nullptr;
    // A flat outline is searched as one lying at depth zero.
    std::vector<tagDPNT3D> flat(static_cast<size_t>(count));
    // With Z equal to 0 throughout, the closing test of the 3D form comes down to X and Y: four
    // points whose last equals the first make a polygon (23).
    for (long i = 0; i < count; ++i)
        flat[static_cast<size_t>(i)] = tagDPNT3D{points[i].x, points[i].y, 0.0};
    return CreateSearchObject(flat.data(), count, type);
}

void CLyrDoc::ClearSearchObject(COleDispatchDriver* shape, short type)
{
    // The null test lets a caller pass on a failed result of CreateSearchObject without checking
    // it.
    if (shape && (type == GeoCode::kPoint || type == GeoCode::kLine || type == GeoCode::kPolygon))
        delete shape;
}
