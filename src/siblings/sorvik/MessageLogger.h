// CMessageLogger: the log file of batch work, where messages go instead of message boxes.
#pragma once

#include "platform/mfc/String.h"

#include <mutex>

/// Writes messages to a log file, one time-stamped entry per message. A logger without a
/// file writes nothing; callers ask HasFile to choose between the log and a message box.
class CMessageLogger
{
public:
    /// A logger without a file.
    CMessageLogger();
    /// A logger writing to logFile (as SetFile).
    explicit CMessageLogger(LPCSTR logFile);
    virtual ~CMessageLogger();
    CMessageLogger(const CMessageLogger&) = delete;
    CMessageLogger& operator=(const CMessageLogger&) = delete;

    /// The process's logger; with create a new one (without a file) is made when there is
    /// none, otherwise null is returned then. The process keeps ownership.
    static CMessageLogger* Instance(bool create);
    /// Deletes the process's logger (the next Instance(true) makes a new one).
    static void DeleteInstance();

    /// Makes path the log file (null or empty: no file). The file is opened for appending
    /// (made when missing) to check that it can be written; FALSE, and no file, when not.
    BOOL SetFile(LPCSTR path);
    /// True when the logger has a log file.
    BOOL HasFile() const;
    /// The log file, empty when there is none.
    CString GetFile() const;
    /// Appends "YYYY-MM-DD HH:MM:SS  " (local time of the installed clock), the text and a
    /// line end; CR LF pairs in the text become line feeds. FALSE when there is no file or
    /// the write failed.
    BOOL LogMessage(LPCSTR text);

private:
    mutable std::mutex m_mutex;
    CString m_file;
};
