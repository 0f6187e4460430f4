// Start-up and shut-down of the library in each host module, and its module record.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/ModuleState.h"
#include "platform/win/WinTypes.h"

/// Makes the library's classes and resources visible to the calling module (the current
/// module state): starts the sibling libraries Cobrant, Dorvane, Plenair, Tessaline and
/// Penwick (in this order, results ignored) and adds one entry for the library to the
/// module's extension-library list unless it holds one already. Every host module calls it
/// once before any other call of the library; a second call adds nothing.
void InitLithoscape();

/// The counterpart of InitLithoscape: shuts the same five siblings down in the same order
/// and removes the library's entry from the calling module's list. Closes no documents.
void TermLithoscape();

/// The library's entry point, called with DLL_PROCESS_ATTACH when the library is loaded:
/// fills the extension-module record with the library's module handle. TRUE for every
/// reason, also when that fails.
BOOL LithoscapeDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

/// The library's extension-module record, filled when the library was loaded.
AFX_EXTENSION_MODULE& GetLithoscapeExtensionModule();

/// The module handle of the library itself.
HMODULE GetLithoscapeModuleHandle();

/// The file-name part of a module path in its long form: a path that reaches the file through
/// symbolic links (the library loaded by its soname or development link) gives the name of
/// the file it resolves to; a path that cannot be resolved keeps its own file name.
CString GetLongModuleFileName(LPCSTR path);

/// True when a module file name (long form) names this library: Edition::kModuleName or the
/// file name the built library has, compared without regard to case.
bool IsLithoscapeModuleName(LPCSTR fileName);

/// The id of the registered window message "WM_ORV_NA_LAYER_SOCKET_CLOSED" (registered when
/// the library is loaded; no window of the library handles it).
UINT GetLayerSocketClosedMessage();
extern const UINT WM_ORV_NA_LAYER_SOCKET_CLOSED;
