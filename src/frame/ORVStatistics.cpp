/*
 * Folds values one at a time into running totals, deriving the mean afresh from sum and count.
 */
#include "frame/ORVStatistics.h"

void CORVStatistics::AddValue(double value)
{
    ++m_count;
    m_sum += value;
    if (m_maximum < value)
        m_maximum = value;
    // Not an else branch: a first value of 5 is both above -DBL_MAX and below DBL_MAX.
    if (m_minimum > value)
        m_minimum = value;
    m_mean = m_sum / m_count;
}
