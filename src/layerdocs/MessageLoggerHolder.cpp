/*
 * Keeps a process-wide set of the loggers that holders own, so that Reset can refuse one held
 * elsewhere; Reset and Release must update it whenever ownership changes.
 */
#include "layerdocs/MessageLoggerHolder.h"

#include "siblings/sorvik/MessageLogger.h"

#include <set>

namespace {

// Every logger some holder owns; the library runs on one thread.
std::set<const CMessageLogger*>& HeldLoggers()
{
    static std::set<const CMessageLogger*> held;
    return held;
}

} // namespace

CMessageLoggerHolder::CMessageLoggerHolder() = default;

CMessageLoggerHolder::~CMessageLoggerHolder()
{
    Reset();
}

bool CMessageLoggerHolder::Reset(CMessageLogger* logger)
{
    if (logger == m_logger.get())
        return true;
    if (logger && HeldLoggers().count(logger))
        return false;
    // Unregistered before it is deleted, so a new logger at the same address is not refused later.
    if (m_logger)
        HeldLoggers().erase(m_logger.get());
    m_logger.reset(logger);
    if (logger)
        HeldLoggers().insert(logger);
    return true;
}

CMessageLogger* CMessageLoggerHolder::Release()
{
    if (m_logger)
        HeldLoggers().erase(m_logger.get());
    return m_logger.release();
}
