/*
 * Converts coordinates between two systems through PROJ. Each setter stores its system and calls
 * update(), which resolves the pair into a shared operation and records the outcome; the forward()
 * overloads only read that operation. The systems may be set in either order, but until both are
 * usable forward() gives back the recorded code. The list overload runs the array overload on the
 * list's own storage and then rebinds the list.
 */
#include "siblings/cobrant/TTransform.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/CobrantPrivate.h"
#include "siblings/cobrant/TXYZPts.h"

#include <cmath>

namespace {

// PROJ marks a point it could not transform with HUGE_VAL; NaN and infinities count as failures
// too. Only x and y are tested, not z.
bool Failed(const PJ_COORD& c)
{
    return c.xyzt.x == HUGE_VAL || c.xyzt.y == HUGE_VAL || !std::isfinite(c.xyzt.x) || !std::isfinite(c.xyzt.y);
}

// Takes the error number and clears it on the operation, so that it is not reported again for a
// later point. A failure without a number still gives a non-zero code.
int PointError(PJ* op)
{
    int code = proj_errno(op);
    proj_errno_reset(op);
    return code != 0 ? code : cobrant::kPointNotTransformed;
}

} // namespace

CTTransform::CTTransform() : m_initError(cobrant::kBadSourceSystem) {}
CTTransform::CTTransform(const CTTransform& other) = default;
CTTransform& CTTransform::operator=(const CTTransform& other) = default;
CTTransform::~CTTransform() = default;

int CTTransform::setSourceSystem(const CTCoordSys& source)
{
    m_source = source;
    m_hasSource = source.isInitialized() != 0;
    update();
    if (!m_hasSource)
        return cobrant::kBadSourceSystem;
    // With no target yet this is a success, although getInitError() already gives
    // kBadTargetSystem.
    return m_hasTarget ? m_initError : cobrant::kSuccess;
}

int CTTransform::setTargetSystem(const CTCoordSys& target)
{
    m_target = target;
    m_hasTarget = target.isInitialized() != 0;
    update();
    if (!m_hasTarget)
        return cobrant::kBadTargetSystem;
    return m_hasSource ? m_initError : cobrant::kSuccess;
}

void CTTransform::update()
{
    // Dropped first, so that a missing system or a failed resolve cannot leave the operation of
    // the previous pair in use.
    m_op.reset();
    if (!m_hasSource)
        m_initError = cobrant::kBadSourceSystem;
    else if (!m_hasTarget)
        m_initError = cobrant::kBadTargetSystem;
    else
        m_initError = cobrant_detail::ResolveOperation(*m_source.m_crs, *m_target.m_crs, m_op);
}

int CTTransform::forward(double x, double y, double z, double& outX, double& outY, double& outZ) const
{
    if (!m_op)
        return m_initError != 0 ? m_initError : cobrant::kFailure;
    if (m_op->identity) {
        outX = x;
        outY = y;
        outZ = z;
        return cobrant::kSuccess;
    }
    PJ* op = m_op->op->pj;
    // kUnsetZ is a marker, not a height: the engine gets 0.0 in its place and the marker is put
    // back afterwards. HUGE_VAL as the fourth coordinate means no time is given.
    const bool hasZ = z != kUnsetZ;
    PJ_COORD c = proj_coord(x, y, hasZ ? z : 0.0, HUGE_VAL);
    c = proj_trans(op, PJ_FWD, c);
    if (Failed(c))
        return PointError(op);
    outX = c.xyzt.x;
    outY = c.xyzt.y;
    outZ = hasZ ? c.xyzt.z : kUnsetZ;
    return cobrant::kSuccess;
}

int CTTransform::forward(XYZPt* points, std::size_t count) const
{
    if (!m_op)
        return m_initError != 0 ? m_initError : cobrant::kFailure;
    if (m_op->identity)
        return cobrant::kSuccess;
    PJ* op = m_op->op->pj;
    // Point by point: each point decides for itself whether it has a z (an unset z must
    // not take part in a datum shift), and a failing point keeps its values. This is no
    // slower than the engine's strided bulk call, which also works point by point.
    int firstError = cobrant::kSuccess;
    for (std::size_t i = 0; i < count; ++i) {
        XYZPt& p = points[i];
        const bool hasZ = p.z != kUnsetZ;
        PJ_COORD c = proj_trans(op, PJ_FWD, proj_coord(p.x, p.y, hasZ ? p.z : 0.0, HUGE_VAL));
        if (Failed(c)) {
            if (firstError == cobrant::kSuccess)
                firstError = PointError(op);
            continue;
        }
        p.x = c.xyzt.x;
        p.y = c.xyzt.y;
        if (hasZ)
            p.z = c.xyzt.z;
    }
    return firstError;
}

int CTTransform::forward(CTXYZPts& points) const
{
    if (!m_op)
        return m_initError != 0 ? m_initError : cobrant::kFailure;
    int code = forward(points.GetData(), static_cast<std::size_t>(points.GetSize()));
    // An identity operation also succeeds, so the list then takes the target system with its
    // values unchanged.
    if (code == cobrant::kSuccess)
        points.SetCoordSys(m_target);
    return code;
}
