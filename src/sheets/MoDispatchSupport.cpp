// Support routines over map-object dispatch drivers.
#include "sheets/MoDispatchSupport.h"

#include "platform/win/Window.h"
#include "sheets/MoBounds.h"

#include <cmath>
#include <filesystem>

// Stateless helpers that work on map objects through their dispatch drivers. The index builder
// takes its file location from the layer itself, may clear the old files, then asks the layer to
// build. The control form of the pixel conversion only gathers the two widths and leaves the
// arithmetic to the numeric form.
unsigned long GetDispatchRefCount(COleDispatchDriver* driver)
{
    if (!driver || !driver->m_lpDispatch)
        return 0;
    driver->m_lpDispatch->AddRef();
    return driver->m_lpDispatch->Release();
}

int BuildSpatialIndex(bool force, CMoMapLayer* layer, bool deleteFirst)
{
    if (!layer || !layer->m_lpDispatch)
        return 0;
    const CString folder = layer->GetTag();
    const CString name = layer->GetName();
    if (deleteFirst)
        DeleteSpatialIndexFiles(folder, name);
    // Half a pair on disk turns the request into a forced build. With both files present, or both
    // gone after deleteFirst, the caller's choice stands.
    if (!force && !folder.IsEmpty() && !name.IsEmpty()) {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::path(folder.str()) / name.str();
        const bool sbx = std::filesystem::exists(base.string() + ".sbx", ec);
        const bool sbn = std::filesystem::exists(base.string() + ".sbn", ec);
        if (sbx != sbn)
            force = true;
    }
    BOOL built = layer->BuildIndex(force ? TRUE : FALSE);
    if (!built)
        built = layer->BuildIndex(force ? TRUE : FALSE);
    return built ? 1 : 0;
}

int MapLengthToPixels(int clientWidth, double extentWidth, const double& length)
{
    const double product = static_cast<double>(clientWidth) * length;
    const double pixels = product / extentWidth;
    // The product's sign equals the quotient's, so the half is added away from zero before
    // truncation: 500 * -5 / 1000 = -2.5 becomes -3.0, giving -3.
    const double half = product * extentWidth < 0.0 ? -0.5 : 0.5;
    return static_cast<int>(std::trunc(pixels + half));
}

int MapLengthToPixels(CWnd* mapControl, LPDISPATCH control, const double& length)
{
    RECT client{};
    if (mapControl)
        mapControl->GetClientRect(&client);
    // FALSE leaves the control's reference with the caller, while the extent fetched below is
    // released by its rectangle.
    COleDispatchDriver map(control, FALSE);
    LPDISPATCH extent = nullptr;
    map.GetProperty(5, VT_DISPATCH, &extent);
    CMoRectangle rectangle(extent, TRUE);
    return MapLengthToPixels(client.right - client.left, rectangle.GetWidth(), length);
}
