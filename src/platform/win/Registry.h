// The registry: HKEY_CURRENT_USER as a store of keys and typed values, in a file or in memory.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Predefined keys. Only HKEY_CURRENT_USER has a store; the others hold nothing.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Creation options and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

/// Opens an existing key below hKey (subKey null or empty: the key itself again).
/// ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
/// Opens a key below hKey, making it and the keys on its way when missing. disposition (may
/// be null) tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                    void* security, HKEY* result, DWORD* disposition);
/// Closes a key opened by RegOpenKeyEx or RegCreateKeyEx (a predefined key closes trivially).
LONG RegCloseKey(HKEY hKey);
/// Reads a value. With data null only the type and size are reported; a buffer smaller than
/// the value gives ERROR_MORE_DATA with the needed size in *dataSize.
LONG RegQueryValueEx(HKEY hKey, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
/// Writes a value: the bytes as given, with the type given.
LONG RegSetValueEx(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValue(HKEY hKey, LPCSTR valueName);
/// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY hKey, LPCSTR subKey);
/// The name of the index-th subkey (in order of names, ignoring case); ERROR_NO_MORE_ITEMS
/// past the last. *nameSize holds the buffer size in, the name's length out.
LONG RegEnumKeyEx(HKEY hKey, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR keyClass,
                  DWORD* classSize, FILETIME* lastWrite);
/// The index-th value of a key (in order of names, ignoring case).
LONG RegEnumValue(HKEY hKey, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* dataSize);
LONG RegFlushKey(HKEY hKey);

inline LONG RegOpenKeyExA(HKEY k, LPCSTR s, DWORD o, REGSAM a, HKEY* r) { return RegOpenKeyEx(k, s, o, a, r); }
inline LONG RegCreateKeyExA(HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM a, void* sec, HKEY* res, DWORD* d)
{
    return RegCreateKeyEx(k, s, r, c, o, a, sec, res, d);
}
inline LONG RegQueryValueExA(HKEY k, LPCSTR n, DWORD* r, DWORD* t, BYTE* d, DWORD* s)
{
    return RegQueryValueEx(k, n, r, t, d, s);
}
inline LONG RegSetValueExA(HKEY k, LPCSTR n, DWORD r, DWORD t, const BYTE* d, DWORD s)
{
    return RegSetValueEx(k, n, r, t, d, s);
}
inline LONG RegDeleteValueA(HKEY k, LPCSTR n) { return RegDeleteValue(k, n); }
inline LONG RegDeleteKeyA(HKEY k, LPCSTR s) { return RegDeleteKey(k, s); }
inline LONG RegEnumKeyExA(HKEY k, DWORD i, LPSTR n, DWORD* ns, DWORD* r, LPSTR c, DWORD* cs, FILETIME* t)
{
    return RegEnumKeyEx(k, i, n, ns, r, c, cs, t);
}
inline LONG RegEnumValueA(HKEY k, DWORD i, LPSTR n, DWORD* ns, DWORD* r, DWORD* t, BYTE* d, DWORD* ds)
{
    return RegEnumValue(k, i, n, ns, r, t, d, ds);
}

/// One stored value.
struct RegistryValue
{
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

/// The keys and values of HKEY_CURRENT_USER. A store with a file keeps the file up to date:
/// every change is written at once (a temporary file in the same folder, flushed, renamed
/// over the old one, under a lock file so that two processes do not lose each other's
/// changes), and reads pick up changes that another process wrote. A store without a file
/// lives in memory. Key and value names are compared ignoring case; key paths use "\".
class CRegistryStore
{
public:
    /// A store in memory.
    CRegistryStore();
    /// A store kept in the file at path (read now when it exists).
    explicit CRegistryStore(const std::string& path);
    ~CRegistryStore();
    CRegistryStore(const CRegistryStore&) = delete;
    CRegistryStore& operator=(const CRegistryStore&) = delete;

    /// The store's file ("" for a store in memory).
    const std::string& FilePath() const { return m_path; }
    /// The file of the user's store: registry.txt in $LITHOSCAPE_CONFIG_HOME, else in
    /// $XDG_CONFIG_HOME/lithoscape, else in ~/.config/lithoscape.
    static std::string DefaultFilePath();

    bool KeyExists(const std::string& path);
    /// Makes the key and the keys on its way; created tells whether it was new.
    bool CreateKey(const std::string& path, bool* created = nullptr);
    /// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED (the key has subkeys).
    LONG DeleteKey(const std::string& path);
    std::optional<RegistryValue> GetValue(const std::string& path, const std::string& name);
    /// ERROR_SUCCESS, ERROR_KEY_DELETED (no such key) or ERROR_CANTWRITE (the file failed).
    LONG SetValue(const std::string& path, const std::string& name, DWORD type, std::vector<BYTE> data);
    LONG DeleteValue(const std::string& path, const std::string& name);
    /// Names of the subkeys, in order ignoring case; nullopt when the key does not exist.
    std::optional<std::vector<std::string>> SubKeys(const std::string& path);
    std::optional<std::vector<RegistryValue>> Values(const std::string& path);

private:
    struct Node;
    struct FileStamp
    {
        long long mtime = 0;
        long long size = -1;
        unsigned long long inode = 0;
        bool operator==(const FileStamp&) const = default;
    };

    Node* Find(const std::vector<std::string>& names);
    /// Re-reads the file when another writer changed it.
    void Refresh();
    void Load();
    /// Applies a change under the file lock: reload, change, write. FALSE when the file
    /// could not be written (the change is then undone in memory by the reload next time).
    template <class Change>
    LONG Mutate(Change&& change);
    bool Save();

    std::string m_path;
    std::recursive_mutex m_mutex;
    std::unique_ptr<Node> m_root;
    FileStamp m_stamp;
};

/// The store behind HKEY_CURRENT_USER (the user's file store unless one was installed).
CRegistryStore& AfxGetRegistryStore();
/// Installs a store (owned); returns the one it replaces (null when none was made yet).
std::unique_ptr<CRegistryStore> AfxSetRegistryStore(std::unique_ptr<CRegistryStore> store);
