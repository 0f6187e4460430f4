// Tests of the access manager between real processes: this test program starts itself again as
// the other client (a holder or a probe), talking with it over two pipes.
#include "platform/components/NAAccessService.h"

#include "AccessTestSupport.h"
#include "platform/win/Shell.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace access_test;

extern char** environ;

namespace {

constexpr const char* kRoleVariable = "LITHOSCAPE_ACCESS_TEST_ROLE";
constexpr const char* kProjectVariable = "LITHOSCAPE_ACCESS_TEST_PROJECT";
constexpr const char* kLayerVariable = "LITHOSCAPE_ACCESS_TEST_LAYER";
constexpr const char* kPipesVariable = "LITHOSCAPE_ACCESS_TEST_PIPES";
constexpr const char* kChildUser = "carol";
constexpr const char* kChildMachine = "rig-7";

void WriteLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

/// Whether a line "quit" has come in on fd (without waiting).
bool QuitAsked(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    char buffer[64] = {};
    const ssize_t read = ::read(fd, buffer, sizeof(buffer) - 1);
    return read <= 0 || std::strstr(buffer, "quit") != nullptr;
}

/// The other process. Roles: "holder" takes write access and unloads when asked; "sleeper"
/// takes write access and never looks at its messages; "probe" reports which grants it gets.
int RunChild(const std::string& role)
{
    const std::string project = std::getenv(kProjectVariable);
    const std::string layer = std::getenv(kLayerVariable);
    int in = -1, out = -1;
    if (std::sscanf(std::getenv(kPipesVariable), "%d,%d", &in, &out) != 2)
        return 10;
    COVNAAccessService service(Settings(project, kChildUser, kChildMachine));
    const DWORD cookie = service.Connect(layer.c_str());
    if (!cookie)
        return 11;

    if (role == "probe") {
        const BOOL read = service.GetReadAccess(cookie, nullptr);
        const BOOL write = service.GetWriteAccess(cookie, nullptr);
        WriteLine(out, "read " + std::to_string(read) + " write " + std::to_string(write));
        service.Disconnect(cookie);
        return 0;
    }
    if (!service.GetReadAccess(cookie, nullptr) || !service.GetWriteAccess(cookie, nullptr))
        return 12;

    CHostWnd host([&](CHostWnd&, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != MSG_UNLOAD_REQUESTED)
            return 0;
        WriteLine(out, "asked by " + COVNAAccessMgr::MessageText(wParam).str() + " on " +
                           COVNAAccessMgr::MessageText(static_cast<UINT_PTR>(lParam)).str());
        service.RequestToServer(COVNAAccessMgr::MessageCookie(wParam), REQUEST_UNLOAD_ACCEPTED);
        WriteLine(out, "unloaded");
        return 1;
    });
    host.CreateHost("holder");
    service.RegisterWindowInterest(0, host.m_hWnd, NA_INTEREST_UNLOAD_REQUESTED, 0, 0);
    WriteLine(out, "ready");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QuitAsked(in)) {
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

/// The other process, seen from the test.
class ChildProcess
{
public:
    ChildProcess(const std::string& role, const std::string& project, const std::string& layer)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            throw std::runtime_error("pipe");
        m_in = fromChild[0];
        m_out = toChild[1];
        ::fcntl(m_in, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_out, F_SETFD, FD_CLOEXEC);

        // Everything the child needs is made before fork: after it only exec is called.
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "LITHOSCAPE_ACCESS_", 18) != 0)
                variables.emplace_back(*entry);
        variables.push_back(std::string(kRoleVariable) + "=" + role);
        variables.push_back(std::string(kProjectVariable) + "=" + project);
        variables.push_back(std::string(kLayerVariable) + "=" + layer);
        variables.push_back(std::string(kPipesVariable) + "=" + std::to_string(toChild[0]) + "," +
                            std::to_string(fromChild[1]));
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=COVNAAccessMgr.GetCRC32MatchesTheStandardCheckValues";
        char* argv[] = {self.data(), filter.data(), nullptr};

        // The child's test banner is not wanted in this program's output.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (quiet >= 0)
                ::dup2(quiet, STDOUT_FILENO);
            ::execve(self.c_str(), argv, envp.data());
            ::_exit(127);
        }
        if (quiet >= 0)
            ::close(quiet);
        ::close(toChild[0]);
        ::close(fromChild[1]);
    }

    ~ChildProcess()
    {
        if (m_pid > 0)
            Kill();
        ::close(m_in);
        ::close(m_out);
    }

    /// The next line the child writes; empty when none comes within the time.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd entry{m_in, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[256];
            const ssize_t read = ::read(m_in, chunk, sizeof(chunk));
            if (read <= 0)
                return {};
            m_buffer.append(chunk, static_cast<size_t>(read));
        }
    }

    void Quit() { WriteLine(m_out, "quit"); }

    /// The child's exit code; -1 when it did not end normally.
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        Wait();
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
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

