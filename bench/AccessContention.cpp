// Eight processes contend for write access to one layer through the access manager, on the
// SQLite file and on a PostgreSQL server (LITHOSCAPE_TEST_PG, a local socket; see
// scripts/pg-scratch.sh). Each process asks for write; when refused it waits for the grant the
// way the busy dialog does (a write request and a window for the manager's messages, its
// message pump running), holds the layer briefly and lets go; for a bounded number of rounds
// and time. Prints grants per second, the 95th-percentile and the longest time from the first ask
// to the grant (waiting requests are served in the order they started, so both are mostly the
// time in line behind the others), and counts the moments two processes wrote at once (must be
// 0). Goal: the server's grants per second at least the SQLite file's.
#include "platform/components/NAAccessService.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kProcesses = 8;
constexpr int kRounds = 40;
/// No run lasts longer than this, whatever the store does.
constexpr auto kTimeLimit = std::chrono::seconds(30);
/// How long a writer holds the layer.
constexpr auto kHold = std::chrono::microseconds(200);
/// The period of the message pump's look at the store.
constexpr UINT kPumpMilliseconds = 5;
/// Pause between two turns of a waiting process's message pump.
constexpr auto kPumpPause = std::chrono::microseconds(200);

/// What the processes share: the number of writers now, the worst seen, and each grant's wait.
struct Shared
{
    std::atomic<int> writers;
    std::atomic<int> overlaps;
    std::atomic<int> grants;
    double waits[kProcesses][kRounds];
};

double g_sqliteGrantsPerSecond = 0;

void Work(Shared& shared, int index, const std::string& folder, const std::string& store)
{
    COVNAAccessSettings settings;
    settings.project = [folder] { return COVNAProjectPlace{CString(folder), CString("server")}; };
    settings.storeFile = store.c_str();
    settings.userName = ("writer" + std::to_string(index)).c_str();
    settings.machineName = "bench";
    settings.pollMilliseconds = kPumpMilliseconds;
    COVNAAccessService service(settings);
    const DWORD cookie = service.Connect("Basin/Wells");
    if (!cookie)
        ::_exit(2);
    bool grantCame = false;
    CHostWnd host([&](CHostWnd&, UINT message, WPARAM, LPARAM) -> LRESULT {
        grantCame = grantCame || message == MSG_ACCESS_GRANTED;
        return 1;
    });
    host.CreateHost("writer");
    if (!service.RegisterWindowInterest(cookie, host.m_hWnd, NA_INTEREST_ACCESS_GRANTED, 0, 0))
        ::_exit(4);
    const auto end = std::chrono::steady_clock::now() + kTimeLimit;
    for (int round = 0; round < kRounds; ++round) {
        const auto asked = std::chrono::steady_clock::now();
        while (!service.GetWriteAccess(cookie, nullptr)) {
            if (std::chrono::steady_clock::now() > end)
                ::_exit(3);
            int holders = 0;
            if (!service.IsWriteRequestWaiting(cookie, holders))
                continue; // the holder let go meanwhile: ask again
            grantCame = false;
            while (!grantCame) {
                if (std::chrono::steady_clock::now() > end)
                    ::_exit(3);
                PumpWaitingMessages(8);
                std::this_thread::sleep_for(kPumpPause);
            }
            if (service.IsAccessWriteMode(cookie))
                break;
        }
        const auto granted = std::chrono::steady_clock::now();
        if (shared.writers.fetch_add(1) != 0)
            shared.overlaps.fetch_add(1);
        shared.waits[index][round] = std::chrono::duration<double, std::milli>(granted - asked).count();
        shared.grants.fetch_add(1);
        std::this_thread::sleep_for(kHold);
        shared.writers.fetch_sub(1);
        // Lets go of the layer the way a document frozen on request does.
        service.GetUnloadedReadAccess(cookie, nullptr);
    }
    service.Disconnect(cookie);
}

