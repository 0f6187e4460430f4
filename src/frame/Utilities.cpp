/*
 * Independent helpers for registry reads, error texts, temporary file names, string lists and
 * message boxes. They share no state, and the registry and file name helpers report failure as
 * false or an empty string. ShowComErrorMessage builds its text and leaves the choice of owner
 * window to SafeMessageBox.
 */
#include "frame/Utilities.h"

#include "platform/com/ComError.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"

#include <vector>

bool ReadUserRegDword(LPCSTR subKey, LPCSTR valueName, void* buffer)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The caller's buffer must have room for four bytes. A longer value fails with ERROR_MORE_DATA
    // and gives false.
    DWORD size = 4;
    const LONG result = RegQueryValueExA(key, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

CString GetExceptionText(const CException* e)
{
    if (!e)
        return CString();
    // Zeroed first, so the text is empty when no message is written.
    char buffer[255] = {};
    e->GetErrorMessage(buffer, sizeof(buffer), nullptr);
    return CString(buffer);
}

CString MakeTempFileName(LPCSTR prefix, bool create)
{
    // Without a buffer the call only reports the length needed.
    const DWORD length = GetTempPathA(0, nullptr);
    if (length == 0)
        return CString();
    std::vector<char> folder(length + 1);
    if (GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()) == 0)
        return CString();
    // GetTempFileNameA takes no buffer size and expects room for MAX_PATH characters.
    std::vector<char> name(MAX_PATH + 2);
    // Unique number 0 makes the file; any other forms a fresh random name without making it.
    const UINT made = GetTempFileNameA(folder.data(), prefix && *prefix ? prefix : "orv", create ? 0 : 1, name.data());
    return made == 0 ? CString() : CString(name.data());
}

void SubtractStringList(const CStringList& a, const CStringList& b, CStringList& result)
{
    // Emptied before a and b are read, so result must be a separate list. Order and duplicates of
    // a are kept: x, y, x less y gives x, x.
    result.RemoveAll();
    for (POSITION pos = a.GetHeadPosition(); pos;) {
        const CString& text = a.GetNext(pos);
        bool found = false;
        for (POSITION other = b.GetHeadPosition(); other && !found;)
            found = b.GetNext(other) == text;
        if (!found)
            result.AddTail(text);
    }
}

CString JoinStringList(const CStringList& list, LPCSTR separator)
{
    CString joined;
    // A flag rather than a test for empty text, so that a leading empty string still gets its
    // separator: "" and "b" joined with "," give ",b".
    bool first = true;
    for (POSITION pos = list.GetHeadPosition(); pos; first = false) {
        if (!first)
            joined += separator;
        joined += list.GetNext(pos);
    }
    return joined;
}

int SafeMessageBox(LPCSTR text, LPCSTR caption, UINT style, CWnd* parent)
{
    // With no owner found the box is shown without one.
    CWnd* owner = CWnd::GetSafeOwner(parent);
    return MessageBoxA(owner ? owner->GetSafeHwnd() : nullptr, text, caption, style);
}

void ShowComErrorMessage(const _com_error& error, LPCSTR caption)
{
    // The text has three lines: the system's message for the error code, the description and the
    // source.
    CString text(error.ErrorMessage());
    text += '\n';
    text += static_cast<const char*>(error.Description());
    text += '\n';
    text += static_cast<const char*>(error.Source());
    SafeMessageBox(text, caption, MB_OK | MB_ICONEXCLAMATION);
}
