// A layer document whose write grant the access manager took while its process did not answer
// (stopped or hung for longer than the lease): the document drops below write before its
// windows hear of it, writes nothing on the way down, and its writes are refused.
#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "platform/components/AccessTestSupport.h"
#include "platform/components/NAAccessService.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace access_test;

namespace {

constexpr const char* kLayer = "Wells";
constexpr UINT kLease = 1;

std::string Contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AccessTakenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (TestPostgresServer().empty())
            GTEST_SKIP() << kNoPostgresServer;
        COVProjectSettings settings;
        settings.path = project.String().c_str();
        settings.name = "Gulf";
        settings.host = "server";
        COVProjectInfo::SetProject(settings);
        location = PostgresStoreOf(project.Path().filename().string());
    }
    void TearDown() override
    {
        CProcessObjects::DestroyAll();
        COVProjectInfo::ClearProject();
        COVNAAccessMgr::Install(nullptr);
    }

    COVNAAccessSettings Client(const char* user, const char* machine) const
    {
        COVNAAccessSettings settings = Settings(project.String(), user, machine);
        settings.storeFile = location.c_str();
        settings.leaseSeconds = kLease;
        return settings;
    }

    ScopedTempFolder project{"lstaken"};
    std::string location;
};

} // namespace

TEST_F(AccessTakenTest, DocumentWhoseWriteWasTakenDropsBelowWriteWritesNothingAndIsRefused)
{
    COVNAAccessService alice(Client("alice", "ws-a"));
    COVNAAccessMgr::Install(&alice);
    {
        CLyrDocReference maker;
        CTCoordSys utm;
        utm.initFromEPSG(32615);
        CORVException error;
        ASSERT_TRUE(maker.Create(project.String().c_str(), "", kLayer, "Well Data", utm, nullptr, &error))
            << error.GetMessageText().GetString();
    }
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open((project / kLayer).c_str(), 0, nullptr, 0));
    ASSERT_TRUE(reference.SetLayerStatus(mpLayerWrite));
    CLyrDoc* document = reference.GetLyrDoc();
    ASSERT_NE(document, nullptr);
    const DWORD cookie = document->GetLayerCookie();
    ASSERT_TRUE(alice.IsAccessWriteMode(cookie));

    // A change made under the grant that has not reached the layer file yet.
    document->SetModifiedFlag(TRUE);
    const std::string layerFile = (project / kLayer) + "/Layer.vsl";
    const std::string before = Contents(layerFile);

    // The host's window, and the level the document has when it hears.
    mpLayerAccess levelWhenTold = mpLayerExclusive;
    RecordingWindow host;
    host.onMessage = [&](UINT message, WPARAM, LPARAM) {
        if (message == MSG_ACCESS_TAKEN)
            levelWhenTold = document->GetLayerAccess();
    };
    ASSERT_TRUE(alice.RegisterWindowInterest(cookie, host.Handle(), NA_INTEREST_ACCESS_TAKEN, 0, 0));

    // This process does not answer for longer than the lease; another client takes the layer.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLease * 1000 + 1600));
    COVNAAccessService bob(Client("bob", "ws-b"));
    const DWORD bobs = bob.Connect(kLayer);
    ASSERT_NE(bobs, 0u);
    ASSERT_TRUE(bob.GetWriteAccess(bobs, nullptr));

    ::testing::internal::CaptureStderr();
    EXPECT_GE(alice.Poll(), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("were taken by others"), std::string::npos) << said;
    ASSERT_EQ(host.Messages(), std::vector<UINT>{MSG_ACCESS_TAKEN});
    EXPECT_EQ(host.received[0].cookie, cookie);
    EXPECT_EQ(levelWhenTold, mpLayerVslRead) << "the document drops before the windows hear";
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslRead);
    EXPECT_EQ(reference.GetLayerStatus(), mpLayerVslRead);
    EXPECT_EQ(Contents(layerFile), before) << "nothing is written without the grant";
    EXPECT_TRUE(document->IsModified()) << "kept for the next write grant";

    // Writes are refused; asking for write again goes to the access manager, which refuses
    // while the other client holds the layer.
    CEntities none(0);
    EXPECT_EQ(document->AddEntities(none), -1);
    ScopedScriptedUI ui;
    ui.ScriptDialog("CLayerBusyDialog", [](CDialog& dialog) { dialog.PressButton(IDCANCEL); });
    EXPECT_FALSE(reference.SetLayerStatus(mpLayerWrite));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslRead);
    EXPECT_FALSE(alice.IsAccessWriteMode(cookie));

    // Once the other lets go, the same connection is granted write again.
    bob.Disconnect(bobs);
    EXPECT_TRUE(reference.SetLayerStatus(mpLayerWrite));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerWrite);
    EXPECT_TRUE(alice.IsAccessWriteMode(cookie));
}
