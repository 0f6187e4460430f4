// Visibility conditions: the display scales between which a layer, an entity type or their
// text is drawn.
#pragma once

#include "siblings/entivel/EntivelTypes.h"

class CArchive;

/// Minimum and maximum display-scale conditions, one pair for the objects and one for their
/// text, and the switch that prints without conditions.
///
/// Scales are given as the denominator N of 1:N (kind mpScaleRatio). An object is visible at
/// scale s when s is at least its minimum condition and at most its maximum condition; a
/// missing condition does not limit. Setters refuse (answer 0, nothing changes) a kind that is
/// not valid, a value that is not a positive finite number, and a minimum above the maximum
/// of the same pair (or a maximum below the minimum).
class CScaleDependent
{
public:
    CScaleDependent() = default;
    virtual ~CScaleDependent() = default;
    CScaleDependent(const CScaleDependent&) = default;
    CScaleDependent& operator=(const CScaleDependent&) = default;

    static BOOL IsValidScaleType(int kind);

    BOOL IsLayerVisible(double scale) const { return IsWithin(m_Min, m_Max, scale); }
    BOOL IsTextVisible(double scale) const { return IsWithin(m_MinText, m_MaxText, scale); }

    /// Getters: TRUE with the condition's kind and value; FALSE, outputs untouched, when unset.
    BOOL GetMinVisParms(int& kind, double& value) const { return Get(m_Min, kind, value); }
    BOOL GetMaxVisParms(int& kind, double& value) const { return Get(m_Max, kind, value); }
    BOOL GetMinTextVisParms(int& kind, double& value) const { return Get(m_MinText, kind, value); }
    BOOL GetMaxTextVisParms(int& kind, double& value) const { return Get(m_MaxText, kind, value); }

    /// Setters: non-zero when the condition was taken, 0 when refused.
    BOOL SetMinVisParms(int kind, double value);
    BOOL SetMaxVisParms(int kind, double value);
    BOOL SetMinTextVisParms(int kind, double value);
    BOOL SetMaxTextVisParms(int kind, double value);

    void RemoveMinVisCond() { m_Min = {}; }
    void RemoveMaxVisCond() { m_Max = {}; }
    void RemoveMinTextCond() { m_MinText = {}; }
    void RemoveMaxTextCond() { m_MaxText = {}; }

    /// Whether a minimum (maximum) condition would be accepted: for the objects when
    /// layer is true, for the text otherwise.
    BOOL IsOkayMin(int kind, double value, bool layer) const;
    BOOL IsOkayMax(int kind, double value, bool layer) const;

    BOOL GetIgnoreVisForPrint() const { return m_bIgnoreForPrint; }
    void SetIgnoreVisForPrint(BOOL ignore) { m_bIgnoreForPrint = ignore ? TRUE : FALSE; }

    /// True when no condition is set.
    bool IsEmpty() const { return !m_Min.set && !m_Max.set && !m_MinText.set && !m_MaxText.set; }

    void Serialize(CArchive& ar);

    bool operator==(const CScaleDependent& other) const;
    bool operator!=(const CScaleDependent& other) const { return !(*this == other); }

private:
    struct Condition
    {
        bool set = false;
        int kind = mpScaleRatio;
        double value = 0.0;
        bool operator==(const Condition&) const = default;
    };

    static BOOL IsWithin(const Condition& min, const Condition& max, double scale);
    static BOOL Get(const Condition& c, int& kind, double& value);
    static BOOL IsOkay(int kind, double value, const Condition& min, const Condition& max, bool settingMin);

    Condition m_Min;
    Condition m_Max;
    Condition m_MinText;
    Condition m_MaxText;
    BOOL m_bIgnoreForPrint = FALSE;
};
