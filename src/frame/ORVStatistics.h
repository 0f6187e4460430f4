// Statistics of a numeric field of a sheet's records.
#pragma once

#include <cfloat>

/// Count, minimum, maximum, standard deviation, sum and mean of a field. A new record is
/// empty: count 0, minimum +DBL_MAX and maximum -DBL_MAX (so that the first value sets
/// both), sum, mean and deviation 0.
class CORVStatistics
{
public:
    virtual ~CORVStatistics() = default;

    long m_count = 0;
    double m_minimum = DBL_MAX;
    double m_maximum = -DBL_MAX;
    double m_stdDev = 0.0;
    double m_sum = 0.0;
    double m_mean = 0.0;
};
