// CMessageLoggerHolder: the owner of a host's message logger, held by a layer reference until
// the document made for it takes the logger over.
#pragma once

#include <memory>

class CMessageLogger;

/// Owns one logger. A logger has at most one holder in the process: a holder refuses a logger
/// that another holder owns, so a logger is never deleted twice.
class CMessageLoggerHolder
{
public:
    CMessageLoggerHolder();
    /// Deletes the logger held.
    ~CMessageLoggerHolder();
    CMessageLoggerHolder(const CMessageLoggerHolder&) = delete;
    CMessageLoggerHolder& operator=(const CMessageLoggerHolder&) = delete;

    /// The logger held (not given up), null when none.
    CMessageLogger* Get() const { return m_logger.get(); }
    /// Takes ownership of logger (null: none) and deletes the one held before; the logger held
    /// already changes nothing. False, changing nothing, when another holder owns logger.
    bool Reset(CMessageLogger* logger = nullptr);
    /// Gives the logger up without deleting it; the caller owns the result.
    [[nodiscard]] CMessageLogger* Release();

private:
    std::unique_ptr<CMessageLogger> m_logger;
};
