/*
 * Keeps failures in the order added and skips null exceptions when releasing them.
 */
#include "layerdocs/FailedList.h"

CFailedList::~CFailedList()
{
    for (Entry& entry : m_Entries)
        if (entry.exception)
            entry.exception->Delete();
}

void CFailedList::AddTail(POSITION position, CException* exception)
{
    m_Entries.push_back({position, exception});
}
