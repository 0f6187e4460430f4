/*
 * Appends time-stamped entries to a log file that is opened and closed again for each message, so
 * no descriptor is held between calls. One mutex guards the process-wide instance, and each logger
 * has another for its file name. SetFile must succeed with a path before LogMessage writes.
 */
#include "siblings/sorvik/MessageLogger.h"

#include "platform/win/Clock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::mutex g_instanceMutex;
std::unique_ptr<CMessageLogger> g_instance;

// O_APPEND makes each write land at the end, also with several writers.
bool AppendToFile(const CString& path, const std::string& bytes)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    // write may take only part of the bytes, so the loop goes on from done; an interrupted call is
    // tried again.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // close comes first in the test so that it runs even after a failed write; its own failure
    // counts too.
    return close(fd) == 0 && ok;
}

} // namespace

CMessageLogger::CMessageLogger() = default;

CMessageLogger::CMessageLogger(LPCSTR logFile)
{
    SetFile(logFile);
}

CMessageLogger::~CMessageLogger() = default;

CMessageLogger* CMessageLogger::Instance(bool create)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance && create)
        g_instance = std::make_unique<CMessageLogger>();
    // The pointer is good only until DeleteInstance, as the guard ends with this call.
    return g_instance.get();
}

void CMessageLogger::DeleteInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance.reset();
}

BOOL CMessageLogger::SetFile(LPCSTR path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared first, so a path that fails the check leaves the logger without a file, not with the
    // old one.
    m_file.Empty();
    if (!path || !*path)
        return TRUE;
    // Empty bytes skip the write loop: the file is opened, and made if missing, but nothing is
    // added.
    if (!AppendToFile(path, std::string()))
        return FALSE;
    m_file = path;
    return TRUE;
}

BOOL CMessageLogger::HasFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.IsEmpty() ? FALSE : TRUE;
}

CString CMessageLogger::GetFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file;
}

BOOL CMessageLogger::LogMessage(LPCSTR text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file.IsEmpty())
        return FALSE;
    const std::time_t now = GetWallTime();
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S  ", &local);
    CString body(text);
    body.Replace("\r\n", "\n");
    // The entry is built whole and handed over in one piece, so a complete write keeps stamp and
    // text together among several writers. The text "a\r\nb" gives the stamp, then "a\nb\n".
    std::string entry = stamp + body.str() + "\n";
    return AppendToFile(m_file, entry) ? TRUE : FALSE;
}
