// Feeds arbitrary bytes as the world file of a small image and places and draws the image by
// it, as the map control's image layers do: in a fixed view and in a view fitted to the
// extent the world file gives. Cell sizes of zero, tiny, huge, negative, infinite or
// not-a-number values, rotations and any other text may not crash, hang or leak; an image
// that cannot be placed is not drawn.
//
// Input: the text of the world file (.tfw) of a 4 x 3 pixel GeoTIFF without georeferencing
// of its own.
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapDrawing.h"
#include "platform/mapobjects/MoImageLayer.h"
#include "platform/mapobjects/MoObjectFactory.h"

#include <cpl_error.h>
#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

char g_folder[] = "/tmp/lithoscape-fuzz-XXXXXX";

// The folder with the image, made once and removed when the process ends.
const std::string& Image()
{
    static const std::string image = [] {
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
        const std::string path = std::string(g_folder) + "/tile.tif";
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 4, 3, 3, GDT_Byte, nullptr);
        if (!dataset)
            std::abort();
        GByte pixels[12];
        for (int band = 1; band <= 3; ++band) {
            for (int i = 0; i < 12; ++i)
                pixels[i] = static_cast<GByte>(i * 20 * band);
            if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, 0, 4, 3, pixels, 4, 3, GDT_Byte, 0, 0) !=
                CE_None)
                std::abort();
        }
        GDALClose(dataset);
        mo::RegisterMapObjects();
        return path;
    }();
    return image;
}

void Draw(IDispatch* layer, const mo::draw::ViewTransform& view)
{
    static const HDC surface = CreateImageSurfaceDC(64, 64);
    std::string error;
    mo::draw::DrawImageLayer(*CDC::FromHandle(surface), layer, view, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string& image = Image();
    const std::string worldFile = image.substr(0, image.size() - 4) + ".tfw";
    std::FILE* file = std::fopen(worldFile.c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    IDispatch* dispatch = mo::CreateMapObject("MapObjects2.ImageLayer");
    auto* layer = mo::CMoDispatchObject::As<mo::CMoImageLayerObject>(dispatch);
    if (layer && layer->SetFile(image)) {
        // A fixed view of 0..100 on both axes.
        mo::draw::ViewTransform fixed;
        fixed.left = 0.0;
        fixed.top = 100.0;
        fixed.scale = 0.64;
        fixed.visible = mo::Rect{0.0, 100.0, 100.0, 0.0};
        Draw(dispatch, fixed);
        // A view of the image's own extent, as zooming to the layer gives.
        const mo::Rect& extent = layer->Extent();
        const double scale = 64.0 / extent.Width();
        if (std::isfinite(scale) && scale > 0.0) {
            mo::draw::ViewTransform fitted;
            fitted.left = extent.left;
            fitted.top = extent.top;
            fitted.scale = scale;
            fitted.visible = extent;
            Draw(dispatch, fitted);
        }
    }
    if (dispatch)
        dispatch->Release();
    return 0;
}
