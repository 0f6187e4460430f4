// CORVSprite: a small image that floats over a window and moves without a repaint: the pixels
// under it are saved before it is drawn and put back when it moves or hides.
#pragma once

#include "platform/gdi/Gdi.h"

/// The library's bitmap of the snap marker: 8 x 8, a red disc with a dark blue rim on white.
inline constexpr UINT IDB_SNAP_SPRITE = 10016;

/// Registers the library's sprite bitmaps with the platform (done once; later calls do nothing).
void RegisterSpriteBitmaps();

/// A sprite. Results of BOOL operations are non-zero on success; a failed operation leaves
/// the flags as they were.
///
/// Mask convention: a mask bit is 1 where the image pixel is not white and 0 where it is
/// white; white pixels of the image are transparent.
class CORVSprite
{
public:
    CORVSprite() = default;
    CORVSprite(const CORVSprite&) = delete;
    CORVSprite& operator=(const CORVSprite&) = delete;

    /// Loads the image (and, with maskId non-zero, the mask) from the bitmap resources. With
    /// maskId 0 the mask is made from the image. Image and mask must have one size.
    BOOL LoadBitmaps(UINT imageId, UINT maskId);
    /// A white monochrome image of the size with its mask.
    BOOL CreateBlank(int width, int height);
    /// Makes the mask from the image on a memory context compatible with reference (the
    /// screen when null).
    BOOL CreateMask(CDC* reference);
    /// Attaches to dc a memory context compatible with reference with the image selected and
    /// filled white, for the caller to draw the image.
    BOOL GetImageDC(CDC& dc, CDC* reference);

    BOOL SaveBackground(CDC* dc);
    BOOL Draw(CDC* dc);
    BOOL RestoreBackground(CDC* dc);
    bool Hide(CDC* dc) { return RestoreBackground(dc) != FALSE; }
    /// Saves the background, then draws when draw is true.
    BOOL Show(CDC* dc, bool draw);
    BOOL ShowAt(CDC* dc, int x, int y, bool draw);
    /// Takes the sprite off the screen (when on it), then shows it at (x, y).
    BOOL MoveTo(CDC* dc, int x, int y, bool draw);

    void SetPosition(int x, int y)
    {
        m_nX = x;
        m_nY = y;
    }
    RECT GetRect() const { return RECT{m_nX, m_nY, m_nX + m_nWidth, m_nY + m_nHeight}; }
    int GetX() const { return m_nX; }
    int GetY() const { return m_nY; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    /// True when the saved background is on the screen (the sprite is not shown).
    bool IsHidden() const { return m_bHidden; }
    void SetHidden(bool hidden) { m_bHidden = hidden; }
    bool IsMasked() const { return m_bMasked; }
    CBitmap& GetImage() { return m_Image; }
    CBitmap& GetMask() { return m_Mask; }

private:
    /// Checks that image and mask have one size and makes the background; stores the size.
    BOOL FinishBitmaps();
    /// Whether the sprite lies wholly above or left of the window (where the display parks
    /// its sprites): a transfer there touches no pixel and is skipped.
    bool IsParked() const { return m_nX + m_nWidth <= 0 || m_nY + m_nHeight <= 0; }

    CBitmap m_Image;
    CBitmap m_Mask;
    CBitmap m_Background;
    bool m_bMasked = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nX = 0;
    int m_nY = 0;
    bool m_bHidden = false;
};
