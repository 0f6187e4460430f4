/*
 * Manages one enhanced-metafile handle so that each picture has a single owner. Copying, loading
 * and moving all end in Attach, which deletes the old picture before it keeps the new handle,
 * while Detach gives the handle up without deleting it.
 */
#include "siblings/trelloc/EnhMetaFile.h"

#include "platform/gdi/Gdi.h"

CEnhMetaFile::CEnhMetaFile(const CEnhMetaFile& other)
    : m_hMetaFile(other.m_hMetaFile ? ::CopyEnhMetaFile(other.m_hMetaFile, nullptr) : nullptr)
{
}

CEnhMetaFile& CEnhMetaFile::operator=(const CEnhMetaFile& other)
{
    if (this != &other)
        Attach(other.m_hMetaFile ? ::CopyEnhMetaFile(other.m_hMetaFile, nullptr) : nullptr);
    return *this;
}

CEnhMetaFile& CEnhMetaFile::operator=(CEnhMetaFile&& other) noexcept
{
    if (this != &other)
        Attach(other.Detach());
    return *this;
}

CEnhMetaFile::~CEnhMetaFile()
{
    Delete();
}

void CEnhMetaFile::Attach(HENHMETAFILE metafile)
{
    // Attaching the handle already held must not delete it, or the member would keep a dead
    // handle.
    if (m_hMetaFile && m_hMetaFile != metafile)
        ::DeleteEnhMetaFile(m_hMetaFile);
    m_hMetaFile = metafile;
}

HENHMETAFILE CEnhMetaFile::Detach()
{
    HENHMETAFILE handle = m_hMetaFile;
    m_hMetaFile = nullptr;
    return handle;
}

bool CEnhMetaFile::CopyFrom(HENHMETAFILE metafile)
{
    // The copy is made before the old picture is touched, so a failure leaves the object as it
    // was.
    HENHMETAFILE copy = metafile ? ::CopyEnhMetaFile(metafile, nullptr) : nullptr;
    if (!copy)
        return false;
    Attach(copy);
    return true;
}

bool CEnhMetaFile::Load(const char* fileName)
{
    HENHMETAFILE read = fileName ? ::GetEnhMetaFile(fileName) : nullptr;
    if (!read)
        return false;
    Attach(read);
    return true;
}

bool CEnhMetaFile::Save(const char* fileName) const
{
    if (!m_hMetaFile || !fileName || !*fileName)
        return false;
    // Copying to a file name writes the file and also returns a handle to it. Deleting that handle
    // frees it but leaves the file on disk.
    HENHMETAFILE written = ::CopyEnhMetaFile(m_hMetaFile, fileName);
    if (!written)
        return false;
    ::DeleteEnhMetaFile(written);
    return true;
}

bool CEnhMetaFile::Play(CDC* dc, const RECT& bounds) const
{
    return m_hMetaFile && dc && dc->PlayMetaFile(m_hMetaFile, &bounds);
}

bool CEnhMetaFile::GetFrame(RECT& frame) const
{
    // The header is read into a local, so frame is left unchanged on failure.
    ENHMETAHEADER header;
    if (!m_hMetaFile || ::GetEnhMetaFileHeader(m_hMetaFile, sizeof header, &header) == 0)
        return false;
    frame = header.rclFrame;
    return true;
}

void CEnhMetaFile::Delete()
{
    if (m_hMetaFile)
        ::DeleteEnhMetaFile(m_hMetaFile);
    m_hMetaFile = nullptr;
}
