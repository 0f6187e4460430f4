// CORVCurveDataFactory: the log-curve data of the current project.
#pragma once

class DWMProject;

class CORVCurveDataFactory
{
public:
    /// Prepares the curve project of the current project database. Returns 0 on success, 1
    /// without a project database. The flags and mode are accepted for the callers' sake.
    static int InitProject(bool loadAliases, bool loadCurves, int mode);
    /// The curve project (read on first use after the project changes); null without a
    /// project database. Not owned by the caller.
    static DWMProject* GetDWMProject();
};
