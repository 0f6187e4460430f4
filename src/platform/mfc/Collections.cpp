/*
 * Saves and loads the string list, the object list and the string array, and resizes and edits the
 * array. Each Serialize takes its direction from the archive and reads the elements in the order
 * they were stored. They differ when a load fails part of the way: the string list keeps the
 * strings appended so far, the object list is rolled back, and the array keeps its old content.
 */
#include "platform/mfc/Collections.h"

#include "platform/mfc/Archive.h"

#include <algorithm>
#include <set>

IMPLEMENT_SERIAL(CStringList, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)

void CStringList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetCount()));
        for (POSITION pos = GetHeadPosition(); pos;)
            ar << GetNext(pos);
    } else {
        for (DWORD_PTR count = ar.ReadCount(); count > 0; --count) {
            CString item;
            ar >> item;
            AddTail(item);
        }
    }
}

void CObList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetCount()));
        for (POSITION pos = GetHeadPosition(); pos;)
            ar.WriteObject(GetNext(pos));
    } else {
        // A read that fails part of the way leaves the list as it was and deletes the objects
        // it made; references to objects read before are only taken out again.
        INT_PTR added = 0;
        // Taken before the first ReadObject, so that objects made by this read count as newer than
        // the mark.
        const size_t start = ar.GetLoadedCount();
        try {
            for (DWORD_PTR count = ar.ReadCount(); count > 0; --count) {
                AddTail(ar.ReadObject(nullptr));
                ++added;
            }
        } catch (...) {
            // The elements this read made, and those of lists among them, which do not own
            // their elements either.
            std::set<CObject*> made;
            // The lambda receives itself as self in order to recurse. The insert into made stops
            // cycles and keeps an object that is listed twice from being deleted twice.
            const auto collect = [&](const auto& self, CObject* object) -> void {
                if (!object || !ar.IsLoadedSince(object, start) || !made.insert(object).second)
                    return;
                if (auto* list = dynamic_cast<CObList*>(object))
                    for (POSITION pos = list->GetHeadPosition(); pos;)
                        self(self, list->GetNext(pos));
            };
            for (; added > 0; --added)
                collect(collect, RemoveTail());
            // Deleting waits until the walk is over, because collect still looks into nested lists
            // and may meet the same object again.
            for (CObject* object : made)
                delete object;
            throw;
        }
    }
}

void CStringArray::SetSize(INT_PTR newSize, INT_PTR)
{
    // A negative size counts as 0 and empties the array.
    m_items.resize(static_cast<size_t>(std::max<INT_PTR>(newSize, 0)));
}

void CStringArray::SetAtGrow(INT_PTR index, const char* value)
{
    if (index < 0)
        AfxThrowInvalidArgException();
    if (index >= GetSize())
        SetSize(index + 1);
    m_items[static_cast<size_t>(index)] = value;
}

INT_PTR CStringArray::Append(const CStringArray& other)
{
    INT_PTR first = GetSize();
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    return first;
}

void CStringArray::InsertAt(INT_PTR index, const char* value, INT_PTR count)
{
    if (index < 0 || count < 0)
        AfxThrowInvalidArgException();
    // Inserting at 5 into 2 strings first pads with empty ones up to size 5, so the iterator below
    // stays in range.
    if (index > GetSize())
        SetSize(index);
    m_items.insert(m_items.begin() + index, static_cast<size_t>(count), CString(value));
}

void CStringArray::RemoveAt(INT_PTR index, INT_PTR count)
{
    // With 5 strings, index 3 and count 2 pass, while count 3 reaches 6 and throws before anything
    // is erased.
    if (index < 0 || count < 0 || index + count > GetSize())
        AfxThrowInvalidArgException();
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
}

void CStringArray::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
        for (const CString& item : m_items)
            ar << item;
    } else {
        // Grown element by element: a damaged count ends in endOfFile, not in a huge allocation.
        std::vector<CString> items;
        for (DWORD_PTR count = ar.ReadCount(); count > 0; --count) {
            CString item;
            ar >> item;
            items.push_back(std::move(item));
        }
        m_items = std::move(items);
    }
}
