// The displays that show a layer document register and unregister here.
#include "layerdocs/LyrDoc.h"

#include "layerdocs/LayerDisplay.h"
#include "layerdocs/DisplayReferences.h"
#include "platform/components/NAAccessMgr.h"

void CLyrDoc::RegisterDisplay(CLayerDisplay* display)
{
    if (!display)
        return;
    // A cookie of 0 is never looked up and counts as not unloaded. The renderers are set up in the
    // system of the new display before it joins the list.
    const bool unloaded = m_dwCookie != 0 && g_AccessManager.IsAccessUnloaded(m_dwCookie);
    if (!unloaded && IsLayerReferenced())
        SetupRenderers(display->GetCoordSys());
    // Registering twice leaves one entry, so one UnregisterDisplay is enough.
    if (!m_pDisplayReferences->Find(display))
        m_pDisplayReferences->AddTail(display);
}

void CLyrDoc::UnregisterDisplay(CLayerDisplay* display)
{
    if (POSITION pos = display ? m_pDisplayReferences->Find(display) : nullptr)
        m_pDisplayReferences->RemoveAt(pos);
}
