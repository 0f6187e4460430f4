// The grid sheet: the grid file of a surface mesh, node edits, node searches and the record.
#include "SheetFixture.h"

#include "sheets/GridSheet.h"
#include "sheets/IVRenderData.h"
#include "siblings/entivel/RenderDescs.h"
#include "support/ArchiveBytes.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/GridEntity.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/trelloc/XYZPts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

constexpr DWORD kMesh = CGridSheet::kMeshType;
constexpr DWORD kNode = CGridSheet::kMeshNodeType;

/// A surface mesh group open for writing whose grid of 5 columns and 4 rows (first node at
/// (100, 200), columns 10 apart, rows 20 apart) is stored with node (c, r) holding c * 10 + r.
struct MeshGroup : SheetGroup<CGridSheet>
{
    MeshGroup() : SheetGroup(kMesh, mpSheetWrite) {}

    // Fills the sheet's own grid and hands it back through an entity, which is the way SetZGrid
    // accepts it and writes the grid file. Columns and rows count from 1, so the values run from
    // 11 at node (1, 1) to 54 at node (5, 4), and each value tells which node it came from.
    void StoreGrid()
    {
        CGeoZGrid* grid = sheet.GetGeoZGrid();
        ASSERT_NE(grid, nullptr);
        grid->Define(5, 4, 100, 200, 10, 20, 0);
        for (long r = 1; r <= 4; ++r)
            for (long c = 1; c <= 5; ++c)
                grid->SetValue(c, r, c * 10.0 + r);
        CGridEntity entity(*desc);
        entity.SetGridPtr(grid);
        ASSERT_TRUE(sheet.SetZGrid(&entity));
    }
    std::string GridFile() const { return folder / "20-400-Contoria Surface Grid Mesh.z"; }

    /// A node entity of (column, row) with an elevation, or without value when blank.
    std::unique_ptr<CEntity> Node(long column, long row, double elevation, bool blank = false) const
    {
        std::unique_ptr<CEntity> node(CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(kNode)));
        CTableXchg* fields = node->GetTableXchg();
        // The entity gets no coordinates and no id, so these two fields are what tells
        // UpdateEntities which grid node to change.
        fields->SetFieldData("Row Number", row);
        fields->SetFieldData("Column Number", column);
        if (blank)
            fields->SetFieldNonval("Elevation");
        else
            fields->SetFieldData("Elevation", elevation);
        return node;
    }

    // A negative distance selects the search by shape, zero or more the search by distance. The
    // result is the sheet's count, or -1 when no search object could be made, which no expected
    // count equals.
    long Search(std::vector<tagDPNT2D> points, double distance, CEntities& found)
    {
        short type = 0;
        std::unique_ptr<COleDispatchDriver> shape(
            CLyrDoc::CreateSearchObject(points.data(), static_cast<long>(points.size()), type));
        if (!shape)
            return -1;
        if (distance < 0)
            return sheet.SearchShape(shape->m_lpDispatch, found, points.data(), static_cast<long>(points.size()), 5, "");
        return sheet.SearchByDistance(shape->m_lpDispatch, found, points.data(), static_cast<long>(points.size()),
                                      distance, "");
    }
};

long NodeField(const CEntity& entity, const char* field)
{
    // Starts at a value that no expected row, column or id has, so a field that was not read
    // cannot pass by chance.
    long value = -1;
    entity.GetTableXchg()->GetFieldData(field, value);
    return value;
}

} // namespace

TEST(CGridSheet, NodeIdsCountRowsOfColumns)
{
    const struct
    {
        long row, column, columns;
        // An id is row * columns + column, with both counted from 1: 3 * 50 + 7 = 157. The first
        // node of a grid of 5 columns therefore has id 6, not 1, and the last of 4 rows has 4 * 5
        // + 5 = 25.
        DWORD id;
    } cases[] = {{3, 7, 50, 157}, {1, 1, 5, 6}, {4, 5, 5, 25}};
    for (const auto& c : cases)
        EXPECT_EQ(CGridSheet::GridNodeID(c.row, c.column, c.columns), c.id);

    CGridSheet sheet;
    std::unique_ptr<CEntityDesc> nodeDesc(CEntityMgr().CopyEntityDesc(kNode));
    ASSERT_NE(nodeDesc, nullptr);
    // Row comes before column here, while the grid's own SetValue and GetValue take the column
    // first. The number of columns is passed in because the id depends on it and this sheet has no
    // grid to ask.
    std::unique_ptr<CEntity> node(sheet.MakeGridNodeEntity(CEntityMgr(0), *nodeDesc, 3, 7, 1.5, 2.5, 50));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetUniqueId(), 157u);
    EXPECT_EQ(NodeField(*node, "UniqueId"), 157);
    EXPECT_EQ(NodeField(*node, "Row Number"), 3);
    EXPECT_EQ(NodeField(*node, "Column Number"), 7);
    EXPECT_TRUE(node->GetTableXchg()->IsFieldNull("Elevation")); // the grid has no such node
    EXPECT_DOUBLE_EQ(node->GetNode(0)->GetX(), 1.5);
}

