// Sorvik::CFileWalker: a walk over the entries of a folder that match a wildcard name.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Shell.h"

namespace Sorvik {

/// Walks the entries that a pattern (a folder and a wildcard name, "/data/Layer1/*.vsl")
/// finds, one at a time, through the system's find-file calls. Valid while it stands on an
/// entry; a pattern that matches nothing gives a walker that is done at once.
class CFileWalker
{
public:
    /// Resets, then starts the walk (Start).
    explicit CFileWalker(LPCSTR pattern);
    /// Closes the walk.
    virtual ~CFileWalker();
    CFileWalker(const CFileWalker&) = delete;
    CFileWalker& operator=(const CFileWalker&) = delete;

    /// Closes an open walk, keeps the pattern and stands on its first entry (FindFirstFile);
    /// when nothing matches no search is held.
    void Start(LPCSTR pattern);
    /// True while the walk stands on an entry.
    bool IsValid() const { return m_hFind != nullptr; }
    bool IsDone() const { return !IsValid(); }
    /// Moves to the next entry; at the end (or on failure) the walk is closed and reset.
    void Next();
    /// The current entry is a folder (attribute 0x10).
    bool IsDirectory() const { return (m_FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsFile() const { return !IsDirectory(); }
    /// The current entry's name.
    CString GetFileName() const { return CString(m_FindData.cFileName); }
    const CString& GetPattern() const { return m_strPattern; }
    /// The folder of the pattern (CPathName::Parent of it).
    CString GetFolder() const;
    /// The folder and the entry's name joined with one separator (none added when the folder
    /// is empty or already ends with one).
    CString GetFilePath() const;
    /// Closes an open search and resets.
    void Close();
    /// Empties the pattern and drops the search handle (without closing it).
    void Reset();
    /// The current entry as the system reported it.
    const WIN32_FIND_DATAA& GetFindData() const { return m_FindData; }

private:
    CString m_strPattern;
    HANDLE m_hFind = nullptr;
    WIN32_FIND_DATAA m_FindData;
};

} // namespace Sorvik
