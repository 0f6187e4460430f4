// Dialog templates, CDialog and the data-exchange helpers.
#include "platform/win/Dialog.h"

#include "platform/win/ModuleState.h"
#include "platform/win/UIService.h"
#include "platform/win/WindowRecord.h"

#include <cxxabi.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

// Templates are keyed by module and id, so two modules may use the same id. The map holds
// pointers, which keeps a template's address fixed once it is registered; lookups hand that
// address out.
struct TemplateStore
{
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, UINT>, std::unique_ptr<DialogTemplate>> templates;
};

TemplateStore& Templates()
{
    // Made on first use, so static initialisers can register templates in any order, and never
    // deleted, so lookups still work during static destruction.
    static auto* store = new TemplateStore;
    return *store;
}

/// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailure
{
};

// Compares the whole kind field, not single bits: the kinds are numbers under BS_TYPEMASK, so
// BS_AUTOCHECKBOX (3) would otherwise also look like BS_CHECKBOX (2).
bool IsButtonKind(HWND hWnd, std::initializer_list<DWORD> kinds)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    if (!record || record->control.kind != win_detail::ControlKind::Button)
        return false;
    for (DWORD kind : kinds)
        if ((record->style & BS_TYPEMASK) == kind)
            return true;
    return false;
}

bool IsRadio(HWND hWnd)
{
    return IsButtonKind(hWnd, {BS_RADIOBUTTON, BS_AUTORADIOBUTTON});
}

/// The radio buttons of the group that starts at (or contains) first, in window order.
std::vector<HWND> RadioGroup(HWND first)
{
    std::vector<HWND> group;
    // The walk only goes forward, so a caller holding a middle button must first go through
    // RadioGroupStart to get the whole group. IsRadio has already found a record, which is why
    // record is used without a null check.
    for (HWND hWnd = first; hWnd && IsRadio(hWnd); hWnd = GetWindow(hWnd, GW_HWNDNEXT)) {
        auto record = win_detail::FindWindowRecord(hWnd);
        // WS_GROUP on the first button is its own marker; on a later one it opens the next group.
        // With A (WS_GROUP), B, C (WS_GROUP), starting at A gives A and B.
        if (!group.empty() && (record->style & WS_GROUP))
            break;
        group.push_back(hWnd);
    }
    return group;
}

/// Start of the group holding a radio button: walk back to the one with WS_GROUP.
HWND RadioGroupStart(HWND hWnd)
{
    HWND start = hWnd;
    // Also stops at a window that is not a radio button or at the start of the siblings, so a
    // group without a WS_GROUP marker begins at its earliest adjacent radio button.
    for (HWND prev = hWnd; prev && IsRadio(prev);) {
        start = prev;
        auto record = win_detail::FindWindowRecord(prev);
        if (record->style & WS_GROUP)
            break;
        prev = GetWindow(prev, GW_HWNDPREV);
    }
    return start;
}

CString WindowText(HWND hWnd)
{
    auto record = win_detail::FindWindowRecord(hWnd);
    return record ? record->text : CString();
}

// Does not return: Fail throws after the message box closes. Callers rely on this and go on as if
// the value had passed.
void FailWith(CDataExchange* pDX, const char* text)
{
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}

