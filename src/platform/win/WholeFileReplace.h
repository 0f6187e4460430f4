// Replacing a file whole: the new bytes go to a new file beside it, which
// is renamed over it once complete and on disk.
#pragma once

#include "platform/mfc/String.h"

#include <cstddef>

/// Replaces target with size bytes of data. The bytes first go to a file created new beside
/// target, under an unpredictable name and never through a link, with target's permissions
/// (a new target gets the usual ones). False, with target as it was and no file left behind,
/// when any step fails; the system's error number is then in errorNumber (may be null).
bool ReplaceFileWhole(const CString& target, const void* data, std::size_t size, int* errorNumber = nullptr);
