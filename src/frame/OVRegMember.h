// COVRegMember: one registry value read into a typed member with a default.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Registry.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

/// A registry value of type T (bool or unsigned) under root\keyPath. Load reads the value's
/// leading sizeof(T) bytes whatever type it was stored with (a shorter value is padded with
/// zero bytes; a bool is true when its byte is not zero). A missing key or value, or a failed
/// read, keeps the default.
template <class T>
class COVRegMember
{
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, unsigned>, "bool or unsigned only");

public:
    COVRegMember(HKEY root, LPCSTR keyPath, LPCSTR valueName, T defaultValue)
        : m_hRoot(root), m_strKey(keyPath), m_strValue(valueName), m_value(defaultValue)
    {
    }

    /// Reads the value; true when it was there and read.
    bool Load()
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(m_hRoot, m_strKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD type = 0;
        DWORD size = 0;
        LONG result = RegQueryValueEx(key, m_strValue, nullptr, &type, nullptr, &size);
        std::vector<BYTE> data(std::max<DWORD>(size, 1));
        if (result == ERROR_SUCCESS)
            result = RegQueryValueEx(key, m_strValue, nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS || size == 0)
            return false;
        if constexpr (std::is_same_v<T, bool>) {
            m_value = data[0] != 0;
        } else {
            BYTE bytes[4] = {};
            std::memcpy(bytes, data.data(), std::min<size_t>(size, sizeof bytes));
            m_value = static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8 |
                      static_cast<unsigned>(bytes[2]) << 16 | static_cast<unsigned>(bytes[3]) << 24;
        }
        m_bLoaded = true;
        return true;
    }

    /// The value read, or the default.
    T Get() const { return m_value; }
    operator T() const { return m_value; }
    /// Whether Load found and read the value.
    bool IsLoaded() const { return m_bLoaded; }

private:
    HKEY m_hRoot;
    CString m_strKey;
    CString m_strValue;
    bool m_bLoaded = false;
    T m_value;
};
