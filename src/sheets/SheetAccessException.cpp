/*
 * Holds the construction, copying and display of an error record made of a message, a type and a
 * help id. The record is filled through a constructor or the setters and read back in two ways:
 * copied into a caller's buffer, or shown in a message box. Both readers leave the stored message
 * as it was. An empty message counts as no error text, so the copy reports FALSE and the box falls
 * back to a string resource.
 */
#include "sheets/SheetAccessException.h"

#include "platform/win/UIService.h"
#include "platform/win/Window.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CSheetAccessException, CException)

namespace {

// The framework's string of "no error message is available" (AFX_IDP_NO_ERROR_AVAILABLE).
constexpr UINT kNoErrorAvailableId = 0xF020;

} // namespace

CSheetAccessException::CSheetAccessException() = default;

CSheetAccessException::CSheetAccessException(saeType type, UINT helpId) : m_nType(type), m_nHelpId(helpId) {}

CSheetAccessException::CSheetAccessException(const char* message, UINT helpId)
    : m_strMessage(message), m_nType(saeFailure), m_nHelpId(helpId)
{
}

CSheetAccessException::CSheetAccessException(const char* message, saeType type, UINT helpId)
    : m_strMessage(message), m_nType(type), m_nHelpId(helpId)
{
}

// The base is built anew with TRUE instead of being copied from other, so only the message, type
// and help id carry over.
CSheetAccessException::CSheetAccessException(const CSheetAccessException& other)
    : CException(TRUE), m_strMessage(other.m_strMessage), m_nType(other.m_nType), m_nHelpId(other.m_nHelpId)
{
}

CSheetAccessException& CSheetAccessException::operator=(const CSheetAccessException& other)
{
    m_strMessage = other.m_strMessage;
    m_nType = other.m_nType;
    m_nHelpId = other.m_nHelpId;
    return *this;
}

BOOL CSheetAccessException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = m_nHelpId;
    if (buffer && maxChars != 0) {
        // The test for zero above keeps maxChars - 1 from wrapping. With the bytes 61 C3 A9 and
        // maxChars 3, n starts at 2, finds the continuation byte A9, and backs off to 1, so only
        // 61 is copied.
        size_t n = std::min<size_t>(static_cast<size_t>(m_strMessage.GetLength()), maxChars - 1);
        const char* text = m_strMessage.GetString();
        // Back off to the start of a UTF-8 character when the cut falls inside one.
        if (n < static_cast<size_t>(m_strMessage.GetLength()))
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return m_strMessage.IsEmpty() ? FALSE : TRUE;
}

int CSheetAccessException::ReportError(UINT type, UINT messageId)
{
    CString text = m_strMessage;
    if (text.IsEmpty()) {
        // A messageId of 0 selects the framework string, and the literal below stands in only when
        // that one fails to load.
        const UINT id = messageId != 0 ? messageId : kNoErrorAvailableId;
        if (!text.LoadString(id) && id == kNoErrorAvailableId)
            text = "No error message is available.";
    }
    CWnd* owner = CWnd::GetSafeOwner();
    return ::MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, "Error", type);
}
