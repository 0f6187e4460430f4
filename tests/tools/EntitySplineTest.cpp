#include "tools/EntitySpline.h"

#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/tessaline/Polygon.h"
#include "siblings/tessaline/Polyline.h"
#include "siblings/trelloc/SDO.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace entity_spline_test {

namespace {

using Points = std::vector<std::pair<double, double>>;

std::unique_ptr<CEntity> MakeEntity(int geometry, const Points& nodes)
{
    const CEntityDesc desc(MakeEntityTypeKey(40, 1), "Outline", "Outlines", geometry);
    auto entity = std::make_unique<CEntity>(desc, nullptr, nullptr);
    for (const auto& [x, y] : nodes)
        entity->AddNode(x, y, 0.0);
    return entity;
}

Points CurveOf(const CEntitySpline& spline)
{
    mpGeometryTypes kind = mpPoint;
    const CTXYZPts* curve = spline.GetSplinedObject(kind);
    Points points;
    if (curve)
        for (int index = 0; index < curve->GetSize(); ++index)
            points.emplace_back(curve->GetAt(index).x, curve->GetAt(index).y);
    return points;
}

testing::AssertionResult HasPoint(const Points& points, double x, double y, double tolerance)
{
    for (const auto& [px, py] : points)
        if (std::fabs(px - x) <= tolerance && std::fabs(py - y) <= tolerance)
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no curve point at (" << x << ", " << y << ") among " << points.size();
}

// Three straight chords of 40 along the x axis.
const Points kStraight{{0, 0}, {40, 0}, {80, 0}, {120, 0}};
// The corners of a 10 x 10 square, closed by repeating the first.
const Points kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

} // namespace

TEST(CEntitySpline, RefusesWhatItCannotSmoothAndKeepsNoCurve)
{
    struct Case
    {
        std::string name;
        int geometry;
        Points nodes;
        double step;
    };
    const std::vector<Case> cases{
        {"two nodes", mpLine, {{0, 0}, {10, 0}}, 1.0},
        {"three coincident nodes", mpLine, {{5, 5}, {5, 5}, {5, 5}}, 1.0},
        {"three nodes, two coincident", mpLine, {{0, 0}, {0, 0}, {5, 5}}, 1.0},
        {"a point entity", mpPoint, {{0, 0}, {10, 0}, {20, 5}}, 1.0},
        {"a text entity", mpText, {{0, 0}, {10, 0}, {20, 5}}, 1.0},
        {"a zero step", mpLine, {{0, 0}, {10, 0}, {20, 5}}, 0.0},
        {"a negative step", mpLine, {{0, 0}, {10, 0}, {20, 5}}, -1.0},
    };
    const auto good = MakeEntity(mpLine, kStraight);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CEntitySpline spline;
        spline.Setup(5, 1.0);
        ASSERT_TRUE(spline.ApplySpline(good.get(), false));
        auto entity = MakeEntity(test.geometry, test.nodes);
        spline.Setup(5, test.step);
        EXPECT_FALSE(spline.ApplySpline(entity.get(), false));
        mpGeometryTypes kind = mpPoint;
        EXPECT_EQ(spline.GetSplinedObject(kind), nullptr);
        EXPECT_EQ(spline.DistanceToSpline(0.0, 0.0), DBL_MAX);
    }

    // An entity that carries an annotation drawing object, or none at all, is refused before
    // anything changes: the curve of the last apply stays.
    CEntitySpline spline;
    spline.Setup(5, 1.0);
    ASSERT_TRUE(spline.ApplySpline(good.get(), false));
    const Points before = CurveOf(spline);
    auto annotated = MakeEntity(mpPolygon, {{0, 0}, {10, 0}, {20, 5}});
    annotated->SetSDO(CSDO::CreateOfType(sdoRectangle));
    EXPECT_FALSE(spline.ApplySpline(annotated.get(), false));
    EXPECT_FALSE(spline.ApplySpline(nullptr, false));
    EXPECT_EQ(CurveOf(spline), before);
}

