// The message box with own buttons, an icon and an optional "don't show again" check box.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/UIService.h"
#include "platform/win/WinTypes.h"

#include <vector>

class CWnd;

/// A message box whose buttons the caller chooses (text and id each), with one default and
/// one escape button, a standard icon and an optional check box. Shown through the
/// user-interface service. A box given a "don't show again" value name remembers a ticked
/// check box in the registry and is not shown again.
class CKivMsgBox
{
public:
    /// The registry key (under HKEY_CURRENT_USER) of the remembered answers.
    static constexpr const char* kDontShowAgainKey = "Software\\Orvanta\\Tools\\Mapstead\\DontShowAgain";
    /// The check box text used when a value name is given without a text of its own.
    static constexpr const char* kDontShowAgainText = "Don't show me this message again.";

    /// parent may be null: the box is owned by the safe owner window.
    explicit CKivMsgBox(CWnd* parent = nullptr);

    void SetTitle(LPCSTR title) { m_strTitle = title ? title : ""; }
    void SetMessage(LPCSTR message) { m_strMessage = message ? message : ""; }
    /// The icon by message-box style (MB_ICONINFORMATION, MB_ICONQUESTION, ...).
    void SetIcon(UINT iconStyle) { m_icon = MessageIconOfStyle(iconStyle); }
    /// Adds a button; the first one marked default (else the first button) is the default,
    /// the one marked escape (else a button with IDCANCEL) answers Escape.
    void AddButton(int id, LPCSTR text, BOOL isDefault = FALSE, BOOL isEscape = FALSE);
    /// Shows a check box with the text, in the given state.
    void SetCheckBox(LPCSTR text, BOOL checked = FALSE);
    /// The check box's state after DoModal (or as set).
    BOOL GetCheckBoxState() const { return m_bChecked; }
    /// Remembers the answer under this value name of kDontShowAgainKey: a DWORD that is 1
    /// while the box is to be shown and 0 once the user ticked the check box.
    void SetDontShowAgainValue(LPCSTR valueName);
    /// Whether the box of that value name is not to be shown any more.
    static BOOL IsSuppressed(LPCSTR valueName);

    /// Shows the box and returns the id of the button pressed. A suppressed box is not shown
    /// and answers its default button.
    INT_PTR DoModal();

private:
    MessageBoxRequest MakeRequest() const;

    CWnd* m_pParent;
    CString m_strTitle;
    CString m_strMessage;
    MessageIcon m_icon = MessageIcon::None;
    std::vector<MessageButton> m_buttons;
    int m_nDefaultId = 0;
    int m_nEscapeId = 0;
    CString m_strCheckBox;
    BOOL m_bChecked = FALSE;
    CString m_strDontShowValue;
};
