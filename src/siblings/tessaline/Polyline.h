// CPolyline: an open line of points in a coordinate system.
#pragma once

#include "siblings/cobrant/TXYZPts.h"

/// An open polyline: its last point does not join its first.
class CPolyline : public CTXYZPts
{
public:
    CPolyline() = default;
};
