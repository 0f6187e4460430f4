// The user-interface service: message boxes and modal dialogs go through one replaceable object.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <vector>

class CDialog;

// --- Message-box styles ---------------------------------------------------------
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFBUTTON4 = 0x00000300;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_HELP = 0x00004000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

/// The icon of a message box.
enum class MessageIcon
{
    None,
    Error,       // MB_ICONSTOP / MB_ICONERROR / MB_ICONHAND
    Question,    // MB_ICONQUESTION
    Warning,     // MB_ICONEXCLAMATION / MB_ICONWARNING
    Information, // MB_ICONINFORMATION / MB_ICONASTERISK
};

/// The icon that a style selects.
MessageIcon MessageIconOfStyle(UINT type);
/// "error", "question", "warning", "information" or "" (for logs and test output).
const char* MessageIconName(MessageIcon icon);

/// One button of a message box.
struct MessageButton
{
    int id = 0;
    CString text;
};

/// Everything a message box shows. Plain message boxes fill the buttons from their style;
/// boxes with own buttons and a check box (CKivMsgBox) fill them themselves.
struct MessageBoxRequest
{
    HWND owner = nullptr;
    CString text;
    CString caption;
    UINT type = MB_OK;
    UINT helpId = 0;
    MessageIcon icon = MessageIcon::None;
    std::vector<MessageButton> buttons;
    int defaultId = 0;  // the button Enter presses
    int escapeId = 0;   // the button Escape presses (0: the box cannot be escaped)
    CString checkBoxText; // empty: no check box
    bool checked = false; // the check box's state when the box opens
};

/// What the user did with a message box.
struct MessageBoxAnswer
{
    int id = 0;
    bool checked = false;
};

/// The buttons a style's type bits name (MB_OK ... MB_CANCELTRYCONTINUE), with their texts.
std::vector<MessageButton> MessageButtonsOfStyle(UINT type);
/// A request for a plain message box: buttons, default (MB_DEFBUTTONn), escape and icon from
/// the style.
MessageBoxRequest MakeMessageBoxRequest(HWND owner, LPCSTR text, LPCSTR caption, UINT type, UINT helpId = 0);

/// A popup menu about to be shown: the menu (read it with CMenu::FromHandle or the menu
/// functions), where, and the window that owns it.
struct PopupMenuRequest
{
    HMENU menu = nullptr;
    HWND owner = nullptr;
    int x = 0;
    int y = 0;
    UINT flags = 0;
};

/// The service that shows things to the user. One process-wide instance is in use; a host
/// or a test installs its own.
class IUserInterface
{
public:
    virtual ~IUserInterface() = default;

    /// Shows a message box and returns the answer. Runs on the calling thread.
    virtual MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
    /// Runs a modal dialog whose window exists and whose OnInitDialog has run: lets the user
    /// work with it until it ends (EndDialog). Returns when the dialog has ended; a dialog
    /// still open on return is ended by the caller with the service's choice of button.
    virtual void RunModalDialog(CDialog& dialog) = 0;
    /// Shows a popup menu and returns the command the user chose, 0 when the user dismissed
    /// it. The default dismisses every menu.
    virtual UINT ChoosePopupMenuCommand(const PopupMenuRequest& request) { return 0; }
};

/// The default service: a message box writes its caption and text to stderr and answers
/// with its default button; a dialog handles the messages waiting for it, then, when still
/// open, gets its default button pressed.
class CDefaultUserInterface : public IUserInterface
{
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    void RunModalDialog(CDialog& dialog) override;
};

/// The service in use.
IUserInterface& AfxGetUserInterface();
/// Installs a service (not owned; null restores the default); returns the one it replaced
/// (null when that was the default).
IUserInterface* AfxSetUserInterface(IUserInterface* service);

/// The application's name: the caption of AfxMessageBox boxes.
CString AfxGetAppName();
void AfxSetAppName(LPCSTR name);

/// A message box owned by the safe owner (the calling thread's main window), captioned
/// with the application's name.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
/// The same with a text of the string table (an empty text when the id has none).
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));
/// A message box owned by hWnd (may be null). A null caption gives "Error", as the system does.
int MessageBox(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBoxA(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type)
{
    return MessageBox(hWnd, text, caption, type);
}
