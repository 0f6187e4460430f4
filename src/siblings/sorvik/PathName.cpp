/*
 * Keeps a path in one cleaned form so that its parts can be cut out by plain text search. The
 * constructor leaves only '/' as separator and none at the end except for the root; the other
 * methods rely on this and return new objects.
 */
#include "siblings/sorvik/PathName.h"

#include <sys/stat.h>

namespace Sorvik {

CString NativeSeparators(LPCSTR path)
{
    CString text(path);
    text.Replace('\\', '/');
    return text;
}

CPathName::CPathName(LPCSTR path) : m_path(NativeSeparators(path))
{
    // The length test stops at one character, so "///" shrinks to the root "/" and not to nothing.
    while (m_path.GetLength() > 1 && m_path[m_path.GetLength() - 1] == '/')
        m_path = m_path.Left(m_path.GetLength() - 1);
}

CPathName CPathName::Parent() const
{
    const int slash = m_path.ReverseFind('/');
    if (slash < 0 || m_path == "/")
        return CPathName();
    // For "/Wells" the text left of the slash is empty, which would lose the root.
    if (slash == 0)
        return CPathName("/");
    return CPathName(m_path.Left(slash));
}

CString CPathName::GetFileName() const
{
    const int slash = m_path.ReverseFind('/');
    return slash < 0 ? m_path : m_path.Mid(slash + 1);
}

CString CPathName::GetBaseName() const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

CString CPathName::GetExtension() const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CPathName CPathName::Append(LPCSTR name) const
{
    CString rest = NativeSeparators(name);
    while (!rest.IsEmpty() && rest[0] == '/')
        rest = rest.Mid(1);
    if (m_path.IsEmpty())
        return CPathName(rest);
    if (rest.IsEmpty())
        return *this;
    return CPathName(m_path == "/" ? m_path + rest : m_path + "/" + rest);
}

CPathName CPathName::ReplaceExtension(LPCSTR extension) const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    // The dot is sought in the file name only, so a dot in a folder name is left alone.
    // "/d/Top.txt" keeps 10 - (7 - 3) = 6 characters, "/d/Top".
    CString path = dot < 0 ? m_path : m_path.Left(m_path.GetLength() - (name.GetLength() - dot));
    CString ext(extension);
    if (!ext.IsEmpty() && ext[0] == '.')
        ext = ext.Mid(1);
    if (!ext.IsEmpty())
        path += "." + ext;
    return CPathName(path);
}

bool CPathName::Exists() const
{
    struct stat info{};
    return !m_path.IsEmpty() && stat(m_path, &info) == 0;
}

bool CPathName::IsDirectory() const
{
    struct stat info{};
    return !m_path.IsEmpty() && stat(m_path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace Sorvik
