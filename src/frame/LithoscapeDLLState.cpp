/*
 * Swaps the current resource handle for the length of a scope, so nested guards must end in
 * reverse order of their making.
 */
#include "frame/LithoscapeDLLState.h"

#include "frame/Lithoscape.h"

CLithoscapeDLLState::CLithoscapeDLLState() : m_hOldResource(AfxGetResourceHandle())
{
    const AFX_EXTENSION_MODULE& module = GetLithoscapeExtensionModule();
    // The record's handle comes first; while it is still null, the library's module handle is
    // asked for directly.
    AfxSetResourceHandle(module.hModule ? module.hModule : GetLithoscapeModuleHandle());
}

CLithoscapeDLLState::~CLithoscapeDLLState()
{
    AfxSetResourceHandle(m_hOldResource);
}
