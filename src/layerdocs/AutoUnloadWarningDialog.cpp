/*
 * Keeps one modeless window that the user can hide but not destroy. OnInitDialog copies the
 * message into it once, so SetMessage has to come before Create.
 */
#include "layerdocs/AutoUnloadWarningDialog.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/AccessDialogTemplates.h"

CAutoUnloadWarningDialog::CAutoUnloadWarningDialog(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterAccessDialogTemplates();
}

CAutoUnloadWarningDialog::~CAutoUnloadWarningDialog()
{
    // Destroyed here, while this class's handlers still answer WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CAutoUnloadWarningDialog::Create(UINT templateId, CWnd* parent)
{
    CLithoscapeDLLState resources;
    return CDialog::Create(templateId, parent);
}

BOOL CAutoUnloadWarningDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_AUTO_UNLOAD_TEXT, m_strMessage);
    return TRUE;
}

void CAutoUnloadWarningDialog::OnOK()
{
    // The base handler calls EndDialog, which is for modal dialogs; hiding leaves m_hWnd usable.
    ShowWindow(SW_HIDE);
}

void CAutoUnloadWarningDialog::OnCancel()
{
    ShowWindow(SW_HIDE);
}
