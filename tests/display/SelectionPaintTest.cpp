// Pixel tests of the selection, node and movement painters on the map window.
#include "DisplayHost.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Messages.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "platform/mapobjects/MoShapeObjects.h"
#include "platform/mapobjects/MoGeometry.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/XYZPts.h"

#include <memory>
#include <vector>

namespace selection_paint_test {

namespace {

// Paints the window white, calls one painter directly and then reads the pixels back. As in the
// pixel grid of the helpers, shapes are given in steps of one pixel from (x0, y0), so an expected
// place can be worked out by hand.
class SelectionPaintTest : public DisplayTest
{
protected:
    SelectionPaintTest()
    {
        layer = &MakeLayer("A", {"lines AL"});
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // Taken once the layer is shown, because the map length of a pixel depends on the current
        // extent. The tests do not change the extent afterwards, so the value stays right.
        s = display.PixelToMapLength(1);
        CRect client;
        display.GetMapWnd()->GetClientRect(&client);
        width = client.Width();
        height = client.Height();
    }
    // The node edit mode is static and outlives the display, so it is set back here for the tests
    // that follow, even when a test stops early.
    ~SelectionPaintTest() override { CMapDisplay::NodeEditMode(0); }

    CMapDisplay& Display() { return host.Display(); }
    // Removes what the map itself has drawn, so a pixel that is not white afterwards comes from
    // the painter under test.
    void Blank()
    {
        CDC* dc = Display().GetOcxDC();
        dc->FillSolidRect(0, 0, width, height, 0xFFFFFF);
        Display().ReleaseOcxDC(dc);
    }
    // Reads the whole client area row by row, which lets two paintings be compared with a plain
    // vector comparison.
    std::vector<COLORREF> Pixels()
    {
        std::vector<COLORREF> out;
        CDC* dc = Display().GetOcxDC();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(dc->GetPixel(x, y));
        Display().ReleaseOcxDC(dc);
        return out;
    }
    COLORREF Pixel(CPoint p)
    {
        CDC* dc = Display().GetOcxDC();
        const COLORREF c = dc->GetPixel(p.x, p.y);
        Display().ReleaseOcxDC(dc);
        return c;
    }
    int Count(COLORREF colour)
    {
        int n = 0;
        for (COLORREF c : Pixels())
            n += c == colour;
        return n;
    }
    // Goes through the display's own conversion, so the probes land on the same pixels as the
    // shapes drawn from map coordinates.
    CPoint At(double x, double y)
    {
        long px = 0, py = 0;
        Display().MapToPixel(x0 + x * s, y0 + y * s, px, py);
        return CPoint(px, py);
    }
    // A new entity of a catalogue type (or, for a type not in the catalogue, of the geometry)
    // with nodes in pixel steps from (x0, y0).
    static CEntity* Make(CEntities& list, DWORD key, int geometry, std::vector<std::pair<double, double>> nodes,
                         double x0, double y0, double s)
    {
        CEntityMgr mgr;
        const CEntityDesc* known = mgr.LookupEntityDesc(key);
        CEntityDesc made(key, "t", "t", geometry);
        // For a catalogue type the geometry argument has no effect, as the catalogue's description
        // is used; it counts just for keys the lookup does not find.
        CEntity* e = known ? mgr.NewEntity(known) : new CEntity(made, nullptr, nullptr);
        for (auto [x, y] : nodes)
            e->AddNode(x0 + x * s, y0 + y * s, 0.0);
        list.AddTail(e);
        return e;
    }
    CEntity* Add(CEntities& list, DWORD key, int geometry, std::vector<std::pair<double, double>> nodes)
    {
        return Make(list, key, geometry, std::move(nodes), x0, y0, s);
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
    double s = 0.0;
    const double x0 = 400000.0, y0 = 3300000.0;
    int width = 0, height = 0;
};

// COLORREF keeps red in the low byte, so 0x0000FF is pure red and 0x00C800 a medium green.
constexpr COLORREF kGreen = 0x00C800;
constexpr COLORREF kRed = 0x0000FF;

} // namespace

TEST_F(SelectionPaintTest, GreenFrameOnlyRoundTwoPaintedEntities)
{
    const DWORD line = MakeEntityTypeKey(10, 2);
    CEntities one(TRUE), two(TRUE), boxes(TRUE);
    Add(one, line, mpLine, {{-20, 0}, {0, 10}});
    Add(two, line, mpLine, {{10, 0}, {30, 10}});
    Add(boxes, MakeEntityTypeKey(11, 60), mpRectangle, {{-30, -30}, {-20, -20}});
    Add(boxes, MakeEntityTypeKey(11, 61), mpRectangle, {{20, 20}, {30, 30}});

    Display().AddEntitiesToSelection(&one, false);
    Blank();
    // A result of 1 means that painting ran to its end, not that something was drawn: the boxes
    // further down also give 1 and leave the window white.
    EXPECT_EQ(Display().DrawSelectedEntities(), 1);
    EXPECT_EQ(Count(kGreen), 0);
    EXPECT_GT(Count(CMapDisplay::GetEntitySelColor()), 0);

    // The first line is still selected, so this call brings the selection to two entities.
    Display().AddEntitiesToSelection(&two, false);
    Blank();
    EXPECT_EQ(Display().DrawSelectedEntities(), 1);
    // The two lines together span 50 by 10 pixels, an outline of roughly 120 pixels. A dotted
    // frame covers part of it, hence a lower bound and not an exact count.
    EXPECT_GT(Count(kGreen), 40) << "a dotted frame round both";

    Display().DeselectAll(false);
    Display().AddEntitiesToSelection(&boxes, false);
    Blank();
    EXPECT_EQ(Display().DrawSelectedEntities(), 1);
    EXPECT_EQ(Count(0xFFFFFF), width * height) << "shapes of that kind paint nothing, not even the frame";
}

TEST_F(SelectionPaintTest, FourHandlesAtFixedAspectElseEight)
{
    struct Case
    {
        DWORD key;
        int handles;
    } const cases[] = {{MakeEntityTypeKey(2000, 100), 4}, {MakeEntityTypeKey(2500, 101), 8}};
    // The four corners of the square come first, then the middles of its four sides.
    const std::pair<double, double> centres[8] = {{0, 0}, {40, 0}, {0, 40}, {40, 40}, {20, 0}, {40, 20}, {20, 40}, {0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handles);
        Display().DeselectAll(false);
        CEntities square(TRUE);
        Add(square, c.key, mpPolygon, {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}});
        Display().AddEntitiesToSelection(&square, false);
        Blank();
        ASSERT_EQ(Display().DrawSelectedEntities(), 1);
        int red = 0;
        for (auto [x, y] : centres)
            red += Pixel(At(x, y)) == kRed;
        // Of the eight places probed, just the number of red ones is compared: 4 for the first
        // type and 8 for the second.
        EXPECT_EQ(red, c.handles);
    }
}

TEST_F(SelectionPaintTest, RotateLineOfANinetyDegreeEllipseStartsAtItsRotatedTop)
{
    CEntities list(TRUE);
    // One node is enough, because the ellipse attached below supplies the shape.
    CEntity* e = Add(list, MakeEntityTypeKey(2500, 101), mpPolygon, {{0, 0}});
    auto* ellipse = new CSDOEllipse;
    ellipse->SetPointList({SDOPt{x0, y0}});
    ellipse->SetWidth(60 * s);
    // Half of this height, 15 steps, is the distance from the centre to the middle of the top
    // side; with the handle length of 20 the handle lies 35 steps from the centre.
    ellipse->SetHeight(30 * s);
    ellipse->SetRotation(90);
    ellipse->SetHandleLength(20 * s);
    e->SetSDO(ellipse);
    Display().AddEntitiesToSelection(&list, false);
    Blank();
    ASSERT_EQ(Display().DrawSelectedEntities(), 1);
    // Rotated by 90 degrees the top side's middle lies 15 pixels left of the centre and the
    // handle 20 pixels further; the line joins them.
    EXPECT_NE(Pixel(At(-25, 0)), 0xFFFFFFu);
    // The handle is at -35 and its circle has a radius of 5, so the edge is near -40. The
    // neighbouring pixel is accepted too, since rounding can shift the circle by one.
    EXPECT_TRUE(Pixel(At(-40, 0)) != 0xFFFFFFu || Pixel(At(-40, 0) + CPoint(1, 0)) != 0xFFFFFFu)
        << "the handle's circle, 5 pixels round the handle";
    EXPECT_EQ(Pixel(At(-35, 0)), 0xFFFFFFu) << "filled white";
    // Without the rotation the line would run straight up from 15 to 35 and cross this pixel.
    EXPECT_EQ(Pixel(At(0, 25)), 0xFFFFFFu) << "nothing above the centre";
}

TEST_F(SelectionPaintTest, SelectedNodeOfAFaultInTheActiveColour)
{
    // Node circles depend on this mode, and DrawSelection below paints them along with the
    // entities.
    CMapDisplay::NodeEditMode(1);
    CEntities list(TRUE);
    CEntity* fault = Add(list, MakeEntityTypeKey(2300, 200), mpLine, {{0, 0}, {30, 0}, {60, 0}});
    CEntity* line = Add(list, MakeEntityTypeKey(10, 2), mpLine, {{0, 30}, {30, 30}});
    // The same node index is selected in the fault and in the plain line, so a difference in
    // colour can come just from the type of entity.
    fault->GetNode(1)->SetSelected(true);
    line->GetNode(1)->SetSelected(true);
    Display().AddEntitiesToSelection(&list, false);
    Blank();
    ASSERT_EQ(Display().DrawSelection(), 1);
    // Inside the node circles (their centres may lie on the frame round the selection).
    const CPoint in(1, 2);
    EXPECT_EQ(Pixel(At(30, 0) + in), CMapDisplay::GetNodeActiveColor());
    EXPECT_EQ(Pixel(At(0, 0) + in), CMapDisplay::GetNodeSelColor());
    EXPECT_EQ(Pixel(At(30, 30) + in), CMapDisplay::GetNodeSelColor()) << "only faults show their selected nodes";
}

TEST_F(SelectionPaintTest, MovedEntitiesDrawnTwiceRestoreEveryPixel)
{
    CEntities list(TRUE);
    Add(list, MakeEntityTypeKey(10, 2), mpLine, {{0, 0}, {30, 10}});
    Add(list, MakeEntityTypeKey(10, 1), mpPoint, {{-10, -10}});
    Display().AddEntitiesToSelection(&list, false);
    Blank();
    // The selection is painted before the picture is taken, so the moved shapes have to restore
    // coloured pixels as well as white ones.
    Display().DrawSelectedEntities();
    const std::vector<COLORREF> before = Pixels();
    Display().SetMovingObject(true);
    ASSERT_EQ(Display().DrawMovedEntities(CPoint(17, 9)), 1);
    // Without this check a painter that draws nothing would pass the comparison at the end.
    EXPECT_NE(Pixels(), before);
    // The second drawing has to use the same offset as the first: each pixel is then changed twice
    // and returns to its old colour. This is how a drag removes its last outline without
    // repainting the map.
    ASSERT_EQ(Display().DrawMovedEntities(CPoint(17, 9)), 1);
    Display().SetMovingObject(false);
    EXPECT_EQ(Pixels(), before);
}

TEST_F(SelectionPaintTest, EscapeInTheQueueEndsPaintingWithZero)
{
    CEntities list(TRUE);
    Add(list, MakeEntityTypeKey(10, 2), mpLine, {{0, 0}, {30, 10}});
    Add(list, MakeEntityTypeKey(10, 2), mpLine, {{0, 20}, {30, 30}});
    Display().AddEntitiesToSelection(&list, false);
    // Older messages are pumped away before the key is posted. Escape, key code 27, goes to the
    // host's window and not to the map window, so the painter has to look for it there.
    host.Pump();
    ::PostMessage(host.Window().GetSafeHwnd(), WM_KEYDOWN, 27, 0);
    EXPECT_EQ(Display().DrawSelectedEntities(), 0);
    // The first call removed the key from the queue; had it just looked at it, this call and later
    // ones would stop too.
    EXPECT_EQ(Display().DrawSelectedEntities(), 1) << "the Escape was taken";
}

TEST_F(SelectionPaintTest, ActiveAreaOfInterestIsOutlinedOnlyWhenAskedAndInTheDisplaySystem)
{
    constexpr COLORREF kLightGrey = 0xC0C0C0;
    // Makes the given box the current project's area in the given system. The numbers run top,
    // bottom, right, left, as setExtents takes them.
    const auto project = [&](const CTCoordSys& system, double top, double bottom, double right, double left) {
        COVProjectSettings settings;
        settings.path = "project";
        settings.logicalExtents.initCoordSystem(system);
        settings.logicalExtents.setExtents(top, bottom, right, left);
        COVProjectInfo::SetProject(settings);
    };
    const auto outlined = [&] {
        Blank();
        // The painter reports 1 with and without an outline, so the answer has to come from the
        // pixels.
        EXPECT_EQ(Display().DrawActiveAOI(), 1);
        // The outline is about 400 pixels long; more than 200 allows for the gaps in its pattern.
        return Count(kLightGrey) > 200;  // a dash-dot outline round 100 by 100 pixels
    };
    project(utm, y0 + 50 * s, y0 - 50 * s, x0 + 50 * s, x0 - 50 * s);
    EXPECT_FALSE(outlined()) << "not asked for";
    Display().SetDrawActiveAOI(1);
    EXPECT_TRUE(Display().GetDrawActiveAOI());
    EXPECT_TRUE(outlined());
    EXPECT_EQ(Pixel(At(0, 0)), COLORREF(0xFFFFFF)) << "an outline, not a fill";

    // The same area given in geographic coordinates is brought into the display's system.
    CTCoordSys geographic;
    ASSERT_EQ(geographic.initFromEPSG(4326), 0);
    CTExtents utmBox;
    utmBox.initCoordSystem(utm);
    utmBox.setExtents(y0 + 50 * s, y0 - 50 * s, x0 + 50 * s, x0 - 50 * s);
    // The pixel box is turned into geographic coordinates here, so the painter has to turn it back
    // before drawing. Degrees used as if they were display units would put the outline far outside
    // the view. A result of 0 means success.
    ASSERT_EQ(utmBox.transform(geographic), 0);
    double top = 0, bottom = 0, right = 0, left = 0;
    utmBox.getExtents(top, bottom, right, left);
    project(geographic, top, bottom, right, left);
    EXPECT_TRUE(outlined());

    // The project is shared by the whole process, so clearing it also keeps it from reaching later
    // tests.
    COVProjectInfo::ClearProject();
    EXPECT_FALSE(outlined()) << "no project, no area";
    Display().SetDrawActiveAOI(0);
}

TEST_F(SelectionPaintTest, ClipPolygonOfAClosedRingOfFivePointsHasFourVertices)
{
    CXYZPts ring;
    // Five points with the last equal to the first, a closed square of 10 by 10 pixels.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}, {0.0, 0.0}})
        ring.Add(x0 + x * s, y0 + y * s);
    ASSERT_TRUE(Display().SetAOIClipPolygon(ring));
    VARIANT clip = Display().GetMapWnd()->GetProperty(16);
    ASSERT_EQ(clip.vt, VT_DISPATCH);
    // The shape is fetched before the variant is cleared, since clearing releases the object that
    // leads to it; the shared pointer then keeps the shape alive for the checks.
    std::shared_ptr<mo::Shape> shape = mo::ShapeOf(clip.pdispVal);
    VariantClear(&clip);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Type(), mo::moShapeTypePolygon);
    ASSERT_EQ(shape->Parts().size(), 1u);
    // The repeated closing point is dropped, as the polygon closes itself: 5 points in, 4 vertices
    // out.
    EXPECT_EQ(shape->Parts()[0].size(), 4u);
}

} // namespace selection_paint_test
