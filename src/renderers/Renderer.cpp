// The renderer base: component creation, the common set-up road, set-up messages, the symbol
// directory and length conversion.
#include "renderers/Renderer.h"

#include "platform/com/OleException.h"
#include "platform/components/RenderServers.h"
#include "platform/win/UIService.h"
#include "sheets/MoGroupRendererEx.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include <filesystem>
#include <string>
#include <map>
#include <mutex>

namespace {

constexpr char kTransformFailed[] = "Cannot setup Render-time Transform from storage to Display System";
constexpr char kNotCompatible[] =
    "Cannot setup Render-time Transform from storage to Display System\n\nCoordinate systems are not compatible!";

// howCompatible answers of the coordinate-system library.
constexpr int kCompatible = 388;
constexpr int kNeedsTransform = 389;
constexpr int kMissingSystem = 247;

// A function-local static is built on first use, so a registration made while another source
// file's globals are initialised already finds the map.
std::map<int, CRenderer::Maker>& Makers()
{
    static std::map<int, CRenderer::Maker> makers;
    return makers;
}

std::mutex& MakersLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

CRenderer::CRenderer()
{
    GetSymbolDirectory();
}

// Only the base's own driver is released here; a subclass's component is the concern of that
// subclass's destructor.
CRenderer::~CRenderer()
{
    m_pDisplayLengthUnit.reset();
    ReleaseComponent(m_Server);
}

// --- Component ----------------------------------------------------------------------------------

BOOL CRenderer::CreateComponent(COleDispatchDriver& driver, const char* progId)
{
    RegisterRenderServers();
    // Releasing first means a failed creation leaves the driver empty instead of holding the
    // previous component.
    ReleaseComponent(driver);
    COleException error;
    if (!driver.CreateDispatch(progId, &error)) {
        // A negative code is a failing HRESULT and is shown to the user; otherwise the caller just
        // gets FALSE.
        if (error.m_sc < 0)
            error.ReportError();
        return FALSE;
    }
    return TRUE;
}

void CRenderer::ReleaseComponent(COleDispatchDriver& driver)
{
    // The driver's own reference is given back once, directly; an attached component (not
    // owned) is only forgotten.
    if (driver.m_lpDispatch && driver.m_bAutoRelease)
        driver.m_lpDispatch->Release();
    // Clearing the pointer makes a second release, such as the one in the destructor, do nothing.
    driver.m_lpDispatch = nullptr;
}

BOOL CRenderer::CreateInterface()
{
    return CreateComponent(m_Server, "Faldrin.Renderer");
}

void CRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Server);
    // FALSE leaves the reference with the caller, who must keep the component alive for as long as
    // this renderer uses it.
    m_Server.AttachDispatch(component, FALSE);
}

IDispatch* CRenderer::GetInterface()
{
    return m_Server.m_lpDispatch;
}

void CRenderer::SetDataDirectory(CString& directory)
{
    m_Server.InvokeHelper<void>(10, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, directory);
}

void CRenderer::SetRenderType()
{
    m_Server.SetProperty(4, VT_I2, static_cast<short>(m_nRenderType));
}

// A member of a subclass's component found by name; DISPID_UNKNOWN when it has none.
static DISPID ComponentMember(IDispatch* component, const char16_t* name)
{
    // GetIDsOfNames takes pointers to non-const text, hence the local copy of the name.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (!component || FAILED(component->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid)))
        return DISPID_UNKNOWN;
    return dispid;
}

void CRenderer::SetEntityFlag(BOOL flag)
{
    // A filled base driver means that this object drives the default component, whose DISPID is
    // known.
    if (m_Server.m_lpDispatch) {
        m_Server.SetProperty(8, VT_BOOL, flag);
        return;
    }
    // A subclass that keeps this slot: its own component receives the flag by name, so that
    // every component learns the entity flag.
    IDispatch* component = GetInterface();
    const DISPID member = ComponentMember(component, u"EntityFlag");
    if (member != DISPID_UNKNOWN) {
        // The driver only borrows the component; with TRUE its destructor would give back a
        // reference that was never taken.
        COleDispatchDriver driver(component, FALSE);
        driver.SetProperty(member, VT_BOOL, flag);
    }
}

void CRenderer::SetShapeType(int shapeType)
{
    m_Server.SetProperty(6, VT_I4, static_cast<long>(shapeType));
}

long CRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1,
                                   LPCSTR display2, LPCSTR display3)
{
    long result = 0;
    m_Server.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &result, VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR,
                          storage1, storage2, storage3, display1, display2, display3);
    return result;
}

