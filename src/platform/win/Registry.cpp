// The registry calls over the key store, and the store's file format.
//
// File format (text, one record per line):
//   # comment
//   K <key path>                       a key; its values follow
//   V <value name> <type> <hex bytes>  a value of the key above ("@" names the default value)
// Names are percent-encoded where they hold '%', '@' at the start, spaces or control bytes;
// path segments are joined with '\'. Every key is written, empty ones too.
#include "platform/win/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace {

// Provides the Windows registry calls on a tree of keys and values kept in a text file. A Reg
// function turns its handle into a key path and rights, then calls the process-wide store. Handles
// hold paths, not nodes, since loading the file replaces the whole tree. Reads compare the file's
// stamp first and reload when it differs. Writes take a lock file, reload, change the tree in
// memory and replace the file through a temporary one, so a failed write leaves the old file in
// place. The store and the handle table have separate mutexes.
std::string Lower(const std::string& text)
{
    std::string lower(text);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

// The deepest key path the store keeps, as the system's registry does: deeper paths in a file
// are unreadable lines, and creating one fails.
constexpr size_t kMaxKeyDepth = 512;

// Empty segments are dropped, so "\A\\B\" gives A and B, and an empty path gives no names, which
// Find takes as the root.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> names;
    std::string current;
    for (char ch : path) {
        if (ch == '\\') {
            if (!current.empty())
                names.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.empty())
        names.push_back(current);
    return names;
}

std::string JoinPath(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names) {
        if (!path.empty())
            path += '\\';
        path += name;
    }
    return path;
}

std::string Encode(const std::string& text, bool isValueName)
{
    // A lone "@" stands for the empty name, because an empty field would vanish when Load splits
    // the line at whitespace.
    if (isValueName && text.empty())
        return "@";
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        // Spaces are escaped because they separate fields, and a leading '@' so that a value
        // really named "@" is stored as "%40" and not read back as the default value. "a b"
        // becomes "a%20b".
        const bool escape = ch <= 0x20 || ch == 0x7F || ch == '%' || (i == 0 && ch == '@');
        if (escape) {
            encoded += '%';
            encoded += hex[ch >> 4];
            encoded += hex[ch & 0xF];
        } else {
            encoded += static_cast<char>(ch);
        }
    }
    return encoded;
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

bool Decode(const std::string& text, bool isValueName, std::string& decoded)
{
    decoded.clear();
    if (isValueName && text == "@")
        return true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // An escape needs two digits after the '%': "%20" passes with i = 0 and size 3, while "%2"
        // fails. A failure can leave decoded partly filled, so callers must not use it then.
        if (i + 2 >= text.size())
            return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string HexBytes(const std::vector<BYTE>& data)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : data) {
        text += hex[b >> 4];
        text += hex[b & 0xF];
    }
    return text;
}

bool ParseHexBytes(const std::string& text, std::vector<BYTE>& data)
{
    // Two digits make one byte, so an odd length means a cut or damaged record. Empty text is
    // valid and gives a value without data.
    if (text.size() % 2 != 0)
        return false;
    data.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        data.push_back(static_cast<BYTE>(high * 16 + low));
    }
    return true;
}

