// The project's depth unit and the user defaults that the well queries use.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/MapSizeUnits.h"

class CDatabase;

/// The user defaults of the project (table ProjectSettings, names below), each with a default
/// when the project does not set it.
class CORVUserDefaultsImpl
{
public:
    /// Reads the defaults from the current project database; missing values keep their
    /// defaults. False when there is no project database.
    BOOL Load();
    /// Reads them from db.
    void Load(CDatabase& db);

    /// "Workover Table": 1 "Workovers", 2 "Workovers12", 3 "WorkoversCAP".
    int m_nWorkoverTable = 1;
    /// "Depth Reference": what the depth comparisons of well data compare, "MD" (measured
    /// depth) or "TVDSS" (the data's own number).
    CString m_strDepthReference = "TVDSS";
    /// "Source Priority List": the list that orders the sources of reserves.
    CString m_strSourcePriorityList = "Default";

    /// The workover table of the choice; "" for any other choice.
    CString GetWorkoverTableName() const;
};

/// The project's units.
class CORVUnitsObjectImpl
{
public:
    /// Reads "Depth Unit" ("feet" or "meters", default feet) from the current project database.
    BOOL Load();
    /// True when project depths are in feet.
    bool DepthProjectIsFeet() const { return m_bDepthFeet; }
    void SetDepthProjectIsFeet(bool feet) { m_bDepthFeet = feet; }

    bool m_bDepthFeet = true;
};

/// The project depth unit as a length-unit code (mpFeet or mpMeters).
mpMapSizeUnits GetProjectDepthUnit();
