// The pies computed at wells: one pie per well with the sections of the wedges it meets, in
// a list that a quadtree searches by place.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "siblings/entivel/SpatialIndex.h"

#include <memory>

/// One shown wedge of a pie.
class CPieSection
{
public:
    CPieSection() = default;
    explicit CPieSection(int wedgeIndex) : m_nWedgeIndex(wedgeIndex) {}
    virtual ~CPieSection() = default;

    void SetWedgeIndex(int index) { m_nWedgeIndex = index; }
    int GetWedgeIndex() const { return m_nWedgeIndex; }

    /// The index of the wedge in the definition's wedge list; -1 for none.
    int m_nWedgeIndex = -1;
};

/// The sections of a pie; owns them.
class CPieSectionList : public CPositionList<CPieSection*>
{
public:
    CPieSectionList() : CPositionList<CPieSection*>(10) {}
    virtual ~CPieSectionList() { DeleteAll(); }
    CPieSectionList(const CPieSectionList&) = delete;
    CPieSectionList& operator=(const CPieSectionList&) = delete;

    /// Deletes every section and empties the list.
    void DeleteAll();
    /// True when a section shows that wedge.
    bool HasWedge(int wedgeIndex) const;
};

/// One pie at a well: its id, its position in the display's system and its sections.
class CConditionalPie : public CIndexableShape, public CIndexablePoint
{
public:
    CConditionalPie();
    /// A pie of a well at (x, y, z).
    CConditionalPie(const CString& wellId, double x, double y, double z = 0.0);
    ~CConditionalPie() override;
    CConditionalPie(const CConditionalPie&) = delete;
    CConditionalPie& operator=(const CConditionalPie&) = delete;

    const CString& GetWellID() const { return m_strWellID; }
    void SetWellID(const CString& id) { m_strWellID = id; }
    double GetX() const { return m_dX; }
    double GetY() const { return m_dY; }
    /// Moves the pie (the well's map location).
    void SetLocation(double x, double y)
    {
        m_dX = x;
        m_dY = y;
    }
    CPieSectionList* GetSections() const { return m_pSections.get(); }

    // --- Indexable shape and point ---------------------------------------------------------------
    int GetPointCountIndex() const override { return 1; }
    CIndexablePoint* GetPointIndex(int) override { return this; }
    double GetXIndex() const override { return m_dX; }
    double GetYIndex() const override { return m_dY; }

    CString m_strWellID;
    double m_dX, m_dY, m_dZ;
    std::unique_ptr<CPieSectionList> m_pSections;
};

/// The pies of a definition; owns them. Its quadtree is rebuilt by RemoveAll and by the
/// owners after a new query.
class CConditionalPieList : public CPositionList<CConditionalPie*>, public CIndexableList
{
public:
    /// owning: whether the list deletes its pies (a search result list does not).
    explicit CConditionalPieList(bool owning = true);
    ~CConditionalPieList() override;
    CConditionalPieList(const CConditionalPieList&) = delete;
    CConditionalPieList& operator=(const CConditionalPieList&) = delete;

    /// Deletes every pie (when owning), empties the list and re-indexes it.
    void RemoveAll();

    // --- Indexable list -----------------------------------------------------------------------
    CQuadtreeIndex* GetSpatialIndex() override { return m_pIndex.get(); }
    int GetCountIndex() const override { return static_cast<int>(GetCount()); }
    POSITION GetHeadPositionIndex() const override { return GetHeadPosition(); }
    CIndexableShape* GetNextIndex(POSITION& pos) const override;
    /// Appends a pie; anything else is refused (null).
    POSITION AddTailIndex(CIndexableShape* shape) override;

    std::unique_ptr<CQuadtreeIndex> m_pIndex;

private:
    bool m_bOwning;
};
