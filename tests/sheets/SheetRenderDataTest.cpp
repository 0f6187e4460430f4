// 3D render data of plain sheets on real shapefile sets: geometry types, vertices, parts and
// colours of point, line and polygon groups, and contour colouring.
#include "SheetFixture.h"

#include "sheets/IVRenderData.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/Symbology.h"

#include <vector>

namespace sheet_render_data_test {

namespace {

// The keys differ only in their second number. Groups built from them are expected to report
// geometryType 1, 2 and 3 in the tests below.
constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);
constexpr DWORD kLines = MakeEntityTypeKey(10, 2);
constexpr DWORD kPolygons = MakeEntityTypeKey(10, 3);

// Render data freed with every array it holds.
struct RenderData
{
    SIVRenderData* data = CLyrDoc::NewIVRenderData();
    // The arrays go first because their pointers are read from the record, which
    // DeleteIVRenderData then frees. An array that was not filled needs no check, since delete[]
    // on a null pointer does nothing.
    ~RenderData()
    {
        delete[] data->vertices;
        delete[] data->partCounts;
        delete[] data->colors;
        CLyrDoc::DeleteIVRenderData(data);
    }
    SIVRenderData* operator->() const { return data; }
    // Three floats belong to each vertex, so a vertexCount of 2 yields 6 values.
    std::vector<float> Vertices() const { return {data->vertices, data->vertices + data->vertexCount * 3}; }
    std::vector<int32_t> Parts() const { return {data->partCounts, data->partCounts + data->partCount}; }
};

void AddFigure(TestGroup& group, std::vector<tagDPNT2D> points, long id, long override = 0)
{
    short type = 0;
    std::unique_ptr<COleDispatchDriver> shape(
        CLyrDoc::CreateSearchObject(points.data(), static_cast<long>(points.size()), type));
    // A failed assertion returns from this helper only; the calling test goes on without the
    // figure.
    ASSERT_NE(shape, nullptr);
    group.Add(shape->m_lpDispatch, id, override);
}

} // namespace

TEST(CSheetRenderData, NewRecordIsZeroButTheBlank)
{
    RenderData data;
    EXPECT_EQ(data->blank, 3.4028235e38f);
    EXPECT_EQ(data->geometryType, 0);
    EXPECT_EQ(data->vertexCount, 0);
    EXPECT_EQ(data->vertices, nullptr);
    CLyrDoc::DeleteIVRenderData(nullptr);
}

TEST(CSheetRenderData, PointGroupGivesOneVertexPerVisibleRecord)
{
    TestGroup group(kPoints);
    group.AddPoint(1, 2, 1);
    group.AddPoint(3, 4, 2);
    group.AddPoint(9, 9, 3, 4); // hidden
    group.Flush();
    RenderData data;
    group.sheet.FillIVRenderData(data.data);
    EXPECT_EQ(data->geometryType, 1);
    ASSERT_EQ(data->vertexCount, 2);
    // The points are added without a Z, so the third float of each vertex holds the blank value.
    // The hidden record leaves no gap: three records give 2 vertices.
    EXPECT_EQ(data.Vertices(), (std::vector<float>{1, 2, kIVBlank, 3, 4, kIVBlank}));
    EXPECT_EQ(data->partCount, 0);
    EXPECT_EQ(data->colorCount, 1); // the default symbol's colour
    EXPECT_EQ(data->colors[0] & 0xFF, 0xFFu);
    EXPECT_EQ(data->missingValues, 0);
}

TEST(CSheetRenderData, LineGroupGivesOnePartPerLine)
{
    TestGroup group(kLines);
    AddFigure(group, {{0, 0}, {1, 1}, {2, 0}}, 1);
    AddFigure(group, {{5, 5}, {6, 6}}, 2);
    group.Flush();
    RenderData data;
    group.sheet.FillIVRenderData(data.data);
    EXPECT_EQ(data->geometryType, 2);
    // The vertices of both lines share one array, 3 + 2 = 5, and the part counts tell where one
    // line ends and the next begins.
    EXPECT_EQ(data->vertexCount, 5);
    EXPECT_EQ(data.Parts(), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(data->colorCount, 1);
}

TEST(CSheetRenderData, PolygonRingsAreClosedWithTheirFirstVertex)
{
    TestGroup group(kPolygons);
    group.AddSquare(0, 0, 2, 1);
    group.Flush();
    RenderData data;
    group.sheet.FillIVRenderData(data.data);
    EXPECT_EQ(data->geometryType, 3);
    // The square has four corners, and the repeated first one makes the part 5 vertices long.
    ASSERT_EQ(data.Parts(), (std::vector<int32_t>{5}));
    ASSERT_EQ(data->vertexCount, 5);
    const std::vector<float> vertices = data.Vertices();
    EXPECT_EQ(std::vector<float>(vertices.begin(), vertices.begin() + 3),
              std::vector<float>(vertices.end() - 3, vertices.end()));
}

TEST(CSheetRenderData, ContourLinesAtTheIndexIntervalTakeTheIndexColour)
{
    // Contour lines of one Z attribute: elevations 10 (an index line) and 12.
    TestGroup group(MakeEntityTypeKey(20, 200));
    CRenderContour contour;
    // Index lines lie at 0, 5, 10 and so on. Elevation 10 is 0 + 2 * 5 and takes the index colour,
    // while 12 falls between 10 and 15 and takes the regular one.
    contour.SetIndexMinZ(0.0);
    contour.SetIndexDeltaZ(5.0);
    contour.SetIndexColor(COLORREF(0x0000FF));
    contour.SetRegularColor(COLORREF(0xFF0000));
    contour.Enable(TRUE);
    group.desc->SetRenderDesc(contour);
    const CString zField = group.desc->GetTableDesc()->GetField(group.desc->GetZName(1))->GetName(0);
    short type = 0;
    const tagDPNT2D first[2] = {{0, 0}, {1, 1}};
    std::unique_ptr<COleDispatchDriver> line(CLyrDoc::CreateSearchObject(first, 2, type));
    group.Add(line->m_lpDispatch, 1, 0, {{zField, 10.0}});
    group.Add(line->m_lpDispatch, 2, 0, {{zField, 12.0}});
    group.Flush();

    RenderData data;
    group.sheet.FillIVRenderData(data.data);
    EXPECT_EQ(data->geometryType, 6);
    ASSERT_EQ(data->colorCount, 2);
    // Both lines have two vertices. The index line's count is stored negative, so code that sums
    // or walks the parts must use the absolute value. The colours below follow the same order as
    // the parts.
    EXPECT_EQ(data.Parts(), (std::vector<int32_t>{-2, 2}));
    EXPECT_EQ(data->colors[0], CSpectrum::ToRGBA(COLORREF(0x0000FF)));
    EXPECT_EQ(data->colors[1], CSpectrum::ToRGBA(COLORREF(0xFF0000)));
}

} // namespace sheet_render_data_test
