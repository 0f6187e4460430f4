/*
 * Reads alias rows into a map keyed by alias, where each entry gathers its curves in row order;
 * the lookups then work on the map alone.
 */
#include "siblings/quillet/DWMProject.h"

#include "platform/mfc/Database.h"
#include "siblings/stravel/ORVDataFactory.h"

BOOL DWMProject::Load()
{
    // Entries are dropped before reading, so pointers from GetDefaultCurve do not outlive the next
    // Load. An error midway leaves the rows read so far.
    m_curves.clear();
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return FALSE;
    try {
        CRecordset rs(db);
        // Position gives the preference order within an alias; rowid settles ties.
        rs.Open(CRecordset::forwardOnly, "SELECT \"Alias\", \"Curve\" FROM CurveAliases ORDER BY \"Alias\", \"Position\", rowid");
        for (; !rs.IsEOF(); rs.MoveNext()) {
            CString alias, curve;
            rs.GetFieldValue(short(0), alias);
            rs.GetFieldValue(short(1), curve);
            // The first row of an alias makes its entry, later rows add to it.
            auto& entry = m_curves[alias.str()];
            entry.m_strName = alias;
            entry.m_curves.Add(curve);
        }
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

const CDWMDefaultCurve* DWMProject::GetDefaultCurve(const char* alias) const
{
    // A null alias is looked up as the empty name.
    const auto it = m_curves.find(alias ? alias : "");
    return it == m_curves.end() ? nullptr : &it->second;
}

void DWMProject::GetDefaultCurveNames(CStringArray& names) const
{
    names.RemoveAll();
    for (const auto& [name, curve] : m_curves)
        names.Add(curve.m_strName);
}
