/*
 * Describes where a map layer comes from (a file of some kind or an SDE database), stores that
 * description in an archive and uses it to add the layer to an ArcObjects view. AddToView passes
 * the source to the view's component and keeps the id it answers in the layer handle; the file
 * kinds share AddFile and ReloadFile for this. Each class serializes its parent's part first, then
 * its own version number and fields, so the order of reads must match the order of writes.
 * CopyVirtual duplicates a description through a base reference by creating the same run-time
 * class and letting AssignVirtual copy the fields.
 */
#include "formats/ArcObjectsLayerInfo.h"

#include "formats/ArcObjectsView.h"
#include "formats/DataConnection.h"
#include "formats/DataMgr.h"
#include "frame/FileNameParts.h"
#include "platform/com/Bstr.h"
#include "platform/mfc/Archive.h"
#include "siblings/entivel/SDEConnectionInfo.h"

// The serial macros also give each class the CreateObject support that CopyVirtual depends on.
IMPLEMENT_SERIAL(CArcObjectsLayerInfo, CObject, 1)
IMPLEMENT_SERIAL(CAOFileLayerInfo, CArcObjectsLayerInfo, 1)
IMPLEMENT_SERIAL(CAORasterFileLayerInfo, CAOFileLayerInfo, 1)
IMPLEMENT_SERIAL(CAOCADFileLayerInfo, CAOFileLayerInfo, 1)
IMPLEMENT_SERIAL(CAOLYRFileLayerInfo, CAOFileLayerInfo, 1)
IMPLEMENT_SERIAL(CAOSDELayerInfo, CArcObjectsLayerInfo, 1)

namespace {

// Versions of each class's part of the archive.
constexpr int kBaseVersion = 3;
// Each number covers only its own class's fields, so one class can gain a field without changing
// the others' versions.
constexpr int kFileVersion = 1;
constexpr int kKindVersion = 1;
constexpr int kLYRVersion = 2;
constexpr int kSDEVersion = 1;

/// Stores the id the component answered in the handle (its low 32 bits); false when the call
/// failed (the handle is left as it was).
bool TakeLayerID(HRESULT hr, LONGLONG id, CArcObjectsLayer& layer)
{
    if (FAILED(hr))
        return false;
    // The mask keeps the low half of the 64-bit id: 0x100000005 is stored as 5. Going through an
    // unsigned type keeps a negative id's bits well defined.
    layer.LayerID(static_cast<DWORD>(static_cast<ULONGLONG>(id) & 0xFFFFFFFFu));
    return true;
}

} // namespace

// --- CArcObjectsLayerInfo ---------------------------------------------------------------------------------

CArcObjectsLayerInfo::CArcObjectsLayerInfo() = default;

CArcObjectsLayerInfo::CArcObjectsLayerInfo(aoLayerType type) : m_eLayerType(type) {}

// CObject is not copyable in MFC, so its default constructor is called and the fields are taken
// over by Copy.
CArcObjectsLayerInfo::CArcObjectsLayerInfo(const CArcObjectsLayerInfo& other) : CObject()
{
    Copy(other);
}

CArcObjectsLayerInfo::~CArcObjectsLayerInfo() = default;

void CArcObjectsLayerInfo::Copy(const CArcObjectsLayerInfo& source)
{
    // The sheet path is copied here but not written by Serialize. After loading, it has to be set
    // again before a copied file's location can be built.
    m_strPathToSheet = source.m_strPathToSheet;
    m_eLayerType = source.m_eLayerType;
    m_bFileCopied = source.m_bFileCopied;
    m_strSpatialReference = source.m_strSpatialReference;
    m_bUseSpatialReference = source.m_bUseSpatialReference;
}

// The layer type is stored as its number, so existing aoLayerType values must keep their meaning.
// A new field goes after the last one, with a higher kBaseVersion and a version test on reading.
void CArcObjectsLayerInfo::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << kBaseVersion << static_cast<int>(m_bFileCopied) << static_cast<int>(m_eLayerType)
           << m_strSpatialReference << static_cast<int>(m_bUseSpatialReference);
        return;
    }
    int version = 0, copied = 0, type = 0;
    ar >> version >> copied >> type;
    m_bFileCopied = copied;
    m_eLayerType = static_cast<aoLayerType>(type);
    // Version 1 ends after the type, version 2 adds the spatial reference and version 3 the flag
    // for using it. Reading a version 2 archive thus takes the text and leaves the flag as it was;
    // reading more would consume the next class's data.
    if (version >= 2)
        ar >> m_strSpatialReference;
    if (version >= 3) {
        int use = 1;
        ar >> use;
        m_bUseSpatialReference = use;
    }
}

