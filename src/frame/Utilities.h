// Small shared helpers of the library: registry numbers, exception texts, temporary file
// names, string lists and message boxes.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

class CWnd;
class _com_error;

/// Reads a value of up to four bytes (of any type) of subKey below HKEY_CURRENT_USER into
/// buffer. True only when the key opens for reading and the value fits; false when the key
/// or the value is missing or the value holds more than four bytes.
bool ReadUserRegDword(LPCSTR subKey, LPCSTR valueName, void* buffer);

/// The exception's own message (at most 254 characters); empty for null.
CString GetExceptionText(const CException* e);

/// A path in the user's temporary folder with prefix ("orv" when empty) and a random part
/// no one can predict. With create the empty file is made (readable by the user only), so
/// the name is taken; without it only the name is formed, and it did not exist when formed.
/// Empty on failure.
CString MakeTempFileName(LPCSTR prefix, bool create);

/// result := the strings of a, in a's order, that equal (case-sensitively) no string of b;
/// repeated strings of a stay.
void SubtractStringList(const CStringList& a, const CStringList& b, CStringList& result);

/// The strings in list order with separator between them; empty for an empty list.
CString JoinStringList(const CStringList& list, LPCSTR separator);

/// A message box owned by the safe owner of parent (the main window when parent is null), or
/// by no window when there is none. Returns the button pressed.
int SafeMessageBox(LPCSTR text, LPCSTR caption, UINT style, CWnd* parent = nullptr);

/// Shows a COM error: its message, a line feed, its description, a line feed and its source
/// (both empty when it carries no error record), OK with the exclamation icon, owned by the
/// main window's safe owner.
void ShowComErrorMessage(const _com_error& error, LPCSTR caption);
