/*
 * Moves a small image over a window by copying pixels between the window and memory bitmaps.
 * Loading or creating prepares three bitmaps of one size: the image, its mask and a buffer for the
 * covered screen pixels. Showing saves the pixels at the current position and then draws; moving
 * first puts the saved pixels back at the old position. That order and the stored position tie the
 * steps together, since the buffer is valid only for the place where it was filled.
 */
#include "tools/ORVSprite.h"

#include <mutex>

namespace {

// The four-operand code of a masked draw: the image where the mask bit is 1 (SRCCOPY), the
// screen where it is 0 (SRCAND with the white image pixels).
constexpr DWORD kMaskedDraw = 0x88CC0020;

// Returns false and leaves both sizes untouched when there is no bitmap or it cannot be queried.
bool SizeOf(const CBitmap& bitmap, int& width, int& height)
{
    BITMAP info{};
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&info))
        return false;
    width = info.bmWidth;
    height = info.bmHeight;
    return true;
}

// The snap marker, row by row (0x00RRGGBB): W white ground, B the dark blue rim (0x000080
// as RGB, COLORREF 0x800000), R the red disc.
constexpr const char* kSnapRows[8] = {
    "WWBBBBWW",
    "WBRRRRBW",
    "BRRRRRRB",
    "BRRRRRRB",
    "BRRRRRRB",
    "BRRRRRRB",
    "WBRRRRBW",
    "WWBBBBWW",
};

} // namespace

void RegisterSpriteBitmaps()
{
    static std::once_flag once;
    // call_once lets concurrent first callers wait until the registration is complete.
    std::call_once(once, [] {
        DWORD pixels[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const char c = kSnapRows[y][x];
                // Row 1, column 2 is an R, so pixels[10] becomes 0xFF0000.
                pixels[y * 8 + x] = c == 'W' ? 0xFFFFFF : c == 'B' ? 0x000080 : 0xFF0000;
            }
        RegisterBitmapResource(IDB_SNAP_SPRITE, 8, 8, pixels);
    });
}

BOOL CORVSprite::FinishBitmaps()
{
    int width = 0, height = 0, maskWidth = 0, maskHeight = 0;
    if (!SizeOf(m_Image, width, height) || !SizeOf(m_Mask, maskWidth, maskHeight))
        return FALSE;
    // Draw uses the image's width and height for the mask too, so a difference in size is refused.
    if (width != maskWidth || height != maskHeight)
        return FALSE;
    // The buffer is made compatible with the screen. A fresh memory context holds a monochrome
    // bitmap, and a buffer made from that would lose the colours.
    HDC screen = ::GetDC(nullptr);
    m_Background.DeleteObject();
    const BOOL made = m_Background.CreateCompatibleBitmap(CDC::FromHandle(screen), width, height);
    ::ReleaseDC(nullptr, screen);
    if (!made)
        return FALSE;
    m_nWidth = width;
    m_nHeight = height;
    m_nX = m_nY = 0;
    return TRUE;
}

// Only CreateMask sets m_bMasked. With a mask from the resources the flag stays false, and Draw
// combines by SRCINVERT.
BOOL CORVSprite::LoadBitmaps(UINT imageId, UINT maskId)
{
    RegisterSpriteBitmaps();
    m_Image.DeleteObject();
    if (!m_Image.LoadBitmap(imageId))
        return FALSE;
    if (maskId) {
        m_Mask.DeleteObject();
        m_bMasked = false;
        if (!m_Mask.LoadBitmap(maskId))
            return FALSE;
    } else if (!CreateMask(nullptr)) {
        return FALSE;
    }
    return FinishBitmaps();
}

BOOL CORVSprite::CreateBlank(int width, int height)
{
    if (width <= 0 || height <= 0)
        return FALSE;
    CDC memory;
    if (!memory.CreateCompatibleDC(nullptr))
        return FALSE;
    m_Image.DeleteObject();
    // Compatible with a new memory context means monochrome, because that context starts with a
    // monochrome bitmap.
    if (!m_Image.CreateCompatibleBitmap(&memory, width, height))
        return FALSE;
    CBitmap* old = memory.SelectObject(&m_Image);
    // An all-white image gives an all-zero mask, so a blank sprite is fully transparent until it
    // is drawn on and its mask is remade.
    memory.PatBlt(0, 0, width, height, WHITENESS);
    // The image must leave this context before CreateMask, as a bitmap can be selected into only
    // one context at a time.
    memory.SelectObject(old);

    HDC screen = ::GetDC(nullptr);
    const BOOL masked = CreateMask(CDC::FromHandle(screen));
    ::ReleaseDC(nullptr, screen);
    return masked && FinishBitmaps();
}