// Each derived class overrides this to copy its own fields as well. The overrides ignore a source
// that is not of their class.
void CArcObjectsLayerInfo::AssignVirtual(const CArcObjectsLayerInfo& source)
{
    Copy(source);
}

CString CArcObjectsLayerInfo::GetDescriptiveName() const
{
    return CString();
}

// The base has nothing to add, so it reports success and leaves the handle alone.
bool CArcObjectsLayerInfo::AddToView(CArcObjectsView*, CArcObjectsLayer&)
{
    return true;
}

bool CArcObjectsLayerInfo::ReloadLayer(CArcObjectsView*, CArcObjectsLayer&)
{
    return true;
}

// Returns a new object that the caller must delete. Given a CAOSDELayerInfo through a base
// reference, it makes another CAOSDELayerInfo, not a bare base object. The result is null when the
// class cannot be created dynamically.
CArcObjectsLayerInfo* CArcObjectsLayerInfo::CopyVirtual(const CArcObjectsLayerInfo& source)
{
    CObject* made = source.GetRuntimeClass()->CreateObject();
    if (!made)
        return nullptr;
    // The static_cast below relies on this check, since CreateObject promises no more than a
    // CObject.
    if (!made->IsKindOf(RUNTIME_CLASS(CArcObjectsLayerInfo))) {
        delete made;
        return nullptr;
    }
    auto* copy = static_cast<CArcObjectsLayerInfo*>(made);
    copy->AssignVirtual(source);
    return copy;
}

// --- CAOFileLayerInfo ----------------------------------------------------------------------------------------

CAOFileLayerInfo::CAOFileLayerInfo() = default;

CAOFileLayerInfo::CAOFileLayerInfo(aoLayerType type) : CArcObjectsLayerInfo(type) {}

CAOFileLayerInfo::CAOFileLayerInfo(const CAOFileLayerInfo& other) : CArcObjectsLayerInfo(other)
{
    Copy(other);
}

CAOFileLayerInfo::~CAOFileLayerInfo() = default;

// The parent's Copy is named in full, because this class's Copy hides it.
void CAOFileLayerInfo::Copy(const CAOFileLayerInfo& source)
{
    CArcObjectsLayerInfo::Copy(source);
    m_strFileName = source.m_strFileName;
    m_strCurrentFullPath = source.m_strCurrentFullPath;
}

// Only the file name as given is stored. The current full path is worked out again by AddToView,
// as it depends on the sheet's folder.
void CAOFileLayerInfo::Serialize(CArchive& ar)
{
    CArcObjectsLayerInfo::Serialize(ar);
    if (ar.IsStoring()) {
        ar << kFileVersion << m_strFileName;
        return;
    }
    int version = 0;
    ar >> version >> m_strFileName;
}

// A source of another kind, such as an SDE description, changes nothing, and the caller is not
// told.
void CAOFileLayerInfo::AssignVirtual(const CArcObjectsLayerInfo& source)
{
    if (source.IsKindOf(RUNTIME_CLASS(CAOFileLayerInfo)))
        Copy(static_cast<const CAOFileLayerInfo&>(source));
}

CString CAOFileLayerInfo::GetDescriptiveName() const
{
    return "ESRI ArcGIS File";
}

// Only works out m_strCurrentFullPath; neither the view nor the handle is touched. A file that was
// not copied is used where it lies. A copied one is looked for beside the sheet: with the sheet
// path "C:/maps" and the file "D:/data/parcels", the result is "C:/maps/parcels".
bool CAOFileLayerInfo::AddToView(CArcObjectsView*, CArcObjectsLayer&)
{
    m_strCurrentFullPath.Empty();
    if (m_bFileCopied == 0) {
        m_strCurrentFullPath = m_strFileName;
        return true;
    }
    // A copied file lies in the sheet's folder under its own name.
    m_strCurrentFullPath = m_strPathToSheet;
    // Either kind of slash counts as an ending, so no second separator is added.
    if (m_strCurrentFullPath.IsEmpty() || (m_strCurrentFullPath.Right(1) != "/" && m_strCurrentFullPath.Right(1) != "\\"))
        m_strCurrentFullPath += "/";
    m_strCurrentFullPath += CFileNameParts(m_strFileName).GetName();
    return true;
}

