// Helpers shared by the record readers and writers of the entity library (private to it).
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"

namespace entivel_detail {

// Counts above this are taken as a damaged record rather than allocated.
inline constexpr DWORD_PTR kMaxRecordCount = 16u * 1024u * 1024u;

/// Writes the record version (one byte) or reads it, throwing badSchema for a version
/// this library does not know.
inline BYTE SerializeVersion(CArchive& ar, BYTE current)
{
    if (ar.IsStoring()) {
        ar << current;
        return current;
    }
    BYTE version = 0;
    ar >> version;
    if (version == 0 || version > current)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    return version;
}

/// The bytes a loading archive has not given out yet; the largest value when it cannot tell.
inline ULONGLONG RemainingBytes(CArchive& ar)
{
    CFile* file = ar.GetFile();
    if (file == nullptr)
        return ~ULONGLONG{0};
    // The unread part of the buffer goes back to the file, which then tells what is left.
    ar.Flush();
    const ULONGLONG length = file->GetLength();
    const ULONGLONG position = file->GetPosition();
    return length > position ? length - position : 0;
}

/// Reads a count, throwing genericException for one no sound record holds: more than the
/// bytes left can hold, at leastBytesEach bytes an item, checked before anything is made.
inline DWORD_PTR ReadCheckedCount(CArchive& ar, DWORD_PTR leastBytesEach = 1)
{
    const DWORD_PTR count = ar.ReadCount();
    if (count > kMaxRecordCount ||
        (count > 0 && static_cast<ULONGLONG>(count) > RemainingBytes(ar) / (leastBytesEach ? leastBytesEach : 1)))
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    return count;
}

/// Whether a loading archive has given out every byte of its file (records that grew a
/// trailing part test this before reading it).
inline bool AtEnd(CArchive& ar)
{
    CFile* file = ar.GetFile();
    return ar.IsBufferEmpty() && (file == nullptr || file->GetPosition() >= file->GetLength());
}

inline bool ReadFlag(CArchive& ar)
{
    BYTE flag = 0;
    ar >> flag;
    return flag != 0;
}

} // namespace entivel_detail

#include "siblings/entivel/ClonePtr.h"

class CPtSymDesc;

namespace entivel_detail {

/// Writes a presence flag and the record of an optional member, or reads them back.
template <class T>
void SerializeOptional(CArchive& ar, CClonePtr<T>& member)
{
    if (ar.IsStoring()) {
        ar << static_cast<bool>(member);
        if (member)
            member->Serialize(ar);
        return;
    }
    if (!ReadFlag(ar)) {
        member.reset();
        return;
    }
    auto value = std::make_unique<T>();
    value->Serialize(ar);
    member = CClonePtr<T>(std::move(value));
}

/// Writes or reads an int as a 32-bit value.
inline void SerializeInt(CArchive& ar, int& value)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(value);
    } else {
        LONG read = 0;
        ar >> read;
        value = read;
    }
}

/// Writes an optional point symbol (a null one too) through CPtSymDesc::Store, or reads it back
/// through CPtSymDesc::Load.
void SerializeSymbol(CArchive& ar, CClonePtr<CPtSymDesc>& symbol);

} // namespace entivel_detail
