#include "siblings/cobrant/TTransform.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/CobrantPrivate.h"
#include "siblings/cobrant/TXYZPts.h"

#include <cmath>

namespace {

bool Failed(const PJ_COORD& c)
{
    return c.xyzt.x == HUGE_VAL || c.xyzt.y == HUGE_VAL || !std::isfinite(c.xyzt.x) || !std::isfinite(c.xyzt.y);
}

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
    if (m_op->identity || count == 0)
        return cobrant::kSuccess;
    PJ* op = m_op->op->pj;

    // Points with and without z go through the engine separately: an unset z must not
    // take part in a datum shift.
    std::size_t withZ = 0;
    for (std::size_t i = 0; i < count; ++i)
        withZ += points[i].z != kUnsetZ;

    int firstError = cobrant::kSuccess;
    auto runBatch = [&](std::size_t first, std::size_t n, bool useZ) {
        // Keep the originals, so that a failing point keeps its old values.
        constexpr std::size_t kChunk = 4096;
        XYZPt saved[kChunk];
        for (std::size_t start = first; start < first + n; start += kChunk) {
            std::size_t m = std::min(kChunk, first + n - start);
            XYZPt* p = points + start;
            std::copy(p, p + m, saved);
            proj_trans_generic(op, PJ_FWD, &p->x, sizeof(XYZPt), m, &p->y, sizeof(XYZPt), m,
                               useZ ? &p->z : nullptr, useZ ? sizeof(XYZPt) : 0, useZ ? m : 0, nullptr, 0, 0);
            for (std::size_t i = 0; i < m; ++i) {
                if (p[i].x == HUGE_VAL || p[i].y == HUGE_VAL || !std::isfinite(p[i].x) || !std::isfinite(p[i].y)) {
                    if (firstError == cobrant::kSuccess)
                        firstError = PointError(op);
                    p[i] = saved[i];
                }
            }
        }
    };

    if (withZ == count || withZ == 0) {
        runBatch(0, count, withZ == count);
    } else {
        // Mixed list: runs of equal kind go through the engine together.
        std::size_t start = 0;
        while (start < count) {
            bool kind = points[start].z != kUnsetZ;
            std::size_t end = start + 1;
            while (end < count && (points[end].z != kUnsetZ) == kind)
                ++end;
            runBatch(start, end - start, kind);
            start = end;
        }
    }
    return firstError;
}

int CTTransform::forward(CTXYZPts& points) const
{
    if (!m_op)
        return m_initError != 0 ? m_initError : cobrant::kFailure;
    int code = forward(points.GetData(), static_cast<std::size_t>(points.GetSize()));
    if (code == cobrant::kSuccess)
        points.SetCoordSys(m_target);
    return code;
}
