/*
 * Hands out one zone-data interface per project, using the database name to notice a change of
 * project.
 */
#include "siblings/quintor/ORVSLManagerInitializer.h"

#include "siblings/norvel/DataInterface.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <memory>
#include <vector>

CDataInterface* CORVSLManagerInitializer::GetZoneDataInterface()
{
    static CString* s_project = new CString;
    // Interfaces of earlier projects stay alive: callers may still compare their pointers.
    static auto* s_interfaces = new std::vector<std::unique_ptr<CDataInterface>>;
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return nullptr;
    // Only the latest name is compared, so going from project A to B and back to A makes a third
    // interface, not the first one again.
    if (s_interfaces->empty() || db->GetDatabaseName() != *s_project) {
        s_interfaces->push_back(std::make_unique<CDataInterface>());
        *s_project = db->GetDatabaseName();
    }
    return s_interfaces->back().get();
}
