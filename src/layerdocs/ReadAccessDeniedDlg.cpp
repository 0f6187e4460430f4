#include "layerdocs/ReadAccessDeniedDlg.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/AccessDialogTemplates.h"
#include "platform/components/NAAccessMgr.h"

CReadAccessDeniedDlg::CReadAccessDeniedDlg(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterAccessDialogTemplates();
    MapMessage(MSG_READ_DENIED_CLEARED, [this](WPARAM, LPARAM) {
        ShowWindow(SW_HIDE);
        return LRESULT{0};
    });
}

CReadAccessDeniedDlg::~CReadAccessDeniedDlg()
{
    // Destroyed here, while this class's handlers still answer WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CReadAccessDeniedDlg::Create(UINT templateId, CWnd* parent)
{
    CLithoscapeDLLState resources;
    return CDialog::Create(templateId, parent);
}

BOOL CReadAccessDeniedDlg::OnInitDialog()
{
    g_AccessManager.RegisterWindowInterest(m_dwCookie, m_hWnd, kReadDeniedInterest, 0, 0);
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_READ_DENIED_TEXT, m_strMessage);
    return TRUE;
}

void CReadAccessDeniedDlg::OnOK()
{
    ShowWindow(SW_HIDE);
}

void CReadAccessDeniedDlg::OnCancel()
{
    ShowWindow(SW_HIDE);
}

void CReadAccessDeniedDlg::OnDestroy()
{
    g_AccessManager.UnRegisterWindowInterest(m_dwCookie, m_hWnd);
    CDialog::OnDestroy();
}
