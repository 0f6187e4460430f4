// CORVException: the error object of the layer operations: a result code, up to two inserts
// and the message text made from them.
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/String.h"

#include <vector>

/// Result codes of creating and opening layers, and the system codes they pass on.
namespace orv {
inline constexpr HRESULT kNotExclusive = static_cast<HRESULT>(0x80040802);
inline constexpr HRESULT kReferenceInUse = static_cast<HRESULT>(0x80040803);
inline constexpr HRESULT kUnknownLayerType = static_cast<HRESULT>(0x80040804);
inline constexpr HRESULT kDocumentNotCreated = static_cast<HRESULT>(0x80040805);
inline constexpr HRESULT kFolderNotMade = static_cast<HRESULT>(0x80040806);
inline constexpr HRESULT kPathIsFile = static_cast<HRESULT>(0x80040807);
inline constexpr HRESULT kLayerInUse = static_cast<HRESULT>(0x80040808);
inline constexpr HRESULT kCancelled = static_cast<HRESULT>(0x80040809);
inline constexpr HRESULT kSchemaTooOld = static_cast<HRESULT>(0x8004080A);
inline constexpr HRESULT kNotALayer = static_cast<HRESULT>(0x8004080C);
inline constexpr HRESULT kPathNotInProject = static_cast<HRESULT>(0x8004080D);
inline constexpr HRESULT kNotOpened = static_cast<HRESULT>(0x8004080E);
} // namespace orv

/// An error with a code, inserts and a message text. Filled by the Init... calls (each
/// replaces what the object held), thrown as a pointer like the other exceptions, or passed
/// by the caller to operations that fill it.
class CORVException : public CException
{
    DECLARE_DYNAMIC(CORVException)
public:
    /// An empty error: code 0, no text.
    CORVException();
    /// An error from the message table (as InitFromMessageTable).
    explicit CORVException(HRESULT code, LPCSTR insert1 = nullptr, LPCSTR insert2 = nullptr);
    CORVException(const CORVException& other);
    CORVException& operator=(const CORVException& other);
    ~CORVException() override;

    /// Sets the code and the inserts; the text is the message table's entry for the code with
    /// the inserts in place of %1 and %2. Code 0 empties the error.
    void InitFromMessageTable(HRESULT code, LPCSTR insert1 = nullptr, LPCSTR insert2 = nullptr);
    /// Sets the text from the string-table entry stringId (looked up in the current resource
    /// module first, so hold the library's resource guard). With formatInserts the inserts
    /// replace %1 and %2 (also in the "%1!s!" form); otherwise the entry is taken as it stands.
    /// code and helpContext are kept as given. An id without entry leaves an empty text.
    void InitFromStringTable(UINT stringId, HRESULT code, UINT helpContext, BOOL formatInserts,
                             LPCSTR insert1 = nullptr, LPCSTR insert2 = nullptr);
    /// Takes the text of an archive failure; the code is E_FAIL. A null pointer empties the error.
    void InitFromArchiveException(const CArchiveException* e);
    /// Takes the text of a file failure; the code is the system error as an HRESULT
    /// (0x8007xxxx), or E_FAIL when the failure has none. A null pointer empties the error.
    void InitFromFileException(const CFileException* e);

    /// The result code (0 when empty).
    HRESULT GetCode() const { return m_code; }
    /// The message text (empty when empty).
    const CString& GetMessageText() const { return m_strMessage; }
    /// The inserts given with the code, in order.
    const std::vector<CString>& GetInserts() const { return m_inserts; }
    UINT GetHelpContext() const { return m_nHelpContext; }
    /// True when the error holds a code or a text.
    bool IsSet() const { return m_code != 0 || !m_strMessage.IsEmpty(); }

    /// Copies the message text; FALSE when there is none. helpContext receives the help id.
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;
    /// Shows the message text in a message box of the given style; (UINT)-1 means OK with the
    /// exclamation icon. Without a text the string-table entry messageId is shown (none when
    /// it is 0 or has no entry: then a text naming the code). Returns the button pressed.
    int ReportError(UINT type = static_cast<UINT>(-1), UINT messageId = 0) override;

    /// The message table's entry for a code, with %1 and %2 where the inserts go; a text
    /// naming the code for codes the table does not hold.
    static CString GetMessageTableEntry(HRESULT code);
    /// True when the message table has an entry for the code.
    static bool HasMessageTableEntry(HRESULT code);

private:
    HRESULT m_code = 0;
    UINT m_nHelpContext = 0;
    std::vector<CString> m_inserts;
    CString m_strMessage;
};
