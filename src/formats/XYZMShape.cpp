/*
 * Carries transforms and box growth down from shape to part to point, and error codes back up. A
 * failure ends the walk at once and nothing is rolled back, so a caller that needs the old
 * coordinates must keep a copy.
 */
#include "formats/XYZMShape.h"

#include "formats/ShapeExtents.h"

long CXYZMPt::Transform(IPointTransform& transform)
{
    // Starting from the old coordinates keeps x and y unchanged if the transform fails without
    // writing its outputs; the results are stored whatever the code.
    double outX = x, outY = y, outZ = z;
    const long code = transform.forward(x, y, z, outX, outY, outZ);
    // The transform writes x and y back; the z it returns is dropped, m is untouched.
    x = outX;
    y = outY;
    return code;
}

void CXYZMPt::GrowExtents(double minPt[3], double maxPt[3]) const
{
    const double point[3] = {x, y, z};
    ShapeExtents::UpdateBounds(point, minPt, maxPt);
}

long CXYZMPts::Transform(IPointTransform& transform)
{
    for (CXYZMPt& point : *this)
    {
        const long code = point.Transform(transform);
        if (code != 0)
            return code;
    }
    return 0;
}

void CXYZMPts::GrowExtents(double minPt[3], double maxPt[3]) const
{
    for (const CXYZMPt& point : *this)
        point.GrowExtents(minPt, maxPt);
}

bool CXYZMShape::HasPoints() const
{
    for (const CXYZMPts& part : *this)
        if (!part.empty())
            return true;
    return false;
}

long CXYZMShape::GetPointCount() const
{
    long count = 0;
    for (const CXYZMPts& part : *this)
        count += static_cast<long>(part.size());
    return count;
}

bool CXYZMShape::GetFirstPoint(double* x, double* y) const
{
    // Only the first part is looked at: when it is empty the answer is false, even if a later part
    // has points.
    if (empty() || front().empty())
        return false;
    if (x)
        *x = front().front().x;
    if (y)
        *y = front().front().y;
    return true;
}

bool CXYZMShape::GetCorners(CXYZMPts& corners) const
{
    if (empty() || front().size() < 4)
        return false;
    corners.assign(front().begin(), front().begin() + 4);
    return true;
}

bool CXYZMShape::SetCorners(const CXYZMPts& corners)
{
    if (empty() || front().size() < 4 || corners.size() < 4)
        return false;
    // The whole part is replaced, so a closed ring of five points is left with four.
    front().assign(corners.begin(), corners.begin() + 4);
    return true;
}

long CXYZMShape::Transform(IPointTransform& transform, double* maxPt, double* minPt)
{
    for (CXYZMPts& part : *this)
    {
        const long code = part.Transform(transform);
        if (code != 0)
            return code;
    }
    // Growing waits until every part has succeeded, so an error leaves the box as it was.
    if (maxPt && minPt)
        for (const CXYZMPts& part : *this)
            part.GrowExtents(minPt, maxPt);
    return 0;
}
