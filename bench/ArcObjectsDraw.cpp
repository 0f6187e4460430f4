// Drawing a 4096 x 4096 GeoTIFF (with its world file) into a 1024 x 768 view through the
// ArcObjects view component, against GDAL's RasterIO of the same window into a buffer of the
// same size and layout. Prints the ratio (goal <= 1.5).
#include "BestTimeReporter.h"

#include "display/MapDisplay.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsView.h"
#include "platform/components/ArcObjectsInterfaces.h"
#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The image is kSize pixels and also kSize map units on each side, so the world file text and the
// 3072 in both benchmarks depend on it. 3072 is kHeight * 4, just as 4096 is kWidth * 4; changing
// one size alone breaks the four-to-one scale that both sides must share.
constexpr int kSize = 4096;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The image covers x 0..4096, y 0..4096 (one map unit a pixel); the view shows its top
// 4096 x 3072 units, four image pixels to a view pixel.
class Fixture
{
public:
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "arcobjects-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data()) ? pattern : std::string(".");
        m_path = m_folder + "/big.tif";
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        const char* options[] = {"TILED=YES", nullptr};
        GDALDataset* dataset = driver->Create(m_path.c_str(), kSize, kSize, 3, GDT_Byte, const_cast<char**>(options));
        std::vector<GByte> row(kSize);
        for (int b = 1; b <= 3; ++b)
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x)
                    row[static_cast<size_t>(x)] = static_cast<GByte>((x * b + y) & 0xFF);
                [[maybe_unused]] const CPLErr written = dataset->GetRasterBand(b)->RasterIO(
                    GF_Write, 0, y, kSize, 1, row.data(), kSize, 1, GDT_Byte, 0, 0, nullptr);
            }
        // Closing writes out the blocks GDAL still holds in its cache, so this must come before
        // anything opens the file to read it.
        GDALClose(dataset);
        // A world file places the centre of the top left pixel, hence the half units: centre (0.5,
        // 4095.5) with a step of 1 and -1 puts the image's corner at (0, 4096).
        std::ofstream(m_folder + "/big.tfw") << "1\n0\n0\n-1\n0.5\n4095.5\n";
    }
    ~Fixture() { std::filesystem::remove_all(m_folder); }

    const std::string& Path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

Fixture& Data()
{
    // Built on the first call, which main makes before the benchmarks run, so writing the image
    // falls in no measured time.
    static Fixture fixture;
    return fixture;
}

void BM_DrawThroughComponent(benchmark::State& state)
{
    RegisterArcObjectsViewComponent();
    CArcObjectsView& view = CArcObjectsView::Instance();
    CAORasterFileLayerInfo info;
    info.FileName(Data().Path().c_str());
    info.SetUseSpatialReference(FALSE);
    CArcObjectsLayer layer;
    if (!view.AddLayer(info, layer)) {
        state.SkipWithError("the layer could not be added");
        return;
    }
    HDC dc = CreateImageSurfaceDC(kWidth, kHeight);
    const RECT device{0, 0, kWidth, kHeight};
    // Top is greater than bottom, as y grows upwards: the rectangle runs from y 4096 down to 1024,
    // which is image rows 0 to 3071, the window BM_GdalRasterIO reads.
    const CDRect map(0, kSize, kSize, kSize - 3072);
    for (auto _ : state)
        view.DrawLayer(dc, &device, map, layer);
    DeleteDC(dc);
    view.RemoveLayer(layer);
    view.Shutdown();
}

void BM_GdalRasterIO(benchmark::State& state)
{
    GDALAllRegister();
    GDALDataset* dataset = static_cast<GDALDataset*>(GDALOpen(Data().Path().c_str(), GA_ReadOnly));
    std::vector<std::uint32_t> buffer(static_cast<size_t>(kWidth) * kHeight);
    // With a pixel step of 4 bytes and a band step of 1, band 3 lands in byte 0, band 2 in byte 1
    // and band 1 in byte 2 of each pixel; byte 3 keeps the zero the vector was filled with.
    int bands[3] = {3, 2, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(dataset->RasterIO(GF_Read, 0, 0, kSize, 3072, buffer.data(), kWidth, kHeight,
                                                   GDT_Byte, 3, bands, 4, static_cast<GSpacing>(kWidth) * 4, 1, nullptr));
        benchmark::DoNotOptimize(buffer.data());
    }
    GDALClose(dataset);
}

// The reporter keeps the fastest of the five repetitions, and both benchmarks use the same unit,
// so their ratio has none.
BENCHMARK(BM_DrawThroughComponent)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_GdalRasterIO)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.Times();
    auto ours = s.find("BM_DrawThroughComponent");
    auto gdal = s.find("BM_GdalRasterIO");
    // A benchmark that was filtered out or skipped with an error has no entry in the map, and then
    // no ratio is printed.
    if (ours != s.end() && gdal != s.end() && gdal->second > 0)
        std::printf("component draw / GDAL RasterIO time ratio: %.2f (goal <= 1.5)\n", ours->second / gdal->second);
    benchmark::Shutdown();
    return 0;
}
