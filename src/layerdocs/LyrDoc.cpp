#include "layerdocs/LyrDoc.h"

#include "formats/DataMgr.h"
#include "frame/Edition.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/PeekableArchive.h"

#include <filesystem>
#include <list>

namespace {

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

struct SheetClassByKey
{
    DWORD key;
    SheetClass sheetClass;
};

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

CString ArchiveFilePath(CArchive& ar)
{
    CFile* file = ar.GetFile();
    return file ? file->GetFilePath() : CString();
}

int SafeMessage(const CString& text, const char* caption, UINT type)
{
    CWnd* owner = CWnd::GetSafeOwner();
    return ::MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, caption, type);
}

} // namespace

// --- Entity corrections map ------------------------------------------------------------------

void CLyrDoc::CEntityCorrectionsMap::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << static_cast<DWORD>(m_map.size());
        for (const auto& [typeId, corrections] : m_map) {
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
    for (LONG i = 0; i < count; ++i) {
        DWORD typeId = 0;
        ar >> typeId;
        auto corrections = std::make_unique<CEntityCorrections>(typeId);
        corrections->Serialize(ar);
        m_map[typeId] = std::move(corrections);
    }
    m_bRead = true;
}

CEntityCorrections* CLyrDoc::CEntityCorrectionsMap::Lookup(DWORD typeId) const
{
    auto it = m_map.find(typeId);
    return it == m_map.end() ? nullptr : it->second.get();
}

void CLyrDoc::CEntityCorrectionsMap::SetAt(DWORD typeId, std::unique_ptr<CEntityCorrections> corrections)
{
    m_map[typeId] = std::move(corrections);
}

// --- Document --------------------------------------------------------------------------------

CLyrDoc::CLyrDoc() = default;

CLyrDoc::~CLyrDoc()
{
    // The document owns the sheets; the groups only point at them.
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet()) {
            delete group->GetSheet();
            group->SetSheet(nullptr);
        }
    }
    if (m_pDataConnection)
        dataMgr().Disconnect(m_pDataConnection);
}

DWORD CLyrDoc::CurrentSheetListVersion()
{
    return static_cast<DWORD>(Edition::kSheetListVersion);
}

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

CSheet* CLyrDoc::CreateSheetObject(DWORD typeKey, SheetType type, bool independence, CArcObjectsLayerInfo*)
{
    // The sheet classes register themselves by name; a class not built into this library
    // leaves the group with a plain sheet.
    std::unique_ptr<CSheet> sheet;
    if (CRuntimeClass* runtimeClass = CRuntimeClass::FromName(SheetClassName(typeKey, type))) {
        if (runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CSheet))) {
            CObject* made = runtimeClass->CreateObject();
            sheet.reset(static_cast<CSheet*>(made));
        }
    }
    if (!sheet)
        sheet = std::make_unique<CSheet>();
    sheet->SetAOIIndependent(independence);
    sheet->SetDocument(this);
    return sheet.release();
}

int CLyrDoc::SerializeSheets(CArchive& ar)
{
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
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
            if (!group->GetSheet()) {
                CSheet* sheet = CreateSheetObject(group->GetEntityTypeKey(), group->GetSheetType(), true, nullptr);
                sheet->SetRecordFields(m_Attributes.GetDataPath(), group->GetGroupName(), group->GetSheetType(),
                                       group->GetEntityDesc());
                group->SetSheet(sheet);
            }
            if (!group->GetSheet()->SerializeSheet(ar, group->GetEntityDesc(), m_Attributes.GetStoredDataPath()))
                result = 0;
        }
        if (CurrentSheetListVersion() >= 3)
            m_ReadOnlyStatus.Serialize(ar);
        return result;
    }

    const DWORD version = CPeekableArchive::DoVersioning(ar, kSheetListTag, CurrentSheetListVersion());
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
    try {
        const CString folder = m_Attributes.GetDataPath();
        while (!pending.empty()) {
            CObjectGroupData* group = pending.front();
            const DWORD key = group->GetEntityTypeKey();
            delete group->GetSheet();
            group->SetSheet(nullptr);
            bool hasPrefix = false;
            const char* className = SheetClassName(key, group->GetSheetType(), &hasPrefix);
            std::unique_ptr<CSheet> sheet(CreateSheetObject(key, group->GetSheetType(), true, nullptr));
            if (hasPrefix && std::strcmp(sheet->GetRuntimeClass()->m_lpszClassName, className) != 0) {
                // The record starts with a part of a class this library lacks; read as a plain
                // sheet it would be misread, and stored again it would lose that part.
                AfxThrowArchiveException(CArchiveException::badClass, ArchiveFilePath(ar));
            }
            if (sheet->SerializeSheet(ar, group->GetEntityDesc(), folder)) {
                group->SetSheet(sheet.release());
                groups.AddTail(group);
            } else {
                dropped.push_back(group->GetGroupName());
                delete group;
                result = 0;
            }
            pending.pop_front();
        }
        if (version == 1) {
            m_EntityCorrections.Serialize(ar);
        } else {
            m_EntityCorrections.RemoveAll();
            m_EntityCorrections.SetRead(false);
        }
        if (version >= 3)
            m_ReadOnlyStatus.Serialize(ar);
    } catch (...) {
        putBack();
        throw;
    }

    m_DroppedGroups = dropped;
    if (!m_DroppedGroups.empty())
        KeepLayerFileOfDroppedGroups(ArchiveFilePath(ar));
    return result;
}