/// An exclusive lock on "<file>.lock" for the lifetime of the object.
class FileLock
{
public:
    explicit FileLock(const std::string& path)
    {
        // The lock is on a separate file because Save renames a new file over the registry file: a
        // lock on the old one would not stop a process that opens the new one. For the same reason
        // the lock file is left in place after use.
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor twice and end the lock early.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

// The maps are keyed by lower-case name for case-insensitive lookup, while name keeps the spelling
// to show and save. Map elements do not move when others are added, so a Node pointer stays usable
// until its key is erased or the tree is replaced.
struct CRegistryStore::Node
{
    std::string name;
    std::map<std::string, Node> children;       // by lower-case name
    std::map<std::string, RegistryValue> values; // by lower-case name
};

// Without a path the store lives in memory only: Refresh and Mutate skip the file when m_path is
// empty.
CRegistryStore::CRegistryStore() : m_root(std::make_unique<Node>())
{
}

CRegistryStore::CRegistryStore(const std::string& path) : m_path(path), m_root(std::make_unique<Node>())
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Load();
}

// Defined here, where Node is complete, because unique_ptr needs the full type to delete the tree.
CRegistryStore::~CRegistryStore() = default;

std::string CRegistryStore::DefaultFilePath()
{
    const auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    std::filesystem::path folder;
    // A variable set to an empty text counts as unset. The first variable names the folder itself,
    // so /cfg gives /cfg/registry.txt; XDG_CONFIG_HOME set to /cfg gives
    // /cfg/lithoscape/registry.txt; HOME set to /home/x gives
    // /home/x/.config/lithoscape/registry.txt.
    if (!env("LITHOSCAPE_CONFIG_HOME").empty()) {
        folder = env("LITHOSCAPE_CONFIG_HOME");
    } else if (!env("XDG_CONFIG_HOME").empty()) {
        folder = std::filesystem::path(env("XDG_CONFIG_HOME")) / "lithoscape";
    } else {
        std::string home = env("HOME");
        if (home.empty())
            if (const passwd* entry = getpwuid(getuid()))
                home = entry->pw_dir ? entry->pw_dir : "";
        folder = std::filesystem::path(home.empty() ? "/tmp" : home) / ".config" / "lithoscape";
    }
    return (folder / "registry.txt").string();
}

CRegistryStore::Node* CRegistryStore::Find(const std::vector<std::string>& names)
{
    // No names means the root. The pointer returned is good only until the next Load, which
    // replaces m_root, and only while the caller holds m_mutex.
    Node* node = m_root.get();
    for (const std::string& name : names) {
        auto it = node->children.find(Lower(name));
        if (it == node->children.end())
            return nullptr;
        node = &it->second;
    }
    return node;
}

void CRegistryStore::Refresh()
{
    if (m_path.empty())
        return;
    struct stat info{};
    // A missing file leaves the default stamp, the same one Load records for a missing file, so an
    // absent file is not loaded again on every read.
    FileStamp stamp;
    if (::stat(m_path.c_str(), &info) == 0)
        stamp = FileStamp{static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                          static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};
    // Time, size and inode are compared together. Since Save puts a new file in place, another
    // process's write normally shows in the inode even when the size is unchanged.
    if (!(stamp == m_stamp))
        Load();
}

void CRegistryStore::Load()
{
    // The new tree is built aside and replaces m_root at the end, which destroys the old nodes and
    // makes earlier Node pointers invalid.
    auto root = std::make_unique<Node>();
    struct stat info{};
    if (::stat(m_path.c_str(), &info) != 0) {
        m_root = std::move(root);
        m_stamp = FileStamp{};
        return;
    }
    // The stamp is taken before the file is read. If the file is replaced in between, the recorded
    // stamp is the older one and the next Refresh loads again.
    m_stamp = FileStamp{static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                        static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};

    std::ifstream in(m_path, std::ios::binary);
    std::string line;
    Node* current = nullptr;
    int badLines = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Both "K" and "K " name the root, whose path is empty; Save writes the second form when
        // the root has values.
        if (line.rfind("K", 0) == 0 && (line.size() == 1 || line[1] == ' ')) {
            std::string path;
            if (!Decode(line.size() > 2 ? line.substr(2) : std::string(), false, path)) {
                ++badLines;
                // With no current key, the V lines after a bad K line are counted as unreadable
                // too, instead of being added to the key before it.
                current = nullptr;
                continue;
            }
            const std::vector<std::string> names = SplitPath(path);
            if (names.size() > kMaxKeyDepth) {
                ++badLines;
                current = nullptr;
                continue;
            }
            current = root.get();
            for (const std::string& name : names) {
                // Missing parents are made on the way, so "K A\B" creates A even without a line of
                // its own. The spelling in the last line that mentions a key wins.
                Node& child = current->children[Lower(name)];
                child.name = name;
                current = &child;
            }
            continue;
        }
        std::istringstream fields(line);
        std::string tag, encodedName, typeText, hex;
        fields >> tag >> encodedName >> typeText;
        // The hex field may be missing, as for a value without data: hex then stays empty and
        // parses to zero bytes.
        std::getline(fields >> std::ws, hex);
        RegistryValue value;
        char* end = nullptr;
        const unsigned long type = typeText.empty() ? 0 : std::strtoul(typeText.c_str(), &end, 10);
        // The order of the tests matters: end is still null when typeText is empty, so that is
        // checked before *end is read. A type such as "1x" stops at the x and is rejected.
        if (tag != "V" || !current || typeText.empty() || *end != '\0' || !Decode(encodedName, true, value.name) ||
            !ParseHexBytes(hex, value.data)) {
            ++badLines;
            continue;
        }
        value.type = static_cast<DWORD>(type);
        current->values[Lower(value.name)] = std::move(value);
    }
    if (badLines > 0) {
        // Keep the damaged file for whoever wants to repair it; the next write would lose
        // the lines that could not be read.
        std::error_code ignored;
        // Mutate calls Load before Save, so this copy is made before the file is rewritten without
        // the bad lines. A failed copy is ignored and loading goes on.
        std::filesystem::copy_file(m_path, m_path + ".damaged", std::filesystem::copy_options::overwrite_existing,
                                   ignored);
        std::fprintf(stderr, "registry: %d unreadable line(s) in %s skipped (copy kept as %s.damaged)\n", badLines,
                     m_path.c_str(), m_path.c_str());
    }
    m_root = std::move(root);
}

