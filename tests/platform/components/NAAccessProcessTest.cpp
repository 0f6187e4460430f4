// Tests of the access manager between real processes: this test program starts itself again as
// the other client (a holder or a probe), talking with it over two pipes. Each test runs on the
// SQLite file in the project folder, and on a PostgreSQL server where the other client has a
// project folder and a configuration folder of its own and finds the server through
// LITHOSCAPE_ACCESS_STORE.
#include "platform/components/NAAccessService.h"

#include "AccessTestSupport.h"
#include "platform/components/NAAccessStore.h"
#include "platform/win/Shell.h"
#include "support/ChildTestProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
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
constexpr const char* kLeaseVariable = "LITHOSCAPE_ACCESS_TEST_LEASE";
constexpr const char* kChildUser = "carol";
constexpr const char* kChildMachine = "rig-7";

/// Waits for the test's word to end, pumping messages when pump is set.
int WaitForQuit(int in, bool pump)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!TestQuitAsked(in)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 13;
        if (pump)
            PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

/// A client of the server that holds write access and stays inside a transaction that holds
/// the store's decision lock, to be stopped there; told to end, it reports whether its
/// transaction could still commit.
int RunClientInTransaction(const std::string& layer, unsigned lease, int in, int out)
{
    const char* server = std::getenv("LITHOSCAPE_ACCESS_STORE");
    if (!server)
        return 20;
    try {
        std::unique_ptr<COVNAStoreDatabase> db = OpenNAPostgresStore(server, 10000, lease);
        db->Begin();
        const long long id = db->AddClient(kChildUser, kChildMachine);
        auto grant = db->Prepare("INSERT INTO connections(client, layer, mode) VALUES(?1, ?2, 2) RETURNING cookie");
        grant->BindInt(1, id);
        grant->BindText(2, layer);
        if (!grant->Step())
            return 21;
        db->Commit();
        db->Begin();
        auto look = db->Prepare("SELECT count(*) FROM connections");
        look->Step(); // the decision lock is held from here
        WriteTestLine(out, "in transaction");
        if (const int code = WaitForQuit(in, false))
            return code;
        try {
            db->Commit();
            WriteTestLine(out, "committed");
        } catch (const COVNAStoreError&) {
            WriteTestLine(out, "cut off");
        }
    } catch (const COVNAStoreError& error) {
        WriteTestLine(out, std::string("failed: ") + error.what());
    }
    return 0;
}

/// The other process. Roles: "holder" takes write access and unloads when asked; "sleeper"
/// takes write access and never looks at its messages; "probe" reports which grants it gets;
/// "writer" takes write access, pumps its messages and reports what it hears when its grants
/// are taken; "in-transaction" (RunClientInTransaction).
int RunChild(const std::string& role)
{
    const std::string project = std::getenv(kProjectVariable);
    const std::string layer = std::getenv(kLayerVariable);
    int in = -1, out = -1;
    if (!ChildTestPipes(kPipesVariable, in, out))
        return 10;
    if (const char* config = std::getenv(kConfigVariable))
        SetEnvironmentVariable("LITHOSCAPE_CONFIG_HOME", config);
    const char* leaseText = std::getenv(kLeaseVariable);
    const unsigned lease = leaseText ? static_cast<unsigned>(std::atoi(leaseText)) : 120;
    if (role == "in-transaction")
        return RunClientInTransaction(layer, lease, in, out);
    COVNAAccessSettings settings = Settings(project, kChildUser, kChildMachine);
    settings.leaseSeconds = lease;
    if (role == "writer")
        settings.pollMilliseconds = 50;
    COVNAAccessService service(settings);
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

    if (role == "writer") {
        CHostWnd window([&](CHostWnd&, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message != MSG_ACCESS_TAKEN)
                return 0;
            const DWORD taken = COVNAAccessMgr::MessageCookie(wParam);
            WriteTestLine(out, "taken " + COVNAAccessMgr::MessageLayer(wParam).str() +
                                   (taken == cookie ? "" : " (another cookie)"));
            WriteTestLine(out, "write " + std::to_string(service.IsAccessWriteMode(cookie)) + " asked " +
                                   std::to_string(service.GetWriteAccess(cookie, nullptr)));
            return 1;
        });
        window.CreateHost("writer");
        if (!service.RegisterWindowInterest(cookie, window.m_hWnd, NA_INTEREST_ACCESS_TAKEN, 0, 0))
            return 14;
        WriteTestLine(out, "ready");
        if (const int code = WaitForQuit(in, true))
            return code;
        WriteTestLine(out, "write " + std::to_string(service.GetWriteAccess(cookie, nullptr)));
        service.Disconnect(cookie);
        return 0;
    }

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

