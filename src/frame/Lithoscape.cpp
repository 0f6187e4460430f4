#include "frame/Lithoscape.h"

#include "frame/BuildInfo.h"
#include "frame/Edition.h"
#include "platform/components/ArcObjectsInterfaces.h"
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/win/Messages.h"
#include "platform/win/UIService.h"
#include "platform/win/VersionInfo.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/dorvane/Dorvane.h"
#include "siblings/penwick/Penwick.h"
#include "siblings/plenair/Plenair.h"
#include "siblings/sorvik/MessageLogger.h"
#include "siblings/sorvik/PathFunctions.h"
#include "siblings/sorvik/PathName.h"
#include "siblings/tessaline/Tessaline.h"

namespace {

AFX_EXTENSION_MODULE& ExtensionModule()
{
    static AFX_EXTENSION_MODULE module;
    return module;
}

// Walks the calling module's list for the library's entry; call under the list lock.
CDynLinkLibrary* FindLibraryEntry()
{
    for (CDynLinkLibrary* entry = AfxGetModuleState()->m_libraryList.GetHead(); entry; entry = entry->m_pNextDLL) {
        if (entry->m_bSystem)
            continue;
        char path[MAX_PATH];
        if (GetModuleFileNameA(entry->m_hModule, path, MAX_PATH) == 0)
            continue;
        if (IsLithoscapeModuleName(GetLongModuleFileName(path)))
            return entry;
    }
    return nullptr;
}

// The entry point runs when the library is loaded, as the system would call it.
[[maybe_unused]] const BOOL s_attached = LithoscapeDllMain(GetLithoscapeModuleHandle(), DLL_PROCESS_ATTACH, nullptr);

} // namespace

const UINT WM_ORV_NA_LAYER_SOCKET_CLOSED = GetLayerSocketClosedMessage();

UINT GetLayerSocketClosedMessage()
{
    static const UINT id = RegisterWindowMessage("WM_ORV_NA_LAYER_SOCKET_CLOSED");
    return id;
}

BOOL LithoscapeDllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        AfxInitExtensionModule(ExtensionModule(), instance);
        // The version numbers of the build, as the library's version resource.
        VS_FIXEDFILEINFO info;
        info.dwFileVersionMS = MAKELONG(LITHOSCAPE_VERSION_MINOR, LITHOSCAPE_VERSION_MAJOR);
        info.dwFileVersionLS = MAKELONG(0, LITHOSCAPE_VERSION_PATCH);
        info.dwProductVersionMS = info.dwFileVersionMS;
        info.dwProductVersionLS = info.dwFileVersionLS;
        info.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
        info.dwFileOS = VOS__WINDOWS32;
        info.dwFileType = VFT_DLL;
        if (instance)
            AfxRegisterVersionResource(instance, info, 0x0409, 1252);
    }
    return TRUE;
}

AFX_EXTENSION_MODULE& GetLithoscapeExtensionModule()
{
    return ExtensionModule();
}

HMODULE GetLithoscapeModuleHandle()
{
    static const HMODULE handle = AfxGetModuleHandleOf(reinterpret_cast<const void*>(&GetLithoscapeModuleHandle));
    return handle;
}

CString GetLongModuleFileName(LPCSTR path)
{
    if (!path || !*path)
        return CString();
    return Sorvik::CPathName(MakeAbsolutePath(path)).GetFileName();
}

bool IsLithoscapeModuleName(LPCSTR fileName)
{
    static const CString ownName = GetLongModuleFileName(AfxGetModuleFileName(GetLithoscapeModuleHandle()));
    const CString name(fileName);
    return !name.IsEmpty() &&
           (name.CompareNoCase(Edition::kModuleName) == 0 || (!ownName.IsEmpty() && name.CompareNoCase(ownName) == 0));
}

void InitLithoscape()
{
    // The map-object components are present on the machine from the library's start. What
    // their data drivers report on their own goes to the message log, when there is one.
    mo::RegisterMapObjects();
    RegisterArcObjectsViewComponent();
    mo::SetEngineMessageSink([](const std::string& text) {
        if (CMessageLogger* logger = CMessageLogger::Instance(false); logger && logger->HasFile())
            logger->LogMessage(text.c_str());
    });
    // Damage found in a shapefile set as it opens is the user's to know: told once per open,
    // naming the file, and logged.
    mo::SetDamageSink([](const std::string& text) {
        if (CMessageLogger* logger = CMessageLogger::Instance(false); logger && logger->HasFile())
            logger->LogMessage(text.c_str());
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
    });
    InitCobrant();
    InitDorvane();
    InitPlenair();
    InitTessaline();
    InitPenwick();

    AfxLockGlobals(CRIT_DYNLINKLIST);
    const bool present = FindLibraryEntry() != nullptr;
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
    // The new entry links itself into the current module state's list; the list owns it
    // until TermLithoscape deletes it.
    if (!present)
        new CDynLinkLibrary(ExtensionModule(), FALSE);
}

void TermLithoscape()
{
    TermCobrant();
    TermDorvane();
    TermPlenair();
    TermTessaline();
    TermPenwick();

    AfxLockGlobals(CRIT_DYNLINKLIST);
    // Deleting the entry unlinks it from the list (the lock is recursive).
    delete FindLibraryEntry();
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
}
