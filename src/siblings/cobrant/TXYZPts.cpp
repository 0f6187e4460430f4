/*
 * Keeps a point list and its coordinate system in step: Transform builds a temporary CTTransform,
 * which rewrites the points in place and then calls SetCoordSys on the list.
 */
#include "siblings/cobrant/TXYZPts.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TTransform.h"

int CTXYZPts::SetCoordSys(const CTCoordSys& system)
{
    if (!system.isInitialized())
        return cobrant::kNoCoordSys;
    m_coordSys = system;
    return cobrant::kSuccess;
}

int CTXYZPts::Transform(const CTCoordSys& system)
{
    if (!system.isInitialized() || !m_coordSys.isInitialized())
        return cobrant::kNoCoordSys;
    CTTransform transform;
    transform.setSourceSystem(m_coordSys);
    // With the source already set, this call returns the result of resolving the pair.
    if (int code = transform.setTargetSystem(system); code != cobrant::kSuccess)
        return code;
    return transform.forward(*this);
}

int CTXYZPts::Add(const XYZPt& point)
{
    m_points.push_back(point);
    return static_cast<int>(m_points.size()) - 1;
}

void CTXYZPts::RemoveAt(int index)
{
    // An index outside the list is ignored.
    if (index >= 0 && index < GetSize())
        m_points.erase(m_points.begin() + index);
}
