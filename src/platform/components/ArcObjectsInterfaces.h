// The interfaces of the ArcObjects view component: the view itself, its error information and
// the spatial-reference objects it hands out. Slots count from the three IUnknown and four
// IDispatch operations (0 to 6); every member answers an HRESULT and its answer travels in the
// last, output parameter.
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"

/// The component's class id; the library creates it with the context CLSCTX_ALL.
inline constexpr CLSID CLSID_ArcObjectsView = MakeGuid("65629E95-78C4-43E3-A453-962D8B86B711");
inline constexpr IID IID_IArcObjectsView = MakeGuid("4A4F686F-5C50-4E03-AC1F-E387716DE893");
inline constexpr IID IID_IArcObjectsError = MakeGuid("49A7444A-4CD9-4E77-BD08-8B88BFBAF9A0");
inline constexpr IID IID_IArcObjectsSpatialReference = MakeGuid("F1F2D61F-BDAD-44D3-901D-58ACF0A6410D");

/// Kinds of file layers (AddFileLayer, ReloadFileLayer).
enum ArcObjectsFileKind : LONG
{
    aoFileRaster = 0,
    aoFileCAD = 1,
    aoFileLYR = 2,
};

/// One map of layers for the whole process. Layer ids are 64-bit; strings are BSTRs the caller
/// frees; arrays are one-dimensional SAFEARRAYs of BSTRs the caller destroys. A flag the
/// component answers is VARIANT_TRUE (-1) or VARIANT_FALSE; a flag it receives is true when
/// not 0.
struct IArcObjectsView : IDispatch
{
    using IUnknown::QueryInterface;

