// Range and box growth and the spatial-index files of a shapefile set.
#include "sheets/MoBounds.h"

#include "formats/ShapeExtents.h"

#include <cerrno>
#include <cfloat>
#include <string>

#include <unistd.h>

// The shapefile code keeps the one rule of range and box growth; these are its integer-result forms.
int UpdateMinMax(double value, double& min, double& max)
{
    return ShapeExtents::UpdateMinMax(value, min, max) ? 1 : 0;
}

int UpdateBounds(const double* point, double* min, double* max)
{
    return ShapeExtents::UpdateBounds(point, min, max) ? 1 : 0;
}

int UpdateBounds(const XYZPt& point, XYZPt& min, XYZPt& max)
{
    const double p[3] = {point.x, point.y, point.z};
    double lo[3] = {min.x, min.y, min.z};
    double hi[3] = {max.x, max.y, max.z};
    const int changed = UpdateBounds(p, lo, hi);
    min = XYZPt{lo[0], lo[1], lo[2]};
    max = XYZPt{hi[0], hi[1], hi[2]};
    return changed;
}

int DeleteSpatialIndexFiles(const char* directory, const char* name)
{
    std::string base = directory ? directory : "";
    // Folders read from layer files may end in a backslash.
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    base += name ? name : "";
    int result = 1;
    for (const char* extension : {".sbn", ".sbx", ".qix"}) {
        const std::string path = base + extension;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != 0)
            result = 0;
    }
    return result;
}
