// Moving the snap sprite of a map display 1,000 times across a 1920 x 1080 map, against one
// redraw of that map (50,000 points over 10,000 polygons) in the same run. A sprite moves with
// three small bit transfers, so the thousand moves should cost at most half a redraw.
#include "BestTimeReporter.h"

#include "display/MapDisplay.h"
#include "display/MapWnd.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Compares a thousand moves of a small sprite with one full redraw of the map below it. Data()
// writes the two shapefiles, and Screen() opens them through the map control's automation objects
// and shows them in a window; both are built once, on first use. main calls Screen() before the
// benchmarks, so neither the files nor the first drawing is timed. The two benchmarks then share
// that one display.
constexpr int kPoints = 50000;
constexpr int kPolygons = 10000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMoves = 1000;

// Point and polygon shapefiles over 0..1600 x 0..900, made once.
class Fixture
{
public:
    Fixture()
    {
        // mkdtemp fills in the X characters inside pattern, so the string itself becomes the
        // folder's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "sprite-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data()) ? pattern : std::string(".");
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        // A fixed seed, so that every run draws the same map. The generator below yields values
        // from 0 up to but not including 1.
        unsigned seed = 4711;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
        };
        {
            GDALDataset* dataset = driver->Create(Path("polygons").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayer* layer = dataset->CreateLayer("polygons", nullptr, wkbPolygon, nullptr);
            OGRFeature feature(layer->GetLayerDefn());
            for (int i = 0; i < kPolygons; ++i) {
                // Centres stay below 1590 and 890 and radii below 10, so no hexagon passes 1600 or
                // 900.
                const double x = next() * 1590.0;
                const double y = next() * 890.0;
                const double size = 2.0 + next() * 8.0;
                OGRLinearRing ring;
                // Seven points for six corners: k % 6 gives the last point the angle of the first,
                // so the two are exactly equal and the ring is closed. An angle of a full turn
                // could differ by a rounding error.
                for (int k = 0; k <= 6; ++k) {
                    const double angle = (k % 6) * 3.14159265358979 / 3.0;
                    ring.addPoint(x + size * std::cos(angle), y + size * std::sin(angle));
                }
                OGRPolygon polygon;
                polygon.addRing(&ring);
                // The one feature object is reused. Creating it in the layer gives it an id, which
                // must be cleared so that the next call appends a new record.
                feature.SetFID(OGRNullFID);
                // SetGeometry stores a copy, so the local polygon may go out of scope.
                feature.SetGeometry(&polygon);
                if (layer->CreateFeature(&feature) != OGRERR_NONE)
                    break;
            }
            // Closing writes the files out, before the map control opens them.
            GDALClose(dataset);
        }
        {
            GDALDataset* dataset = driver->Create(Path("points").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayer* layer = dataset->CreateLayer("points", nullptr, wkbPoint, nullptr);
            OGRFeature feature(layer->GetLayerDefn());
            for (int i = 0; i < kPoints; ++i) {
                feature.SetFID(OGRNullFID);
                OGRPoint point(next() * 1600.0, next() * 900.0);
                feature.SetGeometry(&point);
                if (layer->CreateFeature(&feature) != OGRERR_NONE)
                    break;
            }
            GDALClose(dataset);
        }
    }
    ~Fixture()
    {
        // Failures are reported in ec, not thrown, as this runs in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return (std::filesystem::path(m_folder) / (name + ".shp")).string(); }

private:
    std::string m_folder;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// Calls a member of an automation object by number, with one argument or none. An object result is
// handed to the caller, who must release it; any other result gives null.
IDispatch* Invoke(IDispatch* object, DISPID dispid, WORD flags, VARIANT* arg)
{
    DISPID named = DISPID_PROPERTYPUT;
    // Automation requires the value of a property put to be passed as a named argument with this
    // special id. A method call has no named arguments.
    DISPPARAMS params{arg, flags & DISPATCH_PROPERTYPUT ? &named : nullptr, arg ? 1u : 0u,
                      flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    object->Invoke(dispid, IID_NULL, 0, flags, &params, &result, &info, nullptr);
    return result.vt == VT_DISPATCH ? result.pdispVal : nullptr;
}

// A display filling a 1920 x 1080 host window, with the two layers in its map control.
class DisplayOnScreen
{
public:
    DisplayOnScreen()
    {
        // Must precede both the display, which creates a map control, and the CreateMapObject
        // calls below.
        mo::RegisterMapObjects();
        m_host.CreateHost("bench", nullptr, RECT{0, 0, kWidth, kHeight});
        m_view.SetHostWnd(&m_host);
        m_display = std::make_unique<CMapDisplay>(&m_view, &m_host, 1, WS_CHILD | WS_VISIBLE);
        CMapWnd& map = *m_display->GetMapWnd();
        IDispatch* connection = mo::CreateMapObject("MapObjects2.DataConnection");
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = TextToBSTR(Data().Folder().c_str());
        // The connection gets its folder first, because the datasets are later asked for by bare
        // name.
        Invoke(connection, 2, DISPATCH_PROPERTYPUT, &arg);
        // Frees the string held in arg, and leaves arg empty for the next use.
        VariantClear(&arg);
        Invoke(connection, 11, DISPATCH_METHOD, nullptr);
        // The polygons are added before the points.
        for (const char* name : {"polygons", "points"}) {
            arg.vt = VT_BSTR;
            arg.bstrVal = TextToBSTR(name);
            IDispatch* dataset = Invoke(connection, 13, DISPATCH_METHOD, &arg);
            VariantClear(&arg);
            IDispatch* layer = mo::CreateMapObject("MapObjects2.MapLayer");
            arg.vt = VT_DISPATCH;
            arg.pdispVal = dataset;
            Invoke(layer, 7, DISPATCH_PROPERTYPUT, &arg);
            map.GetLayers().Add(layer);
            // These release the references held here. By COM's rules, whoever keeps one of the
            // objects holds a reference of its own.
            layer->Release();
            dataset->Release();
            // arg borrowed the dataset pointer without adding a reference. VariantInit just
            // empties it, whereas VariantClear would release the dataset a second time.
            VariantInit(&arg);
        }
        connection->Release();
        // Done after both layers are in, so that the extent covers them and the redraw has to draw
        // everything.
        map.SetExtentRect(map.FullExtentRect());
        // Draws once now, so that first-time work does not fall into the measured redraws.
        m_display->RefreshAll(true);
    }
    ~DisplayOnScreen()
    {
        // The display sits inside the host window and has to go first.
        m_display.reset();
        m_host.DestroyWindow();
    }
    CMapDisplay& Display() { return *m_display; }

private:
    CHostWnd m_host;
    CPagePlenairView m_view;
    std::unique_ptr<CMapDisplay> m_display;
};

DisplayOnScreen& Screen()
{
    static DisplayOnScreen screen;
    return screen;
}

void BM_RedrawMap(benchmark::State& state)
{
    CMapDisplay& display = Screen().Display();
    for (auto _ : state)
        display.RefreshAll(true);
}

void BM_MoveSnapSprite1000(benchmark::State& state)
{
    CMapDisplay& display = Screen().Display();
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            // Walks the diagonal from the top left corner. Multiplying before dividing keeps the
            // steps even in whole numbers: i = 500 gives (959, 539) and the last, i = 999, gives
            // (1917, 1077), still inside the window.
            POINT at{static_cast<LONG>(i * (kWidth - 1) / kMoves), static_cast<LONG>(i * (kHeight - 1) / kMoves)};
            display.MoveSnapSpriteTo(&at);
        }
    }
    // Takes the sprite off the map, so that the next run starts without one.
    display.HideSnapSprite();
}

// Wall-clock time for both; one iteration of the second benchmark is the full thousand moves.
BENCHMARK(BM_RedrawMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_MoveSnapSprite1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds the shapefiles and the display ahead of the measurements.
    Screen();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The numerator is a thousand moves, not one. With a redraw of 40 ms, the goal of 0.5 allows
    // 20 ms in all, or 20 microseconds a move.
    if (const auto ratio = reporter.Ratio("BM_MoveSnapSprite1000", "BM_RedrawMap"))
        std::printf("1,000 snap sprite moves / one map redraw time ratio: %.2f (goal <= 0.5)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
