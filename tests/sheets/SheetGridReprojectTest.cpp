// Grid records moved into another coordinate system: the first node, the spacings and the
// rotation of each record are measured again from the mesh's corners in the new system.
#include "SheetFixture.h"

#include "frame/Edition.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/TableDesc.h"
#include "support/ScriptedUI.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

struct Mesh
{
    double originX, originY;
    long rows, columns;
    double rowSpace, colSpace, rotation;
};

struct Geometry
{
    double originX = 0, originY = 0, rowSpace = 0, colSpace = 0, rotation = 0;
};

CTCoordSys Epsg(int code)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(code), 0);
    return system;
}

// The geometry in UTM 16N worked out by hand: the first node and the last nodes of its row and
// of its column, placed in UTM 15N, go through PROJ; the spacings are the moved sides over their
// steps, the rotation the direction of the moved row side.
Geometry ByHand(const Mesh& mesh)
{
    CTTransform transform;
    transform.setSourceSystem(Epsg(32615));
    transform.setTargetSystem(Epsg(32616));
    const double r = mesh.rotation * kDeg;
    const double rowLength = (mesh.columns - 1) * mesh.colSpace;
    const double columnLength = (mesh.rows - 1) * mesh.rowSpace;
    const double corners[3][2] = {{mesh.originX, mesh.originY},
                                  {mesh.originX + rowLength * std::cos(r), mesh.originY + rowLength * std::sin(r)},
                                  {mesh.originX - columnLength * std::sin(r), mesh.originY + columnLength * std::cos(r)}};
    double moved[3][2];
    for (int i = 0; i < 3; ++i) {
        double z = 0;
        EXPECT_EQ(transform.forward(corners[i][0], corners[i][1], 0.0, moved[i][0], moved[i][1], z), 0);
    }
    Geometry g;
    g.originX = moved[0][0];
    g.originY = moved[0][1];
    g.colSpace = std::hypot(moved[1][0] - moved[0][0], moved[1][1] - moved[0][1]) / (mesh.columns - 1);
    g.rowSpace = std::hypot(moved[2][0] - moved[0][0], moved[2][1] - moved[0][1]) / (mesh.rows - 1);
    g.rotation = std::atan2(moved[1][1] - moved[0][1], moved[1][0] - moved[0][0]) / kDeg;
    return g;
}

// The outline of a mesh, from its first node round its corners.
std::vector<tagDPNT2D> Outline(const Mesh& mesh)
{
    CGridHelper helper;
    helper.SetOrigin(mesh.originX, mesh.originY);
    helper.SetColSpace(mesh.colSpace);
    helper.SetRowSpace(mesh.rowSpace);
    helper.SetRotation(mesh.rotation);
    std::vector<tagDPNT2D> ring;
    for (const auto& [column, row] : {std::pair{1L, 1L}, {mesh.columns, 1L}, {mesh.columns, mesh.rows}, {1L, mesh.rows}, {1L, 1L}}) {
        tagDPNT2D p{};
        helper.ConvertGridToXY(static_cast<double>(column), static_cast<double>(row), p.x, p.y);
        ring.push_back(p);
    }
    return ring;
}

struct GridGroup : TestGroup
{
    explicit GridGroup(std::unique_ptr<CEntityDesc> description) : TestGroup(std::move(description), true)
    {
        const CTCoordSys utm15 = Epsg(32615);
        sheet.Create(folder.String().c_str(), name, &utm15, stDefault);
    }

    void AddMesh(const Mesh& mesh, long id, bool originFields)
    {
        const std::vector<tagDPNT2D> ring = Outline(mesh);
        short type = 0;
        std::unique_ptr<COleDispatchDriver> polygon(CLyrDoc::CreateSearchObject(ring.data(), 5, type));
        ASSERT_EQ(type, 23);
        std::vector<std::pair<const char*, double>> numbers = {
            {"NumRows", static_cast<double>(mesh.rows)}, {"NumCols", static_cast<double>(mesh.columns)},
            {"RowSpace", mesh.rowSpace}, {"ColSpace", mesh.colSpace}, {"Rotation", mesh.rotation}};
        if (originFields) {
            numbers.emplace_back("OriginX", mesh.originX);
            numbers.emplace_back("OriginY", mesh.originY);
        }
        Add(polygon->m_lpDispatch, id, 0, numbers);
    }

    // The grid fields and the first vertex of every record, in record order.
    struct Row
    {
        Geometry fields;
        long rows = 0, columns = 0;
        double firstX = 0, firstY = 0;
    };
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        std::unique_ptr<CMoRecordsetEx> records(sheet.GetNewRecordSet(nullptr));
        for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
            Row row;
            records->GetValue("NumRows", row.rows);
            records->GetValue("NumCols", row.columns);
            records->GetValue("RowSpace", row.fields.rowSpace);
            records->GetValue("ColSpace", row.fields.colSpace);
            records->GetValue("Rotation", row.fields.rotation);
            if (desc->GetTableDesc()->GetField("OriginX")) {
                records->GetValue("OriginX", row.fields.originX);
                records->GetValue("OriginY", row.fields.originY);
            }
            IDispatch* shape = nullptr;
            records->GetValue("SHAPE", shape);
            COleDispatchDriver holder(shape, TRUE);
            CMoPolygon figure(shape, FALSE);
            CMoParts parts(figure.GetParts(), TRUE);
            CMoPoints points(parts.Item(COleVariant(0L)), TRUE);
            CMoPoint first(points.Item(COleVariant(0L)), TRUE);
            row.firstX = first.GetX();
            row.firstY = first.GetY();
            rows.push_back(row);
        }
        return rows;
    }
};

