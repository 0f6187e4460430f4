// The geometry codes a sheet and its shape files are made for: the map objects' shape type
// codes of a point, a line and a polygon, and of the rectangle map objects report for some
// polygons, which are the map objects' own values. Records and files keep them as plain integers.
//
// Not to be confused with the shape types inside a shape file (ShapeFileType.h): the digits
// overlap (21 is a point here and a measured point there), the meanings do not.
#pragma once

#include "platform/mapobjects/MoTypes.h"

namespace GeoCode {

inline constexpr int kPoint = mo::moShapeTypePoint;
inline constexpr int kLine = mo::moShapeTypeLine;
inline constexpr int kPolygon = mo::moShapeTypePolygon;
inline constexpr int kRectangle = mo::moShapeTypeRectangle;

} // namespace GeoCode
