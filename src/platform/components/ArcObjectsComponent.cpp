#include "platform/components/ArcObjectsComponent.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/SDEServer.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Layer ids are handed out by the process, not by one component: an id kept across a
// shutdown never names a layer of the next component.
std::atomic<LONGLONG> s_nextLayerId{1};

enum class LayerKind
{
    Raster,
    CAD,
    LYR,
    SDE,
};

std::string Text(BSTR text)
{
    return std::string(static_cast<const char*>(BSTRToText(text)));
}

BSTR NewText(const std::string& text)
{
    return TextToBSTR(text);
}

VARIANT_BOOL Flag(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

SAFEARRAY* NewStringArray(const std::vector<std::string>& items)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; array && i < static_cast<LONG>(items.size()); ++i) {
        BSTR item = NewText(items[static_cast<size_t>(i)]);
        SafeArrayPutElement(array, &i, item);
        SysFreeString(item);
    }
    return array;
}

// --- Spatial references ------------------------------------------------------------------------

struct SrsDeleter
{
    void operator()(OGRSpatialReferenceH srs) const { OSRDestroySpatialReference(srs); }
};
using SrsPtr = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SrsDeleter>;

/// A reference made from any text GDAL understands (WKT in ESRI or OGC form, "EPSG:n", PROJ
/// strings); null for an empty or unreadable text.
SrsPtr SrsFromText(const std::string& text)
{
    if (text.empty())
        return nullptr;
    SrsPtr srs(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(srs.get(), text.c_str()) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

SrsPtr CloneSrs(OGRSpatialReferenceH srs)
{
    if (!srs)
        return nullptr;
    SrsPtr copy(OSRClone(srs));
    OSRSetAxisMappingStrategy(copy.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return copy;
}

/// The ESRI-style WKT of a reference (the text of a .prj file); empty for null.
std::string EsriWkt(OGRSpatialReferenceH srs)
{
    if (!srs)
        return std::string();
    char* wkt = nullptr;
    const char* options[] = {"FORMAT=WKT1_ESRI", nullptr};
    std::string text;
    if (OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt)
        text = wkt;
    CPLFree(wkt);
    if (text.empty()) {
        // Systems ESRI WKT cannot express still have an OGC form.
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
            text = wkt;
        CPLFree(wkt);
    }
    return text;
}

bool SameSrs(OGRSpatialReferenceH a, OGRSpatialReferenceH b)
{
    if (!a || !b)
        return true; // nothing to reproject between
    return OSRIsSame(a, b) != 0;
}

/// A spatial-reference object handed to clients.
class CSpatialReferenceObject final : public IArcObjectsSpatialReference
{
public:
    explicit CSpatialReferenceObject(SrsPtr srs) : m_srs(std::move(srs)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IArcObjectsSpatialReference) {
            *object = static_cast<IArcObjectsSpatialReference*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT GetName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        const char* text = m_srs ? OSRGetName(m_srs.get()) : nullptr;
        *name = NewText(text ? text : "");
        return S_OK;
    }
    HRESULT IsProjected(VARIANT_BOOL* projected) override
    {
        if (!projected)
            return E_POINTER;
        *projected = Flag(m_srs && OSRIsProjected(m_srs.get()));
        return S_OK;
    }
    HRESULT GetString(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = NewText(EsriWkt(m_srs.get()));
        return S_OK;
    }

private:
    ~CSpatialReferenceObject() = default;
    std::atomic<ULONG> m_refs{1};
    SrsPtr m_srs;
};

// --- Layers -------------------------------------------------------------------------------------

struct GeometryDeleter
{
    void operator()(OGRGeometryH geometry) const { OGR_G_DestroyGeometry(geometry); }
};
using GeometryPtr = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDeleter>;

struct Envelope
{
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    bool IsEmpty() const { return minX > maxX || minY > maxY; }
    void Grow(const Envelope& other)
    {
        minX = std::min(minX, other.minX);
        minY = std::min(minY, other.minY);
        maxX = std::max(maxX, other.maxX);
        maxY = std::max(maxY, other.maxY);
    }
    bool Meets(const Envelope& other) const
    {
        return !(other.minX > maxX || other.maxX < minX || other.minY > maxY || other.maxY < minY);
    }
};

Envelope EnvelopeOf(OGRGeometryH geometry)
{
    Envelope box;
    if (geometry && !OGR_G_IsEmpty(geometry)) {
        OGREnvelope e;
        OGR_G_GetEnvelope(geometry, &e);
        box = {e.MinX, e.MinY, e.MaxX, e.MaxY};
    }
    return box;
}

/// One feature of a CAD drawing or an ArcSDE layer, kept in memory.
struct Feature
{
    long long fid = 0;
    std::string child;              // the drawing layer of a CAD feature
    COLORREF color = RGB(0, 0, 0);  // the pen colour the drawing gives it
    std::vector<std::string> values; // one per field
    std::string label;              // the text of a drawing's text entity
    double labelSize = 0;           // its height in map units
    GeometryPtr geometry;           // in the layer's spatial reference
    GeometryPtr projected;          // in the map's, when the two differ
    Envelope box;                   // of the geometry drawn (projected when there is one)
};

struct Layer
{
    LONGLONG id = 0;
    LayerKind kind = LayerKind::Raster;
    std::string path;        // file path, or the GeoPackage of an ArcSDE layer
    std::string name;
    bool valid = false;
    bool visible = true;

    // Spatial references: the source's own, and the one given by the client.
    SrsPtr sourceSrs;
    SrsPtr givenSrs;

    // Raster: the dataset and, when the map's reference differs, a warped view of it.
    GDALDatasetH dataset = nullptr;
    GDALDatasetH warped = nullptr;

    // Features.
    std::vector<std::string> fields;
    std::vector<std::string> fieldTypes;
    std::vector<Feature> features;
    std::map<std::string, bool> children; // drawing layer -> visible
    std::string primaryField;

    // Display settings.
    LONGLONG transparency = 0; // percent see-through
    LONGLONG brightness = 0;   // -100 .. 100
    LONGLONG contrast = 0;     // -100 .. 100
    bool keyed = false;
    COLORREF keyColor = 0;
    bool mapTips = false;

    // The map reference the projected geometries and the warped raster were made for.
    std::string projectedFor;

    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer() { CloseSource(); }

    void CloseSource()
    {
        if (warped)
            GDALClose(warped);
        if (dataset)
            GDALClose(dataset);
        warped = dataset = nullptr;
        features.clear();
        fields.clear();
        fieldTypes.clear();
        children.clear();
        projectedFor.clear();
    }

    OGRSpatialReferenceH Srs() const
    {
        // A source that says where it lies keeps its own reference; the given one places
        // sources that do not (world files without .prj, drawings).
        return sourceSrs ? sourceSrs.get() : givenSrs.get();
    }
    bool IsFeatureLayer() const { return kind == LayerKind::CAD || kind == LayerKind::SDE; }
    int FieldIndex(const std::string& field) const
    {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == field)
                return static_cast<int>(i);
        return -1;
    }
    /// The field that names features: the primary display field, else the first text field,
    /// else none (-1).
    int NameField() const
    {
        int index = FieldIndex(primaryField);
        if (index >= 0)
            return index;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fieldTypes[i] == "String" && fields[i] != "Layer" && fields[i] != "SubClasses")
                return static_cast<int>(i);
        return -1;
    }
    bool FeatureVisible(const Feature& feature) const
    {
        if (feature.child.empty())
            return true;
        auto found = children.find(feature.child);
        return found == children.end() || found->second;
    }
};

COLORREF ColorFromStyle(const char* style)
{
    // DXF features carry their colour as "PEN(c:#RRGGBB...)" or "BRUSH(fc:#RRGGBB)".
    if (!style)
        return RGB(0, 0, 0);
    const char* at = std::strstr(style, "c:#");
    if (!at)
        return RGB(0, 0, 0);
    unsigned value = 0;
    if (std::sscanf(at + 3, "%6x", &value) != 1)
        return RGB(0, 0, 0);
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

const char* FieldTypeName(OGRFieldType type)
{
    switch (type) {
    case OFTInteger:
    case OFTInteger64:
        return "Integer";
    case OFTReal:
        return "Double";
    case OFTDate:
    case OFTDateTime:
        return "Date";
    default:
        return "String";
    }
}

/// The text and height of a drawing's text entity: "LABEL(...,t:\"text\",s:2.5g,...)".
void ReadLabel(const char* style, std::string& text, double& size)
{
    text.clear();
    size = 0;
    if (!style || std::strncmp(style, "LABEL(", 6) != 0)
        return;
    if (const char* t = std::strstr(style, "t:\"")) {
        for (const char* c = t + 3; *c && *c != '"'; ++c)
            text += (*c == '\\' && c[1]) ? *++c : *c;
    }
    if (const char* s = std::strstr(style, ",s:"))
        size = std::atof(s + 3);
}

/// Reads every feature of one OGR layer into the map layer.
void ReadFeatures(Layer& layer, OGRLayerH source, bool cad)
{
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(source);
    const int fieldCount = OGR_FD_GetFieldCount(definition);
    for (int i = 0; i < fieldCount; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
        layer.fields.emplace_back(OGR_Fld_GetNameRef(field));
        layer.fieldTypes.emplace_back(FieldTypeName(OGR_Fld_GetType(field)));
    }
    const int layerField = cad ? OGR_FD_GetFieldIndex(definition, "Layer") : -1;
    OGR_L_ResetReading(source);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(source)) {
        Feature kept;
        kept.fid = OGR_F_GetFID(feature);
        kept.values.reserve(static_cast<size_t>(fieldCount));
        for (int i = 0; i < fieldCount; ++i)
            kept.values.emplace_back(OGR_F_IsFieldSetAndNotNull(feature, i) ? OGR_F_GetFieldAsString(feature, i) : "");
        if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
            kept.geometry.reset(OGR_G_Clone(geometry));
        if (cad) {
            const char* style = OGR_F_GetStyleString(feature);
            kept.color = ColorFromStyle(style);
            ReadLabel(style, kept.label, kept.labelSize);
            if (layerField >= 0)
                kept.child = kept.values[static_cast<size_t>(layerField)];
            layer.children.emplace(kept.child, true);
        } else {
            kept.color = RGB(0, 92, 160);
        }
        kept.box = EnvelopeOf(kept.geometry.get());
        layer.features.push_back(std::move(kept));
        OGR_F_Destroy(feature);
    }
}

// --- Drawing ------------------------------------------------------------------------------------

/// The view of one drawing: map rectangle to device rectangle, and where the picture starts
/// on the target (the offset of an off-screen copy).
struct View
{
    double mapLeft = 0, mapRight = 1, mapBottom = 0, mapTop = 1;
    int left = 0, right = 1, top = 0, bottom = 1;
    int originX = 0, originY = 0;

    double X(double x) const { return left + (x - mapLeft) * (right - left) / (mapRight - mapLeft) - originX; }
    double Y(double y) const { return top + (mapTop - y) * (bottom - top) / (mapTop - mapBottom) - originY; }
    Envelope Map() const
    {
        return {std::min(mapLeft, mapRight), std::min(mapBottom, mapTop), std::max(mapLeft, mapRight),
                std::max(mapBottom, mapTop)};
    }
    bool IsUsable() const
    {
        return mapRight != mapLeft && mapTop != mapBottom && right != left && bottom != top &&
               std::isfinite(mapLeft + mapRight + mapTop + mapBottom);
    }
};

std::uint32_t* BitmapPixels(CBitmap& bitmap)
{
    auto object = gdi_detail::LookupObject(static_cast<HBITMAP>(bitmap));
    return object && object->image ? object->image->pixels.data() : nullptr;
}

/// A 256-entry table applying brightness and contrast (each -100 to 100).
std::array<std::uint8_t, 256> ToneTable(LONGLONG brightness, LONGLONG contrast)
{
    std::array<std::uint8_t, 256> table{};
    const double gain = 1.0 + std::clamp<double>(static_cast<double>(contrast), -100, 100) / 100.0;
    const double shift = std::clamp<double>(static_cast<double>(brightness), -100, 100) * 255.0 / 100.0;
    for (int v = 0; v < 256; ++v)
        table[static_cast<size_t>(v)] =
            static_cast<std::uint8_t>(std::clamp(std::lround((v - 128) * gain + 128 + shift), 0L, 255L));
    return table;
}

/// The pixels of a context that paints straight onto an image with device units as logical
/// ones and no clipping; null for any other context (documents, windows, mapped or clipped
/// contexts), which are drawn through BitBlt.
gdi_detail::PixelImage* DirectImage(CDC& dc)
{
    gdi_detail::DeviceContext* context = gdi_detail::LookupDC(dc.GetSafeHdc());
    if (!context || context->target != gdi_detail::DeviceContext::Target::Image || !context->image ||
        context->image->mono || context->window)
        return nullptr;
    const gdi_detail::DCState& st = context->st;
    if (st.mapMode != MM_TEXT || st.windowOrg.x != 0 || st.windowOrg.y != 0 || st.viewportOrg.x != 0 ||
        st.viewportOrg.y != 0 || st.clip)
        return nullptr;
    return context->image.get();
}

/// Reads the visible part of a raster into device pixels and puts it on dc.
void DrawRaster(CDC& dc, Layer& layer, GDALDatasetH dataset, const View& view)
{
    double gt[6];
    if (GDALGetGeoTransform(dataset, gt) != CE_None) {
        // An image without georeference lies with its pixels as map units, top row at 0.
        gt[0] = 0, gt[1] = 1, gt[2] = 0, gt[3] = 0, gt[4] = 0, gt[5] = -1;
    }
    if (gt[2] != 0 || gt[4] != 0 || gt[1] == 0 || gt[5] == 0)
        return; // rotated images are not drawn
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);
    const int bands = GDALGetRasterCount(dataset);
    if (width <= 0 || height <= 0 || bands <= 0)
        return;

    // The image's rectangle on the device, cut to the view.
    const double ix0 = view.X(gt[0]), ix1 = view.X(gt[0] + gt[1] * width);
    const double iy0 = view.Y(gt[3]), iy1 = view.Y(gt[3] + gt[5] * height);
    const double devLeft = std::min(view.left, view.right) - view.originX;
    const double devRight = std::max(view.left, view.right) - view.originX;
    const double devTop = std::min(view.top, view.bottom) - view.originY;
    const double devBottom = std::max(view.top, view.bottom) - view.originY;
    int x0 = static_cast<int>(std::floor(std::max(std::min(ix0, ix1), devLeft)));
    int x1 = static_cast<int>(std::ceil(std::min(std::max(ix0, ix1), devRight)));
    int y0 = static_cast<int>(std::floor(std::max(std::min(iy0, iy1), devTop)));
    int y1 = static_cast<int>(std::ceil(std::min(std::max(iy0, iy1), devBottom)));

    // Plain colour images that nothing changes go straight onto an image target's pixels.
    GDALRasterBandH fourthBand = bands >= 4 ? GDALGetRasterBand(dataset, 4) : nullptr;
    const bool plain = bands >= 3 && !layer.keyed && layer.brightness == 0 && layer.contrast == 0 &&
                       !(fourthBand && GDALGetRasterColorInterpretation(fourthBand) == GCI_AlphaBand);
    gdi_detail::PixelImage* direct = plain ? DirectImage(dc) : nullptr;
    if (direct) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, direct->width), y1 = std::min(y1, direct->height);
    }
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 64LL * 1024 * 1024)
        return;

    // The source window that the device rectangle covers, in fractional pixels.
    auto sourceX = [&](double dx) { return ((dx - ix0) / (ix1 - ix0)) * width; };
    auto sourceY = [&](double dy) { return ((dy - iy0) / (iy1 - iy0)) * height; };
    double sx0 = sourceX(x0), sx1 = sourceX(x1), sy0 = sourceY(y0), sy1 = sourceY(y1);
    if (sx0 > sx1)
        std::swap(sx0, sx1);
    if (sy0 > sy1)
        std::swap(sy0, sy1);
    sx0 = std::clamp(sx0, 0.0, double(width));
    sx1 = std::clamp(sx1, 0.0, double(width));
    sy0 = std::clamp(sy0, 0.0, double(height));
    sy1 = std::clamp(sy1, 0.0, double(height));
    const int wx = static_cast<int>(std::floor(sx0)), wy = static_cast<int>(std::floor(sy0));
    const int ww = std::max(1, std::min(width - wx, static_cast<int>(std::ceil(sx1)) - wx));
    const int wh = std::max(1, std::min(height - wy, static_cast<int>(std::ceil(sy1)) - wy));
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = sx0;
    extra.dfYOff = sy0;
    extra.dfXSize = std::max(1e-9, sx1 - sx0);
    extra.dfYSize = std::max(1e-9, sy1 - sy0);

    if (direct) {
        // Red, green and blue land in their bytes of each 0x00RRGGBB pixel; the top byte
        // stays as the target had it.
        auto* bytes = reinterpret_cast<GByte*>(direct->Row(y0) + x0);
        int bandList[3] = {3, 2, 1};
        (void)GDALDatasetRasterIOEx(dataset, GF_Read, wx, wy, ww, wh, bytes, w, h, GDT_Byte, 3, bandList, 4,
                                    static_cast<GSpacing>(direct->width) * 4, 1, &extra);
        return;
    }

    CBitmap bitmap;
    bitmap.CreateBitmap(w, h, 1, 32, nullptr);
    std::uint32_t* pixels = BitmapPixels(bitmap);
    if (!pixels)
        return;
    auto* bytes = reinterpret_cast<GByte*>(pixels);
    const GSpacing lineSpace = static_cast<GSpacing>(w) * 4;
    CPLErr status = CE_None;
    std::vector<GByte> alpha;
    if (bands >= 3) {
        // Straight into 0x00RRGGBB: blue is the lowest byte of each pixel.
        int bandList[3] = {3, 2, 1};
        status = GDALDatasetRasterIOEx(dataset, GF_Read, wx, wy, ww, wh, bytes, w, h, GDT_Byte, 3, bandList, 4,
                                       lineSpace, 1, &extra);
        if (status == CE_None && fourthBand && GDALGetRasterColorInterpretation(fourthBand) == GCI_AlphaBand) {
            alpha.resize(static_cast<size_t>(w) * h);
            status = GDALRasterIOEx(fourthBand, GF_Read, wx, wy, ww, wh, alpha.data(), w, h, GDT_Byte, 1, w, &extra);
        }
    } else {
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        std::vector<GByte> values(static_cast<size_t>(w) * h);
        status = GDALRasterIOEx(band, GF_Read, wx, wy, ww, wh, values.data(), w, h, GDT_Byte, 1, w, &extra);
        std::array<std::uint32_t, 256> colors;
        for (unsigned v = 0; v < 256; ++v)
            colors[v] = (v << 16) | (v << 8) | v;
        if (GDALColorTableH table = GDALGetRasterColorTable(band)) {
            const int count = std::min(256, GDALGetColorEntryCount(table));
            for (int v = 0; v < count; ++v) {
                const GDALColorEntry* entry = GDALGetColorEntry(table, v);
                colors[static_cast<size_t>(v)] = (std::uint32_t(entry->c1 & 0xFF) << 16) |
                                                 (std::uint32_t(entry->c2 & 0xFF) << 8) | std::uint32_t(entry->c3 & 0xFF);
            }
        }
        for (size_t i = 0; i < values.size(); ++i)
            pixels[i] = colors[values[i]];
    }
    if (status != CE_None)
        return;

    if (layer.brightness != 0 || layer.contrast != 0) {
        const auto table = ToneTable(layer.brightness, layer.contrast);
        for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
            const std::uint32_t p = pixels[i];
            pixels[i] = (std::uint32_t(table[(p >> 16) & 0xFF]) << 16) | (std::uint32_t(table[(p >> 8) & 0xFF]) << 8) |
                        table[p & 0xFF];
        }
    }

    // Pixels of the transparent colour and fully transparent ones let the picture below show.
    const std::uint32_t key = gdi_detail::PixelOf(layer.keyColor);
    bool anyHidden = false;
    const int maskStride = ((w + 15) / 16) * 2;
    std::vector<BYTE> mask;
    if (layer.keyed || !alpha.empty()) {
        mask.assign(static_cast<size_t>(maskStride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                const bool hidden = (layer.keyed && pixels[i] == key) || (!alpha.empty() && alpha[i] == 0);
                anyHidden |= hidden;
                if (!hidden)
                    mask[static_cast<size_t>(y) * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
    }

    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    if (anyHidden) {
        CBitmap maskBitmap;
        maskBitmap.CreateBitmap(w, h, 1, 1, mask.data());
        dc.MaskBlt(x0, y0, w, h, &memory, 0, 0, maskBitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
    } else {
        dc.BitBlt(x0, y0, w, h, &memory, 0, 0, SRCCOPY);
    }
    memory.SelectObject(old);
}

POINT DevicePoint(const View& view, double x, double y)
{
    return POINT{static_cast<LONG>(std::lround(view.X(x))), static_cast<LONG>(std::lround(view.Y(y)))};
}

void DrawGeometry(CDC& dc, OGRGeometryH geometry, const View& view, bool fill)
{
    if (!geometry)
        return;
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    switch (type) {
    case wkbPoint: {
        const POINT p = DevicePoint(view, OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0));
        dc.Ellipse(p.x - 2, p.y - 2, p.x + 3, p.y + 3);
        break;
    }
    case wkbLineString:
    case wkbLinearRing: {
        const int count = OGR_G_GetPointCount(geometry);
        std::vector<POINT> points(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            points[static_cast<size_t>(i)] = DevicePoint(view, OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i));
        if (count >= 2)
            dc.Polyline(points.data(), count);
        break;
    }
    case wkbPolygon: {
        std::vector<POINT> points;
        std::vector<INT> counts;
        for (int r = 0; r < OGR_G_GetGeometryCount(geometry); ++r) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(geometry, r);
            const int count = OGR_G_GetPointCount(ring);
            for (int i = 0; i < count; ++i)
                points.push_back(DevicePoint(view, OGR_G_GetX(ring, i), OGR_G_GetY(ring, i)));
            counts.push_back(count);
        }
        if (points.empty())
            break;
        if (fill) {
            dc.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()));
        } else {
            size_t at = 0;
            for (INT count : counts) {
                dc.Polyline(points.data() + at, count);
                at += static_cast<size_t>(count);
            }
        }
        break;
    }
    default:
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            DrawGeometry(dc, OGR_G_GetGeometryRef(geometry, i), view, fill);
        break;
    }
}

