// CORVStatistics: the statistics of a numeric field of a sheet's records.
#pragma once

#include "platform/win/WinTypes.h"

/// Count, minimum, maximum, standard deviation, sum and mean of a field. A new (or reset)
/// record is empty: count 0, minimum the largest finite double, maximum its negative, the
/// rest 0, so that the first value taken in sets both minimum and maximum.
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
    bool IsEmpty() const { return m_nCount == 0; }

    LONG GetCount() const { return m_nCount; }
    double GetMinimum() const { return m_dMinimum; }
    double GetMaximum() const { return m_dMaximum; }
    double GetStdDeviation() const { return m_dStdDeviation; }
    double GetSum() const { return m_dSum; }
    double GetMean() const { return m_dMean; }

    void SetCount(LONG count) { m_nCount = count; }
    void SetMinimum(double value) { m_dMinimum = value; }
    void SetMaximum(double value) { m_dMaximum = value; }
    void SetStdDeviation(double value) { m_dStdDeviation = value; }
    void SetSum(double value) { m_dSum = value; }
    void SetMean(double value) { m_dMean = value; }

private:
    LONG m_nCount = 0;
    double m_dMinimum = 1.7976931348623157e308;
    double m_dMaximum = -1.7976931348623157e308;
    double m_dStdDeviation = 0.0;
    double m_dSum = 0.0;
    double m_dMean = 0.0;
};
