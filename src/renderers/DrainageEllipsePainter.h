// CDrainageEllipsePainter: the ellipses of one drainage-ellipse drawing onto one device context.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinTypes.h"

#include <memory>

class CBrush;
class CDC;
class CPen;
class CRect;

namespace Gdiplus {
class Graphics;
class Pen;
class SolidBrush;
} // namespace Gdiplus

/// Made for one drawing and dropped after it. With a transparency above 0 it draws through GDI+
/// graphics on the context; otherwise through a GDI brush and pen selected into the context,
/// which it selects out again. It owns whatever it made and frees it when it goes.
class CDrainageEllipsePainter
{
public:
    /// dc (not owned) outlives the painter; transparency is the percent of see-through of the
    /// fill (0: opaque GDI drawing).
    CDrainageEllipsePainter(CDC& dc, LONG transparency);
    virtual ~CDrainageEllipsePainter();
    CDrainageEllipsePainter(const CDrainageEllipsePainter&) = delete;
    CDrainageEllipsePainter& operator=(const CDrainageEllipsePainter&) = delete;

    /// The fill of the ellipses that follow; their outline is black, one unit wide.
    void SetColor(COLORREF color);
    /// An ellipse in rect, or, when rotated is given, the closed outline of its 13 Bézier
    /// points. pageUnits: on a device that is not a screen, GDI+ measures a rotated ellipse in
    /// three-hundredths of an inch.
    void Ellipse(const CRect& rect, const POINT* rotated, bool pageUnits);

private:
    void ReleaseInk();

    CDC& m_dc;
    LONG m_nTransparency;
    ULONG_PTR m_nGdiplusToken = 0;
    std::unique_ptr<Gdiplus::Graphics> m_pGraphics;
    std::unique_ptr<Gdiplus::SolidBrush> m_pFill;
    std::unique_ptr<Gdiplus::Pen> m_pOutline;
    std::unique_ptr<CBrush> m_pBrush;
    std::unique_ptr<CPen> m_pPen;
    CBrush* m_pOldBrush = nullptr;
    CPen* m_pOldPen = nullptr;
};