bool CRegistryStore::Save()
{
    std::ostringstream out;
    out << "# Lithoscape registry (HKEY_CURRENT_USER)\n";
    std::vector<std::string> names;
    // The lambda receives itself as self to recurse, and names holds the path from the root to the
    // node being written. The recursion goes no deeper than kMaxKeyDepth, as Load and CreateKey
    // refuse deeper keys.
    const auto write = [&](const auto& self, const Node& node) -> void {
        // The root needs a K line only when it has values of its own; the other nodes get one even
        // when empty, or they would be lost on reload.
        if (!names.empty() || !node.values.empty()) {
            out << "K " << Encode(JoinPath(names), false) << '\n';
            for (const auto& [key, value] : node.values)
                out << "V " << Encode(value.name, true) << ' ' << value.type << ' ' << HexBytes(value.data) << '\n';
        }
        for (const auto& [key, child] : node.children) {
            names.push_back(child.name);
            self(self, child);
            names.pop_back();
        }
    };
    write(write, *m_root);
    const std::string content = out.str();

    const std::filesystem::path target(m_path);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // The temporary file lies in the target's folder because rename works only within one file
    // system. mkstemp overwrites the six X characters, so it needs a writable buffer with a NUL.
    std::string pattern = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from the count already written.
    for (size_t written = 0; ok && written < content.size();) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename, so that a crash cannot leave the final name on
    // a file whose contents were never stored.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.data(), m_path.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.data());
        return false;
    }
    // Recording the stamp of our own file keeps the next Refresh from reloading what is already in
    // memory.
    struct stat info{};
    if (::stat(m_path.c_str(), &info) == 0)
        m_stamp = FileStamp{static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                            static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};
    return true;
}

