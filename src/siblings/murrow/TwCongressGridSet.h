// CTwCongressGridSet: the land-grid description of polygons (table LandGrid).
#pragma once

#include "platform/mfc/Database.h"

/// One land-grid polygon per row, found by "POLYGON ID" through the filter.
class CTwCongressGridSet : public CRecordset
{
public:
    explicit CTwCongressGridSet(CDatabase* db = nullptr) : CRecordset(db) {}

    CString GetDefaultSQL() override { return "LandGrid"; }
    void DoFieldExchange(CFieldExchange* pFX) override;

    // The text members, in this order.
    CString m_strRange;
    CString m_strRangeDir;
    CString m_strSection;
    CString m_strTownship;
    CString m_strSpare; ///< not used
    CString m_strTownshipDir;
    CString m_strMeridian;
    CString m_strQuarter;
    CString m_strLot;
    long m_lPolygonID = 0;
};
