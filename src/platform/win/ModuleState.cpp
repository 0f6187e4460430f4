// Module states, the extension-library lists, the global locks and module file names.
#include "platform/win/ModuleState.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Tracks which module is current on a thread and derives from it where resources and strings are
// searched. A thread that has chosen no state uses one application state, whose handle is the main
// program's load address. Extension-library entries link themselves into the state current at
// their construction, and the search order reads that list under the same lock. String lookup
// walks the search order and asks the registered tables until one has the id. Module paths come
// from the dynamic loader or /proc.
std::array<std::recursive_mutex, CRIT_MAX>& GlobalLocks()
{
    // Allocated once and never freed, so entries destroyed by static destructors at exit can still
    // take the lock.
    static auto* locks = new std::array<std::recursive_mutex, CRIT_MAX>;
    return *locks;
}

// Null means this thread has chosen no state; AfxGetModuleState then answers with the application
// state.
thread_local AFX_MODULE_STATE* t_moduleState = nullptr;

int FindMainProgram(dl_phdr_info* info, size_t, void* data)
{
    // The first object reported is the main program; its mapping starts at its lowest
    // loadable segment.
    ElfW(Addr) lowest = ~ElfW(Addr)(0);
    // A program linked at a fixed address has dlpi_addr 0, so its lowest segment, rounded down to
    // a 4096-byte page, supplies the base: 0 + 0x400000. A position-independent program normally
    // has lowest 0 and is placed by dlpi_addr alone.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min(lowest, info->dlpi_phdr[i].p_vaddr & ~ElfW(Addr)(0xFFF));
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr + (lowest == ~ElfW(Addr)(0) ? 0 : lowest);
    // A nonzero result ends dl_iterate_phdr, so the libraries that follow cannot overwrite the
    // base.
    return 1;
}

HMODULE MainProgramHandle()
{
    static const HMODULE handle = [] {
        std::uintptr_t base = 0;
        dl_iterate_phdr(&FindMainProgram, &base);
        return reinterpret_cast<HMODULE>(base);
    }();
    return handle;
}

CString ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink writes no terminating NUL, so the string is built from the returned length.
    return length > 0 ? CString(path, static_cast<int>(length)) : CString();
}

struct StringTables
{
    std::mutex mutex;
    std::map<HINSTANCE, ModuleStringTable> tables;
};

StringTables& Tables()
{
    static auto* tables = new StringTables;
    return *tables;
}

bool LookupString(UINT id, CString& text)
{
    for (HINSTANCE module : AfxResourceSearchOrder()) {
        // The table is copied out so that it runs without the mutex, which is not recursive: a
        // table that registered or removed one itself would otherwise deadlock.
        ModuleStringTable table;
        {
            std::lock_guard<std::mutex> lock(Tables().mutex);
            auto it = Tables().tables.find(module);
            if (it == Tables().tables.end())
                continue;
            table = it->second;
        }
        if (table(id, text))
            return true;
    }
    return false;
}

} // namespace

// --- Locks ------------------------------------------------------------------------

void AfxLockGlobals(int lockType)
{
    // Ids outside 0 to 15 are ignored here and in AfxUnlockGlobals alike, so such a pair stays
    // balanced.
    if (lockType >= 0 && lockType < CRIT_MAX)
        GlobalLocks()[static_cast<size_t>(lockType)].lock();
}

void AfxUnlockGlobals(int lockType)
{
    if (lockType >= 0 && lockType < CRIT_MAX)
        GlobalLocks()[static_cast<size_t>(lockType)].unlock();
}

// --- Extension modules ------------------------------------------------------------

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule)
{
    if (!hModule)
        return FALSE;
    // Only the first call fills the record; a later call with another handle returns TRUE but
    // keeps the first handles.
    if (!state.bInitialized) {
        state.hModule = hModule;
        state.hResource = hModule;
        state.bInitialized = TRUE;
    }
    return TRUE;
}

int CDynLinkLibraryList::GetCount() const
{
    int count = 0;
    for (const CDynLinkLibrary* entry = m_pHead; entry; entry = entry->m_pNextDLL)
        ++count;
    return count;
}

AFX_MODULE_STATE::AFX_MODULE_STATE(HINSTANCE instance, LPCSTR name)
    : m_hCurrentInstanceHandle(instance), m_hCurrentResourceHandle(instance), m_strModuleName(name)
{
}

AFX_MODULE_STATE::~AFX_MODULE_STATE()
{
    AfxLockGlobals(CRIT_DYNLINKLIST);
    // The list does not own its entries: they are detached, not deleted. The successor is read
    // before the link is cleared, or the walk would end at the first entry.
    for (CDynLinkLibrary* entry = m_libraryList.m_pHead; entry;) {
        CDynLinkLibrary* next = entry->m_pNextDLL;
        entry->m_pNextDLL = nullptr;
        entry = next;
    }
    m_libraryList.m_pHead = nullptr;
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(bSystem)
{
    Link();
}

CDynLinkLibrary::CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource) : m_hModule(hModule), m_hResource(hResource)
{
    Link();
}

