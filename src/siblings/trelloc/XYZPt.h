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
