/*
 * Answers IDispatch calls from scripted tables and a property bag while logging what was received.
 * GetIDsOfNames turns a name into a DISPID, and Invoke logs the call before it looks for an
 * answer, trying handler, failure, property put, fixed result and bag in that order. Bag entries
 * are keyed by DISPID plus index arguments, so indexed properties keep separate values.
 * CRecordingClass creates such objects through a registered ProgID and holds a reference to those
 * it made until it is destroyed.
 */
#include "platform/com/RecordingDispatch.h"

#include "platform/com/Bstr.h"

#include <cctype>

namespace {

std::string LowerName(const CString& text)
{
    std::string s = text.str();
    // tolower is undefined for negative values, so bytes above 127 must pass through unsigned char
    // first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

CRecordingDispatch* CRecordingDispatch::Create(const char* className)
{
    return new CRecordingDispatch(className);
}

CRecordingDispatch* CRecordingDispatch::FromIDispatch(IDispatch* dispatch)
{
    // Null also comes back for a null argument.
    return dynamic_cast<CRecordingDispatch*>(dispatch);
}

CRecordingDispatch::CRecordingDispatch(const char* className) : m_className(className ? className : "") {}

CRecordingDispatch::~CRecordingDispatch() = default;

CRecordingDispatch& CRecordingDispatch::DefineName(const char* name, DISPID dispid)
{
    // Defining a name again replaces its DISPID; returning the object lets definitions be chained.
    m_names[LowerName(CString(name))] = dispid;
    return *this;
}

// Builds the text key of a bag entry: DISPID 5 alone gives "5", and with a VT_I4 index of 2 it
// gives "5|3:2", 3 being the type number. The type is part of the key, so a put with a VT_I2 index
// is not found by a get with a VT_I4 one.
std::string CRecordingDispatch::BagKey(DISPID dispid, const std::vector<COleVariant>& index)
{
    std::string key = std::to_string(dispid);
    for (const COleVariant& v : index)
    {
        COleVariant text;
        key += '|';
        key += std::to_string(v.vt) + ':';
        // VARIANT_NOVALUEPROP keeps an object used as index from being asked for its default
        // property. An index that has no text form adds its type alone.
        if (SUCCEEDED(VariantChangeType(&text, &v, VARIANT_NOVALUEPROP, VT_BSTR)))
            key += text.GetText().str();
    }
    return key;
}

void CRecordingDispatch::SetProperty(DISPID dispid, const VARIANT& value)
{
    // Writes straight to the bag, so seeding a value leaves no entry in the log.
    m_bag[BagKey(dispid, {})] = COleVariant(value);
}

bool CRecordingDispatch::HasProperty(DISPID dispid) const
{
    return m_bag.count(BagKey(dispid, {})) != 0;
}

COleVariant CRecordingDispatch::GetProperty(DISPID dispid) const
{
    auto it = m_bag.find(BagKey(dispid, {}));
    return it == m_bag.end() ? COleVariant() : it->second;
}

void CRecordingDispatch::SetResult(DISPID dispid, const VARIANT& result)
{
    m_results[dispid] = COleVariant(result);
}

void CRecordingDispatch::OnCall(DISPID dispid, Handler handler)
{
    m_handlers[dispid] = std::move(handler);
}

void CRecordingDispatch::FailWith(DISPID dispid, HRESULT hr, const char* description)
{
    // A null description and an empty one differ: null makes the call return hr itself, while ""
    // still raises an exception with an empty text.
    m_failures[dispid] = Failure{hr, CString(description ? description : ""), description != nullptr};
}

std::vector<CRecordingDispatch::Call> CRecordingDispatch::CallsTo(DISPID dispid) const
{
    std::vector<Call> calls;
    for (const Call& c : m_calls)
        if (c.dispid == dispid)
            calls.push_back(c);
    return calls;
}

size_t CRecordingDispatch::CountCalls(DISPID dispid) const
{
    size_t n = 0;
    for (const Call& c : m_calls)
        n += c.dispid == dispid;
    return n;
}

// Decides whether a strict object accepts the DISPID. A bag entry counts whatever its index
// arguments are.
bool CRecordingDispatch::IsKnown(DISPID dispid) const
{
    if (m_results.count(dispid) || m_handlers.count(dispid) || m_failures.count(dispid))
        return true;
    for (const auto& [name, id] : m_names)
        if (id == dispid)
            return true;
    const std::string prefix = std::to_string(dispid);
    // The character after the prefix must be the end or '|': for DISPID 5 the keys "5" and "5|3:2"
    // match, but "50" does not.
    for (const auto& [key, value] : m_bag)
        if (key.compare(0, prefix.size(), prefix) == 0 && (key.size() == prefix.size() || key[prefix.size()] == '|'))
            return true;
    return false;
}

CString CRecordingDispatch::NameOf(DISPID dispid) const
{
    // The map is sorted, so of several names for one DISPID the alphabetically first is returned,
    // in lower case.
    for (const auto& [name, id] : m_names)
        if (id == dispid)
            return CString(name);
    return CString();
}

HRESULT CRecordingDispatch::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    bool answers = riid == IID_IUnknown || riid == IID_IDispatch;
    // Extra ids widen what is answered, but the pointer handed out is the same IDispatch, with a
    // reference the caller must release.
    for (const IID& iid : m_extraIids)
        answers = answers || iid == riid;
    if (!answers)
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT CRecordingDispatch::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CRecordingDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

// Looks up the first name only; further names would be argument names, which are not supported. A
// request with more than one name therefore fails with DISP_E_UNKNOWNNAME, though dispids[0] still
// holds the first name's DISPID if it was found.
HRESULT CRecordingDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids)
{
    if (names == nullptr || dispids == nullptr || count == 0)
        return E_INVALIDARG;
    const std::string key = LowerName(OleTextToText(names[0]));
    auto it = m_names.find(key);
    if (it == m_names.end() && m_acceptAnyName)
        it = m_names.emplace(key, m_nextName++).first;
    dispids[0] = it == m_names.end() ? DISPID_UNKNOWN : it->second;
    for (UINT i = 1; i < count; ++i)
        dispids[i] = DISPID_UNKNOWN;
    return it != m_names.end() && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT CRecordingDispatch::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
    EXCEPINFO* excepInfo, UINT*)
{
    DISPPARAMS none;
    if (params == nullptr)
        params = &none;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;

    // Log first, so that failed calls are seen too.
    Call call;
    call.dispid = dispid;
    call.name = NameOf(dispid);
    call.flags = flags;
    // rgvarg holds arguments last to first with the named ones in front. With cArgs 3 and
    // cNamedArgs 1 this logs rgvarg[2], then rgvarg[1]; a put's value in rgvarg[0] follows below.
    for (UINT i = params->cArgs; i > params->cNamedArgs; --i)
    {
        COleVariant arg;
        VariantCopyInd(&arg, &params->rgvarg[i - 1]);
        call.args.push_back(std::move(arg));
    }
    if (put && params->cNamedArgs > 0)
    {
        COleVariant value;
        VariantCopyInd(&value, &params->rgvarg[0]);
        call.args.push_back(std::move(value));
    }
    // Stores a copy, because the local call is still used below and must outlive a handler that
    // clears the log.
    m_calls.push_back(call);

    // Emptied before the branches, so paths that write no result, errors included, leave VT_EMPTY
    // there.
    if (result)
        VariantInit(result);
    if (m_strict && !IsKnown(dispid) && !(put && HasProperty(dispid)))
        return DISP_E_MEMBERNOTFOUND;

    if (auto h = m_handlers.find(dispid); h != m_handlers.end())
    {
        Handler handler = h->second; // the handler may change the object's scripts
        return handler(*this, call, params, result, excepInfo);
    }
    if (auto f = m_failures.find(dispid); f != m_failures.end())
    {
        if (!f->second.asException)
            return f->second.hr;
        // Without an EXCEPINFO the description is lost, but the return value still reports an
        // exception. The two strings belong to the caller, who frees them.
        if (excepInfo)
        {
            *excepInfo = EXCEPINFO();
            excepInfo->scode = f->second.hr;
            excepInfo->bstrDescription = TextToBSTR(f->second.description.view());
            excepInfo->bstrSource = TextToBSTR(m_className.view());
        }
        return DISP_E_EXCEPTION;
    }
    if (put)
    {
        // A put needs exactly one named argument, marked DISPID_PROPERTYPUT; puts by reference are
        // held to the same form.
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT || call.args.empty())
            return DISP_E_PARAMNOTOPTIONAL;
        // The last logged argument is the value and those before it form the index, so a put of
        // (2, "x") stores "x" under index 2.
        const std::vector<COleVariant> index(call.args.begin(), call.args.end() - 1);
        m_bag[BagKey(dispid, index)] = call.args.back();
        return S_OK;
    }
    // Comes before the bag, so a fixed result hides a stored value from gets, although puts still
    // update the bag.
    if (auto r = m_results.find(dispid); r != m_results.end())
    {
        if (result)
            return VariantCopy(result, &r->second);
        return S_OK;
    }
    // Uses the same key as the put did, so the arguments must match in number, type and text. A
    // miss is still S_OK, with the result left empty.
    auto stored = m_bag.find(BagKey(dispid, call.args));
    if (stored != m_bag.end() && result)
        return VariantCopy(result, &stored->second);
    return S_OK;
}

// --- CRecordingClass ---------------------------------------------------------------------

CRecordingClass::CRecordingClass(const char* progId, std::function<void(CRecordingDispatch&)> configure)
    : m_state(std::make_shared<State>())
{
    const std::string name(progId ? progId : "");
    // The factory holds the state weakly, so it does not prolong the life of the instance list.
    std::weak_ptr<State> state = m_state;
    m_registration = std::make_unique<CScopedProgID>(progId,
        [state, configure, name](IUnknown** object) -> HRESULT {
            CRecordingDispatch* made = CRecordingDispatch::Create(name.c_str());
            if (configure)
                configure(*made);
            if (auto s = state.lock())
            {
                // Create's reference goes to the caller; this second one belongs to the list and
                // is released by the destructor.
                made->AddRef();
                s->instances.push_back(made);
            }
            *object = static_cast<IDispatch*>(made);
            return S_OK;
        });
}

CRecordingClass::~CRecordingClass()
{
    // Unregister first, so that no new object can join the list while its references are given
    // back. Objects a client still holds live on.
    m_registration.reset();
    for (CRecordingDispatch* object : m_state->instances)
        object->Release();
}
