// CTXYZPts: a list of points bound to a coordinate system.
#pragma once

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/trelloc/XYZPt.h"

#include <vector>

/// A point list with the system its coordinates are in. Shape classes of other
/// libraries derive from it.
class CTXYZPts
{
public:
    CTXYZPts() = default;
    CTXYZPts(const CTXYZPts&) = default;
    CTXYZPts& operator=(const CTXYZPts&) = default;
    virtual ~CTXYZPts() = default;

    /// Binds the list to a system without changing the points. Returns 0, or
    /// kNoCoordSys for a system that is not initialised (the list keeps its system).
    int SetCoordSys(const CTCoordSys& system);
    const CTCoordSys& GetCoordSys() const { return m_coordSys; }
    /// Transforms every point into system, which the list then takes. Returns 0;
    /// kNoCoordSys (247) when either system is not initialised; else the transform's code
    /// (points that failed keep their values and the list keeps its system).
    int Transform(const CTCoordSys& system);

    int GetSize() const { return static_cast<int>(m_points.size()); }
    bool IsEmpty() const { return m_points.empty(); }
    /// The point at index (0 is the first); index must be below GetSize().
    const XYZPt& GetAt(int index) const { return m_points.at(static_cast<size_t>(index)); }
    XYZPt& ElementAt(int index) { return m_points.at(static_cast<size_t>(index)); }
    void SetAt(int index, const XYZPt& point) { m_points.at(static_cast<size_t>(index)) = point; }
    /// Appends a point; returns its index.
    int Add(const XYZPt& point);
    int Add(double x, double y, double z = kUnsetZ) { return Add(XYZPt{x, y, z}); }
    void RemoveAt(int index);
    void RemoveAll() { m_points.clear(); }

    XYZPt* GetData() { return m_points.data(); }
    const XYZPt* GetData() const { return m_points.data(); }

private:
    std::vector<XYZPt> m_points;
    CTCoordSys m_coordSys;
};
