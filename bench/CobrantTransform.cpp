// Cost of transforming through CTTransform against calling PROJ directly, for the same
// 1,000,000 points (OSGB 1936 latitude/longitude to the British National Grid).
#include "BestTimeReporter.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TTransform.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// This count is passed to PROJ as the length of the list, so it must equal the 1000 x 1000 points
// Input() makes; a larger value would run past the end of the vector.
constexpr std::size_t kPoints = 1000000;

// Points on a 1000 x 1000 grid over southern England, without z.
const std::vector<XYZPt>& Input()
{
    static const std::vector<XYZPt> points = [] {
        std::vector<XYZPt> result;
        result.reserve(kPoints);
        // x is the longitude and y the latitude, in degrees: i = 500, j = 500 gives (-2.0, 51.5).
        // DBL_MAX in z marks a point without height.
        for (std::size_t i = 0; i < 1000; ++i)
            for (std::size_t j = 0; j < 1000; ++j)
                result.push_back({-5.0 + 6.0 * static_cast<double>(i) / 1000.0,
                                  50.0 + 3.0 * static_cast<double>(j) / 1000.0, DBL_MAX});
        return result;
    }();
    return points;
}

CTTransform& Transform()
{
    static CTTransform transform = [] {
        CTCoordSys source, target;
        // These codes must stay the same as those in DirectProj, or the two sides would time
        // different operations.
        source.initFromEPSG(4277);
        target.initFromEPSG(27700);
        CTTransform t;
        t.setSourceSystem(source);
        t.setTargetSystem(target);
        return t;
    }();
    return transform;
}

// The same operation made directly: PROJ context, crs-to-crs, normalised axis order.
struct DirectProj
{
    DirectProj()
    {
        ctx = proj_context_create();
        PJ* op = proj_create_crs_to_crs(ctx, "EPSG:4277", "EPSG:27700", nullptr);
        // EPSG:4277 puts latitude first; the normalised operation takes longitude first, as the
        // points hold it. It is a new object, so the one it was made from is destroyed separately.
        pj = proj_normalize_for_visualization(ctx, op);
        proj_destroy(op);
    }
    ~DirectProj()
    {
        // The operation belongs to the context, so it goes first.
        proj_destroy(pj);
        proj_context_destroy(ctx);
    }
    PJ_CONTEXT* ctx = nullptr;
    PJ* pj = nullptr;
};

DirectProj& Direct()
{
    static DirectProj direct;
    return direct;
}

void BM_CTTransformList(benchmark::State& state)
{
    std::vector<XYZPt> points;
    for (auto _ : state) {
        state.PauseTiming();
        // forward overwrites the points in place, so each iteration needs fresh degrees; a second
        // pass over the same list would take grid metres for degrees. The copy is made with the
        // timer paused, and the vector outside the loop lets its memory be reused.
        points = Input();
        state.ResumeTiming();
        if (Transform().forward(points.data(), points.size()) != 0)
            state.SkipWithError("transform failed");
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void BM_ProjDirectList(benchmark::State& state)
{
    std::vector<XYZPt> points;
    PJ* pj = Direct().pj;
    for (auto _ : state) {
        state.PauseTiming();
        points = Input();
        state.ResumeTiming();
        XYZPt* p = points.data();
        // The step of sizeof(XYZPt) lets PROJ walk the x and y members inside the structures and
        // write the results back there, without separate arrays. Height and time are passed as
        // absent, with a count of 0.
        proj_trans_generic(pj, PJ_FWD, &p->x, sizeof(XYZPt), kPoints, &p->y, sizeof(XYZPt), kPoints, nullptr, 0, 0,
                           nullptr, 0, 0);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void BM_CTTransformPointByPoint(benchmark::State& state)
{
    const std::vector<XYZPt>& input = Input();
    const CTTransform& transform = Transform();
    for (auto _ : state) {
        double sum = 0.0;
        // The results go to local variables and the shared input stays as it is, so no copy or
        // timer pause is needed here. The sum keeps the compiler from dropping the work.
        for (const XYZPt& p : input) {
            double x, y, z;
            transform.forward(p.x, p.y, p.z, x, y, z);
            sum += x + y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void BM_ProjDirectPointByPoint(benchmark::State& state)
{
    const std::vector<XYZPt>& input = Input();
    PJ* pj = Direct().pj;
    for (auto _ : state) {
        double sum = 0.0;
        for (const XYZPt& p : input) {
            // PROJ would take the DBL_MAX marker for a real height, so 0.0 is passed instead of
            // p.z; HUGE_VAL means no time is given.
            PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(p.x, p.y, 0.0, HUGE_VAL));
            sum += c.xy.x + c.xy.y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

// There are no repetitions here, unlike in the benchmarks that keep the best of several: each
// function yields one time, averaged over at least about two seconds of iterations.
BENCHMARK(BM_CTTransformList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProjDirectList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CTTransformPointByPoint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProjDirectPointByPoint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PrintRatio(const BestTimeReporter& reporter, const char* label, const char* ours, const char* direct, double goal)
{
    const std::optional<double> found = reporter.Ratio(ours, direct);
    if (!found)
        return;
    const double ratio = *found;
    // The unrounded ratio is compared with the goal, so 1.2004 against 1.2 prints as 1.200 and is
    // still marked as above it.
    std::printf("Overhead ratio %s (CTTransform / PROJ): %.3f (goal <= %.1f)%s\n", label, ratio, goal,
                ratio <= goal ? "" : "  ** above goal **");
}

} // namespace

int main(int argc, char** argv)
{
    InitCobrant();
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions exactly; an unknown name gives an empty ratio
    // and the line is silently left out. A missed goal changes only the text, not the exit code.
    PrintRatio(reporter, "point list", "BM_CTTransformList", "BM_ProjDirectList", 1.2);
    PrintRatio(reporter, "point by point", "BM_CTTransformPointByPoint", "BM_ProjDirectPointByPoint", 1.1);
    benchmark::Shutdown();
    TermCobrant();
    return 0;
}
