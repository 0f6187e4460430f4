// CFailedList: the object groups whose sheets did not take a new access mode.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"

#include <vector>

/// Object groups (by their position in the document's group list) whose sheets did not change
/// mode, each with the exception that explains why (owned; null when none was caught). The
/// held exceptions are released with CException::Delete when the list goes.
class CFailedList
{
public:
    struct Entry
    {
        POSITION position = nullptr;
        CException* exception = nullptr; // owned
    };

    CFailedList() = default;
    ~CFailedList();
    CFailedList(const CFailedList&) = delete;
    CFailedList& operator=(const CFailedList&) = delete;

    /// Appends a group with its exception (the list takes it over; may be null).
    void AddTail(POSITION position, CException* exception);
    bool IsEmpty() const { return m_Entries.empty(); }
    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_Entries.size()); }
    const std::vector<Entry>& Entries() const { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
};
