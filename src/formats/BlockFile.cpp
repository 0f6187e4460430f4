#include "formats/BlockFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

void BlockFile::Attach(int descriptor)
{
    m_fd = descriptor;
    Discard();
    m_fileLimit = -1;
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        m_fileLimit = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX));
}

void BlockFile::Discard()
{
    m_write.clear();
    m_read.clear();
}

bool BlockFile::WriteNow(long offset, const unsigned char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t done = ::pwrite(m_fd, data, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<long>(done);
    }
    return true;
}

void BlockFile::PatchReadBlock(long offset, const unsigned char* data, std::size_t size)
{
    // Bytes read ahead that are written over take the new bytes.
    const long from = std::max(offset, m_readAt);
    const long to = std::min(offset + static_cast<long>(size), m_readAt + static_cast<long>(m_read.size()));
    if (from < to)
        std::memcpy(m_read.data() + (from - m_readAt), data + (from - offset), static_cast<std::size_t>(to - from));
}

bool BlockFile::Flush()
{
    if (m_write.empty())
        return true;
    const bool ok = m_fd >= 0 && WriteNow(m_writeAt, m_write.data(), m_write.size());
    m_write.clear();
    if (!ok)
        m_read.clear();   // what reached the file is unknown
    return ok;
}

bool BlockFile::Write(long offset, const void* data, std::size_t size)
{
    if (m_fd < 0 || offset < 0)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    PatchReadBlock(offset, bytes, size);
    const long end = offset + static_cast<long>(size);
    if (m_fileLimit >= 0 && end > m_fileLimit)
    {
        // These bytes will not fit: write what came before, then fail on these.
        const bool before = Flush();
        return WriteNow(offset, bytes, size) && before;
    }
    // Bytes that fall inside or right after the kept-back block join it.
    const long blockEnd = m_writeAt + static_cast<long>(m_write.size());
    if (!m_write.empty() && offset >= m_writeAt && offset <= blockEnd &&
        static_cast<std::size_t>(end - m_writeAt) <= kWriteBlock)
    {
        const auto at = static_cast<std::size_t>(offset - m_writeAt);
        if (at + size > m_write.size())
            m_write.resize(at + size);
        std::memcpy(m_write.data() + at, bytes, size);
        return true;
    }
    if (!Flush())
        return false;
    if (size >= kWriteBlock)
        return WriteNow(offset, bytes, size);
    // The block grows as bytes come; it keeps its size from one block to the next.
    m_writeAt = offset;
    m_write.assign(bytes, bytes + size);
    return true;
}

bool BlockFile::Read(long offset, void* data, std::size_t size)
{
    if (m_fd < 0 || offset < 0)
        return false;
    auto* out = static_cast<unsigned char*>(data);
    const long end = offset + static_cast<long>(size);
    // Bytes kept back are the newest: read them there, or write them first when the read
    // takes only part of them.
    if (!m_write.empty())
    {
        const long blockEnd = m_writeAt + static_cast<long>(m_write.size());
        if (offset >= m_writeAt && end <= blockEnd)
        {
            std::memcpy(out, m_write.data() + (offset - m_writeAt), size);
            return true;
        }
        if (offset < blockEnd && end > m_writeAt && !Flush())
            return false;
    }
    if (offset >= m_readAt && end <= m_readAt + static_cast<long>(m_read.size()))
    {
        std::memcpy(out, m_read.data() + (offset - m_readAt), size);
        return true;
    }
    m_read.resize(std::max(size, kReadBlock));
    std::size_t got = 0;
    while (got < size)
    {
        const ssize_t done = ::pread(m_fd, m_read.data() + got, m_read.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        got += static_cast<std::size_t>(done);
    }
    m_read.resize(got);
    m_readAt = offset;
    // Bytes read ahead may lie under bytes kept back.
    PatchReadBlock(m_writeAt, m_write.data(), m_write.size());
    if (got < size)
        return false;
    std::memcpy(out, m_read.data(), size);
    return true;
}
