/*
 * Keeps one process-wide table of object factories by class id, plus an index from lower-case
 * ProgIDs to those ids. Registration replaces older entries in both maps under a single mutex;
 * creation looks the factory up under that mutex but runs it after unlocking. CScopedProgID puts a
 * temporary registration on top and brings the earlier one back. The mutex is not recursive, so
 * code holding it must not call the public functions.
 */
#include "platform/com/ClassRegistry.h"

#include "platform/com/Bstr.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace {

struct ClassEntry
{
    ComClassFactory factory;
    // Stored in lower case, and empty for a class registered without a ProgID. ProgIDFromCLSID
    // therefore returns the lower-case spelling.
    std::string progId;
};

// Each entry in progIds names a class that exists in classes and carries the same key.
// RegisterComClass and RemoveLocked change both maps together to keep this true.
struct Registry
{
    std::mutex mutex;
    std::map<CLSID, ClassEntry> classes;
    std::map<std::string, CLSID> progIds; // keyed by the lower-case ProgID
};

Registry& TheRegistry()
{
    // Built on first use, so static initialisers elsewhere can register classes whatever order
    // they run in.
    static Registry registry;
    return registry;
}

std::string Key(const char* progId)
{
    std::string key(progId ? progId : "");
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// A name-based id: two FNV-1a hashes of the lower-case ProgID, marked as a version 5 UUID.
CLSID DerivedClsid(const std::string& key)
{
    auto fnv = [&](unsigned long long seed) {
        unsigned long long h = seed;
        for (unsigned char c : key)
        {
            h ^= c;
            h *= 1099511628211ull;
        }
        return h;
    };
    const unsigned long long a = fnv(14695981039346656037ull);
    // The second hash is seeded from the first, so the two halves differ. Changing any constant
    // here changes the id of every derived ProgID.
    const unsigned long long b = fnv(a ^ 0x9E3779B97F4A7C15ull);
    CLSID id;
    id.Data1 = static_cast<DWORD>(a >> 32);
    id.Data2 = static_cast<WORD>(a >> 16);
    // The low 12 bits stay and the top digit becomes the version: 0xABCD turns into 0x5BCD.
    id.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<BYTE>(b >> (56 - 8 * i));
    // Sets the top two bits to binary 10, the UUID variant: 0xFF becomes 0xBF.
    id.Data4[0] = static_cast<BYTE>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

// An empty make function is reported as E_OUTOFMEMORY, just like one that returns null.
ComClassFactory Wrap(std::function<IUnknown*()> make)
{
    return [make = std::move(make)](IUnknown** object) -> HRESULT {
        *object = make ? make() : nullptr;
        return *object ? S_OK : E_OUTOFMEMORY;
    };
}

// The caller must hold the mutex. clsid may refer to the value inside the progIds entry erased
// here, so it must not be read after that erase; the last step uses the iterator instead.
void RemoveLocked(Registry& r, REFCLSID clsid)
{
    auto it = r.classes.find(clsid);
    if (it == r.classes.end())
        return;
    auto p = r.progIds.find(it->second.progId);
    if (p != r.progIds.end() && p->second == clsid)
        r.progIds.erase(p);
    r.classes.erase(it);
}

} // namespace

void RegisterComClass(REFCLSID clsid, const char* progId, ComClassFactory factory)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Drops the class's former ProgID too: an id registered as "a" and then as "b" no longer
    // answers to "a".
    RemoveLocked(r, clsid);
    const std::string key = progId ? Key(progId) : std::string();
    if (!key.empty())
    {
        auto old = r.progIds.find(key);
        // A different class that held this ProgID is removed entirely, so its class id stops
        // working as well.
        if (old != r.progIds.end())
            RemoveLocked(r, old->second);
        r.progIds[key] = clsid;
    }
    r.classes[clsid] = ClassEntry{std::move(factory), key};
}

CLSID RegisterProgID(const char* progId, ComClassFactory factory)
{
    const CLSID clsid = DerivedClsid(Key(progId));
    RegisterComClass(clsid, progId, std::move(factory));
    return clsid;
}

CLSID RegisterProgID(const char* progId, std::function<IUnknown*()> factory)
{
    return RegisterProgID(progId, Wrap(std::move(factory)));
}

void UnregisterComClass(REFCLSID clsid)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    RemoveLocked(r, clsid);
}

void UnregisterProgID(const char* progId)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.progIds.find(Key(progId));
    if (it != r.progIds.end())
        RemoveLocked(r, it->second);
}

bool IsProgIDRegistered(const char* progId)
{
    CLSID clsid;
    return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid)
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.progIds.find(Key(progId));
    if (progId == nullptr || it == r.progIds.end())
        return CO_E_CLASSSTRING;
    *clsid = it->second;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    // The temporary string lives until the call returns, which keeps the pointer valid for the
    // lookup.
    return CLSIDFromProgID(progId ? OleTextToText(progId).GetString() : nullptr, clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, CString& progId)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(clsid);
    if (it == r.classes.end() || it->second.progId.empty())
        return REGDB_E_CLASSNOTREG;
    progId = CString(it->second.progId);
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    ComClassFactory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.classes.find(clsid);
        if (it == r.classes.end())
            return REGDB_E_CLASSNOTREG;
        // Copied, so the factory stays usable even if the class is unregistered while it runs.
        factory = it->second.factory;
    }
    // The factory runs outside the lock: objects may create other objects.
    IUnknown* made = nullptr;
    const HRESULT hr = factory ? factory(&made) : E_FAIL;
    if (FAILED(hr))
        return hr;
    if (made == nullptr)
        return E_UNEXPECTED;
    const HRESULT qi = made->QueryInterface(riid, object);
    // Gives back the factory's reference. On success the one from QueryInterface remains for the
    // caller; on failure this frees the new object.
    made->Release();
    return qi;
}

HRESULT OleRun(IUnknown* object)
{
    return object ? S_OK : E_INVALIDARG;
}

CScopedProgID::CScopedProgID(const char* progId, ComClassFactory factory) : m_progId(progId)
{
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.progIds.find(Key(progId));
        if (it != r.progIds.end())
        {
            m_hadPrevious = true;
            m_previousClsid = it->second;
            // Must be saved before the registration below removes it. The lock ends with this
            // block because RegisterProgID takes the same mutex.
            m_previous = r.classes[it->second].factory;
        }
    }
    m_clsid = RegisterProgID(progId, std::move(factory));
}

CScopedProgID::CScopedProgID(const char* progId, std::function<IUnknown*()> factory)
    : CScopedProgID(progId, Wrap(std::move(factory)))
{
}

// Nested scopes for one ProgID must end in reverse order, or an outer one restores its predecessor
// too early.
CScopedProgID::~CScopedProgID()
{
    UnregisterProgID(m_progId);
    if (m_hadPrevious)
        RegisterComClass(m_previousClsid, m_progId, std::move(m_previous));
}
