// CKivMsgBox.
#include "siblings/farlith/KivMsgBox.h"

#include "platform/win/Registry.h"
#include "platform/win/Window.h"

CKivMsgBox::CKivMsgBox(CWnd* parent) : m_pParent(parent)
{
}

void CKivMsgBox::AddButton(int id, LPCSTR text, BOOL isDefault, BOOL isEscape)
{
    m_buttons.push_back(MessageButton{id, text ? text : ""});
    // The first button marked default keeps that role, while a later escape button replaces an
    // earlier one. Id 0 stands for "none chosen" in both members.
    if (isDefault && m_nDefaultId == 0)
        m_nDefaultId = id;
    if (isEscape)
        m_nEscapeId = id;
}

void CKivMsgBox::SetCheckBox(LPCSTR text, BOOL checked)
{
    m_strCheckBox = text ? text : "";
    m_bChecked = checked;
}

void CKivMsgBox::SetDontShowAgainValue(LPCSTR valueName)
{
    m_strDontShowValue = valueName ? valueName : "";
    // The standard text fills in only when no check box text is set yet; a later SetCheckBox still
    // replaces it.
    if (!m_strDontShowValue.IsEmpty() && m_strCheckBox.IsEmpty())
        m_strCheckBox = kDontShowAgainText;
}

BOOL CKivMsgBox::IsSuppressed(LPCSTR valueName)
{
    if (!valueName || !*valueName)
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kDontShowAgainKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    // Starting at 1, the "show" value, a read that delivers nothing cannot pass for a suppressed
    // box. Only a full REG_DWORD holding 0 suppresses.
    DWORD value = 1, type = 0, size = sizeof(value);
    const LONG result = RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 0 ? TRUE : FALSE;
}

MessageBoxRequest CKivMsgBox::MakeRequest() const
{
    MessageBoxRequest request;
    CWnd::GetSafeOwner(m_pParent, &request.owner);
    request.text = m_strMessage;
    request.caption = m_strTitle;
    request.icon = m_icon;
    request.buttons = m_buttons;
    if (request.buttons.empty())
        request.buttons.push_back(MessageButton{IDOK, "OK"});
    // The OK button added above for an empty list guarantees that front() exists here.
    request.defaultId = m_nDefaultId != 0 ? m_nDefaultId : request.buttons.front().id;
    request.escapeId = m_nEscapeId;
    if (request.escapeId == 0)
        for (const MessageButton& button : request.buttons)
            if (button.id == IDCANCEL)
                request.escapeId = IDCANCEL;
    request.checkBoxText = m_strCheckBox;
    request.checked = m_bChecked != FALSE;
    return request;
}

INT_PTR CKivMsgBox::DoModal()
{
    // The request is built before the suppression test because a suppressed box answers with its
    // default id: with Yes and No added and neither marked default, that is the id of Yes.
    const MessageBoxRequest request = MakeRequest();
    if (IsSuppressed(m_strDontShowValue)) {
        m_bChecked = TRUE;
        return request.defaultId;
    }
    const MessageBoxAnswer answer = AfxGetUserInterface().ShowMessageBox(request);
    m_bChecked = answer.checked ? TRUE : FALSE;
    if (!m_strDontShowValue.IsEmpty()) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, kDontShowAgainKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                           nullptr) == ERROR_SUCCESS) {
            // The stored sense is the reverse of the check box: ticked writes 0, which
            // IsSuppressed looks for, and unticked writes 1. It is written whichever button closed
            // the box.
            const DWORD show = m_bChecked ? 0 : 1;
            RegSetValueEx(key, m_strDontShowValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&show), sizeof(show));
            RegCloseKey(key);
        }
    }
    return answer.id;
}
