// CORVStatistics: the statistics of a numeric field of a sheet's records.
#pragma once

#include "platform/win/WinTypes.h"

#include <cfloat>

/// Count, minimum, maximum, standard deviation, sum and mean of a field. A new (or reset)
/// record is empty: count 0, minimum +DBL_MAX, maximum -DBL_MAX, the rest 0, so that the
/// first value taken in sets both minimum and maximum.
class CORVStatistics
{
public:
    CORVStatistics() = default;
    virtual ~CORVStatistics() = default;
    CORVStatistics(const CORVStatistics&) = default;
    CORVStatistics& operator=(const CORVStatistics&) = default;

    /// Back to the empty record.
    void Reset() { *this = CORVStatistics(); }
    /// Takes one more value in: count, sum and mean, and minimum and maximum (a value that
    /// does not compare, such as a NaN, changes neither). The deviation is left as it is; it
    /// needs all values and is set by whoever has them.
    void AddValue(double value);
    /// True while no value was taken in.
    bool IsEmpty() const { return m_count == 0; }

    LONG GetCount() const { return m_count; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    double GetStdDeviation() const { return m_stdDev; }
    double GetSum() const { return m_sum; }
    double GetMean() const { return m_mean; }

    // The fields, in the order the record keeps them.
    LONG m_count = 0;
    double m_minimum = DBL_MAX;
    double m_maximum = -DBL_MAX;
    double m_stdDev = 0.0;
    double m_sum = 0.0;
    double m_mean = 0.0;
};
