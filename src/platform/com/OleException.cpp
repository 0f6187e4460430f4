/*
 * Builds, throws and translates the errors of automation calls, which travel as heap-allocated
 * exception pointers. AfxCheckError turns a failing result code into a throw. The two Process
 * methods go the other way and reduce a caught exception to a status code or to an EXCEPINFO that
 * can be handed back to a caller. ComErrorText supplies the wording wherever an exception carries
 * only a code, and both GetErrorMessage overrides copy their text out through CopyText, so
 * truncation and help-context handling are the same for both.
 */
#include "platform/com/OleException.h"

#include "platform/com/Bstr.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

struct CodeText
{
    HRESULT hr;
    const char* text;
};

// The standard texts of the result codes the automation layer produces.
const CodeText kTexts[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed successfully."},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "General access denied error"},
    {E_HANDLE, "Invalid handle"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_NONAMEDARGS, "No named arguments."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_UNKNOWNLCID, "Unknown language."},
    {DISP_E_ARRAYISLOCKED, "Memory is locked."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {DISP_E_BADCALLEE, "Invalid callee."},
    {DISP_E_NOTACOLLECTION, "Does not support a collection."},
    {DISP_E_DIVBYZERO, "Division by zero."},
    {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
    {CTL_E_SETNOTSUPPORTED, "Set not supported (read-only property)"},
    {CTL_E_GETNOTSUPPORTED, "Get not supported (write-only property)"},
};

// Writes at most maxChars bytes including the terminator, cutting longer text: "Type mismatch."
// with maxChars 5 gives "Type". FALSE means that nothing was written to the buffer; a cut text
// still counts as success.
BOOL CopyText(const CString& text, char* buffer, UINT maxChars, UINT* helpContext)
{
    // Done ahead of the buffer check so that the caller's help context is defined even when FALSE
    // is returned.
    if (helpContext)
        *helpContext = 0;
    if (buffer == nullptr || maxChars == 0)
        return FALSE;
    // maxChars is unsigned, so the subtraction relies on the zero check above; 0 - 1 would wrap to
    // a huge limit.
    const size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), maxChars - 1);
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = 0;
    return TRUE;
}

} // namespace

CString ComErrorText(HRESULT hr)
{
    for (const CodeText& t : kTexts)
        if (t.hr == hr)
            return CString(t.text);
    // The longest result is 16 characters of prefix, 8 hex digits and the terminator, 25 bytes in
    // all, so 64 leaves room. For example, 0x80020102 is not in the table and yields "Unknown
    // error 0x80020102".
    char text[64];
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return CString(text);
}

IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

BOOL COleException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    return CopyText(ComErrorText(m_sc), buffer, maxChars, helpContext);
}

SCODE COleException::Process(const CException* e)
{
    if (e == nullptr)
        return E_UNEXPECTED;
    if (const auto* ole = dynamic_cast<const COleException*>(e))
        return ole->m_sc;
    // A dispatch exception that carries only m_wCode has no SCODE to give, so the generic
    // DISP_E_EXCEPTION stands for it.
    if (const auto* disp = dynamic_cast<const COleDispatchException*>(e))
        return disp->m_scError ? disp->m_scError : DISP_E_EXCEPTION;
    if (dynamic_cast<const CMemoryException*>(e))
        return E_OUTOFMEMORY;
    if (dynamic_cast<const CInvalidArgException*>(e))
        return E_INVALIDARG;
    if (dynamic_cast<const CNotSupportedException*>(e))
        return E_NOTIMPL;
    return E_UNEXPECTED;
}

// A null description is stored as an empty string. m_scError stays 0 here;
// AfxThrowOleDispatchExceptionSc sets it afterwards.
COleDispatchException::COleDispatchException(const char* description, UINT helpId, WORD code)
    : m_wCode(code), m_strDescription(description ? description : ""), m_dwHelpContext(helpId)
{
}

BOOL COleDispatchException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    const BOOL ok = CopyText(m_strDescription, buffer, maxChars, helpContext);
    // Must follow CopyText, which resets the help context to 0.
    if (helpContext)
        *helpContext = m_dwHelpContext;
    // With an empty description the buffer does receive an empty string, but the result is FALSE
    // so that callers know there is no message to show.
    return ok && !m_strDescription.IsEmpty();
}

// Overwrites info completely without freeing strings it already holds, so pass one that owns none.
// A null e is accepted: both the cast and COleException::Process handle it, giving E_UNEXPECTED
// and "Catastrophic failure".
void COleDispatchException::Process(EXCEPINFO* info, const CException* e)
{
    if (info == nullptr)
        return;
    *info = EXCEPINFO();
    if (const auto* disp = dynamic_cast<const COleDispatchException*>(e))
    {
        info->wCode = disp->m_wCode;
        // wCode and scode exclude each other: a nonzero m_wCode forces scode to 0. With no
        // m_wCode, scode must show a failure, so E_FAIL fills in when m_scError is 0 too.
        info->scode = disp->m_wCode ? 0 : (disp->m_scError ? disp->m_scError : E_FAIL);
        info->bstrDescription = TextToBSTR(disp->m_strDescription.view());
        if (!disp->m_strSource.IsEmpty())
            info->bstrSource = TextToBSTR(disp->m_strSource.view());
        if (!disp->m_strHelpFile.IsEmpty())
            info->bstrHelpFile = TextToBSTR(disp->m_strHelpFile.view());
        info->dwHelpContext = disp->m_dwHelpContext;
        return;
    }
    info->scode = COleException::Process(e);
    const CString text = e ? e->GetErrorMessage() : CString();
    // An exception without text of its own is described by the text of the status code just
    // derived from it.
    info->bstrDescription = TextToBSTR((text.IsEmpty() ? ComErrorText(info->scode) : text).view());
}

void AfxThrowOleException(SCODE sc)
{
    throw new COleException(sc);
}

// Success codes other than S_OK, such as S_FALSE, also pass without a throw.
void AfxCheckError(SCODE hr)
{
    if (FAILED(hr))
    {
        // Memory shortage leaves as a different exception type, so a handler for COleException
        // alone does not catch it. COleException::Process maps CMemoryException back to
        // E_OUTOFMEMORY.
        if (hr == E_OUTOFMEMORY)
            AfxThrowMemoryException();
        AfxThrowOleException(hr);
    }
}

void AfxThrowOleDispatchException(WORD code, const char* description, UINT helpId)
{
    throw new COleDispatchException(description, helpId, code);
}

void AfxThrowOleDispatchExceptionSc(SCODE sc, const char* description)
{
    // The code is passed as 0 because a nonzero m_wCode would make COleDispatchException::Process
    // drop the SCODE.
    auto* e = new COleDispatchException(description, 0, 0);
    e->m_scError = sc;
    throw e;
}
