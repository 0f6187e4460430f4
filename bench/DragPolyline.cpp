// One mouse move while dragging a selected polyline of 100,000 nodes across a 1920 x 1080 map:
// the outline at the old offset is erased and drawn at the new one (two exclusive-or drawings),
// against stroking the same polyline twice with Cairo directly in the same run. The drag should
// cost at most 1.5 times the two strokes.
#include "BestTimeReporter.h"

#include "display/MapDisplay.h"
#include "display/MapWnd.h"
#include "platform/win/Window.h"
#include "siblings/entivel/EntityMgr.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kNodes = 100000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A line winding over 0..1600 x 0..900 map units, which the map shows one unit a pixel.
std::vector<std::pair<double, double>> Line()
{
    std::vector<std::pair<double, double>> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const double t = static_cast<double>(i) / kNodes;
        nodes.emplace_back(800.0 + 700.0 * std::sin(t * 31.0) * std::cos(t * 3.0),
                           450.0 + 400.0 * std::cos(t * 17.0) * std::sin(t * 5.0 + 1.0));
    }
    return nodes;
}

// A display filling a 1920 x 1080 host window with the line selected.
class DisplayOnScreen
{
public:
    DisplayOnScreen()
    {
        m_host.CreateHost("bench", nullptr, RECT{0, 0, kWidth, kHeight});
        m_view.SetHostWnd(&m_host);
        m_display = std::make_unique<CMapDisplay>(&m_view, &m_host, 1, WS_CHILD | WS_VISIBLE);
        mo::Rect extent;
        extent.left = 0.0;
        extent.right = kWidth;
        extent.top = kHeight;
        extent.bottom = 0.0;
        m_display->GetMapWnd()->SetExtentRect(extent);
        CEntities list(TRUE);
        CEntityMgr mgr;
        CEntity* line = mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(10, 2)));
        for (const auto& [x, y] : Line())
            line->AddNode(x, y, 0.0);
        list.AddTail(line);
        m_display->AddEntitiesToSelection(&list, false);
    }
    ~DisplayOnScreen()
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

DisplayOnScreen& Screen()
{
    static DisplayOnScreen screen;
    return screen;
}

void BM_DragSelectedPolyline(benchmark::State& state)
{
    CMapDisplay& display = Screen().Display();
    CPoint at(0, 0);
    display.DrawMovedEntities(at);
    for (auto _ : state) {
        const CPoint next(at.x + 1, at.y + 1);
        display.DrawMovedEntities(at);    // erases the outline where it was
        display.DrawMovedEntities(next);  // draws it where the pointer is
        at = next;
    }
    display.DrawMovedEntities(at);
}

void BM_StrokeTwiceWithCairo(benchmark::State& state)
{
    const auto nodes = Line();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    double offset = 0.0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            cairo_new_path(cr);
            // Pixel centres, y downwards, as the map shows the line.
            cairo_move_to(cr, std::round(nodes[0].first + offset) + 0.5, std::round(kHeight - nodes[0].second) + 0.5);
            for (size_t i = 1; i < nodes.size(); ++i)
                cairo_line_to(cr, std::round(nodes[i].first + offset) + 0.5,
                              std::round(kHeight - nodes[i].second) + 0.5);
            cairo_stroke(cr);
            offset += 0.5;
        }
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_DragSelectedPolyline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_StrokeTwiceWithCairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Screen();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_DragSelectedPolyline", "BM_StrokeTwiceWithCairo"))
        std::printf("drag move / two Cairo strokes: %.2f (goal <= 1.5)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