/// A text entity: its text at its point, as high as the drawing says (at least one pixel).
void DrawLabel(CDC& dc, const Feature& feature, OGRGeometryH point, const View& view)
{
    const double pixelsPerUnit = std::abs((view.right - view.left) / (view.mapRight - view.mapLeft));
    LOGFONT font{};
    font.lfHeight = -std::max(1L, std::lround((feature.labelSize > 0 ? feature.labelSize : 1.0) * pixelsPerUnit));
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    CFont face;
    face.CreateFontIndirect(&font);
    CFont* old = dc.SelectObject(&face);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColor = dc.SetTextColor(feature.color);
    const UINT oldAlign = dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    const POINT p = DevicePoint(view, OGR_G_GetX(point, 0), OGR_G_GetY(point, 0));
    dc.TextOut(p.x, p.y, feature.label.c_str(), static_cast<int>(feature.label.size()));
    dc.SetTextAlign(oldAlign);
    dc.SetTextColor(oldColor);
    dc.SetBkMode(oldMode);
    dc.SelectObject(old);
}

void DrawFeatures(CDC& dc, Layer& layer, const View& view)
{
    const Envelope visible = view.Map();
    for (const Feature& feature : layer.features) {
        if (!layer.FeatureVisible(feature) || !feature.box.Meets(visible))
            continue;
        OGRGeometryH geometry = feature.projected ? feature.projected.get() : feature.geometry.get();
        if (!feature.label.empty() && geometry && wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPoint) {
            DrawLabel(dc, feature, geometry, view);
            continue;
        }
        CPen pen(PS_SOLID, layer.kind == LayerKind::SDE ? 1 : 0, layer.kind == LayerKind::SDE ? RGB(0, 0, 0) : feature.color);
        CBrush brush(layer.kind == LayerKind::SDE ? RGB(190, 210, 235) : feature.color);
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        // Drawings show their hatches filled and their outlines as lines; ArcSDE polygons are
        // filled with an outline.
        DrawGeometry(dc, geometry, view, true);
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    }
}