long CRenderer::SetDisplayCoordSys(LPCSTR display1, LPCSTR display2, LPCSTR display3)
{
    // Stays 0, the success value, when there is no component or it has no such member.
    long result = 0;
    if (m_Server.m_lpDispatch) {
        m_Server.InvokeHelper(12, DISPATCH_METHOD, VT_I4, &result, VTS_BSTR VTS_BSTR VTS_BSTR, display1, display2,
                              display3);
        return result;
    }
    // As SetEntityFlag: a subclass's own component receives the display system by name.
    IDispatch* component = GetInterface();
    const DISPID member = ComponentMember(component, u"SetDisplayCoordSys");
    if (member != DISPID_UNKNOWN) {
        COleDispatchDriver driver(component, FALSE);
        driver.InvokeHelper(member, DISPATCH_METHOD, VT_I4, &result, VTS_BSTR VTS_BSTR VTS_BSTR, display1, display2,
                            display3);
    }
    return result;
}

int CRenderer::GetGroupIndex()
{
    return m_nGroupIndex;
}

// --- Set-up messages ------------------------------------------------------------------------------

CString& CRenderer::GetSetupMessages(CString& out)
{
    out.Empty();
    // The messages are the map's keys, so they come out in the map's own order, which need not be
    // the order of recording.
    POSITION pos = m_SetupMessages.GetStartPosition();
    while (pos) {
        CString key;
        CString value;
        m_SetupMessages.GetNextAssoc(pos, key, value);
        out += key;
        out += "\n";
    }
    return out;
}

CString CRenderer::GetSetupMessages()
{
    CString text;
    GetSetupMessages(text);
    return text;
}

void CRenderer::AddSetupMessage(LPCSTR message)
{
    // Storing the text as the key is what keeps a repeated message single; a null message is
    // recorded as empty text.
    m_SetupMessages.SetAt(message ? message : "", "");
}

// --- Set-up -----------------------------------------------------------------------------------------

BOOL CRenderer::Setup(const CSymbolDesc* renderDesc, CEntityDesc* entityDesc, CMoRecordset*, CString& dataDirectory,
                      int sheetType, CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display)
{
    if (!PrepareSetup(entityDesc, dataDirectory, sheetType, storage, display))
        return FALSE;
    const auto* desc = dynamic_cast<const CRenderDefault*>(renderDesc);
    BOOL result = FALSE;
    // Uses the geometry type that PrepareSetup has just stored. A description that is not a
    // CRenderDefault leaves the result FALSE, and the group is not touched.
    if (desc)
        result = SetDefaultSymbol(desc, m_nShapeType);
    SetPartialField();
    if (result)
        AddToGroup(group);
    return result;
}

// The component has to exist before any setting, since the virtual setters write straight to it.
// The coordinate systems come last, and a refusal there returns 0 with the component already
// created, so callers must stop before adding it to the group.
int CRenderer::PrepareSetup(CEntityDesc* entityDesc, CString& dataDirectory, int sheetType, const CTCoordSys* storage,
                            const CTCoordSys* display)
{
    m_SetupMessages.RemoveAll();
    if (!CreateInterface()) {
        AddSetupMessage("Could not create renderer interface.");
        return 0;
    }
    // Cleared for each set-up so that the first plain colour copied afterwards can bind
    // "CustomClr" again.
    m_bCustomColorBound = 0;
    m_bCustomColorSuppressed = 0;
    SetRenderType();
    // Only sheets whose files lie in a folder hand the component a directory.
    if (sheetType == 0 || sheetType == 1 || sheetType == 8)
        SetDataDirectory(dataDirectory);
    // Borrowed, and read again by SetPartialField, so the description must outlive the set-up. A
    // null one counts as geometry type 0 with the entity flag off.
    m_pEntityDesc = entityDesc;
    m_nShapeType = entityDesc ? entityDesc->GetGeometryType() : 0;
    SetShapeType(m_nShapeType);
    SetEntityFlag(entityDesc ? entityDesc->GetEntityFlag() : FALSE);
    CString display1, display2, display3;
    bool displayRecords = false;
    if (display) {
        // Must be known before any symbol is copied, because ConvertLength returns sizes unchanged
        // without it.
        m_pDisplayLengthUnit = std::make_unique<CTLengthUnit>(display->getUnitsType());
        // Every component learns the display system it draws in (its answer is not needed).
        displayRecords = display->createTextRecords(display1, display2, display3);
        if (displayRecords)
            SetDisplayCoordSys(display1, display2, display3);
    }

    // A transform is considered only when both systems are given and differ. Compatible systems go
    // on without one, those answering kNeedsTransform continue below, and any other answer is
    // refused.
    if (storage && display && *storage != *display) {
        const int compatible = storage->howCompatible(*display);
        if (compatible == kCompatible)
            return 1;
        if (compatible != kNeedsTransform) {
            MessageBox(nullptr, kNotCompatible, "Error!", MB_ICONERROR);
            return 0;
        }
        // Only this data directory text lets the component transform while drawing; for any other,
        // differing systems that need a transform end the set-up.
        if (dataDirectory != "<SDE>") {
            MessageBox(nullptr, kTransformFailed, "Error!", MB_ICONERROR);
            return 0;
        }
        CString storage1, storage2, storage3;
        if (!storage->createTextRecords(storage1, storage2, storage3) || !displayRecords) {
            CTErrorMsg::MsgBox(kMissingSystem);
            return 0;
        }
        const long code = SetRenderTransform(storage1, storage2, storage3, display1, display2, display3);
        // A non-zero answer doubles as the number of the message to show.
        if (code != 0) {
            CTErrorMsg::MsgBox(static_cast<int>(code));
            return 0;
        }
    }
    return 1;
}

