// CreateRotatedEllipse: the Bezier outline of an ellipse turned about a point.
#pragma once

#include "platform/win/WinTypes.h"

/// Writes the outline of the ellipse inscribed in rect, turned counter-clockwise on the
/// screen by angle degrees about centre, as 13 points for PolyBezier: a start point and four
/// groups of three (two control points and an end point), the last ending at the start.
/// Returns the number of points written: 13, or 0 when count is below 13 or points is null.
int CreateRotatedEllipse(int angle, const RECT& rect, POINT* points, int count, POINT centre);
