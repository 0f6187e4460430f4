// RunForked: a piece of a test run in a forked copy of the test process, for faults that hang,
// kill or limit the process that meets them.
#pragma once

#include <chrono>
#include <functional>

/// How a forked run ended.
struct ForkedResult
{
    bool finished = false;   ///< false when it was still running at the time-out (it is then killed)
    int exitCode = -1;       ///< the body's result when it finished normally, else -1
    int signal = 0;          ///< the signal that ended it, 0 when none
};

/// Runs body in a child process and waits for it at most timeout. The body's result becomes the
/// child's exit code (0..255); an exception thrown by it ends the child with code 254. The
/// child ends with _exit, so nothing of the test framework runs twice.
ForkedResult RunForked(const std::function<int()>& body,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
