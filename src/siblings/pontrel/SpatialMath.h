// The spatial math engine: distances between points and line segments.
#pragma once

/// Results of the SM32_ functions.
inline constexpr int SM32_OK = 0;
/// The segment is shorter than the tolerance, so it has no direction to measure against.
inline constexpr int SM32_DEGENERATE = 1;
/// An output pointer was null.
inline constexpr int SM32_BADARG = 2;

/// The squared distance from (px, py) to the segment (x1, y1)-(x2, y2): to the foot of the
/// perpendicular when it falls within the segment, else to the nearer end. Returns SM32_OK
/// and writes sqDistance; SM32_DEGENERATE (nothing written) when the segment's length is not
/// above tolerance; SM32_BADARG for a null sqDistance.
int SM32_PointToLineSegSqDist(double px, double py, double x1, double y1, double x2, double y2, double tolerance,
                              double* sqDistance);
