/*
 * Sets up and tears down a map view around a MapObjects control and keeps its units, pencil,
 * coordinate system and saved extent. Construction runs in a fixed order: MapObjects registration,
 * a temporary folder, an empty layer whose dataset lives in that folder, default units and font,
 * then the map window and its control. The display can exist without a working control, so methods
 * such as Show and SetBackColor test the window handle first. Colours and panel switches bypass
 * this state and come from the registry through one helper that supplies the defaults.
 */
#include "display/MapDisplay.h"

#include "display/MapMessages.h"
#include "layerdocs/MapUniqueIds.h"
#include "display/MapWnd.h"
#include "display/PermanentEntitiesList.h"
#include "formats/AOIdentifyDlg.h"
#include "tools/ORVSprite.h"
#include "tools/TrackingObjects.h"
#include "frame/Edition.h"
#include "frame/Utilities.h"
#include "platform/com/OleException.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mfc/Exception.h"
#include "platform/win/Window.h"
#include "renderers/DrainageEllipseFactory.h"
#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/dorvane/FontAttributes.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/FileUtilities.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <filesystem>

// Every constructed display sets this back to 0, which also resets the mode for displays already
// open.
int g_nNodeEditMode = 0;

namespace {

constexpr const char* kColorsKey = "Software\\Orvanta\\Tools\\Mapstead\\MapColors";
constexpr const char* kPanelsKey = "Software\\Orvanta\\Tools\\Mapstead\\StatusBarInfo";

// A registry value under HKEY_CURRENT_USER, or its default when it cannot be read.
DWORD ReadSetting(const char* key, const char* value, DWORD fallback)
{
    DWORD stored = 0;
    return ReadUserRegDword(key, value, &stored) ? stored : fallback;
}

// The MapObjects point type, the shape type of the display's empty dataset.
constexpr long kMoPointType = 21;
// Members of the renderer server of the empty layer: its data directory, its map renderer.
constexpr DISPID kRendererDataDirectory = 10;
constexpr DISPID kRendererMoDispatch = 14;
// The control's Boolean property that a new display switches off.
constexpr DISPID kControlProperty2 = 2;

// A VT_BOOL variant owns no memory, so callers need no VariantClear.
VARIANT VariantFalse()
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_FALSE;
    return value;
}

// Units of new circles, rectangles and ellipses: none when the project's display system has
// no length unit, else as the text units.
int ProjectShapeUnits()
{
    const CTCoordSys system = COVProjectInfo::DisplayCoordinateSystem();
    if (!system.getUnitLengthPtr() || system.getUnitsType() == 0)
        return 0;
    const CORVUnitsObjectImpl* units = CORVDataInitializer::GetUnitsObject();
    // The conditional applies to both tests together: metres give 2, while feet or a missing units
    // object give 1.
    return units && !units->DepthProjectIsFeet() ? 2 : 1;
}

