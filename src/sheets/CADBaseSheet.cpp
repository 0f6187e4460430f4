// CAD sheets: opening a drawing's features of one kind and drawing them with one symbol.
#include "sheets/CADBaseSheet.h"

#include "formats/DataConnection.h"
#include "platform/com/OleException.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Archive.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/sorvik/PathName.h"

#include <filesystem>

namespace fs = std::filesystem;

// Binds a sheet to features of one drawing, reached through a data connection the sheet owns, and
// gives its map layer a renderer with one default symbol. The drawing's location comes from the
// document's connection, gets the sheet's prefix in front and becomes the database of the sheet's
// own connection. Opening then finds the geo dataset by the object group name and wraps it in a
// map layer, which the extents and the renderer need, so both give 0 before an open. Searches find
// nothing here. MFC exceptions in the create, open and renderer steps end as failure results.
IMPLEMENT_SERIAL(CCADBaseSheet, CSheet, 1)
IMPLEMENT_SERIAL(CCADAreaSheet, CCADBaseSheet, 1)
IMPLEMENT_SERIAL(CCADLineSheet, CCADBaseSheet, 1)
IMPLEMENT_SERIAL(CCADPointSheet, CCADBaseSheet, 1)

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The folder without its last component and the separator before it.
CString CutLastComponent(const CString& folder)
{
    int end = folder.GetLength();
    while (end > 0 && IsSeparator(folder[end - 1]))
        --end;
    while (end > 0 && !IsSeparator(folder[end - 1]))
        --end;
    while (end > 0 && IsSeparator(folder[end - 1]))
        --end;
    return folder.Left(end);
}

// When both folders exist the file system decides, so two spellings or a link to the same folder
// count as equal. Otherwise the normalized paths are compared as text. The error_code overloads
// report a bad path through ec instead of throwing.
bool SameFolder(const CString& a, const CString& b)
{
    std::error_code ec;
    const fs::path first = fs::weakly_canonical(fs::absolute(a.GetString(), ec), ec);
    const fs::path second = fs::weakly_canonical(fs::absolute(b.GetString(), ec), ec);
    if (fs::exists(first, ec) && fs::exists(second, ec))
        return fs::equivalent(first, second, ec);
    return first.lexically_normal() == second.lexically_normal();
}

} // namespace

CCADBaseSheet::CCADBaseSheet() : CCADBaseSheet("") {}

// The connection is kept only when Create succeeds. Otherwise the member stays null, and
// CreateObjectFiles and an opening OpenObjectFiles return false.
CCADBaseSheet::CCADBaseSheet(const char* prefix) : m_strPrefix(prefix)
{
    auto connection = std::make_unique<CDataConnection>();
    if (connection->Create())
        m_pConnection = std::move(connection);
}

CCADBaseSheet::~CCADBaseSheet()
{
    // Closing comes before the reset because the open dataset was found through this connection.
    CCADBaseSheet::CloseObjectFiles();
    m_pConnection.reset();
}

// Moves a stored path under the current project folder, keeping its last two components. With
// stored "/old/job/cad/plan" and project "/new/job/", the old base is "/old/job" (8 characters),
// the tail from index 9 is "cad/plan" and the result is "/new/job/cad/plan". An empty argument, or
// an old base that already is the project folder, returns the stored text unchanged.
CString CCADBaseSheet::RebaseFolder(const CString& stored, const CString& projectFolder)
{
    if (projectFolder.IsEmpty() || stored.IsEmpty())
        return stored;
    const CString native = Sorvik::NativeSeparators(stored);
    const CString old = CutLastComponent(CutLastComponent(native));
    if (!old.IsEmpty() && SameFolder(old, projectFolder))
        return stored;
    // The part after the old base, joined with exactly one separator.
    int start = old.GetLength();
    while (start < native.GetLength() && IsSeparator(native[start]))
        ++start;
    CString rebased = projectFolder;
    // One character is always left, so a project folder that is just the root stays "/" and gets
    // no second separator below.
    while (!rebased.IsEmpty() && IsSeparator(rebased[rebased.GetLength() - 1]) && rebased.GetLength() > 1)
        rebased = rebased.Left(rebased.GetLength() - 1);
    const CString tail = native.Mid(start);
    if (tail.IsEmpty())
        return rebased;
    if (!IsSeparator(rebased[rebased.GetLength() - 1]))
        rebased += "/";
    return rebased + tail;
}