// --- The component --------------------------------------------------------------------------------

class CArcObjectsViewComponent final : public IArcObjectsView, public IArcObjectsError
{
public:
    CArcObjectsViewComponent()
    {
        GDALAllRegister();
        // The component cannot serve its layers without the drivers it reads them with.
        std::string missing;
        for (const char* driver : {"GTiff", "DXF", "GPKG"})
            if (!GDALGetDriverByName(driver))
                missing += missing.empty() ? driver : std::string(", ") + driver;
        if (!missing.empty())
            m_creationError = "The GDAL drivers " + missing + " are not available.";
    }

    // --- IUnknown / IDispatch -------------------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IArcObjectsView)
            *object = static_cast<IArcObjectsView*>(this);
        else if (riid == IID_IArcObjectsError)
            *object = static_cast<IArcObjectsError*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    // --- IArcObjectsError -----------------------------------------------------------------------
    HRESULT GetLastErrorText(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = NewText(m_lastError);
        return S_OK;
    }
    HRESULT GetLastErrorCode(LONG* code) override { return code ? (*code = m_lastCode, S_OK) : E_POINTER; }
    HRESULT ClearError() override
    {
        m_errorPending = false;
        m_lastCode = 0;
        return S_OK;
    }
    HRESULT GetCreationErrorText(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = NewText(m_creationError);
        return S_OK;
    }
    HRESULT IsErrorPending(VARIANT_BOOL* pending) override
    {
        return pending ? (*pending = Flag(m_errorPending), S_OK) : E_POINTER;
    }

