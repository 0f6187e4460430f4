// Extent helpers shared by the shapefile code: an empty box holds DBL_MAX in its minimum
// and -DBL_MAX in its maximum; a z equal to either or to FLT_MAX carries no value.
#pragma once

#include <cfloat>

namespace ShapeExtents {

/// True when z is one of the values that mean "no z".
inline bool IsUnsetZ(double z)
{
    return z == DBL_MAX || z == -DBL_MAX || z == static_cast<double>(FLT_MAX);
}

/// Takes a value into a range; a value meaning "no value" changes nothing.
/// Returns true when the range changed.
inline bool UpdateMinMax(double value, double& minValue, double& maxValue)
{
    if (IsUnsetZ(value))
        return false;
    if (minValue == DBL_MAX && maxValue == -DBL_MAX)
    {
        minValue = maxValue = value;
        return true;
    }
    bool changed = false;
    if (value < minValue) { minValue = value; changed = true; }
    if (value > maxValue) { maxValue = value; changed = true; }
    return changed;
}

/// Grows a box (minimum and maximum points of three doubles) by a point of three doubles.
/// Returns true when the box changed.
inline bool UpdateBounds(const double point[3], double minPt[3], double maxPt[3])
{
    bool changed = false;
    if (minPt[0] == DBL_MAX && minPt[1] == DBL_MAX && maxPt[0] == -DBL_MAX && maxPt[1] == -DBL_MAX)
    {
        minPt[0] = maxPt[0] = point[0];
        minPt[1] = maxPt[1] = point[1];
        changed = true;
    }
    else
    {
        for (int i = 0; i < 2; ++i)
        {
            if (point[i] < minPt[i]) { minPt[i] = point[i]; changed = true; }
            if (point[i] > maxPt[i]) { maxPt[i] = point[i]; changed = true; }
        }
    }
    if (point[2] != DBL_MAX && UpdateMinMax(point[2], minPt[2], maxPt[2]))
        changed = true;
    return changed;
}

/// Sets a box to the empty state.
inline void ResetBounds(double minPt[3], double maxPt[3])
{
    for (int i = 0; i < 3; ++i)
    {
        minPt[i] = DBL_MAX;
        maxPt[i] = -DBL_MAX;
    }
}

} // namespace ShapeExtents
