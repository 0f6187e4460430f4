/*
 * Projects the point on the segment, clamps the foot to the ends and returns the squared distance.
 */
#include "siblings/pontrel/SpatialMath.h"

#include <algorithm>
#include <cmath>

int SM32_PointToLineSegSqDist(double px, double py, double x1, double y1, double x2, double y2, double tolerance,
                              double* sqDistance)
{
    if (!sqDistance)
        return SM32_BADARG;
    const double dx = x2 - x1, dy = y2 - y1;
    const double length2 = dx * dx + dy * dy;
    // The negated test also catches a NaN length, and with a tolerance of zero or more it keeps
    // the division by length2 from dividing by zero.
    if (!(std::sqrt(length2) > tolerance))
        return SM32_DEGENERATE;
    // Parameter of the foot along the segment, held to its ends.
    const double t = std::clamp(((px - x1) * dx + (py - y1) * dy) / length2, 0.0, 1.0);
    const double fx = x1 + t * dx - px, fy = y1 + t * dy - py;
    *sqDistance = fx * fx + fy * fy;
    return SM32_OK;
}
