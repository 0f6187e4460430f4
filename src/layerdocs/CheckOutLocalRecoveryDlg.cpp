// The check-out recovery dialog: its template, its variants and its radio buttons.
#include "layerdocs/CheckOutLocalRecoveryDlg.h"

#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "siblings/sorvik/OVHelp.h"

namespace {

constexpr DWORD kMultiLine = 0x00002000; // the buttons' texts wrap over several lines
constexpr UINT kIconId = 10069;
constexpr DWORD kHelpContext = 16918320;

// The explanation and the radio buttons get no text here, because OnInitDialog fills them in for
// the variant in force.
DialogTemplate MakeTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Check Out Recovery";
    dialog.rect = RECT{0, 0, 362, 342};
    const auto control = [](UINT id, const char* cls, const char* text, DWORD style, RECT rect) {
        return DialogControlTemplate{id, cls, text, style, rect};
    };
    // Checking an auto radio button clears the others of its group. The group runs from the
    // WS_GROUP on option 1 to the next one, on OK, so the order of the controls below matters.
    const DWORD radio = BS_AUTORADIOBUTTON | kMultiLine | WS_TABSTOP;
    dialog.controls = {
        control(kIconId, "STATIC", "", 0, RECT{9, 13, 29, 33}),
        control(CCheckOutLocalRecoveryDlg::IDC_EXPLANATION, "STATIC", "", 0, RECT{47, 11, 348, 132}),
        control(CCheckOutLocalRecoveryDlg::IDC_OPTION_1, "BUTTON", "", radio | WS_GROUP, RECT{44, 135, 347, 175}),
        control(CCheckOutLocalRecoveryDlg::IDC_OPTION_2, "BUTTON", "", radio, RECT{45, 181, 348, 221}),
        control(CCheckOutLocalRecoveryDlg::IDC_OPTION_3, "BUTTON", "", radio, RECT{45, 227, 348, 267}),
        control(CCheckOutLocalRecoveryDlg::IDC_OPTION_4, "BUTTON", "", radio, RECT{45, 274, 348, 314}),
        control(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, RECT{126, 320, 176, 334}),
        control(ID_HELP, "BUTTON", "Help", BS_PUSHBUTTON | WS_TABSTOP, RECT{187, 320, 237, 334}),
    };
    return dialog;
}

CString Text(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// One radio button of a variant: its text, or 0 when hidden.
struct Variant
{
    UINT heading;
    bool closingNote; // the note on activating the layer's project follows the request
    // Slot 0 belongs to IDC_OPTION_1, slot 3 to IDC_OPTION_4.
    UINT texts[4];
    // Has to equal what FirstOption returns for the same flags, or clicking the first button would
    // change the choice it was opened with.
    int firstOption;
};

} // namespace

CCheckOutLocalRecoveryDlg::CCheckOutLocalRecoveryDlg(const CString& info, CWnd* parent)
    : CDialog(IDD, parent), m_strInfo(info)
{
    // The static's initializer runs once per process, however many dialogs are made; the template
    // has to be registered before DoModal looks it up.
    static const bool registered = [] {
        AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), IDD, MakeTemplate());
        return true;
    }();
    (void)registered;
}

// Tests the flags in the same order as OnInitDialog, so the first match wins: with both
// m_bCheckedOutElsewhere set and m_bSameProject clear, the result is kDoNotUse.
int CCheckOutLocalRecoveryDlg::FirstOption() const
{
    if (m_bCheckedOutElsewhere)
        return kDoNotUse;
    if (!m_bRemoteAuditPresent)
        return kCheckInNewName;
    if (!m_bSameProject)
        return kCloseApplication;
    return kCheckIn;
}

BOOL CCheckOutLocalRecoveryDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Stays in scope until the function returns, so it covers every Text call below.
    CLithoscapeDLLState resources;
    Variant variant{};
    if (m_bCheckedOutElsewhere)
        variant = {38679, false, {38672, 38681, 0, 0}, kDoNotUse};
    else if (!m_bRemoteAuditPresent)
        variant = {38677, false, {38667, 38666, 38668, 0}, kCheckInNewName};
    else if (!m_bSameProject)
        variant = {38678, true, {38675, 38669, 0, 0}, kCloseApplication};
    else
        variant = {38674, false, {38670, 38669, 38667, m_bAllowClose ? 38671u : 38672u}, kCheckIn};

    m_strExplanation = Text(variant.heading) + m_strInfo + Text(38676);
    if (variant.closingNote)
        m_strExplanation += Text(38680);
    SetDlgItemText(IDC_EXPLANATION, m_strExplanation);

    // Spelled out because the ids have a gap: 38739 is followed by 38741, so adding i to the first
    // id would miss.
    const int ids[4] = {IDC_OPTION_1, IDC_OPTION_2, IDC_OPTION_3, IDC_OPTION_4};
    for (int i = 0; i < 4; ++i) {
        CWnd* button = GetDlgItem(ids[i]);
        if (!button)
            continue;
        if (variant.texts[i] == 0)
            button->ShowWindow(SW_HIDE);
        else
            button->SetWindowText(Text(variant.texts[i]));
    }
    CheckRadioButton(IDC_OPTION_1, IDC_OPTION_4, IDC_OPTION_1);
    // Set here so that GetOption matches the checked button even if the user never clicks one.
    m_nOption = variant.firstOption;
    return TRUE;
}

BOOL CCheckOutLocalRecoveryDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Other notifications, and clicks on OK, go on to the base class, which closes the dialog for
    // OK.
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_OPTION_1:
            m_nOption = FirstOption();
            return TRUE;
        case IDC_OPTION_2:
            m_nOption = m_bRemoteAuditPresent ? kCancelCheckOut : kDeleteLocalCopy;
            return TRUE;
        case IDC_OPTION_3:
            // Only the variants with three or more buttons show this one, and of those only the
            // one without a remote audit offers to do nothing.
            m_nOption = m_bRemoteAuditPresent ? kCheckInNewName : kDoNothing;
            return TRUE;
        case IDC_OPTION_4:
            // Shown in the local check-out variant alone; the same flag picks text 38671 or 38672
            // in OnInitDialog, so both places have to change together.
            m_nOption = m_bAllowClose ? kCloseApplication : kDoNotUse;
            return TRUE;
        case ID_HELP:
            COVHelp::WinHelpA(GetSafeHwnd(), kHelpContext, 1);
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}
