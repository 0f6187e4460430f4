/*
 * Opens a shapefile or an ArcSDE layer through MapObjects, answers questions about its extent,
 * fields, size and contour spacing, and can rewrite a shapefile in another coordinate system. Both
 * Connect overloads open a data connection and leave the rest to FinishConnect, which fills the
 * members that the queries read. Disconnect drops these members again but keeps folder and name.
 * UpdateCoords closes the set, has the files rewritten and connects again, so pointers taken from
 * the members earlier do not survive it.
 */
#include "sheets/ShapeFileInfo.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "formats/DataConnection.h"
#include "formats/ReprojectShapefile.h"
#include "frame/Edition.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/ORVStatistics.h"
#include "frame/Utilities.h"
#include "platform/com/OleException.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "sheets/MoBounds.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "sheets/Sheet.h"
#include "sheets/ShapefileHeaderBox.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Shape type codes that GetGeoType maps to 0, 1 and 2; GetTableDesc meets the same codes as the
// types of geometry columns.
constexpr long kPointShapes = 21;
constexpr long kLineShapes = 22;
constexpr long kPolygonShapes = 23;

// Map-object field types.
constexpr long kMoLong = 3;
constexpr long kMoDouble = 5;
constexpr long kMoDate = 7;
constexpr long kMoString = 8;
constexpr long kMoBoolean = 11;

// What other failures of the map objects are shown as, naming the operation.
HRESULT ReportUnhandled(const char* operation)
{
    CString text;
    text.Format("Unhandled error occurred accessing MapObjects.\nLithoscape::ShapeFileInfo.cpp::%s()", operation);
    SafeMessageBox(text, "Error", MB_OK | MB_ICONSTOP);
    return E_FAIL;
}

// An exception of the map objects: their own report for OLE failures, the fixed text otherwise.
HRESULT ReportException(CException* e, const char* operation)
{
    // The kind is noted first because the exception is deleted before the result is chosen. This
    // function disposes of the exception, so callers must not touch it afterwards.
    const bool ole = e->IsKindOf(RUNTIME_CLASS(COleException)) || e->IsKindOf(RUNTIME_CLASS(COleDispatchException));
    if (ole)
        e->ReportError();
    e->Delete();
    return ole ? E_FAIL : ReportUnhandled(operation);
}

// The number of digits behind the point of "%lf" after trailing zeros go.
int Decimals(double value)
{
    // "%lf" writes six decimals, so the result lies between 0 and 6. 12.5 becomes "12.500000", is
    // cut back to "12.5" and gives 1; 10 is cut back to "10." and gives 0.
    CString text;
    text.Format("%lf", value);
    const int point = text.Find('.');
    if (point < 0)
        return 0;
    int end = text.GetLength();
    while (end > point + 1 && text[end - 1] == '0')
        --end;
    return end - point - 1;
}

// The folder's last name in the form users read it.
CString LayerLabel(const CString& folder)
{
    // ReverseFind gives -1 for a separator that is not there, so the larger value is the last
    // separator of either kind. Without one the whole text is the name.
    const int slash = std::max(folder.ReverseFind('/'), folder.ReverseFind('\\'));
    return CLayerNameHelper::GetDisplayName(slash < 0 ? folder : folder.Mid(slash + 1));
}

} // namespace

CShapeFileInfo::CShapeFileInfo() = default;

CShapeFileInfo::~CShapeFileInfo()
{
    Disconnect();
}

HRESULT CShapeFileInfo::Connect(const char* folder, const char* name)
{
    // An open set is kept and the arguments are ignored; opening another one needs Disconnect
    // first.
    if (m_bConnected)
        return S_OK;
    auto connection = std::make_unique<CDataConnection>();
    if (!connection->CreateDispatch("MapObjects2.DataConnection"))
        return E_FAIL;
    // FALSE leaves the reference with connection, which outlives this wrapper.
    CMoDataConnection driver(connection->m_lpDispatch, FALSE);
    try {
        driver.SetDatabase(folder ? folder : "");
        if (!driver.Connect())
            return E_FAIL;
    } catch (CException* e) {
        return ReportException(e, "Connect");
    }
    // Stored after the driver has connected, so a failure above leaves the object without a
    // connection.
    m_pConnection = std::move(connection);
    const HRESULT result = FinishConnect(name);
    // The folder is remembered just for a set that opened; UpdateCoords builds its file paths from
    // it.
    if (result == S_OK)
        m_strFolder = folder ? folder : "";
    return result;
}