// A plain file has no kind to pass to the component, so it cannot be reloaded; the derived kinds
// override this.
bool CAOFileLayerInfo::ReloadLayer(CArcObjectsView*, CArcObjectsLayer&)
{
    return false;
}

// Shared by the kinds that add no fields of their own and store only a version after the file
// part.
void CAOFileLayerInfo::SerializeWithKindVersion(CArchive& ar)
{
    // The class name in the call is essential: a plain Serialize(ar) would dispatch to the derived
    // override, which calls back here without end.
    CAOFileLayerInfo::Serialize(ar);
    if (ar.IsStoring()) {
        ar << kKindVersion;
        return;
    }
    int version = 0;
    ar >> version;
}

// The view must not be null. False means that the component refused the file or something threw;
// the handle then keeps its old id.
bool CAOFileLayerInfo::AddFile(CArcObjectsView* view, CArcObjectsLayer& layer, long kind)
{
    // Named in full for two reasons: it refreshes the path before the component gets it, and a
    // virtual call would reach the derived AddToView, which calls AddFile again without end.
    CAOFileLayerInfo::AddToView(view, layer);
    try {
        _com_ptr_t<IArcObjectsView>& component = view->GetView();
        // The _bstr_t owns the string for the length of the call; the component only gets its
        // pointer.
        _bstr_t path(m_strCurrentFullPath);
        LONGLONG id = 0;
        const HRESULT hr = component->AddFileLayer(static_cast<LONG>(kind), path.GetBSTR(), &id);
        return TakeLayerID(hr, id, layer);
    } catch (...) {
        return false;
    }
}

// Uses the path left by the last AddFile and does not work it out again, so the layer must have
// been added first. After loading from an archive the path has not been restored.
bool CAOFileLayerInfo::ReloadFile(CArcObjectsView* view, CArcObjectsLayer& layer, long kind)
{
    try {
        _com_ptr_t<IArcObjectsView>& component = view->GetView();
        _bstr_t path(m_strCurrentFullPath);
        LONGLONG id = 0;
        // The handle's present id tells the component which layer to reload. The id answered
        // replaces it on success, and on failure the old one stays.
        const HRESULT hr = component->ReloadFileLayer(static_cast<LONG>(kind), path.GetBSTR(), layer.WideID(), &id);
        return TakeLayerID(hr, id, layer);
    } catch (...) {
        return false;
    }
}

// --- Raster, CAD and layer files ------------------------------------------------------------------------------

CAORasterFileLayerInfo::CAORasterFileLayerInfo() : CAOFileLayerInfo(aoLayerRasterFile) {}
CAORasterFileLayerInfo::CAORasterFileLayerInfo(const CAORasterFileLayerInfo& other) : CAOFileLayerInfo(other) {}
CAORasterFileLayerInfo::CAORasterFileLayerInfo(const CAOFileLayerInfo& file) : CAOFileLayerInfo(file) {}
CAORasterFileLayerInfo::~CAORasterFileLayerInfo() = default;

void CAORasterFileLayerInfo::Serialize(CArchive& ar)
{
    SerializeWithKindVersion(ar);
}

// Only another raster description is accepted, not a plain file one. The cast picks the file
// class's Copy, which covers what a raster description stores.
void CAORasterFileLayerInfo::AssignVirtual(const CArcObjectsLayerInfo& source)
{
    if (source.IsKindOf(RUNTIME_CLASS(CAORasterFileLayerInfo)))
        Copy(static_cast<const CAOFileLayerInfo&>(source));
}

CString CAORasterFileLayerInfo::GetDescriptiveName() const
{
    return "ESRI ArcGIS Raster File";
}

bool CAORasterFileLayerInfo::AddToView(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    return AddFile(view, layer, aoFileRaster);
}

bool CAORasterFileLayerInfo::ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    return ReloadFile(view, layer, aoFileRaster);
}

CAOCADFileLayerInfo::CAOCADFileLayerInfo() : CAOFileLayerInfo(aoLayerCADFile) {}
CAOCADFileLayerInfo::CAOCADFileLayerInfo(const CAOCADFileLayerInfo& other) : CAOFileLayerInfo(other) {}
CAOCADFileLayerInfo::CAOCADFileLayerInfo(const CAOFileLayerInfo& file) : CAOFileLayerInfo(file) {}
CAOCADFileLayerInfo::~CAOCADFileLayerInfo() = default;

