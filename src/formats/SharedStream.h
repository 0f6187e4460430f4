// Buffered file streams opened with a share mode, in the manner of the C runtime's _fsopen:
// an open is refused while another open of the same file, in this process or another,
// denies the access asked for or is using the access this open denies.
#pragma once

#include <cstdio>

/// Share flags: deny others reading and writing, writing, reading, or nothing.
inline constexpr int kShareDenyRW = 0x10;
inline constexpr int kShareDenyWR = 0x20;
inline constexpr int kShareDenyRD = 0x30;
inline constexpr int kShareDenyNO = 0x40;

/// Opens path with an fopen mode ("rb", "r+b") and a share flag; null when the file cannot
/// be opened or the share modes of other opens forbid it. Close the stream with fclose.
std::FILE* OpenSharedStream(const char* path, const char* mode, int shareFlag);