HRESULT CShapeFileInfo::Connect(const CSDEConnectionInfo* settings, const char* name)
{
    if (m_bConnected)
        return S_OK;
    auto connection = std::make_unique<CSDEDataConnection>();
    if (!connection->CreateDispatch("MapObjects2.DataConnection"))
        return E_FAIL;
    try {
        // The settings have to be in place before the driver connects.
        CSDEDataConnection::SetConnectionInfo(settings, *connection);
        CMoDataConnection driver(connection->m_lpDispatch, FALSE);
        if (!driver.Connect())
            return E_FAIL;
    } catch (CException* e) {
        return ReportException(e, "Connect");
    }
    m_pConnection = std::move(connection);
    // A server layer has no folder, so one left from an earlier shapefile is cleared.
    m_strFolder.Empty();
    return FinishConnect(name);
}

HRESULT CShapeFileInfo::FinishConnect(const char* name)
{
    try {
        CMoDataConnection driver(m_pConnection->m_lpDispatch, FALSE);
        m_pGeoDataset = std::make_unique<CMoGeoDataset>(driver.FindGeoDataset(name ? name : ""), TRUE);
        auto layer = std::make_unique<CMoMapLayer>();
        // A name that is not found gives a dataset without a dispatch. Disconnect then drops what
        // has been built so far, the connection included.
        if (!m_pGeoDataset->m_lpDispatch || !layer->CreateDispatch("MapObjects2.MapLayer")) {
            Disconnect();
            return E_FAIL;
        }
        layer->SetGeoDataset(m_pGeoDataset->m_lpDispatch);
        m_pMapLayer = std::move(layer);
        m_nShapeType = CMoShapeExt::GetShapeType(m_pMapLayer->m_lpDispatch);
        // GetProperty writes a BOOL for VT_BOOL, which is wider than bool, so the values go
        // through BOOL variables first.
        BOOL hasZ = FALSE, hasMeasure = FALSE;
        m_pGeoDataset->GetProperty(2, VT_BOOL, &hasZ);
        m_pGeoDataset->GetProperty(3, VT_BOOL, &hasMeasure);
        m_bHasZ = hasZ != FALSE;
        m_bHasMeasure = hasMeasure != FALSE;
        m_pRecordset = std::make_unique<CMoRecordsetEx>(m_pMapLayer->GetRecords());
        // Counted once here; GetContourInfo and UpdateCoords use the stored number.
        m_nRecordCount = m_pRecordset->GetCount();
        m_pTableDesc = std::make_unique<CMoTableDesc>(m_pRecordset->GetTableDesc(), TRUE);
        m_pFields = std::make_unique<CMoFields>(m_pRecordset->GetFields(), TRUE);
        m_pExtent = std::make_unique<CMoRectangle>(m_pMapLayer->GetExtent(), TRUE);
        m_strName = name ? name : "";
        // Set last, so the object counts as connected just when all the members above are filled.
        m_bConnected = true;
        return S_OK;
    } catch (CException* e) {
        const HRESULT result = ReportException(e, "Connect");
        // Drops the members filled before the exception, so that a later Connect starts afresh.
        Disconnect();
        return result;
    }
}

HRESULT CShapeFileInfo::Disconnect()
{
    // Releases in the reverse order of FinishConnect, the connection last. Folder and name stay,
    // and a repeated call has nothing left to release.
    m_pExtent.reset();
    m_pFields.reset();
    m_pTableDesc.reset();
    m_pRecordset.reset();
    m_pMapLayer.reset();
    m_pGeoDataset.reset();
    m_pConnection.reset();
    m_bConnected = false;
    return S_OK;
}

int CShapeFileInfo::GetGeoType(long shapeType)
{
    switch (shapeType) {
    case kPointShapes: return 0;
    case kLineShapes: return 1;
    case kPolygonShapes: return 2;
    // UpdateCoords relies on the negative value to refuse other shape types.
    default: return -1;
    }
}

