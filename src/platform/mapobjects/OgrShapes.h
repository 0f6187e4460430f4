// Folder-private: conversion between engine shapes and OGR geometries. Only sources of this
// folder include it, so GDAL headers stay out of every public header.
#pragma once

#include "platform/mapobjects/MoGeometry.h"

#include <ogr_geometry.h>

#include <memory>

namespace mo::detail {

/// Builds the OGR geometry of a shape; polygons get closed rings. Null for an empty shape.
/// withZ/withM ask for Z and M coordinates.
std::unique_ptr<OGRGeometry> ToOgr(const Shape& shape, bool withZ = true, bool withM = true);

/// Builds the shape of an OGR geometry: rings lose their closing vertex, multi-geometries
/// become parts. shapeType forces the result type (0: from the geometry).
Shape FromOgr(const OGRGeometry* geometry, long shapeType = 0);

/// The vertex of a geometry that is one point, as FromOgr gives it in the one part of a point
/// shape; false (point untouched) for any other geometry, an empty point among them.
bool PointFromOgr(const OGRGeometry* geometry, Point& point);

} // namespace mo::detail
