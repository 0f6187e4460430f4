// CPolyline: an open line of points in a coordinate system.
#pragma once

#include "siblings/tessaline/Polygon.h"

/// An open polyline: a CPolygon that is never closed, so clipping gives one piece for every
/// stretch inside the rectangle.
class CPolyline : public CPolygon
{
public:
    CPolyline() : CPolygon(false) {}
};
