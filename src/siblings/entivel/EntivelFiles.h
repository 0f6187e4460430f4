// Whole-file reads and atomic whole-file writes used by the library's own data files.
#pragma once

#include <string>
#include <vector>

namespace entivel_detail {

/// Replaces path whole with data (a new file beside it, renamed over it once on disk), so a
/// failed write leaves any old file intact. False on any failure.
bool WriteFileAtomically(const char* path, const void* data, size_t size);
/// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes);
bool ReadWholeFile(const char* path, std::string& text);

} // namespace entivel_detail