// Moves one number between an edit control and a member. loadFormat must match T for integral
// types; other types are widened to double first. A missing control leaves the value alone.
template <class T>
void ExchangeNumber(CDataExchange* pDX, int id, T& value, const char* loadFormat, bool integral, bool isSigned)
{
    HWND hWnd = pDX->PrepareEditCtrl(id);
    if (!hWnd)
        return;
    if (!pDX->m_bSaveAndValidate) {
        CString text;
        if (integral)
            text.Format(loadFormat, value);
        else
            text.Format(loadFormat, static_cast<double>(value));
        ::SetWindowText(hWnd, text);
        return;
    }
    CString text = WindowText(hWnd);
    text.Trim();
    const std::string digits = text.str();
    char* end = nullptr;
    // strtoll and strtod report overflow through errno but do not clear it on success, so an old
    // error would reject good input.
    errno = 0;
    if (integral) {
        const long long parsed = digits.empty() ? 0 : std::strtoll(digits.c_str(), &end, 10);
        // Checks that the parsed value fits T before the cast narrows it. For UINT, -1 fails the
        // lower bound and 4294967296 fails the upper one.
        const bool inRange = isSigned ? parsed >= static_cast<long long>(std::numeric_limits<T>::min()) &&
                                            parsed <= static_cast<long long>(std::numeric_limits<T>::max())
                                      : parsed >= 0 && static_cast<unsigned long long>(parsed) <=
                                                           static_cast<unsigned long long>(std::numeric_limits<T>::max());
        // Empty text must be tested first, because end is still null then. The end test rejects
        // trailing characters: "12abc" stops at 'a' and fails, while " 42 " was trimmed and
        // passes.
        if (digits.empty() || *end != '\0' || errno != 0 || !inRange)
            FailWith(pDX, isSigned ? "Please enter an integer." : "Please enter a positive integer.");
        value = static_cast<T>(parsed);
    } else {
        const double parsed = digits.empty() ? 0.0 : std::strtod(digits.c_str(), &end);
        if (digits.empty() || *end != '\0' || errno != 0 || !std::isfinite(parsed))
            FailWith(pDX, "Please enter a number.");
        value = static_cast<T>(parsed);
    }
}

} // namespace

// --- Templates --------------------------------------------------------------------------

void AfxRegisterDialogTemplate(HINSTANCE module, UINT templateId, DialogTemplate dialogTemplate)
{
    std::lock_guard<std::mutex> lock(Templates().mutex);
    auto& slot = Templates().templates[{module, templateId}];
    // Overwrites an existing template in place, so pointers from AfxFindDialogTemplate keep
    // pointing at a live object and see the new contents.
    if (slot)
        *slot = std::move(dialogTemplate);
    else
        slot = std::make_unique<DialogTemplate>(std::move(dialogTemplate));
}

const DialogTemplate* AfxFindDialogTemplate(UINT templateId)
{
    // Fetched before locking, so the mutex is held only for the map lookups.
    const std::vector<HINSTANCE> order = AfxResourceSearchOrder();
    std::lock_guard<std::mutex> lock(Templates().mutex);
    for (HINSTANCE module : order) {
        auto it = Templates().templates.find({module, templateId});
        if (it != Templates().templates.end())
            return it->second.get();
    }
    return nullptr;
}

// --- CDialog -------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent), m_nIDHelp(templateId)
{
}

// Derived parts are already destroyed here, so messages sent while the window goes away reach
// CDialog's handlers, not a derived class's overrides.
CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

// Shared by DoModal and Create. Makes the hidden window and its controls, resets the result state
// and picks the default button. It does not send WM_INITDIALOG; the callers do that once
// everything exists.
BOOL CDialog::CreateDialogWindow(HWND owner)
{
    const DialogTemplate* dialogTemplate = m_nIDTemplate != 0 ? AfxFindDialogTemplate(m_nIDTemplate) : nullptr;
    const DWORD style = dialogTemplate ? dialogTemplate->style : WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const RECT rect = dialogTemplate ? dialogTemplate->rect : RECT{};
    const CString caption = dialogTemplate ? dialogTemplate->caption : CString();
    m_bEnded = false;
    m_nModalResult = -1;
    // WS_VISIBLE is masked out so the dialog stays hidden until its controls are filled; the
    // callers show it later. WS_CHILD is masked out because the window is made with an owner, not
    // inside a parent.
    if (!CreateEx(0, "#32770", caption, style & ~WS_VISIBLE & ~WS_CHILD, rect, CWnd::FromHandle(owner), 0))
        return FALSE;

    m_nDefId = 0;
    UINT firstPush = 0;
    bool hasOk = false, hasCancel = false;
    if (dialogTemplate) {
        for (const DialogControlTemplate& control : dialogTemplate->controls) {
            win_detail::CreateWindowRecord(control.className, control.text, WS_CHILD | control.style, 0, control.rect,
                                           m_hWnd, control.id, nullptr);
            if (win_detail::ControlKindOfClass(control.className) != win_detail::ControlKind::Button)
                continue;
            const DWORD kind = control.style & BS_TYPEMASK;
            // The first button marked as default wins; later ones are ignored.
            if (kind == BS_DEFPUSHBUTTON && m_nDefId == 0)
                m_nDefId = control.id;
            if ((kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) && firstPush == 0)
                firstPush = control.id;
            hasOk = hasOk || control.id == static_cast<UINT>(IDOK);
            hasCancel = hasCancel || control.id == static_cast<UINT>(IDCANCEL);
        }
    }
    // Without a marked default, Enter presses OK when there is one, else the first push
    // button, else Cancel; a dialog without buttons still answers OK.
    if (m_nDefId == 0)
        m_nDefId = hasOk ? IDOK : firstPush != 0 ? firstPush : hasCancel ? IDCANCEL : IDOK;
    return TRUE;
}