void CLyrDoc::KeepLayerFileOfDroppedGroups(const CString& filePath)
{
    namespace fs = std::filesystem;
    m_strKeptLayerFile.Empty();
    std::error_code error;
    if (!filePath.IsEmpty() && fs::is_regular_file(filePath.GetString(), error)) {
        // A fresh name beside the layer file; an earlier kept copy is never overwritten.
        for (int n = 1; n < 1000 && m_strKeptLayerFile.IsEmpty(); ++n) {
            CString candidate;
            if (n == 1)
                candidate.Format("%s.kept", filePath);
            else
                candidate.Format("%s.kept%d", filePath, n);
            if (fs::exists(candidate.GetString(), error))
                continue;
            if (fs::copy_file(filePath.GetString(), candidate.GetString(), fs::copy_options::none, error))
                m_strKeptLayerFile = candidate;
            else
                break;
        }
    }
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
    SafeMessage(text, "Error Opening Layer", MB_OK | MB_ICONEXCLAMATION);
}

bool CLyrDoc::ConfirmGeometryUpdate(CLyrDoc*, const CString& question, DWORD)
{
    return SafeMessage(question, "Update Coordinates", MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL;
}

bool CLyrDoc::ObtainGeometryUpdateAccess(CLyrDoc* document)
{
    if (document && document->GetLayerAccess() >= mpLayerWrite)
        return true;
    // Exclusive access is asked of the document's current reference; without one the edit
    // mode cannot be had.
    SafeMessage("Edit mode cannot be obtained for layer.\n\nCannot make geometry changes to entities.\n", nullptr,
                MB_OK | MB_ICONSTOP);
    return false;
}

// --- What the sheets ask of their document ----------------------------------------------------

BOOL CLyrDoc::Store()
{
    // The layer-file writer of the document takes this place; until then nothing is written.
    return FALSE;
}

CDataConnection* CLyrDoc::GetDataConnection()
{
    mo::RegisterMapObjects();
    CString dataPath = m_Attributes.GetDataPath();
    CDataMgr::CorrectPath(dataPath);
    if (m_pDataConnection) {
        CString folder = m_pDataConnection->GetDatabase();
        CDataMgr::CorrectPath(folder);
        if (folder.CompareNoCase(dataPath) == 0)
            return m_pDataConnection;
        dataMgr().Disconnect(m_pDataConnection);
    }
    m_pDataConnection = dataMgr().Connect(dataPath);
    return m_pDataConnection;
}

bool CLyrDoc::GetAOIExtents(CTExtents& extents) const
{
    CString area, rest;
    CLayerNameHelper::SplitRelativePath(GetLayerName(), area, rest);
    if (!area.IsEmpty()) {
        std::unique_ptr<COVAoiItemData> item(COVProjectInfo::Aoi(area));
        if (!item)
            return false;
        extents = item->Extents();
    } else {
        extents = COVProjectInfo::ExtentsJr(COVProjectInfo::kStoredSystem);
    }
    const CTCoordSys* system = m_Attributes.GetCoordSys();
    if (extents.isInitialized() && system && extents.transform(*system) == 0)
        return extents.isInitialized() != 0;
    return false;
}

CString CLyrDoc::GetDisplayName() const
{
    return CLayerNameHelper::GetDisplayName(GetLayerName());
}

CEntityCorrections* CLyrDoc::GetEntityCorrections(DWORD typeId)
{
    if (CEntityCorrections* corrections = m_EntityCorrections.Lookup(typeId))
        return corrections;
    if (!CEntityDesc::IsCorrectedType(typeId))
        return nullptr;
    m_EntityCorrections.SetAt(typeId, std::make_unique<CEntityCorrections>(typeId));
    return m_EntityCorrections.Lookup(typeId);
}

bool CLyrDoc::HasDeviatedWells() const
{
    return m_Attributes.GetObjectGroupExists(MakeEntityTypeKey(2000, 5)) != FALSE;
}

COleDispatchDriver* CLyrDoc::CreateSearchObject(const tagDPNT2D* points, long count, short& type)
{
    if (!points || count < 1)
        return nullptr;
    mo::RegisterMapObjects();
    const bool closed = count > 2 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y;
    type = count == 1 ? 21 : closed ? 23 : 22;
    if (type == 21) {
        auto point = std::make_unique<CMoPoint>();
        if (!point->CreateDispatch("MapObjects2.Point"))
            return nullptr;
        point->SetXYZM(points[0].x, points[0].y, 0.0, 0.0);
        return point.release();
    }
    std::unique_ptr<COleDispatchDriver> shape;
    LPDISPATCH partsDispatch = nullptr;
    if (type == 22) {
        auto line = std::make_unique<CMoLine>();
        if (line->CreateDispatch("MapObjects2.Line"))
            partsDispatch = line->GetParts();
        shape = std::move(line);
    } else {
        auto polygon = std::make_unique<CMoPolygon>();
        if (polygon->CreateDispatch("MapObjects2.Polygon"))
            partsDispatch = polygon->GetParts();
        shape = std::move(polygon);
    }
    CMoParts parts(partsDispatch, TRUE);
    CMoPoints vertices;
    if (!parts.m_lpDispatch || !vertices.CreateDispatch("MapObjects2.Points"))
        return nullptr;
    const long used = type == 23 ? count - 1 : count;  // a polygon's ring is closed by itself
    for (long i = 0; i < used; ++i) {
        CMoPoint point;
        if (!point.CreateDispatch("MapObjects2.Point"))
            continue;
        point.SetXYZM(points[i].x, points[i].y, 0.0, 0.0);
        vertices.Add(point.m_lpDispatch);
    }
    parts.Add(vertices.m_lpDispatch);
    return shape.release();
}

void CLyrDoc::ClearSearchObject(COleDispatchDriver* shape, short type)
{
    if (shape && (type == 21 || type == 22 || type == 23))
        delete shape;
}
