/*
 * Keeps one loaded DWMProject for the current database and hands it out, loading again when the
 * database name changes.
 */
#include "siblings/halvorn/ORVCurveDataFactory.h"

#include "siblings/quillet/DWMProject.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <memory>

namespace {

struct CurveState
{
    CString project;
    std::unique_ptr<DWMProject> dwm;
};

CurveState& CurveFactoryState()
{
    static auto* state = new CurveState;
    return *state;
}

} // namespace

int CORVCurveDataFactory::InitProject(bool, bool, int)
{
    return GetDWMProject() ? 0 : 1;
}

DWMProject* CORVCurveDataFactory::GetDWMProject()
{
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return nullptr;
    auto& state = CurveFactoryState();
    if (!state.dwm || state.project != db->GetDatabaseName()) {
        auto dwm = std::make_unique<DWMProject>();
        // A failed load returns null but keeps the old project and name; a successful one destroys
        // the old project, ending pointers handed out before.
        if (!dwm->Load())
            return nullptr;
        state.dwm = std::move(dwm);
        state.project = db->GetDatabaseName();
    }
    return state.dwm.get();
}