void CDynLinkLibrary::Link()
{
    AfxLockGlobals(CRIT_DYNLINKLIST);
    // Remembered because another state may be current when the entry is destroyed.
    m_pModuleState = AfxGetModuleState();
    m_pNextDLL = m_pModuleState->m_libraryList.m_pHead;
    m_pModuleState->m_libraryList.m_pHead = this;
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
}

CDynLinkLibrary::~CDynLinkLibrary()
{
    AfxLockGlobals(CRIT_DYNLINKLIST);
    if (m_pModuleState) {
        // Walking the links themselves lets the head and a middle entry be removed alike: in C, B,
        // A with this being B, link ends at C's m_pNextDLL, which then receives A.
        CDynLinkLibrary** link = &m_pModuleState->m_libraryList.m_pHead;
        while (*link && *link != this)
            link = &(*link)->m_pNextDLL;
        if (*link)
            *link = m_pNextDLL;
    }
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
}

// --- Current module state -----------------------------------------------------------

AFX_MODULE_STATE* AfxGetAppModuleState()
{
    static auto* state = new AFX_MODULE_STATE(MainProgramHandle(), "");
    return state;
}

AFX_MODULE_STATE* AfxGetModuleState()
{
    return t_moduleState ? t_moduleState : AfxGetAppModuleState();
}

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state)
{
    // Never null, so handing it back later restores the same effective state. Passing null as
    // state selects the application state.
    AFX_MODULE_STATE* previous = AfxGetModuleState();
    t_moduleState = state;
    return previous;
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetModuleState()->m_hCurrentResourceHandle;
}

void AfxSetResourceHandle(HINSTANCE hResource)
{
    AfxGetModuleState()->m_hCurrentResourceHandle = hResource;
}

HINSTANCE AfxGetInstanceHandle()
{
    return AfxGetModuleState()->m_hCurrentInstanceHandle;
}

// --- Module handles and names ---------------------------------------------------------

HMODULE AfxGetModuleHandleOf(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE GetModuleHandle(LPCSTR name)
{
    // Only the main program is known by "no name"; libraries are found by an address.
    return name ? nullptr : MainProgramHandle();
}

CString AfxGetModuleFileName(HMODULE hModule)
{
    if (!hModule || hModule == MainProgramHandle())
        return ExecutablePath();
    Dl_info info{};
    // An address inside a module is not its handle; only the exact base passes.
    if (dladdr(hModule, &info) == 0 || info.dli_fbase != hModule)
        return CString();
    if (!info.dli_fname || !*info.dli_fname)
        return ExecutablePath();
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? CString(resolved) : CString(info.dli_fname);
}

DWORD GetModuleFileName(HMODULE hModule, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const CString path = AfxGetModuleFileName(hModule);
    if (path.IsEmpty()) {
        buffer[0] = '\0';
        return 0;
    }
    const DWORD length = static_cast<DWORD>(path.GetLength());
    // One byte is kept for the NUL. A 10-character path with size 8 copies 7 and returns 8, which
    // signals the cut; with size 11 it copies and returns 10.
    const DWORD copied = std::min(length, size - 1);
    std::memcpy(buffer, path.GetString(), copied);
    buffer[copied] = '\0';
    return length >= size ? size : copied;
}

// --- Resources -----------------------------------------------------------------------

void AfxRegisterStringTable(HINSTANCE module, ModuleStringTable table)
{
    {
        std::lock_guard<std::mutex> lock(Tables().mutex);
        Tables().tables[module] = std::move(table);
    }
    AfxSetStringTableLookup(&LookupString);
}

void AfxUnregisterStringTable(HINSTANCE module)
{
    std::lock_guard<std::mutex> lock(Tables().mutex);
    Tables().tables.erase(module);
}

std::vector<HINSTANCE> AfxResourceSearchOrder()
{
    std::vector<HINSTANCE> order;
    const auto add = [&](HINSTANCE module) {
        if (module && std::find(order.begin(), order.end(), module) == order.end())
            order.push_back(module);
    };
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // With current handle R, application handle A and libraries L1 then L2 loaded, the order is R,
    // A, L2, L1. If the application state is current, R and A are the same and add keeps one.
    add(state->m_hCurrentResourceHandle);
    add(AfxGetAppModuleState()->m_hCurrentResourceHandle);
    AfxLockGlobals(CRIT_DYNLINKLIST);
    for (CDynLinkLibrary* entry = state->m_libraryList.GetHead(); entry; entry = entry->m_pNextDLL)
        add(entry->m_hResource);
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
    return order;
}
