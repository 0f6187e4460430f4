/*
 * Shows who holds a layer and keeps that view current from the access manager's messages. Opening
 * the window registers it under the layer's cookie, and destroying it unregisters the same cookie
 * and window, so the cookie must be set before the window opens and stay unchanged while it
 * exists. A grant message ends the dialog; an unload message takes one holder out of the list box
 * and out of both lists the caller supplied.
 */
#include "layerdocs/LayerBusyDialog.h"

#include "frame/LithoscapeDLLState.h"
#include "layerdocs/AccessDialogTemplates.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mfc/Collections.h"
#include "platform/win/UIService.h"
#include "siblings/kestrane/LayerNameHelper.h"

CLayerBusyDialog::CLayerBusyDialog(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterAccessDialogTemplates();
    MapMessage(MSG_ACCESS_GRANTED, [this](WPARAM, LPARAM) { return OnAccessGranted(); });
    MapMessage(MSG_HOLDER_UNLOADED, [this](WPARAM wParam, LPARAM lParam) { return OnUserUnloaded(wParam, lParam); });
}

CLayerBusyDialog::~CLayerBusyDialog()
{
    // Destroyed here, while this class's handlers still answer WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

INT_PTR CLayerBusyDialog::DoModal()
{
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CLayerBusyDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BUSY_HOLDERS, m_listHolders);
}

BOOL CLayerBusyDialog::OnInitDialog()
{
    CLithoscapeDLLState resources;
    if (!g_AccessManager.RegisterWindowInterest(m_dwCookie, m_hWnd, kBusyDialogInterest, 0, 0))
        AfxMessageBox("Error registering wait dialog interest to access manager");
    // The base call runs DoDataExchange, which binds m_listHolders; adding strings before it would
    // have no list box to go to.
    CDialog::OnInitDialog();
    if (CWnd* help = GetDlgItem(ID_HELP))
        help->ShowWindow(SW_SHOW);
    SetTexts();

    if (m_pHolders) {
        // The user never sees himself: a pair equal to the manager's own names is left out of
        // the list (it still counts in the heading).
        const CString ownUser = g_AccessManager.GetUserName();
        const CString ownMachine = g_AccessManager.GetMachineName();
        // Steps over user and machine together: four strings give i = 0 and 2, and a trailing user
        // without a machine is skipped.
        for (INT_PTR i = 0; i + 1 < m_pHolders->GetSize(); i += 2) {
            // Without a raw list, or with one too short for this pair, the holder counts as
            // someone else and is shown.
            const bool self = m_pRawHolders && i + 1 < m_pRawHolders->GetSize() &&
                              (*m_pRawHolders)[i] == ownUser && (*m_pRawHolders)[i + 1] == ownMachine;
            if (!self)
                m_listHolders.AddString(MakeHolderText((*m_pHolders)[i], (*m_pHolders)[i + 1]));
        }
    }
    return TRUE;
}

void CLayerBusyDialog::SetTexts()
{
    const INT_PTR count = m_pHolders ? m_pHolders->GetSize() / 2 : 0;
    const CString layer = CLayerNameHelper::GetDisplayName(m_strLayerName);
    SetDlgItemText(IDC_BUSY_HEADING,
                   LoadAccessText(count == 1 ? IDS_BUSY_HEADING_ONE : IDS_BUSY_HEADING_MANY, layer));
    // A count of one implies that m_pHolders is set and holds a full pair, so element 0 can be
    // read without a further check.
    const CString question = count == 1 ? LoadAccessText(IDS_BUSY_QUESTION_ONE, (*m_pHolders)[0])
                                        : LoadAccessText(IDS_BUSY_QUESTION_MANY, CString());
    SetDlgItemText(IDC_BUSY_QUESTION, question);
}

LRESULT CLayerBusyDialog::OnAccessGranted()
{
    EndDialog(DLG_RESULT_GRANTED);
    return 0;
}

LRESULT CLayerBusyDialog::OnUserUnloaded(WPARAM wParam, LPARAM lParam)
{
    // The texts belong to the message: they are copied, never freed here.
    const CString holder = COVNAAccessMgr::MessageText(wParam);
    (void)lParam;
    const int line = m_listHolders.FindStringExact(-1, holder);
    if (line != LB_ERR)
        m_listHolders.DeleteString(static_cast<UINT>(line));
    UpdateData(FALSE);

    if (m_pHolders) {
        // The result is the index of the removed pair's user string, or negative when no pair
        // matched, so the same index serves the raw list.
        const INT_PTR removed = RemoveHolderPair(*m_pHolders, holder);
        // The raw list stands pair for pair beside the shown one.
        if (removed >= 0 && m_pRawHolders && removed + 1 < m_pRawHolders->GetSize())
            m_pRawHolders->RemoveAt(removed, 2);
        // Once the last pair is gone the old texts stay, since a count of 0 would select the
        // wording for many holders.
        if (removed < 0 || m_pHolders->GetSize() >= 2)
            SetTexts();
    }
    return 0;
}

void CLayerBusyDialog::OnDestroy()
{
    // Runs before the base handler, while m_hWnd still names the window that was registered.
    if (!g_AccessManager.UnRegisterWindowInterest(m_dwCookie, m_hWnd))
        AfxMessageBox("Error unregistering wait dialog interest to access manager");
    CDialog::OnDestroy();
}