TEST(CGridSheet, RecordIsTheBaseRecordWithoutPrefix)
{
    // The constructor flag decides whether the sheet has a grid object, but must leave no trace in
    // the stored record.
    for (const bool mesh : {true, false}) {
        CSheet plain;
        CGridSheet grid(mesh);
        plain.Create("/data", "20-400-Grid Mesh", nullptr, stDefault);
        grid.Create("/data", "20-400-Grid Mesh", nullptr, stDefault);
        EXPECT_EQ(StoreToBytes([&](CArchive& ar) { grid.SerializeSheet(ar, nullptr, "/data"); }),
                  StoreToBytes([&](CArchive& ar) { plain.SerializeSheet(ar, nullptr, "/data"); }));
        EXPECT_EQ(grid.GetGeoZGrid() != nullptr, mesh);
    }
}

TEST(CGridSheet, NewMeshOpensEmptyAndKeepsItsGridFile)
{
    MeshGroup group;
    EXPECT_EQ(group.sheet.GetGeoZGrid()->GetNumCols(), 0);
    // Opening for writing gives a grid object without columns and no file; the file first appears
    // when SetZGrid stores the grid.
    EXPECT_FALSE(std::filesystem::exists(group.GridFile()));
    group.StoreGrid();
    EXPECT_TRUE(std::filesystem::exists(group.GridFile()));
    XYZPt min, max;
    ASSERT_TRUE(group.sheet.GetExtents(min, max));
    EXPECT_DOUBLE_EQ(min.x, 100);
    // Four rows span three spacings: 200 + 3 * 20 = 260.
    EXPECT_DOUBLE_EQ(max.y, 260);
    EXPECT_DOUBLE_EQ(min.z, 11);
    EXPECT_DOUBLE_EQ(max.z, 54);

    // Node edits go to the grid file when it is saved, and come back when the files reopen.
    const auto node = group.Node(3, 2, 55.5);
    // The node stays owned by its unique_ptr, so the list must not delete it.
    CEntities list(0);
    list.AddTail(node.get());
    EXPECT_EQ(group.sheet.UpdateEntities(&list), 1);
    EXPECT_TRUE(group.sheet.IsGridModified());
    EXPECT_TRUE(group.sheet.SaveGridIfModified());
    EXPECT_FALSE(group.sheet.IsGridModified());
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_DOUBLE_EQ(group.sheet.GetGeoZGrid()->GetValue(3, 2), 55.5);
}

TEST(CGridSheet, BlankNodesAreNeverReportedAsValues)
{
    MeshGroup group;
    group.StoreGrid();
    const auto blank = group.Node(2, 3, 0.0, true);
    CEntities list(0);
    list.AddTail(blank.get());
    EXPECT_EQ(group.sheet.UpdateEntities(&list), 1);
    // A value written as the double "no value" marker is no value either.
    group.sheet.GetGeoZGrid()->SetValue(4, 4, DBL_MAX);

    CXYZPts points;
    // Of the 5 * 4 = 20 nodes, the blank one and the one holding the marker are left out.
    EXPECT_EQ(group.sheet.CollectXYZField(points, "Elevation"), 18);
    // The highest stored value is 54, so a marker passed on as an elevation would break this
    // limit.
    for (int i = 0; i < points.GetSize(); ++i)
        EXPECT_LT(points.GetAt(i).z, 100.0);

    CEntities found(1);
    // Column 2 lies at 100 + 10 and row 3 at 200 + 2 * 20. A blank node is still found by its
    // position; only its elevation is null.
    EXPECT_EQ(group.Search({{110, 240}}, 0.0, found), 1); // node (2, 3)
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_TRUE(found.GetAt(0)->GetTableXchg()->IsFieldNull("Elevation"));
}

