/*
 * Keeps the pies computed at wells, each owning its wedge sections, in a list that also feeds a
 * quadtree. The tree reads the list through the index methods, so both work on the same pie
 * objects. Appending a pie does not touch the tree, which needs a new Index() call before it can
 * find the pie.
 */
#include "renderers/ConditionalPie.h"

#include <cfloat>

void CPieSectionList::DeleteAll()
{
    // GetNext moves pos on before the section is deleted, so the walk never reads a removed entry.
    for (POSITION pos = GetHeadPosition(); pos;)
        delete GetNext(pos);
    CPositionList<CPieSection*>::RemoveAll();
}

bool CPieSectionList::HasWedge(int wedgeIndex) const
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        const CPieSection* section = GetNext(pos);
        if (section && section->m_nWedgeIndex == wedgeIndex)
            return true;
    }
    return false;
}

// The coordinates hold DBL_MAX until they are set; SetLocation changes x and y but leaves z.
CConditionalPie::CConditionalPie()
    : m_dX(DBL_MAX), m_dY(DBL_MAX), m_dZ(DBL_MAX), m_pSections(std::make_unique<CPieSectionList>())
{
}

CConditionalPie::CConditionalPie(const CString& wellId, double x, double y, double z)
    : m_strWellID(wellId), m_dX(x), m_dY(y), m_dZ(z), m_pSections(std::make_unique<CPieSectionList>())
{
}

CConditionalPie::~CConditionalPie() = default;

CConditionalPieList::CConditionalPieList(bool owning)
    : CPositionList<CConditionalPie*>(10), m_pIndex(std::make_unique<CQuadtreeIndex>(this, 10, 100)),
      m_bOwning(owning)
{
}

CConditionalPieList::~CConditionalPieList()
{
    // A list that does not own its pies drops only its entries, and the pies live on elsewhere.
    if (m_bOwning)
        for (POSITION pos = GetHeadPosition(); pos;)
            delete GetNext(pos);
    CPositionList<CConditionalPie*>::RemoveAll();
}

void CConditionalPieList::RemoveAll()
{
    if (m_bOwning)
        for (POSITION pos = GetHeadPosition(); pos;)
            delete GetNext(pos);
    CPositionList<CConditionalPie*>::RemoveAll();
    // Rebuilt from the emptied list, so the tree keeps no pointers to pies just deleted.
    if (m_pIndex)
        m_pIndex->Index();
}

CIndexableShape* CConditionalPieList::GetNextIndex(POSITION& pos) const
{
    return GetNext(pos);
}

POSITION CConditionalPieList::AddTailIndex(CIndexableShape* shape)
{
    // A null shape fails the cast too and is refused like a foreign type.
    auto* pie = dynamic_cast<CConditionalPie*>(shape);
    return pie ? AddTail(pie) : nullptr;
}
