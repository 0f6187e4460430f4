// COVRegKey: an open registry key, with iterators over its subkeys and values.
#pragma once

#include "frame/OVRegValue.h"

#include <memory>

/// A registry key opened (or made) by Create. Every call that talks to the registry returns
/// the system error code, 0 on success.
class COVRegKey
{
public:
    /// Walks the subkeys of the key.
    class CSubKeyIterator
    {
    public:
        explicit CSubKeyIterator(COVRegKey* key) : m_pKey(key) {}
        /// The name of the index-th subkey (in order of names); ERROR_NO_MORE_ITEMS past the last.
        LONG GetName(DWORD index, CString& name) const;

    private:
        COVRegKey* m_pKey;
    };

    /// Reads and walks the values of the key.
    class CValueIterator
    {
    public:
        explicit CValueIterator(COVRegKey* key) : m_pKey(key) {}
        /// Reads the value named name into value (COVRegValue::QueryValue on the key).
        LONG GetValue(LPCSTR name, COVRegValue& value) const;
        /// The name of the index-th value; ERROR_NO_MORE_ITEMS past the last.
        LONG GetName(DWORD index, CString& name) const;

    private:
        COVRegKey* m_pKey;
    };

    /// A closed key: no handle, empty path, access 0, no iterators.
    COVRegKey() = default;
    /// Closes the key.
    virtual ~COVRegKey();
    COVRegKey(const COVRegKey&) = delete;
    COVRegKey& operator=(const COVRegKey&) = delete;

    /// Opens subKey below parent, making it when missing (RegCreateKeyEx, options 0, no
    /// security attributes); keyClass may be null, disposition (may be null) receives
    /// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. On success the key closes what it held
    /// (that close's result, 0 when nothing was open, is the result), takes the new handle,
    /// keeps the path and access and makes its iterators. On failure nothing changes.
    LONG Create(HKEY parent, LPCSTR subKey, LPSTR keyClass, REGSAM access, DWORD* disposition);
    /// Closes the key when open (handle null, path empty, access 0, iterators freed) and
    /// returns the close's result; 0 when nothing was open.
    LONG Close();

    /// The handle; null while closed.
    HKEY GetHandle() const { return m_hKey; }
    /// The path the key was opened with; empty while closed.
    const CString& GetPath() const { return m_strPath; }
    REGSAM GetAccess() const { return m_samAccess; }
    /// The iterators; null while closed.
    const CSubKeyIterator* GetSubKeys() const { return m_pSubKeys.get(); }
    const CValueIterator* GetValues() const { return m_pValues.get(); }

private:
    HKEY m_hKey = nullptr;
    CString m_strPath;
    REGSAM m_samAccess = 0;
    std::unique_ptr<CSubKeyIterator> m_pSubKeys;
    std::unique_ptr<CValueIterator> m_pValues;
};
