// CCADFileInfo: the four kinds of feature of a CAD drawing, opened together or not at all.
#include "sheets/CADFileInfo.h"

#include "platform/com/OleException.h"
#include "platform/win/UIService.h"
#include "sheets/MoRecordsetEx.h"

namespace {

// Opens the area, line, point and text features of one CAD drawing through MapObjects and keeps
// what it learns about each. Connect works in passes over all four kinds: connections, data sets,
// layers, records with their counts, then table descriptions, fields and extents, each pass
// building on the earlier ones. The connected flag, folder and name are set only at the end, and a
// failure in any pass releases everything through Disconnect. The count and extent getters then
// answer from the stored results.
constexpr const char* kPrefixes[] = {"[CADArea]", "[CADLine]", "[CADPoint]", "[CADText]"};

// Either kind of slash at the end of the folder is accepted, so "C:/maps" and "a.dwg" give
// "C:/maps/a.dwg" without a doubled separator. An empty folder adds no slash, which would
// otherwise turn a bare name into a path from the root.
CString Joined(const CString& folder, const CString& name)
{
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/' && path[path.GetLength() - 1] != '\\')
        path += "/";
    return path + name;
}

template <class T>
std::unique_ptr<T> CopyDriver(const std::unique_ptr<T>& driver)
{
    return driver ? std::make_unique<T>(*driver) : nullptr;
}

} // namespace

const CString g_strCADExtensions = "*.dxf;*.dwg;*.dgn";

CCADFileInfo::CCADFileInfo(const CCADFileInfo& other)
{
    CopyFrom(other);
}

CCADFileInfo& CCADFileInfo::operator=(const CCADFileInfo& other)
{
    if (this != &other) {
        // The old references have to go first: CopyFrom assigns records only when the source has
        // some, so it relies on a target whose holders are empty. The self-assignment test above
        // keeps this call from emptying the source.
        Disconnect();
        CopyFrom(other);
    }
    return *this;
}

void CCADFileInfo::CopyFrom(const CCADFileInfo& other)
{
    for (int i = 0; i < kKinds; ++i) {
        const Kind& from = other.m_Kinds[i];
        Kind& to = m_Kinds[i];
        to.connection = CopyDriver(from.connection);
        to.geoDataset = CopyDriver(from.geoDataset);
        to.layer = CopyDriver(from.layer);
        if (from.records && from.records->m_lpDispatch)
            to.records = std::make_unique<CMoRecordsetEx>(static_cast<const CMoRecordset&>(*from.records));
        to.count = from.count;
        to.tableDesc = CopyDriver(from.tableDesc);
        to.fields = CopyDriver(from.fields);
        to.extent = CopyDriver(from.extent);
    }
    m_bConnected = other.m_bConnected;
    m_strFolder = other.m_strFolder;
    m_strName = other.m_strName;
}

CCADFileInfo::~CCADFileInfo()
{
    Disconnect();
}

// The pattern list is consumed from its end. For "DWG" the first pass compares "dgn", cuts the
// list to "*.dxf;*.dwg", and the second pass matches "dwg". When no semicolon is left, the first
// pattern has been tried and the loop stops.
bool CCADFileInfo::IsThisACADExtension(CString& ext)
{
    CString list = g_strCADExtensions;
    while (!list.IsEmpty()) {
        const int dot = list.ReverseFind('.');
        if (dot >= 0 && list.Mid(dot + 1).CompareNoCase(ext) == 0)
            return true;
        const int semicolon = list.ReverseFind(';');
        if (semicolon < 0)
            break;
        list = list.Left(semicolon);
    }
    return false;
}

