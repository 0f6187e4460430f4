// The shapefile store of a plain sheet: naming, creating, opening in each access mode, closing
// and deleting the set <data folder>/<object-group name>.{shp,shx,dbf,sbn,sbx}.
#include "sheets/Sheet.h"

#include "sheets/FieldExchangePlan.h"

#include "formats/DataConnection.h"
#include "formats/FastShapeFile.h"
#include "formats/ReprojectShapefile.h"
#include "formats/TableDescList.h"
#include "frame/ORVStatistics.h"
#include "frame/Utilities.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/PlainFileName.h"
#include "platform/com/OleException.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/win/UIService.h"
#include "sheets/MoBounds.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/SDEDriverUpgrade.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/SDEConnectionInfo.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

namespace {

// Characters that cannot stand in a file name; each becomes an underscore.
constexpr char kInvalidFileNameChars[] = ".\\/:*?\"<>|";

// Every file a shapefile set of ours may have beside its base name: shapes, shape index,
// table, the two spatial-index files, the index this platform builds in their place, and the
// projection and code-page companions.
constexpr const char* kSetExtensions[] = {".shp", ".shx", ".dbf", ".sbn", ".sbx", ".qix", ".prj", ".cpg", ".shp.xml"};

// Adds one table's fields to a new map-object table description from index first on.
void DescribeFields(CMoTableDesc& table, const CTableDesc& fields, short first)
{
    for (int i = 0; i < fields.GetFieldCount(); ++i) {
        const CFieldDesc* field = fields.GetField(i);
        const short index = static_cast<short>(first + i);
        table.SetFieldName(index, field->GetName(0));
        switch (field->GetType()) {
        case mpFieldLong:
            table.SetFieldType(index, mpFieldLong);
            table.SetFieldPrecision(index, field->GetWidth());
            break;
        case mpFieldDouble:
            table.SetFieldType(index, mpFieldDouble);
            table.SetFieldPrecision(index, field->GetWidth());
            table.SetFieldScale(index, field->GetDecimals());
            break;
        case mpFieldDate:
            table.SetFieldType(index, mpFieldDate);
            table.SetFieldLength(index, 15);
            break;
        case mpFieldString:
            table.SetFieldType(index, mpFieldString);
            table.SetFieldLength(index, field->GetWidth());
            break;
        case mpFieldBoolean:
            table.SetFieldType(index, mpFieldBoolean);
            break;
        default:
            table.SetFieldType(index, 0);
            break;
        }
    }
}

// A base name that stays inside its folder.
bool IsPlainBaseName(const CString& name)
{
    return !name.IsEmpty() && name != "." && name != ".." && name.Find('/') < 0 && name.Find('\\') < 0;
}

// The set of that name on a connection; the caller owns the reference. Null when absent.
LPDISPATCH FindSet(CDataConnection& connection, const CString& name)
{
    CMoDataConnection driver(connection.m_lpDispatch, FALSE);
    return driver.FindGeoDataset(name);
}

// Moves an ArcSDE layer that the 8.x driver cannot reach to the 9.1 driver and looks it up
// again with the credentials the sheet took from its connection. Found, the settings keep the
// new server and no credentials; a miss puts the server, user and password back as they were.
// Returns the set found (caller owns it) or null.
LPDISPATCH UpgradeSDEDriver(CSheet& sheet, CSheetAccessException* error)
{
    auto* sde = dynamic_cast<CSDEDriverUpgrade*>(&sheet);
    if (!sde)
        return nullptr;
    CSDEConnectionInfo* settings = sde->GetSDEConnectionInfo();
    if (!settings)
        return nullptr;
    const CString oldServer = settings->GetServer();
    if (oldServer.Find("sde8") < 0)
        return nullptr;
    const CString oldUser = settings->GetUser();
    CString oldPassword = settings->GetPassword();

    sheet.Disconnect();
    const int colon = oldServer.Find(':');
    settings->SetServer(CString("sde91:") + (colon >= 0 ? oldServer.Mid(colon + 1) : CString()));
    settings->SetUser(sde->GetConnectionUser());
    settings->SetPassword(sde->GetConnectionPassword());
    LPDISPATCH found = nullptr;
    try {
        if (CDataConnection* connection = sheet.GetDataConnection(error))
            found = FindSet(*connection, sheet.GetGroupName());
    } catch (CException* e) {
        e->Delete();
    }
    if (!found) {
        sheet.Disconnect(); // the next open starts again from the settings
        settings->SetServer(oldServer);
        settings->SetUser(oldUser);
        settings->SetPassword(oldPassword);
        oldPassword.Empty();
        return nullptr;
    }
    oldPassword.Empty();
    settings->SetUser("");
    settings->SetPassword("");

    CString text;
    text.Format("The SDE layer '%s' was automatically\nupgraded from the 8.x to 9.1 driver because\nit was "
                "determined that the 8.x driver would not\noperate correctly for the SDE server.",
                sheet.GetGroupName());
    SafeMessageBox(text, "Mapstead", MB_OK | MB_ICONINFORMATION);
    // The new server reaches the layer file with the next store the document may make.
    if (ISheetDocument* document = sheet.GetDocument())
        document->StoreChangedSheetSettings();
    return found;
}

} // namespace