std::unique_ptr<CEntityDesc> Catalogue(DWORD typeKey)
{
    return std::unique_ptr<CEntityDesc>(CEntityMgr().CopyEntityDesc(typeKey));
}

// A seismic grid whose table keeps its first node in fields of its own.
std::unique_ptr<CEntityDesc> SeismicGridWithOrigin()
{
    std::unique_ptr<CEntityDesc> desc = Catalogue(MakeEntityTypeKey(2100, 100));
    desc->GetTableDesc()->AddField(CFieldDesc("OriginX", 5, 19, 6));
    desc->GetTableDesc()->AddField(CFieldDesc("OriginY", 5, 19, 6));
    return desc;
}

::testing::AssertionResult Near(const char* what, double actual, double expected)
{
    if (std::fabs(actual - expected) <= 1e-6 * std::max(1.0, std::fabs(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " is " << actual << ", by hand " << expected;
}

} // namespace

TEST(CSheetGridReproject, MeshAndSeismicGridTakeTheGeometryOfTheirMovedCorners)
{
    ScopedScriptedUI ui;
    const Mesh mesh{600000.0, 3500000.0, 40, 60, 250.0, 500.0, 15.0};
    const Mesh seismic{650000.0, 3600000.0, 100, 200, 25.0, 12.5, -30.0};
    struct Case
    {
        const char* name;
        std::unique_ptr<CEntityDesc> desc;
        Mesh mesh;
        bool originFields;
    };
    Case cases[] = {{"20-400 mesh", Catalogue(MakeEntityTypeKey(20, 400)), mesh, false},
                    {"2100-100 grid", SeismicGridWithOrigin(), seismic, true}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridGroup group(std::move(c.desc));
        group.AddMesh(c.mesh, 1, c.originFields);
        group.Flush();
        const CTCoordSys utm16 = Epsg(32616);
        ASSERT_EQ(group.sheet.UpdateCoords(&utm16, nullptr), 0u);
        EXPECT_TRUE(ui.Shown().empty());

        const Geometry expected = ByHand(c.mesh);
        const auto rows = group.Rows();
        ASSERT_EQ(rows.size(), 1u);
        const GridGroup::Row& row = rows[0];
        EXPECT_EQ(row.rows, c.mesh.rows);
        EXPECT_EQ(row.columns, c.mesh.columns);
        EXPECT_TRUE(Near("RowSpace", row.fields.rowSpace, expected.rowSpace));
        EXPECT_TRUE(Near("ColSpace", row.fields.colSpace, expected.colSpace));
        EXPECT_TRUE(Near("Rotation", row.fields.rotation, expected.rotation));
        // The outline moved with the mesh: its first vertex is the new first node.
        EXPECT_TRUE(Near("first vertex x", row.firstX, expected.originX));
        EXPECT_TRUE(Near("first vertex y", row.firstY, expected.originY));
        if (c.originFields) {
            EXPECT_TRUE(Near("OriginX", row.fields.originX, expected.originX));
            EXPECT_TRUE(Near("OriginY", row.fields.originY, expected.originY));
        }
        // Zone 16 is centred east of these meshes: its grid north leans against theirs, so the
        // meshes turn clockwise.
        EXPECT_LT(row.fields.rotation, c.mesh.rotation);
    }
}

TEST(CSheetGridReproject, GridThatCannotBeMeasuredAgainLeavesTheSetAsItWas)
{
    ScopedScriptedUI ui;
    GridGroup group(SeismicGridWithOrigin());
    const Mesh good{650000.0, 3600000.0, 100, 200, 25.0, 12.5, -30.0};
    const Mesh empty{660000.0, 3610000.0, 10, 0, 25.0, 12.5, 0.0};
    group.AddMesh(good, 1, true);
    group.AddMesh(empty, 2, true);
    group.Flush();
    const auto before = group.Rows();
    const CTCoordSys utm16 = Epsg(32616);

    EXPECT_EQ(group.sheet.UpdateCoords(&utm16, nullptr), 1u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Problem");
    EXPECT_NE(ui.Shown()[0].text.Find("An unexpected error was encountered"), -1);
    EXPECT_EQ(*group.sheet.GetCoordSys(), Epsg(32615));
    const auto after = group.Rows();
    ASSERT_EQ(after.size(), 2u);
    // The current edition rewrites the set whole or not at all; the earlier one moves records
    // one by one and stops at the one that fails.
    for (size_t i = Edition::IsEarlier() ? 1 : 0; i < 2; ++i) {
        EXPECT_EQ(after[i].fields.rowSpace, before[i].fields.rowSpace);
        EXPECT_EQ(after[i].fields.colSpace, before[i].fields.colSpace);
        EXPECT_EQ(after[i].fields.rotation, before[i].fields.rotation);
        EXPECT_EQ(after[i].fields.originX, before[i].fields.originX);
        EXPECT_EQ(after[i].firstX, before[i].firstX);
    }

    // The computation itself leaves what it was given as it was.
    double x = empty.originX, y = empty.originY, rowSpace = empty.rowSpace, colSpace = empty.colSpace;
    double rotation = empty.rotation;
    EXPECT_EQ(CGeoZGrid::CalcParamsForCoordSys(x, y, empty.rows, empty.columns, rowSpace, colSpace, rotation,
                                               Epsg(32615), utm16),
              0);
    EXPECT_EQ(x, empty.originX);
    EXPECT_EQ(colSpace, empty.colSpace);
    EXPECT_EQ(rotation, empty.rotation);
    EXPECT_EQ(CGeoZGrid::CalcParamsForCoordSys(x, y, good.rows, good.columns, rowSpace, colSpace, rotation,
                                               Epsg(32615), CTCoordSys()),
              0)
        << "a system that is not valid";
    EXPECT_EQ(x, empty.originX);
}
