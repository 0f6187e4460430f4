// XYZPt: one point of three doubles, the element of the point lists that the siblings share.
#pragma once

#include <cfloat>

/// A point: x, y and z. A z of DBL_MAX means "no z".
struct XYZPt
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    friend bool operator==(const XYZPt&, const XYZPt&) = default;
};

/// The z value that stands for "unset".
inline constexpr double kUnsetZ = DBL_MAX;

/// A point with constructors, as the drawing and editing code passes points around.
/// Two points are equal when x, y and z are equal.
class CXYZPt : public XYZPt
{
public:
    constexpr CXYZPt() = default;
    constexpr CXYZPt(double px, double py, double pz = 0.0) : XYZPt{px, py, pz} {}
    constexpr CXYZPt(const XYZPt& point) : XYZPt(point) {}

    void Set(double px, double py, double pz) { x = px; y = py; z = pz; }
    friend bool operator==(const CXYZPt& a, const CXYZPt& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const CXYZPt& a, const CXYZPt& b) { return !(a == b); }
};
