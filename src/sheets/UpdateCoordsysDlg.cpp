#include "sheets/UpdateCoordsysDlg.h"

#include "platform/win/Messages.h"
#include "platform/win/UIService.h"
#include "siblings/kestrane/LayerNameHelper.h"

CUpdateCoordsysDlg::CUpdateCoordsysDlg(CWnd* parent) : CDialog(IDD, parent) {}

CUpdateCoordsysDlg::~CUpdateCoordsysDlg() = default;

void CUpdateCoordsysDlg::SetLayer(const CString& layer)
{
    m_strLayer = CLayerNameHelper::GetDisplayName(layer);
}

void CUpdateCoordsysDlg::SetEntityName(const CString& name)
{
    m_strEntity = name;
    m_nProgress = 0;
}

bool CUpdateCoordsysDlg::SetProgress(int percentage)
{
    m_nProgress = percentage < 0 ? 0 : (percentage > 100 ? 100 : percentage);
    PumpWaitingMessages();
    return m_bContinue;
}

void CUpdateCoordsysDlg::EnableCancel(bool enable, const CString& confirmation)
{
    m_bCancelEnabled = enable;
    m_strConfirmation = confirmation;
    if (enable && m_strConfirmation.IsEmpty())
        m_strConfirmation = "Terminate process before completion?";
}

void CUpdateCoordsysDlg::OnCancel()
{
    if (!m_bCancelEnabled)
        return;
    if (::MessageBox(GetSafeHwnd(), m_strConfirmation, "Warning!", MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        m_bContinue = false;
}
