// Range and box growth and the spatial-index files of a shapefile set, shared by the sheets,
// the shapefile writers and the exporters.
#pragma once

#include "siblings/trelloc/XYZPt.h"

/// Widens [min, max] by a value. The largest double, its negative and the largest
/// single-precision value (the unset values) change nothing. The empty range (min = DBL_MAX,
/// max = -DBL_MAX) becomes the value. Returns 1 when the range changed.
int UpdateMinMax(double value, double& min, double& max);

/// Widens the box min..max (three doubles each: x, y, z) by a point (three doubles). An
/// empty box (x and y minima DBL_MAX, maxima -DBL_MAX) takes the point's x and y; z goes
/// through UpdateMinMax unless it is DBL_MAX. Returns 1 when the box changed.
int UpdateBounds(const double* point, double* min, double* max);
/// The same for points held as XYZPt.
int UpdateBounds(const XYZPt& point, XYZPt& min, XYZPt& max);

/// Deletes the spatial-index files of the set name in directory: name.sbn and name.sbx, and
/// the name.qix index that this platform builds in their place. Returns 1 unless a deletion
/// failed for another reason than a missing file.
int DeleteSpatialIndexFiles(const char* directory, const char* name);
