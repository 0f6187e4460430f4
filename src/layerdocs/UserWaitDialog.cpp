/*
 * Sends an unload request for a layer and keeps the user waiting while the access manager reports,
 * by window messages, what the holders do. OnInitDialog registers the window, sends the request
 * and fills the list; the mapped handlers then shorten the list or end the dialog with the
 * outcome. The holders, layer name and cookie must be set before DoModal. The list box shows one
 * line per holder, while the caller's array keeps two strings for each, and the handlers find a
 * holder by the text of its line.
 */
#include "layerdocs/UserWaitDialog.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/AccessDialogTemplates.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mfc/Collections.h"
#include "platform/win/UIService.h"
#include "siblings/kestrane/LayerNameHelper.h"

CUserWaitDialog::CUserWaitDialog(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterAccessDialogTemplates();
    MapMessage(MSG_ACCESS_GRANTED, [this](WPARAM, LPARAM) { return OnAccessGranted(); });
    MapMessage(MSG_UNLOAD_REFUSED, [this](WPARAM wParam, LPARAM) { return OnUnloadRefused(wParam); });
    MapMessage(MSG_HOLDER_REMOVED, [this](WPARAM wParam, LPARAM) { return OnHolderRemoved(wParam); });
    MapMessage(MSG_HOLDER_UNLOADED, [this](WPARAM wParam, LPARAM lParam) { return OnUserUnloaded(wParam, lParam); });
}

CUserWaitDialog::~CUserWaitDialog()
{
    // Destroyed here, while this class's handlers still answer WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

INT_PTR CUserWaitDialog::DoModal()
{
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CUserWaitDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WAIT_HOLDERS, m_listHolders);
    DDX_Control(pDX, IDC_WAIT_ANIMATION, m_animate);
    DDX_Text(pDX, IDC_WAIT_HEADING, m_strHeading);
}

BOOL CUserWaitDialog::OnInitDialog()
{
    CLithoscapeDLLState resources;
    // Registered before the request goes out, so that an answer arriving at once already finds
    // this window. A failure is only reported; the request is still sent.
    if (!g_AccessManager.RegisterWindowInterest(m_dwCookie, m_hWnd, kWaitDialogInterest, 0, 0))
        AfxMessageBox("Error registering wait dialog interest to access manager");
    CDialog::OnInitDialog();
    // Without a request no answer would come, so the dialog ends before the list and animation are
    // set up.
    if (!g_AccessManager.RequestToServer(m_dwCookie, REQUEST_UNLOAD)) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // Two strings make one holder: an array of 4 gives a count of 2.
    SetHeading(m_pHolders ? m_pHolders->GetSize() / 2 : 0);
    m_animate.Open(IDR_WAIT_CLIP);
    // Plays from the first frame to the last and repeats until the window goes.
    m_animate.Play(0, 0xFFFF, static_cast<UINT>(-1));
    // The bound i + 1 leaves out a last user name that has no machine after it.
    if (m_pHolders)
        for (INT_PTR i = 0; i + 1 < m_pHolders->GetSize(); i += 2)
            m_listHolders.AddString(MakeHolderText((*m_pHolders)[i], (*m_pHolders)[i + 1]));
    return TRUE;
}

void CUserWaitDialog::SetHeading(INT_PTR count)
{
    // Only a count of exactly 1 takes the singular text; 0 takes the plural one.
    m_strHeading = LoadAccessText(count == 1 ? IDS_WAIT_HEADING_ONE : IDS_WAIT_HEADING_MANY,
                                  CLayerNameHelper::GetDisplayName(m_strLayerName));
    SetDlgItemText(IDC_WAIT_HEADING, m_strHeading);
}

void CUserWaitDialog::OnCancel()
{
    // The result is ignored, so the user can leave even when the manager does not take the
    // withdrawal.
    g_AccessManager.RequestToServer(m_dwCookie, REQUEST_CANCEL_WAIT);
    EndDialog(IDCANCEL);
}

LRESULT CUserWaitDialog::OnAccessGranted()
{
    EndDialog(DLG_RESULT_GRANTED);
    return 0;
}

// The texts of the manager's messages belong to the message: they are copied, never freed here.

LRESULT CUserWaitDialog::OnUnloadRefused(WPARAM wParam)
{
    CString text;
    text.Format("%s will not unload layer \"%s\".  Write access denied.", COVNAAccessMgr::MessageText(wParam),
                CLayerNameHelper::GetDisplayName(m_strLayerName));
    AfxMessageBox(text);
    EndDialog(DLG_RESULT_REFUSED);
    return 0;
}

LRESULT CUserWaitDialog::OnHolderRemoved(WPARAM wParam)
{
    // The search starts at the top (-1) and compares whole lines, so the message must carry the
    // same text that MakeHolderText gave the line.
    const int line = m_listHolders.FindStringExact(-1, COVNAAccessMgr::MessageText(wParam));
    // DeleteString returns the number of lines left: going from 3 to 2 keeps the plural heading,
    // from 2 to 1 switches to the singular.
    if (line != LB_ERR && m_listHolders.DeleteString(static_cast<UINT>(line)) == 1)
        SetHeading(1);
    return 0;
}

LRESULT CUserWaitDialog::OnUserUnloaded(WPARAM wParam, LPARAM lParam)
{
    const CString holder = COVNAAccessMgr::MessageText(wParam);
    (void)lParam;
    const int line = m_listHolders.FindStringExact(-1, holder);
    if (line != LB_ERR)
        m_listHolders.DeleteString(static_cast<UINT>(line));
    UpdateData(FALSE);
    if (m_pHolders) {
        const INT_PTR removed = RemoveHolderPair(*m_pHolders, holder);
        // With two holders, removing one leaves 2 strings and the heading for 1. When the last
        // pair goes, the heading stays as it was.
        if (removed < 0 || m_pHolders->GetSize() >= 2)
            SetHeading(m_pHolders->GetSize() / 2);
    }
    return 0;
}

void CUserWaitDialog::OnDestroy()
{
    if (!g_AccessManager.UnRegisterWindowInterest(m_dwCookie, m_hWnd))
        AfxMessageBox("Error unregistering wait dialog interest to access manager");
    CDialog::OnDestroy();
}