    /*  7 */ virtual HRESULT GetLayerCount(LONGLONG* count) = 0;
    /*  8 */ virtual HRESULT Shutdown() = 0;
    /*  9 */ virtual HRESULT AddFileLayer(LONG kind, BSTR path, LONGLONG* id) = 0;
    /* 10 */ virtual HRESULT ReloadFileLayer(LONG kind, BSTR path, LONGLONG id, LONGLONG* newId) = 0;
    /* 11 */ virtual HRESULT RemoveLayer(LONGLONG id, VARIANT_BOOL* removed) = 0;
    /* 12 */ virtual HRESULT GetLayerIDs(SAFEARRAY** ids) = 0;
    /* 13 */ virtual HRESULT RemoveAllLayers() = 0;
    /* 14 */ virtual HRESULT AddSDELayer(BSTR server, BSTR instance, BSTR user, BSTR password, BSTR database,
                                         BSTR version, BSTR layerName, LONGLONG* id) = 0;
    /* 15 */ virtual HRESULT ExportLYR(LONGLONG id, BSTR path, VARIANT_BOOL* done) = 0;
    /* 16 */ virtual HRESULT IsTransparencyAvaliable(LONGLONG id, VARIANT_BOOL* available) = 0;
    /* 17 */ virtual HRESULT SetLayerTransparency(LONGLONG id, LONGLONG value, VARIANT_BOOL* done) = 0;
    /* 18 */ virtual HRESULT GetLayerTransparency(LONGLONG id, LONGLONG* value) = 0;
    /* 19 */ virtual HRESULT GetLayerBrightnessContrast(LONGLONG id, LONGLONG* brightness, LONGLONG* contrast,
                                                        VARIANT_BOOL* done) = 0;
    /* 20 */ virtual HRESULT SetLayerBrightnessContrast(LONGLONG id, LONGLONG brightness, LONGLONG contrast,
                                                        VARIANT_BOOL* done) = 0;
    /* 21 */ virtual HRESULT SetLayerRasterTransparency(LONGLONG id, VARIANT_BOOL on, LONGLONG red, LONGLONG green,
                                                        LONGLONG blue, VARIANT_BOOL* done) = 0;
    /* 22 */ virtual HRESULT AreMapTipsAvaliable(LONGLONG id, VARIANT_BOOL* available) = 0;
    /* 23 */ virtual HRESULT GetMapTipLayerCount(LONGLONG* count) = 0;
    /* 24 */ virtual HRESULT SetLayerMapTips(LONGLONG id, VARIANT_BOOL on, VARIANT_BOOL* done) = 0;
    /* 25 */ virtual HRESULT GetLayerMapTips(LONGLONG id, VARIANT_BOOL* on) = 0;
    /* 26 */ virtual HRESULT GetLayerMapTipText(LONGLONG id, double x, double y, double tolerance, BSTR* text) = 0;
    /* 27 */ virtual HRESULT GetMapTipText(double x, double y, double tolerance, BSTR* text) = 0;
    /* 28 */ virtual HRESULT EditLayerFeatureRendering(LONGLONG id, BSTR child, LONGLONG parentWindow,
                                                       LONGLONG number, VARIANT_BOOL* done) = 0;
    /* 29 */ virtual HRESULT GetLayerFields(LONGLONG id, SAFEARRAY** namesAndTypes) = 0;
    /* 30 */ virtual HRESULT GetLayerPrimaryDisplayField(LONGLONG id, BSTR* field) = 0;
    /* 31 */ virtual HRESULT SetLayerPrimaryDisplayField(LONGLONG id, BSTR field, VARIANT_BOOL* done) = 0;
    /// Fills the extents as lowest y, highest y, highest x, lowest x.
    /* 32 */ virtual HRESULT GetLayerExtents(LONGLONG id, double* bottom, double* top, double* right, double* left,
                                             BSTR child, VARIANT_BOOL* done) = 0;
    /* 33 */ virtual HRESULT GetLayerName(LONGLONG id, BSTR* name) = 0;
    /* 34 */ virtual HRESULT GetLayerChildren(LONGLONG id, BSTR parent, SAFEARRAY** children) = 0;
    /* 35 */ virtual HRESULT GetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL* visible) = 0;
    /* 36 */ virtual HRESULT SetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL visible, VARIANT_BOOL* done) = 0;
    /* 37 */ virtual HRESULT GetChildValid(LONGLONG id, BSTR child, VARIANT_BOOL* valid) = 0;
    /* 38 */ virtual HRESULT IsLayerFeatureLayer(LONGLONG id, BSTR child, VARIANT_BOOL* feature) = 0;
    /* 39 */ virtual HRESULT IsLayerValid(LONGLONG id, BSTR child, VARIANT_BOOL* valid) = 0;
    /* 40 */ virtual HRESULT GenerateIdentifyResults(double x1, double y1, double x2, double y2, VARIANT_BOOL* done) = 0;
    /* 41 */ virtual HRESULT GetIdentifyLayerNames(SAFEARRAY** names) = 0;
    /* 42 */ virtual HRESULT GetIdentifyFeatureNames(BSTR layerName, SAFEARRAY** names) = 0;
    /* 43 */ virtual HRESULT GetIdentifyFieldNameValues(BSTR layerName, BSTR featureName, SAFEARRAY** pairs) = 0;
    /* 44 */ virtual HRESULT GetLayerLinearUnitName(LONGLONG id, BSTR child, VARIANT_BOOL* projected, BSTR* name) = 0;
    /* 45 */ virtual HRESULT Refresh() = 0;
    /// Device rectangle left, right, top, bottom; map rectangle left, right, bottom, top. The
    /// device-context handle is pointer-sized here.
    /* 46 */ virtual HRESULT Draw(LONG_PTR dc, LONG left, LONG right, LONG top, LONG bottom, double mapLeft,
                                  double mapRight, double mapBottom, double mapTop, LONG pixelsPerInch) = 0;
    /* 47 */ virtual HRESULT DrawLayer(LONG_PTR dc, LONG left, LONG right, LONG top, LONG bottom, double mapLeft,
                                       double mapRight, double mapBottom, double mapTop, LONG pixelsPerInch,
                                       LONGLONG id) = 0;
    /* 48 */ virtual HRESULT GetMapSpatialReferenceString(BSTR* text) = 0;
    /* 49 */ virtual HRESULT GetMapSpatialReference(IUnknown** reference) = 0;
    /* 50 */ virtual HRESULT SetMapSpatialReferenceString(BSTR text, VARIANT_BOOL* done) = 0;
    /* 51 */ virtual HRESULT GetLayerSpatialReferenceString(LONGLONG id, BSTR* text) = 0;
    /* 52 */ virtual HRESULT SetLayerSpatialReferenceString(LONGLONG id, BSTR text, VARIANT_BOOL* done) = 0;
    /* 53 */ virtual HRESULT GetLayerSpatialReference(LONGLONG id, IUnknown** reference) = 0;
    /* 54 */ virtual HRESULT GetWGS84SpatialReference(IUnknown** reference) = 0;

    static const IID& Iid() { return IID_IArcObjectsView; }

protected:
    ~IArcObjectsView() = default;
};

/// The component's error information.
struct IArcObjectsError : IDispatch
{
    using IUnknown::QueryInterface;

    /*  7 */ virtual HRESULT GetLastErrorText(BSTR* text) = 0;
    /*  8 */ virtual HRESULT GetLastErrorCode(LONG* code) = 0;
    /*  9 */ virtual HRESULT ClearError() = 0;
    /// The text of an error met while the component was created; empty when there was none.
    /* 10 */ virtual HRESULT GetCreationErrorText(BSTR* text) = 0;
    /* 11 */ virtual HRESULT IsErrorPending(VARIANT_BOOL* pending) = 0;

    static const IID& Iid() { return IID_IArcObjectsError; }

protected:
    ~IArcObjectsError() = default;
};

/// A spatial reference the component hands out.
struct IArcObjectsSpatialReference : IDispatch
{
    using IUnknown::QueryInterface;

    /*  7 */ virtual HRESULT GetName(BSTR* name) = 0;
    /*  8 */ virtual HRESULT IsProjected(VARIANT_BOOL* projected) = 0;
    /// The reference as ESRI-style WKT text.
    /*  9 */ virtual HRESULT GetString(BSTR* text) = 0;

    static const IID& Iid() { return IID_IArcObjectsSpatialReference; }

protected:
    ~IArcObjectsSpatialReference() = default;
};

/// Registers the component under its class id (done once when the library is loaded; again
/// after a test replaced the registration).
void RegisterArcObjectsViewComponent();
