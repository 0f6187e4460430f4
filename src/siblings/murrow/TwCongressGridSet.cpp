/*
 * Ties the columns of a land-grid row to the recordset's members, nine as text and the polygon id
 * as a long, in the order the members are declared.
 */
#include "siblings/murrow/TwCongressGridSet.h"

void CTwCongressGridSet::DoFieldExchange(CFieldExchange* pFX)
{
    RFX_Text(pFX, "Range", m_strRange);
    RFX_Text(pFX, "Range Dir", m_strRangeDir);
    RFX_Text(pFX, "Section", m_strSection);
    RFX_Text(pFX, "Township", m_strTownship);
    RFX_Text(pFX, "Spare", m_strSpare);
    RFX_Text(pFX, "Township Dir", m_strTownshipDir);
    RFX_Text(pFX, "Meridian", m_strMeridian);
    RFX_Text(pFX, "Quarter", m_strQuarter);
    RFX_Text(pFX, "Lot", m_strLot);
    RFX_Long(pFX, "POLYGON ID", m_lPolygonID);
}
