// Reprojects a 1,000,000-point shapefile set in place with the library (OSGB 1936 geographic to
// British National Grid) and the same set with GDAL's ogr2ogr -t_srs, run as a process on a
// copy of the same files; prints the time ratio (goal <= 1.0).
#include "BestTimeReporter.h"

#include "formats/ReprojectShapefile.h"
#include "siblings/cobrant/TCoordSys.h"

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Compares an in-place reprojection inside this process with a run of the ogr2ogr program, which
// inherits the environment declared here. MakeMaster writes one set of points, and every iteration
// works on a fresh copy of it. The copying stays out of the measurement because both benchmarks
// take their own times and hand them to the framework. main creates the folder and the master set
// before the benchmarks and removes the folder after them.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr long kPoints = 1000000;
std::string g_folder;

// The master set: points over southern England in OSGB 1936 longitude and latitude.
void MakeMaster()
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = GDALCreate(driver, (g_folder + "/master.shp").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    // No spatial reference is given, so the driver writes no .prj file; both benchmarks therefore
    // name the source system themselves.
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "master", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH id = OGR_Fld_Create("ID", OFTInteger);
    OGR_Fld_SetWidth(id, 10);
    OGR_L_CreateField(layer, id, TRUE);
    OGR_Fld_Destroy(id);
    OGRFieldDefnH name = OGR_Fld_Create("NAME", OFTString);
    OGR_Fld_SetWidth(name, 12);
    OGR_L_CreateField(layer, name, TRUE);
    OGR_Fld_Destroy(name);
    if (OGR_L_StartTransaction(layer) != OGRERR_NONE)
        std::abort();
    char text[32];
    for (long i = 0; i < kPoints; ++i)
    {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldInteger(feature, 0, static_cast<int>(i));
        std::snprintf(text, sizeof text, "W-%ld", i % 9973);
        OGR_F_SetFieldString(feature, 1, text);
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        // Longitude runs from -3.0 to 0.996 and latitude from 50.5 to 52.498, in a grid of 1000 by
        // 1000. Point 12345 lies at -1.62, 50.524.
        OGR_G_SetPoint_2D(point, 0, -3.0 + (i % 1000) * 0.004, 50.5 + (i / 1000) * 0.002);
        OGR_F_SetGeometryDirectly(feature, point);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            std::abort();
        OGR_F_Destroy(feature);
    }
    if (OGR_L_CommitTransaction(layer) != OGRERR_NONE)
        std::abort();
    // The files must be closed and complete before CopySet copies them.
    GDALClose(ds);
}

void CopySet(const std::string& from, const std::string& to)
{
    // Overwriting restores the geographic coordinates. Without it, the second iteration would
    // reproject points that are already on the grid.
    for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::copy_file(g_folder + "/" + from + ext, g_folder + "/" + to + ext, fs::copy_options::overwrite_existing);
}

void RemoveSet(const std::string& name)
{
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        fs::remove(g_folder + "/" + name + ext);
}

int Run(const std::vector<std::string>& args)
{
    // The pointers refer to the strings in args, which outlive the call. The cast is needed
    // because posix_spawnp takes non-const pointers, though it does not change the text.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for the program. It returns an error number directly, so anything but 0 means
    // that no process was started.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal has no exit code and counts as -1, so callers need to test only
    // for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Reproject_Library(benchmark::State& state)
{
    // Set up once, outside the measured time.
    CTCoordSys source, target;
    source.initFromEPSG(4277);
    target.initFromEPSG(27700);
    for (auto _ : state)
    {
        CopySet("master", "lib");
        const auto start = std::chrono::steady_clock::now();
        // Minimum above maximum is the usual empty extent, which the first point replaces on both
        // sides.
        double minPt[3] = {1e300, 1e300, 1e300}, maxPt[3] = {-1e300, -1e300, -1e300};
        const long result = ReprojectShapefile(g_folder.c_str(), "lib", false, false, "", 0, "", "", "", minPt, maxPt, 0,
                                               kPoints, &source, &target, nullptr, nullptr);
        const auto end = std::chrono::steady_clock::now();
        if (result != 0)
        {
            state.SkipWithError("the reprojection failed");
            return;
        }
        // With UseManualTime this is the time that counts, so the copy made above is left out.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_Reproject_ogr2ogr(benchmark::State& state)
{
    for (auto _ : state)
    {
        CopySet("master", "ogrin");
        // ogr2ogr refuses to write to an existing output unless told to overwrite, so the result
        // of the previous iteration has to go.
        RemoveSet("ogrout");
        const auto start = std::chrono::steady_clock::now();
        // The measured time includes starting the process and its own setup, and Run waits until
        // it has ended.
        const int code = Run({"ogr2ogr", "-f", "ESRI Shapefile", "-s_srs", "EPSG:4277", "-t_srs", "EPSG:27700",
                              g_folder + "/ogrout.shp", g_folder + "/ogrin.shp"});
        const auto end = std::chrono::steady_clock::now();
        if (code != 0)
        {
            state.SkipWithError("ogr2ogr did not run");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

BENCHMARK(BM_Reproject_Library)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Reproject_ogr2ogr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    GDALAllRegister();
    char pattern[] = "/tmp/lsreprojXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_folder = pattern;
    // Made once here, as the benchmarks only copy it.
    MakeMaster();

    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_Reproject_Library", "BM_Reproject_ogr2ogr"))
        std::printf("ratio BM_Reproject_Library / BM_Reproject_ogr2ogr = %.3f (goal <= 1.0)\n", *ratio);
    fs::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