HRESULT CShapeFileInfo::GetExtents(double& minX, double& minY, double& maxX, double& maxY)
{
    if (!m_bConnected || !m_pExtent || !m_pExtent->m_lpDispatch)
        return E_FAIL;
    try {
        // Left and bottom are the minimum, right and top the maximum. After a failure the four
        // outputs may be partly written.
        minX = m_pExtent->GetLeft();
        maxX = m_pExtent->GetRight();
        minY = m_pExtent->GetBottom();
        maxY = m_pExtent->GetTop();
        return S_OK;
    } catch (CException* e) {
        return ReportException(e, "GetExtents");
    }
}

HRESULT CShapeFileInfo::ExtentsIntersects(const CTExtents& extents, int& answer)
{
    answer = 0;
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.getExtents(top, bottom, right, left))
        return E_FAIL;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (GetExtents(minX, minY, maxX, maxY) != S_OK)
        return E_FAIL;
    // The boxes meet when they overlap in x and in y. Touching edges count: a set from 0 to 10 and
    // extents from 10 to 20 in x give 1 if y overlaps too.
    answer = minX <= right && left <= maxX && minY <= top && bottom <= maxY ? 1 : 0;
    return S_OK;
}

// Builds a new table description that the caller owns; on failure result stays null.
HRESULT CShapeFileInfo::GetTableDesc(CTableDesc*& result, CMoTableDesc& table, int sdeNaming)
{
    result = nullptr;
    if (!table.m_lpDispatch)
        return E_FAIL;
    try {
        const short count = table.GetFieldCount();
        if (count <= 0)
            return E_FAIL;
        auto desc = std::make_unique<CTableDesc>(sdeNaming ? "SDE" : "ShapeFile");
        for (short i = 0; i < count; ++i) {
            const CString name = table.GetFieldName(i);
            const long type = table.GetFieldType(i);
            int fieldType = 0, width = 0, decimals = 0;
            switch (type) {
            case kMoLong:
            case kMoDouble:
            case kMoBoolean:
                width = static_cast<int>(table.GetFieldPrecision(i));
                decimals = static_cast<int>(table.GetFieldScale(i));
                // A double without decimals is described as a whole number: scale 3 gives
                // mpFieldDouble, scale 0 gives mpFieldLong.
                fieldType = type == kMoDouble && decimals != 0 ? mpFieldDouble
                            : type == kMoBoolean                ? mpFieldBoolean
                                                                : mpFieldLong;
                break;
            case kMoDate:
                fieldType = mpFieldDate;
                width = static_cast<int>(table.GetFieldLength(i));
                break;
            case kMoString:
                fieldType = mpFieldString;
                // One more than the reported length: a text field of 20 gets the width 21.
                width = static_cast<int>(table.GetFieldLength(i)) + 1;
                break;
            case kPointShapes:
            case kLineShapes:
            case kPolygonShapes:
                // Geometry columns come along without decimals, as the table reports them.
                fieldType = static_cast<int>(type);
                width = static_cast<int>(table.GetFieldLength(i));
                break;
            default:
                // Columns of other types are left out, so the result can have fewer fields than
                // the table and positions need not match.
                continue;
            }
            desc->AddField(CFieldDesc(name, name, fieldType, width, decimals, 4));
        }
        // Released at the very end, so an exception in the loop frees the half-built table.
        result = desc.release();
        return S_OK;
    } catch (CException* e) {
        return ReportException(e, "GetTableDesc");
    }
}

HRESULT CShapeFileInfo::GetTableDesc(CTableDesc*& result)
{
    result = nullptr;
    if (!m_pTableDesc)
        return E_FAIL;
    return GetTableDesc(result, *m_pTableDesc, 0);
}

