// CFile (unbuffered file with Windows open and share modes), CStdioFile (buffered lines,
// text mode) and CMemFile (a file in a growable memory block).
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Time.h"

#include <cstdio>

/// What CFile::GetStatus reports about a file.
struct CFileStatus
{
    CTime m_ctime;              ///< time of the last status change (no creation time here)
    CTime m_mtime;              ///< time of the last modification
    CTime m_atime;              ///< time of the last access
    ULONGLONG m_size = 0;       ///< size in bytes
    BYTE m_attribute = 0;       ///< CFile::Attribute bits
    BYTE m_padding = 0;
    char m_szFullName[MAX_PATH] = {}; ///< the absolute path
};

/// A file on disk. Share modes hold across CFile objects of this process and across
/// processes: a conflicting open fails with CFileException::sharingViolation and
/// ERROR_SHARING_VIOLATION, as it would between two Windows programs.
class CFile : public CObject
{
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,       ///< treated as shareExclusive
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,          ///< CStdioFile only: "\n" is "\r\n" on disk
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum Attribute : BYTE
    {
        normal = 0x00,
        readOnly = 0x01,
        hidden = 0x02,
        system = 0x04,
        volume = 0x08,
        directory = 0x10,
        archive = 0x20,
    };
    enum SeekPosition : UINT
    {
        begin = 0,
        current = 1,
        end = 2,
    };
    enum BufferCommand : UINT
    {
        bufferRead,
        bufferWrite,
        bufferCommit,
        bufferCheck,
    };
    enum BufferFlags : UINT
    {
        bufferDirect = 0x01,
        bufferBlocking = 0x02,
    };
    static constexpr int hFileNull = -1;

    CFile();
    /// Opens the file; throws a CFileException on failure.
    CFile(const char* fileName, UINT openFlags);
    /// Closes the file, ignoring errors.
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    /// Opens a file with OpenFlags. FALSE on failure, with the cause, the OS error and the
    /// file name in error when it is not null. A file that is already open is closed first.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    /// Reads up to count bytes; fewer at the end of the file. Throws CFileException.
    virtual UINT Read(void* buffer, UINT count);
    /// Writes all count bytes. Throws CFileException.
    virtual void Write(const void* buffer, UINT count);
    /// Moves the file pointer; returns the new position. Throws CFileException (badSeek
    /// before the start).
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    /// Writes what the system holds for the file to the disk.
    virtual void Flush();
    /// Closes the file; throws CFileException when the system reports an error.
    virtual void Close();
    /// Closes the file, ignoring every error.
    virtual void Abort();
    /// Direct access to a buffer of the file; 0 when the file has none (only CMemFile has).
    virtual UINT GetBufferPtr(UINT command, UINT count = 0, void** bufferStart = nullptr, void** bufferMax = nullptr);

    /// The absolute path of the file.
    virtual CString GetFilePath() const { return m_strFileName; }
    /// The name of the file with its extension.
    virtual CString GetFileName() const;
    /// The name of the file without its extension.
    virtual CString GetFileTitle() const;
    virtual void SetFilePath(const char* newName) { m_strFileName = newName; }
    BOOL IsOpen() const { return m_hFile != hFileNull; }

    /// Status of the open file; FALSE when it is not open.
    BOOL GetStatus(CFileStatus& status) const;
    /// Status of a file or folder by path; FALSE when it does not exist.
    static BOOL GetStatus(const char* fileName, CFileStatus& status);
    /// Deletes a file. Throws CFileException: sharingViolation while any CFile (of any
    /// process) has it open, accessDenied for a read-only file or a folder.
    static void Remove(const char* fileName);
    /// Renames or moves a file or folder. Throws CFileException: sharingViolation while
    /// the file is open, accessDenied when the new name exists already.
    static void Rename(const char* oldName, const char* newName);

    int m_hFile = hFileNull;        ///< the descriptor; hFileNull when closed
    BOOL m_bCloseOnDelete = TRUE;

protected:
    /// Lets go of the share registration and the lock descriptor; the data descriptor stays.
    void ReleaseShare();
    /// Throws the CFileException for errno on this file.
    [[noreturn]] void ThrowErrno(int error) const;

    CString m_strFileName;

private:
    int m_lockFd = -1;
    unsigned long long m_dev = 0;
    unsigned long long m_ino = 0;
    bool m_registered = false;
};

/// A buffered file read and written in lines; in text mode (the default, unless
/// typeBinary is given) "\n" is written as "\r\n" and "\r\n" reads as "\n".
class CStdioFile : public CFile
{
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile() = default;
    /// Opens the file; throws a CFileException on failure.
    CStdioFile(const char* fileName, UINT openFlags);
    ~CStdioFile() override;

    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr) override;
    /// Reads a line without its line end; FALSE at the end of the file when nothing was read.
    virtual BOOL ReadString(CString& line);
    /// Reads at most maxChars - 1 characters of a line, keeping its "\n"; null at the end.
    virtual char* ReadString(char* buffer, UINT maxChars);
    /// Writes the text as it is (no line end is added). Throws CFileException.
    virtual void WriteString(const char* text);

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetPosition() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    FILE* m_pStream = nullptr;      ///< the stream; null when closed

private:
    int GetChar();
    void PutBytes(const char* data, size_t size);

    bool m_text = true;
};

/// A file held in a memory block that grows by nGrowBytes steps as it is written.
class CMemFile : public CFile
{
    DECLARE_DYNAMIC(CMemFile)
public:
    explicit CMemFile(UINT growBytes = 1024);
    /// Attaches a caller's block (see Attach).
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    /// Uses a caller's block. With growBytes 0 the file is the block's content (fixed
    /// size); otherwise the file starts empty and the block, which must come from malloc,
    /// is reallocated as it grows. The caller keeps owning the block (see Detach).
    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    /// Gives up the block and closes the file. Caller owns the result (free it with free()).
    [[nodiscard]] BYTE* Detach();
    /// The file's bytes (GetLength() of them); null when empty.
    const BYTE* GetData() const { return m_lpBuffer; }

    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_nFileSize; }
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetPosition() const override { return m_nPosition; }
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }
    UINT GetBufferPtr(UINT command, UINT count = 0, void** bufferStart = nullptr, void** bufferMax = nullptr) override;

private:
    void GrowFile(size_t newLength);
    void FreeBuffer();

    UINT m_nGrowBytes;
    size_t m_nPosition = 0;
    size_t m_nBufferSize = 0;
    size_t m_nFileSize = 0;
    BYTE* m_lpBuffer = nullptr;
    bool m_bAutoDelete = true;
};