    // --- IArcObjectsView: the map ---------------------------------------------------------------
    HRESULT GetLayerCount(LONGLONG* count) override
    {
        return count ? (*count = static_cast<LONGLONG>(m_layers.size()), S_OK) : E_POINTER;
    }
    HRESULT Shutdown() override
    {
        m_layers.clear();
        m_identify.clear();
        return S_OK;
    }
    HRESULT AddFileLayer(LONG kind, BSTR path, LONGLONG* id) override
    {
        if (!id)
            return E_POINTER;
        if (kind < aoFileRaster || kind > aoFileLYR)
            return Fail(E_INVALIDARG, "Unknown kind of file layer.");
        auto layer = std::make_unique<Layer>();
        layer->id = s_nextLayerId++;
        layer->kind = kind == aoFileRaster ? LayerKind::Raster : kind == aoFileCAD ? LayerKind::CAD : LayerKind::LYR;
        layer->path = Text(path);
        OpenFile(*layer);
        *id = layer->id;
        m_layers.push_back(std::move(layer));
        return S_OK;
    }
    HRESULT ReloadFileLayer(LONG kind, BSTR path, LONGLONG id, LONGLONG* newId) override
    {
        if (!newId)
            return E_POINTER;
        Layer* layer = Find(id);
        if (!layer)
            return AddFileLayer(kind, path, newId);
        if (kind < aoFileRaster || kind > aoFileLYR)
            return Fail(E_INVALIDARG, "Unknown kind of file layer.");
        layer->CloseSource();
        layer->kind = kind == aoFileRaster ? LayerKind::Raster : kind == aoFileCAD ? LayerKind::CAD : LayerKind::LYR;
        layer->path = Text(path);
        OpenFile(*layer);
        *newId = layer->id;
        return S_OK;
    }
    HRESULT RemoveLayer(LONGLONG id, VARIANT_BOOL* removed) override
    {
        if (!removed)
            return E_POINTER;
        // A layer that is not in the map is already removed (so a client holding an id from
        // before a shutdown can let go of it).
        m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(), [&](const auto& l) { return l->id == id; }),
                       m_layers.end());
        *removed = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetLayerIDs(SAFEARRAY** ids) override
    {
        if (!ids)
            return E_POINTER;
        std::vector<std::string> texts;
        for (const auto& layer : m_layers)
            texts.push_back(std::to_string(layer->id));
        *ids = NewStringArray(texts);
        return S_OK;
    }
    HRESULT RemoveAllLayers() override
    {
        m_layers.clear();
        return S_OK;
    }
    HRESULT AddSDELayer(BSTR server, BSTR instance, BSTR user, BSTR password, BSTR database, BSTR version,
                        BSTR layerName, LONGLONG* id) override
    {
        if (!id)
            return E_POINTER;
        auto layer = std::make_unique<Layer>();
        layer->id = s_nextLayerId++;
        layer->kind = LayerKind::SDE;
        layer->name = Text(layerName);
        std::string geoPackage;
        const long code = mo::ConnectSDE(Text(server), Text(instance), Text(database), Text(user), Text(password),
                                         geoPackage);
        if (code != mo::kSDEOk) {
            // The layer joins the map as one whose source cannot be reached.
            SetError(code, "The ArcSDE server did not accept the connection (error " + std::to_string(code) + ").");
        } else {
            layer->path = geoPackage;
            OpenSDE(*layer);
        }
        *id = layer->id;
        m_layers.push_back(std::move(layer));
        return S_OK;
    }
    HRESULT ExportLYR(LONGLONG id, BSTR, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        *done = VARIANT_FALSE;
        if (!FindOrFail(id))
            return S_OK;
        SetError(1, "Layer files (.lyr) cannot be written: their format is not open.");
        return S_OK;
    }

    // --- Display settings ---------------------------------------------------------------------
    HRESULT IsTransparencyAvaliable(LONGLONG id, VARIANT_BOOL* available) override
    {
        if (!available)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *available = Flag(layer && layer->valid);
        if (layer && !layer->valid)
            SetError(2, "The layer " + layer->name + " has no readable source.");
        return S_OK;
    }
    HRESULT SetLayerTransparency(LONGLONG id, LONGLONG value, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            if (value < 0 || value > 100)
                return SetError(3, "Transparency is a percentage from 0 to 100."), false;
            layer.transparency = value;
            return true;
        });
    }
    HRESULT GetLayerTransparency(LONGLONG id, LONGLONG* value) override
    {
        if (!value)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *value = layer ? layer->transparency : 0;
        return S_OK;
    }
    HRESULT GetLayerBrightnessContrast(LONGLONG id, LONGLONG* brightness, LONGLONG* contrast,
                                       VARIANT_BOOL* done) override
    {
        if (!brightness || !contrast || !done)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *brightness = layer ? layer->brightness : 0;
        *contrast = layer ? layer->contrast : 0;
        *done = Flag(layer != nullptr);
        return S_OK;
    }
    HRESULT SetLayerBrightnessContrast(LONGLONG id, LONGLONG brightness, LONGLONG contrast, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            if (brightness < -100 || brightness > 100 || contrast < -100 || contrast > 100)
                return SetError(3, "Brightness and contrast range from -100 to 100."), false;
            layer.brightness = brightness;
            layer.contrast = contrast;
            return true;
        });
    }
    HRESULT SetLayerRasterTransparency(LONGLONG id, VARIANT_BOOL on, LONGLONG red, LONGLONG green, LONGLONG blue,
                                       VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            if (layer.kind != LayerKind::Raster)
                return SetError(4, "Only raster layers have a transparent colour."), false;
            auto byte = [](LONGLONG v) { return static_cast<BYTE>(std::clamp<LONGLONG>(v, 0, 255)); };
            layer.keyed = on != 0;
            layer.keyColor = RGB(byte(red), byte(green), byte(blue));
            return true;
        });
    }
    HRESULT AreMapTipsAvaliable(LONGLONG id, VARIANT_BOOL* available) override
    {
        if (!available)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *available = Flag(layer && layer->valid && layer->IsFeatureLayer());
        if (layer && !layer->IsFeatureLayer())
            SetError(4, "Only feature layers have map tips.");
        return S_OK;
    }
    HRESULT GetMapTipLayerCount(LONGLONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = std::count_if(m_layers.begin(), m_layers.end(), [](const auto& l) { return l->mapTips; });
        return S_OK;
    }
    HRESULT SetLayerMapTips(LONGLONG id, VARIANT_BOOL on, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            if (on && !layer.IsFeatureLayer())
                return SetError(4, "Only feature layers have map tips."), false;
            layer.mapTips = on != 0;
            return true;
        });
    }
    HRESULT GetLayerMapTips(LONGLONG id, VARIANT_BOOL* on) override
    {
        if (!on)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *on = Flag(layer && layer->mapTips);
        return S_OK;
    }
    HRESULT GetLayerMapTipText(LONGLONG id, double x, double y, double tolerance, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *text = NewText(layer && layer->mapTips ? TipOf(*layer, x, y, tolerance) : std::string());
        return S_OK;
    }
    HRESULT GetMapTipText(double x, double y, double tolerance, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        // The top-most layer (the last drawn) with a tip at the point answers.
        std::string tip;
        for (auto it = m_layers.rbegin(); it != m_layers.rend() && tip.empty(); ++it)
            if ((*it)->mapTips && (*it)->visible)
                tip = TipOf(**it, x, y, tolerance);
        *text = NewText(tip);
        return S_OK;
    }
    HRESULT EditLayerFeatureRendering(LONGLONG id, BSTR, LONGLONG, LONGLONG, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        *done = VARIANT_FALSE;
        if (FindOrFail(id))
            SetError(5, "Feature rendering is set through the layer's display settings.");
        return S_OK;
    }

    // --- Fields -----------------------------------------------------------------------------------
    HRESULT GetLayerFields(LONGLONG id, SAFEARRAY** pairs) override
    {
        if (!pairs)
            return E_POINTER;
        std::vector<std::string> items;
        if (Layer* layer = FindOrFail(id))
            for (size_t i = 0; i < layer->fields.size(); ++i) {
                items.push_back(layer->fields[i]);
                items.push_back(layer->fieldTypes[i]);
            }
        *pairs = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetLayerPrimaryDisplayField(LONGLONG id, BSTR* field) override
    {
        if (!field)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        const int index = layer ? layer->NameField() : -1;
        *field = NewText(index >= 0 ? layer->fields[static_cast<size_t>(index)] : std::string());
        return S_OK;
    }
    HRESULT SetLayerPrimaryDisplayField(LONGLONG id, BSTR field, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            const std::string name = Text(field);
            if (layer.FieldIndex(name) < 0)
                return SetError(6, "The layer has no field " + name + "."), false;
            layer.primaryField = name;
            return true;
        });
    }

    // --- Extents, names, children ----------------------------------------------------------------
    HRESULT GetLayerExtents(LONGLONG id, double* bottom, double* top, double* right, double* left, BSTR child,
                            VARIANT_BOOL* done) override
    {
        if (!bottom || !top || !right || !left || !done)
            return E_POINTER;
        *done = VARIANT_FALSE;
        Layer* layer = FindOrFail(id);
        if (!layer)
            return S_OK;
        Envelope box = ExtentOf(*layer, Text(child));
        if (box.IsEmpty()) {
            SetError(7, "The layer " + layer->name + " has no extent.");
            return S_OK;
        }
        *bottom = box.minY, *top = box.maxY, *right = box.maxX, *left = box.minX;
        *done = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetLayerName(LONGLONG id, BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *name = NewText(layer ? layer->name : std::string());
        return S_OK;
    }
    HRESULT GetLayerChildren(LONGLONG id, BSTR parent, SAFEARRAY** children) override
    {
        if (!children)
            return E_POINTER;
        std::vector<std::string> names;
        Layer* layer = FindOrFail(id);
        // A drawing's layers are its children; they have none of their own.
        if (layer && Text(parent).empty())
            for (const auto& [child, visible] : layer->children)
                names.push_back(child);
        *children = NewStringArray(names);
        return S_OK;
    }
    HRESULT GetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL* visible) override
    {
        if (!visible)
            return E_POINTER;
        bool* flag = VisibilityOf(id, Text(child));
        *visible = Flag(flag && *flag);
        return S_OK;
    }
    HRESULT SetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL visible, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        bool* flag = VisibilityOf(id, Text(child));
        if (flag)
            *flag = visible != 0;
        *done = Flag(flag != nullptr);
        return S_OK;
    }
    HRESULT GetChildValid(LONGLONG id, BSTR child, VARIANT_BOOL* valid) override
    {
        if (!valid)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *valid = Flag(layer && layer->valid && VisibilityOf(id, Text(child)) != nullptr);
        return S_OK;
    }
    HRESULT IsLayerFeatureLayer(LONGLONG id, BSTR, VARIANT_BOOL* feature) override
    {
        if (!feature)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *feature = Flag(layer && layer->IsFeatureLayer());
        return S_OK;
    }
    HRESULT IsLayerValid(LONGLONG id, BSTR child, VARIANT_BOOL* valid) override
    {
        return GetChildValid(id, child, valid);
    }

    // --- Identify -------------------------------------------------------------------------------------
    HRESULT GenerateIdentifyResults(double x1, double y1, double x2, double y2, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        m_identify.clear();
        const Envelope area{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        for (const auto& layer : m_layers)
            if (layer->valid && layer->visible)
                Identify(*layer, area);
        *done = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetIdentifyLayerNames(SAFEARRAY** names) override
    {
        if (!names)
            return E_POINTER;
        std::vector<std::string> items;
        for (const auto& layer : m_identify)
            items.push_back(layer.name);
        *names = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetIdentifyFeatureNames(BSTR layerName, SAFEARRAY** names) override
    {
        if (!names)
            return E_POINTER;
        std::vector<std::string> items;
        if (const IdentifiedLayer* layer = FindIdentified(Text(layerName)))
            for (const auto& feature : layer->features)
                items.push_back(feature.name);
        *names = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetIdentifyFieldNameValues(BSTR layerName, BSTR featureName, SAFEARRAY** pairs) override
    {
        if (!pairs)
            return E_POINTER;
        std::vector<std::string> items;
        if (const IdentifiedLayer* layer = FindIdentified(Text(layerName))) {
            const std::string name = Text(featureName);
            for (const auto& feature : layer->features)
                if (feature.name == name) {
                    for (const auto& [field, value] : feature.fields) {
                        items.push_back(field);
                        items.push_back(value);
                    }
                    break;
                }
        }
        *pairs = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetLayerLinearUnitName(LONGLONG id, BSTR, VARIANT_BOOL* projected, BSTR* name) override
    {
        if (!projected || !name)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        OGRSpatialReferenceH srs = layer ? layer->Srs() : nullptr;
        std::string unit;
        if (srs) {
            if (OSRIsProjected(srs)) {
                char* units = nullptr;
                OSRGetLinearUnits(srs, &units);
                unit = units ? units : "";
            } else {
                char* units = nullptr;
                OSRGetAngularUnits(srs, &units);
                unit = units ? units : "";
            }
        }
        *projected = Flag(srs && OSRIsProjected(srs));
        *name = NewText(unit);
        return S_OK;
    }
    HRESULT Refresh() override { return S_OK; }

    // --- Drawing ---------------------------------------------------------------------------------------
    HRESULT Draw(LONG_PTR dc, LONG left, LONG right, LONG top, LONG bottom, double mapLeft, double mapRight,
                 double mapBottom, double mapTop, LONG pixelsPerInch) override
    {
        for (const auto& layer : m_layers)
            DrawOne(dc, *layer, View{mapLeft, mapRight, mapBottom, mapTop, left, right, top, bottom});
        return S_OK;
    }
    HRESULT DrawLayer(LONG_PTR dc, LONG left, LONG right, LONG top, LONG bottom, double mapLeft, double mapRight,
                      double mapBottom, double mapTop, LONG pixelsPerInch, LONGLONG id) override
    {
        Layer* layer = FindOrFail(id);
        if (!layer)
            return Fail(E_INVALIDARG, m_lastError);
        DrawOne(dc, *layer, View{mapLeft, mapRight, mapBottom, mapTop, left, right, top, bottom});
        return S_OK;
    }

    // --- Spatial references ---------------------------------------------------------------------------
    HRESULT GetMapSpatialReferenceString(BSTR* text) override
    {
        return text ? (*text = NewText(EsriWkt(m_mapSrs.get())), S_OK) : E_POINTER;
    }
    HRESULT GetMapSpatialReference(IUnknown** reference) override
    {
        if (!reference)
            return E_POINTER;
        *reference = static_cast<IArcObjectsSpatialReference*>(new CSpatialReferenceObject(CloneSrs(m_mapSrs.get())));
        return S_OK;
    }
    HRESULT SetMapSpatialReferenceString(BSTR text, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        const std::string wanted = Text(text);
        SrsPtr srs = SrsFromText(wanted);
        if (!wanted.empty() && !srs) {
            *done = VARIANT_FALSE;
            SetError(8, "The spatial reference could not be read.");
            return S_OK;
        }
        m_mapSrs = std::move(srs);
        m_mapSrsText = m_mapSrs ? EsriWkt(m_mapSrs.get()) : std::string();
        *done = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetLayerSpatialReferenceString(LONGLONG id, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *text = NewText(layer ? EsriWkt(layer->Srs()) : std::string());
        return S_OK;
    }
    HRESULT SetLayerSpatialReferenceString(LONGLONG id, BSTR text, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            const std::string wanted = Text(text);
            SrsPtr srs = SrsFromText(wanted);
            if (!wanted.empty() && !srs)
                return SetError(8, "The spatial reference could not be read."), false;
            layer.givenSrs = std::move(srs);
            layer.projectedFor = "-"; // made again for the next drawing
            return true;
        });
    }
    HRESULT GetLayerSpatialReference(LONGLONG id, IUnknown** reference) override
    {
        if (!reference)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *reference = static_cast<IArcObjectsSpatialReference*>(
            new CSpatialReferenceObject(CloneSrs(layer ? layer->Srs() : nullptr)));
        return S_OK;
    }
    HRESULT GetWGS84SpatialReference(IUnknown** reference) override
    {
        if (!reference)
            return E_POINTER;
        *reference = static_cast<IArcObjectsSpatialReference*>(new CSpatialReferenceObject(SrsFromText("EPSG:4326")));
        return S_OK;
    }

private:
    struct IdentifiedFeature
    {
        std::string name;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    struct IdentifiedLayer
    {
        std::string name;
        std::vector<IdentifiedFeature> features;
    };

    ~CArcObjectsViewComponent() = default;

    HRESULT Fail(HRESULT hr, const std::string& text)
    {
        SetError(hr, text);
        return hr;
    }
    void SetError(long code, const std::string& text)
    {
        m_lastCode = static_cast<LONG>(code);
        m_lastError = text;
        m_errorPending = true;
    }

    Layer* Find(LONGLONG id)
    {
        for (const auto& layer : m_layers)
            if (layer->id == id)
                return layer.get();
        return nullptr;
    }
    Layer* FindOrFail(LONGLONG id)
    {
        Layer* layer = Find(id);
        if (!layer)
            SetError(9, "No layer with the id " + std::to_string(id) + " is in the map.");
        return layer;
    }
    template <class Change>
    HRESULT SetSetting(LONGLONG id, VARIANT_BOOL* done, Change change)
    {
        if (!done)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *done = Flag(layer && change(*layer));
        return S_OK;
    }
    bool* VisibilityOf(LONGLONG id, const std::string& child)
    {
        Layer* layer = FindOrFail(id);
        if (!layer)
            return nullptr;
        if (child.empty())
            return &layer->visible;
        auto found = layer->children.find(child);
        if (found == layer->children.end()) {
            SetError(10, "The layer " + layer->name + " has no child " + child + ".");
            return nullptr;
        }
        return &found->second;
    }

    void OpenFile(Layer& layer)
    {
        layer.name = std::filesystem::path(layer.path).stem().string();
        layer.valid = false;
        layer.sourceSrs.reset();
        if (layer.kind == LayerKind::LYR) {
            // Layer files are a closed format: the layer is known by its name only.
            SetError(11, "The layer file " + layer.path + " cannot be read.");
            return;
        }
        std::error_code ec;
        if (!std::filesystem::is_regular_file(layer.path, ec)) {
            SetError(12, "The file " + layer.path + " does not exist.");
            return;
        }
        const unsigned flags = (layer.kind == LayerKind::Raster ? GDAL_OF_RASTER : GDAL_OF_VECTOR) | GDAL_OF_READONLY;
        GDALDatasetH dataset = GDALOpenEx(layer.path.c_str(), flags, nullptr, nullptr, nullptr);
        if (!dataset) {
            SetError(12, "The file " + layer.path + " cannot be read.");
            return;
        }
        if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset))
            layer.sourceSrs = CloneSrs(srs);
        if (layer.kind == LayerKind::Raster) {
            layer.dataset = dataset;
        } else {
            for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
                OGRLayerH source = GDALDatasetGetLayer(dataset, i);
                if (!layer.sourceSrs)
                    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(source))
                        layer.sourceSrs = CloneSrs(srs);
                ReadFeatures(layer, source, true);
                break; // a drawing is read as one layer of features
            }
            GDALClose(dataset);
        }
        layer.valid = true;
        layer.projectedFor = "-";
    }

    void OpenSDE(Layer& layer)
    {
        GDALDatasetH dataset =
            GDALOpenEx(layer.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        OGRLayerH source = dataset ? GDALDatasetGetLayerByName(dataset, layer.name.c_str()) : nullptr;
        if (!source) {
            SetError(13, "The ArcSDE layer " + layer.name + " does not exist.");
        } else {
            if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(source))
                layer.sourceSrs = CloneSrs(srs);
            ReadFeatures(layer, source, false);
            layer.valid = true;
            layer.projectedFor = "-";
        }
        if (dataset)
            GDALClose(dataset);
    }

    /// Brings the layer's projected geometries and warped raster in line with the map's
    /// spatial reference.
    void Project(Layer& layer)
    {
        if (layer.projectedFor == m_mapSrsText)
            return;
        layer.projectedFor = m_mapSrsText;
        if (layer.warped) {
            GDALClose(layer.warped);
            layer.warped = nullptr;
        }
        OGRSpatialReferenceH from = layer.Srs();
        const bool differ = !SameSrs(from, m_mapSrs.get());
        if (layer.kind == LayerKind::Raster) {
            if (differ && layer.dataset) {
                char* target = nullptr;
                OSRExportToWkt(m_mapSrs.get(), &target);
                char* source = nullptr;
                OSRExportToWkt(from, &source);
                layer.warped = GDALAutoCreateWarpedVRT(layer.dataset, source, target, GRA_NearestNeighbour, 0.0, nullptr);
                CPLFree(target);
                CPLFree(source);
            }
            return;
        }
        OGRCoordinateTransformationH transform = differ ? OCTNewCoordinateTransformation(from, m_mapSrs.get()) : nullptr;
        for (Feature& feature : layer.features) {
            feature.projected.reset();
            if (transform && feature.geometry) {
                GeometryPtr copy(OGR_G_Clone(feature.geometry.get()));
                if (OGR_G_Transform(copy.get(), transform) == OGRERR_NONE)
                    feature.projected = std::move(copy);
            }
            feature.box = EnvelopeOf(feature.projected ? feature.projected.get() : feature.geometry.get());
        }
        if (transform)
            OCTDestroyCoordinateTransformation(transform);
    }

    Envelope ExtentOf(Layer& layer, const std::string& child)
    {
        Envelope box;
        if (!layer.valid)
            return box;
        Project(layer);
        if (layer.kind == LayerKind::Raster) {
            GDALDatasetH dataset = layer.warped ? layer.warped : layer.dataset;
            double gt[6];
            if (!dataset || GDALGetGeoTransform(dataset, gt) != CE_None)
                return box;
            const double w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
            for (double px : {0.0, w})
                for (double py : {0.0, h}) {
                    const double x = gt[0] + px * gt[1] + py * gt[2];
                    const double y = gt[3] + px * gt[4] + py * gt[5];
                    box.Grow({x, y, x, y});
                }
            return box;
        }
        for (const Feature& feature : layer.features)
            if (child.empty() || feature.child == child)
                if (!feature.box.IsEmpty())
                    box.Grow(feature.box);
        return box;
    }

    void DrawOne(LONG_PTR handle, Layer& layer, View view)
    {
        HDC hdc = reinterpret_cast<HDC>(handle);
        if (!hdc || !layer.valid || !layer.visible || !view.IsUsable())
            return;
        CDC* dc = CDC::FromHandle(hdc);
        if (!dc)
            return;
        Project(layer);
        if (layer.transparency <= 0) {
            DrawContent(*dc, layer, view);
            return;
        }
        // See-through: draw onto a copy of what lies below and mix the two.
        const int x = std::min(view.left, view.right), y = std::min(view.top, view.bottom);
        const int w = std::abs(view.right - view.left), h = std::abs(view.bottom - view.top);
        CBitmap picture;
        picture.CreateBitmap(w, h, 1, 32, nullptr);
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* old = memory.SelectObject(&picture);
        memory.BitBlt(0, 0, w, h, dc, x, y, SRCCOPY);
        std::uint32_t* pixels = BitmapPixels(picture);
        std::vector<std::uint32_t> below(pixels, pixels + static_cast<size_t>(w) * h);
        view.originX = x, view.originY = y;
        DrawContent(memory, layer, view);
        const unsigned t = static_cast<unsigned>(std::clamp<LONGLONG>(layer.transparency, 0, 100));
        for (size_t i = 0; i < below.size(); ++i) {
            const std::uint32_t a = pixels[i], b = below[i];
            std::uint32_t mixed = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const unsigned ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
                mixed |= ((ca * (100 - t) + cb * t + 50) / 100) << shift;
            }
            pixels[i] = mixed;
        }
        dc->BitBlt(x, y, w, h, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }

    void DrawContent(CDC& dc, Layer& layer, const View& view)
    {
        if (layer.kind == LayerKind::Raster)
            DrawRaster(dc, layer, layer.warped ? layer.warped : layer.dataset, view);
        else
            DrawFeatures(dc, layer, view);
    }

    std::string TipOf(Layer& layer, double x, double y, double tolerance)
    {
        if (!layer.valid || !layer.IsFeatureLayer())
            return std::string();
        Project(layer);
        const int nameField = layer.NameField();
        GeometryPtr point(OGR_G_CreateGeometry(wkbPoint));
        OGR_G_SetPoint_2D(point.get(), 0, x, y);
        const Envelope near{x - tolerance, y - tolerance, x + tolerance, y + tolerance};
        const Feature* best = nullptr;
        double bestDistance = HUGE_VAL;
        for (const Feature& feature : layer.features) {
            if (!layer.FeatureVisible(feature) || !feature.box.Meets(near))
                continue;
            OGRGeometryH geometry = feature.projected ? feature.projected.get() : feature.geometry.get();
            const double distance = OGR_G_Distance(geometry, point.get());
            if (distance >= 0 && distance <= tolerance && distance < bestDistance)
                best = &feature, bestDistance = distance;
        }
        if (!best)
            return std::string();
        return nameField >= 0 ? best->values[static_cast<size_t>(nameField)] : std::to_string(best->fid);
    }

    void Identify(Layer& layer, const Envelope& area)
    {
        Project(layer);
        IdentifiedLayer found{layer.name, {}};
        if (layer.kind == LayerKind::Raster) {
            IdentifyRaster(layer, area, found);
        } else {
            const int nameField = layer.NameField();
            GeometryPtr box(OGR_G_CreateGeometry(wkbPolygon));
            {
                OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
                OGR_G_AddPoint_2D(ring, area.minX, area.minY);
                OGR_G_AddPoint_2D(ring, area.maxX, area.minY);
                OGR_G_AddPoint_2D(ring, area.maxX, area.maxY);
                OGR_G_AddPoint_2D(ring, area.minX, area.maxY);
                OGR_G_AddPoint_2D(ring, area.minX, area.minY);
                OGR_G_AddGeometryDirectly(box.get(), ring);
            }
            std::map<std::string, int> seen;
            for (const Feature& feature : layer.features) {
                if (!layer.FeatureVisible(feature) || !feature.box.Meets(area))
                    continue;
                OGRGeometryH geometry = feature.projected ? feature.projected.get() : feature.geometry.get();
                if (!OGR_G_Intersects(geometry, box.get()))
                    continue;
                IdentifiedFeature item;
                item.name = nameField >= 0 ? feature.values[static_cast<size_t>(nameField)] : std::string();
                if (item.name.empty())
                    item.name = std::to_string(feature.fid);
                // Feature names are how a client asks for fields: keep them apart.
                if (const int n = ++seen[item.name]; n > 1)
                    item.name += " (" + std::to_string(n) + ")";
                for (size_t i = 0; i < layer.fields.size(); ++i)
                    item.fields.emplace_back(layer.fields[i], feature.values[i]);
                found.features.push_back(std::move(item));
            }
        }
        if (!found.features.empty())
            m_identify.push_back(std::move(found));
    }

    void IdentifyRaster(Layer& layer, const Envelope& area, IdentifiedLayer& found)
    {
        GDALDatasetH dataset = layer.warped ? layer.warped : layer.dataset;
        double gt[6];
        if (!dataset || GDALGetGeoTransform(dataset, gt) != CE_None || gt[1] == 0 || gt[5] == 0)
            return;
        const double x = (area.minX + area.maxX) / 2, y = (area.minY + area.maxY) / 2;
        const int column = static_cast<int>(std::floor((x - gt[0]) / gt[1]));
        const int row = static_cast<int>(std::floor((y - gt[3]) / gt[5]));
        if (column < 0 || row < 0 || column >= GDALGetRasterXSize(dataset) || row >= GDALGetRasterYSize(dataset))
            return;
        IdentifiedFeature item;
        item.name = "Pixel " + std::to_string(column) + ", " + std::to_string(row);
        for (int b = 1; b <= GDALGetRasterCount(dataset); ++b) {
            double value = 0;
            if (GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Float64, 0,
                             0) != CE_None)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", value);
            item.fields.emplace_back("Band " + std::to_string(b), text);
        }
        found.features.push_back(std::move(item));
    }

    const IdentifiedLayer* FindIdentified(const std::string& name) const
    {
        for (const auto& layer : m_identify)
            if (layer.name == name)
                return &layer;
        return nullptr;
    }

    std::atomic<ULONG> m_refs{1};
    std::vector<std::unique_ptr<Layer>> m_layers; // in drawing order
    std::vector<IdentifiedLayer> m_identify;
    SrsPtr m_mapSrs;
    std::string m_mapSrsText;
    std::string m_creationError;
    std::string m_lastError;
    LONG m_lastCode = 0;
    bool m_errorPending = false;
};

} // namespace

HRESULT CreateArcObjectsViewComponent(IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = static_cast<IArcObjectsView*>(new CArcObjectsViewComponent());
    return S_OK;
}

LONGLONG PeekNextArcObjectsLayerID()
{
    return s_nextLayerId.load();
}

void RegisterArcObjectsViewComponent()
{
    RegisterComClass(CLSID_ArcObjectsView, "ArcObjectsView.View", CreateArcObjectsViewComponent);
}
