// The snap status of a map display per mouse move, with 100,000 wells and 10,000 faults of a
// layer as snap targets, against an OGR spatial-filter query of the same radius round the same
// points on the same shapefile sets, picking the nearest vertex, in the same run. Prints the
// time ratio (goal: <= 1).
//
// Making the layer, its two groups and the display is set-up and is not timed.
#include "BestTimeReporter.h"

#include "display/MapDisplay.h"
#include "display/MapWnd.h"
#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mapobjects/MoGeometry.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "tools/PointToolStrategies.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWells = 100000;
constexpr int kFaults = 10000;
constexpr int kMoves = 200;
constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr DWORD kWellType = MakeEntityTypeKey(2000, 1);
constexpr DWORD kFaultType = MakeEntityTypeKey(2300, 200);
// The wells on a 400 x 250 grid 100 m apart; the faults scattered over the same 40 x 25 km.
constexpr double kLeft = 400000.0;
constexpr double kBottom = 6000000.0;
constexpr double kMapWidth = 40000.0;
constexpr double kMapHeight = 25000.0;

// The using-declarations make these CLyrDoc members callable from Scene through a BenchDoc.
class BenchDoc : public CLyrDoc
{
public:
    explicit BenchDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::SetLayerAccess;
};

// The layer with its two groups, and a display over it whose snap strategy targets both.
class Scene
{
public:
    Scene()
    {
        // mkdtemp writes the unique folder name over the six X characters, so the pattern has to
        // be a writable string and is kept only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "snap-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_folder = pattern;
        const std::string layerFile = (m_folder / "Layer.vsl").string();
        m_document = std::make_unique<BenchDoc>(layerFile);
        CTCoordSys utm;
        utm.initFromEPSG(32615);
        if (!m_document->Create("Snap", layerFile.c_str(), nullptr, 3, utm) ||
            !m_document->SetLayerAccess(mpLayerWrite, true) || !m_document->FlushVsl())
            std::abort();
        AddGroup(kWellType, "Wells", kWells, [](int i, CEntity& e) {
            // Each well sits in the middle of its 100 m cell: i = 401 is column 1, row 1, at
            // 400150, 6000150, and the last, i = 99999, is at 439950, 6024950, still inside the
            // extent.
            e.AddNode(kLeft + 50.0 + (i % 400) * 100.0, kBottom + 50.0 + (i / 400) * 100.0, 0.0);
        });
        // A fixed seed gives the same faults in every run, so timings stay comparable. The
        // unsigned product wraps, and 16 of its bits become a fraction from 0 up to but not
        // including 1.
        unsigned seed = 4711;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
        };
        AddGroup(kFaultType, "Faults", kFaults, [&](int, CEntity& e) {
            // The start keeps 500 m from every edge. The four steps between the five nodes add
            // less than 400 m eastwards and at most 160 m up or down, so no node leaves the
            // extent.
            double x = kLeft + 500.0 + next() * (kMapWidth - 1000.0);
            double y = kBottom + 500.0 + next() * (kMapHeight - 1000.0);
            for (int k = 0; k < 5; ++k) {
                e.AddNode(x, y, 0.0);
                x += 40.0 + next() * 60.0;
                y += (next() - 0.5) * 80.0;
            }
        });

        mo::RegisterMapObjects();
        // 1600 x 1000 pixels has the same 1.6 proportion as the 40 x 25 km extent, which makes 25
        // m a pixel when the map fills the host.
        m_host.CreateHost("bench", nullptr, RECT{0, 0, kWidth, kHeight});
        m_view.SetHostWnd(&m_host);
        m_display = std::make_unique<CMapDisplay>(&m_view, &m_host, 1, WS_CHILD | WS_VISIBLE);
        m_display->SetDisplaySystem(&utm);
        mo::Rect extent;
        extent.left = kLeft;
        extent.right = kLeft + kMapWidth;
        extent.bottom = kBottom;
        extent.top = kBottom + kMapHeight;
        m_display->GetMapWnd()->SetFullExtentRect(extent);
        m_display->GetMapWnd()->SetExtentRect(extent);
        CPTSMVSnap& snap = Snap();
        snap.AddTarget(m_document.get(), kWellType);
        snap.AddTarget(m_document.get(), kFaultType);
        // Nearest node is the mode that corresponds to the nearest-vertex search on the OGR side;
        // another mode would make the two timings answer different questions.
        snap.SetSnapMode(snapNearestNode);
    }
    ~Scene()
    {
        // The display was given pointers to the host, the view and the document, so it goes first.
        // The folder goes last because the layer's files lie in it, and the error_code overload
        // keeps a failed removal from throwing out of the destructor.
        m_display.reset();
        m_host.DestroyWindow();
        m_document.reset();
        CProcessObjects::DestroyAll();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    CMapDisplay& Display() { return *m_display; }
    CPTSMVSnap& Snap() { return *dynamic_cast<CPTSMVSnap*>(m_display->GetPTStrategy(PTSType::Snap)); }
    /// The shapefile sets of the two groups.
    std::vector<std::string> Sets() const
    {
        // The order of the directory walk is unspecified, which does no harm: the OGR query takes
        // the minimum over all the sets.
        std::vector<std::string> sets;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder))
            if (entry.path().extension() == ".shp")
                sets.push_back(entry.path().string());
        return sets;
    }
    /// The mouse positions of one run: a diagonal sweep across the map window.
    static CPoint Move(int i) { return CPoint(20 + i * (kWidth - 40) / kMoves, 20 + i * (kHeight - 40) / kMoves); }

