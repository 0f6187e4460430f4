/*
 * Splits a path into folder and name, joins them again and finds a free name by probing the file
 * system. The parts are plain text; only Exists, and MakeUnique through it, look at the disk, and
 * no file is created or renamed.
 */
#include "frame/FileNameParts.h"

#include <algorithm>
#include <unistd.h>

namespace {

int LastSeparator(const CString& text)
{
    // ReverseFind gives -1 for a missing character, so the larger result is the last separator of
    // either kind, or -1 without one.
    return std::max(text.ReverseFind('/'), text.ReverseFind('\\'));
}

bool EndsWithSeparator(const CString& text)
{
    return !text.IsEmpty() && (text[text.GetLength() - 1] == '/' || text[text.GetLength() - 1] == '\\');
}

} // namespace

CFileNameParts::CFileNameParts(LPCSTR directory, LPCSTR fileName) : m_strName(fileName), m_strDirectory(directory)
{
}

CFileNameParts::CFileNameParts(LPCSTR fullPath)
{
    const CString path(fullPath);
    const int separator = LastSeparator(path);
    m_strDirectory = separator < 0 ? CString() : path.Left(separator + 1);
    m_strName = separator < 0 ? path : path.Mid(separator + 1);
}

CString CFileNameParts::GetDirectoryWithBackslash() const
{
    if (m_strDirectory.IsEmpty() || EndsWithSeparator(m_strDirectory))
        return m_strDirectory;
    return m_strDirectory + '/';
}

CString CFileNameParts::GetFullPath() const
{
    return GetDirectoryWithBackslash() + m_strName;
}

CString CFileNameParts::GetBaseName() const
{
    const int dot = m_strName.ReverseFind('.');
    return dot < 0 ? m_strName : m_strName.Left(dot);
}

void CFileNameParts::ReplaceBaseName(LPCSTR newBaseName)
{
    const int separator = LastSeparator(m_strName);
    const int dot = m_strName.ReverseFind('.');
    CString name = separator < 0 ? CString() : m_strName.Left(separator + 1);
    name += newBaseName;
    // In "v1.2/map" the last dot belongs to the folder part and starts no extension.
    if (dot >= 0 && dot > separator)
        name += m_strName.Mid(dot);
    m_strName = name;
}

bool CFileNameParts::Exists(LPCSTR path)
{
    return path && access(path, F_OK) == 0;
}

bool CFileNameParts::MakeUnique()
{
    // Taken once before the loop, so the second try for map.shp is "map (2).shp" and not "map (1)
    // (2).shp".
    const CString base = GetBaseName();
    if (!Exists(GetFullPath()))
        return false;
    int n = 1;
    do {
        CString candidate;
        candidate.Format("%s (%d)", base, n++);
        ReplaceBaseName(candidate);
    } while (Exists(GetFullPath()));
    return true;
}
