// CEnhMetaFile: an owned enhanced-metafile handle with file load, save and playback.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"

class CDC;

/// Owns one enhanced metafile (or none). Copies are copies of the picture; the handle is
/// deleted with the object.
class CEnhMetaFile
{
public:
    CEnhMetaFile() = default;
    /// Takes over the handle (null leaves the object empty).
    explicit CEnhMetaFile(HENHMETAFILE metafile) : m_hMetaFile(metafile) {}
    CEnhMetaFile(const CEnhMetaFile& other);
    CEnhMetaFile& operator=(const CEnhMetaFile& other);
    CEnhMetaFile(CEnhMetaFile&& other) noexcept : m_hMetaFile(other.Detach()) {}
    CEnhMetaFile& operator=(CEnhMetaFile&& other) noexcept;
    ~CEnhMetaFile();

    bool IsEmpty() const { return m_hMetaFile == nullptr; }
    HENHMETAFILE GetHandle() const { return m_hMetaFile; }
    /// Deletes the picture held and takes over the handle.
    void Attach(HENHMETAFILE metafile);
    /// Gives the handle to the caller, who deletes it (DeleteEnhMetaFile).
    [[nodiscard]] HENHMETAFILE Detach();
    /// Keeps an in-memory copy of the caller's picture; the caller's handle stays the caller's.
    /// False when the handle is not a metafile.
    bool CopyFrom(HENHMETAFILE metafile);
    /// Reads a metafile file; false (object unchanged) when missing or not a metafile.
    bool Load(const char* fileName);
    /// Writes the picture to a file, replacing it whole; false when empty or not written.
    bool Save(const char* fileName) const;
    /// Plays the picture into bounds on the context; false when empty or not played.
    bool Play(CDC* dc, const RECT& bounds) const;
    /// The picture's frame in 0.01 mm; false when empty.
    bool GetFrame(RECT& frame) const;
    /// Deletes the picture.
    void Delete();

private:
    HENHMETAFILE m_hMetaFile = nullptr;
};
