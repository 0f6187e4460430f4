// Folder-private: positioned reads and writes on a buffered stream that skip the seek when the
// stream already stands where the next read or write begins, so that walking records in order
// costs no system call per record beyond the buffer refills and the flushes.
#pragma once

#include <cstdio>

struct StreamCursor
{
    long pos = -1;       ///< where the stream stands, -1 when unknown
    bool reading = false; ///< the last operation was a read
    bool dirty = false;   ///< written since the last flush

    void Reset() { pos = -1; reading = false; dirty = false; }
};

/// Reads size bytes at offset; false on a short read (the position is then unknown).
inline bool CursorRead(std::FILE* file, StreamCursor& cursor, long offset, void* data, size_t size)
{
    // A stream that was written needs a seek or a flush before it may be read.
    if (cursor.pos != offset || cursor.dirty)
    {
        if (std::fseek(file, offset, SEEK_SET) != 0)
        {
            cursor.Reset();
            return false;
        }
        cursor.pos = offset;
        cursor.dirty = false;
    }
    cursor.reading = true;
    const size_t got = std::fread(data, 1, size, file);
    if (got != size)
    {
        std::clearerr(file);
        cursor.Reset();
        return false;
    }
    cursor.pos += static_cast<long>(size);
    return true;
}

/// Writes size bytes at offset; false when the write fails (the position is then unknown).
inline bool CursorWrite(std::FILE* file, StreamCursor& cursor, long offset, const void* data, size_t size)
{
    // A stream that was read needs a seek before it may be written.
    if (cursor.pos != offset || cursor.reading)
    {
        if (std::fseek(file, offset, SEEK_SET) != 0)
        {
            cursor.Reset();
            return false;
        }
        cursor.pos = offset;
        cursor.reading = false;
    }
    cursor.dirty = true;
    if (std::fwrite(data, 1, size, file) != size)
    {
        std::clearerr(file);
        cursor.Reset();
        return false;
    }
    cursor.pos += static_cast<long>(size);
    return true;
}

/// Flushes what was written; false when that fails.
inline bool CursorFlush(std::FILE* file, StreamCursor& cursor)
{
    cursor.dirty = false;
    if (std::fflush(file) != 0)
    {
        std::clearerr(file);
        cursor.Reset();
        return false;
    }
    return true;
}
