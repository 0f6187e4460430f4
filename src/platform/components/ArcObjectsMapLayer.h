// Folder-private: the layers of the ArcObjects view component's map (raster files, CAD
// drawings, layer files and ArcSDE layers read through GDAL/OGR), their spatial references and
// their drawing onto the GDI surfaces.
#pragma once

#include "platform/gdi/Gdi.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ao {

enum class LayerKind
{
    Raster,
    CAD,
    LYR,
    SDE,
};

struct SrsDeleter
{
    void operator()(OGRSpatialReferenceH srs) const { OSRDestroySpatialReference(srs); }
};

using SrsPtr = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SrsDeleter>;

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

    /// The geometry drawn, found and tipped: the projected one when there is one.
    OGRGeometryH Drawn() const { return projected ? projected.get() : geometry.get(); }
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
    /// The raster as the map shows it: the warped view when there is one.
    GDALDatasetH ShownRaster() const { return warped ? warped : dataset; }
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

// --- Spatial references -----------------------------------------------------------------------------
/// A reference made from any text GDAL understands (WKT in ESRI or OGC form, "EPSG:n", PROJ
/// strings); null for an empty or unreadable text.
SrsPtr SrsFromText(const std::string& text);
/// A copy with the traditional x = easting axis order; null for null.
SrsPtr CloneSrs(OGRSpatialReferenceH srs);
/// The ESRI-style WKT of a reference (the text of a .prj file); empty for null.
std::string EsriWkt(OGRSpatialReferenceH srs);
/// True when the two are the same or either is missing (nothing to reproject between).
bool SameSrs(OGRSpatialReferenceH a, OGRSpatialReferenceH b);

// --- Features ------------------------------------------------------------------------------------------
/// The box of a geometry; empty for null or an empty geometry.
Envelope EnvelopeOf(OGRGeometryH geometry);
/// Reads every feature of one OGR layer into the map layer; cad reads the drawing's layer,
/// colour and text of each feature.
void ReadFeatures(Layer& layer, OGRLayerH source, bool cad);

// --- Drawing ---------------------------------------------------------------------------------------------
/// The pixels of a bitmap made by this library (0x00RRGGBB rows); null for any other.
std::uint32_t* BitmapPixels(CBitmap& bitmap);
/// Reads the visible part of a raster into device pixels and puts it on dc.
void DrawRaster(CDC& dc, Layer& layer, GDALDatasetH dataset, const View& view);
/// Draws the visible features of a drawing or an ArcSDE layer.
void DrawFeatures(CDC& dc, Layer& layer, const View& view);

} // namespace ao
