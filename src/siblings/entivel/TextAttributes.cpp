/*
 * Writes a text attribute record to an archive or reads one back; both branches must keep the same
 * field order and widths.
 */
#include "siblings/entivel/TextAttributes.h"

#include "siblings/entivel/EntivelArchive.h"

void CTextAttributes::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar << m_strFaceName << m_dHeight << static_cast<LONG>(m_nUnits) << static_cast<LONG>(m_nAngle)
           << m_dwAlignment << static_cast<LONG>(m_nStyle) << m_crText << m_crBackground << m_crBorder << m_nCharSet
           << static_cast<LONG>(m_nPlacement);
        return;
    }
    // Reading fills a temporary first, so an archive exception midway leaves this object
    // unchanged. The int fields pass through LONG, the type they were stored as.
    CTextAttributes read;
    LONG units = 0, angle = 0, style = 0, placement = 0;
    ar >> read.m_strFaceName >> read.m_dHeight >> units >> angle >> read.m_dwAlignment >> style >> read.m_crText >>
        read.m_crBackground >> read.m_crBorder >> read.m_nCharSet >> placement;
    read.m_nUnits = units;
    read.m_nAngle = angle;
    read.m_nStyle = style;
    read.m_nPlacement = placement;
    *this = read;
}
