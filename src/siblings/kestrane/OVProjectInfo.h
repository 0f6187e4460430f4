// COVProjectInfo: the project the host has open (or none), as the layer code asks for it.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"

#include <map>

/// One area of interest of a project: its name and extents.
class COVAoiItemData
{
public:
    COVAoiItemData() = default;
    COVAoiItemData(const CString& name, const CTExtents& extents) : m_strName(name), m_Extents(extents) {}
    virtual ~COVAoiItemData() = default;

    const CString& Name() const { return m_strName; }
    /// The area's extents, in the system they were given in.
    const CTExtents& Extents() const { return m_Extents; }

private:
    CString m_strName;
    CTExtents m_Extents;
};

/// Everything the host tells about the project it opens.
struct COVProjectSettings
{
    /// The project folder.
    CString path;
    CString name;
    /// The machine that holds the project; empty for a local project.
    CString host;
    /// The project database is of the KV kind (Oracle dialect; else the Sybase dialect).
    bool kvProject = false;
    CTCoordSys displayCoordSys;
    CTCoordSys databaseCoordSys;
    /// The project's extents, in any system.
    CTExtents extents;
    /// The logical extents; when not initialised, the extents stand in for them.
    CTExtents logicalExtents;
    /// The areas of interest by name (looked up ignoring case).
    std::map<CString, CTExtents> areasOfInterest;
    /// The current area of interest; empty or "Global" for none.
    CString areaOfInterest;
    /// Whether users may add wells to the project database.
    bool allowedToAddWell = true;
};

/// The current project, process-wide. No project is a valid state: then Path and Host are
/// empty, the coordinate systems and extents are not initialised and lookups find nothing.
/// The host (or a test) sets and clears the project; everything else only asks.
class COVProjectInfo
{
public:
    /// Which coordinate system extents are handed out in.
    enum ExtentsKind
    {
        kDatabaseSystem = 0,
        kDisplaySystem = 1,
        kStoredSystem = 2,
    };

    /// Makes settings the current project.
    static void SetProject(const COVProjectSettings& settings);
    /// Closes the current project (no project afterwards).
    static void ClearProject();
    /// True while a project is open.
    static bool HasProject();
    /// A copy of the current project's settings (defaults without project).
    static COVProjectSettings GetSettings();

    /// The project folder; empty without project.
    static CString Path();
    static CString Name();
    /// The machine holding the project; empty for a local project and without project.
    static CString Host();
    /// True when the project database is of the KV kind.
    static bool IsKVProject();
    static bool AllowedToAddWell();
    /// The project's data folder (path/Data) for every kind; with create it is made when
    /// missing. Empty without project.
    static CString DataDirectory(int kind, bool create);

    static CTCoordSys DisplayCoordinateSystem();
    static CTCoordSys DatabaseCoordinateSystem();

    /// The project extents in the system that kind names (ExtentsKind); not initialised
    /// without project or when they cannot be brought into that system.
    static CTExtents ExtentsJr(int kind);
    /// The logical extents in the system that kind names.
    static CTExtents LogicalExtents(int kind);
    /// Grows the project extents (in the database system) to take in the box; store asks to
    /// keep the change with the project. False without project or database system.
    static bool ExpandExtents(double north, double south, double east, double west, bool store);

    /// The area of interest of that name, or null when the project has none of that name.
    /// Caller owns the result.
    [[nodiscard]] static COVAoiItemData* Aoi(LPCSTR name);
    /// The current area of interest's name as set (may be "Global").
    static CString AreaOfInterest();
    /// The current area of interest's name; empty for none and for "Global".
    static CString AoiName();
    /// The extents of the current area of interest in the system that kind names; not
    /// initialised when there is none.
    static CTExtents ExtentsAoi(int kind);
    /// The system of the current area of interest's extents.
    static CTCoordSys AoiCoordinateSystem();
};
