// Tests of the access manager's link to the current project.
#include "siblings/kestrane/AccessManager.h"

#include "platform/components/NAAccessService.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The service is told no path: it derives the store file from the current project, and does so
// only while that project names a host.
TEST(AccessManager, FollowsTheCurrentProjectsFolderAndHost)
{
    ScopedTempFolder folder("lsproject");
    COVProjectSettings settings;
    settings.path = folder.String().c_str();
    settings.name = "Gulf";
    settings.host = "server";
    COVProjectInfo::SetProject(settings);
    COVNAAccessService service;
    EXPECT_EQ(service.ResolveStoreFile(), CString(folder / "LayerAccess.db"));
    const DWORD cookie = service.Connect("Wells");
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(service.StoreFile(), CString(folder / "LayerAccess.db"));
    // The cookie from Connect identifies the connection to be closed.
    service.Disconnect(cookie);

    settings.host = "";
    COVProjectInfo::SetProject(settings);
    EXPECT_TRUE(service.ResolveStoreFile().IsEmpty()) << "a local project is not arbitrated";
    // The current project is static state that would outlast this test. Clearing it also shows
    // that the default place then has no host.
    COVProjectInfo::ClearProject();
    EXPECT_TRUE(COVNAAccessService::DefaultProjectPlace().host.IsEmpty());
}
