#include "siblings/pontrel/SpatialMath.h"

#include <cmath>

int SM32_PointToLineSegSqDist(double px, double py, double x1, double y1, double x2, double y2,
                              double tolerance, double& sqDistance)
{
    for (const double value : {px, py, x1, y1, x2, y2})
        if (!std::isfinite(value))
            return 1;
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double lengthSq = dx * dx + dy * dy;
    double fromX = px - x1;
    double fromY = py - y1;
    if (lengthSq >= tolerance * tolerance) {
        // Parameter of the perpendicular's foot along the segment, held to its ends.
        const double along = (fromX * dx + fromY * dy) / lengthSq;
        if (along >= 1.0) {
            fromX = px - x2;
            fromY = py - y2;
        } else if (along > 0.0) {
            fromX -= along * dx;
            fromY -= along * dy;
        }
    }
    sqDistance = fromX * fromX + fromY * fromY;
    return 0;
}
