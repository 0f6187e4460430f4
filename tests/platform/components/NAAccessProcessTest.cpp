// Tests of the access manager between real processes: this test program starts itself again as
// the other client (a holder or a probe), talking with it over two pipes. Each test runs on the
// SQLite file in the project folder, and on a PostgreSQL server where the other client has a
// project folder and a configuration folder of its own and finds the server through
// LITHOSCAPE_ACCESS_STORE.
#include "platform/components/NAAccessService.h"

#include "AccessTestSupport.h"
#include "platform/win/Shell.h"
#include "support/ChildTestProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace access_test;


namespace {

constexpr const char* kRoleVariable = "LITHOSCAPE_ACCESS_TEST_ROLE";
constexpr const char* kProjectVariable = "LITHOSCAPE_ACCESS_TEST_PROJECT";
constexpr const char* kLayerVariable = "LITHOSCAPE_ACCESS_TEST_LAYER";
constexpr const char* kPipesVariable = "LITHOSCAPE_ACCESS_TEST_PIPES";
constexpr const char* kConfigVariable = "LITHOSCAPE_ACCESS_TEST_CONFIG";
constexpr const char* kChildUser = "carol";
constexpr const char* kChildMachine = "rig-7";

/// The other process. Roles: "holder" takes write access and unloads when asked; "sleeper"
/// takes write access and never looks at its messages; "probe" reports which grants it gets.
int RunChild(const std::string& role)
{
    const std::string project = std::getenv(kProjectVariable);
    const std::string layer = std::getenv(kLayerVariable);
    int in = -1, out = -1;
    if (!ChildTestPipes(kPipesVariable, in, out))
        return 10;
    if (const char* config = std::getenv(kConfigVariable))
        SetEnvironmentVariable("LITHOSCAPE_CONFIG_HOME", config);
    COVNAAccessService service(Settings(project, kChildUser, kChildMachine));
    const DWORD cookie = service.Connect(layer.c_str());
    if (!cookie)
        return 11;

    if (role == "probe") {
        const BOOL read = service.GetReadAccess(cookie, nullptr);
        const BOOL write = service.GetWriteAccess(cookie, nullptr);
        WriteTestLine(out, "read " + std::to_string(read) + " write " + std::to_string(write));
        service.Disconnect(cookie);
        return 0;
    }
    if (!service.GetReadAccess(cookie, nullptr) || !service.GetWriteAccess(cookie, nullptr))
        return 12;

    CHostWnd host([&](CHostWnd&, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != MSG_UNLOAD_REQUESTED)
            return 0;
        WriteTestLine(out, "asked by " + COVNAAccessMgr::MessageText(wParam).str() + " on " +
                           COVNAAccessMgr::MessageText(static_cast<UINT_PTR>(lParam)).str());
        const DWORD asked = COVNAAccessMgr::MessageCookie(wParam);
        service.RequestToServer(asked, REQUEST_UNLOAD_ACCEPTED);
        WriteTestLine(out, service.IsAccessWriteMode(asked) ? "unloaded but still writing" : "unloaded");
        return 1;
    });
    host.CreateHost("holder");
    service.RegisterWindowInterest(0, host.m_hWnd, NA_INTEREST_UNLOAD_REQUESTED, 0, 0);
    WriteTestLine(out, "ready");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!TestQuitAsked(in)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 13;
        if (role == "holder")
            PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    service.Disconnect(cookie);
    return 0;
}

/// Runs the child role instead of the tests when this program was started as the other client.
class ChildRoleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (const char* role = std::getenv(kRoleVariable))
            ::_exit(RunChild(role));
    }
};

[[maybe_unused]] ::testing::Environment* const g_childRole =
    ::testing::AddGlobalTestEnvironment(new ChildRoleEnvironment);

/// A project of the test: the folder this process uses, and the folder and store of the other
/// client. On the file both use one folder (the store lies there); on the server the other
/// client has folders of its own and finds the server through the environment.
class ProcessTest : public ::testing::TestWithParam<StoreKind>
{
public:
    /// Variables of the other client beyond its role and layer.
    std::vector<std::string> OtherVariables() const
    {
        std::vector<std::string> variables{std::string(kProjectVariable) + "=" + OtherProject()};
        if (OnServer()) {
            variables.push_back("LITHOSCAPE_ACCESS_STORE=" + server);
            variables.push_back(std::string(kConfigVariable) + "=" + (other / "config"));
        }
        return variables;
    }

protected:
    void SetUp() override
    {
        if (GetParam() == StoreKind::Server) {
            if (TestPostgresServer().empty())
                GTEST_SKIP() << kNoPostgresServer;
            server = PostgresStoreOf(project.Path().filename().string());
        }
    }

