#include "siblings/plenair/DisplayInterface.h"

#include "siblings/dorvane/FontAttributes.h"

CDisplayInterface::CDisplayInterface(CPagePlenairView* view, CWnd* parent)
    : m_pView(view), m_pParentWnd(parent), m_pFontAttributes(std::make_unique<CFontAttributes>())
{
}

CDisplayInterface::~CDisplayInterface() = default;

CWnd* CDisplayInterface::GetWnd() const
{
    if (m_pWnd)
        return m_pWnd;
    if (m_pView && m_pView->GetHostWnd())
        return m_pView->GetHostWnd();
    return m_pParentWnd;
}
