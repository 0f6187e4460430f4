// Our ArcObjects view component: one map of raster files, CAD drawings, layer files and ArcSDE
// layers, read through GDAL/OGR, reprojected to the map's spatial reference and drawn onto the
// GDI surfaces.
#pragma once

#include "platform/components/ArcObjectsInterfaces.h"

/// Makes a new component (one reference for the caller). The factory registered under
/// CLSID_ArcObjectsView.
HRESULT CreateArcObjectsViewComponent(IUnknown** object);

/// The next layer id the components of this process will hand out (ids are never reused, not
/// even by a component made after another was shut down).
LONGLONG PeekNextArcObjectsLayerID();
