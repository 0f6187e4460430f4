// Writes and then reads 1,000,000 points and 100,000 ten-vertex lines with the library's own
// shapefile writer and reader, and the same through OGR; prints the time ratios (goals <= 0.25 for
// points, <= 0.4 for lines)
// and the peak memory of streaming reads of 100,000 and 1,000,000 records (goal: within 2x).
#include "BestTimeReporter.h"

#include "formats/DBFRecord.h"
#include "formats/ShapeFile.h"
#include "formats/XYZMShape.h"

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// Times full write and read cycles of shapefile sets, once through the library's classes and once
// through OGR, and then measures the memory of the library's reads. Both writers start from an
// empty set made by CreateEmptySet and fill it from the same formulas. Both readers add up the
// same parts of each record, so that neither can skip the decoding. All the sets live in one
// temporary folder, which main creates first and removes last. The memory part reads the library's
// point set again, once in part and once in full, resetting the process's peak before each read.
constexpr long kPoints = 1000000;
constexpr long kLines = 100000;
constexpr int kVertices = 10;

// Set by main before any benchmark runs; the set names passed around below are relative to it.
std::string g_folder;

// Record values made on demand, as the library's exchange buffer renders them (to_chars, the
// characters of "%ld", "W-%ld" and "%.3f").
class RowValues final : public CDBFValueSource
{
public:
    // Set before each record is written; all three field values derive from it.
    long id = 0;
    int GetFieldCount() const override { return 3; }
    CString GetFieldDataAsStr(short index) const override
    {
        // to_chars writes no terminating zero, so the length comes from end. For id 12345 the
        // three values are "12345", "W-2372" (12345 - 9973) and "1543.125".
        char text[32];
        char* end = text;
        // The indexes follow the order in which CreateEmptySet adds the fields: 0 is ID, 1 is
        // NAME, and any other is taken as VALUE.
        if (index == 0)
            end = std::to_chars(text, text + sizeof text, id).ptr;
        else if (index == 1)
        {
            text[0] = 'W';
            text[1] = '-';
            end = std::to_chars(text + 2, text + sizeof text, id % 9973).ptr;
        }
        else
            end = std::to_chars(text, text + sizeof text, id * 0.125, std::chars_format::fixed, 3).ptr;
        return CString(text, static_cast<int>(end - text));
    }
};

// X and Y lay the records out on a grid with 1000 to a row and a spacing of 10. Record 12345 is in
// column 345 of row 12, at (403450, 6000120).
double X(long i) { return 400000.0 + (i % 1000) * 10.0; }
double Y(long i) { return 6000000.0 + (i / 1000) * 10.0; }

// An empty shapefile set with the three fields, made by OGR as a GIS program makes new sets.
void CreateEmptySet(const std::string& name, OGRwkbGeometryType type)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // Zero size, zero bands and an unknown pixel type are how GDAL is asked for a vector dataset.
    GDALDatasetH ds = GDALCreate(driver, (g_folder + "/" + name + ".shp").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, name.c_str(), nullptr, type, nullptr);
    OGRFieldDefnH id = OGR_Fld_Create("ID", OFTInteger);
    OGR_Fld_SetWidth(id, 10);
    OGR_L_CreateField(layer, id, TRUE);
    // The layer keeps its own copy of the definition, so this one can be freed at once.
    OGR_Fld_Destroy(id);
    OGRFieldDefnH name_ = OGR_Fld_Create("NAME", OFTString);
    OGR_Fld_SetWidth(name_, 12);
    OGR_L_CreateField(layer, name_, TRUE);
    OGR_Fld_Destroy(name_);
    OGRFieldDefnH value = OGR_Fld_Create("VALUE", OFTReal);
    // The largest value, 999999 * 0.125 = 124999.875, takes 10 characters and fits the width.
    OGR_Fld_SetWidth(value, 14);
    OGR_Fld_SetPrecision(value, 3);
    OGR_L_CreateField(layer, value, TRUE);
    OGR_Fld_Destroy(value);
    // Closing writes the files out, so the set is complete on disk before a writer reopens it.
    GDALClose(ds);
}

