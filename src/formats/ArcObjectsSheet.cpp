/*
 * Ties a sheet to one layer in the map of the shared ArcGIS view. The sheet holds a description,
 * stored in its record, that says what to add, and a handle whose id shows whether the layer is in
 * the map. AccessFiles opens the sheet by having AddToMap fill the handle, and closes it by
 * removing the layer and unsetting the handle. SetupRenderers and Render pass that handle to the
 * view.
 */
#include "formats/ArcObjectsSheet.h"

#include "renderers/DRect.h"
#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsView.h"
#include "frame/Utilities.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/mfc/Archive.h"
#include "platform/win/Window.h"
#include "sheets/SheetAccessException.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderConfig.h"
#include "siblings/entivel/RenderDescs.h"

#include <cfloat>

IMPLEMENT_SERIAL(CArcObjectsSheet, CSheet, 1)

namespace {

constexpr int kSheetRecordVersion = 1;
// The caption under which the sheet reports a failure of the view component.
constexpr const char* kComponentCaption = "ESRI ArcGIS Layer";

CRenderArcObjects* ArcObjectsRenderDesc(CEntityDesc* desc)
{
    return desc ? dynamic_cast<CRenderArcObjects*>(desc->GetRenderDesc(mpRenderArcObjects)) : nullptr;
}

} // namespace

// The handle is used below without a null test; the description can become null later, through
// SetArcObjectsLayerInfo or a record, and has to be tested.
CArcObjectsSheet::CArcObjectsSheet()
    : m_pLayerInfo(std::make_unique<CArcObjectsLayerInfo>()), m_pLayer(std::make_unique<CArcObjectsLayer>())
{
}

CArcObjectsSheet::~CArcObjectsSheet() = default;

// Keeps a copy, so the caller still owns info. After null, or a source that CopyVirtual cannot
// copy, the sheet has no description and AddToMap fails. A layer already in the map is not
// touched.
void CArcObjectsSheet::SetArcObjectsLayerInfo(const CArcObjectsLayerInfo* info)
{
    if (info == m_pLayerInfo.get())
        return;
    m_pLayerInfo.reset(info ? CArcObjectsLayerInfo::CopyVirtual(*info) : nullptr);
}

// Although const, this may open the sheet: a closed one is opened for reading, which also sets its
// access modes. Failure is not passed on, so the returned handle can still be unset.
CArcObjectsLayer* CArcObjectsSheet::GetArcObjectsLayer() const
{
    auto* self = const_cast<CArcObjectsSheet*>(this);
    if (m_pLayer->IsUnset()) {
        if (self->GetSheetAccess() <= mpSheetNone)
            self->AccessFiles(mpSheetRead, nullptr);
        else
            self->AddToMap(nullptr); // open, but the layer left the map: add it at the mode it has
    }
    return m_pLayer.get();
}

bool CArcObjectsSheet::IsFileLayer() const
{
    const aoLayerType type = m_pLayerInfo ? m_pLayerInfo->GetLayerType() : aoLayerNone;
    // Layer files do not count, although their description derives from the file class.
    return type == aoLayerRasterFile || type == aoLayerCADFile;
}

// --- Record ------------------------------------------------------------------------------------------------

int CArcObjectsSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        ar << kSheetRecordVersion;
        ar << static_cast<const CObject*>(m_pLayerInfo.get());
        return CSheet::SerializeSheet(ar, desc, folder);
    }
    int version = 0;
    ar >> version;
    // Taken before ReadObject, so that IsLoadedSince can tell an object made by this read from one
    // the archive handed out earlier.
    const size_t mark = ar.GetLoadedCount();
    CObject* read = ar.ReadObject(RUNTIME_CLASS(CArcObjectsLayerInfo));
    // A reference back to a description read before hands over one another record owns: the
    // file is damaged.
    if (read && !ar.IsLoadedSince(read, mark))
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    // Ownership is taken only after the check; any earlier, the throw would delete an object that
    // another record owns.
    std::unique_ptr<CArcObjectsLayerInfo> info(static_cast<CArcObjectsLayerInfo*>(read));
    // A plain file description becomes the kind its layer type names.
    if (info && info->GetRuntimeClass() == RUNTIME_CLASS(CAOFileLayerInfo)) {
        // The class test is exact, so a CAOLYRFileLayerInfo keeps its contents type instead of
        // being rebuilt with type 0. file refers into info; each make_unique finishes copying
        // before the assignment deletes the old object.
        const auto& file = static_cast<const CAOFileLayerInfo&>(*info);
        switch (file.GetLayerType()) {
        case aoLayerRasterFile:
            info = std::make_unique<CAORasterFileLayerInfo>(file);
            break;
        case aoLayerCADFile:
            info = std::make_unique<CAOCADFileLayerInfo>(file);
            break;
        case aoLayerLYRFile:
            info = std::make_unique<CAOLYRFileLayerInfo>(file);
            break;
        default:
            break;
        }
    }
    // Until here the member is unchanged, so an exception while reading the description leaves the
    // earlier one in place.
    m_pLayerInfo = std::move(info);
    return CSheet::SerializeSheet(ar, desc, folder);
}

