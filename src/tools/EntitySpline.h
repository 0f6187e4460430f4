// CEntitySpline: smooths the outline of a line or polygon entity with a piecewise cubic
// Hermite curve through its nodes.
#pragma once

#include "siblings/entivel/EntivelTypes.h"

#include <memory>
#include <vector>

class CEntity;
class CTXYZPts;

/// Threads a cubic Hermite curve through an entity's nodes, parameterised by chord length,
/// with Bessel slopes scaled by a tension, sampled at a fixed step along the chords. Every
/// interior node is itself a point of the result. The result is offered as a point list, as
/// a replacement for the entity's nodes, or as a distance from a point.
class CEntitySpline
{
public:
    CEntitySpline();
    virtual ~CEntitySpline();
    CEntitySpline(const CEntitySpline&) = delete;
    CEntitySpline& operator=(const CEntitySpline&) = delete;

    /// Sets the smoothing level (0 to 5; the tension becomes level / 5; any other level keeps
    /// level and tension) and the sampling step in map length. The step is widened by
    /// 5 / level in whole numbers (5, 2, 1, 1, 1 for levels 1 to 5) unless the level is 0.
    void Setup(int level, double step);

    /// Builds the smoothed curve of a line (kind 1) or polygon (kind 2) entity with at least
    /// three distinct nodes; asPolygon makes a line's curve a polygon. False, with no curve
    /// kept, for a null entity, an entity with an annotation drawing object, another kind,
    /// fewer than three distinct nodes, a step that is not positive, or a walk that cannot
    /// go on (chord parameters too far apart in magnitude to be told apart).
    bool ApplySpline(const CEntity* entity, bool asPolygon);

    /// The curve of the last successful apply, null when there is none; kind gets its
    /// geometry (1 line, 2 polygon). Owned by the spline: valid until the next apply or the
    /// spline's destruction.
    CTXYZPts* GetSplinedObject(mpGeometryTypes& kind) const;

    /// Replaces all the entity's nodes by one node (x, y, z 0) per point of the curve, in one
    /// part. Without a curve the entity is left as it is.
    void ReplaceGeometry(CEntity* entity) const;

    /// The distance from the point to the curve's outline; the largest double when there is
    /// no curve of at least three points.
    double DistanceToSpline(double x, double y) const;

protected:
    /// A slope in X and Y along the chord parameter.
    struct Slope
    {
        double x = 0.0;
        double y = 0.0;
    };
    void FreeSplinedObject();
    /// Bessel slopes at the two inner points of a window from its three chord slopes and four
    /// parameters, scaled by the tension; 0 on success, 1 when either pair of neighbouring
    /// intervals is too short.
    int GetBesselSlopes(const Slope& m0, const Slope& m1, const Slope& m2, double t0, double t1, double t2,
                        double t3, Slope& s1, Slope& s2) const;
    /// The cubic on [t1, t2] with values p1, p2 and derivatives s1, s2, at t. 0 on success,
    /// 1 when the interval is too short.
    static int HermiteCubic(double t1, double t2, double p1, double p2, double s1, double s2, double t,
                            double& out);

private:
    /// A control point: the location (z always 0) and the chord length from the previous one.
    struct ControlPt
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        double distance = 0.0;
    };

    bool GetSplineControlPts(const CEntity& entity);
    bool ThreadSpline();
    /// Appends the point unless it lies on the last appended one.
    void AddCurvePoint(double x, double y);

    mpGeometryTypes m_nGeometry = mpLine;
    std::unique_ptr<CTXYZPts> m_pSplinedObject;
    int m_nSmoothingLevel = 0;
    std::vector<ControlPt> m_ControlPts; // index 0 and the last are phantoms
    int m_nAddControlPts = 1;
    double m_dSamplingStep = 0.0;
    double m_dTension = 0.0;
    double m_dTolerance = 1e-15;
};
