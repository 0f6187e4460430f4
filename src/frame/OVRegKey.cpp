/*
 * Owns one registry handle and the two iterators that read through it. Create opens the new key
 * before it gives up the old one, and Close frees the iterators along with the handle. The
 * iterators point back to their key and ask it for the handle at each call, so an iterator pointer
 * must not be used after Close or another successful Create.
 */
#include "frame/OVRegKey.h"

#include <vector>

LONG COVRegKey::CSubKeyIterator::GetName(DWORD index, CString& name) const
{
    // Key names have at most 255 characters, so 256 bytes hold the longest one and its NUL.
    std::vector<char> buffer(256);
    DWORD size = static_cast<DWORD>(buffer.size());
    LONG result = RegEnumKeyExA(m_pKey->GetHandle(), index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) {
        buffer.resize(size + 1);
        size = static_cast<DWORD>(buffer.size());
        result = RegEnumKeyExA(m_pKey->GetHandle(), index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr);
    }
    // On success size counts the characters without the NUL. On failure name keeps its old text.
    if (result == ERROR_SUCCESS)
        name = CString(buffer.data(), static_cast<int>(size));
    return result;
}

LONG COVRegKey::CValueIterator::GetValue(LPCSTR name, COVRegValue& value) const
{
    return value.QueryValue(m_pKey->GetHandle(), name);
}

LONG COVRegKey::CValueIterator::GetName(DWORD index, CString& name) const
{
    std::vector<char> buffer(256);
    DWORD size = static_cast<DWORD>(buffer.size());
    LONG result = RegEnumValueA(m_pKey->GetHandle(), index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) {
        buffer.resize(size + 1);
        size = static_cast<DWORD>(buffer.size());
        result = RegEnumValueA(m_pKey->GetHandle(), index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr);
    }
    if (result == ERROR_SUCCESS)
        name = CString(buffer.data(), static_cast<int>(size));
    return result;
}

COVRegKey::~COVRegKey()
{
    Close();
}

LONG COVRegKey::Create(HKEY parent, LPCSTR subKey, LPSTR keyClass, REGSAM access, DWORD* disposition)
{
    HKEY opened = nullptr;
    const LONG result = RegCreateKeyExA(parent, subKey, 0, keyClass, 0, access, nullptr, &opened, disposition);
    if (result != ERROR_SUCCESS)
        return result;
    // The old key is closed only now, so a failed open leaves it usable and parent may be this
    // key's own handle. A nonzero result from this close is returned although the new key is open
    // and held.
    const LONG closed = Close();
    m_hKey = opened;
    m_strPath = subKey;
    m_samAccess = access;
    m_pSubKeys = std::make_unique<CSubKeyIterator>(this);
    m_pValues = std::make_unique<CValueIterator>(this);
    return closed;
}

LONG COVRegKey::Close()
{
    if (!m_hKey)
        return ERROR_SUCCESS;
    const LONG result = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    m_strPath.Empty();
    m_samAccess = 0;
    m_pSubKeys.reset();
    m_pValues.reset();
    return result;
}