std::uint64_t CShapeFileInfo::GetFilesSize(const char* folder, const char* name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The dot belongs to the prefix so that "wells" counts wells.shp and wells.dbf but not
    // wells2.shp.
    const std::string prefix = std::string(name ? name : "") + ".";
    std::uint64_t total = 0;
    // Works with error codes instead of exceptions: a folder that cannot be opened gives 0, and a
    // failure on the way ends the walk with the sum so far.
    for (fs::directory_iterator it(folder ? folder : "", error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A separate code, so that one file whose size cannot be read is left out without ending
        // the loop.
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        if (!sizeError)
            total += size;
    }
    return total;
}

bool CShapeFileInfo::GetContourInfo(const char* field, double& minimum, double& maximum, double& interval)
{
    minimum = maximum = interval = 0;
    if (!m_bConnected || m_nShapeType != kLineShapes || !m_pRecordset)
        return false;
    try {
        CORVStatistics statistics;
        if (!m_pRecordset->CalculateStatistics(field, statistics))
            return false;
        minimum = statistics.m_minimum;
        maximum = statistics.m_maximum;
        // Two digits more than the finer of the two limits: 100.5 and 250.25 have 1 and 2
        // decimals, which gives 4.
        const int precision = std::max(Decimals(minimum), Decimals(maximum)) + 2;

        // Looks at half the records and at most 1000: 300 records give 150, 5000 give 1000. A
        // single record gives 0 and so no interval.
        const long walk = std::min(m_nRecordCount / 2, 1000L);
        double best = DBL_MAX;
        double previous = 0;
        bool havePrevious = false;
        m_pRecordset->MoveFirst();
        for (long n = 0; n < walk && !m_pRecordset->GetEOF(); ++n, m_pRecordset->MoveNext()) {
            if (CSheet::IsHiddenRecord(*m_pRecordset))
                continue;
            double value = 0;
            m_pRecordset->GetValue(field, value);
            if (havePrevious) {
                // The interval is the smallest step between neighbouring visible records. The
                // values 100, 110, 110, 130 give steps of 10, 0 and 20, and so 10; equal
                // neighbours are skipped, as they say nothing about the spacing.
                const double step = std::fabs(value - previous);
                if (step > 0 && step < best)
                    best = step;
            }
            previous = value;
            havePrevious = true;
        }
        // No step was found, for instance because the values are all equal. Minimum and maximum
        // are already set by then.
        if (best == DBL_MAX)
            return false;
        CString format, text;
        // A precision of 4 makes the format "%.4lf". Going through text rounds away the noise of
        // the subtraction, so 4.9999999999 becomes 5.
        format.Format("%%.%dlf", precision);
        text.Format(format, best);
        interval = std::atof(text);
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

HRESULT CShapeFileInfo::UpdateCoords(const CTCoordSys* from, const CTCoordSys* to)
{
    // Needs an open set of points, lines or polygons.
    if (!m_bConnected || GetGeoType(m_nShapeType) < 0)
        return E_FAIL;
    if (!Edition::HasOwnShapefileIO()) {
        // The in-place rewrite is built on the library's own shapefile code, which this edition
        // lacks: the set is left as it is.
        CString text;
        text.Format("This edition of the library cannot reproject the shapefile \"%s\" in place.\n\n"
                    "The shapefile has not been changed.",
                    m_strName.GetString());
        SafeMessageBox(text, "Problem", MB_OK | MB_ICONSTOP);
        return E_FAIL;
    }

    CUpdateCoordsysDlg dialog;
    {
        CLithoscapeDLLState resources;
        dialog.Create(CUpdateCoordsysDlg::IDD);
    }
    dialog.SetLayer(LayerLabel(m_strFolder));
    dialog.SetEntityName(m_strName);
    dialog.ShowWindow(SW_SHOW);

    long code = 0;
    if (!from || !from->isInitialized())
        code = cobrant::kBadSourceSystem;
    else if (!to || !to->isInitialized())
        code = cobrant::kBadTargetSystem;
    else {
        // A trial transform that checks the pair of systems before any file is touched. The first
        // nonzero code is kept and skips the rewrite.
        CTTransform transform;
        code = transform.setSourceSystem(*from);
        if (code == 0)
            code = transform.setTargetSystem(*to);
        if (code == 0)
            code = transform.getInitError();
    }

    if (code == 0) {
        // Starts as an inside-out box, so that the first point replaces both ends.
        // UpdateShapefileHeaders recognises a box that no point has changed by the minimum lying
        // above the maximum.
        m_MinPt[0] = m_MinPt[1] = m_MinPt[2] = DBL_MAX;
        m_MaxPt[0] = m_MaxPt[1] = m_MaxPt[2] = -DBL_MAX;
        const long count = m_nRecordCount;
        const int geometry = GetGeoType(m_nShapeType);
        // Copies, because Connect assigns to m_strFolder and m_strName, and its arguments must not
        // point into the strings it overwrites.
        const CString folder = m_strFolder, name = m_strName;
        // The set is closed before its files are rewritten.
        Disconnect();
        // The set is replaced only when every record moved; a started run goes to its end.
        class Progress final : public IReprojectProgress
        {
        public:
            explicit Progress(CUpdateCoordsysDlg& dialog) : m_dialog(dialog) {}
            bool SetProgress(int percent) override
            {
                m_dialog.SetProgress(percent);
                return true;
            }

        private:
            CUpdateCoordsysDlg& m_dialog;
        } progress(dialog);
        code = ReprojectShapefile(folder, name, m_bHasZ, m_bHasMeasure, nullptr, 0, nullptr, nullptr, nullptr, m_MinPt,
                                  m_MaxPt, geometry, count, from, to, &progress, nullptr);
        // Turned into kFailure, which brings the general message below but none from the transform
        // library.
        if (code == kReprojectCancelled)
            code = cobrant::kFailure;
        // The spatial index describes the old coordinates; BuildIndex makes a new one further
        // down.
        DeleteSpatialIndexFiles(folder, name);
        // Connects again after a failed rewrite too, so the object is not left closed without an
        // attempt.
        const HRESULT reconnected = Connect(folder, name);
        if (code == 0 && !UpdateShapefileHeaders())
            code = cobrant::kFailure;
        if (code == 0 && reconnected != S_OK)
            code = cobrant::kFailure;
        if (code == 0 && m_pMapLayer) {
            try {
                // A failing index build is swallowed and does not turn the finished rewrite into
                // an error.
                m_pMapLayer->BuildIndex(TRUE);
            } catch (CException* e) {
                e->Delete();
            }
        }
    }

    // Codes other than kFailure get the library's own message first; the general text follows in
    // both cases.
    if (code != 0 && code != cobrant::kFailure)
        CTErrorMsg::MsgBox(static_cast<int>(code));
    if (code != 0) {
        CString text;
        text.Format("Unable to complete coordinate transformation.\nThe \"%s\" shapefile has not been completely "
                    "updated to the new coordinate system.\nYou should probably restore your backup of the \"%s\" "
                    "layer or delete it and try again.",
                    m_strName.GetString(), m_strFolder.GetString());
        SafeMessageBox(text, "Error", MB_OK | MB_ICONSTOP);
    }
    dialog.DestroyWindow();
    return code == 0 ? S_OK : E_FAIL;
}

bool CShapeFileInfo::UpdateShapefileHeaders()
{
    // Without a record the rewrite's own header stands.
    if (m_MinPt[0] > m_MaxPt[0] || m_MinPt[1] > m_MaxPt[1])
        return true;
    const CString base = BuildPathName(m_strFolder, m_strName);
    // Copied for the same reason as in UpdateCoords: Connect writes to both members.
    const CString folder = m_strFolder, name = m_strName;
    Disconnect();
    // Both files carry the bounding box in their header. If the .shp cannot be written, the .shx
    // is not tried.
    const bool written = UpdateShapefileHeader(base + ".shp") && UpdateShapefileHeader(base + ".shx");
    // Connect stands first in the condition so that the set is reopened even when writing failed.
    return Connect(folder, name) == S_OK && written;
}

bool CShapeFileInfo::UpdateShapefileHeader(const char* path)
{
    CString error;
    // Writes the x and y bounds; the third element of the box is not used here.
    if (WriteShapefileHeaderBox(path, m_MinPt[0], m_MinPt[1], m_MaxPt[0], m_MaxPt[1], error))
        return true;
    CString text;
    text.Format("'%s' could not be opened!\n%s (%d)", path, error.GetString(), errno);
    SafeMessageBox(text, "Error!", MB_OK | MB_ICONEXCLAMATION);
    return false;
}
