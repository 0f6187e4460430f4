/*
 * Keeps one process-wide state with the defaults and units last read and the project path they
 * belong to. Both getters pass through Refresh, which replaces the two objects together once the
 * path differs, so a pointer obtained earlier is dead after such a call or after Reset. The
 * factory getter skips that step, because the factory object stays the same.
 */
#include "siblings/stravel/ORVDataInitializer.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <memory>

namespace {

struct InitializerState
{
    CORVDataFactory factory;
    CString defaultsPath;
    std::unique_ptr<CORVUserDefaultsImpl> defaults;
    std::unique_ptr<CORVUnitsObjectImpl> units;
};

InitializerState& InitializerData()
{
    static auto* state = new InitializerState;
    return *state;
}

// Reads the defaults again when the project changed since they were read.
void Refresh(InitializerState& state)
{
    const CString path = COVProjectInfo::Path();
    if (state.defaults && state.defaultsPath == path)
        return;
    state.defaults = std::make_unique<CORVUserDefaultsImpl>();
    state.units = std::make_unique<CORVUnitsObjectImpl>();
    // Remembered even when no database opens, so the built-in defaults stay until the path changes
    // or Reset empties the state.
    state.defaultsPath = path;
    if (!path.IsEmpty() && CORVDataFactory::GetDatabase()) {
        state.defaults->Load();
        state.units->Load();
    }
}

} // namespace

CORVDataFactory* CORVDataInitializer::GetDataFactory()
{
    return &InitializerData().factory;
}

CORVUserDefaultsImpl* CORVDataInitializer::GetUserDefaults()
{
    Refresh(InitializerData());
    return InitializerData().defaults.get();
}

CORVUnitsObjectImpl* CORVDataInitializer::GetUnitsObject()
{
    Refresh(InitializerData());
    return InitializerData().units.get();
}

void CORVDataInitializer::Reset()
{
    InitializerData().defaults.reset();
    InitializerData().units.reset();
    InitializerData().defaultsPath.Empty();
    CORVDataFactory::CloseDatabase();
}