// Units of text sizes: metres or feet after the project's depth unit.
mpMapSizeUnits ProjectTextUnits()
{
    const CORVUnitsObjectImpl* units = CORVDataInitializer::GetUnitsObject();
    const bool metres = units && !units->DepthProjectIsFeet();
    return static_cast<mpMapSizeUnits>(metres ? 2 : 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Sheet display array
// ---------------------------------------------------------------------------
void CMapDisplay::CSheetDisplayArray::Check(int index) const
{
    // Valid indexes run from 0 to GetCount() - 1. The four accessors by index call this first,
    // because operator[] of the vectors does no check of its own.
    if (index < 0 || index >= GetCount())
        AfxThrowInvalidArgException();
}

// A null sheet finds the first empty slot. The result fits a short only up to index 32767.
short CMapDisplay::CSheetDisplayArray::Find(const CSheet* sheet) const
{
    for (size_t i = 0; i < m_pSheets.size(); ++i)
        if (m_pSheets[i] == sheet)
            return static_cast<short>(i);
    return -1;
}

CSheet* CMapDisplay::CSheetDisplayArray::GetAt(int index) const
{
    Check(index);
    return m_pSheets[static_cast<size_t>(index)];
}

// A newly placed sheet starts as visible, so a flag cleared by SetVisible does not carry over to
// the slot's next sheet.
void CMapDisplay::CSheetDisplayArray::SetAt(int index, CSheet* sheet)
{
    Check(index);
    m_pSheets[static_cast<size_t>(index)] = sheet;
    m_Visible[static_cast<size_t>(index)] = true;
}

bool CMapDisplay::CSheetDisplayArray::GetVisible(int index) const
{
    Check(index);
    return m_Visible[static_cast<size_t>(index)];
}

void CMapDisplay::CSheetDisplayArray::SetVisible(int index, bool visible)
{
    Check(index);
    m_Visible[static_cast<size_t>(index)] = visible;
}

// Keeps both vectors equally long, which lets Check test one length for the two. Growing from 2 to
// 5 keeps slots 0 and 1 and adds three null, visible ones; a negative count empties the array.
void CMapDisplay::CSheetDisplayArray::SetSize(int count)
{
    m_pSheets.resize(static_cast<size_t>(std::max(count, 0)), nullptr);
    m_Visible.resize(m_pSheets.size(), true);
}

void CMapDisplay::CSheetDisplayArray::RemoveAll()
{
    m_pSheets.clear();
    m_Visible.clear();
}

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------
CMapDisplay::CMapDisplay(CPagePlenairView* view, CWnd* parent, UINT id, DWORD style)
    : CDisplayInterface(view, parent), m_pMessageParent(parent)
{
    // Registration comes first because BuildNullLayer and the map window further down create
    // MapObjects objects.
    mo::RegisterMapObjects();
    CreateToolMembers();

    // The temporary folder of the empty layer's dataset takes the place of a unique file.
    const CString tempFile = MakeTempFileName("", true);
    // The member is set only once the directory exists, so an empty m_strTempFolder means there is
    // no folder: BuildNullLayer then does nothing and the destructor deletes nothing. The
    // error_code overloads report failure without throwing.
    if (!tempFile.IsEmpty()) {
        std::error_code error;
        std::filesystem::remove(tempFile.GetString(), error);
        if (std::filesystem::create_directory(tempFile.GetString(), error))
            m_strTempFolder = tempFile;
    }
    BuildNullLayer();

    g_nNodeEditMode = 0;
    ResetLCDrainageEllipseFactory();
    // Where the edition lacks drainage ellipses this factory stays null here, unlike the other
    // one, which is reset in either case.
    if (Edition::HasDrainageEllipses()) {
        m_pVirtualDrainageEllipseFactory = std::make_unique<CDrainageEllipseFactory>();
        m_pVirtualDrainageEllipseFactory->SetVirtualMode(true);
    }
    ResetPieFactory();

    m_TextUnits = ProjectTextUnits();
    // The font takes the same units as m_TextUnits; SetDisplaySystem also changes the two
    // together.
    if (CFontAttributes* font = GetFontAttributes()) {
        font->SetFontName("Arial");
        font->SetLogicalHeight(10);
        font->SetSize(100.0);
        font->SetSizeUnits(m_TextUnits);
        font->SetAngle(0);
    }

    const int shapeUnits = ProjectShapeUnits();
    m_DefaultRadiusUnits = m_DefaultHeightWidthUnits = m_DefaultEllipseHeightUnits = m_DefaultEllipseWidthUnits =
        static_cast<mpMapSizeUnits>(shapeUnits);
    m_DefaultCircleAreaUnits = m_DefaultRectangleAreaUnits = m_DefaultEllipseAreaUnits = shapeUnits;

    // The window object is made even without a parent, so GetOcx returns an object that may have
    // no window behind it. That is why a null test alone is not enough before using the window.
    m_pMapWnd = std::make_unique<CMapWnd>(parent);
    m_pMapWnd->SetDisplay(this);
    m_pLayerReferences = std::make_unique<CLayerReferences>(this);

    if (parent && parent->GetSafeHwnd()) {
        RECT client{0, 0, 0, 0};
        parent->GetClientRect(&client);
        // A child window is placed relative to its parent's client area, so the rectangle starts
        // at 0, 0 and carries only the client width and height.
        const RECT rect{0, 0, client.right - client.left, client.bottom - client.top};
        if (m_pMapWnd->CreateControl(CMap1::kClassId, nullptr, style, rect, parent, id)) {
            // These steps need a live control, so they are skipped when creation fails; the
            // display is still completed, without a working control.
            m_pMapWnd->AttachControlWindow();
            VARIANT off = VariantFalse();
            m_pMapWnd->SetProperty(kControlProperty2, off);
        }
    }

    AddStrategiesAndSprites();

    Gdiplus::GdiplusStartupInput gdiplus;
    // The token identifies this display's GDI+ start and must be kept for the matching shutdown in
    // the destructor.
    Gdiplus::GdiplusStartup(&m_GdiplusToken, &gdiplus, nullptr);
}

// Works in stages: a point dataset in the temporary folder, the map layer, then its renderer. A
// stage that cannot be completed leaves the earlier results in place, so m_pNullLayer may be
// empty, or hold a layer without dataset or renderer.
void CMapDisplay::BuildNullLayer()
{
    if (m_strTempFolder.IsEmpty())
        return;
    LPDISPATCH dataset = nullptr;
    try {
        CMoDataConnection connection;
        CMoTableDesc table;
        // If either object cannot be created, dataset stays null and the layer is still built
        // below, only without data.
        if (connection.CreateDispatch("MapObjects2.DataConnection") && table.CreateDispatch("MapObjects2.TableDesc")) {
            connection.SetDatabase(m_strTempFolder);
            connection.Connect();
            const VARIANT no = VariantFalse();
            dataset = connection.AddGeoDataset("null", kMoPointType, table.m_lpDispatch, no, no);
        }
    } catch (CException* e) {
        // MFC exceptions are thrown as pointers, and Delete frees them; a failure here costs only
        // the dataset.
        e->Delete();
        dataset = nullptr;
    }
    if (!m_pNullLayer.CreateDispatch("MapObjects2.MapLayer"))
        return;
    // A typed driver on the object m_pNullLayer already holds. FALSE turns off the release at the
    // end of the scope, so the one reference stays with m_pNullLayer.
    CMoMapLayer layer(m_pNullLayer.m_lpDispatch, FALSE);
    if (dataset) {
        layer.SetGeoDataset(dataset);
        // The reference returned by AddGeoDataset belongs to this function and is given up once
        // the layer has been handed the dataset.
        dataset->Release();
    }

    // Its renderer comes from the renderer server; without one the layer draws nothing anyway.
    COleException failure;
    COleDispatchDriver server;
    if (!server.CreateDispatch("Faldrin.Renderer", &failure))
        return;
    try {
        // The server is told the data directory before it is asked for its renderer.
        server.InvokeHelper<void>(kRendererDataDirectory, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR,
                                  m_strTempFolder.GetString());
        CMoGroupRenderer group;
        if (!group.CreateDispatch("MapObjects2.GroupRenderer"))
            return;
        LPDISPATCH renderer = nullptr;
        server.InvokeHelper(kRendererMoDispatch, DISPATCH_METHOD, VT_DISPATCH, &renderer, nullptr);
        // With no renderer returned, the layer still gets the group renderer, just with nothing in
        // it.
        if (renderer) {
            group.Add(renderer);
            renderer->Release();
        }
        layer.SetRenderer(group.m_lpDispatch);
    } catch (CException* e) {
        e->Delete();
    }
}

// Layers, null layer and folder depend on the order here. Layer documents keep plain pointers to
// this display, so UnregisterAll must run before the list is destroyed, or they would be left
// pointing at a dead object. No rebuild follows from it, unlike RemoveLayer.
CMapDisplay::~CMapDisplay()
{
    DestroySpritesAndLists();
    m_pMapWnd.reset();
    ClearSettings();
    m_ExtentHistory.RemoveAll();
    if (m_pLayerReferences)
        m_pLayerReferences->UnregisterAll();
    m_pLayerReferences.reset();
    SetPencilEntityDesc(nullptr);
    m_pDisplaySystem.reset();
    DeleteDisplayPies();
    m_pLCDrainageEllipseFactory.reset();
    m_pVirtualDrainageEllipseFactory.reset();
    // The null layer goes before the folder because its dataset is stored there, and files still
    // open could keep the folder from being deleted.
    m_pNullLayer.ReleaseDispatch();
    if (!m_strTempFolder.IsEmpty())
        CFileUtilities::DeleteDir(m_strTempFolder, FALSE);
    Gdiplus::GdiplusShutdown(m_GdiplusToken);
    m_pAOIdentifyDlg.reset();
}

// ---------------------------------------------------------------------------
// Map window
// ---------------------------------------------------------------------------
CMap1* CMapDisplay::GetOcx() const
{
    return m_pMapWnd.get();
}

CWnd* CMapDisplay::GetOcxWnd() const
{
    return m_pMapWnd.get();
}

CWnd* CMapDisplay::GetDrawingWnd() const
{
    return m_pMapWnd.get();
}

CWnd* CMapDisplay::GetMapWndMessageWnd() const
{
    return m_pMapWnd ? m_pMapWnd->GetMessageWnd() : nullptr;
}

void CMapDisplay::SetBackColor(const DWORD& colour)
{
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->SetBackColor(colour);
}

// Only the style bit changes; no repaint is requested here, and Hide clears the same bit.
void CMapDisplay::Show()
{
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->ModifyStyle(0, WS_VISIBLE);
}

void CMapDisplay::Hide()
{
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->ModifyStyle(WS_VISIBLE, 0);
}

void CMapDisplay::SetFocus()
{
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->SetFocus();
}

CDC* CMapDisplay::GetOcxDC() const
{
    return m_pMapWnd && m_pMapWnd->GetSafeHwnd() ? m_pMapWnd->GetDC() : nullptr;
}

// A null context gives 0, so the result of GetOcxDC can be passed back without a test.
int CMapDisplay::ReleaseOcxDC(CDC* dc) const
{
    return m_pMapWnd && dc ? m_pMapWnd->ReleaseDC(dc) : 0;
}

// Without a map window nothing can defer, so the answer is true. When it is false, the skipped
// drawing is reported through SelectionDrawCalled.
bool CMapDisplay::ShouldDrawSelection() const
{
    return !m_pMapWnd || !m_pMapWnd->GetSelectionRedraw().ShouldDeferRedraw();
}

void CMapDisplay::SelectionDrawCalled()
{
    if (m_pMapWnd)
        m_pMapWnd->GetSelectionRedraw().PaintCalled();
}

// ---------------------------------------------------------------------------
// Coordinate system and settings
// ---------------------------------------------------------------------------
void CMapDisplay::SetDisplaySystem(const CTCoordSys* system)
{
    // Only the pointer is compared: passing back what GetDisplaySystem returned does nothing,
    // while an equal system at another address is copied and handed on again.
    if (system && system == m_pDisplaySystem.get())
        return;
    if (!system && !m_pDisplaySystem)
        return;
    m_pDisplaySystem = system ? std::make_unique<CTCoordSys>(*system) : nullptr;
    if (!m_pDisplaySystem)
        return;
    // The map window gets the display's own copy, so the caller may free its system after the
    // call.
    if (m_pMapWnd)
        m_pMapWnd->SetDisplaySystem(m_pDisplaySystem.get());
    // A system without a unit leaves text without one too, in the member and in the font alike.
    // Other systems do not touch the text units.
    if (m_pDisplaySystem->getUnitsType() == 0) {
        m_TextUnits = static_cast<mpMapSizeUnits>(0);
        if (CFontAttributes* font = GetFontAttributes())
            font->SetSizeUnits(0);
    }
}

mpMapSizeUnits CMapDisplay::GetDrawingUnits() const
{
    return m_pDisplaySystem ? m_pDisplaySystem->getUnitsType() : static_cast<mpMapSizeUnits>(71);
}

// Keeps a copy and derives the pencil's object kind from it: 0 for points, 1 for lines, 2 for
// polygons. Null frees the copy and selects kind 2, but leaves the last entity type as it was.
void CMapDisplay::SetPencilEntityDesc(const CEntityDesc* desc)
{
    m_pPencilEntityDesc = desc ? std::make_unique<CEntityDesc>(*desc) : nullptr;
    if (!desc) {
        SetPencilObjectKind(2);
        return;
    }
    m_dwLastEntityType = desc->GetTypeKey();
    // The pencil draws points, lines or polygons; well markers are drawn as points.
    switch (desc->GetGeometryType()) {
    case mpPoint:
        SetPencilObjectKind(0);
        break;
    case mpLine:
        // Line geometry with the type key (2000, 200) is the exception and gets the point kind 0.
        SetPencilObjectKind(desc->GetTypeKey() == MakeEntityTypeKey(2000, 200) ? 0 : 1);
        break;
    case mpPolygon:
        SetPencilObjectKind(2);
        break;
    // Any other geometry keeps the kind set before, though the description and last entity type
    // have already changed.
    default:
        break;
    }
}

void CMapDisplay::SetDefaultSDO(const CSDOLineDesc& line, const CSDOFillDesc& fill)
{
    m_DefaultSDOLine = line;
    m_DefaultSDOFill = fill;
}

void CMapDisplay::SetDefaultSDOText(const CSDOLineDesc& line, const CSDOFillDesc& fill)
{
    m_DefaultSDOLineText = line;
    m_DefaultSDOFillText = fill;
}

// The old extent is dropped before reading, so a failed read leaves nothing saved and a later
// RestoreSettings does nothing, rather than going back to an outdated view.
void CMapDisplay::SaveSettings()
{
    ClearSettings();
    COleDispatchDriver extent;
    if (ReadExtent(extent))
        m_pSavedExtent = std::make_unique<CDRect>(extent);
}

// The saved extent is kept after use, so the same view can be restored repeatedly until
// SaveSettings or ClearSettings.
void CMapDisplay::RestoreSettings()
{
    if (!m_pSavedExtent || !m_pMapWnd)
        return;
    COleDispatchDriver rectangle;
    if (!m_pSavedExtent->NewRectangle(rectangle))
        return;
    SetOCXPositionAndExtents(rectangle, false);
}

void CMapDisplay::ClearSettings()
{
    m_pSavedExtent.reset();
}

void CMapDisplay::CacheSettings(BOOL save)
{
    if (save)
        SaveSettings();
    else
        RestoreSettings();
}

// ---------------------------------------------------------------------------
// Registry colours and status-bar switches: read anew on every call
// ---------------------------------------------------------------------------
DWORD CMapDisplay::GetEntityPickColor() { return ReadSetting(kColorsKey, "ActEnt", 0xFF0000); }
// The default stands in only for a value that cannot be read: a missing SelEnt gives 0xFFFF00, but
// a stored 0 is returned as 0.
DWORD CMapDisplay::GetEntitySelColor() { return ReadSetting(kColorsKey, "SelEnt", 0xFFFF00); }
DWORD CMapDisplay::GetNodeSelColor() { return ReadSetting(kColorsKey, "SelNode", 0xFF0000); }
DWORD CMapDisplay::GetNodeActiveColor() { return ReadSetting(kColorsKey, "ActNode", 0x0000C8); }
DWORD CMapDisplay::GetHighlightColor() { return ReadSetting(kColorsKey, "Highlight", 0x00FFFF); }
DWORD CMapDisplay::GetPersistentSectrixColor() { return ReadSetting(kColorsKey, "PersistentSectrix", 0x008000); }
DWORD CMapDisplay::GetActivePersistentSectrixColor()
{
    return ReadSetting(kColorsKey, "ActivePersistentSectrix", 0xFF00FF);
}
// The stored number is returned unchanged, so a stored 2 comes back as 2. Callers should test
// these switches for non-zero, not compare them with TRUE.
BOOL CMapDisplay::IsAnglePanelOn() { return ReadSetting(kPanelsKey, "Angle", 0); }
BOOL CMapDisplay::IsCumulativeDistPanelOn() { return ReadSetting(kPanelsKey, "Cumulative", 0); }
BOOL CMapDisplay::IsCursorPosPanelOn() { return ReadSetting(kPanelsKey, "Position", 1); }
BOOL CMapDisplay::IsDistancePanelOn() { return ReadSetting(kPanelsKey, "Distance", 0); }
BOOL CMapDisplay::IsMapModePanelOn() { return ReadSetting(kPanelsKey, "Map Mode", 1); }
BOOL CMapDisplay::IsOffsetsPanelOn() { return ReadSetting(kPanelsKey, "Offsets", 0); }
BOOL CMapDisplay::IsSnapModePanelOn() { return ReadSetting(kPanelsKey, "Snap Mode", 1); }
BOOL CMapDisplay::IsLayerCheckOutPanelOn() { return ReadSetting(kPanelsKey, "Layer CheckOut", 1); }