void RemoveSet(const std::string& name)
{
    // Removing a file that does not exist is not an error, so this also works before the first
    // write.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        std::filesystem::remove(g_folder + "/" + name + ext);
}

// --- The library -------------------------------------------------------------------

double LibraryWrite(const std::string& name, bool lines)
{
    RemoveSet(name);
    CreateEmptySet(name, lines ? wkbLineString : wkbPoint);
    // Type 1 stands for lines and 0 for points, here and in LibraryRead. The set is destroyed when
    // the function returns, before the read that follows opens the same files.
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(lines ? 1 : 0, g_folder.c_str(), name.c_str()));
    if (!set->OpenUpdate(false, false))
        std::abort();
    RowValues values;
    // Holds x, y, z triples for the longest shape; a point uses the first triple.
    double xyz[3 * kVertices];
    const long count = lines ? kLines : kPoints;
    for (long i = 0; i < count; ++i)
    {
        values.id = i;
        const int vertices = lines ? kVertices : 1;
        for (int v = 0; v < vertices; ++v)
        {
            // The vertices of a line advance by 1 in x and 0.5 in y. The last is 9 beyond the
            // first in x, so a line ends before its neighbour in the row, 10 further on, begins.
            xyz[3 * v] = X(i) + v;
            xyz[3 * v + 1] = Y(i) + v * 0.5;
            xyz[3 * v + 2] = 0;
        }
        if (!set->WritePoints(xyz, vertices, &values, nullptr))
            std::abort();
    }
    return 0;
}

double LibraryRead(const std::string& name, bool lines, long limit = -1)
{
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(lines ? 1 : 0, g_folder.c_str(), name.c_str()));
    if (!set->OpenRead(true, false))
        std::abort();
    CXYZMShape shape;
    // The record is tied to the set's table and reused for each row. Declared after the set, it is
    // also destroyed before it.
    CDBFRecord record(&set->GetTable());
    double sum = 0;
    // A negative limit means all records; main passes a limit to read part of the set.
    const long count = limit < 0 ? set->GetRecordCount() : limit;
    // Record numbers start at 1, so the last one equals count.
    for (long n = 1; n <= count; ++n)
    {
        if (!set->ReadShape(n, shape, &record))
            std::abort();
        double value = 0;
        record.GetDouble("VALUE", &value);
        // Uses the last vertex, the number and the text, so that geometry and attributes must both
        // be decoded. OgrRead adds up the same three.
        sum += shape[0].back().x + value + record[1].GetLength();
    }
    return sum;
}

// --- OGR ---------------------------------------------------------------------------

