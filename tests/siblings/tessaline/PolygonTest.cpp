/*
 * Checks clipping of closed rings and open polylines by a ten by ten box. The Clip helper builds a
 * figure from x and y pairs, clips it by UnitBox and flattens the pieces to plain vectors, so a
 * case is one table row. The vectors are compared exactly, which makes the order of the pieces,
 * their start points and their direction part of what is expected. A second test covers the z
 * value at a cut and the refusal of an unset rectangle.
 */
#include "siblings/tessaline/Polygon.h"

#include "siblings/cobrant/TExtents.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

CTExtents UnitBox()
{
    CTCoordSys system;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_EQ(system.initFromEPSG(32615), 0);
    CTExtents box;
    box.initCoordSystem(system);
    box.setExtents(10.0, 0.0, 10.0, 0.0); // top, bottom, right, left
    return box;
}

std::vector<Points> Clip(const Points& input, bool closed)
{
    CPolygon figure(closed);
    for (const auto& [x, y] : input)
        figure.Add(x, y, 0.0);
    std::vector<CPolygon> pieces;
    EXPECT_EQ(figure.Clip(UnitBox(), pieces), 0);
    std::vector<Points> out;
    for (const CPolygon& piece : pieces) {
        Points points;
        for (int i = 0; i < piece.GetSize(); ++i)
            points.emplace_back(piece.GetAt(i).x, piece.GetAt(i).y);
        out.push_back(points);
    }
    return out;
}

TEST(CPolygon, ClipsRingsAndPolylinesByARectangle)
{
    struct Case
    {
        const char* name;
        Points input;
        bool closed;
        std::vector<Points> expected;
    };
    // A ring may repeat its first point at the end: the first case gives four points and expects
    // three back.
    const Case cases[] = {
        {"ring inside stays whole", {{1, 1}, {5, 1}, {5, 5}, {1, 1}}, true, {{{1, 1}, {5, 1}, {5, 5}}}},
        {"ring outside goes", {{20, 20}, {30, 20}, {30, 30}}, true, {}},
        {"ring across the right edge runs along it",
         {{5, 2}, {15, 2}, {15, 4}, {5, 4}},
         true,
         {{{5, 2}, {10, 2}, {10, 4}, {5, 4}}}},
        {"ring around the box becomes the box",
         {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}},
         true,
         {{{0, 10}, {0, 0}, {10, 0}, {10, 10}}}},
        {"line crossing out and back in gives two pieces",
         {{2, 2}, {15, 2}, {15, 8}, {2, 8}},
         false,
         {{{2, 2}, {10, 2}}, {{10, 8}, {2, 8}}}},
        {"line through the box is cut at both ends", {{-5, 5}, {15, 5}}, false, {{{0, 5}, {10, 5}}}},
        {"line touching a corner from outside leaves nothing", {{20, 0}, {30, 0}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Clip(c.input, c.closed), c.expected);
    }
}

TEST(CPolygon, CutsInterpolateZAndNeedARectangle)
{
    CPolygon line(false);
    line.Add(5, 5, 100.0);
    line.Add(15, 5, 200.0);
    std::vector<CPolygon> pieces;
    ASSERT_EQ(line.Clip(UnitBox(), pieces), 0);
    ASSERT_EQ(pieces.size(), 1u);
    // The cut at x = 10 is halfway from 5 to 15, so z is 100 + 0.5 * (200 - 100) = 150.
    EXPECT_DOUBLE_EQ(pieces[0].GetAt(1).z, 150.0);

    const CTExtents empty;
    // Extents that were never set are reported by a nonzero code.
    EXPECT_NE(line.Clip(empty, pieces), 0);
}

} // namespace
