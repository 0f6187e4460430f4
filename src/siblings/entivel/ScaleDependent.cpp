#include "siblings/entivel/ScaleDependent.h"

#include <cmath>

BOOL CScaleDependent::IsValidScaleType(int kind)
{
    return kind == mpScaleRatio;
}

BOOL CScaleDependent::IsWithin(const Condition& min, const Condition& max, double scale)
{
    if (min.set && scale < min.value)
        return FALSE;
    if (max.set && scale > max.value)
        return FALSE;
    return TRUE;
}

BOOL CScaleDependent::Get(const Condition& c, int& kind, double& value)
{
    if (!c.set)
        return FALSE;
    kind = c.kind;
    value = c.value;
    return TRUE;
}

BOOL CScaleDependent::IsOkay(int kind, double value, const Condition& min, const Condition& max, bool settingMin)
{
    if (!IsValidScaleType(kind) || !std::isfinite(value) || value <= 0.0)
        return FALSE;
    if (settingMin && max.set && value > max.value)
        return FALSE;
    if (!settingMin && min.set && value < min.value)
        return FALSE;
    return TRUE;
}

BOOL CScaleDependent::IsOkayMin(int kind, double value, bool layer) const
{
    return layer ? IsOkay(kind, value, m_Min, m_Max, true) : IsOkay(kind, value, m_MinText, m_MaxText, true);
}

BOOL CScaleDependent::IsOkayMax(int kind, double value, bool layer) const
{
    return layer ? IsOkay(kind, value, m_Min, m_Max, false) : IsOkay(kind, value, m_MinText, m_MaxText, false);
}

BOOL CScaleDependent::SetMinVisParms(int kind, double value)
{
    if (!IsOkayMin(kind, value, true))
        return FALSE;
    m_Min = {true, kind, value};
    return TRUE;
}

BOOL CScaleDependent::SetMaxVisParms(int kind, double value)
{
    if (!IsOkayMax(kind, value, true))
        return FALSE;
    m_Max = {true, kind, value};
    return TRUE;
}

BOOL CScaleDependent::SetMinTextVisParms(int kind, double value)
{
    if (!IsOkayMin(kind, value, false))
        return FALSE;
    m_MinText = {true, kind, value};
    return TRUE;
}

BOOL CScaleDependent::SetMaxTextVisParms(int kind, double value)
{
    if (!IsOkayMax(kind, value, false))
        return FALSE;
    m_MaxText = {true, kind, value};
    return TRUE;
}

bool CScaleDependent::operator==(const CScaleDependent& other) const
{
    return m_Min == other.m_Min && m_Max == other.m_Max && m_MinText == other.m_MinText &&
           m_MaxText == other.m_MaxText && m_bIgnoreForPrint == other.m_bIgnoreForPrint;
}
