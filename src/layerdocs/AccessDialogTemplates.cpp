/*
 * Builds the five layer access dialogs' templates in code, adds them to the library's resources,
 * and makes and matches texts about layer holders. A static initializer starts the registration
 * when the library loads, and a once flag turns later calls into no-ops. Holders are kept as a
 * flat string array (user, machine, user, machine), while a person sees one text per pair.
 * MakeHolderText forms that text and RemoveHolderPair splits it again to find the pair, so both
 * must keep the same " on " separator.
 */
#include "layerdocs/AccessDialogTemplates.h"

#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/mfc/Collections.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

#include <mutex>

namespace {

constexpr DWORD kIconStyle = 0x3; // SS_ICON
// LBS_SORT orders the rows alphabetically, so a row's position does not tell where its pair stands
// in the holder array.
constexpr DWORD kHolderListStyle =
    LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP;

using dlgtemplate::At;
using dlgtemplate::Control;
using dlgtemplate::Dialog;

DialogControlTemplate Button(int id, const char* text, int x, int y, bool isDefault = false, int width = 50,
                             int height = 14)
{
    return Control(static_cast<UINT>(id), "BUTTON", text, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                   At(x, y, width, height));
}

void Register()
{
    const HINSTANCE module = GetLithoscapeModuleHandle();

    DialogTemplate busy = Dialog("Request Unload?", 208, 127);
    busy.controls = {
        Control(IDC_BUSY_HEADING, "STATIC", "", 0, At(7, 3, 190, 24)),
        Control(IDC_BUSY_HOLDERS, "LISTBOX", "", kHolderListStyle, At(5, 30, 198, 62)),
        Control(IDC_BUSY_QUESTION, "STATIC", "Would you like to request that these user(s) unload?", 0,
                At(5, 96, 198, 9)),
        Button(IDOK, "&Yes", 5, 108),
        Button(IDCANCEL, "&No", 79, 108),
        Button(ID_HELP, "&Help", 153, 108),
    };
    AfxRegisterDialogTemplate(module, IDD_LAYER_BUSY, std::move(busy));

    DialogTemplate wait = Dialog("Wait for users...", 240, 116);
    wait.controls = {
        Control(IDC_WAIT_HEADING, "STATIC", "", 0, At(10, 7, 221, 28)),
        Control(IDC_WAIT_HOLDERS, "LISTBOX", "", kHolderListStyle, At(36, 37, 167, 57)),
        Control(IDC_WAIT_ANIMATION, "SysAnimate32", "", 0, At(205, 51, 35, 29)),
        Button(IDCANCEL, "&Cancel", 93, 99, false, 53, 14),
    };
    AfxRegisterDialogTemplate(module, IDD_USER_WAIT, std::move(wait));

    DialogTemplate unload = Dialog("Unload request", 245, 105);
    unload.controls = {
        Control(IDC_UNLOAD_REQUEST_TEXT, "STATIC", "", 0, At(7, 7, 231, 41)),
        Control(IDC_UNLOAD_TIMEOUT_TEXT, "STATIC", "", 0, At(7, 54, 231, 29)),
        Button(IDOK, "&Yes", 26, 86, true),
        Button(IDCANCEL, "&No", 96, 86),
        Button(ID_HELP, "&Help", 166, 86),
    };
    AfxRegisterDialogTemplate(module, IDD_UNLOAD, std::move(unload));

    DialogTemplate denied = Dialog("Access Denied", 240, 58);
    denied.controls = {
        Control(IDI_ACCESS_NOTICE, "STATIC", "", kIconStyle, At(9, 13, 21, 20)),
        Control(IDC_READ_DENIED_TEXT, "STATIC", "", 0, At(36, 7, 195, 28)),
        Button(IDOK, "OK", 105, 40, false, 29, 12),
    };
    AfxRegisterDialogTemplate(module, IDD_READ_ACCESS_DENIED, std::move(denied));

    DialogTemplate warning = Dialog("Layer Unloaded Warning", 316, 73);
    warning.controls = {
        Control(IDI_ACCESS_NOTICE, "STATIC", "", kIconStyle, At(15, 18, 21, 20)),
        Control(IDC_AUTO_UNLOAD_TEXT, "STATIC", "", 0, At(51, 15, 250, 33)),
        Button(IDOK, "OK", 133, 52, true),
    };
    AfxRegisterDialogTemplate(module, IDD_AUTO_UNLOAD_WARNING, std::move(warning));
}

// The templates are part of the library's resources from the moment it is loaded.
const bool s_registered = (RegisterAccessDialogTemplates(), true);

} // namespace

void RegisterAccessDialogTemplates()
{
    static std::once_flag once;
    // If Register throws, the flag stays unset and the next call tries again.
    std::call_once(once, Register);
}

CString MakeHolderText(const CString& user, const CString& machine)
{
    CString text;
    text.Format("%s on %s", user, machine);
    return text;
}

CString LoadAccessText(UINT id, const CString& first, const CString& second)
{
    // Must be constructed before LoadString, since it decides which module's resources the id is
    // looked up in.
    CLithoscapeDLLState resources;
    CString format;
    if (!format.LoadString(id))
        return CString();
    CString text;
    // The inserts are numbered, so a resource text may use %2 before %1 or leave one out.
    text.FormatMessage(format, first, second);
    return text;
}

// For "ann on PC7" the separator is found at 3, so the user is Left(3), "ann", and the machine is
// Mid(7), "PC7". A text without the separator is taken as a user with an empty machine.
INT_PTR RemoveHolderPair(CStringArray& holders, const CString& holderText)
{
    const int split = holderText.Find(" on ");
    const CString user = split >= 0 ? holderText.Left(split) : holderText;
    const CString machine = split >= 0 ? holderText.Mid(split + 4) : CString();
    // Steps by two to compare whole pairs; i + 1 keeps a lone last entry from being read past the
    // end.
    for (INT_PTR i = 0; i + 1 < holders.GetSize(); i += 2) {
        if (holders[i] == user && holders[i + 1] == machine) {
            // Both entries go together, otherwise every later user and machine would swap places.
            holders.RemoveAt(i, 2);
            // This is an index into the flat array and therefore even; the pair's own number is
            // half of it.
            return i;
        }
    }
    return -1;
}
