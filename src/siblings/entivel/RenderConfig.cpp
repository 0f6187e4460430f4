#include "siblings/entivel/RenderConfig.h"

CRenderConfig g_oRenderConfig;

bool CRenderConfig::GetDisplayRect(double& top, double& bottom, double& right, double& left) const
{
    if (!m_bHasDisplayRect)
        return false;
    top = m_dTop;
    bottom = m_dBottom;
    right = m_dRight;
    left = m_dLeft;
    return true;
}

void CRenderConfig::SetOutputRects(double top, double bottom, double right, double left, const RECT& device)
{
    m_bHasDisplayRect = true;
    m_dTop = top;
    m_dBottom = bottom;
    m_dRight = right;
    m_dLeft = left;
    m_DeviceRect = device;
}

void CRenderConfig::RenderDone()
{
    m_bHasDisplayRect = false;
    m_DeviceRect = RECT{0, 0, 0, 0};
    m_pRenderScale = nullptr;
    ++m_nRenderDone;
}

CRenderContext::~CRenderContext()
{
    if (m_bSet)
        g_oRenderConfig.SetRenderScale(m_pPrevious);
}

void CRenderContext::SetMapScale(const CMapScale* scale)
{
    if (!m_bSet) {
        m_pPrevious = g_oRenderConfig.GetRenderScale();
        m_bSet = true;
    }
    m_pScale = scale;
    g_oRenderConfig.SetRenderScale(scale);
}
