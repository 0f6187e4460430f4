// Message boxes and the default user-interface service.
#include "platform/win/UIService.h"

#include "platform/win/Dialog.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Message boxes built here take one path: the style bits become a MessageBoxRequest, and
// AfxGetUserInterface picks the object that answers it. Null means the default service, so nothing
// has to be installed first. The atomic lets threads swap and read the pointer, but it does not
// own the object: an installed service must outlive every call that has already fetched it.
std::atomic<IUserInterface*> g_service{nullptr};

CDefaultUserInterface& DefaultService()
{
    // Built on first use, so a message box raised during another file's static initialisation
    // still finds a live object.
    static CDefaultUserInterface service;
    return service;
}

// Guards the string behind AppName(), which hands out a bare reference; hold it for the whole read
// or write.
std::mutex g_appNameMutex;
CString& AppName()
{
    static CString name("Mapstead");
    return name;
}

} // namespace

MessageIcon MessageIconOfStyle(UINT type)
{
    // The icon bits form one value, not separate flags: MB_ICONEXCLAMATION (0x30) equals
    // MB_ICONHAND | MB_ICONQUESTION, so the masked value is compared whole.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return MessageIcon::Error;
    case MB_ICONQUESTION:
        return MessageIcon::Question;
    case MB_ICONEXCLAMATION:
        return MessageIcon::Warning;
    case MB_ICONASTERISK:
        return MessageIcon::Information;
    default:
        return MessageIcon::None;
    }
}

const char* MessageIconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error:
        return "error";
    case MessageIcon::Question:
        return "question";
    case MessageIcon::Warning:
        return "warning";
    case MessageIcon::Information:
        return "information";
    default:
        return "";
    }
}

// The order of the buttons matters: MakeMessageBoxRequest uses the MB_DEFBUTTONn bits as an index
// into this list.
std::vector<MessageButton> MessageButtonsOfStyle(UINT type)
{
    const MessageButton ok{IDOK, "OK"}, cancel{IDCANCEL, "Cancel"}, abort{IDABORT, "&Abort"},
        retry{IDRETRY, "&Retry"}, ignore{IDIGNORE, "&Ignore"}, yes{IDYES, "&Yes"}, no{IDNO, "&No"},
        tryAgain{IDTRYAGAIN, "&Try Again"}, next{IDCONTINUE, "&Continue"};
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_ABORTRETRYIGNORE:
        return {abort, retry, ignore};
    case MB_YESNOCANCEL:
        return {yes, no, cancel};
    case MB_YESNO:
        return {yes, no};
    case MB_RETRYCANCEL:
        return {retry, cancel};
    case MB_CANCELTRYCONTINUE:
        return {cancel, tryAgain, next};
    default:
        return {ok};
    }
}

MessageBoxRequest MakeMessageBoxRequest(HWND owner, LPCSTR text, LPCSTR caption, UINT type, UINT helpId)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.text = text ? text : "";
    request.caption = caption ? caption : "Error";
    request.type = type;
    request.helpId = helpId;
    request.icon = MessageIconOfStyle(type);
    request.buttons = MessageButtonsOfStyle(type);
    // Shifted down, the bits are a zero-based index: MB_DEFBUTTON2 (0x100) gives 1, which is No
    // for MB_YESNO. An index past the end, such as MB_DEFBUTTON3 with two buttons, falls back to
    // the first; the list has at least one entry.
    const size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    request.defaultId = request.buttons[defaultIndex < request.buttons.size() ? defaultIndex : 0].id;
    // Escape answers Cancel where there is one; a lone OK box is closed with OK.
    request.escapeId = 0;
    for (const MessageButton& button : request.buttons)
        if (button.id == IDCANCEL)
            request.escapeId = IDCANCEL;
    if ((type & MB_TYPEMASK) == MB_OK)
        request.escapeId = IDOK;
    return request;
}

// --- Default service ----------------------------------------------------------------

MessageBoxAnswer CDefaultUserInterface::ShowMessageBox(const MessageBoxRequest& request)
{
    // A request that leaves defaultId at 0 is answered with its first button, or IDOK when it has
    // none.
    const int answer = request.defaultId != 0 ? request.defaultId
                                              : (request.buttons.empty() ? IDOK : request.buttons.front().id);
    CString buttonText;
    for (const MessageButton& button : request.buttons)
        if (button.id == answer)
            buttonText = button.text;
    // Drops the mnemonic mark, so "&Yes" is logged as "Yes".
    buttonText.Remove('&');
    std::fprintf(stderr, "[%s%s%s] %s%s%s -> %s\n", request.caption.GetString(),
                 request.icon != MessageIcon::None ? ", " : "", MessageIconName(request.icon), request.text.GetString(),
                 request.checkBoxText.IsEmpty() ? "" : "\n  [ ] ", request.checkBoxText.GetString(),
                 buttonText.IsEmpty() ? "OK" : buttonText.GetString());
    return MessageBoxAnswer{answer, request.checked};
}

void CDefaultUserInterface::RunModalDialog(CDialog& dialog)
{
    // Whatever is already waiting for the dialog (timers due, posted notifications) comes
    // first; then the user presses the default button.
    PumpWaitingMessages();
    // The pumped messages may already have ended the dialog. The low word of GetDefID holds the
    // button's id; the high word is a marker.
    if (!dialog.HasEnded())
        dialog.PressButton(static_cast<int>(LOWORD(dialog.GetDefID())));
}

IUserInterface& AfxGetUserInterface()
{
    // Loaded once, so the null test and the use see the same pointer even if another thread swaps
    // it.
    IUserInterface* service = g_service.load();
    return service ? *service : DefaultService();
}

IUserInterface* AfxSetUserInterface(IUserInterface* service)
{
    return g_service.exchange(service);
}

CString AfxGetAppName()
{
    // The returned string is built before the lock is released.
    std::lock_guard<std::mutex> lock(g_appNameMutex);
    return AppName();
}

void AfxSetAppName(LPCSTR name)
{
    std::lock_guard<std::mutex> lock(g_appNameMutex);
    AppName() = name ? name : "";
}

// --- Message boxes --------------------------------------------------------------------

int MessageBox(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type)
{
    const MessageBoxRequest request = MakeMessageBoxRequest(hWnd, text, caption, type);
    return AfxGetUserInterface().ShowMessageBox(request).id;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    HWND owner = nullptr;
    CWnd::GetSafeOwner(nullptr, &owner);
    // Fetched before the box opens, so the name's lock is not held while the user answers.
    const CString caption = AfxGetAppName();
    const MessageBoxRequest request = MakeMessageBoxRequest(owner, text, caption, type, helpId);
    return AfxGetUserInterface().ShowMessageBox(request).id;
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId)
{
    CString text;
    text.LoadString(textId);
    // UINT(-1) means no help id was given, and the text's id then serves as one; an explicit 0 is
    // passed on as 0.
    return AfxMessageBox(text, type, helpId == UINT(-1) ? textId : helpId);
}
