// The image layer of the map-object engine: a raster file placed by its world file.
#pragma once

#include "platform/mapobjects/MoDispatchObject.h"
#include "platform/mapobjects/MoGeometry.h"

#include <string>

namespace mo {

/// "MapObjects2.ImageLayer": 1 Name, 2 Tag, 3 Visible, 5 Extent (a Rectangle), 6 File,
/// 8 Valid, 9 Transparent, 10 TransparentColor, 11 LayerType (1). The file is any raster
/// GDAL reads; its place comes from the file's own georeferencing or its world file
/// (.tfw, .pgw, .jgw, .wld ...). Without either the image lies at 0,0 with one map unit per
/// pixel. A file that does not open leaves the layer not Valid, and so does a bad world file:
/// a value that is not a number, a cell size of 0 or outside kLeastCellSize..kMostCellSize
/// map units, or corners beyond kMostCoordinate.
class CMoImageLayerObject final : public CMoDispatchObject
{
public:
    const char* ClassName() const override { return "ImageLayer"; }

    const std::string& File() const { return m_file; }
    /// Opens the file and reads its size and place; false when it cannot be read.
    bool SetFile(const std::string& file);
    bool Valid() const { return m_valid; }
    /// The image's extent (left, top, right, bottom in map units); empty when not Valid.
    const Rect& Extent() const { return m_extent; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool Transparent() const { return m_transparent; }
    /// COLORREF (0x00BBGGRR) of the pixels left out when Transparent.
    long TransparentColor() const { return m_transparentColor; }
    const std::string& Name() const { return m_name; }

    static constexpr double kLeastCellSize = 1e-9;
    static constexpr double kMostCellSize = 1e9;
    static constexpr double kMostCoordinate = 1e15;
    /// Whether a placing (GDAL's six geotransform values) of an image of width x height
    /// pixels puts it somewhere a map can draw it.
    static bool SoundPlacing(const double transform[6], int width, int height);
    /// Whether an image file has a world file next to it, by the names GDAL looks for.
    static bool HasWorldFile(const std::string& file);

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::string m_name;
    std::string m_tag;
    std::string m_file;
    bool m_visible = true;
    bool m_valid = false;
    bool m_transparent = false;
    long m_transparentColor = 0;
    Rect m_extent{0.0, 0.0, -1.0, -1.0};
};

} // namespace mo
