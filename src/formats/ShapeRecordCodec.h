// Folder-private: the bytes of one shapefile record made from a shape, shared by the writers
// that rewrite, append and reproject records.
#pragma once

#include "formats/XYZMShape.h"

#include <cstdint>
#include <vector>

namespace ShapeRecord {

/// The library's missing value of a measure (the largest single-precision value), and the
/// value the file holds for it: shapefile readers take any measure below -1e38 as "no data".
inline constexpr double kMissingMeasure = 3.4028234663852886e38;
inline constexpr double kNoDataMeasure = -1.0e39;
inline constexpr double kNoDataBelow = -1.0e38;

/// A measure read from a file, with "no data" as the missing value.
inline double MeasureFromFile(double value) { return value < kNoDataBelow ? kMissingMeasure : value; }
/// A measure as a file holds it, the missing value as "no data".
inline double MeasureToFile(double value)
{
    return value == kMissingMeasure || value < kNoDataBelow ? kNoDataMeasure : value;
}

/// One encoded record: 8 bytes left for the record header (number and content length, which
/// the writer fills in with PutHeader), then the content; its box and its Z and M ranges.
struct Encoded
{
    std::vector<unsigned char> bytes;
    std::int32_t contentWords = 0;
    double box[4] = {0, 0, 0, 0};   ///< xmin, ymin, xmax, ymax
    double zRange[2] = {0, 0};
    double mRange[2] = {0, 0};      ///< empty (min above max) when no measure has a value
};

/// The content length in 16-bit words of a multi-part record of shape: parts without points
/// are left out; with closeRings a part whose last point differs from its first in x or y
/// gets the first point once more. The Z block is counted with hasZ, the M block with hasM.
long PartsContentWords(const CXYZMShape& shape, bool hasZ, bool hasM, bool closeRings);

/// Encodes a multi-part record (polyline or polygon) of shapeType; the shape must have points.
/// The Z block is written with hasZ, the M block with hasM. False when the record would be
/// too long for the format.
bool EncodeParts(const CXYZMShape& shape, std::int32_t shapeType, bool hasZ, bool hasM, bool closeRings, Encoded& out);

/// Turns the rings of a polygon the way shapefile readers expect: a ring that lies inside an
/// even number of the other rings is an outer ring and runs clockwise, any other is a hole and
/// runs anticlockwise. A turned ring keeps its first point. True when any ring was turned.
bool OrientRings(CXYZMShape& shape);

/// Encodes a point record of shapeType: x, y, then z with hasZ, then m with hasM.
void EncodePoint(const CXYZMPt& point, std::int32_t shapeType, bool hasZ, bool hasM, Encoded& out);

/// Writes the record number and content length (big-endian) into the first 8 bytes.
void PutHeader(Encoded& record, std::int32_t recordNumber);

/// Takes an encoded record into a set's header box (xmin, ymin, xmax, ymax, zmin, zmax, mmin,
/// mmax): with firstBox the record's box replaces x and y, else widens them; with hasZ and
/// hasM its Z and M ranges do the same, replacing while firstZ or firstM holds (then cleared).
void TakeIntoHeaderBox(const Encoded& record, bool firstBox, bool hasZ, bool hasM, double header[8], bool& firstZ,
                       bool& firstM);

/// Widens a range by a value.
inline void Widen(double value, double& minValue, double& maxValue)
{
    if (value < minValue)
        minValue = value;
    if (value > maxValue)
        maxValue = value;
}

} // namespace ShapeRecord