void OgrWrite(const std::string& name, bool lines)
{
    RemoveSet(name);
    CreateEmptySet(name, lines ? wkbLineString : wkbPoint);
    // Reopened for update, so that OGR, like the library, appends to an existing set.
    GDALDatasetH ds = GDALOpenEx((g_folder + "/" + name + ".shp").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    RowValues values;
    const long count = lines ? kLines : kPoints;
    for (long i = 0; i < count; ++i)
    {
        values.id = i;
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldInteger(feature, 0, static_cast<int>(i));
        // Takes the text from the same source as the library's writer, so both store equal names.
        OGR_F_SetFieldString(feature, 1, values.GetFieldDataAsStr(1));
        OGR_F_SetFieldDouble(feature, 2, i * 0.125);
        OGRGeometryH geometry = OGR_G_CreateGeometry(lines ? wkbLineString : wkbPoint);
        if (lines)
            for (int v = 0; v < kVertices; ++v)
                OGR_G_AddPoint_2D(geometry, X(i) + v, Y(i) + v * 0.5);
        else
            OGR_G_SetPoint_2D(geometry, 0, X(i), Y(i));
        // The feature takes over the geometry, which must not be destroyed separately.
        OGR_F_SetGeometryDirectly(feature, geometry);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
            std::abort();
        OGR_F_Destroy(feature);
    }
    // OGR may hold data back until the close, so the close belongs to the timed work.
    GDALClose(ds);
}

double OgrRead(const std::string& name)
{
    GDALDatasetH ds = GDALOpenEx((g_folder + "/" + name + ".shp").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    double sum = 0;
    OGRFeatureH feature;
    while ((feature = OGR_L_GetNextFeature(layer)) != nullptr)
    {
        // This geometry belongs to the feature and is valid until the feature is destroyed below.
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        // The last vertex is at count - 1, which is 0 for a point.
        sum += OGR_G_GetX(geometry, OGR_G_GetPointCount(geometry) - 1) + OGR_F_GetFieldAsDouble(feature, 2) +
               std::strlen(OGR_F_GetFieldAsString(feature, 1));
        OGR_F_Destroy(feature);
    }
    GDALClose(ds);
    return sum;
}

void BM_Points_Library(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Each write starts by removing the set of the iteration before. The last set stays on
        // disk, and main reads it again for the memory figures.
        LibraryWrite("lib_points", false);
        benchmark::DoNotOptimize(LibraryRead("lib_points", false));
    }
}

void BM_Points_OGR(benchmark::State& state)
{
    for (auto _ : state)
    {
        OgrWrite("ogr_points", false);
        benchmark::DoNotOptimize(OgrRead("ogr_points"));
    }
}

void BM_Lines_Library(benchmark::State& state)
{
    for (auto _ : state)
    {
        LibraryWrite("lib_lines", true);
        benchmark::DoNotOptimize(LibraryRead("lib_lines", true));
    }
}

void BM_Lines_OGR(benchmark::State& state)
{
    for (auto _ : state)
    {
        OgrWrite("ogr_lines", true);
        benchmark::DoNotOptimize(OgrRead("ogr_lines"));
    }
}

// Wall-clock time is used because waiting for the disk is part of the cost. One iteration writes
// and reads a whole set, so two are enough.
BENCHMARK(BM_Points_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Points_OGR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Lines_Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Lines_OGR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Peak resident memory since the last reset, in kB.
long PeakKb()
{
    // The kernel reports the peak in a line such as "VmHWM:  51200 kB". Skipping the six
    // characters of the label leaves atol the number; it passes over the blanks and stops at the
    // unit. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

long CurrentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void ResetPeak()
{
    // On Linux, writing 5 here lowers the recorded peak to the present resident size. The
    // temporary stream closes at the end of the statement, so the value has been written on
    // return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv)
{
    GDALAllRegister();
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/lsbenchXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_folder = pattern;

    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto ratio = [&](const char* library, const char* ogr, double goal) {
        if (const auto found = reporter.Ratio(library, ogr))
            std::printf("ratio %-18s / %-14s = %.3f (goal <= %.2f)\n", library, ogr, *found, goal);
    };
    ratio("BM_Points_Library", "BM_Points_OGR", 0.25);
    ratio("BM_Lines_Library", "BM_Lines_OGR", 0.4);

    // Streaming reads: the peak memory of reading 1,000,000 records stays within twice that of
    // reading 100,000.
    if (!std::filesystem::exists(g_folder + "/lib_points.shp"))
        LibraryWrite("lib_points", false);
    // Without this reset the peak would still be that of the benchmarks above.
    ResetPeak();
    const long baseline = CurrentKb();
    LibraryRead("lib_points", false, kPoints / 10);
    const long peakSmall = PeakKb();
    // Reset again, so that the second figure does not inherit the peak of the first read.
    ResetPeak();
    LibraryRead("lib_points", false, kPoints);
    const long peakLarge = PeakKb();
    std::printf("peak memory reading %ld records: %ld kB (%+ld kB over the %ld kB before)\n", kPoints / 10, peakSmall,
                peakSmall - baseline, baseline);
    std::printf("peak memory reading %ld records: %ld kB (%+ld kB over the %ld kB before)\n", kPoints, peakLarge,
                peakLarge - baseline, baseline);
    // Guards against a peak of -1, or a division by zero. The ratio compares whole resident sizes,
    // not the growth: with 50000 kB before and peaks of 52000 and 54000 kB it is 1.038, although
    // the growth doubled.
    if (peakSmall > 0)
        std::printf("ratio peak memory 1,000,000 / 100,000 records = %.3f (goal <= 2.0)\n",
                    static_cast<double>(peakLarge) / static_cast<double>(peakSmall));

    std::filesystem::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
