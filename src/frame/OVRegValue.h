// COVRegValue: one registry value read from or written to a key.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Registry.h"

#include <vector>

/// A registry value: its name, type and data. A REG_DWORD value holds its number; any other
/// type a copy of its bytes. Empty (type 0) until read or written.
class COVRegValue
{
public:
    COVRegValue() = default;
    virtual ~COVRegValue();
    COVRegValue(const COVRegValue&) = default;
    COVRegValue& operator=(const COVRegValue&) = default;

    /// Reads the value named name of the key. A value of size 0 leaves the object unchanged
    /// and gives 0. On failure the object keeps what it held. Returns the system error, 0 on
    /// success.
    LONG QueryValue(HKEY key, LPCSTR name);
    /// Writes the value (RegSetValueEx); on success the object holds the name, type and a copy
    /// of the data. Returns the system error, 0 on success.
    LONG SetValue(HKEY key, LPCSTR name, const void* data, DWORD size, DWORD type);
    /// SetValue of the number's four bytes with type REG_DWORD.
    LONG SetDWORD(HKEY key, LPCSTR name, DWORD value);
    /// Empties the object (no name, type 0, no data). Returns 0.
    LONG Clear();

    const CString& GetName() const { return m_strName; }
    /// The registry type (REG_DWORD, REG_SZ ...); 0 while empty.
    DWORD GetType() const { return m_dwType; }
    /// The number of a REG_DWORD value; 0 for other types.
    DWORD GetDWORD() const { return m_dwType == REG_DWORD ? m_dwValue : 0; }
    /// The bytes of a value of another type than REG_DWORD.
    const std::vector<BYTE>& GetData() const { return m_data; }
    /// The text of a REG_SZ or REG_EXPAND_SZ value (without its NUL); empty for other types.
    CString GetString() const;

private:
    CString m_strName;
    DWORD m_dwValue = 0;
    std::vector<BYTE> m_data;
    DWORD m_dwType = 0;
};
