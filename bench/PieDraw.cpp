// Drawing 10,000 conditional pies of four sections through the pie definition onto a 1920 x 1080
// surface, against the same ring sectors drawn with Cairo directly. Prints the ratio (goal <= 1.5).
#include "BestTimeReporter.h"

#include "renderers/QuickTrans.h"
#include "platform/gdi/Gdi.h"
#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPies = 10000;
constexpr int kWedges = 4;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kDiameter = 24.0;
const COLORREF kColours[kWedges] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255), RGB(255, 200, 0)};

// The pies (world = device, y up) and their definition, made once.
struct Fixture
{
    Fixture()
    {
        for (COLORREF colour : kColours) {
            auto* wedge = new CWedgeInfo;
            wedge->SetFieldSerialized("Wells with cores");
            wedge->SetColor(colour);
            factory.AddWedge(wedge);
        }
        factory.SetMapSize(kDiameter);
        unsigned seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
        };
        for (int i = 0; i < kPies; ++i) {
            auto* pie = new CConditionalPie("W", 20 + next() * (kWidth - 40), 20 + next() * (kHeight - 40));
            for (int w = 0; w < kWedges; ++w)
                pie->m_pSections->AddTail(new CPieSection(w));
            list.AddTail(pie);
        }
        trans.SetWorldRect(0, kWidth, 0, kHeight);
        trans.SetDeviceRect(0, kWidth, kHeight, 0);
    }
    CPieFactory factory;
    CConditionalPieList list;
    CQuickTrans trans;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_PiesThroughFactory(benchmark::State& state)
{
    Fixture& data = Data();
    for (auto _ : state) {
        HDC hdc = CreateImageSurfaceDC(kWidth, kHeight);
        CDC dc;
        dc.Attach(hdc);
        data.factory.Draw(&data.list, &dc, &data.trans, false, static_cast<mpMapSizeUnits>(71));
        dc.Detach();
        DeleteDC(hdc);
    }
}

// The same ring sectors (hole of half the radius, 90 degrees each from 12 o'clock, black
// outline of one pixel) filled and stroked with Cairo, without anti-aliasing.
void BM_PiesWithCairo(benchmark::State& state)
{
    Fixture& data = Data();
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1.0);
        for (POSITION pos = data.list.GetHeadPosition(); pos;) {
            const CConditionalPie* pie = data.list.GetNext(pos);
            double x = 0, y = 0;
            data.trans.WorldToDevice(pie->m_dX, pie->m_dY, x, y);
            const double r = static_cast<int>(kDiameter * 0.5), ri = std::round(r * 0.5);
            const double cx = static_cast<int>(x), cy = static_cast<int>(y);
            for (int w = 0; w < kWedges; ++w) {
                const double a1 = (w * 90 - 90) * M_PI / 180.0, a2 = ((w + 1) * 90 - 90) * M_PI / 180.0;
                cairo_new_path(cr);
                cairo_arc(cr, cx, cy, r, a1, a2);
                cairo_arc_negative(cr, cx, cy, ri, a2, a1);
                cairo_close_path(cr);
                const COLORREF c = kColours[w];
                cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_stroke(cr);
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// Ten repetitions of at least half a second each, the two sides' repetitions interleaved (see main),
// so that both meet the same load on a shared machine; the ratio takes each side's best.
BENCHMARK(BM_PiesThroughFactory)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);
BENCHMARK(BM_PiesWithCairo)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);

} // namespace

int main(int argc, char** argv)
{
    // Repetitions of the two sides run interleaved unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    Data();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.Times().find("BM_PiesThroughFactory");
    const auto direct = reporter.Times().find("BM_PiesWithCairo");
    if (ours != reporter.Times().end() && direct != reporter.Times().end() && direct->second > 0)
        std::printf("Pie definition / Cairo time ratio: %.2f (goal <= 1.5)\n", ours->second / direct->second);
    benchmark::Shutdown();
    return 0;
}
