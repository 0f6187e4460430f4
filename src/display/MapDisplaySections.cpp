// The host's lines of section, painted on the map window.
#include "display/MapDisplay.h"

#include "platform/gdi/Gdi.h"
#include "tools/ArbitraryLineOfSection.h"

int CMapDisplay::DrawArbitraryLinesOfSection()
{
    if (!m_pLineOfSectionList)
        return 1;
    if (CDC* dc = GetOcxDC()) {
        m_pLineOfSectionList->Draw(dc, this);
        ReleaseOcxDC(dc);
    }
    return 1;
}
