// The image layer of the map-object engine.
#include "platform/mapobjects/MoImageLayer.h"

#include "platform/mapobjects/MoShapeObjects.h"

#include <gdal.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>

namespace mo {

const std::vector<MemberName>& CMoImageLayerObject::Names() const
{
    static const std::vector<MemberName> names = {{"Name", 1},  {"Tag", 2},           {"Visible", 3},
                                                  {"Extent", 5}, {"File", 6},          {"Valid", 8},
                                                  {"Transparent", 9}, {"TransparentColor", 10}, {"LayerType", 11}};
    return names;
}

bool CMoImageLayerObject::HasWorldFile(const std::string& file)
{
    const std::filesystem::path path(file);
    std::string extension = path.extension().string();
    if (extension.size() < 2)
        return false;
    extension.erase(0, 1);
    // The names GDAL looks for: first and last letter of the extension and "w" (".pgw"), the
    // extension and "w" (".pngw"), or ".wld"; in either case.
    const std::string short_ = std::string(1, extension.front()) + extension.back() + "w";
    std::error_code ec;
    for (const std::string& candidate : {short_, extension + "w", std::string("wld")}) {
        std::string upper = candidate;
        std::string lower = candidate;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& name : {lower, upper})
            if (std::filesystem::is_regular_file(std::filesystem::path(path).replace_extension(name), ec))
                return true;
    }
    return false;
}

bool CMoImageLayerObject::SoundPlacing(const double transform[6], int width, int height)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(transform[i]))
            return false;
    // A cell of no size, or of a size no map measures in, places the image nowhere: drawing
    // it would divide by nothing or reach beyond every number of pixels.
    for (const double cell : {transform[1], transform[5]})
        if (!(std::fabs(cell) >= kLeastCellSize && std::fabs(cell) <= kMostCellSize))
            return false;
    const double corners[4] = {transform[0], transform[0] + width * transform[1], transform[3],
                               transform[3] + height * transform[5]};
    for (const double corner : corners)
        if (!(std::fabs(corner) <= kMostCoordinate))
            return false;
    return true;
}

bool CMoImageLayerObject::SetFile(const std::string& file)
{
    m_file = file;
    m_valid = false;
    m_extent = Rect{0.0, 0.0, -1.0, -1.0};
    if (m_name.empty())
        m_name = std::filesystem::path(file).stem().string();
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset)
        return false;
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);
    double transform[6] = {0.0, 1.0, 0.0, static_cast<double>(height), 0.0, -1.0};
    // Without a placing the identity one stays; but a world file that GDAL passed over for
    // its values is a bad world file, not an image without one.
    const bool placed = GDALGetGeoTransform(dataset, transform) == CE_None;
    GDALClose(dataset);
    if (width <= 0 || height <= 0 || (!placed && HasWorldFile(file)) || !SoundPlacing(transform, width, height))
        return false;
    // Rotated images are placed by their bounding box of the unrotated axes.
    const double x0 = transform[0];
    const double x1 = transform[0] + width * transform[1];
    const double y0 = transform[3];
    const double y1 = transform[3] + height * transform[5];
    m_extent = Rect{std::min(x0, x1), std::max(y0, y1), std::max(x0, x1), std::min(y0, y1)};
    m_valid = true;
    return true;
}

void CMoImageLayerObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1:
        if (IsPut(flags))
            m_name = args.PutText();
        else
            ReturnText(result, m_name);
        return;
    case 2:
        if (IsPut(flags))
            m_tag = args.PutText();
        else
            ReturnText(result, m_tag);
        return;
    case 3:
        if (IsPut(flags))
            m_visible = args.PutBool();
        else
            ReturnBool(result, m_visible);
        return;
    case 5:
        if (!m_valid) {
            ReturnObject(result, nullptr);
            return;
        }
        ReturnNewObject(result, NewShapeObject(std::make_shared<Shape>(Shape::MakeRectangle(m_extent))));
        return;
    case 6:
        if (IsPut(flags))
            SetFile(args.PutText());
        else
            ReturnText(result, m_file);
        return;
    case 8:
        ReturnBool(result, m_valid);
        return;
    case 9:
        if (IsPut(flags))
            m_transparent = args.PutBool();
        else
            ReturnBool(result, m_transparent);
        return;
    case 10:
        if (IsPut(flags))
            m_transparentColor = args.PutLong();
        else
            ReturnLong(result, m_transparentColor);
        return;
    case 11:
        ReturnShort(result, 1);
        return;
    default:
        NoMember();
    }
}

} // namespace mo