    bool OnServer() const { return GetParam() == StoreKind::Server; }
    /// The project folder of the other client.
    std::string OtherProject() const { return OnServer() ? other / "project" : project.String(); }
    /// Settings of this process's client.
    COVNAAccessSettings Mine() const
    {
        COVNAAccessSettings settings = Settings(project.String(), "alice", "ws-a");
        settings.storeFile = server.c_str();
        return settings;
    }
    ScopedTempFolder project{"lsaccess"};
    ScopedTempFolder other{"lsaccess"};
    std::string server;
};

/// The other process, seen from the test.
class ChildProcess : public CChildTestProcess
{
public:
    ChildProcess(const std::string& role, const ProcessTest& test, const std::string& layer)
        : CChildTestProcess("LITHOSCAPE_ACCESS_", Variables(role, test, layer), kPipesVariable,
                            "COVNAAccessMgr.GetCRC32MatchesTheStandardCheckValues")
    {
    }

private:
    static std::vector<std::string> Variables(const std::string& role, const ProcessTest& test,
                                              const std::string& layer)
    {
        std::vector<std::string> variables = test.OtherVariables();
        variables.push_back(std::string(kRoleVariable) + "=" + role);
        variables.push_back(std::string(kLayerVariable) + "=" + layer);
        return variables;
    }
};

/// Looks at the store and pumps messages until the condition holds or the time is up.
bool PumpUntil(COVNAAccessService& service, const std::function<bool()>& condition,
               std::chrono::seconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        service.Poll();
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Deletes a layer folder the way the layer manager does: connect, block, delete, unblock.
bool DeleteLayerFolder(COVNAAccessService& service, const std::string& folder, const char* layer)
{
    const DWORD cookie = service.Connect(layer);
    if (!cookie)
        return false;
    if (!service.BlockLayer(cookie, nullptr, 1)) {
        service.Disconnect(cookie);
        return false;
    }
    const FileOperationResult result =
        RunFileOperation(FO_DELETE, {CString(folder)}, CString(), FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI);
    service.UnblockLayer(cookie, nullptr);
    service.Disconnect(cookie);
    return result.code == 0;
}

} // namespace

