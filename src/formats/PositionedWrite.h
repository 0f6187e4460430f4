// Folder-private: writes at a file offset straight to the descriptor, for the append writers
// that know where every record goes and need no seek and no stream buffer per record.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

/// Writes size bytes of data at offset of the descriptor, going on after short writes and
/// interruptions. False when the system refuses a write (errno tells why); part of the bytes
/// may have reached the file then.
inline bool WriteFullyAt(int descriptor, const void* data, size_t size, long offset)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t done = ::pwrite(descriptor, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<size_t>(done);
        offset += static_cast<long>(done);
    }
    return true;
}
