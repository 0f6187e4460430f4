// The shape of an entity as the shapefile writers store it.
#pragma once

#include "formats/XYZMShape.h"

class CEntity;
class CString;

/// The parts of the entity's nodes as parts of x, y, z and m; a point shape (geometry code 21)
/// takes the first part with nodes only, and parts without nodes are left out. The m of a node
/// is its fault measure when fault is set and the shape is no point, else the value of
/// measureField in the node's row (0 when there is no such field or row).
CXYZMShape EntityShape(const CEntity& entity, int geoCode, const CString& measureField, bool fault);