void CRenderer::SetPartialField()
{
    if (!m_pEntityDesc || m_nShapeType != 2)
        return;
    const CTableDesc* table = m_pEntityDesc->GetTableDesc();
    if (table && table->GetField("IsPartial"))
        m_Server.SetProperty(3, VT_BSTR, "IsPartial");
}

void CRenderer::AddToGroup(CMoGroupRendererEx* group)
{
    // GetInterface is virtual, so a subclass hands over its own component. Without a group the
    // index keeps its former value.
    if (group)
        m_nGroupIndex = group->AddRenderer(GetInterface());
}

// --- Symbol directory and lengths -----------------------------------------------------------------

BOOL CRenderer::GetSymbolDirectory()
{
    // The path is only composed, not checked for existence; without a data directory the member is
    // emptied and lookups have no base folder.
    const CString data = COVDirectoryInfo::DataDirectory(0);
    if (data.IsEmpty()) {
        m_strSymbolDirectory.Empty();
        return FALSE;
    }
    m_strSymbolDirectory = CString((std::filesystem::path(data.GetString()) / "Symbols").string().c_str());
    return TRUE;
}

double CRenderer::ConvertLength(double size, int unit) const
{
    // Points, pixels and map units are not real-world lengths to convert, so they pass through
    // like zero.
    if (size == 0.0 || !m_pDisplayLengthUnit || unit == mpPoints || unit == mpPixels || unit == mpMapUnits)
        return size;
    const CTLengthUnit from(static_cast<mpMapSizeUnits>(unit));
    if (from == *m_pDisplayLengthUnit)
        return size;
    // Goes by way of metres: 2 kilometres become 2000 metres, and then 2000 on a display in
    // metres.
    return m_pDisplayLengthUnit->lengthInUnits(from.lengthInMeters(size));
}

void CRenderer::SetSymbolSizeUnits(COleDispatchDriver& symbol, int unit) const
{
    const DISPID member = ComponentMember(symbol.m_lpDispatch, u"SizeUnits");
    if (member == DISPID_UNKNOWN)
        return;
    // ConvertLength turns lengths into degrees by the equator's degree on a geographic display;
    // the component measures them again at the latitude it shows.
    long drawn = mpMapUnits;
    // Points and pixels keep their unit. Metres on a geographic display give decimal degrees if
    // they count as a map length; on a display in metres they stay map units, as do sizes already
    // in degrees.
    if (unit == mpPoints || unit == mpPixels)
        drawn = unit;
    else if (m_pDisplayLengthUnit && m_pDisplayLengthUnit->isAngular() && unit != mpDecimalDegrees &&
             unit != mpMapUnits && CTLengthUnit(static_cast<mpMapSizeUnits>(unit)).isMapLength())
        drawn = mpDecimalDegrees;
    symbol.SetProperty(member, VT_I4, drawn);
}

COleDispatchDriver CRenderer::GetObject(COleDispatchDriver& object, DISPID dispid)
{
    IDispatch* child = nullptr;
    object.GetProperty(dispid, VT_DISPATCH, &child);
    // The property get hands over a reference, which the returned driver takes on and releases; a
    // null child gives an empty driver.
    return COleDispatchDriver(child, TRUE);
}

// --- Registered renderer classes -------------------------------------------------------------------

CRenderer::Maker CRenderer::RegisterRendererClass(int renderType, Maker maker)
{
    std::lock_guard<std::mutex> guard(MakersLock());
    // Indexing creates an empty entry for a new type, so the first registration returns an empty
    // maker. One lock covers both steps, so no other thread sees the moved-out entry.
    Maker previous = std::move(Makers()[renderType]);
    Makers()[renderType] = std::move(maker);
    return previous;
}

std::unique_ptr<CRenderer> CRenderer::MakeRegistered(int renderType)
{
    Maker maker;
    {
        std::lock_guard<std::mutex> guard(MakersLock());
        auto it = Makers().find(renderType);
        if (it == Makers().end())
            return nullptr;
        // Copied under the lock but called after it is released, so a maker may itself use the
        // registry without blocking on this non-recursive mutex.
        maker = it->second;
    }
    // An empty maker can be registered too, and calling it would throw, so it counts as none.
    return maker ? maker() : nullptr;
}
