// CXYZPts: the point list that collections of x, y and a value per point fill.
#pragma once

#include "siblings/cobrant/TXYZPts.h"

/// A list of XYZPt bound to a coordinate system, so that a collected list can be reprojected
/// in place (CTTransform::forward).
class CXYZPts : public CTXYZPts
{
public:
    CXYZPts() = default;
};
