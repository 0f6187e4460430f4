// The shape types a shape file stores in its header and in each record. Files keep them as
// plain 32-bit integers.
//
// Not to be confused with the geometry codes of sheets (GeoCode.h): the digits overlap (21 is a
// measured point here and a point there), the meanings do not.
#pragma once

namespace ShapeFileType {

inline constexpr int kNull = 0;
inline constexpr int kPoint = 1;
inline constexpr int kPolyLine = 3;
inline constexpr int kPolygon = 5;
inline constexpr int kMultiPoint = 8;
inline constexpr int kPointZ = 11;
inline constexpr int kPolyLineZ = 13;
inline constexpr int kPolygonZ = 15;
inline constexpr int kMultiPointZ = 18;
inline constexpr int kPointM = 21;
inline constexpr int kPolyLineM = 23;
inline constexpr int kPolygonM = 25;
inline constexpr int kMultiPointM = 28;

} // namespace ShapeFileType