// Returns -1 as well when the object already has a window, so a dialog cannot be run twice at
// once.
INT_PTR CDialog::DoModal()
{
    if (m_hWnd)
        return -1;
    HWND owner = nullptr;
    CWnd::GetSafeOwner(m_pParentWnd, &owner);
    m_bModal = true;
    if (!CreateDialogWindow(owner)) {
        m_bModal = false;
        return -1;
    }
    // Remembers whether this call did the disabling. An owner that was already disabled, say by an
    // outer modal dialog, must stay disabled afterwards.
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner)
        ::EnableWindow(owner, FALSE);

    SendMessage(WM_INITDIALOG, 0, 0);
    // OnInitDialog may end the dialog or destroy its window; then it is never shown or run.
    if (!m_bEnded && m_hWnd) {
        ShowWindow(SW_SHOW);
        AfxGetUserInterface().RunModalDialog(*this);
    }
    // The service may return without the dialog having ended; that counts as Cancel, so the result
    // is not left at -1.
    if (!m_bEnded)
        EndDialog(IDCANCEL);

    // The owner is enabled while the dialog still exists, the order Win32 needs for activation to
    // go back to it.
    if (disableOwner)
        ::EnableWindow(owner, TRUE);
    if (m_hWnd)
        DestroyWindow();
    m_bModal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd)
        return FALSE;
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    m_bModal = false;
    if (!CreateDialogWindow(parent ? parent->m_hWnd : nullptr))
        return FALSE;
    SendMessage(WM_INITDIALOG, 0, 0);
    // Looked up again because CreateDialogWindow strips WS_VISIBLE from the style it uses.
    const DialogTemplate* dialogTemplate = templateId != 0 ? AfxFindDialogTemplate(templateId) : nullptr;
    if (m_hWnd && dialogTemplate && (dialogTemplate->style & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    // Tests the handle again because OnInitDialog may have destroyed the window.
    return m_hWnd != nullptr;
}

// Only records the result and sets the flag. For a modal dialog, RunModalLoop sees the flag and
// stops, and DoModal destroys the window; a modeless window is hidden but still exists.
void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    m_bEnded = true;
    if (!m_bModal && m_hWnd)
        ShowWindow(SW_HIDE);
}

// DoDataExchange runs its calls in order and a failure throws out of it, so members handled before
// the failing control keep their new values and later ones are untouched. The control last
// prepared gets the focus.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const DataExchangeFailure&) {
        if (HWND failed = ::GetDlgItem(m_hWnd, exchange.m_idLastControl))
            ::SetFocus(failed);
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed check keeps the dialog open so the user can correct the value.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

DWORD CDialog::GetDefID() const
{
    // For example, id 7 gives 0x534B0007.
    return MAKELONG(static_cast<WORD>(m_nDefId), DC_HASDEFID);
}

void CDialog::SetDefID(UINT id)
{
    m_nDefId = id;
}

CString CDialog::GetDialogClassName() const
{
    // typeid on *this gives the most derived class, because CDialog is polymorphic.
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If it fails, the
    // mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? CString(demangled.get()) : CString(mangled);
}

