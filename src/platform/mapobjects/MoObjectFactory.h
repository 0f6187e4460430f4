// Creation of the map-object automation objects by ProgID.
#pragma once

#include "platform/com/Unknown.h"

#include <string>
#include <vector>

namespace mo {

/// A new object of a "MapObjects2.*" ProgID (DataConnection, MapLayer, TableDesc,
/// Rectangle, Point, Points, Line, Polygon, GroupRenderer and the renderer and symbol
/// objects); null for a ProgID this stand-in does not make. The caller owns the reference.
[[nodiscard]] IDispatch* CreateMapObject(const std::string& progId);
/// Registers every ProgID of CreateMapObject with the process's class registry, once; later
/// calls do nothing. The library's start-up calls it; the map-object helpers call it too.
void RegisterMapObjects();
/// The ProgIDs CreateMapObject makes.
const std::vector<std::string>& MapObjectProgIds();

} // namespace mo
