// The double-precision rectangles of the display: tagDRECT, CDRect and the view history.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "siblings/trelloc/DRectType.h"

#include <memory>

class COleDispatchDriver;

/// The empty rectangle: the largest doubles inverted, so the first point grown by sets it.
tagDRECT DRectMakeEmpty();
/// Grows rect to take in the point.
void DRectGrowByPoint(tagDRECT& rect, double x, double y);
/// Swaps left and right when right < left, and top and bottom when top < bottom.
void DRectNormalize(tagDRECT& rect);

/// Whether the edges are those an empty map control shows: 0,0 to 1,1, as the control widens
/// it about its centre to the window's aspect.
bool IsEmptyControlExtent(double left, double top, double right, double bottom);

/// A rectangle of map coordinates; all edges 0 when default-made.
class CDRect : public CObject
{
public:
    CDRect() = default;
    /// Note the order: left, right, top, bottom.
    CDRect(double left, double right, double top, double bottom)
        : m_dLeft(left), m_dTop(top), m_dRight(right), m_dBottom(bottom) {}
    CDRect(const CDRect& other) = default;
    /// The edges of a MapObjects Rectangle.
    explicit CDRect(COleDispatchDriver& rectangle) { SetRectangle(rectangle); }
    explicit CDRect(const tagDRECT& rect) : m_dLeft(rect.left), m_dTop(rect.top), m_dRight(rect.right), m_dBottom(rect.bottom) {}
    CDRect& operator=(const CDRect& other) = default;
    ~CDRect() override = default;

    double Left() const { return m_dLeft; }
    double Top() const { return m_dTop; }
    double Right() const { return m_dRight; }
    double Bottom() const { return m_dBottom; }
    void Left(double value) { m_dLeft = value; }
    void Top(double value) { m_dTop = value; }
    void Right(double value) { m_dRight = value; }
    void Bottom(double value) { m_dBottom = value; }
    double Width() const { return m_dRight - m_dLeft; }
    double Height() const { return m_dTop - m_dBottom; }

    /// Grows or shrinks the width about the centre.
    void SetWidthCentered(double width);
    void SetHeightCentered(double height);

    /// Exact comparison of the four edges.
    bool operator==(const CDRect& other) const;
    bool operator!=(const CDRect& other) const { return !(*this == other); }
    /// True when other lies inside, edges included.
    bool Contains(const CDRect& other) const;
    void GrowByPoint(double x, double y);
    /// Grows by the other's (left, top) corner, then its (right, bottom) corner.
    void Union(const CDRect& other);
    void Union(COleDispatchDriver& rectangle);

    /// Copies the edges of a MapObjects Rectangle; writes them into one.
    void SetRectangle(COleDispatchDriver& rectangle);
    void GetRectangle(COleDispatchDriver& rectangle) const;
    /// Makes rectangle hold a new "MapObjects2.Rectangle" with these edges; false when none
    /// can be made.
    bool NewRectangle(COleDispatchDriver& rectangle) const;
    /// The rectangle as a tagDRECT.
    tagDRECT ToDRECT() const { return tagDRECT{m_dLeft, m_dTop, m_dRight, m_dBottom}; }
    void Trace() const {}

private:
    double m_dLeft = 0.0;
    double m_dTop = 0.0;
    double m_dRight = 0.0;
    double m_dBottom = 0.0;
};

/// The view history: owned rectangles, newest at the head, at most kMaxCount.
class CDRectList
{
public:
    static constexpr int kMaxCount = 10;

    CDRectList() = default;
    CDRectList(const CDRectList&) = delete;
    CDRectList& operator=(const CDRectList&) = delete;
    ~CDRectList() { RemoveAll(); }

    /// Adds a copy at the head; beyond kMaxCount the oldest (tail) goes.
    void AddHead(const CDRect& rect);
    /// Takes the head entry out; the caller owns it. Null when empty.
    [[nodiscard]] std::unique_ptr<CDRect> RemoveHead();
    bool IsEmpty() const { return m_List.IsEmpty(); }
    int GetCount() const { return static_cast<int>(m_List.GetCount()); }
    /// The entry at index (0 = newest), null outside the list.
    const CDRect* GetAt(int index) const;
    void RemoveAll();

private:
    CTypedPtrList<CObList, CDRect*> m_List;
};
