// Module state of the MFC-style libraries: extension-library lists, resource handles, global locks.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <vector>

/// Lock ids of AfxLockGlobals. The extension-library lists are guarded by lock 0.
inline constexpr int CRIT_DYNLINKLIST = 0;
inline constexpr int CRIT_MAX = 16;

/// Takes one of the process-wide recursive locks (0 <= lockType < CRIT_MAX).
void AfxLockGlobals(int lockType);
/// Releases a lock taken by AfxLockGlobals on the same thread.
void AfxUnlockGlobals(int lockType);

/// The record of an extension library, filled once when the library is attached.
struct AFX_EXTENSION_MODULE
{
    BOOL bInitialized = FALSE;
    HMODULE hModule = nullptr;
    HMODULE hResource = nullptr;
};

/// Fills the record with the library's module handle (its resources come from the same
/// module). TRUE on success; a null handle fails.
BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);

class CDynLinkLibrary;

/// The list of extension libraries of one module, newest first.
class CDynLinkLibraryList
{
public:
    CDynLinkLibrary* GetHead() const { return m_pHead; }
    /// The number of entries (for tests and diagnostics).
    int GetCount() const;

private:
    friend class CDynLinkLibrary;
    friend class AFX_MODULE_STATE;
    CDynLinkLibrary* m_pHead = nullptr;
};

/// The state MFC keeps per module (the application, or a regular library with its own
/// state): the module's handles, its current resource handle and its extension-library list.
class AFX_MODULE_STATE
{
public:
    explicit AFX_MODULE_STATE(HINSTANCE instance = nullptr, LPCSTR name = "");
    AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
    AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;
    ~AFX_MODULE_STATE();

    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    CString m_strModuleName;
    /// The extension libraries this module uses; walk and change it under
    /// AfxLockGlobals(CRIT_DYNLINKLIST).
    CDynLinkLibraryList m_libraryList;
};

/// An extension library in the list of the module that was current when it was made.
/// Deleting the entry takes it out of that list.
class CDynLinkLibrary
{
public:
    /// Links a new entry for the library into the current module state's list (under the
    /// list lock). bSystem marks libraries of the framework itself.
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
    CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource);
    virtual ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    HMODULE m_hModule = nullptr;
    HMODULE m_hResource = nullptr;
    BOOL m_bSystem = FALSE;
    CDynLinkLibrary* m_pNextDLL = nullptr;

private:
    void Link();
    AFX_MODULE_STATE* m_pModuleState = nullptr;
};

/// The module state current on this thread (the application's unless a scope switched it).
AFX_MODULE_STATE* AfxGetModuleState();
/// The application's module state (the process's main program).
AFX_MODULE_STATE* AfxGetAppModuleState();
/// Makes a module state current on this thread; returns the one it replaces.
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state);

/// Switches the current module state for its lifetime (AFX_MANAGE_STATE).
class AFX_MAINTAIN_STATE2
{
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_pPrevState(AfxSetModuleState(state)) {}
    ~AFX_MAINTAIN_STATE2() { AfxSetModuleState(m_pPrevState); }
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevState;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)

/// The current module state's resource handle (where dialogs and strings are looked up first).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hResource);
/// The current module state's instance handle.
HINSTANCE AfxGetInstanceHandle();

/// The module handle of the loaded object (program or shared library) that holds address;
/// null when the address is in none.
HMODULE AfxGetModuleHandleOf(const void* address);
/// The module handle of the main program.
HMODULE GetModuleHandle(LPCSTR name);
/// The path of a module (null: the main program), at most size - 1 characters and a NUL.
/// Returns the number of characters copied (size when the path was cut), 0 on failure.
DWORD GetModuleFileName(HMODULE hModule, LPSTR buffer, DWORD size);
inline DWORD GetModuleFileNameA(HMODULE hModule, LPSTR buffer, DWORD size)
{
    return GetModuleFileName(hModule, buffer, size);
}
/// The path of a module as a string (empty on failure).
CString AfxGetModuleFileName(HMODULE hModule);

// --- Resources of a module ---------------------------------------------------------

/// Finds a text by id in one module's string table.
using ModuleStringTable = std::function<bool(UINT id, CString& text)>;
/// Gives a module its string table. CString::LoadString then looks in the current resource
/// module first, then the application, then the extension libraries of the current module.
void AfxRegisterStringTable(HINSTANCE module, ModuleStringTable table);
/// Removes a module's string table.
void AfxUnregisterStringTable(HINSTANCE module);

/// The resource modules to search, in order: the current resource handle, the application
/// module, then the extension libraries of the current module state (no duplicates).
std::vector<HINSTANCE> AfxResourceSearchOrder();
