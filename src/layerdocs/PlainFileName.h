// Names read from layer files that later name files: object-group names become file names
// in the data folder, so they must not reach outside it.
#pragma once

#include "platform/mfc/String.h"

/// True when name can stand as one file name inside a folder: no path separator ('/' or
/// '\\'), no control character, and neither "." nor "..". The empty name counts as plain.
bool IsPlainFileName(const char* name);

/// name with every separator and control character replaced by '_', and "." or ".." turned
/// into underscores; a plain name comes back unchanged.
CString MakePlainFileName(const char* name);
