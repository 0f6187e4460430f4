/*
 * Registers an in-memory template for a modal question and moves two check-box values between it
 * and a corrections object. The first construction registers the template, DoModal runs it,
 * OnInitDialog copies the corrections into the members and then the controls, and OnOK goes the
 * opposite way. Without a corrections object the members alone carry the choices, so the caller
 * can set and read them directly.
 */
#include "layerdocs/DialogCorrections.h"

#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Window.h"
#include "siblings/entivel/EntityCorrections.h"

namespace {

// Edit-control styles of the message box: several lines, read only.
constexpr DWORD kCorrectionsMultiLine = 0x0004;
constexpr DWORD kReadOnly = 0x0800;

DialogTemplate MakeCorrectionsTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Bulk Update";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    dialog.rect = RECT{0, 0, 234, 147};
    // Adds WS_VISIBLE to each entry, so the styles in the list below name only what differs
    // between the controls.
    const auto control = [](UINT id, const char* cls, const char* text, DWORD style, RECT rect) {
        return DialogControlTemplate{id, cls, text, style | WS_VISIBLE, rect};
    };
    constexpr DWORD kReadOnlyText = kCorrectionsMultiLine | kReadOnly | WS_BORDER | WS_VSCROLL;
    dialog.controls = {
        control(CDialogCorrections::IDC_MESSAGE, "EDIT", "", kReadOnlyText, RECT{5, 5, 230, 100}),
        control(static_cast<UINT>(-1), "BUTTON", "Corrections", BS_GROUPBOX, RECT{5, 105, 175, 140}),
        control(CDialogCorrections::IDC_RETAIN_MOVED, "BUTTON", "Retain the position of moved postings",
                BS_AUTOCHECKBOX | WS_TABSTOP, RECT{12, 114, 170, 124}),
        control(CDialogCorrections::IDC_RETAIN_RESIZED, "BUTTON", "Retain changes to re-sized postings",
                BS_AUTOCHECKBOX | WS_TABSTOP, RECT{12, 126, 170, 136}),
        control(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, RECT{180, 110, 230, 124}),
        control(IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, RECT{180, 127, 230, 141}),
    };
    return dialog;
}

} // namespace

CDialogCorrections::CDialogCorrections(CWnd* parent) : CDialog(IDD, parent)
{
    // The static's initialiser runs once per process, on the first construction. Registration has
    // to precede DoModal, because the base class is given only the number IDD.
    static const bool registered = [] {
        AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), IDD, MakeCorrectionsTemplate());
        return true;
    }();
    (void)registered;
}

INT_PTR CDialogCorrections::DoModal()
{
    // Has to be a named local: it lives until DoModal returns, whereas a temporary would end
    // before the dialog starts.
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CDialogCorrections::DoDataExchange(CDataExchange* pDX)
{
    // One exchange serves both directions: UpdateData(FALSE) fills the controls from the members,
    // UpdateData(TRUE) reads them back.
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_MESSAGE, m_strMessage);
    DDX_Check(pDX, IDC_RETAIN_MOVED, m_nRetainMoved);
    DDX_Check(pDX, IDC_RETAIN_RESIZED, m_nRetainResized);
}

BOOL CDialogCorrections::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_pCorrections) {
        m_nRetainMoved = m_pCorrections->m_nRetainMoved;
        m_nRetainResized = m_pCorrections->m_nRetainResized;
        // Needed after the assignments, since changing the members alone does not change the check
        // boxes.
        UpdateData(FALSE);
    }
    return TRUE;
}

void CDialogCorrections::OnOK()
{
    // A failed exchange leaves the dialog open and the corrections untouched.
    if (!UpdateData(TRUE))
        return;
    if (m_pCorrections) {
        m_pCorrections->m_nRetainMoved = m_nRetainMoved;
        m_pCorrections->m_nRetainResized = m_nRetainResized;
    }
    EndDialog(IDOK);
}
