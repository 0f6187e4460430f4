/*
 * Turns a well's survey stations into positions by the minimum curvature method, which treats the
 * hole between two stations as an arc of a circle. Add keeps the raw stations sorted by measured
 * depth, and Load fills them from the database through Add. Stations chains Advance from one
 * station to the next; nothing is cached, so CalcDownHoleLocation rebuilds that chain on each
 * call. The query then picks the interval around the depth and runs Advance once more over part of
 * its arc.
 */
#include "siblings/wendrake/ORVSurveyPts.h"

#include "platform/mfc/Database.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.141592653589793;

void Tangent(double inclination, double azimuth, double t[3])
{
    // The components are north, east and down: inclination 90 with azimuth 90 gives about (0, 1,
    // 0), a hole running due east.
    const double i = inclination * kPi / 180.0, a = azimuth * kPi / 180.0;
    t[0] = std::sin(i) * std::cos(a);
    t[1] = std::sin(i) * std::sin(a);
    t[2] = std::cos(i);
}

double Dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The tangent a fraction f along the circular arc from t1 to t2 (dogleg angle dl).
void Slerp(const double t1[3], const double t2[3], double dl, double f, double out[3])
{
    // For nearly parallel tangents sin(dl) approaches 0 and the weights below would divide by it,
    // so a straight blend takes over.
    if (dl < 1e-12) {
        for (int k = 0; k < 3; ++k)
            out[k] = t1[k] + f * (t2[k] - t1[k]);
    } else {
        const double s = std::sin(dl), w1 = std::sin((1.0 - f) * dl) / s, w2 = std::sin(f * dl) / s;
        for (int k = 0; k < 3; ++k)
            out[k] = w1 * t1[k] + w2 * t2[k];
    }
    const double n = std::sqrt(Dot(out, out));
    for (int k = 0; k < 3; ++k)
        out[k] /= n;
}

double Dogleg(const double t1[3], const double t2[3])
{
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    return std::acos(std::clamp(Dot(t1, t2), -1.0, 1.0));
}

} // namespace

void CORVSurveyPts::Add(double md, double inclination, double azimuth)
{
    const CORVSurveyPoint p{md, inclination, azimuth};
    // A station goes in after those of equal depth, so equal depths keep the order in which they
    // were added.
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), md,
                                     [](double d, const CORVSurveyPoint& q) { return d < q.md; });
    m_points.insert(at, p);
}

bool CORVSurveyPts::IsDeviated() const
{
    return std::any_of(m_points.begin(), m_points.end(), [](const CORVSurveyPoint& p) { return p.inclination != 0.0; });
}

void CORVSurveyPts::Load(CDatabase& db, const CString& wellId)
{
    RemoveAll();
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly,
            ("SELECT \"MD\", \"Inclination\", \"Azimuth\" FROM DeviationSurveys WHERE \"Well ID\" = " +
             SqlMarker::Value(wellId.str()) + " ORDER BY \"MD\"")
                .c_str());
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CString md, inc, azi;
        rs.GetFieldValue(short(0), md);
        rs.GetFieldValue(short(1), inc);
        rs.GetFieldValue(short(2), azi);
        Add(std::atof(md), std::atof(inc), std::atof(azi));
    }
}

CORVSurveyPts::Position CORVSurveyPts::Advance(const Position& from, const double t2[3], double length)
{
    // Minimum curvature: the two tangents' average, scaled by the ratio factor of the arc.
    const double dl = Dogleg(from.t, t2);
    // The factor tends to 1 as dl nears 0, where the formula becomes 0/0. For a 90 degree bend
    // over a length of 100 it is about 1.273, so a vertical start gains 50 * 1 * 1.273 = 63.7 of
    // depth, the radius of that arc.
    const double rf = dl < 1e-12 ? 1.0 : 2.0 / dl * std::tan(dl / 2.0);
    Position p;
    p.md = from.md + length;
    p.north = from.north + length / 2.0 * (from.t[0] + t2[0]) * rf;
    p.east = from.east + length / 2.0 * (from.t[1] + t2[1]) * rf;
    p.tvd = from.tvd + length / 2.0 * (from.t[2] + t2[2]) * rf;
    for (int k = 0; k < 3; ++k)
        p.t[k] = t2[k];
    return p;
}

std::vector<CORVSurveyPts::Position> CORVSurveyPts::Stations() const
{
    std::vector<Position> out;
    Position surface{0.0, 0.0, 0.0, 0.0, {0.0, 0.0, 1.0}};
    if (m_points.empty())
        return out;
    if (m_points.front().md > 0.0) {
        out.push_back(surface);
    } else {
        Tangent(m_points.front().inclination, m_points.front().azimuth, surface.t);
        surface.md = m_points.front().md;
        out.push_back(surface);
    }
    for (const auto& p : m_points) {
        // Depths in out must rise strictly, because CalcDownHoleLocation divides by the difference
        // between neighbours.
        if (p.md <= out.back().md && out.size() > 1)
            continue;
        double t[3];
        Tangent(p.inclination, p.azimuth, t);
        if (p.md <= out.back().md) {
            for (int k = 0; k < 3; ++k)
                out.back().t[k] = t[k];
            continue;
        }
        out.push_back(Advance(out.back(), t, p.md - out.back().md));
    }
    return out;
}

bool CORVSurveyPts::CalcDownHoleLocation(double depth, double& tvd, double& east, double& north, bool& beyond,
                                         bool depthIsTvd) const
{
    beyond = false;
    const auto stations = Stations();
    if (stations.empty() || depth < 0.0)
        return false;
    // The position a measured depth md gives (along the arc of its interval).
    auto at = [&](double md) {
        // With stations at 0, 100 and 200, a depth of 100 uses the first interval at f = 1, and
        // 250 runs straight on for 50 from the last station.
        size_t i = 0;
        while (i + 1 < stations.size() && stations[i + 1].md < md)
            ++i;
        const Position& a = stations[i];
        if (i + 1 >= stations.size())
            return Advance(a, a.t, md - a.md); // below the last station: straight on
        const Position& b = stations[i + 1];
        // A point inside the arc is itself the end of a shorter arc of the same circle.
        const double f = (md - a.md) / (b.md - a.md);
        double t[3];
        Slerp(a.t, b.t, Dogleg(a.t, b.t), f, t);
        return Advance(a, t, md - a.md);
    };
    double md = depth;
    if (depthIsTvd) {
        // Measured depth for a vertical depth: bisection (depth grows with measured depth
        // while the well goes down).
        double lo = stations.front().md, hi = std::max(stations.back().md, lo) + depth * 4.0 + 1.0;
        // hi lies four times the wanted depth plus 1 below the last station. If even that position
        // is too shallow, the search has no upper end and gives up.
        if (at(hi).tvd < depth)
            return false;
        // hi stays at or below the wanted depth while the gap halves; the cap of 200 ends the loop
        // when rounding keeps the gap from shrinking further.
        for (int k = 0; k < 200 && hi - lo > 1e-9; ++k) {
            const double mid = (lo + hi) / 2.0;
            (at(mid).tvd < depth ? lo : hi) = mid;
        }
        md = (lo + hi) / 2.0;
    }
    const Position p = at(md);
    beyond = md > stations.back().md;
    tvd = p.tvd;
    east = p.east;
    north = p.north;
    return true;
}