TEST(COVNAAccessServiceProcesses, SecondProcessReadsThenAsksTheWriterToUnloadAndGetsWrite)
{
    ScopedTempFolder project("lsaccess");
    ChildProcess holder("holder", project.String(), "Gulf/Wells");
    ASSERT_EQ(holder.ReadLine(), "ready");
    EXPECT_TRUE(std::filesystem::exists(project / kNAStoreFileName)) << "the store lies in the project folder";

    COVNAAccessService me(Settings(project.String(), "alice", "ws-a"));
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
    EXPECT_EQ(holder.ReadLine(), "unloaded");
    ASSERT_TRUE(PumpUntil(me, [&] { return waiting.received.size() >= 2; }));
    EXPECT_EQ(waiting.Messages(), (std::vector<UINT>{MSG_HOLDER_UNLOADED, MSG_ACCESS_GRANTED}));
    EXPECT_EQ(waiting.received[0].wText, "carol on rig-7");
    EXPECT_TRUE(me.IsAccessWriteMode(cookie));

    holder.Quit();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST(COVNAAccessServiceProcesses, KilledHolderLosesItsGrant)
{
    ScopedTempFolder project("lsaccess");
    COVNAAccessService me(Settings(project.String(), "alice", "ws-a"));

    // A holder that is simply gone.
    {
        ChildProcess holder("sleeper", project.String(), "Wells");
        ASSERT_EQ(holder.ReadLine(), "ready");
        const DWORD cookie = me.Connect("Wells");
        ASSERT_FALSE(me.GetWriteAccess(cookie, nullptr));
        holder.Kill();
        EXPECT_TRUE(me.GetWriteAccess(cookie, nullptr));
        EXPECT_FALSE(me.IsLayerInUse(cookie, nullptr, 0));
        me.Disconnect(cookie);
    }

    // A holder that hangs while asked to unload, then dies: the waiting client hears it and
    // is granted write.
    ChildProcess holder("sleeper", project.String(), "Wells");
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

TEST(COVNAAccessServiceProcesses, BlockRefusesAFolderOperationWhileAnotherProcessHoldsTheLayer)
{
    ScopedTempFolder project("lsaccess");
    const std::string folder = project.WriteFile("Gulf/Wells/Layer.vsl", "layer");
    const std::string layerFolder = std::filesystem::path(folder).parent_path().string();
    COVNAAccessService me(Settings(project.String(), "alice", "ws-a"));

    ChildProcess holder("holder", project.String(), "Gulf/Wells");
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
        ChildProcess probe("probe", project.String(), "Gulf/Wells");
        EXPECT_EQ(probe.ReadLine(), "read 0 write 0");
        EXPECT_EQ(probe.Wait(), 0);
    }
    me.UnblockLayer(layerFolder.c_str());
    {
        ChildProcess probe("probe", project.String(), "Gulf/Wells");
        EXPECT_EQ(probe.ReadLine(), "read 1 write 1");
        EXPECT_EQ(probe.Wait(), 0);
    }

    EXPECT_TRUE(DeleteLayerFolder(me, layerFolder, "Gulf/Wells"));
    EXPECT_FALSE(std::filesystem::exists(layerFolder));
}
