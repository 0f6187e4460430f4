// CSheetAccessException: the error record that callers of sheet file access pass in and
// sheets fill. It is never thrown.
#pragma once

#include "platform/mfc/Exception.h"

/// Why a sheet's files could not be reached: a message, a type and a help context id.
class CSheetAccessException : public CException
{
    DECLARE_DYNAMIC(CSheetAccessException)
public:
    /// Kind of failure.
    enum saeType : int
    {
        saeNotSet = -1,       ///< nothing was recorded
        saeFailure = 0,       ///< an ordinary failure
        saeNotAttached = 1,   ///< the sheet's outside source was not attached
    };

    /// Empty message, type not set, help id 0.
    CSheetAccessException();
    /// A type and help id with an empty message.
    CSheetAccessException(saeType type, UINT helpId);
    /// A message of an ordinary failure.
    explicit CSheetAccessException(const char* message, UINT helpId = 0);
    CSheetAccessException(const char* message, saeType type, UINT helpId);
    CSheetAccessException(const CSheetAccessException& other);
    CSheetAccessException& operator=(const CSheetAccessException& other);
    ~CSheetAccessException() override = default;

    void SetMessage(const char* message) { m_strMessage = message; }
    void SetType(saeType type) { m_nType = type; }
    saeType GetType() const { return m_nType; }
    UINT GetHelpId() const { return m_nHelpId; }

    /// Gives the help id through helpContext when it is not null; copies at most maxChars - 1
    /// bytes of the message into buffer (never splitting a UTF-8 character) and terminates it.
    /// TRUE when the message is not empty.
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;

    /// Shows the message (or the string messageId; with 0 the framework's "no error message"
    /// text) in a box captioned "Error" with the given style, owned by the safe owner window.
    /// Returns the button pressed.
    int ReportError(UINT type = 0, UINT messageId = 0) override;

private:
    CString m_strMessage;
    saeType m_nType = saeNotSet;
    UINT m_nHelpId = 0;
};
