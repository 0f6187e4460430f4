// One mouse move while dragging a selected polyline of 100,000 nodes on a 1920 x 1080 map
// display (the outline erased at the last point and drawn at the new one), against stroking
// the same polyline twice with Cairo directly, in the same run. The drag should cost at most
// one and a half times the two plain strokes.
#include "BestTimeReporter.h"

#include "display/MapDisplay.h"
#include "display/MapWnd.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Window.h"
#include "siblings/entivel/EntityMgr.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kNodes = 100000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The polyline: a zigzag wandering over 0..1600 x 0..900 map units.
std::vector<std::pair<double, double>> Nodes()
{
    std::vector<std::pair<double, double>> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const double t = static_cast<double>(i) / kNodes;
        nodes.emplace_back(800.0 + 700.0 * std::sin(t * 97.0), 450.0 + 400.0 * std::cos(t * 61.0));
    }
    return nodes;
}

// A display over the host window with the polyline selected.
class DisplayWithSelection
{
public:
    DisplayWithSelection()
    {
        mo::RegisterMapObjects();
        m_host.CreateHost("bench", nullptr, RECT{0, 0, kWidth, kHeight});
        m_view.SetHostWnd(&m_host);
        m_display = std::make_unique<CMapDisplay>(&m_view, &m_host, 1, WS_CHILD | WS_VISIBLE);
        m_display->GetMapWnd()->SetExtentRect(mo::Rect{0.0, 900.0, 1600.0, 0.0});
        CEntityMgr mgr;
        CEntities list(TRUE);
        CEntity* line = mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(10, 2)));
        line->PreAllocateNodes(kNodes, 0);
        for (const auto& [x, y] : Nodes())
            line->AddNode(x, y, 0.0, 0);
        list.AddTail(line);
        m_display->AddEntitiesToSelection(&list, false);
    }
    ~DisplayWithSelection()
    {
        m_display.reset();
        m_host.DestroyWindow();
    }
    CMapDisplay& Display() { return *m_display; }

private:
    CHostWnd m_host;
    CPagePlenairView m_view;
    std::unique_ptr<CMapDisplay> m_display;
};

DisplayWithSelection& Screen()
{
    static DisplayWithSelection screen;
    return screen;
}

void BM_DragMouseMove(benchmark::State& state)
{
    CMapDisplay& display = Screen().Display();
    display.TrackMovement(0, CPoint(500, 500));
    int step = 0;
    for (auto _ : state) {
        ++step;
        display.ContinueTrackMovement(0, CPoint(500 + step % 7, 500 + step % 5));
    }
    display.EndTrackMovement(0, CPoint(500 + step % 7, 500 + step % 5));
}

void BM_CairoStrokeTwice(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // One-pixel lines without antialiasing, as the window's pens draw them.
    cairo_set_line_width(cr, 1.0);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const std::vector<std::pair<double, double>> nodes = Nodes();
    const double scale = kHeight / 900.0;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            cairo_move_to(cr, nodes[0].first * scale, kHeight - nodes[0].second * scale);
            for (size_t i = 1; i < nodes.size(); ++i)
                cairo_line_to(cr, nodes[i].first * scale + round, kHeight - nodes[i].second * scale);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_CairoStrokeTwice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_DragMouseMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Screen();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_DragMouseMove", "BM_CairoStrokeTwice"))
        std::printf("drag mouse move / two Cairo strokes time ratio: %.2f (goal <= 1.5)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
