// Helpers shared by the operations that copy whole layer folders: their size, the room on a
// destination, and a copy into a layer's own folder that is undone when it fails part-way.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

/// The sum of the sizes of the entries of folder (files and the folder entries themselves, not
/// what lies inside subfolders); entries whose status cannot be read count 0.
ULONGLONG SumOfFolderEntries(LPCSTR folder);

/// True when the free space available to the caller on destination is strictly more than
/// needed, and also when that space cannot be determined.
bool FreeSpaceExceeds(LPCSTR destination, ULONGLONG needed);

/// Copies every file of source into destination (a layer's existing folder), replacing files
/// of the same name. When a file cannot be copied, the files already replaced get their old
/// content back and the files the copy added are removed, so destination is as it was; error
/// then names the reason. True when every file was copied.
bool CopyAllFilesOrNothing(LPCSTR source, LPCSTR destination, CString& error);

/// The path in a layer folder with the native separator; backslashes (as paths written on
/// other systems carry them) count as separators.
CString NativeFolderPath(LPCSTR folder);
