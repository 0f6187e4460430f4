// Path helpers of the layer code: folders of paths, joined paths, absolute paths and the layer
// file's name.
#pragma once

#include "platform/mfc/String.h"

/// The name of the layer file in a layer folder.
inline constexpr const char* kLayerFileName = "Layer.vsl";

/// The folder that holds the entry path names (backslashes count as separators). With
/// withTrailingSeparator non-zero the folder ends with '/', otherwise it does not (the root
/// stays "/"). Empty when the path has no folder part.
CString GetPathParent(LPCSTR path, int withTrailingSeparator);

/// The name of the folder that holds the entry path names: "Wells" for ".../Wells/Layer.vsl".
/// With withTrailingSeparator non-zero a '/' follows the name. Empty when the path has no
/// folder part.
CString GetPathParentWithoutPath(LPCSTR path, int withTrailingSeparator);

/// folder, one separator, name, then "." and extension when extension is not empty (a leading
/// "." of the extension is not doubled). flags is reserved and must be 0. An empty folder
/// gives the name alone.
CString BuildPathName(LPCSTR folder, LPCSTR name, LPCSTR extension = nullptr, int flags = 0);

/// The layer file of a layer folder: folder/Layer.vsl.
CString MakeVslFileName(LPCSTR folder);

/// The absolute form of a path (backslashes count as separators), with links and "." and ".."
/// entries resolved as far as the path exists and the rest normalised, without a trailing
/// separator (the root stays "/"). Where the file system cannot resolve the path (no right to
/// look into a folder, a link loop) the result is the normalised absolute path; where not even
/// the current folder is known, the normalised path as given. Empty for an empty path.
CString MakeAbsolutePath(LPCSTR path);
