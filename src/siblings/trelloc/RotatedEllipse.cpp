/*
 * Builds the Bezier points of an upright ellipse in device coordinates, from its right end round
 * by way of the top, then turns each about centre. Everything stays in doubles until the final
 * rounding.
 */
#include "siblings/trelloc/RotatedEllipse.h"

#include <cmath>

int CreateRotatedEllipse(int angle, const RECT& rect, POINT* points, int count, POINT centre)
{
    if (!points || count < 13)
        return 0;
    // Four quarter arcs; the control points lie kappa of the radius along the tangents.
    constexpr double kKappa = 0.5522847498307936;
    // Dividing by 2.0 keeps half pixels: left 0 and right 5 give 2.5.
    const double cx = (rect.left + rect.right) / 2.0;
    const double cy = (rect.top + rect.bottom) / 2.0;
    const double rx = (rect.right - rect.left) / 2.0;
    const double ry = (rect.bottom - rect.top) / 2.0;
    const double kx = rx * kKappa, ky = ry * kKappa;
    const double raw[13][2] = {
        {cx + rx, cy},      {cx + rx, cy - ky}, {cx + kx, cy - ry}, {cx, cy - ry},      {cx - kx, cy - ry},
        {cx - rx, cy - ky}, {cx - rx, cy},      {cx - rx, cy + ky}, {cx - kx, cy + ry}, {cx, cy + ry},
        {cx + kx, cy + ry}, {cx + rx, cy + ky}, {cx + rx, cy},
    };
    const double a = angle * 3.141592653589793 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 13; ++i) {
        const double dx = raw[i][0] - centre.x;
        const double dy = raw[i][1] - centre.y;
        // Device y grows downwards: a counter-clockwise turn on the screen.
        const double x = centre.x + dx * c + dy * s;
        // At 90 degrees c is about 0 and s is 1, so a point 10 to the right of centre lands 10
        // above it.
        const double y = centre.y - dx * s + dy * c;
        points[i].x = static_cast<LONG>(std::lround(x));
        points[i].y = static_cast<LONG>(std::lround(y));
    }
    return 13;
}
