// COleException and COleDispatchException: automation failures, thrown as pointers.
#pragma once

#include "platform/com/OleTypes.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/String.h"

/// The text of a result code ("Unspecified error", "Type mismatch." ...); for codes
/// without a text "Unknown error 0x8XXXXXXX".
CString ComErrorText(HRESULT hr);

/// A failed COM or automation call that is not an automation exception: m_sc holds
/// the result code. Thrown as `throw new COleException` and released with Delete().
class COleException : public CException
{
    DECLARE_DYNAMIC(COleException)
public:
    explicit COleException(SCODE sc = S_OK) : m_sc(sc) {}

    /// The text of m_sc.
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;

    /// The status code an exception stands for: m_sc of a COleException, the code of a
    /// dispatch exception, E_OUTOFMEMORY, E_INVALIDARG or E_NOTIMPL for the memory,
    /// invalid-argument and not-supported exceptions, E_UNEXPECTED for any other.
    static SCODE Process(const CException* e);

    SCODE m_sc;
};

/// An automation exception raised by the called object (its Invoke answered
/// DISP_E_EXCEPTION): the object's error code, description, source and help.
class COleDispatchException : public CException
{
    DECLARE_DYNAMIC(COleDispatchException)
public:
    COleDispatchException(const char* description, UINT helpId, WORD code);

    /// The description.
    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;

    /// Fills an EXCEPINFO from any exception (the receiver frees its strings).
    static void Process(EXCEPINFO* info, const CException* e);

    WORD m_wCode = 0;
    CString m_strDescription;
    DWORD m_dwHelpContext = 0;
    CString m_strHelpFile;
    CString m_strSource;
    /// The object's SCODE; 0 when it reported only m_wCode.
    SCODE m_scError = 0;
};

/// Throws a new COleException with sc.
[[noreturn]] void AfxThrowOleException(SCODE sc);
/// Throws a new COleException when hr is a failure (a memory exception for E_OUTOFMEMORY).
void AfxCheckError(SCODE hr);
/// Throws a new COleDispatchException with a code and a description.
[[noreturn]] void AfxThrowOleDispatchException(WORD code, const char* description, UINT helpId = 0);
/// Throws a new COleDispatchException carrying an SCODE and a description.
[[noreturn]] void AfxThrowOleDispatchExceptionSc(SCODE sc, const char* description);
