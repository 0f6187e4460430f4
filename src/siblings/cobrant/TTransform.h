// CTTransform: transforms coordinates from a source system into a target system.
#pragma once

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/trelloc/XYZPt.h"

#include <cstddef>
#include <memory>

class CTXYZPts;

namespace cobrant_detail {
struct OpInfo;
}

/// A transformation between two systems. The operation for a pair of systems is made
/// once by the library and shared by every transform of that pair. Coordinates are in
/// easting/northing (longitude/latitude) order; a z of DBL_MAX is "no z" and stays so.
class CTTransform
{
public:
    CTTransform();
    CTTransform(const CTTransform& other);
    CTTransform& operator=(const CTTransform& other);
    ~CTTransform();

    /// Sets the source system. Returns 0, kBadSourceSystem (287) for a system that is
    /// not initialised, or, when the target is set, the result of making the operation.
    int setSourceSystem(const CTCoordSys& source);
    /// Sets the target system. Returns 0, kBadTargetSystem (288), or, when the source is
    /// set, the result of making the operation (kNotCompatible when none joins them).
    int setTargetSystem(const CTCoordSys& target);
    /// 0 when the transform is usable; else 287, 288 or the code of making the operation.
    int getInitError() const { return m_initError; }

    const CTCoordSys& getSourceSystem() const { return m_source; }
    const CTCoordSys& getTargetSystem() const { return m_target; }

    /// Transforms one point. Returns 0; getInitError() when not usable; the engine's
    /// error number (or kPointNotTransformed) for a point that does not transform,
    /// leaving the outputs untouched.
    int forward(double x, double y, double z, double& outX, double& outY, double& outZ) const;
    /// Transforms count points in place. Stops at nothing: every point that transforms
    /// is written; returns 0, or the code of the first point that failed (that point
    /// keeps its old values).
    int forward(XYZPt* points, std::size_t count) const;
    /// Transforms a point list in place; non-zero on failure. The list's system becomes
    /// the target system when every point transformed.
    int forward(CTXYZPts& points) const;

private:
    void update();

    CTCoordSys m_source;
    CTCoordSys m_target;
    std::shared_ptr<const cobrant_detail::OpInfo> m_op;
    int m_initError = 0;
    bool m_hasSource = false;
    bool m_hasTarget = false;
};
