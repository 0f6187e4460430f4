// CTErrorMsg: the texts of the library's result codes, and the message box that shows them.
#pragma once

#include "platform/mfc/String.h"

class CTErrorMsg
{
public:
    /// The text for a result code: the library's own, or the coordinate-operation
    /// engine's for its error numbers (1024 and up).
    static CString GetMessageText(int code);
    /// Shows the text for code in a message box owned by the safe owner window (caption
    /// "Coordinate System Error", stop icon, OK button).
    static void MsgBox(int code);
};