namespace {

/// A client of the server that is stopped (SIGSTOP: a debugger, a hung host) may delay the
/// others by the lease at most, and is told when it wakes that its grants were taken.
class StoppedClientTest : public ProcessTest
{
protected:
    static constexpr unsigned kLease = 2;

    std::vector<std::string> ChildVariables() const
    {
        std::vector<std::string> variables = OtherVariables();
        variables.push_back(std::string(kLeaseVariable) + "=" + std::to_string(kLease));
        return variables;
    }

    COVNAAccessSettings MineWithLease() const
    {
        COVNAAccessSettings settings = Mine();
        settings.leaseSeconds = kLease;
        return settings;
    }

    /// What may pass between the stop and the others' grants.
    static constexpr auto kAllowed = std::chrono::seconds(kLease + 1);
};

class StoppedChild : public CChildTestProcess
{
public:
    StoppedChild(const std::string& role, const std::vector<std::string>& variables, const std::string& layer)
        : CChildTestProcess("LITHOSCAPE_ACCESS_", With(variables, role, layer), kPipesVariable,
                            "COVNAAccessMgr.GetCRC32MatchesTheStandardCheckValues")
    {
    }

private:
    static std::vector<std::string> With(std::vector<std::string> variables, const std::string& role,
                                         const std::string& layer)
    {
        variables.push_back(std::string(kRoleVariable) + "=" + role);
        variables.push_back(std::string(kLayerVariable) + "=" + layer);
        return variables;
    }
};

} // namespace

TEST_P(StoppedClientTest, ClientStoppedInsideATransactionDelaysTheOthersByTheLeaseAtMost)
{
    StoppedChild child("in-transaction", ChildVariables(), "Wells");
    ASSERT_EQ(child.ReadLine(), "in transaction");
    child.Signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();

    // Reads wait for the decision lock that the stopped client holds, until the server ends
    // its transaction; its write grant then goes with its session.
    COVNAAccessService me(MineWithLease());
    const DWORD cookie = me.Connect("Wells");
    ASSERT_NE(cookie, 0u);
    ::testing::internal::CaptureStderr();
    bool read = false;
    bool write = false;
    while (!(read && write) && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(15)) {
        read = read || me.GetReadAccess(cookie, nullptr);
        write = read && me.GetWriteAccess(cookie, nullptr);
        if (!write)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto waited = std::chrono::steady_clock::now() - stopped;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(read);
    EXPECT_TRUE(write);
    EXPECT_LE(waited, kAllowed) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    EXPECT_TRUE(me.IsAccessWriteMode(cookie));
    EXPECT_FALSE(me.IsLayerInUse(cookie, nullptr, 0)) << "the stopped client is taken for ended";

    // Woken, the stopped client finds its transaction cut off: nothing it decided there stands.
    child.Signal(SIGCONT);
    child.Quit();
    EXPECT_EQ(child.ReadLine(), "cut off");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(me.IsAccessWriteMode(cookie));
}

TEST_P(StoppedClientTest, ClientStoppedWhileIdleLosesWriteAfterTheLeaseAndIsToldWhenItWakes)
{
    StoppedChild child("writer", ChildVariables(), "Wells");
    ASSERT_EQ(child.ReadLine(), "ready");
    child.Signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();

    // This client pumps its messages as a running program does, so that its own lease is
    // renewed.
    COVNAAccessService me(MineWithLease());
    const auto alive = [&] {
        me.Poll();
        PumpWaitingMessages();
    };
    const DWORD cookie = me.Connect("Wells");
    ASSERT_NE(cookie, 0u);
    while (!me.GetWriteAccess(cookie, nullptr) && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(15)) {
        alive();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto waited = std::chrono::steady_clock::now() - stopped;
    ASSERT_TRUE(me.IsAccessWriteMode(cookie));
    EXPECT_LE(waited, kAllowed) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";

    // The woken client hears at once that its grant was taken; its write is refused.
    child.Signal(SIGCONT);
    const auto woken = std::chrono::steady_clock::now();
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(5), alive), "taken Wells");
    EXPECT_LE(std::chrono::steady_clock::now() - woken, std::chrono::seconds(1));
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(5), alive), "write 0 asked 0");
    EXPECT_TRUE(me.IsAccessWriteMode(cookie));

    // Its connection is kept: once the layer is let go of, it may ask for write again.
    me.Disconnect(cookie);
    child.Quit();
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(5), alive), "write 1");
    EXPECT_EQ(child.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(COVNAAccessServiceProcesses, StoppedClientTest, ::testing::Values(StoreKind::Server),
                         StoreKindName);
