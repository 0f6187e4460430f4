/*
 * Keeps a local copy of one registry value. Reading and writing both go to the registry first and
 * touch the members only after success, emptying them through Clear so that nothing of the former
 * value stays behind. A number is kept in m_dwValue and other data in m_data, with m_dwType
 * telling the getters which of them applies.
 */
#include "frame/OVRegValue.h"

#include <cstring>

COVRegValue::~COVRegValue()
{
    Clear();
}

LONG COVRegValue::QueryValue(HKEY key, LPCSTR name)
{
    DWORD type = 0;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    if (size == 0)
        return ERROR_SUCCESS;
    DWORD number = 0;
    std::vector<BYTE> data;
    if (type == REG_DWORD) {
        // Limits the read to the four bytes of number, whatever size the first call reported.
        size = sizeof(number);
        result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
    } else {
        data.resize(size);
        result = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        // The value may have shrunk since its size was asked for, so the buffer is cut to the
        // bytes really read.
        data.resize(size);
    }
    if (result != ERROR_SUCCESS)
        return result;
    Clear();
    m_strName = name;
    m_dwType = type;
    m_dwValue = number;
    m_data = std::move(data);
    return ERROR_SUCCESS;
}

LONG COVRegValue::SetValue(HKEY key, LPCSTR name, const void* data, DWORD size, DWORD type)
{
    const LONG result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    if (result != ERROR_SUCCESS)
        return result;
    Clear();
    m_strName = name;
    m_dwType = type;
    // A REG_DWORD given fewer than four bytes is kept as plain bytes, and GetDWORD then gives 0.
    if (type == REG_DWORD && size >= sizeof(DWORD))
        std::memcpy(&m_dwValue, data, sizeof(DWORD));
    else if (data && size > 0)
        m_data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return ERROR_SUCCESS;
}

LONG COVRegValue::SetDWORD(HKEY key, LPCSTR name, DWORD value)
{
    return SetValue(key, name, &value, sizeof(value), REG_DWORD);
}

LONG COVRegValue::Clear()
{
    m_data.clear();
    m_strName.Empty();
    m_dwValue = 0;
    m_dwType = 0;
    return 0;
}

CString COVRegValue::GetString() const
{
    if (m_dwType != REG_SZ && m_dwType != REG_EXPAND_SZ)
        return CString();
    // Registry text may be stored without a NUL, so the scan also ends at the end of the data. The
    // bytes 'a', 'b', 0 give length 2.
    size_t length = 0;
    while (length < m_data.size() && m_data[length] != 0)
        ++length;
    return CString(reinterpret_cast<const char*>(m_data.data()), static_cast<int>(length));
}
