// tagDRECT: a rectangle of map coordinates in doubles, shared by the drawing objects, the
// display frame and the map display.
#pragma once

/// Four doubles left, top, right, bottom in map units, top not below bottom. A plain value
/// starts at zero.
struct tagDRECT
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};
