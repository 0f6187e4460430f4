// Reading the parts and points of a record's map-object shape for the layer exporters.
#pragma once

#include <cstddef>
#include <vector>

struct IDispatch;

/// The points of a shape as x, y pairs, part by part, reused from record to record.
struct ExportShapeParts
{
    /// Shape type of the last read: 21 point, 22 line, 23 polygon; 0 when unknown.
    int type = 0;
    /// Number of parts read.
    std::size_t count = 0;
    /// x0, y0, x1, y1, ... of each part; only the first count entries are valid.
    std::vector<std::vector<double>> parts;

    std::vector<double>& Part(std::size_t index) { return parts[index]; }
    std::size_t Points(std::size_t index) const { return parts[index].size() / 2; }
};

/// Reads every part of shape (not owned) into parts. A point is one part of one point.
/// Polygons come without their closing point. False for a null shape or another shape type.
bool ReadExportShape(IDispatch* shape, ExportShapeParts& parts);
