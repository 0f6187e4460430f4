/*
 * Holds a clone of the shape last shown, with its kind and enabled state, and counts the calls.
 */
#include "siblings/plenair/PlenairFrame.h"

CPlenairFrame::CPlenairFrame() = default;
CPlenairFrame::~CPlenairFrame() = default;

void CPlenairFrame::SetDrawAttr(const CSDO* shape, int type, bool enable, bool)
{
    m_pShape.reset(shape ? shape->Clone() : nullptr);
    m_nType = type;
    m_bEnabled = enable;
    ++m_nShown;
}