BOOL CORVSprite::CreateMask(CDC* reference)
{
    m_Mask.DeleteObject();
    m_bMasked = false;
    int width = 0, height = 0;
    if (!SizeOf(m_Image, width, height))
        return FALSE;

    CDC imageDC, maskDC;
    if (!imageDC.CreateCompatibleDC(reference) || !maskDC.CreateCompatibleDC(reference))
        return FALSE;
    if (!m_Mask.CreateBitmap(width, height, 1, 1, nullptr))
        return FALSE;
    CBitmap* oldImage = imageDC.SelectObject(&m_Image);
    CBitmap* oldMask = maskDC.SelectObject(&m_Mask);
    BOOL done = FALSE;
    if (imageDC.GetDeviceCaps(RASTERCAPS) & RC_BITBLT) {
        // Colour to monochrome turns the background colour (white) into 1; inverted, white
        // pixels become 0 (transparent) and all others 1.
        const COLORREF oldBack = imageDC.SetBkColor(0xFFFFFF);
        done = maskDC.BitBlt(0, 0, width, height, &imageDC, 0, 0, NOTSRCCOPY);
        imageDC.SetBkColor(oldBack);
    }
    // Both bitmaps are deselected before the failure check, because a bitmap still selected in a
    // context cannot be deleted.
    maskDC.SelectObject(oldMask);
    imageDC.SelectObject(oldImage);
    if (!done) {
        m_Mask.DeleteObject();
        return FALSE;
    }
    m_bMasked = true;
    return TRUE;
}

// Wipes the present image. The mask is not updated, so CreateMask has to follow the caller's
// drawing.
BOOL CORVSprite::GetImageDC(CDC& dc, CDC* reference)
{
    if (!m_Image.GetSafeHandle() || !dc.CreateCompatibleDC(reference))
        return FALSE;
    // The image stays selected in the caller's context, which must release it before CreateMask or
    // Draw can select it into their own.
    dc.SelectObject(&m_Image);
    return dc.PatBlt(0, 0, m_nWidth, m_nHeight, WHITENESS);
}

// Must run while the sprite is off the screen at this position; otherwise its own pixels would be
// saved as background.
BOOL CORVSprite::SaveBackground(CDC* dc)
{
    if (!dc || !m_Background.GetSafeHandle())
        return FALSE;
    if (IsParked())
        return TRUE;
    CDC memory;
    if (!memory.CreateCompatibleDC(dc))
        return FALSE;
    CBitmap* old = memory.SelectObject(&m_Background);
    const BOOL done = memory.BitBlt(0, 0, m_nWidth, m_nHeight, dc, m_nX, m_nY, SRCCOPY);
    memory.SelectObject(old);
    return done;
}

BOOL CORVSprite::Draw(CDC* dc)
{
    if (!dc || !m_Image.GetSafeHandle())
        return FALSE;
    if (IsParked()) {
        m_bHidden = false;
        return TRUE;
    }
    CDC memory;
    if (!memory.CreateCompatibleDC(dc))
        return FALSE;
    CBitmap* old = memory.SelectObject(&m_Image);
    // Masked drawing leaves the screen alone under white pixels. The other branch inverts, so the
    // result depends on what lies underneath.
    const BOOL done = m_bMasked
                          ? dc->MaskBlt(m_nX, m_nY, m_nWidth, m_nHeight, &memory, 0, 0, m_Mask, 0, 0, kMaskedDraw)
                          : dc->BitBlt(m_nX, m_nY, m_nWidth, m_nHeight, &memory, 0, 0, SRCINVERT);
    memory.SelectObject(old);
    if (done)
        m_bHidden = false;
    return done;
}

// Writes to the current position, so the position must not have changed since the save.
BOOL CORVSprite::RestoreBackground(CDC* dc)
{
    if (!dc || !m_Background.GetSafeHandle())
        return FALSE;
    if (IsParked()) {
        m_bHidden = true;
        return TRUE;
    }
    CDC memory;
    if (!memory.CreateCompatibleDC(dc))
        return FALSE;
    CBitmap* old = memory.SelectObject(&m_Background);
    const BOOL done = dc->BitBlt(m_nX, m_nY, m_nWidth, m_nHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
    if (done)
        m_bHidden = true;
    return done;
}

// With draw false only the background is saved and the hidden flag stays as it was.
BOOL CORVSprite::Show(CDC* dc, bool draw)
{
    if (!SaveBackground(dc))
        return FALSE;
    return draw ? Draw(dc) : TRUE;
}

BOOL CORVSprite::ShowAt(CDC* dc, int x, int y, bool draw)
{
    SetPosition(x, y);
    return Show(dc, draw);
}

BOOL CORVSprite::MoveTo(CDC* dc, int x, int y, bool draw)
{
    // Restoring must come before ShowAt sets the new position. For a sprite 8 wide moving from x
    // 10 to 12 the two places overlap, and saving first would store pieces of the sprite as
    // background.
    if (!m_bHidden && !RestoreBackground(dc))
        return FALSE;
    return ShowAt(dc, x, y, draw);
}