TEST(CEntitySpline, SetupWidensTheStepByWholeQuotientOfTheLevel)
{
    // Chords of 40: a step of 10 gives three samples per chord, a step of 20 one; with the
    // nodes that is 13 or 7 points.
    struct Case
    {
        int level;
        double step;
        int points;
    };
    const std::vector<Case> cases{{3, 10.0, 13}, {2, 10.0, 7}, {0, 10.0, 13}, {1, 4.0, 7}, {5, 10.0, 13}};
    const auto line = MakeEntity(mpLine, kStraight);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.level);
        CEntitySpline spline;
        spline.Setup(test.level, test.step);
        ASSERT_TRUE(spline.ApplySpline(line.get(), false));
        EXPECT_EQ(CurveOf(spline).size(), static_cast<size_t>(test.points));
    }

    // A level out of range keeps the level in force, which still widens the step.
    CEntitySpline spline;
    spline.Setup(2, 10.0);
    spline.Setup(9, 10.0);
    ASSERT_TRUE(spline.ApplySpline(line.get(), false));
    EXPECT_EQ(CurveOf(spline).size(), 7u);
}

TEST(CEntitySpline, FullTensionReproducesEvenlySpacedCollinearNodes)
{
    // With Bessel slopes at full tension the cubic of a straight, evenly spaced line is the
    // line itself, sampled every step from the first node, and no point is repeated.
    const auto line = MakeEntity(mpLine, kStraight);
    CEntitySpline spline;
    spline.Setup(5, 10.0);
    ASSERT_TRUE(spline.ApplySpline(line.get(), false));
    mpGeometryTypes kind = mpPoint;
    const CTXYZPts* curve = spline.GetSplinedObject(kind);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(kind, mpLine);
    EXPECT_NE(dynamic_cast<const CPolyline*>(curve), nullptr);
    ASSERT_EQ(curve->GetSize(), 13);
    for (int index = 0; index < curve->GetSize(); ++index) {
        EXPECT_NEAR(curve->GetAt(index).x, 10.0 * index, 1e-9) << index;
        EXPECT_NEAR(curve->GetAt(index).y, 0.0, 1e-9) << index;
        EXPECT_EQ(curve->GetAt(index).z, 0.0);
    }
}

TEST(CEntitySpline, LevelZeroMeetsEachControlPointWithoutOvershoot)
{
    const Points zigzag{{0, 0}, {10, 8}, {17, -3}, {30, 5}, {34, 20}};
    const auto line = MakeEntity(mpLine, zigzag);
    CEntitySpline spline;
    spline.Setup(0, 0.5);
    ASSERT_TRUE(spline.ApplySpline(line.get(), false));
    const Points curve = CurveOf(spline);
    ASSERT_GT(curve.size(), zigzag.size());
    EXPECT_EQ(curve.front(), zigzag.front());
    EXPECT_EQ(curve.back(), zigzag.back());

    // Every node is a point of the curve, in order, and with zero slopes every sample in
    // between stays inside the box of the two nodes around it.
    size_t at = 0;
    for (size_t node = 0; node < zigzag.size(); ++node) {
        while (at < curve.size() && curve[at] != zigzag[node]) {
            ASSERT_GT(node, 0u);
            const auto [x0, y0] = zigzag[node - 1];
            const auto [x1, y1] = zigzag[node];
            EXPECT_GE(curve[at].first, std::min(x0, x1) - 1e-12);
            EXPECT_LE(curve[at].first, std::max(x0, x1) + 1e-12);
            EXPECT_GE(curve[at].second, std::min(y0, y1) - 1e-12);
            EXPECT_LE(curve[at].second, std::max(y0, y1) + 1e-12);
            ++at;
        }
        ASSERT_LT(at, curve.size()) << "node " << node << " is not on the curve";
        ++at;
    }
    EXPECT_EQ(at, curve.size());
}

