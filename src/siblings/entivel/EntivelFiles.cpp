/*
 * Reads and replaces whole files, reporting success or failure as a bool.
 */
#include "siblings/entivel/EntivelFiles.h"

#include "platform/win/WholeFileReplace.h"

#include <fstream>
#include <iterator>

namespace entivel_detail {

bool WriteFileAtomically(const char* path, const void* data, size_t size)
{
    // A null or empty path fails here, before any file is touched.
    return path && *path && ReplaceFileWhole(CString(path), data, size);
}

template <class Container>
static bool ReadInto(const char* path, Container& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Filled apart from out, so a failed read leaves the caller's data unchanged. An empty file
    // succeeds with an empty container.
    Container read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    out = std::move(read);
    return true;
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes)
{
    return ReadInto(path, bytes);
}

bool ReadWholeFile(const char* path, std::string& text)
{
    return ReadInto(path, text);
}

} // namespace entivel_detail
