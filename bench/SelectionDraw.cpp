// Painting a selection of 10,000 polylines of 20 nodes each on a 1920 x 1080 map window
// (CMapDisplay::DrawSelectedEntities), against stroking the same polylines, from the same map
// coordinates, with Cairo on an image of the same size in the same run. Prints the time ratio
// (goal: <= 1.5).
#include "BestTimeReporter.h"

#include "display/MapDisplay.h"
#include "display/MapWnd.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoGeometry.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measures how long a map display takes to paint its selected lines, with plain Cairo strokes as
// the yardstick. Lines() generates the polylines once and feeds both sides: Screen() turns them
// into selected entities, and the Cairo benchmark scales them to pixels itself. Before timing,
// main paints once and checks the selection count and one pixel, so that a display that paints
// nothing cannot pass as a fast one.
constexpr int kLines = 10000;
constexpr int kNodes = 20;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The map shown: 0..16000 x 0..9000 map units.
constexpr double kMapWidth = 16000.0;
// The map has the window's proportions: 1920 / 16000 and 1080 / 9000 are both 0.12 pixels per
// unit, so the whole extent fits without a margin.
constexpr double kMapHeight = 9000.0;

// Polylines of short random steps scattered over the map.
std::vector<std::vector<std::pair<double, double>>> MakeLines()
{
    // The fixed seed gives the same lines in every run, which keeps results comparable.
    unsigned seed = 4711;
    auto next = [&seed] {
        // The unsigned multiplication wraps by definition. Bits 8 to 23 are then taken and divided
        // by 65536, giving a value from 0 up to but not including 1.
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
    };
    std::vector<std::vector<std::pair<double, double>>> lines(kLines);
    for (auto& line : lines) {
        // Lines start at least 500 units inside the map. A step is at most 20 units per axis and
        // 19 steps separate the first node from the last, so a line drifts at most 380 units and
        // stays on the map.
        double x = 500.0 + next() * (kMapWidth - 1000.0);
        double y = 500.0 + next() * (kMapHeight - 1000.0);
        for (int k = 0; k < kNodes; ++k) {
            line.emplace_back(x, y);
            x += (next() - 0.5) * 40.0;
            y += (next() - 0.5) * 40.0;
        }
    }
    return lines;
}

const std::vector<std::vector<std::pair<double, double>>>& Lines()
{
    static const auto lines = MakeLines();
    return lines;
}

// A display filling a 1920 x 1080 host window over the map, with every line selected.
class DisplayOnScreen
{
public:
    DisplayOnScreen()
    {
        // Registered first, because creating the display also creates its map control.
        mo::RegisterMapObjects();
        m_host.CreateHost("bench", nullptr, RECT{0, 0, kWidth, kHeight});
        m_view.SetHostWnd(&m_host);
        m_display = std::make_unique<CMapDisplay>(&m_view, &m_host, 1, WS_CHILD | WS_VISIBLE);
        CMapWnd& map = *m_display->GetMapWnd();
        mo::Rect extent;
        extent.left = 0.0;
        extent.right = kMapWidth;
        // Map y grows upwards, so bottom is the smaller value.
        extent.bottom = 0.0;
        extent.top = kMapHeight;
        map.SetFullExtentRect(extent);
        map.SetExtentRect(extent);
        // One description serves all the entities.
        CEntityDesc desc(MakeEntityTypeKey(10, 2), "line", "line", mpLine);
        CEntities list(TRUE);
        for (const auto& line : Lines()) {
            auto* entity = new CEntity(desc, nullptr, nullptr);
            for (auto [x, y] : line)
                entity->AddNode(x, y, 0.0);
            list.AddTail(entity);
        }
        m_display->AddEntitiesToSelection(&list, false);
    }
    ~DisplayOnScreen()
    {
        // The display was created inside the host window, so it goes before that window is
        // destroyed.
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

void BM_DrawSelectedEntities(benchmark::State& state)
{
    CMapDisplay& display = Screen().Display();
    // A return value other than 1 means that the painting did not finish, and its time would be
    // too short to compare.
    for (auto _ : state)
        if (display.DrawSelectedEntities() != 1)
            state.SkipWithError("painting was stopped");
}

void BM_StrokeWithCairo(benchmark::State& state)
{
    // Surface and context are made once, outside the timed loop.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const double sx = kWidth / kMapWidth, sy = kHeight / kMapHeight;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
        cairo_set_line_width(cr, 2.0);
        for (const auto& line : Lines()) {
            bool first = true;
            for (auto [x, y] : line) {
                // Flips y, since image rows grow downwards, and rounds to whole pixels, as
                // MapToPixel yields whole numbers too. Map point (8000, 2250) becomes pixel (960,
                // 810).
                const double px = std::round(x * sx), py = std::round((kMapHeight - y) * sy);
                if (first)
                    cairo_move_to(cr, px, py);
                else
                    cairo_line_to(cr, px, py);
                first = false;
            }
            // Stroking also clears the path, so the polylines are drawn one by one instead of as a
            // single path of 200,000 nodes.
            cairo_stroke(cr);
        }
        // Completes any pending drawing within the measured time.
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_DrawSelectedEntities)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_StrokeWithCairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The painting must reach the window: the first node of the first line takes the colour.
    CMapDisplay& display = Screen().Display();
    display.DrawSelectedEntities();
    // Finds the pixel of the first node of the first line, which the paint above must have
    // coloured.
    long x = 0, y = 0;
    display.MapToPixel(Lines()[0][0].first, Lines()[0][0].second, x, y);
    CDC* dc = display.GetOcxDC();
    const COLORREF painted = dc ? dc->GetPixel(static_cast<int>(x), static_cast<int>(y)) : 0;
    display.ReleaseOcxDC(dc);
    // Both conditions must hold: all the lines are selected, and the pixel has the selection
    // colour. Otherwise the program ends with 1 before anything is timed.
    if (display.GetSelectedEntities()->GetCount() != kLines || painted != CMapDisplay::GetEntitySelColor()) {
        std::fprintf(stderr, "the selection was not painted (%d selected, pixel %06x)\n",
                     display.GetSelectedEntities()->GetCount(), static_cast<unsigned>(painted));
        return 1;
    }
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_DrawSelectedEntities", "BM_StrokeWithCairo"))
        std::printf("DrawSelectedEntities / Cairo stroke time ratio: %.2f (goal <= 1.5)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
