/*
 * Gives the access service a callback that reads the current project's folder and host whenever it
 * runs, registered once by a static initialiser.
 */
#include "siblings/kestrane/AccessManager.h"

#include "platform/components/NAAccessService.h"
#include "siblings/kestrane/OVProjectInfo.h"

bool LinkAccessManagerToProject()
{
    static const bool linked = [] {
        COVNAAccessService::SetProjectSource(
            [] { return COVNAProjectPlace{COVProjectInfo::Path(), COVProjectInfo::Host()}; });
        return true;
    }();
    return linked;
}