// Types 101 to 106 map in order to styles 2 to 7, for example 103 to 4. Unlisted types, including
// the 0 passed when there is no fill description, give style 1.
short CCADBaseSheet::FillStyleOf(int fillType)
{
    switch (fillType) {
    case 10: case 20: case 30: return 8;
    case 40: case 50: case 60: return 9;
    case 70: case 80: case 90: return 10;
    case 100: return 0;
    case 101: case 102: case 103: case 104: case 105: case 106: return static_cast<short>(fillType - 99);
    default: return 1;
    }
}

short CCADBaseSheet::MarkerStyleOf(int markerStyle)
{
    switch (markerStyle) {
    case 1: return 1;
    case 4: return 3;
    case 6: case 7: case 8: case 9: return 2;
    default: return 0;
    }
}

// Reading must follow the order of writing: version, folder, prefix, reserved text. Only loading
// rebases the folder, so a project that was moved finds its drawings at the new place. The loaded
// prefix replaces the one given to the constructor.
void CCADBaseSheet::SerializeCADPrefix(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(1) << m_strDrawingFolder << m_strPrefix << m_strReserved;
        return;
    }
    int version = 0;
    CString folder;
    ar >> version >> folder >> m_strPrefix >> m_strReserved;
    m_strDrawingFolder = RebaseFolder(folder, COVProjectInfo::Path());
}

// The CAD fields lie ahead of the base record in the archive; swapping the two calls would make
// stored sheets unreadable.
int CCADBaseSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    SerializeCADPrefix(ar);
    return CSheet::SerializeSheet(ar, desc, folder);
}

CString CCADBaseSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    const CString text = name ? name : "";
    // ReverseFind gives -1 when there is no separator, so Mid then starts at 0 and keeps the whole
    // name. A null name gives an empty one.
    const int slash = std::max(text.ReverseFind('/'), text.ReverseFind('\\'));
    return text.Mid(slash + 1);
}

long CCADBaseSheet::SearchByDistance(IDispatch*, CEntities&, tagDPNT2D*, long, double, const char*)
{
    return 0;
}

long CCADBaseSheet::SearchShape(IDispatch*, CEntities&, tagDPNT2D*, long, short, const char*)
{
    return 0;
}

bool CCADBaseSheet::HasEnabledRenderDescs()
{
    return m_pEntityDesc && m_pEntityDesc->GetRenderDescCount() > 0;
}

long CCADBaseSheet::RecreateExtents()
{
    // These checks precede the emptying, so a sheet without a valid layer keeps the extents it
    // had.
    if (!IsAOIIndependent() || !m_pMapLayer || !m_pMapLayer->GetValid())
        return 0;
    EmptyExtents();
    return TakeExtentsOf(m_pMapLayer->GetExtent());
}

bool CCADBaseSheet::CreateFiles(CEntityDesc* desc)
{
    m_pEntityDesc = desc;
    return CreateObjectFiles();
}

// Connects the sheet's own connection to the document's drawing. It does not look up the dataset;
// that waits for OpenObjectFiles.
bool CCADBaseSheet::CreateObjectFiles()
{
    CDataConnection* documentConnection = GetDataConnection(nullptr);
    if (!documentConnection || !m_pConnection)
        return false;
    try {
        m_strDrawingFolder = documentConnection->GetDatabase();
        m_pConnection->SetDatabase(m_strPrefix + m_strDrawingFolder);
        return m_pConnection->Connect() != 0;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

bool CCADBaseSheet::OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode == m_OpenMode)
        return true;
    CDataConnection* documentConnection = GetDataConnection(nullptr);
    if (!documentConnection)
        return false;
    // The dataset is looked up only once. With one already held, a change between open modes just
    // records the new mode.
    if (!m_pGeoDataset && mode != mpSheetNone) {
        if (!m_pConnection)
            return false;
        try {
            // FALSE leaves the reference with m_pConnection; this wrapper must not release it when
            // it goes out of scope.
            CMoDataConnection own(m_pConnection->m_lpDispatch, FALSE);
            if (!own.GetConnected()) {
                m_strDrawingFolder = documentConnection->GetDatabase();
                m_pConnection->SetDatabase(m_strPrefix + m_strDrawingFolder);
                if (!m_pConnection->Connect())
                    return false;
            }
            LPDISPATCH set = own.FindGeoDataset(m_strObjectGroupName);
            if (!set)
                return false;
            auto geoDataset = std::make_unique<CMoGeoDataset>(set, TRUE);
            auto layer = std::make_unique<CMoMapLayer>();
            if (!layer->CreateDispatch("MapObjects2.MapLayer"))
                return false;
            layer->SetGeoDataset(geoDataset->m_lpDispatch);
            layer->SetTag(m_strDataFolder);
            (void)layer->GetValid();
            // The members are set only after each step has succeeded, so an early return leaves no
            // half-built pair; the local owners release what was created.
            m_pGeoDataset = std::move(geoDataset);
            m_pMapLayer = std::move(layer);
        } catch (CException* e) {
            // A drawing the reader cannot read: its reason goes to the caller.
            if (error)
                error->SetMessage(e->GetErrorMessage());
            e->Delete();
            CloseObjectFiles();
            return false;
        }
    }
    if (mode == mpSheetNone)
        CloseObjectFiles();
    m_OpenMode = mode;
    return true;
}

