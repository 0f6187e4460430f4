// Support routines over map-object dispatch drivers: reference counts, the spatial index of
// a map layer and map lengths in pixels.
#pragma once

#include "platform/mapobjects/MoDrivers.h"

class CWnd;

/// The reference count of a driver's object (one reference added and released, the
/// release's answer handed back); 0 for no driver or no object.
unsigned long GetDispatchRefCount(COleDispatchDriver* driver);

/// Builds a map layer's spatial index. deleteFirst deletes the index files first (named
/// after the layer's Name in the folder of its Tag). An index that is not forced is forced
/// anyway when exactly one of the .sbn and .sbx files exists. The build is tried once more
/// when it fails. Returns what the last build returned; 0 without a layer.
int BuildSpatialIndex(bool force, CMoMapLayer* layer, bool deleteFirst);

/// A map length in pixels: clientWidth * length / extentWidth, rounded half away from zero.
int MapLengthToPixels(int clientWidth, double extentWidth, const double& length);
/// The same for a map control: its client width and the width of its current extent
/// (control DISPID 5, Rectangle DISPID 5).
int MapLengthToPixels(CWnd* mapControl, LPDISPATCH control, const double& length);
