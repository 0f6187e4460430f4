// CArcObjectsView: the process-wide client of the ArcObjects view component, with the layer
// handle CArcObjectsLayer and the error helpers CArcObjectsHelper.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/components/ArcObjectsInterfaces.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CArcObjectsLayerInfo;
class CDRect;

/// The handle of one layer in the component's map: the low 32 bits of the component's id, or
/// 0xFFFFFFFF when the layer is not in the map (unset).
class CArcObjectsLayer
{
public:
    static constexpr DWORD kUnset = 0xFFFFFFFF;

    CArcObjectsLayer() = default;
    CArcObjectsLayer(const CArcObjectsLayer&) = default;
    CArcObjectsLayer& operator=(const CArcObjectsLayer&) = default;
    virtual ~CArcObjectsLayer() = default;

    DWORD LayerID() const { return m_nLayerID; }
    void LayerID(DWORD id) { m_nLayerID = id; }
    bool IsUnset() const { return m_nLayerID == kUnset; }
    /// The id every call passes: widened with zero high bits.
    LONGLONG WideID() const { return static_cast<LONGLONG>(static_cast<ULONGLONG>(m_nLayerID)); }

private:
    DWORD m_nLayerID = kUnset;
};

/// Reads the component's error information.
class CArcObjectsHelper
{
public:
    /// Whether the object says an error is pending; false when it has no error information.
    static bool IsArcObjectsError(IUnknown* object);
    /// The text of the object's last error; "Unknown ArcObjects Error" without error information.
    static CString GetArcObjectsError(IUnknown* object);
};

/// The library's only client of the component. Each member makes one call of the component;
/// what a member answers without calling (a layer whose id is unset, no component) and
/// whether a COM error (_com_error) ends it or goes on to the caller is said per member.
/// "Passes COM errors" means the caller catches them.
class CArcObjectsView
{
public:
    /// The single client (made on the first call); it does not create the component.
    static CArcObjectsView& Instance();
    CArcObjectsView(const CArcObjectsView& other) = default;
    CArcObjectsView& operator=(const CArcObjectsView& other) = default;
    virtual ~CArcObjectsView();

    // --- The component ----------------------------------------------------------------------------
    /// Creates the component when it is not there yet; true when it is there afterwards. A
    /// component that reports a creation error is shown, released and answers false: the next
    /// call tries again.
    bool CreateView();
    /// CreateView, then the pointer (empty when creation failed).
    _com_ptr_t<IArcObjectsView>& GetView();
    /// Releases the component after telling it to shut down; handles keep their ids, which
    /// then name no layer.
    void Shutdown();
    /// Whether the component is there (nothing is created).
    bool HasView() const { return static_cast<bool>(m_pView); }

    // --- Layers in the map ------------------------------------------------------------------------
    /// Puts the described layer into the map and fills the handle; false (after telling the
    /// user when the source is invalid or no spatial reference could be set) otherwise.
    bool AddLayer(const CArcObjectsLayerInfo& info, CArcObjectsLayer& layer);
    /// Makes the component read the layer's source again.
    bool ReloadLayer(const CArcObjectsLayerInfo& info, CArcObjectsLayer& layer);
    /// False without a component; every failure ends in false. The caller unsets the handle.
    bool RemoveLayer(const CArcObjectsLayer& layer);
    /// Writes the layer as a layer file; false (reported under "ExportLYR") when refused.
    /// Passes COM errors.
    bool ExportLYR(const CArcObjectsLayer& layer, const char* path);

    // --- Drawing ------------------------------------------------------------------------------------
    /// Draws every layer (DrawLayer: one) of the map into dc; nothing without a component or a
    /// rectangle; failures leave the layer out of the picture.
    void Draw(HDC dc, const RECT* deviceRect, const CDRect& mapRect);
    void DrawLayer(HDC dc, const RECT* deviceRect, const CDRect& mapRect, const CArcObjectsLayer& layer);