TEST(CGridSheet, DistanceSearchesFindTheNodesWithinTheDistance)
{
    MeshGroup group;
    group.StoreGrid();
    const struct
    {
        tagDPNT2D point;
        double distance;
        std::vector<long> ids;
    } cases[] = {
        {{120, 220}, 0.0, {13}},          // exactly on node (3, 2): row 2 x 5 columns + column 3
        {{125, 230}, 0.0, {}},            // between nodes
        {{120, 220}, 12.0, {12, 13, 14}}, // its neighbours along the row, 10 away
        {{500, 500}, 0.0, {}},            // off the grid
        {{1e300, -1e300}, 0.0, {}},       // beyond what a grid can number
        {{120, 220}, 1e300, {}},          // every node: filled in below
    };
    // Each case is copied because the table is const and the last case gets its ids added here.
    for (auto c : cases) {
        if (c.distance > 1e299)
            for (long id = 6; id <= 25; ++id) // rows 1 to 4 of 5 columns
                c.ids.push_back(id);
        CEntities found(1);
        EXPECT_EQ(group.Search({c.point}, c.distance, found), static_cast<long>(c.ids.size()));
        // The ids are compared as a list, so the nodes must also come in rising order, row by row.
        // With distance 12 the rows above and below, 20 away, stay out.
        EXPECT_EQ(Ids(found), c.ids) << c.point.x << "," << c.point.y << " within " << c.distance;
    }
    CEntities found(1);
    ASSERT_EQ(group.Search({{120, 220}}, 0.0, found), 1);
    double elevation = 0;
    EXPECT_GT(found.GetAt(0)->GetTableXchg()->GetFieldData("Elevation", elevation), 0);
    // The value StoreGrid gave to column 3, row 2: 3 * 10 + 2.
    EXPECT_DOUBLE_EQ(elevation, 32);
    EXPECT_EQ(NodeField(*found.GetAt(0), "Row Number"), 2);
    EXPECT_EQ(NodeField(*found.GetAt(0), "Column Number"), 3);
}

TEST(CGridSheet, ShapeSearchesTakeTheNodesInsideAClosedRing)
{
    MeshGroup group;
    group.StoreGrid();
    CEntities inside(1);
    // Nodes of columns 2 and 3 in rows 1 and 2.
    EXPECT_EQ(group.Search({{105, 195}, {125, 195}, {125, 225}, {105, 225}, {105, 195}}, -1, inside), 4);
    // The ring covers x 105 to 125 and y 195 to 225, which takes in columns at 110 and 120 and
    // rows at 200 and 220. The ids follow as 1 * 5 + 2 = 7 up to 2 * 5 + 3 = 13.
    EXPECT_EQ(Ids(inside), (std::vector<long>{7, 8, 12, 13}));
    CEntities open(1);
    // The same corners without the repeated first point enclose nothing. The result is 0 and not
    // -1, so a search object was made and the search did run.
    EXPECT_EQ(group.Search({{105, 195}, {125, 195}, {125, 225}, {105, 225}}, -1, open), 0);
}

TEST(CGridSheet, StoringAnotherGridIsRefused)
{
    MeshGroup group;
    CGeoZGrid other;
    other.Define(2, 2, 0, 0, 1, 1, 0);
    CGridEntity entity(*group.desc);
    entity.SetGridPtr(&other);
    // The entity has the right description but points to a grid that is not the sheet's own. The
    // refusal must come before anything is written, hence the check for the file.
    EXPECT_FALSE(group.sheet.SetZGrid(&entity));
    EXPECT_FALSE(std::filesystem::exists(group.GridFile()));
}

