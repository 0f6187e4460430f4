#include "siblings/trelloc/PeekableArchive.h"

#include "platform/mfc/File.h"

UINT CPeekableArchive::Peek(CArchive& ar, void* buffer, UINT count)
{
    if (!ar.IsLoading())
        AfxThrowArchiveException(CArchiveException::writeOnly, ar.m_strFileName);
    CFile* file = ar.GetFile();
    if (!file)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    // Flush hands the archive's unread buffer back to the file, so the file position is the
    // archive's reading position; read ahead from there and go back.
    ar.Flush();
    const ULONGLONG position = file->GetPosition();
    const UINT got = file->Read(buffer, count);
    file->Seek(static_cast<LONGLONG>(position), CFile::begin);
    return got;
}

DWORD CPeekableArchive::DoVersioning(CArchive& ar, DWORD tag, DWORD version)
{
    if (ar.IsStoring()) {
        ar << tag << version;
        return version;
    }
    unsigned char bytes[4] = {};
    if (Peek(ar, bytes, 4) < 4)
        return kUntaggedVersion;
    const DWORD next = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
                       (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    if (next != tag)
        return kUntaggedVersion;
    DWORD readTag = 0;
    DWORD readVersion = 0;
    ar >> readTag >> readVersion;
    return readVersion;
}
