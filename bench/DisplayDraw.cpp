// Drawing a layer through the map display, as a user of the example host does it. Two figures,
// measured in the same run:
//
// 1. A layer of wells (standard well symbols by status, name labels) and 1,000 faults made by
//    the example host, drawn by its `draw` command through a map display and the renderer
//    components into a 1920 x 1080 PNG, against gdal_rasterize of the same two shapefile sets
//    at the same size, both run as processes. Goal: <= 1.0. LITHOSCAPE_BENCH_WELLS sets the
//    number of wells (1,000,000 unless set).
// 2. The host's layer with its groups empty drawn at 8192 x 8192. Goal: <= 0.5 s.
//
// Making the layers (the host's create leaves their sets indexed) is set-up and is not timed.
#include "BestTimeReporter.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFaults = 1000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLargeSide = 8192;

fs::path g_root;
fs::path g_host; // the example host, built next to this program

int Wells()
{
    const char* text = std::getenv("LITHOSCAPE_BENCH_WELLS");
    const int wells = text ? std::atoi(text) : 0;
    return wells > 0 ? wells : 1000000;
}

// Runs a program with its arguments passed directly (no shell), its output thrown away; its
// exit code, or -1.
int Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The only folder made under a folder (the host makes the layer's folder under the one given).
fs::path LayerIn(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            return entry.path();
    return folder / "missing";
}

// The host's layer filled with wells scattered over 160 x 90 km and faults of eight vertices,
// and the same layer with nothing in its groups.
struct Layers
{
    fs::path full;
    fs::path empty;
    fs::path wells; // the shapefile sets of the full layer
    fs::path faults;
    double minX = 0, minY = 0, maxX = 0, maxY = 0; // what the host shows: the sets with a margin
};

const Layers& Input()
{
    static const Layers layers = [] {
        Layers made;
        const fs::path wellsCsv = g_root / "wells.csv", faultsCsv = g_root / "faults.csv";
        unsigned seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
        };
        static const char* const kStatus[] = {"Oil", "Gas", "Dry", "Oil and Gas", "Abandoned", ""};
        {
            std::ofstream out(wellsCsv);
            out << "X,Y,Name,Status,Depth\n";
            char line[160];
            for (int i = 0; i < Wells(); ++i) {
                std::snprintf(line, sizeof line, "%.2f,%.2f,W%d,%s,%.1f\n", 500000.0 + next() * 160000.0,
                              3300000.0 + next() * 90000.0, i, kStatus[i % 6], 1000.0 + next() * 3000.0);
                out << line;
            }
        }
        {
            std::ofstream out(faultsCsv);
            out << "WKT,Name,Depth\n";
            char vertex[64];
            for (int i = 0; i < kFaults; ++i) {
                double x = 500000.0 + next() * 160000.0, y = 3300000.0 + next() * 90000.0;
                out << "\"LINESTRING (";
                for (int k = 0; k < 8; ++k) {
                    std::snprintf(vertex, sizeof vertex, "%s%.1f %.1f", k ? "," : "", x, y);
                    out << vertex;
                    x += (next() - 0.5) * 4000.0;
                    y += (next() - 0.5) * 4000.0;
                }
                out << ")\",F" << i << "," << next() * 100.0 << "\n";
            }
        }
        const fs::path full = g_root / "Full", empty = g_root / "Empty";
        if (Run({g_host.string(), "create", "-q", full.string(), "Field", wellsCsv.string(), faultsCsv.string()}) != 0 ||
            Run({g_host.string(), "create", "-q", empty.string(), "Field"}) != 0)
            std::abort();
        made.full = LayerIn(full);
        made.empty = LayerIn(empty);
        for (const auto& entry : fs::recursive_directory_iterator(made.full)) {
            if (entry.path().extension() != ".shp")
                continue;
            const std::string stem = entry.path().stem().string();
            if (stem.find("Wells") != std::string::npos)
                made.wells = entry.path();
            else if (stem.find("Faults") != std::string::npos)
                made.faults = entry.path();
        }
        if (made.wells.empty() || made.faults.empty())
            std::abort();
        // The extent of both sets with the host's margin of 5% of the larger side.
        OGREnvelope all;
        for (const fs::path& set : {made.wells, made.faults}) {
            std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(set.c_str(), GDAL_OF_VECTOR));
            OGREnvelope extent;
            if (!dataset || dataset->GetLayer(0)->GetExtent(&extent, TRUE) != OGRERR_NONE)
                std::abort();
            all.Merge(extent);
        }
        const double margin = 0.05 * std::max(all.MaxX - all.MinX, all.MaxY - all.MinY);
        made.minX = all.MinX - margin;
        made.minY = all.MinY - margin;
        made.maxX = all.MaxX + margin;
        made.maxY = all.MaxY + margin;
        return made;
    }();
    return layers;
}

using Clock = std::chrono::steady_clock;

void DrawWithHost(benchmark::State& state, const fs::path& layer, int width, int height)
{
    const std::string picture = (g_root / "picture.png").string();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const int code = Run({g_host.string(), "draw", "-q", layer.string(), picture, "--size", size});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (code != 0) {
            state.SkipWithError("the host did not draw the layer");
            return;
        }
    }
    // The picture can be kept to check that faster drawing paints the same pixels.
    if (const char* keep = std::getenv("LITHOSCAPE_BENCH_PICTURE"))
        fs::copy_file(picture, keep, fs::copy_options::overwrite_existing);
}

void BM_DisplayDrawHost(benchmark::State& state) { DrawWithHost(state, Input().full, kWidth, kHeight); }

void BM_EmptyLayer8192(benchmark::State& state) { DrawWithHost(state, Input().empty, kLargeSide, kLargeSide); }

// gdal_rasterize of both sets into one raster of the same size over the same extent.
void BM_GdalRasterizeSets(benchmark::State& state)
{
    const Layers& in = Input();
    const std::string out = (g_root / "rasterized.tif").string();
    const fs::path folder = in.wells.parent_path();
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(out, ec);
        const Clock::time_point start = Clock::now();
        const int code = Run({"gdal_rasterize", "-q", "-burn", "255", "-ot", "Byte", "-ts", std::to_string(kWidth),
                              std::to_string(kHeight), "-te", std::to_string(in.minX), std::to_string(in.minY),
                              std::to_string(in.maxX), std::to_string(in.maxY), "-l", in.wells.stem().string(), "-l",
                              in.faults.stem().string(), folder.string(), out});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (code != 0) {
            state.SkipWithError("gdal_rasterize did not run");
            return;
        }
    }
}

BENCHMARK(BM_DisplayDrawHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GdalRasterizeSets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_EmptyLayer8192)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "display-draw-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    g_root = pattern;
    g_host = fs::canonical("/proc/self/exe").parent_path() / "lithoscape_demo";
    // The benchmark and the host it runs never touch the user's own configuration.
    ::setenv("LITHOSCAPE_CONFIG_HOME", (g_root / "config").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    GDALAllRegister();

    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_DisplayDrawHost", "BM_GdalRasterizeSets"))
        std::printf("display draw / gdal_rasterize time ratio (%d wells, %d faults, %dx%d): %.2f (goal <= 1.0)\n",
                    Wells(), kFaults, kWidth, kHeight, *ratio);
    if (const double ms = reporter.Time("BM_EmptyLayer8192"); ms > 0.0)
        std::printf("empty layer drawn at %dx%d: %.2f s (goal <= 0.5 s)\n", kLargeSide, kLargeSide, ms / 1000.0);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