long CCADFileInfo::Connect(CString& folder, CString& name)
{
    // An open object returns success without comparing folder or name, so call Disconnect before
    // opening another drawing.
    if (m_bConnected)
        return 0;
    try {
        for (int i = 0; i < kKinds; ++i) {
            auto connection = std::make_unique<COleDispatchDriver>();
            COleException error;
            if (!connection->CreateDispatch("MapObjects2.DataConnection", &error))
                AfxThrowOleException(error.m_sc ? error.m_sc : E_FAIL);
            m_Kinds[i].connection = std::move(connection);
            // The driver only borrows the pointer (FALSE), because the holder in m_Kinds owns the
            // reference. The same holds for the borrowed driver in the next pass.
            CMoDataConnection driver(m_Kinds[i].connection->m_lpDispatch, FALSE);
            // The prefix selects the kind of feature, as in "[CADLine]" followed by the folder.
            // kPrefixes must therefore keep the order of the kArea, kLine, kPoint and kText
            // enumerators that index m_Kinds.
            driver.SetDatabase(CString(kPrefixes[i]) + folder);
            driver.Connect();
        }
        for (Kind& kind : m_Kinds) {
            CMoDataConnection driver(kind.connection->m_lpDispatch, FALSE);
            // A kind whose data set isn't found keeps a null holder, and its layer is given a null
            // data set below.
            if (LPDISPATCH set = driver.FindGeoDataset(name))
                kind.geoDataset = std::make_unique<COleDispatchDriver>(set, TRUE);
        }
        for (Kind& kind : m_Kinds) {
            auto layer = std::make_unique<CMoMapLayer>();
            if (!layer->CreateDispatch("MapObjects2.MapLayer")) {
                Disconnect();
                return E_FAIL;
            }
            kind.layer = std::move(layer);
            kind.layer->SetGeoDataset(kind.geoDataset ? kind.geoDataset->m_lpDispatch : nullptr);
        }
        for (Kind& kind : m_Kinds) {
            kind.records = std::make_unique<CMoRecordsetEx>(kind.layer->GetRecords());
            // The count is stored here, so GetRecordCount needs no call to the map objects.
            kind.count = kind.records->GetCount();
        }
        for (Kind& kind : m_Kinds)
            if (LPDISPATCH table = kind.records->GetTableDesc())
                kind.tableDesc = std::make_unique<COleDispatchDriver>(table, TRUE);
        for (Kind& kind : m_Kinds)
            if (LPDISPATCH fields = kind.records->GetFields())
                kind.fields = std::make_unique<COleDispatchDriver>(fields, TRUE);
        for (Kind& kind : m_Kinds)
            if (LPDISPATCH extent = kind.layer->GetExtent())
                kind.extent = std::make_unique<CMoRectangle>(extent, TRUE);
        m_strFolder = folder;
        m_strName = name;
        m_bConnected = true;
        return 0;
    } catch (COleDispatchException* e) {
        // The text has to be built before the exception is deleted, since it comes from the
        // exception's own strings. An exception without a description shows "unknown error".
        CString text;
        if (!e->m_strSource.IsEmpty())
            text = e->m_strSource + " - ";
        text += e->m_strDescription.IsEmpty() ? CString("unknown error") : e->m_strDescription;
        AfxMessageBox(text, MB_OK, e->m_strHelpFile.IsEmpty() ? 0 : e->m_dwHelpContext);
        e->Delete();
    } catch (COleException* e) {
        e->ReportError();
        e->Delete();
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("Unhandled error occurred accessing MapObjects.\nLithoscape;CCADFileInfo::Connect()", MB_OK);
    }
    // The three handlers fall through to here, so that kinds opened before the failure are
    // released too.
    Disconnect();
    return E_FAIL;
}

long CCADFileInfo::Disconnect()
{
    long result = 0;
    try {
        // Each object is released before its holder goes, so that a release that raises is
        // reported here rather than in a destructor.
        for (Kind& kind : m_Kinds) {
            // The casts give the braced list a single element type, without which the loop
            // wouldn't compile. Null holders and holders without an object are skipped, so this
            // also works after a partly finished Connect.
            for (COleDispatchDriver* driver : {kind.geoDataset.get(), kind.connection.get(),
                                               static_cast<COleDispatchDriver*>(kind.extent.get()),
                                               kind.fields.get(), kind.tableDesc.get(),
                                               static_cast<COleDispatchDriver*>(kind.records.get()),
                                               static_cast<COleDispatchDriver*>(kind.layer.get())})
                if (driver && driver->m_lpDispatch) {
                    // A release that raises is not tried again on the same object.
                    LPDISPATCH object = driver->DetachDispatch();
                    object->Release();
                }
        }
    } catch (CMemoryException* e) {
        e->ReportError();
        e->Delete();
        result = E_FAIL;
    } catch (COleException* e) {
        e->ReportError();
        e->Delete();
        result = E_FAIL;
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("Unhandled error occurred accessing MapObjects.\nLithoscape::CADFileInfo::Disconnect()", MB_OK);
        result = E_FAIL;
    } catch (...) {
        AfxMessageBox("Unhandled error occurred accessing MapObjects.\nLithoscape::CADFileInfo::Disconnect()", MB_OK);
        result = E_FAIL;
    }
    // Holders detached above have nothing left to release. If a release raised and ended the loop
    // early, the objects it didn't reach are released by these resets.
    for (Kind& kind : m_Kinds) {
        kind.geoDataset.reset();
        kind.connection.reset();
        kind.extent.reset();
        kind.fields.reset();
        kind.tableDesc.reset();
        kind.records.reset();
        kind.layer.reset();
    }
    m_bConnected = false;
    return result;
}

long CCADFileInfo::GetRecordCount(SheetType type) const
{
    switch (type) {
    case stCADPoint: return m_Kinds[kPoint].count;
    case stCADArea: return m_Kinds[kArea].count;
    case stCADText: return m_Kinds[kText].count;
    default: return m_Kinds[kLine].count;
    }
}

long CCADFileInfo::GetExtents(double& top, double& bottom, double& right, double& left, int featureType)
{
    if (!m_bConnected)
        return E_FAIL;
    // Types 1 to 3 pick lines, points and texts, and any other value, such as 0 or 7, falls back
    // to areas, so the index stays inside the array.
    const Kind& kind = m_Kinds[featureType == 1 ? kLine : featureType == 2 ? kPoint : featureType == 3 ? kText : kArea];
    if (!kind.extent)
        return E_FAIL;
    try {
        // The edges are written one after another, so a read that raises can leave some of them
        // changed. Callers should use them only when the result is 0.
        top = kind.extent->GetTop();
        bottom = kind.extent->GetBottom();
        right = kind.extent->GetRight();
        left = kind.extent->GetLeft();
        return 0;
    } catch (COleException* e) {
        e->ReportError();
        e->Delete();
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("Unhandled error occurred accessing MapObjects.\nLithoscape::CADFileInfo::GetExtents()", MB_OK);
    }
    return E_FAIL;
}

// Disconnect leaves folder and name alone, so the path of the last successful Connect stays
// available after it.
CString CCADFileInfo::GetCADFile() const
{
    return Joined(m_strFolder, m_strName);
}
