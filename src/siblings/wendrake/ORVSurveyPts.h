// CORVSurveyPts: a well's deviation survey and the down-hole positions it gives.
#pragma once

#include "platform/mfc/String.h"

#include <vector>

class CDatabase;

/// One survey station: measured depth, inclination from vertical and azimuth from north
/// (degrees, clockwise).
struct CORVSurveyPoint
{
    double md = 0.0;
    double inclination = 0.0;
    double azimuth = 0.0;
};

/// The stations of one well, ordered by measured depth. Positions come from the minimum
/// curvature method; the surface (measured depth 0, vertical) is the implied first station
/// when the survey starts below it.
class CORVSurveyPts
{
public:
    void RemoveAll() { m_points.clear(); }
    /// Adds a station; stations are kept in measured-depth order.
    void Add(double md, double inclination, double azimuth);
    int GetSize() const { return static_cast<int>(m_points.size()); }
    const CORVSurveyPoint& GetAt(int index) const { return m_points.at(static_cast<size_t>(index)); }
    /// True when some station leaves the vertical.
    bool IsDeviated() const;

    /// Reads the stations of a well from the project database (table DeviationSurveys).
    /// Throws CDBException* when the reading fails.
    void Load(CDatabase& db, const CString& wellId);

    /// The position at depth: tvd (true vertical depth below the surface), east and north
    /// offsets from the surface location, in the depth unit. depthIsTvd: depth is a true
    /// vertical depth instead of a measured depth. beyond: the depth lies below the last
    /// station (the last station's direction is held). False without stations, for a
    /// negative depth, or for a vertical depth the well never reaches.
    bool CalcDownHoleLocation(double depth, double& tvd, double& east, double& north, bool& beyond,
                              bool depthIsTvd) const;

private:
    struct Position
    {
        double md, tvd, east, north;
        double t[3]; // unit tangent: north, east, down
    };
    std::vector<Position> Stations() const;
    static Position Advance(const Position& from, const double t2[3], double length);

    std::vector<CORVSurveyPoint> m_points;
};
