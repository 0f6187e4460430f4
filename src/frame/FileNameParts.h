// CFileNameParts: a file name and the folder that holds it.
#pragma once

#include "platform/mfc/String.h"

/// A file name and its folder, kept as given. Paths split and join at the native separator;
/// a backslash counts as a separator too.
class CFileNameParts
{
public:
    /// Keeps both as passed (the directory with or without a trailing separator).
    CFileNameParts(LPCSTR directory, LPCSTR fileName);
    /// Splits at the last separator: the directory is everything up to and including it, the
    /// name the rest. Without a separator the directory is empty and the whole text the name.
    explicit CFileNameParts(LPCSTR fullPath);
    virtual ~CFileNameParts() = default;

    const CString& GetName() const { return m_strName; }
    const CString& GetDirectory() const { return m_strDirectory; }
    /// The directory with a separator appended unless it ends with one (an empty directory
    /// stays empty).
    CString GetDirectoryWithBackslash() const;
    /// GetDirectoryWithBackslash followed by the name.
    CString GetFullPath() const;
    /// The name up to, not including, its last "."; the whole name when it has none.
    CString GetBaseName() const;
    /// The name becomes: its part up to and including its last separator (if any), the new
    /// base name, then its extension from its last "." on (if any).
    void ReplaceBaseName(LPCSTR newBaseName);
    /// True when something exists at path.
    static bool Exists(LPCSTR path);
    /// Makes the name one that no entry of the directory has: when the full path exists, the
    /// names "base (1).ext", "base (2).ext" ... are tried, always from the first base name,
    /// until one does not exist. True when the name was changed.
    bool MakeUnique();

private:
    CString m_strName;
    CString m_strDirectory;
};
