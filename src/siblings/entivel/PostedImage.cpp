/*
 * Keeps a picture's rectangle in step with its justification point. Posting location, offset and
 * size go through Place, which works out all four edges from the point; the second constructor
 * goes the other way and derives location and offset from given edges. Move and Resize edit the
 * edges directly, so a later SetOffset, SetWidth or SetPostLoc puts the rectangle back beside the
 * point.
 */
#include "siblings/entivel/PostedImage.h"

#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityCorrections.h"

#include <algorithm>

CPostedImage::CPostedImage(int postLoc, const XYZPt& justPt, double offset, double insertHeight, double imageWidth,
                           double imageHeight)
    : m_JustPt(justPt), m_nPostLoc(postLoc), m_dOffset(offset), m_dInsertHeight(insertHeight)
{
    const double height = insertHeight;
    // A 200 by 100 picture inserted 10 high becomes 20 wide.
    const double width = imageWidth > 0.0 && imageHeight > 0.0 ? height * imageWidth / imageHeight : height;
    Place(width, height);
}

CPostedImage::CPostedImage(double x0, double y0, double x2, double y2, double insertHeight, double jx, double jy)
    : m_JustPt{jx, jy, 0.0}, m_dInsertHeight(insertHeight), m_dLeft(std::min(x0, x2)), m_dBottom(std::min(y0, y2)),
      m_dRight(std::max(x0, x2)), m_dTop(std::max(y0, y2))
{
    // Edges 2 to 6 with the point at x 10 give a left posting with offset 4. Touching the point
    // still counts as beside it, with offset 0; only a rectangle that straddles it is centred, and
    // its offset may be negative.
    if (m_dRight <= jx) {
        m_nPostLoc = mpPostLeft;
        m_dOffset = jx - m_dRight;
    } else if (m_dLeft >= jx) {
        m_nPostLoc = mpPostRight;
        m_dOffset = m_dLeft - jx;
    } else {
        m_nPostLoc = mpPostCenter;
        m_dOffset = m_dBottom - jy;
    }
}

void CPostedImage::Place(double width, double height)
{
    const double x = m_JustPt.x, y = m_JustPt.y;
    switch (m_nPostLoc) {
    case mpPostLeft:
        m_dRight = x - m_dOffset;
        m_dLeft = m_dRight - width;
        m_dBottom = y - height / 2.0;
        break;
    case mpPostCenter:
        m_dLeft = x - width / 2.0;
        m_dRight = x + width / 2.0;
        m_dBottom = y + m_dOffset;
        break;
    // Handles mpPostRight and any value that is not a known location.
    default:
        m_dLeft = x + m_dOffset;
        m_dRight = m_dLeft + width;
        m_dBottom = y - height / 2.0;
        break;
    }
    m_dTop = m_dBottom + height;
}

void CPostedImage::GetBoundingRect(XYZPt corners[4]) const
{
    corners[0] = XYZPt{m_dLeft, m_dTop, 0.0};
    corners[1] = XYZPt{m_dRight, m_dTop, 0.0};
    corners[2] = XYZPt{m_dRight, m_dBottom, 0.0};
    corners[3] = XYZPt{m_dLeft, m_dBottom, 0.0};
}

void CPostedImage::SetOffset(double offset)
{
    m_dOffset = offset;
    Place(GetWidth(), GetHeight());
}

void CPostedImage::SetWidth(double width)
{
    // Written as a negation so that NaN is refused too.
    if (!(width > 0.0))
        return;
    // A 20 by 10 rectangle set to width 30 becomes 15 high; one without width becomes a square.
    const double height = GetWidth() > 0.0 ? GetHeight() * width / GetWidth() : width;
    Place(width, height);
}

void CPostedImage::SetPostLoc(int postLoc)
{
    m_nPostLoc = postLoc;
    Place(GetWidth(), GetHeight());
}

void CPostedImage::Move(double dx, double dy)
{
    m_dLeft += dx;
    m_dRight += dx;
    m_dBottom += dy;
    m_dTop += dy;
}

void CPostedImage::Move(const CInfoMove& move)
{
    Move(move.GetDX(), move.GetDY());
}

void CPostedImage::Resize(double width, double height)
{
    if (!(width > 0.0) || !(height > 0.0))
        return;
    m_dRight = m_dLeft + width;
    m_dTop = m_dBottom + height;
}

void CPostedImage::Resize(const CInfoResize& resize)
{
    Resize(resize.GetWidth(), resize.GetHeight());
}

int CPostedImage::Transform(const CTTransform& transform)
{
    // Works on local points, so a failing transform leaves the members alone.
    XYZPt points[5];
    GetBoundingRect(points);
    points[4] = XYZPt{m_JustPt.x, m_JustPt.y, kUnsetZ};
    for (int i = 0; i < 4; ++i)
        points[i].z = kUnsetZ;
    if (const int code = transform.forward(points, 5))
        return code;
    // A rotation can tilt the corners, so the upright box around all four is kept. The point's own
    // z survives.
    m_dLeft = m_dRight = points[0].x;
    m_dBottom = m_dTop = points[0].y;
    for (int i = 1; i < 4; ++i) {
        m_dLeft = std::min(m_dLeft, points[i].x);
        m_dRight = std::max(m_dRight, points[i].x);
        m_dBottom = std::min(m_dBottom, points[i].y);
        m_dTop = std::max(m_dTop, points[i].y);
    }
    m_JustPt = XYZPt{points[4].x, points[4].y, m_JustPt.z};
    return 0;
}
