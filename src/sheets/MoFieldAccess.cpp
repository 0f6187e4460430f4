// Typed reading and writing of record fields.
#include "sheets/MoFieldAccess.h"

#include "platform/mfc/Exception.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kMissingLong = 2147483647L;
constexpr double kMissingDouble = static_cast<double>(FLT_MAX);
constexpr long kStoredMissing = -99999L;

// Field names as the BSTR keys of Fields.Item, made once per thread: the sheets read the same
// few names for every record, in the same order, so the search starts after the last hit.
class NameKeys
{
public:
    NameKeys() = default;
    NameKeys(const NameKeys&) = delete;
    NameKeys& operator=(const NameKeys&) = delete;
    ~NameKeys() { Clear(); }

    /// The key of a name; owned by the cache, valid until the next call.
    BSTR Key(const char* name)
    {
        const size_t count = m_entries.size();
        for (size_t k = 0; k < count; ++k) {
            size_t i = m_next + k;
            if (i >= count)
                i -= count;
            const Entry& entry = m_entries[i];
            if (Same(entry.name, name)) {
                m_next = i + 1 < count ? i + 1 : 0;
                return entry.key;
            }
        }
        const size_t length = std::strlen(name);
        // Names are few; a caller that makes up names without end only costs a new start.
        constexpr size_t kMostNames = 256;
        if (count >= kMostNames)
            Clear();
        BSTR key = TextToBSTR(std::string_view(name, length));
        if (!key)
            AfxThrowOleException(E_OUTOFMEMORY);
        m_entries.push_back(Entry{std::string(name, length), key});
        m_next = 0;
        return key;
    }

private:
    struct Entry
    {
        std::string name;
        BSTR key;
    };
    // Whether a C string equals a known name (which holds no zero character): a shorter
    // string differs at its terminator, a longer one has no terminator where the name ends.
    static bool Same(const std::string& known, const char* name)
    {
        const size_t length = known.size();
        for (size_t i = 0; i < length; ++i)
            if (known[i] != name[i])
                return false;
        return name[length] == '\0';
    }
    void Clear()
    {
        for (Entry& entry : m_entries)
            SysFreeString(entry.key);
        m_entries.clear();
        m_next = 0;
    }
    std::vector<Entry> m_entries;
    size_t m_next = 0;
};

// The Field object of a name; a name the collection does not hold raises the collection's
// own exception.
[[gnu::noinline]] NameKeys& ThreadNameKeys()
{
    thread_local NameKeys keys;
    return keys;
}

LPDISPATCH FieldOf(CMoFields& fields, const char* name)
{
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_BSTR;
    key.bstrVal = ThreadNameKeys().Key(name ? name : "");   // lent to the call, not freed here
    return fields.Item(key);
}

// The text of a BSTR into a CString, reusing its storage; plain ASCII is copied directly.
void AssignText(CString& target, BSTR text)
{
    const std::u16string_view view = BSTRView(text);
    std::string& out = target.str();
    out.resize(view.size());
    for (size_t i = 0; i < view.size(); ++i) {
        if (view[i] >= 0x80) {
            target = BSTRToText(text);
            return;
        }
        out[i] = static_cast<char>(view[i]);
    }
}


// Converts in place; false when the conversion fails (the value is then cleared). A value
// that already has the type stays as it is.
bool ChangeType(VARIANT& value, VARTYPE vt)
{
    if (value.vt == vt)
        return true;
    if (FAILED(VariantChangeType(&value, &value, 0, vt))) {
        VariantClear(&value);
        return false;
    }
    return true;
}

int PartOf(const std::string& text, size_t from, size_t count)
{
    if (from >= text.size())
        return 0;
    return std::atoi(text.substr(from, count).c_str());
}

} // namespace

CString MakeDateText(const COleDateTime& date, const char* format)
{
    if (date.GetStatus() == COleDateTime::valid && date.m_dt == 0.0)
        return CString("00000000");
    return date.Format(format);
}

COleDateTime ParseDateText(const CString& text)
{
    const std::string& s = text.str();
    const int year = PartOf(s, 0, 4);
    const int month = PartOf(s, 5, 2);
    const int day = PartOf(s, 8, 2);
    COleDateTime date;
    if (year == 0 && month == 0 && day == 0)
        return date;
    date.SetDateTime(year, month, day, 0, 0, 0);
    if (date.GetStatus() != COleDateTime::valid)
        return COleDateTime();
    return date;
}

