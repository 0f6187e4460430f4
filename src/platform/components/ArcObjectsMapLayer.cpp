/*
 * Turns vector and raster sources into drawing on a device context, and supplies the spatial
 * reference helpers that go with them. ReadFeatures copies an OGR layer into the Layer, so
 * DrawFeatures later works from memory without that source; DrawRaster instead reads its pixels
 * from the open dataset on each call. Both place things through the View and share the state in
 * Layer: visibility, colour key, brightness and contrast. Features that are visible and meet the
 * view go to DrawLabel or DrawGeometry. Raster pixels go either directly into the target image or
 * through a temporary bitmap that is toned, masked and copied.
 */
#include "platform/components/ArcObjectsMapLayer.h"

#include "platform/gdi/DeviceContext.h"

#include <cpl_conv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ao {

// --- Spatial references ------------------------------------------------------------------------

/// A reference made from any text GDAL understands (WKT in ESRI or OGC form, "EPSG:n", PROJ
/// strings); null for an empty or unreadable text.
SrsPtr SrsFromText(const std::string& text)
{
    if (text.empty())
        return nullptr;
    // Owned by the smart pointer from the start, so the failure return below also releases it.
    SrsPtr srs(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(srs.get(), text.c_str()) != OGRERR_NONE)
        return nullptr;
    // Keeps x as longitude or easting. EPSG:4326, for instance, is defined with latitude first,
    // and without this setting a transformation would expect and deliver its coordinates swapped.
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// The result is an independent copy owned by the SrsPtr, so it stays valid when the owner of srs
// goes away. Null gives null.
SrsPtr CloneSrs(OGRSpatialReferenceH srs)
{
    if (!srs)
        return nullptr;
    SrsPtr copy(OSRClone(srs));
    // A clone carries over the axis setting of its source, which may be the authority's order;
    // setting it again gives the same x/y order as SrsFromText.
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
    // GDAL allocates the text, so it has to go back through CPLFree, which also accepts the null
    // left by an export that gave nothing.
    CPLFree(wkt);
    if (text.empty()) {
        // Systems ESRI WKT cannot express still have an OGC form.
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
            text = wkt;
        CPLFree(wkt);
    }
    return text;
}

// Answers whether coordinates can be used as they are, which is looser than equality: a missing
// reference on either side also counts as the same.
bool SameSrs(OGRSpatialReferenceH a, OGRSpatialReferenceH b)
{
    if (!a || !b)
        return true; // nothing to reproject between
    return OSRIsSame(a, b) != 0;
}

// --- Layers -------------------------------------------------------------------------------------

Envelope EnvelopeOf(OGRGeometryH geometry)
{
    // A null or empty geometry leaves the box as Envelope's default constructor made it. The
    // target order is lowest x, lowest y, highest x, highest y, unlike OGREnvelope, which keeps
    // both x values first.
    Envelope box;
    if (geometry && !OGR_G_IsEmpty(geometry)) {
        OGREnvelope e;
        OGR_G_GetEnvelope(geometry, &e);
        box = {e.MinX, e.MinY, e.MaxX, e.MaxY};
    }
    return box;
}

namespace {
// Finds the first "c:#", which also matches inside "fc:#", so one search serves pens and brushes.
// "BRUSH(fc:#FF8000)" reads as 0xFF8000 and gives RGB(255, 128, 0). A missing style or colour
// gives black.
COLORREF ColorFromStyle(const char* style)
{
    // DXF features carry their colour as "PEN(c:#RRGGBB...)" or "BRUSH(fc:#RRGGBB)".
    if (!style)
        return RGB(0, 0, 0);
    const char* at = std::strstr(style, "c:#");
    if (!at)
        return RGB(0, 0, 0);
    unsigned value = 0;
    // The width of 6 stops before any alpha digits that follow, so "#RRGGBBAA" still yields the
    // plain colour.
    if (std::sscanf(at + 3, "%6x", &value) != 1)
        return RGB(0, 0, 0);
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Reduces OGR's types to four names. Types without a case of their own, such as times, lists and
// binary, are reported as "String".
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
    // Both outputs are reset first, so a style that is no label leaves an empty text, which
    // DrawFeatures takes as the sign to draw the geometry instead.
    text.clear();
    size = 0;
    if (!style || std::strncmp(style, "LABEL(", 6) != 0)
        return;
    if (const char* t = std::strstr(style, "t:\"")) {
        // A backslash is dropped and the character after it kept, so an escaped quote becomes part
        // of the text instead of ending it. The c[1] test keeps the step from running past the
        // terminator.
        for (const char* c = t + 3; *c && *c != '"'; ++c)
            text += (*c == '\\' && c[1]) ? *++c : *c;
    }
    // atof stops at the unit letter: ",s:2.5g" gives 2.5. Without a size it stays 0, which
    // DrawLabel replaces by one map unit.
    if (const char* s = std::strstr(style, ",s:"))
        size = std::atof(s + 3);
}

} // namespace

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
    // An index of -1 means there is no such field; the features of a drawing then all belong to
    // the child with the empty name.
    const int layerField = cad ? OGR_FD_GetFieldIndex(definition, "Layer") : -1;
    // The read cursor belongs to the OGR layer, so an earlier pass over it would otherwise make
    // this one start in the middle.
    OGR_L_ResetReading(source);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(source)) {
        Feature kept;
        kept.fid = OGR_F_GetFID(feature);
        kept.values.reserve(static_cast<size_t>(fieldCount));
        // Unset and null fields are stored as empty texts instead of being skipped, so that
        // values[i] keeps belonging to definition field i. The child lookup below relies on this.
        for (int i = 0; i < fieldCount; ++i)
            kept.values.emplace_back(OGR_F_IsFieldSetAndNotNull(feature, i) ? OGR_F_GetFieldAsString(feature, i) : "");
        // The geometry reference belongs to the feature and dies with OGR_F_Destroy below, hence
        // the clone.
        if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
            kept.geometry.reset(OGR_G_Clone(geometry));
        if (cad) {
            const char* style = OGR_F_GetStyleString(feature);
            kept.color = ColorFromStyle(style);
            ReadLabel(style, kept.label, kept.labelSize);
            if (layerField >= 0)
                kept.child = kept.values[static_cast<size_t>(layerField)];
            // Children become known through their features and start visible; emplace leaves an
            // entry that is already there unchanged.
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

std::uint32_t* BitmapPixels(CBitmap& bitmap)
{
    // The pointer is borrowed from the bitmap's image and must not be used after the bitmap is
    // gone. Null when the handle has no image behind it.
    auto object = gdi_detail::LookupObject(static_cast<HBITMAP>(bitmap));
    return object && object->image ? object->image->Data() : nullptr;
}

namespace {
/// A 256-entry table applying brightness and contrast (each -100 to 100).
std::array<std::uint8_t, 256> ToneTable(LONGLONG brightness, LONGLONG contrast)
{
    // Contrast stretches around the middle value 128 and brightness is added afterwards, so
    // contrast does not scale it. Brightness 20 and contrast 50 give a shift of 51 and a gain of
    // 1.5, so 100 becomes (100 - 128) * 1.5 + 128 + 51 = 137. Contrast -100 gives a gain of 0 and
    // one flat tone.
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
    // A direct write bypasses GDI, so whatever GDI would have applied rules it out: a monochrome
    // format, a window target, a mapping mode, a shifted origin or a clip region.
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

} // namespace

/// Reads the visible part of a raster into device pixels and puts it on dc.
void DrawRaster(CDC& dc, Layer& layer, GDALDatasetH dataset, const View& view)
{
    double gt[6];
    if (GDALGetGeoTransform(dataset, gt) != CE_None) {
        // An image without georeference lies with its pixels as map units, top row at 0.
        gt[0] = 0, gt[1] = 1, gt[2] = 0, gt[3] = 0, gt[4] = 0, gt[5] = -1;
    }
    // A zero pixel size would also collapse the device rectangle and make sourceX and sourceY
    // divide by zero.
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
    // Rounding outwards includes device pixels that the image covers only in part.
    int x0 = static_cast<int>(std::floor(std::max(std::min(ix0, ix1), devLeft)));
    int x1 = static_cast<int>(std::ceil(std::min(std::max(ix0, ix1), devRight)));
    int y0 = static_cast<int>(std::floor(std::max(std::min(iy0, iy1), devTop)));
    int y1 = static_cast<int>(std::ceil(std::min(std::max(iy0, iy1), devBottom)));

    // Plain colour images that nothing changes go straight onto an image target's pixels.
    GDALRasterBandH fourthBand = bands >= 4 ? GDALGetRasterBand(dataset, 4) : nullptr;
    const bool hasAlpha = fourthBand && GDALGetRasterColorInterpretation(fourthBand) == GCI_AlphaBand;
    // Toning, colour keying and alpha need the pixels in a buffer of their own before they reach
    // the target, so any of them forces the bitmap path.
    const bool plain = bands >= 3 && !layer.keyed && layer.brightness == 0 && layer.contrast == 0 && !hasAlpha;
    gdi_detail::PixelImage* direct = plain ? DirectImage(dc) : nullptr;
    if (direct) {
        // RasterIO writes to raw memory with no clipping of its own, so the rectangle must lie
        // inside the target image. BitBlt does this itself on the other path.
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, direct->width), y1 = std::min(y1, direct->height);
    }
    const int w = x1 - x0, h = y1 - y0;
    // An image outside the view ends here with an empty rectangle. The upper limit is 67108864
    // pixels, so 8192 by 8192 still passes; the product is formed in 64 bits to avoid overflow.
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
    // The whole-pixel window has to enclose the fractional one: sx0 = 10.4 and sx1 = 20.2 give wx
    // = 10 and ww = 21 - 10 = 11. At least one pixel is requested.
    const int wx = static_cast<int>(std::floor(sx0)), wy = static_cast<int>(std::floor(sy0));
    const int ww = std::max(1, std::min(width - wx, static_cast<int>(std::ceil(sx1)) - wx));
    const int wh = std::max(1, std::min(height - wy, static_cast<int>(std::ceil(sy1)) - wy));
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    // Without this flag GDAL ignores the fractional window and uses the whole-pixel one, which
    // would shift and stretch a strongly enlarged image by up to a source pixel.
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = sx0;
    extra.dfYOff = sy0;
    // Keeps the size above zero when clamping has left both ends at the same place.
    extra.dfXSize = std::max(1e-9, sx1 - sx0);
    extra.dfYSize = std::max(1e-9, sy1 - sy0);

    if (direct) {
        // Red, green and blue land in their bytes of each 0x00RRGGBB pixel; the top byte
        // stays as the target had it. A failed read has nothing to take back.
        auto* bytes = reinterpret_cast<GByte*>(direct->Row(y0) + x0);
        // With a band spacing of 1 the first band listed lands in the lowest byte, so blue comes
        // first. The line spacing is that of the whole target image, not of w, because the rows
        // belong to it.
        int bandList[3] = {3, 2, 1};
        [[maybe_unused]] const CPLErr read = GDALDatasetRasterIOEx(
            dataset, GF_Read, wx, wy, ww, wh, bytes, w, h, GDT_Byte, 3, bandList, 4,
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
        if (status == CE_None && hasAlpha) {
            alpha.resize(static_cast<size_t>(w) * h);
            // Uses the same window and extra arguments as the colour read, so alpha[i] belongs to
            // pixels[i].
            status = GDALRasterIOEx(fourthBand, GF_Read, wx, wy, ww, wh, alpha.data(), w, h, GDT_Byte, 1, w, &extra);
        }
    } else {
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        std::vector<GByte> values(static_cast<size_t>(w) * h);
        status = GDALRasterIOEx(band, GF_Read, wx, wy, ww, wh, values.data(), w, h, GDT_Byte, 1, w, &extra);
        std::array<std::uint32_t, 256> colors;
        // A grey ramp is the default: 200 becomes 0xC8C8C8. A colour table then overwrites the
        // entries it has, and values beyond its end stay grey. With two bands only the first is
        // shown.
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
    // A failed read draws nothing, so a half-filled bitmap does not reach the target.
    if (status != CE_None)
        return;

    // Runs before the mask is built, so the key colour is compared with toned pixels.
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
    // Rows of a one-bit bitmap are padded to 16 bits: w = 16 needs 2 bytes and w = 17 needs 4.
    const int maskStride = ((w + 15) / 16) * 2;
    std::vector<BYTE> mask;
    if (layer.keyed || !alpha.empty()) {
        mask.assign(static_cast<size_t>(maskStride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                // Alpha is all or nothing here: only 0 hides a pixel, and values from 1 to 255
                // draw it fully opaque.
                const bool hidden = (layer.keyed && pixels[i] == key) || (!alpha.empty() && alpha[i] == 0);
                anyHidden |= hidden;
                // A set bit means the pixel is drawn, and the highest bit is the leftmost pixel: x
                // = 10 sets 0x20 in byte 1 of its row.
                if (!hidden)
                    mask[static_cast<size_t>(y) * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
    }

    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    // The mask is used only when something is actually hidden; otherwise a plain copy gives the
    // same picture.
    if (anyHidden) {
        CBitmap maskBitmap;
        maskBitmap.CreateBitmap(w, h, 1, 1, mask.data());
        // Where the mask bit is set the source is copied; where it is clear the second operation
        // leaves the destination as it was.
        dc.MaskBlt(x0, y0, w, h, &memory, 0, 0, maskBitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
    } else {
        dc.BitBlt(x0, y0, w, h, &memory, 0, 0, SRCCOPY);
    }
    // Deselects the bitmap before it and the memory context are destroyed at the end of the scope.
    memory.SelectObject(old);
}

namespace {
// Shapes and labels share this rounding, so a vertex common to two neighbouring polygons lands on
// the same pixel and leaves no gap.
POINT DevicePoint(const View& view, double x, double y)
{
    return POINT{static_cast<LONG>(std::lround(view.X(x))), static_cast<LONG>(std::lround(view.Y(y)))};
}

// Draws with the pen and brush already selected in dc. Multi-part geometries and collections are
// taken apart by recursion, and wkbFlatten lets types with Z or M values use the same cases.
void DrawGeometry(CDC& dc, OGRGeometryH geometry, const View& view, bool fill)
{
    if (!geometry)
        return;
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    switch (type) {
    case wkbPoint: {
        const POINT p = DevicePoint(view, OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0));
        // GDI leaves out the right and bottom edges, so -2 and +3 give a mark 5 pixels wide
        // centred on the point.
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
        // The rings lie one after another in points, and counts tells where each ends. Passing
        // them in a single PolyPolygon call lets inner rings stay open as holes under GDI's
        // default alternate filling; separate calls would paint them over.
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
            // Walks the shared array by ring: with counts 5 and 4 the second outline starts at
            // points[5].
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
    // The absolute value keeps the scale positive for a mirrored view. 800 device pixels across
    // 400 map units give 2 pixels per unit, so a label of size 2.5 gets a height of 5.
    const double pixelsPerUnit = std::abs((view.right - view.left) / (view.mapRight - view.mapLeft));
    LOGFONT font{};
    // A negative height asks GDI for the character height; a positive one would include the
    // internal leading and give smaller letters.
    font.lfHeight = -std::max(1L, std::lround((feature.labelSize > 0 ? feature.labelSize : 1.0) * pixelsPerUnit));
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    CFont face;
    face.CreateFontIndirect(&font);
    CFont* old = dc.SelectObject(&face);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColor = dc.SetTextColor(feature.color);
    // The entity's point is the left end of the baseline, not the top left corner that GDI assumes
    // by default.
    const UINT oldAlign = dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    const POINT p = DevicePoint(view, OGR_G_GetX(point, 0), OGR_G_GetY(point, 0));
    dc.TextOut(p.x, p.y, feature.label.c_str(), static_cast<int>(feature.label.size()));
    // The context goes back to the caller as it was, and the font must be deselected before face
    // is destroyed.
    dc.SetTextAlign(oldAlign);
    dc.SetTextColor(oldColor);
    dc.SetBkMode(oldMode);
    dc.SelectObject(old);
}

} // namespace

// Paints in stored order, so later features cover earlier ones. The box test skips features
// outside the view before any GDI object is made; it is meaningful only while the boxes and the
// view's map rectangle use the same coordinates.
void DrawFeatures(CDC& dc, Layer& layer, const View& view)
{
    const Envelope visible = view.Map();
    for (const Feature& feature : layer.features) {
        if (!layer.FeatureVisible(feature) || !feature.box.Meets(visible))
            continue;
        OGRGeometryH geometry = feature.Drawn();
        // Only a label on a point is drawn as text; a labelled feature with another geometry is
        // drawn as that geometry.
        if (!feature.label.empty() && geometry && wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPoint) {
            DrawLabel(dc, feature, geometry, view);
            continue;
        }
        // ArcSDE layers get one fixed look and ignore the feature's colour; other kinds use it for
        // both outline and fill. Width 0 asks GDI for a one-pixel line whatever the mapping mode.
        CPen pen(PS_SOLID, layer.kind == LayerKind::SDE ? 1 : 0, layer.kind == LayerKind::SDE ? RGB(0, 0, 0) : feature.color);
        CBrush brush(layer.kind == LayerKind::SDE ? RGB(190, 210, 235) : feature.color);
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        // Drawings show their hatches filled and their outlines as lines; ArcSDE polygons are
        // filled with an outline.
        DrawGeometry(dc, geometry, view, true);
        // The pen and brush live for one pass of the loop only, so the old ones must be selected
        // again before these are destroyed.
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    }
}

} // namespace ao
