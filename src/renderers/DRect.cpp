/*
 * Computes with map rectangles in doubles whose y axis points up, so top is the larger value and
 * bottom the smaller. Extents are gathered by growing a rectangle point by point, and can be
 * copied to and from MapObjects rectangles through their dispatch pointers. A bounded list owns
 * copies of rectangles, newest at the head.
 */
#include "renderers/DRect.h"

#include "platform/mapobjects/MoDrivers.h"

#include <cfloat>
#include <cmath>
#include <utility>

tagDRECT DRectMakeEmpty()
{
    // Each side starts at the wrong extreme, so the first point sets all four: growing by (3, 4)
    // gives left and right 3, top and bottom 4.
    return tagDRECT{DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX};
}

void DRectGrowByPoint(tagDRECT& rect, double x, double y)
{
    if (x < rect.left)
        rect.left = x;
    // Not an else branch: the first point added to an empty rectangle has to move both left and
    // right.
    if (x > rect.right)
        rect.right = x;
    if (y > rect.top)
        rect.top = y;
    if (y < rect.bottom)
        rect.bottom = y;
}

// Call this only on a rectangle that has points. The empty one would have its extremes swapped and
// turn into the whole range of doubles.
void DRectNormalize(tagDRECT& rect)
{
    if (rect.right < rect.left)
        std::swap(rect.left, rect.right);
    if (rect.top < rect.bottom)
        std::swap(rect.top, rect.bottom);
}

// True for an extent centred on (0.5, 0.5) with one side of length 1 and the other at least 1.
// Left -0.5, right 1.5, top 1, bottom 0 passes with width 2 and height 1; a 2 by 2 square fails.
bool IsEmptyControlExtent(double left, double top, double right, double bottom)
{
    constexpr double tolerance = 1e-9;
    const double width = right - left;
    const double height = top - bottom;
    const bool centred = std::fabs((left + right) / 2.0 - 0.5) < tolerance && std::fabs((top + bottom) / 2.0 - 0.5) < tolerance;
    const bool unitWide = std::fabs(width - 1.0) < tolerance && height >= 1.0 - tolerance;
    const bool unitHigh = std::fabs(height - 1.0) < tolerance && width >= 1.0 - tolerance;
    return centred && (unitWide || unitHigh);
}

void CDRect::SetWidthCentered(double width)
{
    // Half the difference goes to each side, which keeps the centre: from 10 to 14 each side moves
    // out by 2. A smaller width makes d negative and pulls the sides in.
    const double d = (width - Width()) / 2.0;
    m_dRight += d;
    m_dLeft -= d;
}

void CDRect::SetHeightCentered(double height)
{
    const double d = (height - Height()) / 2.0;
    m_dTop += d;
    m_dBottom -= d;
}

bool CDRect::operator==(const CDRect& other) const
{
    // Compares exactly, so rectangles that differ only by rounding are unequal.
    return m_dLeft == other.m_dLeft && m_dTop == other.m_dTop && m_dRight == other.m_dRight &&
           m_dBottom == other.m_dBottom;
}

bool CDRect::Contains(const CDRect& other) const
{
    // Shared edges count as inside, so a rectangle contains itself.
    return other.m_dLeft >= m_dLeft && other.m_dRight <= m_dRight && other.m_dTop <= m_dTop &&
           other.m_dBottom >= m_dBottom;
}

void CDRect::GrowByPoint(double x, double y)
{
    if (x < m_dLeft)
        m_dLeft = x;
    if (x > m_dRight)
        m_dRight = x;
    if (y < m_dBottom)
        m_dBottom = y;
    if (y > m_dTop)
        m_dTop = y;
}

void CDRect::Union(const CDRect& other)
{
    // Two opposite corners are enough to reach all four sides. An empty rectangle with DBL_MAX
    // extremes must not be passed, as it would stretch every side to them.
    GrowByPoint(other.m_dLeft, other.m_dTop);
    GrowByPoint(other.m_dRight, other.m_dBottom);
}

void CDRect::Union(COleDispatchDriver& rectangle)
{
    CDRect other(rectangle);
    Union(other);
}

void CDRect::SetRectangle(COleDispatchDriver& rectangle)
{
    // FALSE makes the driver borrow the pointer, so the caller's reference survives the end of
    // this method.
    CMoRectangle driver(rectangle.m_lpDispatch, FALSE);
    m_dLeft = driver.GetLeft();
    m_dTop = driver.GetTop();
    m_dRight = driver.GetRight();
    m_dBottom = driver.GetBottom();
}

void CDRect::GetRectangle(COleDispatchDriver& rectangle) const
{
    CMoRectangle driver(rectangle.m_lpDispatch, FALSE);
    driver.SetLeft(m_dLeft);
    driver.SetTop(m_dTop);
    driver.SetRight(m_dRight);
    driver.SetBottom(m_dBottom);
}

bool CDRect::NewRectangle(COleDispatchDriver& rectangle) const
{
    if (!rectangle.CreateDispatch("MapObjects2.Rectangle"))
        return false;
    GetRectangle(rectangle);
    return true;
}

void CDRectList::AddHead(const CDRect& rect)
{
    m_List.AddHead(new CDRect(rect));
    // Beyond kMaxCount the oldest entries are deleted from the tail.
    while (m_List.GetCount() > kMaxCount)
        delete m_List.RemoveTail();
}

std::unique_ptr<CDRect> CDRectList::RemoveHead()
{
    if (m_List.IsEmpty())
        return nullptr;
    // Ownership passes to the caller, while GetAt only lends an entry that the list may later
    // delete.
    return std::unique_ptr<CDRect>(m_List.RemoveHead());
}

const CDRect* CDRectList::GetAt(int index) const
{
    if (index < 0)
        return nullptr;
    // Index 0 is the newest entry; an index past the end finds no position and gives null.
    POSITION pos = m_List.FindIndex(index);
    return pos ? m_List.GetAt(pos) : nullptr;
}

void CDRectList::RemoveAll()
{
    while (!m_List.IsEmpty())
        delete m_List.RemoveHead();
}