LPDISPATCH FindField(CMoFields& fields, const char* name)
{
    try {
        return FieldOf(fields, name);
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    }
}

bool HasField(CMoFields& fields, const char* name)
{
    LPDISPATCH field = FindField(fields, name);
    if (!field)
        return false;
    field->Release();
    return true;
}

void GetValue(CMoField& field, VARIANT& value)
{
    value = field.GetValue();
}

void GetValue(CMoField& field, long& value)
{
    VARIANT v = field.GetValue();
    if (!ChangeType(v, VT_I4)) {
        value = 0;
        return;
    }
    value = v.lVal;
    if (value == 999999L || value == kStoredMissing)
        value = kMissingLong;
}

void GetValue(CMoField& field, double& value)
{
    VARIANT v = field.GetValue();
    if (!ChangeType(v, VT_R8)) {
        value = 0.0;
        return;
    }
    value = v.dblVal;
    if (value == 999999.9 || value == -99999.0)
        value = kMissingDouble;
}

void GetValue(CMoField& field, COleDateTime& value)
{
    VARIANT v = field.GetValue();
    value = COleDateTime();
    if (v.vt == VT_BSTR && SysStringLen(v.bstrVal) > 0)
        value = ParseDateText(BSTRToText(v.bstrVal));
    VariantClear(&v);
}

void GetValue(CMoField& field, CString& value)
{
    VARIANT v = field.GetValue();
    if (ChangeType(v, VT_BSTR))
        AssignText(value, v.bstrVal);
    else
        value.Empty();
    VariantClear(&v);
}

void GetValue(CMoField& field, bool& value)
{
    VARIANT v = field.GetValue();
    value = ChangeType(v, VT_BOOL) && v.boolVal != VARIANT_FALSE;
    VariantClear(&v);
}

void GetValue(CMoField& field, IDispatch*& value)
{
    VARIANT v = field.GetValue();
    value = nullptr;
    if (ChangeType(v, VT_DISPATCH)) {
        value = v.pdispVal;   // the caller receives the reference the VARIANT held
        VariantInit(&v);
    }
    VariantClear(&v);
}

void SetValue(CMoField& field, VARIANT& value)
{
    field.SetValue(value);
}

long StoredNumber(long value)
{
    return value == kMissingLong ? kStoredMissing : value;
}

double StoredNumber(double value)
{
    return value == kMissingDouble ? -99999.0 : value;
}

void SetValue(CMoField& field, long value)
{
    COleVariant v(StoredNumber(value), VT_I4);
    field.SetValue(v);
}

void SetValue(CMoField& field, double value)
{
    COleVariant v(StoredNumber(value));
    field.SetValue(v);
}

void SetValue(CMoField& field, const char* value)
{
    COleVariant v(value ? value : "");
    field.SetValue(v);
}

void SetValue(CMoField& field, bool value)
{
    COleVariant v(value);
    field.SetValue(v);
}

void SetValue(CMoField& field, IDispatch* value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = value;   // not owned: the field copies what it keeps
    field.SetValue(v);
}


// By name: the field is looked up for the one call.
void GetValue(CMoFields& fields, const char* name, VARIANT& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void GetValue(CMoFields& fields, const char* name, long& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void GetValue(CMoFields& fields, const char* name, double& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void GetValue(CMoFields& fields, const char* name, COleDateTime& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void GetValue(CMoFields& fields, const char* name, CString& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void GetValue(CMoFields& fields, const char* name, bool& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void GetValue(CMoFields& fields, const char* name, IDispatch*& value)
{
    CMoField field(FieldOf(fields, name));
    GetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, VARIANT& value)
{
    CMoField field(FieldOf(fields, name));
    SetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, long value)
{
    CMoField field(FieldOf(fields, name));
    SetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, double value)
{
    CMoField field(FieldOf(fields, name));
    SetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, const char* value)
{
    CMoField field(FieldOf(fields, name));
    SetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, bool value)
{
    CMoField field(FieldOf(fields, name));
    SetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, IDispatch* value)
{
    CMoField field(FieldOf(fields, name));
    SetValue(field, value);
}

void SetValue(CMoFields& fields, const char* name, const COleDateTime& value)
{
    COleVariant text(MakeDateText(value));
    CMoField field(FieldOf(fields, name));
    field.SetDefaultValue(text);
}