void CSheet::MakeValidFileName(CString& name)
{
    // The rule every name read back from a layer file follows, so that a group is found again
    // under the name it was made with; then the characters file names elsewhere refuse.
    name = MakePlainFileName(name);
    for (const char* c = kInvalidFileNameChars; *c; ++c)
        name.Replace(*c, '_');
}

bool CSheet::CloseFiles()
{
    // Records written one at a time left their index for the end of write access.
    if (m_OpenMode == mpSheetWrite)
        RebuildIndexIfDirty();
    CloseObjectFiles();
    // A closed store has no writer and no open mode left: a later open starts afresh.
    CloseFastShapeFile();
    if (m_OpenMode == mpSheetExclusive && m_nExclusiveOpenCount > 0)
        --m_nExclusiveOpenCount;
    m_OpenMode = mpSheetNone;
    return true;
}

bool CSheet::ReferenceDataFiles(CString& folder)
{
    m_strDataFolder = folder;
    return SetupMOObjects(nullptr);
}

CString CSheet::MakeObjectGroupName(SheetType, const CEntityDesc* desc, const char*)
{
    if (!desc)
        return CString();
    CString name;
    name.Format("%u-%u-%s", static_cast<unsigned>(EntityTypeMajor(desc->GetTypeKey())),
                static_cast<unsigned>(EntityTypeMinor(desc->GetTypeKey())), desc->GetName());
    MakeValidFileName(name);
    return name;
}

bool CSheet::CreateFiles(CEntityDesc* desc)
{
    TakeEntityDesc(desc);
    if (desc) {
        m_bHasZ = desc->GetZType() == mpZNodes;
        m_strMeasureField.Empty();
        m_bHasMeasure = desc->GetMeasureInfo(m_strMeasureField);
    }
    return CreateObjectFiles();
}

bool CSheet::CreateObjectFiles()
{
    if (m_strObjectGroupName.IsEmpty() || !m_pEntityDesc)
        return false;
    CDataConnection* connection = GetDataConnection(nullptr);
    if (!connection)
        return false;
    try {
        if (LPDISPATCH existing = FindSet(*connection, m_strObjectGroupName)) {
            existing->Release();
            CString text;
            text.Format("Existing Shapefile found while attempting to create entity:\nLayer: '%s'\nEntity: "
                        "'%s'\n\nYou may need to delete the shapefiles manually.",
                        m_pLyrDoc ? m_pLyrDoc->GetDisplayName() : CString(), m_strObjectGroupName);
            SafeMessageBox(text, "Entity Creation Problem", MB_OK);
            return false;
        }
        CMoTableDesc table;
        if (!table.CreateDispatch("MapObjects2.TableDesc"))
            return false;
        const CTableDesc& base = CEntityMgr::m_BaseObjectTable;
        const CTableDesc* own = m_pEntityDesc->GetTableDesc();
        table.SetFieldCount(static_cast<short>(base.GetFieldCount() + (own ? own->GetFieldCount() : 0)));
        DescribeFields(table, base, 0);
        if (own)
            DescribeFields(table, *own, static_cast<short>(base.GetFieldCount()));
        CMoDataConnection driver(connection->m_lpDispatch, FALSE);
        COleVariant hasZ(m_bHasZ), hasMeasure(m_bHasMeasure);
        CMoGeoDataset created(driver.AddGeoDataset(m_strObjectGroupName, m_nShapeType, table.m_lpDispatch, hasZ,
                                                   hasMeasure),
                              TRUE);
        return created.m_lpDispatch != nullptr;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

bool CSheet::AccessFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode != mpSheetNone && (m_strDataFolder.IsEmpty() || m_strObjectGroupName.IsEmpty()))
        return false;
    const mpSheetAccess previous = m_OpenMode;
    if (!OpenObjectFiles(mode, error)) {
        AccessFiles(previous, nullptr);
        return false;
    }
    // A description that carries a node table next to its object table keeps the earlier
    // write mode unless the set has Z or measure values.
    const bool keepWriteMode =
        !m_bHasZ && !m_bHasMeasure && m_pEntityDesc && m_pEntityDesc->GetNodeTableDesc() != nullptr;
    if (!keepWriteMode)
        m_WriteMode = mode;

    if (!m_bRecomputeAfterLoad || mode <= mpSheetNone)
        return true;
    bool failed = false;
    if (mode == mpSheetExclusive) {
        // The recomputation needs the map objects, which exclusive mode releases.
        if (AccessFiles(mpSheetRead, nullptr))
            return AccessFiles(mpSheetExclusive, error);
        failed = true;
    }
    if (m_nRecordSchema < 3) {
        long next = 0;
        if (m_pRecordset) {
            if (m_SheetType == stExternal) {
                next = GetHighFeatureID();
            } else {
                CORVStatistics statistics;
                next = m_pRecordset->CalculateStatistics("UniqueId", statistics)
                           ? static_cast<long>(statistics.m_maximum)
                           : -1;
            }
        }
        m_nNextUniqueID = next == -1 ? 0 : next;
    }
    XYZPt min, max;
    GetExtents(min, max);
    m_bRecomputeAfterLoad = false;
    if (failed) {
        AccessFiles(previous, nullptr);
        return false;
    }
    return true;
}

