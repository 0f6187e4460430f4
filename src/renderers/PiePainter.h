// CPiePainter: the wedges of one pie drawing onto one device context.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>
#include <unordered_map>

class CBrush;
class CDC;
class CPen;

namespace Gdiplus {
class Graphics;
} // namespace Gdiplus

/// Made for one drawing and dropped after it. With a transparency above 0 it draws through GDI+
/// graphics on the context, which it owns; otherwise through a GDI pen and one brush per
/// colour, made once per drawing. Whatever it made is freed when it goes.
class CPiePainter
{
public:
    /// dc (not owned) outlives the painter; transparency is the percent of see-through of the
    /// wedge fill (0: opaque GDI drawing).
    CPiePainter(CDC& dc, LONG transparency);
    ~CPiePainter();
    CPiePainter(const CPiePainter&) = delete;
    CPiePainter& operator=(const CPiePainter&) = delete;

    /// A wedge about x, y of radius from start (degrees clockwise from 12 o'clock) over sweep
    /// degrees; a donut leaves the inner half of the radius open.
    void Wedge(int x, int y, DWORD color, int start, int sweep, int radius, bool donut);

private:
    void TransparentWedge(int x, int y, DWORD color, int start, int sweep, int radius, int inner, bool closed);
    CBrush& Brush(DWORD color);

    CDC& m_dc;
    LONG m_nTransparency;
    ULONG_PTR m_nGdiplusToken = 0;
    std::unique_ptr<Gdiplus::Graphics> m_pGraphics;
    std::unique_ptr<CPen> m_pOutline;
    std::unordered_map<DWORD, std::unique_ptr<CBrush>> m_Brushes;
};