void Contend(benchmark::State& state, bool onServer)
{
    std::string store;
    if (onServer) {
        const char* server = std::getenv("LITHOSCAPE_TEST_PG");
        if (!server || !*server) {
            state.SkipWithError("no PostgreSQL server: set LITHOSCAPE_TEST_PG (scripts/pg-scratch.sh start)");
            return;
        }
        store = server;
        store += std::string(store.find('?') == std::string::npos ? "?" : "&") +
                 "options=-csearch_path%3Dbench_contention_" + std::to_string(::getpid());
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "access-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;

    auto* shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    double seconds = 0;
    int failed = 0;
    for (auto _ : state) {
        new (shared) Shared{};
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> children;
        for (int index = 0; index < kProcesses; ++index) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                Work(*shared, index, folder, store);
                ::_exit(0);
            }
            children.push_back(pid);
        }
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++failed;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::vector<double> waits;
    for (int index = 0; index < kProcesses; ++index)
        for (int round = 0; round < kRounds; ++round)
            if (shared->waits[index][round] > 0)
                waits.push_back(shared->waits[index][round]);
    std::sort(waits.begin(), waits.end());
    const double p95 = waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 95 / 100)];
    const double longest = waits.empty() ? 0 : waits.back();
    const int grants = shared->grants.load();
    const double perSecond = seconds > 0 ? grants / seconds : 0;
    state.counters["grants_per_s"] = perSecond;
    state.counters["p95_ms"] = p95;
    state.counters["longest_ms"] = longest;
    state.counters["overlaps"] = shared->overlaps.load();
    state.counters["failed_processes"] = failed;
    std::printf("%s: %d grants in %.2f s = %.0f grants/s, p95 wait %.2f ms, longest %.2f ms, two writers at once "
                "%d times%s\n",
                onServer ? "PostgreSQL server" : "SQLite file", grants, seconds, perSecond, p95, longest,
                shared->overlaps.load(), failed ? ", some processes failed" : "");
    if (!onServer)
        g_sqliteGrantsPerSecond = perSecond;
    else if (g_sqliteGrantsPerSecond > 0)
        std::printf("server / file: %.2f (goal >= 1)\n", perSecond / g_sqliteGrantsPerSecond);
    ::munmap(shared, sizeof(Shared));
    std::filesystem::remove_all(folder);
}

/// One client alone, as a document that opens a layer, writes and closes it: Connect, write
/// grant, release, Disconnect, on one service (one per process) for every round. Goal on the
/// server: 5 ms a round at most.
void Round(benchmark::State& state, bool onServer)
{
    std::string store;
    if (onServer) {
        const char* server = std::getenv("LITHOSCAPE_TEST_PG");
        if (!server || !*server) {
            state.SkipWithError("no PostgreSQL server: set LITHOSCAPE_TEST_PG (scripts/pg-scratch.sh start)");
            return;
        }
        store = server;
        store += std::string(store.find('?') == std::string::npos ? "?" : "&") +
                 "options=-csearch_path%3Dbench_round_" + std::to_string(::getpid());
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "access-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    {
        COVNAAccessSettings settings;
        settings.project = [folder] { return COVNAProjectPlace{CString(folder), CString("server")}; };
        settings.storeFile = store.c_str();
        settings.userName = "alone";
        settings.machineName = "bench";
        COVNAAccessService service(settings);
        for (auto _ : state) {
            const DWORD cookie = service.Connect("Basin/Wells");
            if (!cookie || !service.GetWriteAccess(cookie, nullptr)) {
                state.SkipWithError("no write access");
                break;
            }
            service.GetUnloadedReadAccess(cookie, nullptr);
            service.Disconnect(cookie);
        }
    }
    std::filesystem::remove_all(folder);
    if (onServer)
        state.SetLabel("goal <= 5 ms a round");
}

} // namespace

BENCHMARK_CAPTURE(Round, SqliteFile, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Round, PostgresServer, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Contend, SqliteFile, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Contend, PostgresServer, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
