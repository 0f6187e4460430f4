// CPeekableArchive: looking ahead in a loading archive, and tagged version words.
#pragma once

#include "platform/mfc/Archive.h"

/// An archive that can look at the bytes ahead without reading them. The look-ahead works on
/// any loading archive over a file that can seek (CFile, CMemFile), so the statics take a
/// plain CArchive.
class CPeekableArchive : public CArchive
{
public:
    using CArchive::CArchive;

    /// The version DoVersioning reports for data written before the tag existed.
    static constexpr DWORD kUntaggedVersion = 1;

    /// Copies up to count of the bytes ahead of a loading archive into buffer, leaving them
    /// to be read; returns how many there were (fewer near the end of the file).
    static UINT Peek(CArchive& ar, void* buffer, UINT count);

    /// A tagged version word. Storing: writes tag and version (two 32-bit words) and returns
    /// version. Loading: when the next word is tag, reads it and the version after it and
    /// returns that version; otherwise reads nothing and returns kUntaggedVersion (data
    /// written before the tag was introduced).
    static DWORD DoVersioning(CArchive& ar, DWORD tag, DWORD version);
};
