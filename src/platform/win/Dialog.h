// Dialogs: templates, modal and modeless dialogs, and data exchange between members and controls.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Window.h"

#include <vector>

// Button styles (low four bits: the kind).
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_TYPEMASK = 0xF;

// Dialog-style bits.
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFONT = 0x40;
/// The high word of GetDefID's result when a default button exists.
inline constexpr WORD DC_HASDEFID = 0x534B;

/// One control of a dialog template.
struct DialogControlTemplate
{
    UINT id = 0;
    CString className; // "BUTTON", "EDIT", "STATIC", "LISTBOX", ... (see CWnd::CreateEx)
    CString text;
    DWORD style = 0;
    RECT rect; // dialog units, kept as given
};

/// A dialog template of a module's resources.
struct DialogTemplate
{
    CString caption;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    RECT rect;
    std::vector<DialogControlTemplate> controls; // in tab order
};

/// Helpers for writing dialog templates in code (all positions in dialog units).
namespace dlgtemplate {

inline RECT At(int x, int y, int width, int height)
{
    return RECT{x, y, x + width, y + height};
}

/// A visible control of the class with the style given.
inline DialogControlTemplate Control(UINT id, const char* className, const char* text, DWORD style, RECT rect)
{
    DialogControlTemplate control;
    control.id = id;
    control.className = className;
    control.text = text;
    control.style = style | WS_VISIBLE;
    control.rect = rect;
    return control;
}

/// A modal dialog frame with a caption and a system menu, without controls yet.
inline DialogTemplate Dialog(const char* caption, int width, int height)
{
    DialogTemplate dialog;
    dialog.caption = caption;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    dialog.rect = At(0, 0, width, height);
    return dialog;
}

} // namespace dlgtemplate

/// Adds a dialog template to a module's resources (replacing one of the same id).
void AfxRegisterDialogTemplate(HINSTANCE module, UINT templateId, DialogTemplate dialogTemplate);
/// The template of that id, looked up in the resource modules in AfxResourceSearchOrder
/// order; null when none has it.
const DialogTemplate* AfxFindDialogTemplate(UINT templateId);

class CDataExchange;

/// A dialog. The dialog's window and controls are made from its template; DoModal runs it
/// through the user-interface service, Create makes it modeless.
class CDialog : public CWnd
{
public:
    /// templateId names the template (0: a dialog without controls); parent may be null
    /// (the safe owner is used).
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    /// Makes the window, runs OnInitDialog, hands the dialog to the user-interface service
    /// until it ends, destroys the window and returns the EndDialog result (-1 when the window
    /// could not be made).
    virtual INT_PTR DoModal();
    /// Makes the window of a modeless dialog and runs OnInitDialog; shown when the template
    /// has WS_VISIBLE. FALSE when the window could not be made.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    using CWnd::Create;
    /// Ends the dialog with a result. A modal dialog ends when control returns to DoModal's
    /// service; a modeless one is hidden.
    void EndDialog(int result);
    /// Moves data from the controls to the members (TRUE) or the other way (FALSE) through
    /// DoDataExchange. FALSE when a value failed its check (the user has been told).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    /// Default: UpdateData(FALSE); TRUE (let the system set the focus).
    virtual BOOL OnInitDialog();
    /// Default: UpdateData(TRUE) and, when that succeeded, EndDialog(IDOK).
    virtual void OnOK();
    /// Default: EndDialog(IDCANCEL).
    virtual void OnCancel();

    /// The default button: DC_HASDEFID in the high word and the id in the low word.
    DWORD GetDefID() const;
    void SetDefID(UINT id);
    UINT GetTemplateId() const { return m_nIDTemplate; }
    bool IsModal() const { return m_bModal; }
    /// Whether EndDialog has been called since the window was made.
    bool HasEnded() const { return m_bEnded; }
    INT_PTR GetModalResult() const { return m_nModalResult; }
    /// The dialog's class name (for scripting dialogs by class in tests and logs).
    CString GetDialogClassName() const;
    /// Presses a button as the user would: an enabled check box or radio button of the auto
    /// kinds changes state, then the dialog gets WM_COMMAND with BN_CLICKED. The ids IDOK and
    /// IDCANCEL may be pressed even without a control. FALSE when the button is disabled or
    /// missing.
    BOOL PressButton(int id);
    /// Pumps messages until the dialog ends or the thread gets WM_QUIT (a real modal loop).
    INT_PTR RunModalLoop();

protected:
    /// Exchanges the dialog's members with its controls (DDX_ and DDV_ calls).
    virtual void DoDataExchange(CDataExchange* pDX) {}
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    /// Closing the window answers Cancel.
    void OnClose() override { OnCancel(); }

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    UINT m_nIDHelp = 0;

private:
    BOOL CreateDialogWindow(HWND owner);

    bool m_bModal = false;
    bool m_bEnded = false;
    INT_PTR m_nModalResult = -1;
    UINT m_nDefId = 0;
};

/// The context of one UpdateData pass.
class CDataExchange
{
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    /// TRUE: controls to members; FALSE: members to controls.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    /// The control last prepared (the one a failure points at).
    int m_idLastControl = 0;

    /// The control of the id; null when the dialog has none.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
    /// Ends the pass: UpdateData returns FALSE.
    [[noreturn]] void Fail();
};

/// Binds a control object to the dialog's control of the id (first pass only).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDX_Text(CDataExchange* pDX, int id, long& value);
void DDX_Text(CDataExchange* pDX, int id, double& value);
void DDX_Text(CDataExchange* pDX, int id, float& value);
/// A check box state: 0 clear, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* pDX, int id, int& value);
/// The index of the checked button in the radio group that starts at id (-1: none).
void DDX_Radio(CDataExchange* pDX, int id, int& value);
void DDX_LBString(CDataExchange* pDX, int id, CString& value);
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);
void DDX_CBString(CDataExchange* pDX, int id, CString& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
/// Fails with a message when the text is longer than maxChars.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minValue, UINT maxValue);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue);