// Changes the check state first and sends WM_COMMAND after, so a handler that reads the control or
// calls UpdateData sees the new state.
BOOL CDialog::PressButton(int id)
{
    HWND control = ::GetDlgItem(m_hWnd, id);
    if (!control) {
        if (id != IDOK && id != IDCANCEL)
            return FALSE;
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
        return TRUE;
    }
    if (!::IsWindowEnabled(control))
        return FALSE;
    if (auto* state = win_detail::FindControlState(control)) {
        if (IsButtonKind(control, {BS_AUTOCHECKBOX}))
            state->check = state->check ? 0 : 1;
        else if (IsButtonKind(control, {BS_AUTO3STATE}))
            state->check = (state->check + 1) % 3;
        else if (IsButtonKind(control, {BS_AUTORADIOBUTTON}))
            for (HWND member : RadioGroup(RadioGroupStart(control)))
                win_detail::FindControlState(member)->check = member == control ? 1 : 0;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return TRUE;
}

// If WM_QUIT ends the loop before EndDialog was called, the result is still -1.
INT_PTR CDialog::RunModalLoop()
{
    while (!m_bEnded && m_hWnd) {
        if (!AfxPumpMessage()) {
            PostQuitMessage(0); // leave WM_QUIT for the outer loop
            break;
        }
    }
    return m_nModalResult;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Goes to the virtual OnInitDialog and stops here; the base class does not see this message.
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The high word is the notification code, so other notifications from a control that has the
    // id IDOK or IDCANCEL do not close the dialog.
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

// --- Data exchange ------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id)
{
    // Recorded even when the control is missing. UpdateData uses it for the focus and DDV_MaxChars
    // to find its control.
    m_idLastControl = id;
    return m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
}

void CDataExchange::Fail()
{
    // Must run inside UpdateData, which holds the matching catch.
    throw DataExchangeFailure{};
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // Attaches once, whatever the direction of the pass; later passes find the handle set and do
    // nothing.
    if (control.m_hWnd)
        return;
    HWND hWnd = pDX->PrepareCtrl(id);
    if (hWnd)
        control.Attach(hWnd);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(id);
    if (!hWnd)
        return;
    if (pDX->m_bSaveAndValidate)
        value = WindowText(hWnd);
    else
        ::SetWindowText(hWnd, value);
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    ExchangeNumber(pDX, id, value, "%d", true, true);
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value)
{
    ExchangeNumber(pDX, id, value, "%u", true, false);
}

void DDX_Text(CDataExchange* pDX, int id, long& value)
{
    ExchangeNumber(pDX, id, value, "%ld", true, true);
}

void DDX_Text(CDataExchange* pDX, int id, double& value)
{
    // Fifteen significant digits show 0.1 as "0.1" rather than 0.10000000000000001.
    ExchangeNumber(pDX, id, value, "%.15g", false, true);
}

void DDX_Text(CDataExchange* pDX, int id, float& value)
{
    // A float widened to double carries noise after about seven digits: 0.1f is 0.10000000149,
    // which this format shows as "0.1".
    ExchangeNumber(pDX, id, value, "%.7g", false, true);
}

// The state is copied as it is in both directions, without a range check.
void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    auto* state = win_detail::FindControlState(pDX->PrepareCtrl(id));
    if (!state)
        return;
    if (pDX->m_bSaveAndValidate)
        value = state->check;
    else
        state->check = value;
}

// The id must name the first button of the group, since RadioGroup only walks forward from it.
void DDX_Radio(CDataExchange* pDX, int id, int& value)
{
    HWND first = pDX->PrepareCtrl(id);
    if (!first)
        return;
    const std::vector<HWND> group = RadioGroup(first);
    if (pDX->m_bSaveAndValidate) {
        // Stays -1 when no button is checked.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (win_detail::FindControlState(group[i])->check)
                value = static_cast<int>(i);
    } else {
        // Writes every button in the group: with three buttons, 1 gives 0, 1, 0, and -1 clears
        // them all.
        for (size_t i = 0; i < group.size(); ++i)
            win_detail::FindControlState(group[i])->check = static_cast<int>(i) == value ? 1 : 0;
    }
}

namespace {

// Shared by list boxes and combo boxes. When saving without a valid selection, a combo box gives
// its typed text and a list box an empty string.
void ExchangeListString(CDataExchange* pDX, int id, CString& value, bool combo)
{
    HWND hWnd = pDX->PrepareCtrl(id);
    auto* state = win_detail::FindControlState(hWnd);
    if (!state)
        return;
    if (pDX->m_bSaveAndValidate) {
        if (state->curSel >= 0 && state->curSel < static_cast<int>(state->items.size()))
            value = state->items[static_cast<size_t>(state->curSel)].text;
        else
            value = combo ? WindowText(hWnd) : CString();
        return;
    }
    // Loading selects the first line that starts with the text (ignoring case).
    state->curSel = -1;
    for (size_t i = 0; i < state->items.size(); ++i) {
        const CString& text = state->items[i].text;
        // With the lines "Blue" and "Black", "bl" selects "Blue". An empty value matches the first
        // line.
        if (text.GetLength() >= value.GetLength() && text.Left(value.GetLength()).CompareNoCase(value) == 0) {
            state->curSel = static_cast<int>(i);
            break;
        }
    }
    // A match shows the full line, not the prefix; without one the combo box shows the value
    // itself.
    if (combo)
        ::SetWindowText(hWnd, state->curSel >= 0 ? state->items[static_cast<size_t>(state->curSel)].text : value);
}

void ExchangeListIndex(CDataExchange* pDX, int id, int& index, bool combo)
{
    HWND hWnd = pDX->PrepareCtrl(id);
    auto* state = win_detail::FindControlState(hWnd);
    if (!state)
        return;
    if (pDX->m_bSaveAndValidate) {
        index = state->curSel;
        return;
    }
    // An index outside the list clears the selection instead of being stored. A combo box then
    // keeps its present text.
    state->curSel = index >= 0 && index < static_cast<int>(state->items.size()) ? index : -1;
    if (combo && state->curSel >= 0)
        ::SetWindowText(hWnd, state->items[static_cast<size_t>(state->curSel)].text);
}

} // namespace

void DDX_LBString(CDataExchange* pDX, int id, CString& value)
{
    ExchangeListString(pDX, id, value, false);
}

void DDX_LBIndex(CDataExchange* pDX, int id, int& index)
{
    ExchangeListIndex(pDX, id, index, false);
}

void DDX_CBString(CDataExchange* pDX, int id, CString& value)
{
    ExchangeListString(pDX, id, value, true);
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    ExchangeListIndex(pDX, id, index, true);
}

// Must follow the DDX call for the same control, because it finds the control through
// m_idLastControl. Loading sets the input limit; saving checks the length, and exactly maxChars
// passes.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars)
{
    if (!pDX->m_bSaveAndValidate) {
        if (auto* state = win_detail::FindControlState(pDX->PrepareCtrl(pDX->m_idLastControl)))
            state->limit = maxChars;
        return;
    }
    if (value.GetLength() > maxChars) {
        CString text;
        text.Format("Enter no more than %d characters.", maxChars);
        FailWith(pDX, text);
    }
}

// Both bounds are allowed, and nothing is checked while loading. Call it right after the value's
// DDX_Text, so a failure puts the focus on that control.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue)
{
    if (pDX->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        CString text;
        text.Format("Please enter an integer between %d and %d.", minValue, maxValue);
        FailWith(pDX, text);
    }
}

// Unsigned counterpart of DDV_MinMaxInt, with %u so bounds above INT_MAX print correctly.
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minValue, UINT maxValue)
{
    if (pDX->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        CString text;
        text.Format("Please enter an integer between %u and %u.", minValue, maxValue);
        FailWith(pDX, text);
    }
}

// Bounds are inclusive here too. Infinities and NaN typed by the user are already rejected by
// DDX_Text.
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue)
{
    if (pDX->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        CString text;
        text.Format("Please enter a number between %g and %g.", minValue, maxValue);
        FailWith(pDX, text);
    }
}