// Runs one change as a locked read-change-write cycle; callers hold m_mutex. The change must look
// up its nodes itself, since Load replaces the tree first, and must leave the tree untouched when
// it returns an error, because nothing is saved or reloaded then.
template <class Change>
LONG CRegistryStore::Mutate(Change&& change)
{
    if (m_path.empty())
        return change();
    FileLock lock(m_path);
    Load(); // another process may have written since we last looked
    const LONG result = change();
    if (result != ERROR_SUCCESS)
        return result;
    if (!Save()) {
        Load(); // the file is unchanged; so is what we report from now on
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

bool CRegistryStore::KeyExists(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Refresh();
    return Find(SplitPath(path)) != nullptr;
}

bool CRegistryStore::CreateKey(const std::string& path, bool* created)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Refresh();
    const std::vector<std::string> names = SplitPath(path);
    // An existing key, the root included, counts as success without a write to the file.
    if (Find(names)) {
        if (created)
            *created = false;
        return true;
    }
    if (names.size() > kMaxKeyDepth) {
        if (created)
            *created = false;
        return false;
    }
    const LONG result = Mutate([&]() -> LONG {
        Node* node = m_root.get();
        for (const std::string& name : names) {
            // Missing parents are created as well: with only A present, "a\B\C" adds B and C under
            // A, and A keeps its spelling because its name is not empty.
            Node& child = node->children[Lower(name)];
            if (child.name.empty())
                child.name = name;
            node = &child;
        }
        return ERROR_SUCCESS;
    });
    if (created)
        *created = result == ERROR_SUCCESS;
    return result == ERROR_SUCCESS;
}

LONG CRegistryStore::DeleteKey(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::vector<std::string> names = SplitPath(path);
    // The root has no parent to be erased from, and names.end() - 1 below needs at least one name.
    if (names.empty())
        return ERROR_ACCESS_DENIED;
    return Mutate([&]() -> LONG {
        std::vector<std::string> parentNames(names.begin(), names.end() - 1);
        Node* parent = Find(parentNames);
        if (!parent)
            return ERROR_FILE_NOT_FOUND;
        auto it = parent->children.find(Lower(names.back()));
        if (it == parent->children.end())
            return ERROR_FILE_NOT_FOUND;
        // A key with subkeys is refused, so a tree is deleted from the leaves up. The key's own
        // values go with it.
        if (!it->second.children.empty())
            return ERROR_ACCESS_DENIED;
        parent->children.erase(it);
        return ERROR_SUCCESS;
    });
}

std::optional<RegistryValue> CRegistryStore::GetValue(const std::string& path, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Refresh();
    const Node* node = Find(SplitPath(path));
    if (!node)
        return std::nullopt;
    auto it = node->values.find(Lower(name));
    if (it == node->values.end())
        return std::nullopt;
    // Returns a copy, which stays valid after the mutex is released and the tree is reloaded.
    return it->second;
}

LONG CRegistryStore::SetValue(const std::string& path, const std::string& name, DWORD type, std::vector<BYTE> data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Mutate([&]() -> LONG {
        // Looked up inside the change because Mutate has just reloaded the file. A key that
        // another process removed is reported as deleted, not created again.
        Node* node = Find(SplitPath(path));
        if (!node)
            return ERROR_KEY_DELETED;
        RegistryValue& value = node->values[Lower(name)];
        value.name = name;
        value.type = type;
        value.data = data;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::DeleteValue(const std::string& path, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Mutate([&]() -> LONG {
        Node* node = Find(SplitPath(path));
        if (!node)
            return ERROR_KEY_DELETED;
        return node->values.erase(Lower(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

std::optional<std::vector<std::string>> CRegistryStore::SubKeys(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Refresh();
    const Node* node = Find(SplitPath(path));
    if (!node)
        return std::nullopt;
    std::vector<std::string> names;
    // The order is that of the lower-case names, not of creation, and RegEnumKeyEx uses it for its
    // indexes.
    for (const auto& [key, child] : node->children)
        names.push_back(child.name);
    return names;
}

std::optional<std::vector<RegistryValue>> CRegistryStore::Values(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Refresh();
    const Node* node = Find(SplitPath(path));
    if (!node)
        return std::nullopt;
    std::vector<RegistryValue> values;
    for (const auto& [key, value] : node->values)
        values.push_back(value);
    return values;
}

// --- The process-wide store and the handle table ----------------------------------------

namespace {

// Holds the path instead of a node, so an open handle outlives reloads; if the key is gone, calls
// through it find nothing at that path.
struct OpenKey
{
    std::string path;
    REGSAM access = 0;
};

struct RegistryState
{
    std::mutex mutex;
    std::unique_ptr<CRegistryStore> store;
    std::unordered_map<HKEY, OpenKey> handles;
    // Handles go 0x2000, 0x2004, 0x2008 and so on. The counter only rises, so a closed handle is
    // not given out again for another key.
    std::uintptr_t nextHandle = 0x2000;
};

RegistryState& State()
{
    // Never freed, so registry calls from static destructors at exit still find the table.
    static auto* state = new RegistryState;
    return *state;
}

/// The path and rights of a handle; false for an unknown handle. Predefined keys other
/// than HKEY_CURRENT_USER have no store: they resolve, but hold nothing.
bool Resolve(HKEY hKey, OpenKey& key, bool& hasStore)
{
    hasStore = true;
    if (hKey == HKEY_CURRENT_USER) {
        key = OpenKey{"", KEY_ALL_ACCESS};
        return true;
    }
    if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_USERS) {
        // Read rights let queries and enumerations pass the access test and then report that
        // nothing is there, while writes are denied.
        key = OpenKey{"", KEY_READ};
        hasStore = false;
        return true;
    }
    // The entry is copied under the mutex, so the caller can go on even if another thread closes
    // the handle. The mutex is not recursive: callers must not hold it.
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().handles.find(hKey);
    if (it == State().handles.end())
        return false;
    key = it->second;
    return true;
}

std::string Join(const std::string& base, LPCSTR subKey)
{
    std::string path = base;
    // A null or empty subKey means the base key itself, so opening it gives a second handle to the
    // same path.
    if (subKey && *subKey) {
        if (!path.empty())
            path += '\\';
        path += subKey;
    }
    return path;
}

HKEY NewHandle(const std::string& path, REGSAM access)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    HKEY handle = reinterpret_cast<HKEY>(State().nextHandle);
    State().nextHandle += 4;
    State().handles.emplace(handle, OpenKey{path, access});
    return handle;
}

LONG CopyOut(const std::string& text, LPSTR buffer, DWORD* size)
{
    if (!size)
        return ERROR_INVALID_PARAMETER;
    // On entry *size counts room for the NUL, on return it does not. "Tools" needs 6 bytes: with 5
    // the call fails and sets *size to 5, so a caller must add one before trying again.
    if (!buffer || *size <= text.size()) {
        *size = static_cast<DWORD>(text.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

LONG CopyData(const RegistryValue& value, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (type)
        *type = value.type;
    const DWORD size = static_cast<DWORD>(value.data.size());
    // A null data pointer asks for the size only and succeeds; the type has already been given.
    if (!data) {
        if (dataSize)
            *dataSize = size;
        return ERROR_SUCCESS;
    }
    if (!dataSize)
        return ERROR_INVALID_PARAMETER;
    // The needed size is reported and data is left alone, so the caller can enlarge the buffer and
    // repeat the call. No NUL is added: the stored bytes are copied as they are.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(data, value.data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

} // namespace

CRegistryStore& AfxGetRegistryStore()
{
    // The store is made on first use, so one installed earlier by AfxSetRegistryStore keeps the
    // default file from being opened. The reference outlives the lock and is valid only as long as
    // that store is.
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().store)
        State().store = std::make_unique<CRegistryStore>(CRegistryStore::DefaultFilePath());
    return *State().store;
}

std::unique_ptr<CRegistryStore> AfxSetRegistryStore(std::unique_ptr<CRegistryStore> store)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // The caller receives the old store and must keep it while other threads may still use it.
    // Installing null makes the next AfxGetRegistryStore open the default file.
    std::swap(State().store, store);
    return store;
}

LONG RegOpenKeyEx(HKEY hKey, LPCSTR subKey, DWORD, REGSAM access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey base;
    bool hasStore;
    if (!Resolve(hKey, base, hasStore))
        return ERROR_INVALID_HANDLE;
    const std::string path = Join(base.path, subKey);
    // The rights asked for are only recorded with the handle; later calls test them.
    if (!hasStore || !AfxGetRegistryStore().KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY hKey, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*, HKEY* result,
                    DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey base;
    bool hasStore;
    if (!Resolve(hKey, base, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!hasStore)
        return ERROR_ACCESS_DENIED;
    const std::string path = Join(base.path, subKey);
    bool created = false;
    // Opening an existing key needs no KEY_CREATE_SUB_KEY right. If another thread makes the key
    // after this test, CreateKey succeeds with created false and the key is reported as opened.
    if (!AfxGetRegistryStore().KeyExists(path)) {
        if (!(base.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        if (!AfxGetRegistryStore().CreateKey(path, &created))
            return ERROR_CANTWRITE;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(path, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    // Predefined keys are not in the handle table, so closing them succeeds and leaves them
    // usable.
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_USERS)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().handles.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY hKey, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    OpenKey key;
    bool hasStore;
    if (!Resolve(hKey, key, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!hasStore)
        return ERROR_FILE_NOT_FOUND;
    CRegistryStore& store = AfxGetRegistryStore();
    std::optional<RegistryValue> value = store.GetValue(key.path, valueName ? valueName : "");
    // GetValue gives nothing for a missing value and for a missing key alike; the second lookup
    // tells them apart.
    if (!value)
        return store.KeyExists(key.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return CopyData(*value, type, data, dataSize);
}

LONG RegSetValueEx(HKEY hKey, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    OpenKey key;
    bool hasStore;
    if (!Resolve(hKey, key, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE) || !hasStore)
        return ERROR_ACCESS_DENIED;
    // Null data with size 0 is allowed and stores an empty value; with another size the vector
    // below would read from null.
    if (!data && dataSize != 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes(data, data + dataSize);
    return AfxGetRegistryStore().SetValue(key.path, valueName ? valueName : "", type, std::move(bytes));
}

LONG RegDeleteValue(HKEY hKey, LPCSTR valueName)
{
    OpenKey key;
    bool hasStore;
    if (!Resolve(hKey, key, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE) || !hasStore)
        return ERROR_ACCESS_DENIED;
    return AfxGetRegistryStore().DeleteValue(key.path, valueName ? valueName : "");
}

LONG RegDeleteKey(HKEY hKey, LPCSTR subKey)
{
    OpenKey key;
    bool hasStore;
    if (!Resolve(hKey, key, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!hasStore)
        return ERROR_ACCESS_DENIED;
    // Join would return the handle's own path for an empty subKey, and that key would be deleted.
    if (!subKey || !*subKey)
        return ERROR_INVALID_PARAMETER;
    return AfxGetRegistryStore().DeleteKey(Join(key.path, subKey));
}

LONG RegEnumKeyEx(HKEY hKey, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, LPSTR keyClass, DWORD* classSize,
                  FILETIME* lastWrite)
{
    OpenKey key;
    bool hasStore;
    if (!Resolve(hKey, key, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    if (!hasStore)
        return ERROR_NO_MORE_ITEMS;
    // Each call takes a fresh list, so deleting while counting up skips keys: after index 0 of a,
    // b, c is deleted, index 1 is c. Deleting from the highest index down avoids this.
    std::optional<std::vector<std::string>> names = AfxGetRegistryStore().SubKeys(key.path);
    if (!names)
        return ERROR_KEY_DELETED;
    if (index >= names->size())
        return ERROR_NO_MORE_ITEMS;
    // The store keeps no class names and no write times, so these outputs are set to empty and
    // zero.
    if (keyClass && classSize && *classSize > 0)
        keyClass[0] = '\0';
    if (classSize)
        *classSize = 0;
    if (lastWrite)
        *lastWrite = FILETIME{};
    return CopyOut((*names)[index], name, nameSize);
}

LONG RegEnumValue(HKEY hKey, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataSize)
{
    OpenKey key;
    bool hasStore;
    if (!Resolve(hKey, key, hasStore))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!hasStore)
        return ERROR_NO_MORE_ITEMS;
    std::optional<std::vector<RegistryValue>> values = AfxGetRegistryStore().Values(key.path);
    if (!values)
        return ERROR_KEY_DELETED;
    if (index >= values->size())
        return ERROR_NO_MORE_ITEMS;
    const RegistryValue& value = (*values)[index];
    // The name goes first: if it does not fit, type and data stay untouched. If only the data does
    // not fit, the name and type have already been written.
    const LONG nameResult = CopyOut(value.name, name, nameSize);
    if (nameResult != ERROR_SUCCESS)
        return nameResult;
    return CopyData(value, type, data, dataSize);
}

LONG RegFlushKey(HKEY hKey)
{
    OpenKey key;
    bool hasStore;
    // Mutate saves before it returns, so there is nothing left to write and only the handle is
    // checked.
    return Resolve(hKey, key, hasStore) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