TEST_P(ProcessTest, SecondProcessReadsThenAsksTheWriterToUnloadAndGetsWrite)
{
    ChildProcess holder("holder", *this, "Gulf/Wells");
    ASSERT_EQ(holder.ReadLine(), "ready");
    EXPECT_EQ(std::filesystem::exists(project / kNAStoreFileName), !OnServer())
        << "the store lies in the project folder unless it is on a server";

    COVNAAccessService me(Mine());
    const DWORD cookie = me.Connect("Gulf/Wells");
    ASSERT_NE(cookie, 0u);
    EXPECT_FALSE(me.GetWriteAccess(cookie, nullptr));
    EXPECT_TRUE(me.GetReadAccess(cookie, nullptr));
    EXPECT_TRUE(me.IsLayerInUse(cookie, nullptr, 0));
    CStringArray names;
    EXPECT_EQ(me.GetLayerInUseNames(cookie, nullptr, names, 0), 2);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{kChildUser, kChildMachine}));
    int holders = 0;
    ASSERT_TRUE(me.IsWriteRequestWaiting(cookie, holders));
    EXPECT_EQ(holders, 1);

    RecordingWindow waiting;
    ASSERT_TRUE(me.RegisterWindowInterest(cookie, waiting.Handle(), 0x2678, 0, 0));
    ASSERT_TRUE(me.RequestToServer(cookie, REQUEST_UNLOAD));
    EXPECT_EQ(holder.ReadLine(), "asked by alice on ws-a");
    EXPECT_EQ(holder.ReadLine(), "unloaded") << "the holder no longer writes once it has unloaded";
    ASSERT_TRUE(PumpUntil(me, [&] { return waiting.received.size() >= 2; }));
    EXPECT_EQ(waiting.Messages(), (std::vector<UINT>{MSG_HOLDER_UNLOADED, MSG_ACCESS_GRANTED}));
    EXPECT_EQ(waiting.received[0].wText, "carol on rig-7");
    EXPECT_TRUE(me.IsAccessWriteMode(cookie));

    holder.Quit();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST_P(ProcessTest, KilledHolderLosesItsGrantWithinASecond)
{
    COVNAAccessService me(Mine());

    // A holder that is simply gone.
    {
        ChildProcess holder("sleeper", *this, "Wells");
        ASSERT_EQ(holder.ReadLine(), "ready");
        const DWORD cookie = me.Connect("Wells");
        ASSERT_FALSE(me.GetWriteAccess(cookie, nullptr));
        holder.Kill();
        const auto killed = std::chrono::steady_clock::now();
        while (!me.GetWriteAccess(cookie, nullptr) && std::chrono::steady_clock::now() - killed < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
        EXPECT_TRUE(me.IsAccessWriteMode(cookie));
        EXPECT_FALSE(me.IsLayerInUse(cookie, nullptr, 0));
        me.Disconnect(cookie);
    }

    // A holder that hangs while asked to unload, then dies: the waiting client hears it and
    // is granted write.
    ChildProcess holder("sleeper", *this, "Wells");
    ASSERT_EQ(holder.ReadLine(), "ready");
    const DWORD cookie = me.Connect("Wells");
    int holders = 0;
    ASSERT_TRUE(me.IsWriteRequestWaiting(cookie, holders));
    RecordingWindow waiting;
    me.RegisterWindowInterest(cookie, waiting.Handle(), 0x2678, 0, 0);
    ASSERT_TRUE(me.RequestToServer(cookie, REQUEST_UNLOAD));
    me.Poll();
    EXPECT_TRUE(waiting.received.empty());
    holder.Kill();
    ASSERT_TRUE(PumpUntil(me, [&] { return waiting.received.size() >= 2; }));
    EXPECT_EQ(waiting.Messages(), (std::vector<UINT>{MSG_HOLDER_REMOVED, MSG_ACCESS_GRANTED}));
    EXPECT_EQ(waiting.received[0].wText, "carol on rig-7");
    EXPECT_TRUE(me.IsAccessWriteMode(cookie));
}

TEST_P(ProcessTest, BlockRefusesAFolderOperationWhileAnotherProcessHoldsTheLayer)
{
    const std::string folder = project.WriteFile("Gulf/Wells/Layer.vsl", "layer");
    const std::string layerFolder = std::filesystem::path(folder).parent_path().string();
    COVNAAccessService me(Mine());

    ChildProcess holder("holder", *this, "Gulf/Wells");
    ASSERT_EQ(holder.ReadLine(), "ready");
    EXPECT_FALSE(DeleteLayerFolder(me, layerFolder, "Gulf/Wells"));
    EXPECT_TRUE(std::filesystem::exists(folder)) << "nothing is deleted";
    EXPECT_FALSE(me.BlockLayer(layerFolder.c_str()));
    CStringArray holders;
    EXPECT_TRUE(me.IsLayerInUse(layerFolder.c_str(), holders, 0));
    EXPECT_EQ(Strings(holders), (std::vector<std::string>{kChildUser, kChildMachine}));
    holder.Quit();
    ASSERT_EQ(holder.Wait(), 0);

    // Now this process blocks the layer, and another process is refused while it lasts.
    ASSERT_TRUE(me.BlockLayer(layerFolder.c_str()));
    {
        ChildProcess probe("probe", *this, "Gulf/Wells");
        EXPECT_EQ(probe.ReadLine(), "read 0 write 0");
        EXPECT_EQ(probe.Wait(), 0);
    }
    me.UnblockLayer(layerFolder.c_str());
    {
        ChildProcess probe("probe", *this, "Gulf/Wells");
        EXPECT_EQ(probe.ReadLine(), "read 1 write 1");
        EXPECT_EQ(probe.Wait(), 0);
    }

    EXPECT_TRUE(DeleteLayerFolder(me, layerFolder, "Gulf/Wells"));
    EXPECT_FALSE(std::filesystem::exists(layerFolder));
}

INSTANTIATE_TEST_SUITE_P(COVNAAccessServiceProcesses, ProcessTest,
                         ::testing::Values(StoreKind::File, StoreKind::Server), StoreKindName);