TEST(CGridSheet, SetsUpOneGridRendererPerEnabledGridDescription)
{
    MeshGroup group;
    group.StoreGrid();
    CTCoordSys display;
    ASSERT_EQ(display.initRelative(), 0);
    EXPECT_EQ(group.sheet.SetupRenderers(&display), 1);
    ASSERT_EQ(group.sheet.GetRenderers().size(), 1u);
    // FALSE keeps the wrapper from releasing a reference that belongs to the sheet. The renderer
    // fetched from the layer below is wrapped with TRUE, because that reference is the caller's to
    // release.
    CMoGroupRenderer members(group.sheet.GetGroupRendererDispatch(), FALSE);
    EXPECT_EQ(members.GetCount(), 1);
    CMoMapLayer layer(group.sheet.GetMapLayerDispatch(), FALSE);
    COleDispatchDriver renderer(layer.GetRenderer(), TRUE);
    // The layer draws through the group renderer, and the grid renderers are members of that
    // group.
    EXPECT_EQ(renderer.m_lpDispatch, group.sheet.GetGroupRendererDispatch());

    // Set up again with the grid description switched off: nothing stays from before.
    group.desc->EnableRendering(mpRenderGrid, false);
    // Still 1 with no renderer made, so the result reports success and is not a count of
    // renderers.
    EXPECT_EQ(group.sheet.SetupRenderers(&display), 1);
    EXPECT_TRUE(group.sheet.GetRenderers().empty());
    EXPECT_EQ(members.GetCount(), 0);
}

// A grid description that shows a spectrum sends the sheet's grid to the component, which
// finds it by its handle.
TEST(CGridSheet, GridRendererHandsTheSheetsGridToItsComponent)
{
    MeshGroup group;
    group.StoreGrid();
    auto* desc = dynamic_cast<CRenderGrid*>(group.desc->GetRenderDesc(mpRenderGrid));
    ASSERT_NE(desc, nullptr);
    // The spectrum must be switched on before SetupRenderers, which is when the grid is handed to
    // the component.
    desc->SetSpectrumDisplay(TRUE);
    desc->SetDisplayMode(2);
    CTCoordSys display;
    ASSERT_EQ(display.initRelative(), 0);
    ASSERT_EQ(group.sheet.SetupRenderers(&display), 1);
    ASSERT_EQ(group.sheet.GetRenderers().size(), 1u);
    CMoGroupRenderer members(group.sheet.GetGroupRendererDispatch(), FALSE);
    COleDispatchDriver component(members.GetRenderer(0), TRUE);
    ASSERT_NE(component.m_lpDispatch, nullptr);
    long handle = 0;
    // The property carries a number in place of the pointer. FromHandle turns it back into the
    // grid, which must be the very object the sheet holds, not a copy.
    component.GetProperty(8, VT_I4, &handle);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(CGeoZGrid::FromHandle(handle), group.sheet.GetGeoZGrid());
}

TEST(CGridSheet, RenderDataOfAMeshHoldsEveryNodeRowByRow)
{
    MeshGroup group;
    group.StoreGrid();
    group.sheet.GetGeoZGrid()->SetBlank(2, 1);
    SIVRenderData* data = CLyrDoc::NewIVRenderData();
    group.sheet.FillIVRenderData(data);
    EXPECT_EQ(data->geometryType, 4);
    EXPECT_EQ(data->columnCount, 5);
    EXPECT_EQ(data->rowCount, 4);
    // The blank node keeps its place among the 20 vertices, so a vertex can be found from its row
    // and column alone.
    ASSERT_EQ(data->vertexCount, 20);
    // Node (1, 1), then node (2, 1), blank.
    EXPECT_FLOAT_EQ(data->vertices[0], 100);
    EXPECT_FLOAT_EQ(data->vertices[1], 200);
    EXPECT_FLOAT_EQ(data->vertices[2], 11);
    EXPECT_FLOAT_EQ(data->vertices[3], 110);
    // Each vertex takes three floats, so index 5 is the z of the second one, node (2, 1). Its x at
    // index 3 is still the true position.
    EXPECT_EQ(data->vertices[5], data->blank);
    EXPECT_EQ(data->missingValues, 1);
    // Row 2 starts after the five nodes of row 1.
    EXPECT_FLOAT_EQ(data->vertices[5 * 3 + 1], 220);
    // The arrays are freed by the caller, and before the structure, since their pointers are read
    // from it.
    delete[] data->vertices;
    delete[] data->partCounts;
    delete[] data->colors;
    CLyrDoc::DeleteIVRenderData(data);
}