CString CArcObjectsSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    return CString(name ? name : "");
}

// --- Opening and closing -------------------------------------------------------------------------------------

bool CArcObjectsSheet::AddToMap(CSheetAccessException* error)
{
    if (!m_pLayerInfo) {
        if (error)
            error->SetType(CSheetAccessException::saeNotAttached);
        return false;
    }
    CArcObjectsView& view = CArcObjectsView::Instance();
    try {
        // The folder is not stored with the description, so it has to be set before the layer is
        // added.
        m_pLayerInfo->SetPathToSheet(GetDataFolder());
        if (CRenderArcObjects* render = ArcObjectsRenderDesc(GetEntityDesc()))
            render->SetFileCopied(m_pLayerInfo->GetFileCopied() != 0);
        // If the removal below fails as well, the handle keeps its id and still names the layer in
        // the map.
        if (!view.AddLayer(*m_pLayerInfo, *m_pLayer)) {
            // A layer that joined the map but is not usable leaves it again, so that the next
            // opening adds it anew.
            if (!m_pLayer->IsUnset() && view.RemoveLayer(*m_pLayer))
                m_pLayer->LayerID(CArcObjectsLayer::kUnset);
            if (error)
                error->SetType(CSheetAccessException::saeNotAttached);
            return false;
        }
        // An empty text leaves the map's reference alone here, whereas SetDisplayCoords falls back
        // to WGS84.
        if (CTCoordSys* display = GetDisplayCoords()) {
            CString text;
            display->createEBNFString(text);
            if (!text.IsEmpty())
                view.SetMapSpatialReferenceString(text);
        }
        return true;
    } catch (const _com_error& comError) {
        ShowComErrorMessage(comError, kComponentCaption);
        if (error)
            error->SetType(CSheetAccessException::saeNotAttached);
        return false;
    }
}

// Going from closed to open adds the layer if the handle is unset, from one open mode to another
// changes only the modes, and from open to closed removes the layer. A failed step returns before
// the modes change, so the sheet keeps its former state.
bool CArcObjectsSheet::AccessFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    CWaitCursor wait;
    const mpSheetAccess current = GetSheetAccess();
    if (current == mpSheetNone) {
        if (mode != mpSheetNone && m_pLayer->IsUnset() && !AddToMap(error))
            return false;
    } else if (current > mpSheetNone && mode == mpSheetNone && !m_pLayer->IsUnset()) {
        if (!CArcObjectsView::Instance().RemoveLayer(*m_pLayer))
            return false;
        m_pLayer->LayerID(CArcObjectsLayer::kUnset);
    }
    m_OpenMode = mode;
    m_WriteMode = mode;
    return true;
}

// --- Display -----------------------------------------------------------------------------------------------------

int CArcObjectsSheet::SetupRenderers(const CTCoordSys* const display)
{
    SetDisplayCoords(display);
    CRenderArcObjects* render = ArcObjectsRenderDesc(GetEntityDesc());
    if (!render)
        return 1;
    CArcObjectsView& view = CArcObjectsView::Instance();
    try {
        // One try covers all the settings: the first failure is shown and the rest are skipped,
        // yet the result stays 1.
        view.SetLayerMapTips(*m_pLayer, render->GetMapTips() != 0);
        view.SetLayerTransparency(*m_pLayer, render->GetTransparency());
        view.SetLayerPrimaryDisplayField(*m_pLayer, render->getPrimaryDisplayField());
        if (m_pLayerInfo && m_pLayerInfo->GetLayerType() == aoLayerRasterFile)
            view.SetLayerRasterTransparency(*m_pLayer, render->GetRasterTransparency() != 0,
                                            render->GetRasterTransparentColor());
        view.SetLayerBrightnessContrast(*m_pLayer, render->GetBrightness(), render->GetContrast());
    } catch (const _com_error& comError) {
        ShowComErrorMessage(comError, kComponentCaption);
    }
    return 1;
}

