// Path helpers of the layer code: folders of paths, joined paths and the layer file's name.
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
