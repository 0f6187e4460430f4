// Range and box growth and the spatial-index files of a shapefile set.
#include "sheets/MoBounds.h"

#include <cerrno>
#include <cfloat>
#include <string>

#include <unistd.h>

int UpdateMinMax(double value, double& min, double& max)
{
    if (value == DBL_MAX || value == -DBL_MAX || value == static_cast<double>(FLT_MAX))
        return 0;
    if (min == DBL_MAX && max == -DBL_MAX) {
        min = value;
        max = value;
        return 1;
    }
    int changed = 0;
    if (value < min) {
        min = value;
        changed = 1;
    }
    if (value > max) {
        max = value;
        changed = 1;
    }
    return changed;
}

int UpdateBounds(const double* point, double* min, double* max)
{
    int changed = 0;
    if (min[0] == DBL_MAX && min[1] == DBL_MAX && max[0] == -DBL_MAX && max[1] == -DBL_MAX) {
        min[0] = max[0] = point[0];
        min[1] = max[1] = point[1];
        changed = 1;
    } else {
        for (int axis = 0; axis < 2; ++axis) {
            if (point[axis] < min[axis]) {
                min[axis] = point[axis];
                changed = 1;
            }
            if (point[axis] > max[axis]) {
                max[axis] = point[axis];
                changed = 1;
            }
        }
    }
    if (point[2] != DBL_MAX && UpdateMinMax(point[2], min[2], max[2]))
        changed = 1;
    return changed;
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
