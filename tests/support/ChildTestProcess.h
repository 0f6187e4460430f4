// CChildTestProcess: this test program started again in another role, talking with the test
// over two pipes, one line at a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

/// The other process, seen from the test. The child is this program again; a global test
/// environment of the test file looks for its role variable and runs the role instead of the
/// tests. The child's standard output is discarded (its test banner is not wanted).
class CChildTestProcess
{
public:
    /// Starts the child with this process's environment, less the variables whose names start
    /// with dropPrefix, plus variables ("NAME=value") and pipesVariable=in,out naming the
    /// child's pipe ends. gtestFilter selects one test so that the environments are set up.
    CChildTestProcess(const std::string& dropPrefix, std::vector<std::string> variables,
                      const std::string& pipesVariable, const std::string& gtestFilter);
    /// Kills a child that is still running.
    ~CChildTestProcess();
    CChildTestProcess(const CChildTestProcess&) = delete;
    CChildTestProcess& operator=(const CChildTestProcess&) = delete;

    /// The next line the child writes; empty when none comes within timeout. whileWaiting (may
    /// be empty) runs between looks, e.g. to handle this process's messages.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                         const std::function<void()>& whileWaiting = {});
    /// Asks the child to end (the line "quit").
    void Quit();
    /// The child's exit code; -1 when it did not end normally.
    int Wait();
    void Kill();
    /// Sends the child a signal (SIGSTOP stops it, SIGCONT wakes it).
    void Signal(int signal);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

/// In the child: the pipe ends named by pipesVariable; false when it is missing or malformed.
bool ChildTestPipes(const char* pipesVariable, int& in, int& out);
/// Writes line and a line end to fd.
void WriteTestLine(int fd, const std::string& line);
/// Whether the line "quit" has come in on fd (without waiting).
bool TestQuitAsked(int fd);
