#include "siblings/entivel/EntivelFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace entivel_detail {

bool WriteFileAtomically(const char* path, const void* data, size_t size)
{
    if (!path || !*path)
        return false;
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    bool ok = true;
    while (ok && written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        ok = n > 0;
        if (ok)
            written += static_cast<size_t>(n);
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

template <class Container>
static bool ReadInto(const char* path, Container& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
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