private:
    // Makes one group and fills it with count objects, calling fill with the index and the new
    // entity to add its nodes. A group that cannot be made or that takes fewer objects aborts the
    // program, so no timing is made on a smaller target set.
    template <class Fill>
    void AddGroup(DWORD type, const char* name, int count, Fill fill)
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(type));
        if (!desc || !m_document->CreateObjectGroup(stDefault, desc.get(), name, 1, true))
            std::abort();
        const CEntityDesc* groupDesc = CEntityMgr().LookupEntityDesc(type);
        CEntities entities(TRUE);
        CEntityMgr manager;
        for (int i = 0; i < count; ++i) {
            CEntity* entity = manager.NewEntity(groupDesc);
            fill(i, *entity);
            entities.AddTail(entity);
        }
        if (m_document->AddEntities(entities) != count)
            std::abort();
    }

    fs::path m_folder;
    std::unique_ptr<BenchDoc> m_document;
    CHostWnd m_host;
    CPagePlenairView m_view;
    std::unique_ptr<CMapDisplay> m_display;
};

// Built on the first call and shared by both benchmarks, so they search the same objects. main
// calls it before the runs, which keeps the set-up out of the first timing.
Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_SnapStatusPerMove(benchmark::State& state)
{
    CPTSMVSnap& snap = TheScene().Snap();
    long snapped = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            // The order matters: the point is set, its status calculated, then the status read.
            // The sweep runs from pixel 20, 20 at i = 0 to 1572, 975 at i = 199, so it stays
            // within the window.
            snap.SetCurrentPoint(Scene::Move(i));
            snap.CalcCurrentPointStatus(0);
            snapped += snap.StatusHasAll(PTSStatus::Snapped) ? 1 : 0;
        }
    }
    // A run without one snap would time only misses, so it is reported as an error instead of a
    // result.
    if (snapped == 0)
        state.SkipWithError("no move snapped");
    state.SetItemsProcessed(state.iterations() * kMoves);
}

void BM_OgrSpatialFilterPerMove(benchmark::State& state)
{
    Scene& scene = TheScene();
    CMapDisplay& display = scene.Display();
    // The snap radius in pixels becomes a length in map units here. This, opening the sets and
    // converting the mouse points all happen before the timed loop, which leaves only the queries
    // in it.
    const double radius = display.PixelToMapLength(scene.Snap().GetRadius() - 1);
    std::vector<std::unique_ptr<GDALDataset>> sets;
    for (const std::string& path : scene.Sets())
        sets.emplace_back(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    std::vector<CXYZPt> points;
    for (int i = 0; i < kMoves; ++i) {
        double x = 0, y = 0;
        const CPoint p = Scene::Move(i);
        display.PixelToMap(p.x, p.y, x, y);
        points.emplace_back(x, y);
    }
    long snapped = 0;
    for (auto _ : state) {
        for (const CXYZPt& p : points) {
            // Squared distances avoid a square root per vertex. DBL_MAX stays when nothing is
            // found and then fails the radius test below.
            double best = DBL_MAX;
            for (const auto& set : sets) {
                OGRLayer* layer = set ? set->GetLayer(0) : nullptr;
                if (!layer)
                    continue;
                // The filter is a square and returns whole lines, so vertices beyond the radius
                // come through too. With a radius of 100, a vertex 90 east and 90 north is in the
                // square, but 16200 exceeds 10000 and it does not count as snapped.
                layer->SetSpatialFilterRect(p.x - radius, p.y - radius, p.x + radius, p.y + radius);
                layer->ResetReading();
                while (OGRFeature* feature = layer->GetNextFeature()) {
                    const OGRGeometry* geometry = feature->GetGeometryRef();
                    // wkbFlatten drops the Z and M variants, so a point with a height still
                    // compares equal to wkbPoint.
                    const OGRwkbGeometryType kind = geometry ? wkbFlatten(geometry->getGeometryType()) : wkbNone;
                    if (kind == wkbPoint) {
                        const auto* point = geometry->toPoint();
                        best = std::min(best, (point->getX() - p.x) * (point->getX() - p.x) +
                                                  (point->getY() - p.y) * (point->getY() - p.y));
                    } else if (kind == wkbLineString) {
                        for (const OGRPoint& vertex : *geometry->toLineString())
                            best = std::min(best, (vertex.getX() - p.x) * (vertex.getX() - p.x) +
                                                      (vertex.getY() - p.y) * (vertex.getY() - p.y));
                    }
                    // GetNextFeature hands over ownership of each feature, so it is destroyed on
                    // every pass.
                    OGRFeature::DestroyFeature(feature);
                }
            }
            snapped += best <= radius * radius ? 1 : 0;
        }
    }
    if (snapped == 0)
        state.SkipWithError("no move found a vertex");
    state.SetItemsProcessed(state.iterations() * kMoves);
}

// Both benchmarks are registered with the same wall-clock timing, iterations and repetitions: 3 x
// 200 moves, three times over.
BENCHMARK(BM_SnapStatusPerMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_OgrSpatialFilterPerMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The drivers must be registered before the OGR benchmark opens the shapefiles.
    GDALAllRegister();
    TheScene();
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The two strings must match the names of the benchmark functions; without a ratio nothing is
    // printed.
    if (const auto ratio = reporter.Ratio("BM_SnapStatusPerMove", "BM_OgrSpatialFilterPerMove"))
        std::printf("snap status / OGR spatial-filter query time ratio per mouse move: %.2f (goal <= 1)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