bool CCADBaseSheet::CloseObjectFiles()
{
    return CSheet::CloseObjectFiles();
}

// Returns 1 once the layer has the renderer and 0 otherwise. Symbol type 1 is drawn from the line
// description, 2 from fill and line, and other values from the point symbol.
int CCADBaseSheet::SetupValueMapRenderer(int symbolType)
{
    if (!m_pEntityDesc)
        return 0;
    const CEntitySymDesc* symbol = m_pEntityDesc->GetDefaultSymbol();
    const CLineDesc* line = symbol ? symbol->GetLineDesc() : nullptr;
    if (symbolType == 1) {
        const int style = line ? line->GetStyle() : 0;
        // These two line styles get no renderer; leaving here keeps whatever renderer the layer
        // already has.
        if (style == 5 || style == -1)
            return 0;
    }
    try {
        COleDispatchDriver renderer;
        if (!renderer.CreateDispatch("MapObjects2.ValueMapRenderer"))
            return 0;
        // SetProperty takes its value through variable arguments, so the C++ type has to match the
        // VT tag; hence the casts here and below.
        renderer.SetProperty(8, VT_I4, static_cast<long>(symbolType));
        renderer.SetProperty(2, VT_BOOL, TRUE);
        renderer.SetProperty(1, VT_BSTR, "LAYER");
        if (symbolType != 0)
            renderer.SetProperty(7, VT_I2, static_cast<short>(0));
        LPDISPATCH symbolDispatch = nullptr;
        renderer.GetProperty(6, VT_DISPATCH, &symbolDispatch);
        // TRUE hands over the reference that GetProperty returned, and the wrapper releases it at
        // the end.
        COleDispatchDriver defaultSymbol(symbolDispatch, TRUE);
        if (symbolDispatch) {
            switch (symbolType) {
            case 2: {
                const CFillDesc* fill = symbol ? symbol->GetFillDesc() : nullptr;
                defaultSymbol.SetProperty(7, VT_I2, FillStyleOf(fill ? fill->GetType() : 0));
                defaultSymbol.SetProperty(1, VT_I4, static_cast<long>(fill ? fill->GetForeColor() : 0));
                defaultSymbol.SetProperty(4, VT_BOOL, TRUE);
                defaultSymbol.SetProperty(3, VT_I4, static_cast<long>(line ? line->GetColor() : 0));
                break;
            }
            case 1: {
                const int style = line ? line->GetStyle() : 0;
                // Styles 0 to 4 pass unchanged and others become 0. Without a line description the
                // style is 0, the colour 0 and the weight 1.
                defaultSymbol.SetProperty(7, VT_I2, static_cast<short>(style >= 0 && style <= 4 ? style : 0));
                defaultSymbol.SetProperty(1, VT_I4, static_cast<long>(line ? line->GetColor() : 0));
                defaultSymbol.SetProperty(6, VT_I2, static_cast<short>(line ? line->GetWeight() : 1));
                break;
            }
            default: {
                const CPtSymDesc* point = symbol ? symbol->GetCenterPtSymDesc() : nullptr;
                // The cast gives null for a missing point symbol or one that is not a marker; the
                // style is then MarkerStyleOf(0), which is 0.
                const auto* marker = dynamic_cast<const CMarkerDesc*>(point);
                defaultSymbol.SetProperty(9, VT_I4, 0L);
                defaultSymbol.SetProperty(1, VT_I4, static_cast<long>(symbol ? symbol->GetDefaultColor() : 0));
                defaultSymbol.SetProperty(6, VT_I2, static_cast<short>(6));
                defaultSymbol.SetProperty(4, VT_BOOL, TRUE);
                defaultSymbol.SetProperty(7, VT_I2, MarkerStyleOf(marker ? marker->GetStyle() : 0));
                break;
            }
            }
        }
        if (!m_pMapLayer)
            return 0;
        m_pMapLayer->SetRenderer(renderer.m_lpDispatch);
        return 1;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}