TEST(CGridSheet, RecordDefinedGridsAnswerNodeSearchesWithTheirRecords)
{
    SheetGroup<CGridSheet> group(CGridSheet::kSurveyGridType, mpSheetWrite);
    std::unique_ptr<CEntity> survey(CEntityMgr().NewEntity(group.desc.get()));
    // Inline columns 10 to 13, 25 apart; crossline rows 1 to 3, 50 apart; first node at (1000, 2000).
    for (const auto& [x, y] : {std::pair{1000.0, 2000.0}, {1075.0, 2000.0}, {1075.0, 2100.0}, {1000.0, 2100.0},
                               {1000.0, 2000.0}})
        survey->AddNode(x, y, 0.0, 0);
    CTableXchg* fields = survey->GetTableXchg();
    // No grid file is stored here: the nodes to search follow from the survey's outline and these
    // numbers.
    fields->SetFieldData("SurveyId", "North Sea 3D");
    fields->SetFieldData("StartRow", 1L);
    fields->SetFieldData("StartCol", 10L);
    fields->SetFieldData("NumRows", 3L);
    fields->SetFieldData("NumCols", 4L);
    fields->SetFieldData("RowSpace", 50.0);
    fields->SetFieldData("ColSpace", 25.0);
    fields->SetFieldData("Rotation", 0.0);
    ASSERT_NE(group.sheet.AddEntity(survey.get()), 0u);

    // The search object stays alive in its unique_ptr until the search returns, because only its
    // raw dispatch pointer is passed on.
    const auto search = [&](tagDPNT2D point, double distance, CEntities& found) {
        short type = 0;
        std::unique_ptr<COleDispatchDriver> shape(CLyrDoc::CreateSearchObject(&point, 1, type));
        return group.sheet.SearchByDistance(shape->m_lpDispatch, found, &point, 1, distance, "");
    };
    CEntities found(1);
    // The point is two column spacings and one row spacing from the first node: 1000 + 2 * 25 and
    // 2000 + 1 * 50.
    EXPECT_EQ(search({1050, 2050}, 0.0, found), 1); // inline 12, crossline 2
    ASSERT_EQ(found.GetCount(), 1);
    CString id;
    // What comes back is the survey record with its attributes, not an entity made for the node.
    EXPECT_TRUE(found.GetAt(0)->GetAttrValue("SurveyId", id));
    EXPECT_EQ(id, "North Sea 3D");
    CEntities between(1);
    // The point lies inside the survey outline but 10 off the nearest node in x and y, so being
    // within the survey is not enough.
    EXPECT_EQ(search({1060, 2060}, 0.0, between), 0);
}

// Two survey records that both hold a node at the search point: the sheet's records are the
// result once, and the count is theirs.
TEST(CGridSheet, OverlappingRecordDefinedGridsGiveTheRecordsOnce)
{
    SheetGroup<CGridSheet> group(CGridSheet::kSurveyGridType, mpSheetWrite);
    // The two surveys differ in their SurveyId alone, so each node position exists in both.
    for (const char* name : {"North", "South"}) {
        std::unique_ptr<CEntity> survey(CEntityMgr().NewEntity(group.desc.get()));
        for (const auto& [x, y] : {std::pair{1000.0, 2000.0}, {1075.0, 2000.0}, {1075.0, 2100.0}, {1000.0, 2100.0},
                                   {1000.0, 2000.0}})
            survey->AddNode(x, y, 0.0, 0);
        CTableXchg* fields = survey->GetTableXchg();
        fields->SetFieldData("SurveyId", name);
        fields->SetFieldData("StartRow", 1L);
        fields->SetFieldData("StartCol", 10L);
        fields->SetFieldData("NumRows", 3L);
        fields->SetFieldData("NumCols", 4L);
        fields->SetFieldData("RowSpace", 50.0);
        fields->SetFieldData("ColSpace", 25.0);
        fields->SetFieldData("Rotation", 0.0);
        ASSERT_NE(group.sheet.AddEntity(survey.get()), 0u);
    }
    tagDPNT2D point{1050, 2050};
    short type = 0;
    std::unique_ptr<COleDispatchDriver> shape(CLyrDoc::CreateSearchObject(&point, 1, type));
    CEntities found(1);
    // Both grids have a node here. Adding the sheet's two records once per grid hit would give 4.
    EXPECT_EQ(group.sheet.SearchByDistance(shape->m_lpDispatch, found, &point, 1, 0.0, ""), 2);
    ASSERT_EQ(found.GetCount(), 2);
    CString first, second;
    EXPECT_TRUE(found.GetAt(0)->GetAttrValue("SurveyId", first));
    EXPECT_TRUE(found.GetAt(1)->GetAttrValue("SurveyId", second));
    // Different names show that both surveys were found, and not one of them twice.
    EXPECT_NE(first, second);
}
