// CFileUtilities: copying and deleting the files of folders.
#pragma once

#include "platform/mfc/String.h"

/// File operations on whole folders. Folders held by a CDirectoryLocker (of any process) are
/// never deleted.
class CFileUtilities
{
public:
    CFileUtilities() = default;
    virtual ~CFileUtilities() = default;

    /// Copies every file (not the subfolders) of source into destination, which is made when
    /// missing; files of the same name are replaced. With intoExistingCopy (saving edits or
    /// checking in to a layer's own folder) each file is written beside its target first and
    /// then renamed over it, so a failure never leaves a half-written file there. TRUE when
    /// every file was copied; otherwise GetErrorString gives the reason.
    BOOL ShellCopyAllFiles(LPCSTR source, LPCSTR destination, bool intoExistingCopy);
    /// The reason of the last failed copy, naming the file; empty after a success.
    const CString& GetErrorString() const { return m_strError; }

    /// Deletes every file (not the subfolders) of folder. TRUE on success; FALSE when the
    /// folder cannot be read or a file cannot be deleted.
    static BOOL ShellDeleteAllFiles(LPCSTR folder);
    /// Deletes the file or folder (with its contents) at path. FALSE when nothing is there,
    /// the folder is locked, or deleting fails.
    static BOOL ShellDeleteFiles(LPCSTR path);
    /// Deletes folder with everything in it; with contentsOnly the folder itself stays. FALSE
    /// when it does not exist, it or a folder inside it is locked, or deleting fails.
    static BOOL DeleteDir(LPCSTR folder, BOOL contentsOnly);

private:
    CString m_strError;
};
