/*
 * Keeps the process's one optional project and answers questions about it. Every access to that
 * state goes through WithProject, which runs a small function under a mutex and hands its result
 * back by value. Extents are converted to the requested coordinate system on the way out, and a
 * failed conversion yields uninitialised extents. Two separate calls can see different projects if
 * the host switches in between; GetSettings gives one consistent copy.
 */
#include "siblings/kestrane/OVProjectInfo.h"

#include "siblings/sorvik/PathFunctions.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace {

// The mutex guards the optional project; an empty optional means that no project is open.
struct ProjectState
{
    std::mutex mutex;
    std::optional<COVProjectSettings> project;
};

// The state is created on first use and not destroyed, so it can still be used by code that runs
// during static destruction at exit.
ProjectState& ProjectInfoState()
{
    static auto* state = new ProjectState;
    return *state;
}

// The mutex is not recursive: f must not call a COVProjectInfo method that locks again, or the
// thread blocks itself. Helpers used inside f therefore take the project as an argument. The plain
// auto return type makes a copy, so no reference to the state leaves the lock this way.
template <class F>
auto WithProject(F&& f)
{
    std::lock_guard<std::mutex> lock(ProjectInfoState().mutex);
    return f(ProjectInfoState().project);
}

CTExtents InSystem(const CTExtents& extents, const COVProjectSettings& project, int kind)
{
    CTExtents result = extents;
    if (!result.isInitialized())
        return CTExtents();
    // A null target means the extents go out as stored; that covers kStoredSystem and any kind not
    // named below.
    const CTCoordSys* target = nullptr;
    if (kind == COVProjectInfo::kDatabaseSystem)
        target = &project.databaseCoordSys;
    else if (kind == COVProjectInfo::kDisplaySystem)
        target = &project.displayCoordSys;
    // Extents already in the target system skip the conversion. A nonzero result from transform
    // means failure, and the half-converted box is not handed out.
    if (target && !(result.getCoordSys() == *target) && result.transform(*target) != 0)
        return CTExtents();
    return result;
}

// The result points into the project's map, so it is valid only while the caller holds the lock.
// The map is scanned because the lookup ignores case; if two names differ only in case, the first
// in map order wins.
const CTExtents* FindAoi(const COVProjectSettings& project, LPCSTR name)
{
    for (const auto& [aoiName, extents] : project.areasOfInterest)
        if (aoiName.CompareNoCase(name) == 0)
            return &extents;
    return nullptr;
}

bool IsGlobal(const CString& aoi)
{
    return aoi.IsEmpty() || aoi.CompareNoCase("Global") == 0;
}

} // namespace

void COVProjectInfo::SetProject(const COVProjectSettings& settings)
{
    WithProject([&](std::optional<COVProjectSettings>& project) { project = settings; });
}

void COVProjectInfo::ClearProject()
{
    WithProject([](std::optional<COVProjectSettings>& project) { project.reset(); });
}

bool COVProjectInfo::HasProject()
{
    return WithProject([](std::optional<COVProjectSettings>& project) { return project.has_value(); });
}

COVProjectSettings COVProjectInfo::GetSettings()
{
    return WithProject([](std::optional<COVProjectSettings>& project) {
        return project ? *project : COVProjectSettings();
    });
}

CString COVProjectInfo::Path()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p ? p->path : CString(); });
}

CString COVProjectInfo::Name()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p ? p->name : CString(); });
}

CString COVProjectInfo::Host()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p ? p->host : CString(); });
}

bool COVProjectInfo::IsKVProject()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p && p->kvProject; });
}

bool COVProjectInfo::AllowedToAddWell()
{
    // Without a project the answer is false, although the setting itself defaults to true.
    return WithProject([](std::optional<COVProjectSettings>& p) { return p && p->allowedToAddWell; });
}

CString COVProjectInfo::DataDirectory(int /*kind*/, bool create)
{
    const CString path = Path();
    if (path.IsEmpty())
        return CString();
    const CString folder = BuildPathName(path, "Data");
    if (create) {
        // The error code keeps a failed creation from throwing. The folder's path is returned
        // either way, so it does not prove that the folder exists.
        std::error_code error;
        std::filesystem::create_directories(folder.str(), error);
    }
    return folder;
}

CTCoordSys COVProjectInfo::DisplayCoordinateSystem()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p ? p->displayCoordSys : CTCoordSys(); });
}

CTCoordSys COVProjectInfo::DatabaseCoordinateSystem()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p ? p->databaseCoordSys : CTCoordSys(); });
}

CTExtents COVProjectInfo::ExtentsJr(int kind)
{
    return WithProject([&](std::optional<COVProjectSettings>& p) {
        return p ? InSystem(p->extents, *p, kind) : CTExtents();
    });
}

CTExtents COVProjectInfo::LogicalExtents(int kind)
{
    return WithProject([&](std::optional<COVProjectSettings>& p) {
        if (!p)
            return CTExtents();
        return InSystem(p->logicalExtents.isInitialized() ? p->logicalExtents : p->extents, *p, kind);
    });
}

// Two opposite corners are enough to take in the whole box. Stored extents of 0 to 10 both ways,
// grown by north 15, south 5, east 8 and west -2, become -2 to 10 east and 0 to 15 north.
bool COVProjectInfo::ExpandExtents(double north, double south, double east, double west, bool /*store*/)
{
    return WithProject([&](std::optional<COVProjectSettings>& project) {
        if (!project || !project->databaseCoordSys.isInitialized())
            return false;
        CTExtents grown = InSystem(project->extents, *project, kDatabaseSystem);
        // A project without extents starts from an empty box in the database system, so the result
        // covers just the given box.
        if (!grown.isInitialized() && grown.initCoordSystem(project->databaseCoordSys) != 0)
            return false;
        if (grown.growByPoint(east, north) != 0 || grown.growByPoint(west, south) != 0)
            return false;
        // Growth happens on a copy and is stored only after both corners succeed. From here on the
        // stored extents are in the database system, whatever system they were set in.
        project->extents = grown;
        return true;
    });
}

COVAoiItemData* COVProjectInfo::Aoi(LPCSTR name)
{
    return WithProject([&](std::optional<COVProjectSettings>& project) -> COVAoiItemData* {
        const CTExtents* extents = project ? FindAoi(*project, name) : nullptr;
        // The item carries the name as the caller spelled it, not as the project stores it, and
        // its own copy of the extents, so it outlives a project change.
        return extents ? new COVAoiItemData(CString(name), *extents) : nullptr;
    });
}

CString COVProjectInfo::AreaOfInterest()
{
    return WithProject([](std::optional<COVProjectSettings>& p) { return p ? p->areaOfInterest : CString(); });
}

CString COVProjectInfo::AoiName()
{
    // AreaOfInterest takes and releases the lock itself, so it is called outside WithProject.
    const CString aoi = AreaOfInterest();
    return IsGlobal(aoi) ? CString() : aoi;
}

CTExtents COVProjectInfo::ExtentsAoi(int kind)
{
    return WithProject([&](std::optional<COVProjectSettings>& project) {
        if (!project || IsGlobal(project->areaOfInterest))
            return CTExtents();
        // The current area may name an entry the project does not have; the result is then
        // uninitialised, as it is for "Global".
        const CTExtents* extents = FindAoi(*project, project->areaOfInterest);
        return extents ? InSystem(*extents, *project, kind) : CTExtents();
    });
}

CTCoordSys COVProjectInfo::AoiCoordinateSystem()
{
    // Asking for the stored system avoids any conversion, which would replace the very system
    // being asked for.
    return ExtentsAoi(kStoredSystem).getCoordSys();
}