bool CSheet::OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode < mpSheetNone || mode > mpSheetExclusive)
        mode = mpSheetNone;
    if (mode == m_OpenMode)
        return true;

    if (mode < mpSheetExclusive && m_pFastShapeFile) {
        CloseObjectFiles();
        CloseFastShapeFile();
    }
    // Records the writer appended (here or when the document closed the writers) are indexed
    // before the sheet leaves exclusive mode, also when it closes: the set's next reader then
    // finds its spatial index.
    const bool appended = mode < mpSheetExclusive && m_bAppendedUnindexed;
    bool setUp = false;
    if (!m_pGeoDataset && mode != mpSheetNone) {
        if (!SetupMOObjects(error)) {
            CloseObjectFiles();
            m_nExclusiveOpenCount = 0;
            m_OpenMode = mpSheetNone;
            return false;
        }
        setUp = true;
    } else if (!m_pGeoDataset && appended) {
        // Closing: the objects are set up only to build the index. A set that cannot be set up
        // now is closed all the same, as before.
        setUp = SetupMOObjects(nullptr);
    }
    try {
        // Setting the objects up builds a missing index, and closing the writer deleted it.
        if (appended && !setUp)
            BuildIndex(TRUE, FALSE);
        if (appended)
            m_bAppendedUnindexed = false;
        if (m_OpenMode == mpSheetExclusive) {
            // Leaving exclusive mode closes its edit scope, with or without open map objects.
            if (m_pRecordset && m_pGeoDataset) {
                m_pRecordset->SetAutoFlush(TRUE);
                m_pRecordset->StopEditing();
                m_pGeoDataset->SetAllowSharing(FALSE);
            }
            if (m_nExclusiveOpenCount > 0)
                --m_nExclusiveOpenCount;
            RebuildIndexIfDirty();
        }
        switch (mode) {
        case mpSheetNone:
            if (m_pRecordset && m_OpenMode >= mpSheetRead)
                m_pRecordset->StopEditing();
            RebuildIndexIfDirty();
            CloseObjectFiles();
            break;
        case mpSheetRead:
            if (m_pRecordset)
                m_pRecordset->StopEditing();
            RebuildIndexIfDirty();
            break;
        case mpSheetWrite:
            break;
        case mpSheetExclusive:
            m_nNextFeatureID = GetHighFeatureID();
            if (m_SheetType == stExternal || m_SheetType == stSDE)
                m_nNextUniqueID = m_nNextFeatureID;
            if (m_pGeoDataset)
                m_pGeoDataset->SetAllowSharing(FALSE);
            if (m_pRecordset)
                m_pRecordset->SetAutoFlush(FALSE);
            ++m_nExclusiveOpenCount;
            break;
        }
    } catch (CException* e) {
        e->Delete();
        CloseObjectFiles();
        m_nExclusiveOpenCount = 0;
        m_OpenMode = mpSheetNone;
        return false;
    }
    m_OpenMode = mode;

    if (mode != mpSheetExclusive)
        return true;
    // Exclusive mode appends straight to the files: the map objects let go of them.
    CloseObjectFiles();
    if (m_pEntityDesc) {
        CTableDescList tables;
        tables.AddTail(const_cast<CTableDesc*>(&CEntityMgr::m_BaseObjectTable));
        if (m_pEntityDesc->GetTableDesc())
            tables.AddTail(m_pEntityDesc->GetTableDesc());
        m_pFastShapeFile.reset(CreateFastShapeFileForGeoType(m_pEntityDesc->GetGeometryType(), m_strDataFolder,
                                                             m_strObjectGroupName, tables, m_bHasMeasure,
                                                             m_strMeasureField, m_bHasZ));
        tables.RemoveAll(); // the list does not own the tables
    }
    if (!m_pFastShapeFile) {
        m_OpenMode = mpSheetNone;
        m_nExclusiveOpenCount = 0;
        return false;
    }
    return true;
}

