/*
 * Keeps one error record per thread and carries it in exceptions. SetErrorRecord fills an
 * ErrorRecord through its ICreateErrorInfo side, and SetErrorInfo parks it in the thread-local
 * slot. GetErrorInfo moves it out again, so a record can be fetched once and only on the thread
 * that set it. _com_issue_errorex makes that fetch for a failed call and puts the record into a
 * _com_error, whose copies share it by reference count.
 */
#include "platform/com/ComError.h"

#include "platform/com/OleException.h"
#include "platform/com/RefCounted.h"

namespace {

constexpr IID kIID_IErrorInfo = MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
constexpr IID kIID_ICreateErrorInfo = MakeGuid("22F03340-547D-101B-8E65-08002B2BD119");
constexpr IID kIID_ISupportErrorInfo = MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");

class ErrorRecord final : public CRefCounted<IErrorInfo, ICreateErrorInfo>
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // Both bases derive from IUnknown, so the object has two IUnknown addresses. Answering
        // IUnknown with the IErrorInfo side each time keeps the object's COM identity stable for
        // pointer comparison.
        if (riid == IID_IUnknown || riid == kIID_IErrorInfo)
            *object = static_cast<IErrorInfo*>(this);
        else if (riid == kIID_ICreateErrorInfo)
            *object = static_cast<ICreateErrorInfo*>(this);
        else
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT GetGUID(GUID* guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return Out(m_source, s); }
    HRESULT GetDescription(BSTR* s) override { return Out(m_description, s); }
    HRESULT GetHelpFile(BSTR* s) override { return Out(m_helpFile, s); }
    HRESULT GetHelpContext(DWORD* c) override
    {
        if (!c)
            return E_POINTER;
        *c = m_helpContext;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override
    {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return In(m_source, s); }
    HRESULT SetDescription(LPOLESTR s) override { return In(m_description, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return In(m_helpFile, s); }
    HRESULT SetHelpContext(DWORD c) override
    {
        m_helpContext = c;
        return S_OK;
    }

private:
    ~ErrorRecord() override = default;

    // Shared by the text getters. The caller receives a newly allocated BSTR and must free it; an
    // unset field gives an empty string, not null.
    static HRESULT Out(const std::u16string& text, BSTR* out)
    {
        if (!out)
            return E_POINTER;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
    // Shared by the text setters: copies up to the terminator, so the caller's buffer may go away
    // afterwards. Null clears the field.
    static HRESULT In(std::u16string& text, LPOLESTR in)
    {
        text = in ? std::u16string(in) : std::u16string();
        return S_OK;
    }

    ::GUID m_guid;
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// The thread's current record; released when replaced or at thread exit.
struct ThreadRecord
{
    // The slot owns one reference to this record.
    IErrorInfo* info = nullptr;
    ~ThreadRecord()
    {
        if (info)
            info->Release();
    }
};
thread_local ThreadRecord t_record;

// get selects which text to read. Without a record, or when the getter leaves text null, an empty
// BSTR takes its place. The false argument makes the _bstr_t take over the allocated string
// instead of copying it, so it is freed once.
_bstr_t TextOf(IErrorInfo* info, HRESULT (IErrorInfo::*get)(BSTR*))
{
    BSTR text = nullptr;
    if (info)
        (info->*get)(&text);
    return _bstr_t(text ? text : SysAllocStringLen(nullptr, 0), false);
}

} // namespace

const IID& IErrorInfo::Iid()
{
    return kIID_IErrorInfo;
}

const IID& ICreateErrorInfo::Iid()
{
    return kIID_ICreateErrorInfo;
}

const IID& ISupportErrorInfo::Iid()
{
    return kIID_ISupportErrorInfo;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info)
{
    if (info == nullptr)
        return E_POINTER;
    *info = new ErrorRecord();
    return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info)
{
    // The new record gains its reference before the old one loses its own: setting the record that
    // is already current would otherwise destroy it when the slot holds the last reference.
    if (info)
        info->AddRef();
    if (t_record.info)
        t_record.info->Release();
    t_record.info = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info)
{
    if (info == nullptr)
        return E_POINTER;
    *info = t_record.info;
    // No AddRef is needed, since the slot's reference passes to the caller. Leaving the pointer
    // here would have two owners release one reference.
    t_record.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

void SetErrorRecord(REFIID iid, const char* source, const char* description)
{
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    // Named strings are needed because the setters take a non-const pointer; the record keeps its
    // own copies.
    std::u16string s = Utf8ToUtf16(source ? source : "");
    std::u16string d = Utf8ToUtf16(description ? description : "");
    create->SetGUID(iid);
    create->SetSource(s.data());
    create->SetDescription(d.data());
    IErrorInfo* info = nullptr;
    create->QueryInterface(IErrorInfo::Iid(), reinterpret_cast<void**>(&info));
    SetErrorInfo(0, info);
    // The count was 1 after creation, 2 after QueryInterface and 3 after SetErrorInfo. These two
    // releases bring it back to 1, the slot's reference.
    info->Release();
    create->Release();
}

// --- _com_error ------------------------------------------------------------------------

_com_error::_com_error(HRESULT hr, IErrorInfo* info, bool addRef, REFIID iid) : m_hr(hr), m_info(info), m_iid(iid)
{
    if (m_info && addRef)
        m_info->AddRef();
}

// The cached message is not copied; ErrorMessage builds it again from m_hr when asked.
_com_error::_com_error(const _com_error& other) : m_hr(other.m_hr), m_info(other.m_info), m_iid(other.m_iid)
{
    if (m_info)
        m_info->AddRef();
}

_com_error& _com_error::operator=(const _com_error& other)
{
    if (this != &other)
    {
        // Both errors may share one record, so its count goes up before the old reference is given
        // back.
        if (other.m_info)
            other.m_info->AddRef();
        if (m_info)
            m_info->Release();
        m_hr = other.m_hr;
        m_info = other.m_info;
        m_iid = other.m_iid;
        // The cached text belongs to the previous HRESULT; if it stayed, ErrorMessage would go on
        // returning it.
        m_message.Empty();
    }
    return *this;
}

_com_error::~_com_error()
{
    if (m_info)
        m_info->Release();
}

WORD _com_error::WCode() const
{
    const DWORD code = static_cast<DWORD>(m_hr);
    // The code is the offset from 0x80040200: 0x80040201 gives 1 and 0x8004FFFF gives 0xFDFF. A
    // result of 0 is ambiguous, as 0x80040200 itself gives 0 just like a value outside the range.
    // The unsigned cast matters because failure HRESULTs are negative.
    return code >= 0x80040200u && code <= 0x8004FFFFu ? static_cast<WORD>(code - 0x80040200u) : 0;
}

IErrorInfo* _com_error::ErrorInfo() const
{
    if (m_info)
        m_info->AddRef();
    return m_info;
}

const char* _com_error::ErrorMessage() const
{
    // Built on first use and kept in the mutable member, so the returned pointer refers to storage
    // owned by this error, not to a temporary.
    if (m_message.IsEmpty())
        m_message = ComErrorText(m_hr);
    return m_message.GetString();
}

_bstr_t _com_error::Description() const
{
    return TextOf(m_info, &IErrorInfo::GetDescription);
}

_bstr_t _com_error::Source() const
{
    return TextOf(m_info, &IErrorInfo::GetSource);
}

_bstr_t _com_error::HelpFile() const
{
    return TextOf(m_info, &IErrorInfo::GetHelpFile);
}

DWORD _com_error::HelpContext() const
{
    DWORD context = 0;
    if (m_info)
        m_info->GetHelpContext(&context);
    return context;
}

::GUID _com_error::GUID() const
{
    ::GUID guid = m_iid;
    // A record's id replaces the construction id, which remains the answer when there is no
    // record.
    if (m_info)
        m_info->GetGUID(&guid);
    return guid;
}

void _com_issue_error(HRESULT hr)
{
    throw _com_error(hr);
}

void _com_issue_errorex(HRESULT hr, IUnknown* unknown, REFIID iid)
{
    IErrorInfo* info = nullptr;
    ISupportErrorInfo* support = nullptr;
    if (unknown && SUCCEEDED(unknown->QueryInterface(ISupportErrorInfo::Iid(), reinterpret_cast<void**>(&support))) &&
        support)
    {
        // The test is for exactly S_OK because S_FALSE, which means no, also counts as success.
        // Without a yes the thread's record is left in its slot, since it may stem from an
        // unrelated call.
        if (support->InterfaceSupportsErrorInfo(iid) == S_OK)
            GetErrorInfo(0, &info);
        support->Release();
    }
    // With addRef false the exception takes over the reference that GetErrorInfo handed out.
    throw _com_error(hr, info, false, iid);
}
