/*
 * Runs the body in a forked child while the parent polls for its end, so a crash or hang stays in
 * the child and comes back as data.
 */
#include "ForkedRun.h"

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

ForkedResult RunForked(const std::function<int()>& body, std::chrono::milliseconds timeout)
{
    ForkedResult result;
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        int code = 254;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code & 0xFF);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return result;
        // The time is checked after a poll, so even a zero timeout looks once. The blocking
        // waitpid after the kill reaps the child.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.finished = true;
    // A child that died by a signal counts as finished too: abort gives signal 6 and leaves
    // exitCode at -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}
