// Folder-private: positioned reads and writes on an open file descriptor through one write block
// and one read block, so that writing or reading records in order costs a system call per block
// rather than per record. Every read sees every byte written so far, buffered or not.
#pragma once

#include <cstddef>
#include <vector>

class BlockFile
{
public:
    /// Bytes kept back before they are written; larger writes go straight to the file.
    static constexpr std::size_t kWriteBlock = 1 << 22;
    /// Bytes read ahead at a time.
    static constexpr std::size_t kReadBlock = 1 << 16;

    /// Works on descriptor (not owned; -1 detaches). Pending bytes are dropped, not written:
    /// flush first.
    void Attach(int descriptor);
    int Descriptor() const { return m_fd; }

    /// Reads size bytes at offset; false on a short read or a failure.
    bool Read(long offset, void* data, std::size_t size);
    /// Writes size bytes at offset. They may be kept back until the block is full, a read
    /// needs them, or Flush; false when bytes could not be written now (these or earlier
    /// ones). A write that would carry the file past the process's file-size limit is made at
    /// once, so that the call whose bytes do not fit reports it.
    bool Write(long offset, const void* data, std::size_t size);
    /// Writes the bytes kept back; false when they could not all be written (they are dropped).
    bool Flush();
    /// The number of bytes kept back.
    std::size_t Pending() const { return m_write.size(); }
    /// Drops the bytes kept back and the bytes read ahead, writing nothing.
    void Discard();

private:
    bool WriteNow(long offset, const unsigned char* data, std::size_t size);
    void PatchReadBlock(long offset, const unsigned char* data, std::size_t size);

    int m_fd = -1;
    long m_fileLimit = -1;                // the file-size limit of the process, -1 when none
    std::vector<unsigned char> m_write;   // bytes kept back, from m_writeAt
    long m_writeAt = 0;
    std::vector<unsigned char> m_read;    // bytes read ahead, from m_readAt
    long m_readAt = 0;
};
