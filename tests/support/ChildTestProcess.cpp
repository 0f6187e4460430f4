/*
 * Starts the running test program again as a child and exchanges text lines with it over two
 * pipes. The constructor makes the pipes, environment and arguments, then forks and executes; the
 * child finds its pipe ends through the variable that ChildTestPipes parses. ReadLine gathers the
 * child's output in m_buffer, and Quit sends the line that TestQuitAsked looks for. Wait reaps the
 * child and clears m_pid, which keeps the destructor from killing it again.
 */
#include "support/ChildTestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

CChildTestProcess::CChildTestProcess(const std::string& dropPrefix, std::vector<std::string> variables,
                                     const std::string& pipesVariable, const std::string& gtestFilter)
{
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        throw std::runtime_error("pipe");
    // Index 0 of a pipe is its read end and 1 its write end. The parent's two ends close on exec,
    // so the child does not hold them open.
    m_in = fromChild[0];
    m_out = toChild[1];
    ::fcntl(m_in, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_out, F_SETFD, FD_CLOEXEC);

    // Everything the child needs is made before fork: after it only exec is called.
    std::vector<std::string> environment;
    // The prefix is compared with the start of "NAME=value"; an empty prefix would match and drop
    // every entry.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, dropPrefix.c_str(), dropPrefix.size()) != 0)
            environment.emplace_back(*entry);
    for (std::string& variable : variables)
        environment.push_back(std::move(variable));
    // The child's ends have no close-on-exec flag, so these numbers stay valid after exec.
    environment.push_back(pipesVariable + "=" + std::to_string(toChild[0]) + "," + std::to_string(fromChild[1]));
    std::vector<char*> envp;
    // envp points into the strings of environment, which must not change from here until exec.
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + gtestFilter;
    char* argv[] = {self.data(), filter.data(), nullptr};

    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    m_pid = ::fork();
    if (m_pid == 0) {
        // dup2 gives a copy without the close-on-exec flag, so standard output stays on /dev/null
        // after exec.
        if (quiet >= 0)
            ::dup2(quiet, STDOUT_FILENO);
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // The parent must also close the child's pipe ends, or its read would not see the end of the
    // pipe when the child exits.
    if (quiet >= 0)
        ::close(quiet);
    ::close(toChild[0]);
    ::close(fromChild[1]);
}

CChildTestProcess::~CChildTestProcess()
{
    if (m_pid > 0)
        Kill();
    ::close(m_in);
    ::close(m_out);
}

std::string CChildTestProcess::ReadLine(std::chrono::milliseconds timeout, const std::function<void()>& whileWaiting)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines, so the buffer is searched before polling and the rest
        // is kept for the next call.
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        pollfd entry{m_in, POLLIN, 0};
        // Polling in steps of 20 ms lets whileWaiting run and the deadline be checked while the
        // child is silent.
        if (::poll(&entry, 1, 20) > 0) {
            char chunk[512];
            const ssize_t read = ::read(m_in, chunk, sizeof(chunk));
            // The child has closed its end; an unfinished line stays in the buffer and is not
            // returned.
            if (read <= 0)
                return {};
            m_buffer.append(chunk, static_cast<size_t>(read));
        }
        if (whileWaiting)
            whileWaiting();
    }
}

void CChildTestProcess::Quit()
{
    WriteTestLine(m_out, "quit");
}

int CChildTestProcess::Wait()
{
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // After reaping, the system may give the number to another process, so it must not be
    // signalled again.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CChildTestProcess::Kill()
{
    ::kill(m_pid, SIGKILL);
    // Reaping here leaves no zombie and resets m_pid.
    Wait();
}

void CChildTestProcess::Signal(int signal)
{
    ::kill(m_pid, signal);
}

bool ChildTestPipes(const char* pipesVariable, int& in, int& out)
{
    const char* value = std::getenv(pipesVariable);
    return value && std::sscanf(value, "%d,%d", &in, &out) == 2;
}

void WriteTestLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

bool TestQuitAsked(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    // The last byte stays zero, so strstr finds an end to the text.
    char buffer[64] = {};
    const ssize_t read = ::read(fd, buffer, sizeof(buffer) - 1);
    // A closed pipe counts as a request to quit, so a child does not outlive its test.
    return read <= 0 || std::strstr(buffer, "quit") != nullptr;
}
