/*
 * Asks the holder of a layer for leave to unload it and turns the answer, a time-out or the
 * requestor's withdrawal into the modal result. The names and the cookie must be set before
 * DoModal, because OnInitDialog reads them to build the texts and to register the window with the
 * access manager. From then on a button, the timer or MSG_UNLOAD_CANCELLED ends the dialog, and
 * OnDestroy takes the registration back.
 */
#include "layerdocs/UnloadDialog.h"

#include "frame/LithoscapeDLLState.h"
#include "frame/OVRegMember.h"
#include "layerdocs/AccessDialogTemplates.h"
#include "layerdocs/LyrDoc.h"
#include "platform/components/NAAccessMgr.h"
#include "siblings/kestrane/LayerNameHelper.h"

#include <algorithm>

CUnloadDialog::CUnloadDialog(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterAccessDialogTemplates();
    MapMessage(MSG_UNLOAD_CANCELLED, [this](WPARAM, LPARAM) { return OnUnloadCancel(); });
}

CUnloadDialog::~CUnloadDialog()
{
    // Destroyed here, while this class's handlers still answer WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

INT_PTR CUnloadDialog::DoModal()
{
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CUnloadDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

BOOL CUnloadDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_UNLOAD_REQUEST_TEXT,
                   LoadAccessText(IDS_UNLOAD_REQUEST, MakeHolderText(m_strRequestorName, m_strRequestorMachine),
                                  CLayerNameHelper::GetDisplayName(m_strLayerName)));

    // Stays empty when automatic unloading is disabled, which blanks the time-out line and leaves
    // the dialog waiting without a timer.
    CString timeout;
    COVRegMember<bool> disabled(HKEY_CURRENT_USER, kAutoUnloadKey, "DisableReadUnload", false);
    disabled.Load();
    if (!disabled) {
        // The default gives 30 * 1000 = 30000 ms. The ULL factor makes the product 64 bits wide,
        // so 5000000 seconds gives 5000000000 and is capped instead of wrapping round.
        COVRegMember<unsigned> seconds(HKEY_CURRENT_USER, kAutoUnloadKey, "ReadUnloadSeconds", 30);
        seconds.Load();
        timeout.Format("The layer will be unloaded automatically in %d seconds if you do not respond.",
                       static_cast<int>(seconds.Get()));
        // Timers run for at most 0x7FFFFFFF milliseconds; a larger setting waits that long.
        const unsigned long long elapse = std::min<unsigned long long>(seconds.Get() * 1000ULL, 0x7FFFFFFFULL);
        SetTimer(kUnloadTimerId, static_cast<UINT>(elapse));
    }
    SetDlgItemText(IDC_UNLOAD_TIMEOUT_TEXT, timeout);
    SetForegroundWindow();
    g_AccessManager.RegisterWindowInterest(m_dwCookie, m_hWnd, kUnloadDialogInterest, 0, 0);
    return TRUE;
}

void CUnloadDialog::OnTimer(UINT_PTR id)
{
    if (id == kUnloadTimerId) {
        if (m_pLayer) {
            CString text;
            text.Format("Layer '%s' was unloaded because you did not reply to the unload request from '%s' on "
                        "machine '%s' within the timeout limit.",
                        m_strLayerName, m_strRequestorName, m_strRequestorMachine);
            m_pLayer->ShowAutoUnloadWarningDialog(text);
        }
        // No answer counts as Yes.
        EndDialog(IDOK);
    }
    CDialog::OnTimer(id);
}

LRESULT CUnloadDialog::OnUnloadCancel()
{
    EndDialog(DLG_RESULT_WITHDRAWN);
    return 0;
}

void CUnloadDialog::OnDestroy()
{
    // Uses the cookie given at registration, so SetLayerCookie must not change it while the window
    // exists.
    g_AccessManager.UnRegisterWindowInterest(m_dwCookie, m_hWnd);
    CDialog::OnDestroy();
}
