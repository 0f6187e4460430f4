/*
 * Loads zone names, their attributes and per-well values from the project database into memory,
 * and answers lookups from there. LoadZonesAndAttributes fills the zone lists. LoadAttributeValues
 * fills one table for a single attribute and zone, together with an index by well. A caller loads
 * that pair, gets a position from FindWell and passes it to COVTable::GetValue with the same
 * attribute and zone.
 */
#include "siblings/norvel/DataInterface.h"

#include "platform/mfc/Database.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr double kNoValue = 9999999999.99;

} // namespace

void CZoneAttributes::GetAttributeArray(const char* zone, CStringArray& names) const
{
    names.RemoveAll();
    const auto it = m_attributes.find(zone ? zone : "");
    if (it == m_attributes.end())
        return;
    for (const auto& n : it->second)
        names.Add(n);
}

double COVTable::GetValue(const char* attribute, const char* zone, int index) const
{
    // The names must match the loaded pair exactly, so an index kept from an earlier load cannot
    // silently read another attribute's values.
    if (m_strAttribute != (attribute ? attribute : "") || m_strZone != (zone ? zone : "") || index < 0 ||
        index >= static_cast<int>(m_values.size()))
        return kNoValue;
    return m_values[static_cast<size_t>(index)];
}

BOOL CDataInterface::LoadZonesAndAttributes()
{
    m_zones.clear();
    m_attributes.m_attributes.clear();
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return FALSE;
    try {
        CRecordset rs(db);
        rs.Open(CRecordset::forwardOnly, "SELECT \"Zone\", \"Attribute\" FROM Zones ORDER BY rowid");
        for (; !rs.IsEOF(); rs.MoveNext()) {
            CString zone, attribute;
            rs.GetFieldValue(short(0), zone);
            rs.GetFieldValue(short(1), attribute);
            auto& list = m_attributes.m_attributes[zone.str()];
            // An empty list means the zone is new, so this test must come before the attribute is
            // added. Rows (A, x), (B, y), (A, z) give the zones A, B and the list x, z for A.
            if (list.empty())
                m_zones.push_back(zone);
            list.push_back(attribute);
        }
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        // MFC exceptions caught by pointer must be released with Delete.
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void CDataInterface::GetAllZones(CStringArray& zones) const
{
    zones.RemoveAll();
    for (const auto& z : m_zones)
        zones.Add(z);
}

BOOL CDataInterface::LoadAttributeValues(const char* attribute, const char* zone)
{
    // Index and values are cleared together because the index holds positions in the value list.
    m_wellIndex.clear();
    m_table.m_values.clear();
    m_table.m_strAttribute = attribute;
    m_table.m_strZone = zone;
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return FALSE;
    try {
        CRecordset rs(db);
        rs.Open(CRecordset::forwardOnly,
                ("SELECT \"Well ID\", \"Value\" FROM ZoneValues WHERE \"Zone\" = " + SqlMarker::Value(zone ? zone : "") +
                 " AND \"Attribute\" = " + SqlMarker::Value(attribute ? attribute : "") + " ORDER BY \"Well ID\"")
                    .c_str());
        for (; !rs.IsEOF(); rs.MoveNext()) {
            CString id, value;
            rs.GetFieldValue(short(0), id);
            rs.GetFieldValue(short(1), value);
            // Only the first row of a well counts; a later one would move its index away from the
            // value already stored.
            if (m_wellIndex.count(id.str()))
                continue;
            // The list's size before the push is the position the new value takes, so this line
            // must stay ahead of push_back.
            m_wellIndex[id.str()] = static_cast<int>(m_table.m_values.size());
            // A null value still takes a position, so FindWell succeeds for that well and GetValue
            // returns kNoValue.
            m_table.m_values.push_back(rs.IsFieldNullByIndex(1) ? kNoValue : std::atof(value));
        }
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

BOOL CDataInterface::FindWell(const char* wellId, int& index) const
{
    const auto it = m_wellIndex.find(wellId ? wellId : "");
    // On failure index keeps whatever the caller had in it.
    if (it == m_wellIndex.end())
        return FALSE;
    index = it->second;
    return TRUE;
}