void CAOCADFileLayerInfo::Serialize(CArchive& ar)
{
    SerializeWithKindVersion(ar);
}

// A raster or layer file source is ignored here, although all of them share the file class.
void CAOCADFileLayerInfo::AssignVirtual(const CArcObjectsLayerInfo& source)
{
    if (source.IsKindOf(RUNTIME_CLASS(CAOCADFileLayerInfo)))
        Copy(static_cast<const CAOFileLayerInfo&>(source));
}

CString CAOCADFileLayerInfo::GetDescriptiveName() const
{
    return "ESRI ArcGIS CAD File";
}

bool CAOCADFileLayerInfo::AddToView(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    return AddFile(view, layer, aoFileCAD);
}

bool CAOCADFileLayerInfo::ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    return ReloadFile(view, layer, aoFileCAD);
}

CAOLYRFileLayerInfo::CAOLYRFileLayerInfo() : CAOFileLayerInfo(aoLayerLYRFile) {}

// The base constructor copies only the file part, so the contents type is taken over separately.
CAOLYRFileLayerInfo::CAOLYRFileLayerInfo(const CAOLYRFileLayerInfo& other) : CAOFileLayerInfo(other)
{
    m_eContentsType = other.m_eContentsType;
}

CAOLYRFileLayerInfo::CAOLYRFileLayerInfo(const CAOFileLayerInfo& file) : CAOFileLayerInfo(file) {}

CAOLYRFileLayerInfo::~CAOLYRFileLayerInfo() = default;

void CAOLYRFileLayerInfo::Copy(const CAOLYRFileLayerInfo& source)
{
    CAOFileLayerInfo::Copy(source);
    m_eContentsType = source.m_eContentsType;
}

// Writes its own version and contents type instead of using SerializeWithKindVersion, because this
// kind has a field to store.
void CAOLYRFileLayerInfo::Serialize(CArchive& ar)
{
    CAOFileLayerInfo::Serialize(ar);
    if (ar.IsStoring()) {
        ar << kLYRVersion << static_cast<int>(m_eContentsType);
        return;
    }
    int version = 0;
    ar >> version;
    // Set before the version test, so a version 1 archive, which has no contents type, does not
    // leave an earlier value in a reused object.
    m_eContentsType = aoLYRUnknown;
    if (version >= 2) {
        int contents = 0;
        ar >> contents;
        m_eContentsType = static_cast<aoLYRContentsType>(contents);
    }
}

void CAOLYRFileLayerInfo::AssignVirtual(const CArcObjectsLayerInfo& source)
{
    if (source.IsKindOf(RUNTIME_CLASS(CAOLYRFileLayerInfo)))
        Copy(static_cast<const CAOLYRFileLayerInfo&>(source));
}

// The name follows what the layer file contains. A value without a case, including the unknown
// type given to version 1 archives, gets the general name.
CString CAOLYRFileLayerInfo::GetDescriptiveName() const
{
    switch (m_eContentsType) {
    case aoLYRWebMapService:
        return "ESRI ArcGIS Web Map Service";
    case aoLYRRasterImage:
        return "ESRI ArcGIS Raster Image";
    case aoLYRCADLayer:
        return "ESRI ArcGIS CAD Layer";
    case aoLYRServerConnection:
        return "ESRI ArcGIS Server Connection";
    case aoLYRODBCConnection:
        return "ESRI ArcGIS ODBC Layer Connection";
    case aoLYRSDEConnection:
        return "ESRI ArcGIS SDE Layer Connection";
    case aoLYRShapeFileWrapper:
        return "ESRI ArcGIS ShapeFile LYR wrapper";
    default:
        return "ESRI ArcGIS LYR File";
    }
}

bool CAOLYRFileLayerInfo::AddToView(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    return AddFile(view, layer, aoFileLYR);
}

bool CAOLYRFileLayerInfo::ReloadLayer(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    return ReloadFile(view, layer, aoFileLYR);
}

// --- CAOSDELayerInfo ------------------------------------------------------------------------------------------

CAOSDELayerInfo::CAOSDELayerInfo()
    : CArcObjectsLayerInfo(aoLayerSDE), m_pConnectionInfo(std::make_unique<CSDEConnectionInfo>())
{
}

CAOSDELayerInfo::CAOSDELayerInfo(const CAOSDELayerInfo& other) : CArcObjectsLayerInfo(other)
{
    Copy(other);
}

