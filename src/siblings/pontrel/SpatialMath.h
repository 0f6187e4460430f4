// The spatial math engine of the Pontrel library: distances between points and segments.
#pragma once

/// The squared distance from the point (px, py) to the segment from (x1, y1) to (x2, y2):
/// to the foot of the perpendicular when it falls inside the segment, else to the nearer end.
/// A segment shorter than tolerance counts as its first end. Returns 0 and sets sqDistance;
/// returns 1 and leaves sqDistance as it was when a coordinate is not finite.
int SM32_PointToLineSegSqDist(double px, double py, double x1, double y1, double x2, double y2,
                              double tolerance, double& sqDistance);
