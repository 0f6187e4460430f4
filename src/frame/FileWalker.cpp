/*
 * Steps through the matches of a find-file search, with a null handle meaning the walk is over.
 * Folder and file paths derive from the stored pattern, which is emptied when the search closes,
 * so ask for them while the walk is valid.
 */
#include "frame/FileWalker.h"

#include "siblings/sorvik/PathName.h"

namespace Sorvik {

CFileWalker::CFileWalker(LPCSTR pattern)
{
    Reset();
    Start(pattern);
}

CFileWalker::~CFileWalker()
{
    Close();
}

void CFileWalker::Start(LPCSTR pattern)
{
    // Closing comes before the pattern is stored, because closing an open search empties it.
    Close();
    m_strPattern = pattern;
    m_FindData = WIN32_FIND_DATAA();
    HANDLE found = FindFirstFileA(m_strPattern, &m_FindData);
    // A failed search returns INVALID_HANDLE_VALUE, which is not null and would pass for an open
    // walk.
    m_hFind = found == INVALID_HANDLE_VALUE ? nullptr : found;
}

void CFileWalker::Next()
{
    if (!m_hFind)
        return;
    if (!FindNextFileA(m_hFind, &m_FindData)) {
        Close();
    }
}

CString CFileWalker::GetFolder() const
{
    return CPathName(m_strPattern).Parent().GetPath();
}

CString CFileWalker::GetFilePath() const
{
    const CString folder = GetFolder();
    if (folder.IsEmpty() || IsSeparator(folder[folder.GetLength() - 1]))
        return folder + GetFileName();
    return folder + '/' + GetFileName();
}

void CFileWalker::Close()
{
    if (m_hFind) {
        FindClose(m_hFind);
        Reset();
    }
}

void CFileWalker::Reset()
{
    m_strPattern.Empty();
    m_hFind = nullptr;
}

} // namespace Sorvik
