// The geometry codes a sheet and its shape files are made for: the map objects' shape type
// codes of a point, a line and a polygon, and of the rectangle map objects report for some
// polygons. Records and files keep them as plain integers.
//
// Not to be confused with the shape types inside a shape file (ShapeFileType.h): the digits
// overlap (21 is a point here and a measured point there), the meanings do not.
#pragma once

namespace GeoCode {

inline constexpr int kPoint = 21;
inline constexpr int kLine = 22;
inline constexpr int kPolygon = 23;
inline constexpr int kRectangle = 25;

} // namespace GeoCode
