#include "layerdocs/DisplayReferences.h"

#include "display/MapDisplay.h"
#include "layerdocs/LyrDoc.h"

CDisplayReferences::CDisplayReferences(CLyrDoc* document)
    : CTypedPtrList<CPtrList, CMapDisplay*>(10), m_pDocument(document)
{
}

void CDisplayReferences::NotifyLayerAccessChanged()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            display->LayerAccessChanged(m_pDocument);
}

void CDisplayReferences::RefreshMOLayers()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            display->RefreshMOLayers();
}

void CDisplayReferences::RefreshAll()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (CMapDisplay* display = GetNext(pos))
            display->RefreshAll(false);
}

void CDisplayReferences::DeselectAll()
{
    for (POSITION pos = GetHeadPosition(); pos;) {
        CMapDisplay* display = GetNext(pos);
        if (display && display->IsLayerActive(m_pDocument->GetLayerName()))
            display->DeselectAll(false);
    }
}
