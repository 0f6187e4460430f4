/*
 * Reads project settings by name from the ProjectSettings table and answers questions that rest on
 * them. Both parameterless Load methods take the current database from CORVDataFactory, report a
 * database exception there and turn it into FALSE. GetProjectDepthUnit reads no settings itself
 * but asks the units object that CORVDataInitializer holds.
 */
#include "siblings/wendrake/ORVUserDefaults.h"

#include "platform/mfc/Database.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"

#include <cstdlib>

namespace {

// The value of one project setting; false when it is not set.
bool Setting(CDatabase& db, const char* name, CString& value)
{
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly,
            ("SELECT \"Value\" FROM ProjectSettings WHERE \"Name\" = " + SqlMarker::Value(name)).c_str());
    // A NULL value counts as not set, and value is left untouched in both cases.
    if (rs.IsEOF() || rs.IsFieldNullByIndex(0))
        return false;
    rs.GetFieldValue(short(0), value);
    return true;
}

} // namespace

BOOL CORVUserDefaultsImpl::Load()
{
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return FALSE;
    try {
        Load(*db);
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        // The exception was caught by pointer, so it has to be freed here, after its text has been
        // used.
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void CORVUserDefaultsImpl::Load(CDatabase& db)
{
    CString value;
    // atoi gives 0 for text that is not a number, and GetWorkoverTableName answers 0 with an empty
    // name.
    if (Setting(db, "Workover Table", value))
        m_nWorkoverTable = std::atoi(value);
    if (Setting(db, "Depth Reference", value))
        m_strDepthReference = value;
    if (Setting(db, "Source Priority List", value))
        m_strSourcePriorityList = value;
}

CString CORVUserDefaultsImpl::GetWorkoverTableName() const
{
    switch (m_nWorkoverTable) {
    case 1: return "Workovers";
    case 2: return "Workovers12";
    case 3: return "WorkoversCAP";
    default: return CString();
    }
}

BOOL CORVUnitsObjectImpl::Load()
{
    CDatabase* db = CORVDataFactory::GetDatabase();
    if (!db)
        return FALSE;
    try {
        CString value;
        // Any text other than the two spellings of metres, in either case, selects feet.
        if (Setting(*db, "Depth Unit", value))
            m_bDepthFeet = value.CompareNoCase("meters") != 0 && value.CompareNoCase("metres") != 0;
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

mpMapSizeUnits GetProjectDepthUnit()
{
    CORVUnitsObjectImpl* units = CORVDataInitializer::GetUnitsObject();
    // Feet is also the answer when there is no units object.
    return units && !units->DepthProjectIsFeet() ? mpMeters : mpFeet;
}
