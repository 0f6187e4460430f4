// Helpers shared by the record readers and writers of the entity library (private to it).
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"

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

/// Reads a count, throwing genericException for one no sound record holds.
inline DWORD_PTR ReadCheckedCount(CArchive& ar)
{
    const DWORD_PTR count = ar.ReadCount();
    if (count > kMaxRecordCount)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    return count;
}

inline bool ReadFlag(CArchive& ar)
{
    BYTE flag = 0;
    ar >> flag;
    return flag != 0;
}

} // namespace entivel_detail