    // --- Display settings (all pass COM errors) -------------------------------------------------
    int GetLayerTransparency(const CArcObjectsLayer& layer);
    bool IsTransparencyAvaliable(const CArcObjectsLayer& layer);
    void SetLayerTransparency(const CArcObjectsLayer& layer, int value);
    void GetLayerBrightnessContrast(const CArcObjectsLayer& layer, int* brightness, int* contrast);
    void SetLayerBrightnessContrast(const CArcObjectsLayer& layer, int brightness, int contrast);
    /// color is a COLORREF (lowest byte red).
    void SetLayerRasterTransparency(const CArcObjectsLayer& layer, bool on, DWORD color);
    bool AreMapTipsAvaliable(const CArcObjectsLayer& layer);
    void SetLayerMapTips(const CArcObjectsLayer& layer, bool on);
    bool GetLayerMapTips(const CArcObjectsLayer& layer);
    /// COM errors end it with the empty text.
    CString GetLayerMapTipText(const CArcObjectsLayer& layer, double x, double y, double tolerance);
    CString GetMapTipText(double x, double y, double tolerance);
    bool EditLayerFeatureRendering(const CArcObjectsLayer& layer, const char* child, HWND parent, unsigned int number);

    // --- Fields, names, extents, children -------------------------------------------------------
    /// Pairs of field names and types; false for an odd-length answer.
    bool GetLayerFields(const CArcObjectsLayer& layer, CStringArray& names, CStringArray& types);
    CString GetLayerPrimaryDisplayField(const CArcObjectsLayer& layer);
    void SetLayerPrimaryDisplayField(const CArcObjectsLayer& layer, const char* field);
    /// The four outputs take the component's answers in the order given.
    bool GetLayerExtents(const CArcObjectsLayer& layer, double& a, double& b, double& c, double& d, const char* child);
    CString GetLayerName(const CArcObjectsLayer& layer);
    /// True only when at least one child came back.
    bool GetLayerChildren(const CArcObjectsLayer& layer, const char* parent, CStringArray& children);
    bool GetChildVisible(const CArcObjectsLayer& layer, const char* child);
    bool SetChildVisible(const CArcObjectsLayer& layer, const char* child, bool visible);
    bool GetChildValid(const CArcObjectsLayer& layer, const char* child);
    bool IsLayerFeatureLayer(const CArcObjectsLayer& layer, const char* child);
    /// The flag becomes true when the component's flag is not zero; untouched when unset.
    CString GetLayerLinearUnitName(const CArcObjectsLayer& layer, const char* child, bool& flag);

    // --- Identify (pass COM errors) -------------------------------------------------------------
    /// The map rectangle searched: lowest x, lowest y, highest x, highest y.
    bool GenerateIdentifyResults(double x1, double y1, double x2, double y2);
    bool GetIdentifyLayerNames(CStringArray& names);
    bool GetIdentifyFeatureNames(CStringArray& names, const CString& layerName);
    /// True only when both arrays end with the same count.
    bool GetIdentifyFieldNameValues(CStringArray& names, CStringArray& values, const CString& layerName,
                                    const CString& featureName);

    // --- Spatial references (these create the component) ---------------------------------------
    CString GetMapSpatialReferenceString();
    void SetMapSpatialReferenceString(const char* text);
    CString GetLayerSpatialReferenceString(const CArcObjectsLayer& layer);
    void SetLayerSpatialReferenceString(const CArcObjectsLayer& layer, const char* text);
    CString GetWGS84SpatialReferenceString();

private:
    CArcObjectsView() = default;

    /// The component's error text under caption, with the exclamation icon.
    void ReportError(const char* caption);
    /// Raises the COM error of a failed call.
    static void Check(HRESULT hr);
    bool FinishLayer(const CArcObjectsLayerInfo& info, CArcObjectsLayer& layer, bool checkValid);

    _com_ptr_t<IArcObjectsView> m_pView;
};

/// Reads a one-dimensional array of strings into list (appending); false for a null array or
/// unreadable bounds. The array is destroyed.
bool ReadStringArray(SAFEARRAY* array, CStringArray& list);
/// Reads an array of pairs into first and second (appending); false for a null array,
/// unreadable bounds or an odd number of elements (nothing is read then). The array is
/// destroyed.
bool ReadStringPairs(SAFEARRAY* array, CStringArray& first, CStringArray& second);
