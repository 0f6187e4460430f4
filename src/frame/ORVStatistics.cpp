#include "frame/ORVStatistics.h"

void CORVStatistics::AddValue(double value)
{
    ++m_nCount;
    m_dSum += value;
    if (m_dMaximum < value)
        m_dMaximum = value;
    if (m_dMinimum > value)
        m_dMinimum = value;
    m_dMean = m_dSum / m_nCount;
}
