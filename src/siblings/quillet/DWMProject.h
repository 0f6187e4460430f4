// DWMProject: the curve aliases of a project (default curves and their member curves).
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <map>
#include <string>
#include <vector>

/// A default curve: an alias and the curves that stand for it, in preference order.
class CDWMDefaultCurve
{
public:
    const CString& GetName() const { return m_strName; }
    const CStringArray& GetCurveNames() const { return m_curves; }

    CString m_strName;
    CStringArray m_curves;
};

class DWMProject
{
public:
    /// Reads the aliases of the current project database (table CurveAliases). False when
    /// there is none or the reading fails (reported).
    BOOL Load();
    /// The default curve of an alias (exact name); null when there is none.
    const CDWMDefaultCurve* GetDefaultCurve(const char* alias) const;
    /// The names of all default curves, in name order.
    void GetDefaultCurveNames(CStringArray& names) const;

private:
    std::map<std::string, CDWMDefaultCurve> m_curves;
};
