/*
 * Converts GUIDs to and from text: a narrow formatter and parser do the work, and the
 * wide-character functions wrap them, adding a buffer check one way and a mandatory opening brace
 * the other.
 */
#include "platform/com/Unknown.h"

#include "platform/com/Bstr.h"

#include <cstdio>
#include <cstring>

CString GuidToText(REFGUID g)
{
    // The braced text is 38 characters, so with its terminator it fills 39 of these 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
        g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return CString(text);
}

BOOL GuidFromText(const char* text, GUID& guid)
{
    guid = GUID_NULL;
    if (text == nullptr)
        return FALSE;
    std::string s(text);
    if (!s.empty() && s.front() == '{')
    {
        if (s.back() != '}')
            return FALSE;
        s = s.substr(1, s.size() - 2);
    }
    if (s.size() != 36)
        return FALSE;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // With braces stripped, the dashes sit at 8, 13, 18 and 23, and the rest must be hex
        // digits before MakeGuid reads them.
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s[i] != '-' : com_detail::HexDigit(s[i]) < 0)
            return FALSE;
    }
    guid = MakeGuid(s.c_str());
    return TRUE;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size)
{
    const CString text = GuidToText(guid);
    if (buffer == nullptr || size < text.GetLength() + 1)
        return 0;
    for (int i = 0; i < text.GetLength(); ++i)
        buffer[i] = static_cast<OLECHAR>(text[i]);
    buffer[text.GetLength()] = 0;
    return text.GetLength() + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid)
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    const CString narrow = OleTextToText(text);
    // GuidFromText also accepts text without braces, so the opening one is demanded here.
    if (narrow.IsEmpty() || narrow[0] != '{' || !GuidFromText(narrow, *clsid))
    {
        *clsid = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid)
{
    return CLSIDFromString(text, iid);
}
