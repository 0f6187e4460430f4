// Drawing 1,000,000 points and 100,000 polygons with the map control into a 1920 x 1080 PNG,
// against gdal_rasterize of the same files at the same size run as its own program, and a
// redraw at 10x zoom, which reads only what is visible. Prints the ratios (goal <= 1.5).
#include "BestTimeReporter.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// main first has Data() write a point and a polygon shapefile, and the first benchmark to call
// Screen() then builds one map control on them. That control is shared, so each benchmark sets the
// extent it needs before its loop and does not rely on what the one before left. The
// gdal_rasterize run takes its bounds from the control, so both programs draw the same area. Its
// child process gets this program's environment through environ.
extern char** environ;

namespace {

constexpr int kPoints = 1000000;
constexpr int kPolygons = 100000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Point and polygon sets spread over 0..1600 x 0..900 with their spatial indexes, made once.
class Fixture
{
public:
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "map-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data()) ? pattern : std::string(".");
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        // The fixed seed gives the same data on every run. Unsigned arithmetic wraps modulo 2^32,
        // and 16 bits of the result are scaled to 0 up to, but not including, 1: a value of 32768
        // gives 0.5, which becomes x = 800 for a point.
        unsigned seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
        };
        {
            GDALDataset* dataset = driver->Create(Path("points").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayer* layer = dataset->CreateLayer("points", nullptr, wkbPoint, nullptr);
            OGRFieldDefn kind("kind", OFTInteger);
            (void)layer->CreateField(&kind);
            OGRFeature feature(layer->GetLayerDefn());
            for (int i = 0; i < kPoints; ++i) {
                // The same feature object is used for every record, so its FID is cleared to let
                // the layer number the new record instead of seeing the previous one's number.
                feature.SetFID(OGRNullFID);
                feature.SetField(0, i % 5);
                OGRPoint point(next() * 1600.0, next() * 900.0);
                feature.SetGeometry(&point);
                if (layer->CreateFeature(&feature) != OGRERR_NONE)
                    std::abort();
            }
            // The index is made after the last record, so that it covers them all.
            dataset->ExecuteSQL("CREATE SPATIAL INDEX ON points", nullptr, nullptr);
            // Closing writes out what is still pending; the files must be complete before the map
            // control or gdal_rasterize opens them.
            GDALClose(dataset);
        }
        {
            GDALDataset* dataset = driver->Create(Path("polygons").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayer* layer = dataset->CreateLayer("polygons", nullptr, wkbPolygon, nullptr);
            OGRFieldDefn kind("kind", OFTInteger);
            (void)layer->CreateField(&kind);
            OGRFeature feature(layer->GetLayerDefn());
            for (int i = 0; i < kPolygons; ++i) {
                // The centre stays below 1590 and the radius below 8, so no hexagon reaches past x
                // = 1598; on the left one can extend slightly below 0.
                const double x = next() * 1590.0;
                const double y = next() * 890.0;
                const double size = 2.0 + next() * 6.0;
                OGRLinearRing ring;
                // Seven points make a closed hexagon. For k = 6 the remainder is 0, so the last
                // point repeats the first exactly, which an angle of 2 pi could miss through
                // rounding.
                for (int k = 0; k <= 6; ++k) {
                    const double angle = (k % 6) * 3.14159265358979 / 3.0;
                    ring.addPoint(x + size * std::cos(angle), y + size * std::sin(angle));
                }
                OGRPolygon polygon;
                // addRing and SetGeometry both copy, so the ring and the polygon can be locals of
                // the loop.
                polygon.addRing(&ring);
                feature.SetFID(OGRNullFID);
                feature.SetField(0, i % 7);
                feature.SetGeometry(&polygon);
                if (layer->CreateFeature(&feature) != OGRERR_NONE)
                    std::abort();
            }
            dataset->ExecuteSQL("CREATE SPATIAL INDEX ON polygons", nullptr, nullptr);
            GDALClose(dataset);
        }
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Folder() const { return m_folder; }
    // Path appends .shp to a layer name, while File takes a complete file name.
    std::string Path(const std::string& name) const { return (std::filesystem::path(m_folder) / (name + ".shp")).string(); }
    std::string File(const std::string& name) const { return (std::filesystem::path(m_folder) / name).string(); }

private:
    std::string m_folder;
};

// The fixture is built on the first call. main makes that call before the benchmarks run, which
// keeps writing 1,100,000 records out of the timings.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// Passes at most one argument; a null arg means none. A property put must name its value with
// DISPID_PROPERTYPUT, so it sends one named argument, and a method call sends none. An object
// result is returned with its reference, which the caller must release; any other result type
// gives null.
IDispatch* Invoke(IDispatch* object, DISPID dispid, WORD flags, VARIANT* arg)
{
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{arg, flags & DISPATCH_PROPERTYPUT ? &named : nullptr, arg ? 1u : 0u,
                      flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    object->Invoke(dispid, IID_NULL, 0, flags, &params, &result, &info, nullptr);
    return result.vt == VT_DISPATCH ? result.pdispVal : nullptr;
}

// The two layers on a 1920 x 1080 control, polygons under points, one symbol each.
class MapOnScreen
{
public:
    MapOnScreen()
    {
        mo::RegisterMapObjects();
        // The host window comes first because it is the control's parent.
        m_host.CreateHost("bench", nullptr, RECT{0, 0, kWidth, kHeight});
        m_map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &m_host, 1);
        IDispatch* connection = mo::CreateMapObject("MapObjects2.DataConnection");
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = TextToBSTR(Data().Folder().c_str());
        Invoke(connection, 2, DISPATCH_PROPERTYPUT, &arg);
        // Frees the string made by TextToBSTR and leaves the variant empty for its next use.
        VariantClear(&arg);
        Invoke(connection, 11, DISPATCH_METHOD, nullptr);
        for (const char* name : {"polygons", "points"}) {
            arg.vt = VT_BSTR;
            arg.bstrVal = TextToBSTR(name);
            IDispatch* dataset = Invoke(connection, 13, DISPATCH_METHOD, &arg);
            VariantClear(&arg);
            IDispatch* layer = mo::CreateMapObject("MapObjects2.MapLayer");
            arg.vt = VT_DISPATCH;
            arg.pdispVal = dataset;
            Invoke(layer, 7, DISPATCH_PROPERTYPUT, &arg);
            m_map.GetLayers().Add(layer);
            layer->Release();
            dataset->Release();
            // The variant still holds the dataset pointer, whose reference was released just
            // above. VariantInit only forgets it, whereas VariantClear would release it a second
            // time.
            VariantInit(&arg);
        }
        connection->Release();
    }
    ~MapOnScreen()
    {
        // The child control is destroyed before its parent window.
        m_map.DestroyWindow();
        m_host.DestroyWindow();
    }
    CMap1& Map() { return m_map; }

private:
    CHostWnd m_host;
    CMap1 m_map;
};

// The constructor calls Data(), so the fixture is finished first. Statics are destroyed in reverse
// order, so the control is gone before the folder with its shapefiles is removed.
MapOnScreen& Screen()
{
    static MapOnScreen screen;
    return screen;
}

void BM_MapControlToPng(benchmark::State& state)
{
    CMap1& map = Screen().Map();
    // Set each time because the zoomed benchmark leaves the shared control at its own extent.
    map.SetExtentRect(map.FullExtentRect());
    const std::string file = Data().File("map.png");
    for (auto _ : state) {
        if (!map.ExportMap(1, file.c_str(), 1.0))
            state.SkipWithError("export failed");
    }
    // Drawing errors are checked apart from the export's result, as the time of an incomplete
    // picture would not be comparable.
    if (!map.DrawErrors().empty())
        state.SkipWithError(map.DrawErrors().front().c_str());
    // The picture can be kept to check that faster drawing paints the same pixels.
    if (const char* keep = std::getenv("LITHOSCAPE_BENCH_PICTURE"))
        std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
}

void BM_MapControlZoomed10x(benchmark::State& state)
{
    CMap1& map = Screen().Map();
    mo::Rect full = map.FullExtentRect();
    const double cx = (full.left + full.right) / 2.0;
    const double cy = (full.top + full.bottom) / 2.0;
    // Half of a tenth is taken on each side of the centre. A full extent of 0..1600 by 0..900
    // gives 720..880 by 405..495, one hundredth of the area.
    map.SetExtentRect(mo::Rect{cx - full.Width() / 20.0, cy + full.Height() / 20.0, cx + full.Width() / 20.0,
                               cy - full.Height() / 20.0});
    const std::string file = Data().File("zoomed.png");
    for (auto _ : state) {
        if (!map.ExportMap(1, file.c_str(), 1.0))
            state.SkipWithError("export failed");
    }
}

// gdal_rasterize as its own program; its arguments are passed directly, no shell.
void BM_GdalRasterize(benchmark::State& state)
{
    CMap1& map = Screen().Map();
    map.SetExtentRect(map.FullExtentRect());
    // Read back from the control instead of reusing the full extent, so that gdal_rasterize covers
    // what the control reports as shown.
    const mo::Rect shown = map.ExtentRect();
    const std::string out = Data().File("rasterized.tif");
    // -te expects xmin, ymin, xmax, ymax, hence left, bottom, right, top. The folder is the
    // source, and each -l names a shapefile in it.
    std::vector<std::string> args = {"gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte",
                                     "-ts", std::to_string(kWidth), std::to_string(kHeight),
                                     "-te", std::to_string(shown.left), std::to_string(shown.bottom),
                                     std::to_string(shown.right), std::to_string(shown.top),
                                     "-l", "polygons", "-l", "points", Data().Folder(), out};
    // These pointers refer to the strings in args, which must not change or go away while argv is
    // used. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        // Each run must create its output anew; on the first pass there is nothing to remove,
        // which is not an error.
        std::filesystem::remove(out);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "gdal_rasterize", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("gdal_rasterize cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code means something only after a normal exit, so a program ended by a signal
        // counts as failed. A program that could not be executed may also show up here, with
        // status 127.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("gdal_rasterize failed");
            break;
        }
    }
}

// Real time is essential for gdal_rasterize: its work is done in a child process, whose CPU time
// is not this program's.
BENCHMARK(BM_MapControlToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GdalRasterize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MapControlZoomed10x)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions. No line is printed when there is no ratio.
    if (const auto ratio = reporter.Ratio("BM_MapControlToPng", "BM_GdalRasterize"))
        std::printf("map control / gdal_rasterize time ratio: %.2f (goal <= 1.5)\n", *ratio);
    // A value below 1 means that the zoomed redraw is the faster one.
    if (const auto ratio = reporter.Ratio("BM_MapControlZoomed10x", "BM_MapControlToPng"))
        std::printf("10x zoom / full extent time ratio: %.2f (only what is visible is read)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
