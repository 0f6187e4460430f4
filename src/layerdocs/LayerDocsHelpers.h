// Small helpers the layer-document sources share: archive buffers, the main window, paths.
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"
#include "platform/win/Window.h"

#include <sys/stat.h>

/// Buffer size of the archives that read and write a layer's own files.
inline constexpr UINT kArchiveBufferSize = 4096;

/// The main window, to own message boxes; null when there is none.
inline HWND MainWindowHandle()
{
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

/// The path of the file ar reads or writes; empty when it has none.
inline CString ArchiveFilePath(CArchive& ar)
{
    CFile* file = ar.GetFile();
    return file ? file->GetFilePath() : CString();
}

/// folder ending with a separator. Paths read from audit files may carry backslashes; either
/// ends a folder. An empty folder stays empty.
inline CString WithSeparator(const CString& folder)
{
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] == '/' || folder[folder.GetLength() - 1] == '\\')
        return folder;
    return folder + "/";
}

/// True when path names a regular file (a link is followed).
inline bool RegularFileExists(const CString& path)
{
    struct stat status{};
    return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}
