// The per-thread error record of objects (IErrorInfo) and _com_error, thrown by value.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

/// The description of the last failure of an object's call, kept per thread.
struct IErrorInfo : IUnknown
{
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
    static const IID& Iid();

protected:
    ~IErrorInfo() = default;
};

/// Fills a new error record before it is set with SetErrorInfo.
struct ICreateErrorInfo : IUnknown
{
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
    static const IID& Iid();

protected:
    ~ICreateErrorInfo() = default;
};

/// Answered by objects that set error records for the calls of an interface.
struct ISupportErrorInfo : IUnknown
{
    /// S_OK when the calls of that interface set an error record on failure.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
    static const IID& Iid();

protected:
    ~ISupportErrorInfo() = default;
};

/// A new, empty error record (one reference for the caller); it also answers IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
/// Makes info (may be null) the thread's current error record; reserved must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
/// Hands the thread's error record to the caller and clears it; S_FALSE and null
/// when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
/// Sets a new error record with an interface id, a source and a description.
void SetErrorRecord(REFIID iid, const char* source, const char* description);

/// A failed call of an object, thrown by value by compiler-COM-style code: the HRESULT,
/// the interface id and the object's error record when it gave one.
class _com_error
{
public:
    /// info may be null; with addRef the error takes its own reference, otherwise it
    /// takes over the caller's. iid names the interface whose call failed.
    explicit _com_error(HRESULT hr, IErrorInfo* info = nullptr, bool addRef = false, REFIID iid = IID_NULL);
    _com_error(const _com_error& other);
    _com_error& operator=(const _com_error& other);
    ~_com_error();

    HRESULT Error() const { return m_hr; }
    /// The 16-bit automation code of an FACILITY_ITF error (0x80040200 and up), else 0.
    WORD WCode() const;
    /// The record, with a reference for the caller; null when none.
    IErrorInfo* ErrorInfo() const;
    /// The system text of the HRESULT.
    const char* ErrorMessage() const;
    /// Texts of the error record ("" without one).
    _bstr_t Description() const;
    _bstr_t Source() const;
    _bstr_t HelpFile() const;
    DWORD HelpContext() const;
    /// The interface id of the record, or the one given at construction.
    ::GUID GUID() const;

private:
    HRESULT m_hr;
    IErrorInfo* m_info;
    ::GUID m_iid;
    mutable CString m_message;
};

/// Throws _com_error(hr).
[[noreturn]] void _com_issue_error(HRESULT hr);
/// Throws _com_error(hr) with the thread's error record when unknown says (through
/// ISupportErrorInfo) that the failed interface iid sets one.
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* unknown, REFIID iid);