TEST(CEntitySpline, ClosedOutlineRunsThroughTheClosingPoint)
{
    // At full tension each corner of the square gets the mean of its two chord slopes, so
    // each side bulges outwards by 10 x (0.5 + 0.5) / 8 = 1.25 at its middle.
    const auto square = MakeEntity(mpPolygon, kSquare);
    CEntitySpline spline;
    spline.Setup(5, 0.5);
    ASSERT_TRUE(spline.ApplySpline(square.get(), false));
    mpGeometryTypes kind = mpPoint;
    const CTXYZPts* curve = spline.GetSplinedObject(kind);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(kind, mpPolygon);
    EXPECT_NE(dynamic_cast<const CPolygon*>(curve), nullptr);
    const Points points = CurveOf(spline);
    ASSERT_EQ(points.size(), 81u); // 19 samples and a corner per side, and the start
    EXPECT_EQ(points.front(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(points.back(), std::make_pair(0.0, 0.0));
    for (const auto& [x, y] : Points{{5, -1.25}, {11.25, 5}, {5, 11.25}, {-1.25, 5}, {10, 0}, {10, 10}, {0, 10}})
        EXPECT_TRUE(HasPoint(points, x, y, 1e-9));

    EXPECT_NEAR(spline.DistanceToSpline(5.0, -1.25), 0.0, 1e-9);
    EXPECT_NEAR(spline.DistanceToSpline(5.0, 5.0), 6.25, 0.01);
    EXPECT_NEAR(spline.DistanceToSpline(5.0, -3.25), 2.0, 1e-6);
    // Outwards along the corner's normal the corner itself is nearest.
    EXPECT_NEAR(spline.DistanceToSpline(-3.0, -3.0), 3.0 * std::sqrt(2.0), 1e-6);
}

TEST(CEntitySpline, LineMadeAPolygonKeepsItsOpenEnds)
{
    const auto line = MakeEntity(mpLine, kStraight);
    CEntitySpline spline;
    spline.Setup(5, 10.0);
    ASSERT_TRUE(spline.ApplySpline(line.get(), true));
    mpGeometryTypes kind = mpPoint;
    EXPECT_NE(dynamic_cast<const CPolygon*>(spline.GetSplinedObject(kind)), nullptr);
    EXPECT_EQ(kind, mpPolygon);
    const Points points = CurveOf(spline);
    ASSERT_EQ(points.size(), 13u);
    EXPECT_EQ(points.back(), std::make_pair(120.0, 0.0));
}

TEST(CEntitySpline, ReplaceGeometryPutsTheCurveInOnePart)
{
    auto entity = MakeEntity(mpLine, kStraight);
    entity->AddNode(200.0, 0.0, 0.0, 1);
    CEntitySpline spline;
    // Without a curve the entity keeps its nodes.
    spline.ReplaceGeometry(entity.get());
    EXPECT_EQ(entity->PartCount(), 2);
    EXPECT_EQ(entity->GetNodes().Count(), 5);

    // The second part continues the outline: its node is a control point too.
    spline.Setup(5, 10.0);
    ASSERT_TRUE(spline.ApplySpline(entity.get(), false));
    const Points curve = CurveOf(spline);
    EXPECT_EQ(curve.back(), std::make_pair(200.0, 0.0));
    spline.ReplaceGeometry(entity.get());
    ASSERT_EQ(entity->PartCount(), 1);
    ASSERT_EQ(entity->NodeCount(), static_cast<int>(curve.size()));
    for (int index = 0; index < entity->NodeCount(); ++index) {
        EXPECT_EQ(entity->GetNode(index)->GetX(), curve[static_cast<size_t>(index)].first);
        EXPECT_EQ(entity->GetNode(index)->GetY(), curve[static_cast<size_t>(index)].second);
        EXPECT_EQ(entity->GetNode(index)->GetZ(), 0.0);
    }
}

TEST(CEntitySpline, DistanceWithoutCurveIsTheLargestDouble)
{
    CEntitySpline spline;
    EXPECT_EQ(spline.DistanceToSpline(0.0, 0.0), DBL_MAX);
    mpGeometryTypes kind = mpPoint;
    EXPECT_EQ(spline.GetSplinedObject(kind), nullptr);
}

TEST(CEntitySpline, WalkThatCannotGoOnFailsWithoutPartialCurve)
{
    struct Case
    {
        std::string name;
        Points nodes;
        double step;
    };
    const std::vector<Case> cases{
        // Chords of 1 after two of 1e17 vanish in the parameter: the slopes cannot be had.
        {"degenerate slope", {{0, 0}, {1e17, 0}, {1e17, 1}, {1e17, 2}, {1e17, 3}}, 1e16},
        // A step below the parameter's precision cannot advance it.
        {"step lost in the parameter", {{0, 0}, {1e6, 0}, {2e6, 5}}, 1e-12},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CEntitySpline spline;
        spline.Setup(5, 1.0);
        ASSERT_TRUE(spline.ApplySpline(MakeEntity(mpLine, kStraight).get(), false));
        spline.Setup(5, test.step);
        EXPECT_FALSE(spline.ApplySpline(MakeEntity(mpLine, test.nodes).get(), false));
        mpGeometryTypes kind = mpPoint;
        EXPECT_EQ(spline.GetSplinedObject(kind), nullptr);
        EXPECT_EQ(spline.DistanceToSpline(0.0, 0.0), DBL_MAX);
    }
}

} // namespace entity_spline_test