unsigned long CArcObjectsSheet::SetDisplayCoords(const CTCoordSys* display)
{
    const unsigned long result = CSheet::SetDisplayCoords(display);
    // Works from what the base class now holds, not from the argument; when it holds nothing, the
    // map's reference stays as it was.
    if (CTCoordSys* held = GetDisplayCoords()) {
        CArcObjectsView& view = CArcObjectsView::Instance();
        try {
            CString text;
            held->createEBNFString(text);
            if (text.IsEmpty())
                text = view.GetWGS84SpatialReferenceString();
            view.SetMapSpatialReferenceString(text);
        } catch (const _com_error& comError) {
            ShowComErrorMessage(comError, kComponentCaption);
        }
    }
    return result;
}

int CArcObjectsSheet::GetExtents(XYZPt& min, XYZPt& max)
{
    // Only file layers keep extents: ArcSDE and layer-file layers have none of their own.
    return IsFileLayer() ? CSheet::GetExtents(min, max) : 0;
}

long CArcObjectsSheet::RecreateExtents()
{
    if (!IsFileLayer())
        return 0;
    double a = 0, b = 0, c = 0, d = 0;
    try {
        if (!CArcObjectsView::Instance().GetLayerExtents(*m_pLayer, a, b, c, d, ""))
            return 0;
    } catch (const _com_error& comError) {
        ShowComErrorMessage(comError, kComponentCaption);
        return 0;
    }
    // With a = 10, b = 20, c = 8 and d = 3 the box runs from (3, 10) to (8, 20). The z range is
    // deliberately reversed, DBL_MAX to -DBL_MAX, which marks it as empty.
    m_MinPt = XYZPt{d, a, DBL_MAX};
    m_MaxPt = XYZPt{c, b, -DBL_MAX};
    return 1;
}

void CArcObjectsSheet::Render(const CDrawContext& context)
{
    const CQuickTrans* trans = context.trans;
    const HDC dc = context.dc;
    if (!trans)
        return;
    RECT rect{};
    trans->GetDeviceIntRect(&rect);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    trans->GetWorldRect(x1, x2, y1, y2);
    const CDRect mapRect(x1, x2, y2, y1);
    CArcObjectsView& view = CArcObjectsView::Instance();

    if (!g_oRenderConfig.m_bOffScreen) {
        view.DrawLayer(dc, &rect, mapRect, *m_pLayer);
        return;
    }
    // Off-screen: the component draws onto a 32-bit copy of what lies below, which reaches the
    // target in one copy. The copy starts at 0, 0, so the component is given the rectangle
    // moved there.
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return;
    Gdiplus::Bitmap bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&bitmap);
    HDC offScreen = bitmap.GetLastStatus() == Gdiplus::Ok ? graphics.GetHDC() : nullptr;
    if (!offScreen) {
        // No bitmap of that size could be made: the layer is drawn straight onto the target.
        view.DrawLayer(dc, &rect, mapRect, *m_pLayer);
        return;
    }
    ::BitBlt(offScreen, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
    // A target from (100, 50) to (740, 530) gives 0, 0, 640, 480 here, and the result is copied
    // back to (100, 50). SRCCOPY replaces whole pixels, so the background must be copied in before
    // the layer is drawn.
    RECT local{0, 0, width, height};
    view.DrawLayer(offScreen, &local, mapRect, *m_pLayer);
    ::BitBlt(dc, rect.left, rect.top, width, height, offScreen, 0, 0, SRCCOPY);
    // GDI+ wants the HDC released while graphics still exists, and only after the last copy has
    // read from it.
    graphics.ReleaseHDC(offScreen);
}

// --- What the sheet does not hold -----------------------------------------------------------------------------------

long CArcObjectsSheet::GetObjectCount() const { return 0; }
