#include "formats/SharedStream.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Each open holds shared locks on marker bytes far beyond any file content: one byte says
// "someone reads", one "someone writes", one "someone denies reading", one "someone denies
// writing". Open-file-description locks are per open, so two opens in one process contend
// just as two processes do, and they vanish when the stream is closed.
constexpr off_t kMarkerBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
enum Marker { kReading = 0, kWriting = 1, kDenyingRead = 2, kDenyingWrite = 3 };

// The one-byte lock of a marker, of the given type.
struct flock MarkerLock(Marker marker, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkerBase + marker;
    lock.l_len = 1;
    return lock;
}

bool LockMarker(int fd, Marker marker)
{
    struct flock lock = MarkerLock(marker, F_RDLCK);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when an open other than this one holds the marker.
bool MarkerHeldByOthers(int fd, Marker marker)
{
    struct flock lock = MarkerLock(marker, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

} // namespace

std::FILE* OpenSharedStream(const char* path, const char* mode, int shareFlag)
{
    std::FILE* file = std::fopen(path, mode);
    if (!file)
        return nullptr;
    const int fd = fileno(file);
    const bool writes = std::strchr(mode, '+') || std::strchr(mode, 'w') || std::strchr(mode, 'a');
    const bool denyRead = shareFlag == kShareDenyRW || shareFlag == kShareDenyRD;
    const bool denyWrite = shareFlag == kShareDenyRW || shareFlag == kShareDenyWR;

    // Take our own markers first, then look for conflicts: two racing opens then see each other.
    bool ok = LockMarker(fd, kReading);
    if (ok && writes)
        ok = LockMarker(fd, kWriting);
    if (ok && denyRead)
        ok = LockMarker(fd, kDenyingRead);
    if (ok && denyWrite)
        ok = LockMarker(fd, kDenyingWrite);
    if (ok && MarkerHeldByOthers(fd, kDenyingRead))
        ok = false;
    if (ok && writes && MarkerHeldByOthers(fd, kDenyingWrite))
        ok = false;
    if (ok && denyRead && MarkerHeldByOthers(fd, kReading))
        ok = false;
    if (ok && denyWrite && MarkerHeldByOthers(fd, kWriting))
        ok = false;
    if (!ok)
    {
        std::fclose(file);
        return nullptr;
    }
    // Records are read and written a few bytes at a time: a larger buffer saves system calls.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return file;
}
