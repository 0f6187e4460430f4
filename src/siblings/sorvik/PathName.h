// Sorvik::CPathName: a file or folder path in native form, with its parts.
#pragma once

#include "platform/mfc/String.h"

namespace Sorvik {

/// A path. Backslashes in the text given are taken as separators and kept as the native '/';
/// a trailing separator is dropped (except for the root "/").
class CPathName
{
public:
    CPathName() = default;
    CPathName(LPCSTR path);
    CPathName(const CString& path) : CPathName(path.GetString()) {}

    /// The path as text.
    const CString& GetPath() const { return m_path; }
    operator const CString&() const { return m_path; }
    bool IsEmpty() const { return m_path.IsEmpty(); }

    /// The folder that holds the entry, without a trailing separator ("/" for an entry of
    /// the root); empty for a bare name.
    CPathName Parent() const;
    /// The part after the last separator (the whole path when it has none).
    CString GetFileName() const;
    /// The file name up to, not including, its last "." (the whole name when it has none).
    CString GetBaseName() const;
    /// The file name's extension after its last ".", empty when it has none.
    CString GetExtension() const;
    /// This path with one separator and name appended.
    CPathName Append(LPCSTR name) const;
    /// This path with its extension replaced by extension (given with or without the dot;
    /// empty removes it).
    CPathName ReplaceExtension(LPCSTR extension) const;

    /// True when something exists at the path.
    bool Exists() const;
    /// True when the path names an existing folder.
    bool IsDirectory() const;

    friend bool operator==(const CPathName& a, const CPathName& b) { return a.m_path == b.m_path; }

private:
    CString m_path;
};

/// A path in native form: backslashes become '/'.
CString NativeSeparators(LPCSTR path);
/// True for '/' and '\'.
inline bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

} // namespace Sorvik
