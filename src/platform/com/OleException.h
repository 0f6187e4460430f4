// COleException and COleDispatchException: automation failures, thrown as pointers.
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/mfc/String.h"

/// The text of a result code ("Unspecified error", "Type mismatch." ...); for codes
/// without a text "Unknown error 0x8XXXXXXX".
CString ComErrorText(HRESULT hr);

/// A failed COM or automation call that is not an automation exception: m_sc holds
/// the result code. Thrown as `throw new COleException` and released with Delete().
class COleException
{
public:
    explicit COleException(SCODE sc = S_OK) : m_sc(sc) {}
    virtual ~COleException() = default;

    /// The text of m_sc.
    virtual BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const;
    CString GetErrorMessage() const;
    /// Frees an exception made with new.
    void Delete() { delete this; }

    /// The status code of an exception (m_sc of a COleException, the scode of a
    /// dispatch exception); E_UNEXPECTED for any other.
    static SCODE Process(const COleException* e) { return e ? e->m_sc : E_UNEXPECTED; }

    SCODE m_sc;
};

/// Throws a new COleException with sc.
[[noreturn]] void AfxThrowOleException(SCODE sc);
/// Throws a new COleException when hr is a failure.
void AfxCheckError(SCODE hr);