void CSheet::CloseFastShapeFile()
{
    if (!m_pFastShapeFile)
        return;
    const bool appended = m_pFastShapeFile->HasAppended();
    m_pFastShapeFile.reset();
    if (appended) {
        DeleteSpatialIndexFiles(m_strDataFolder, m_strObjectGroupName);
        m_bAppendedUnindexed = true;
    }
}

bool CSheet::DeleteFiles()
{
    // Only this group's own files: the literal base name with each known extension. A
    // pattern would also reach other groups whose names begin the same way.
    if (!IsPlainBaseName(m_strObjectGroupName) || m_strDataFolder.IsEmpty())
        return false;
    bool deleted = true;
    for (const char* extension : kSetExtensions) {
        CString path;
        MakeFilePath(path);
        path += extension;
        if (std::remove(path) != 0 && errno != ENOENT)
            deleted = false;
    }
    return deleted;
}

CDataConnection* CSheet::GetDataConnection(CSheetAccessException*)
{
    return m_pLyrDoc ? m_pLyrDoc->GetDataConnection() : nullptr;
}

bool CSheet::SetupMOObjects(CSheetAccessException* error)
{
    CloseObjectFiles();
    try {
        CDataConnection* connection = GetDataConnection(error);
        if (!connection)
            return false;
        // A reprojection of the set that a crash cut short is finished (or undone) first.
        if (m_SheetType != stSDE && !m_strDataFolder.IsEmpty() && IsPlainBaseName(m_strObjectGroupName))
            CompleteInterruptedReprojection(m_strDataFolder, m_strObjectGroupName);
        LPDISPATCH set = FindSet(*connection, m_strObjectGroupName);
        if (!set)
            set = UpgradeSDEDriver(*this, error);
        if (!set)
            return false;
        m_pGeoDataset = std::make_unique<CMoGeoDataset>(set, TRUE);
        m_pGeoDataset->SetAllowSharing(FALSE);
        m_pMapLayer.reset(GetNewMapLayer());
        if (!m_pMapLayer || !m_pMapLayer->GetValid()) {
            CloseObjectFiles();
            return false;
        }
        RefreshRecordset();
        if (!m_pFields) {
            CloseObjectFiles();
            return false;
        }
        BuildIndex(FALSE, FALSE);
        return true;
    } catch (CException* e) {
        // The engine's reason (a set whose files cannot be read names the file) goes to the caller.
        if (error)
            error->SetMessage(e->GetErrorMessage());
        e->Delete();
        CloseObjectFiles();
        return false;
    }
}

bool CSheet::CloseObjectFiles()
{
    m_pFieldPlan.reset();
    m_pFields.reset();
    m_pRecordset.reset();
    m_pMapLayer.reset();
    m_pGeoDataset.reset();
    return true;
}

CMoMapLayer* CSheet::GetNewMapLayer() const
{
    if (!m_pGeoDataset)
        return nullptr;
    try {
        auto layer = std::make_unique<CMoMapLayer>();
        if (!layer->CreateDispatch("MapObjects2.MapLayer"))
            return nullptr;
        layer->SetGeoDataset(m_pGeoDataset->m_lpDispatch);
        layer->SetTag(m_strDataFolder);
        if (!layer->GetValid())
            return nullptr;
        return layer.release();
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    }
}

void CSheet::RaiseExclusiveOpenCount()
{
    if (m_nExclusiveOpenCount < SHRT_MAX)
        ++m_nExclusiveOpenCount;
}

void CSheet::LowerExclusiveOpenCount()
{
    if (m_nExclusiveOpenCount > 0)
        --m_nExclusiveOpenCount;
}

void CSheet::RebuildIndexIfDirty()
{
    if (m_nExclusiveOpenCount == 0 && m_bRecordsChanged && m_pMapLayer) {
        BuildIndex(FALSE, FALSE);
        m_bRecordsChanged = 0;
    }
}

bool CSheet::ExistRecords()
{
    return m_pRecordset && m_pRecordset->GetCount() != 0;
}
