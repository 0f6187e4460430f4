/*
 * Gives tools filtered access to a display's strategies and implements the text tool. A tool must
 * both register a type and be given a list before a lookup can succeed. The text tool forwards its
 * input to the display, which owns the text box.
 */
#include "siblings/plenair/DrawTool.h"

#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "siblings/plenair/PointToolStrategy.h"

#include <algorithm>

CDrawTool::~CDrawTool() = default;

void CDrawTool::RegisterStrategyInterest(const WORD* types, int count)
{
    if (!types)
        return;
    // Types 3, 3, 5 register as 3, 5; a zero or negative count adds nothing.
    for (int i = 0; i < count; ++i)
        if (!IsInterestedIn(types[i]))
            m_Interest.push_back(types[i]);
}

bool CDrawTool::IsInterestedIn(WORD type) const
{
    return std::find(m_Interest.begin(), m_Interest.end(), type) != m_Interest.end();
}

CPointToolStrategy* CDrawTool::GetPTStrategy(WORD type) const
{
    // An unregistered type gives null even when the list holds a strategy for it.
    if (!m_pStrategies || !IsInterestedIn(type))
        return nullptr;
    return m_pStrategies->GetPTStrategy(type);
}

// ---------------------------------------------------------------------------
// Text tool
// ---------------------------------------------------------------------------
CTextTool::CTextTool(CDisplayInterface* display, int mode) : m_pDisplayInterface(display)
{
    SetDrawToolMode(mode);
}

void CTextTool::OnLButtonDown(UINT flags, CPoint point, CPoint)
{
    if (m_pDisplayInterface)
        m_pDisplayInterface->TrackTextBox(flags, point);
}

BOOL CTextTool::OnSetCursor(CWnd*, UINT, UINT, CPoint)
{
    ::SetCursor(::LoadCursor(nullptr, IDC_IBEAM));
    return TRUE;
}

void CTextTool::OnKeyDown(UINT key, UINT, UINT)
{
    if (key == static_cast<UINT>(VK_ESCAPE))
        TerminateMode(0, CPoint(0, 0));
}

void CTextTool::TerminateMode(int, CPoint)
{
    // This deletes the control, so pointers obtained earlier from GetTextControl become invalid.
    if (m_pDisplayInterface)
        m_pDisplayInterface->CloseTextControl();
}
