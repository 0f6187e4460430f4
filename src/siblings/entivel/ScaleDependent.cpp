/*
 * Keeps two pairs of display-scale limits, one for objects and one for text, and answers whether a
 * scale falls between them. The static helpers hold the rules once and take the pair as arguments;
 * the public methods only choose which pair to pass. A setter stores its condition only after the
 * matching check accepts it, so setters cannot push a minimum above its maximum.
 */
#include "siblings/entivel/ScaleDependent.h"

#include "siblings/entivel/EntivelArchive.h"

#include <cmath>

BOOL CScaleDependent::IsValidScaleType(int kind)
{
    return kind == mpScaleRatio;
}

BOOL CScaleDependent::IsWithin(const Condition& min, const Condition& max, double scale)
{
    // Both ends are inclusive: with limits 1000 and 5000, scales 1000 and 5000 are drawn and 999
    // is not.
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
    // The finiteness test is needed because NaN compares false with everything and would pass the
    // tests that follow.
    if (!IsValidScaleType(kind) || !std::isfinite(value) || value <= 0.0)
        return FALSE;
    // Only the opposite limit matters, as the limit being set is replaced. To move 1000..5000 to
    // 10000..20000 the maximum must therefore be set first, since a minimum of 10000 is refused
    // while the maximum is 5000.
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

// Record: version byte (1); for the minimum, maximum, minimum text and maximum text
// conditions in this order a set flag (byte), kind (32-bit) and value (double); then the
// print-without-conditions switch (32-bit).
void CScaleDependent::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    SerializeVersion(ar, 1);
    // Storing and loading both follow this array, so its order is part of the record format.
    Condition* conditions[] = {&m_Min, &m_Max, &m_MinText, &m_MaxText};
    if (ar.IsStoring()) {
        for (const Condition* c : conditions)
            ar << c->set << static_cast<LONG>(c->kind) << c->value;
        ar << static_cast<LONG>(m_bIgnoreForPrint);
        return;
    }
    // Values go into temporaries first, so an archive exception halfway leaves the object as it
    // was.
    Condition read[4];
    for (Condition& c : read) {
        LONG kind = 0;
        c.set = ReadFlag(ar);
        ar >> kind >> c.value;
        c.kind = kind;
    }
    LONG ignore = 0;
    ar >> ignore;
    for (int i = 0; i < 4; ++i)
        *conditions[i] = read[i];
    m_bIgnoreForPrint = ignore ? TRUE : FALSE;
}
