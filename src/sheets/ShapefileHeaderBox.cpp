/*
 * Overwrites only the bounding box in an existing shapefile header, so that the extents change
 * without the records being touched. The four values are encoded into a local buffer, the file's
 * size is checked, and the box then goes out in one positioned write followed by a flush.
 */
#include "sheets/ShapefileHeaderBox.h"

#include "platform/mfc/String.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The box starts after the file code, five unused words, the length, version and shape type.
constexpr off_t kBoxOffset = 36;
// Four doubles of 8 bytes: the box covers bytes 36 to 67 of the 100-byte header.
constexpr size_t kBoxBytes = 32;
constexpr off_t kHeaderBytes = 100;

void PutLEDouble(unsigned char* p, double value)
{
    // Shifting the bits out low byte first gives little-endian output on either host order: 1.0 is
    // 0x3FF0000000000000 and becomes six zero bytes, then F0, 3F.
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i, bits >>= 8)
        p[i] = static_cast<unsigned char>(bits & 0xFF);
}

} // namespace

bool WriteShapefileHeaderBox(const char* path, double minX, double minY, double maxX, double maxY, CString& error,
                             bool* opened)
{
    error.Empty();
    if (opened)
        *opened = false;
    // Without O_CREAT a missing file is an error, not a new one, and O_NOFOLLOW refuses a path
    // whose last part is a symbolic link.
    const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (opened)
        *opened = true;
    unsigned char box[kBoxBytes];
    const double values[4] = {minX, minY, maxX, maxY};
    for (int i = 0; i < 4; ++i)
        PutLEDouble(box + 8 * i, values[i]);
    // A file shorter than a header is no shapefile: it is left alone.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bool ok = size >= kHeaderBytes;
    if (!ok)
        error = "The file is too short to be a shapefile.";
    // pwrite takes its own offset, so the seek to the end above does not matter here.
    if (ok && ::pwrite(fd, box, kBoxBytes, kBoxOffset) != static_cast<ssize_t>(kBoxBytes)) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    // The descriptor is closed on success and failure alike; the close error is taken only when
    // nothing failed earlier, so the first failure's text survives.
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}