CAOSDELayerInfo::~CAOSDELayerInfo() = default;

// The settings are duplicated, so the two descriptions never share one object; a source without
// settings yields empty ones. The new settings are complete before the old ones are released, so
// copying an object to itself works.
void CAOSDELayerInfo::Copy(const CAOSDELayerInfo& source)
{
    CArcObjectsLayerInfo::Copy(source);
    m_strLayerName = source.m_strLayerName;
    m_pConnectionInfo = std::make_unique<CSDEConnectionInfo>(
        source.m_pConnectionInfo ? *source.m_pConnectionInfo : CSDEConnectionInfo());
}

void CAOSDELayerInfo::Serialize(CArchive& ar)
{
    CArcObjectsLayerInfo::Serialize(ar);
    // Both directions need a settings object, because its fields sit between the version and the
    // layer name in the archive.
    if (!m_pConnectionInfo)
        m_pConnectionInfo = std::make_unique<CSDEConnectionInfo>();
    if (ar.IsStoring()) {
        ar << kSDEVersion;
        m_pConnectionInfo->Serialize(ar);
        ar << m_strLayerName;
        return;
    }
    int version = 0;
    ar >> version;
    // The settings read their own fields and must consume exactly what they wrote, or the layer
    // name after them is read from the wrong place.
    m_pConnectionInfo->Serialize(ar);
    ar >> m_strLayerName;
}

void CAOSDELayerInfo::AssignVirtual(const CArcObjectsLayerInfo& source)
{
    if (source.IsKindOf(RUNTIME_CLASS(CAOSDELayerInfo)))
        Copy(static_cast<const CAOSDELayerInfo&>(source));
}

CString CAOSDELayerInfo::GetDescriptiveName() const
{
    return "ESRI ArcGIS SDE";
}

// The settings are copied, so the caller keeps its own object. Passing the pointer this
// description already holds returns at once.
void CAOSDELayerInfo::SetConnectionInfo(const CSDEConnectionInfo* settings)
{
    if (settings == m_pConnectionInfo.get())
        return;
    // Null empties the settings: a description always has settings to store and copy.
    if (!settings)
        m_pConnectionInfo = std::make_unique<CSDEConnectionInfo>();
    else if (!m_pConnectionInfo)
        m_pConnectionInfo = std::make_unique<CSDEConnectionInfo>(*settings);
    else
        *m_pConnectionInfo = *settings;
}

// Adds the layer under the stored login, or under that of a pooled connection when the settings
// have no password. False covers a refused connection, a failed call and anything thrown; the
// handle then keeps its id.
bool CAOSDELayerInfo::AddToView(CArcObjectsView* view, CArcObjectsLayer& layer)
{
    try {
        CString user = m_pConnectionInfo->GetUser();
        CString password = m_pConnectionInfo->GetPassword();
        if (password.IsEmpty()) {
            // Settings read from a layer file carry no password: the pooled connection finds
            // it in the process's cache or asks the user, once per connection.
            CSDEDataConnection* connection = dataMgr().Connect(m_pConnectionInfo.get(), nullptr);
            if (!connection)
                return false;
            // User and password are taken together so that they belong to the same login, and
            // before Disconnect, after which the connection may no longer be used.
            user = connection->GetUser();
            password = connection->GetPassword();
            dataMgr().Disconnect(connection);
        }
        _com_ptr_t<IArcObjectsView>& component = view->GetView();
        _bstr_t server(m_pConnectionInfo->GetServer()), instance(m_pConnectionInfo->GetInstance()), userText(user),
            passwordText(password), database(m_pConnectionInfo->GetDatabase()),
            version(m_pConnectionInfo->GetVersion()), name(m_strLayerName);
        // passwordText already holds its own copy for the call, so the CString can be emptied
        // first.
        password.Empty();
        LONGLONG id = 0;
        const HRESULT hr =
            component->AddSDELayer(server.GetBSTR(), instance.GetBSTR(), userText.GetBSTR(), passwordText.GetBSTR(),
                                   database.GetBSTR(), version.GetBSTR(), name.GetBSTR(), &id);
        return TakeLayerID(hr, id, layer);
    } catch (...) {
        return false;
    }
}

// Nothing is sent to the component: success is reported and the handle keeps the id that AddToView
// stored.
bool CAOSDELayerInfo::ReloadLayer(CArcObjectsView*, CArcObjectsLayer&)
{
    return true;
}
