/*
 * Supplies the choices for an ellipse layer and turns a layer definition into a query. Lists of
 * zones, streams, attributes and units are built from the database and the zone data interface,
 * cached in the helper and used again by the IsValid methods. BuildSQL writes the statement in the
 * Oracle or the Sybase dialect, while BuildRequest puts the same choices into a structured
 * request. The last zone and attribute looked up and the alias counters are shared by the whole
 * process, not held per helper. The data interface can be null, so it is tested before use.
 */
#include "renderers/DrainageEllipseDataHelper.h"

#include "renderers/DrainageEllipse.h"

#include "frame/ProcessObjects.h"
#include "platform/mfc/Database.h"
#include "platform/mfc/Exception.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/norvel/DataInterface.h"
#include "siblings/quintor/ORVSLManagerInitializer.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Variant = CDrainageEllipseVariant;
using Definition = CDrainageEllipseLayerDefinition;

// A text placed between single quotes of a statement.
CString Quoted(const CString& text)
{
    // O'Neil becomes O''Neil, which the database reads back as one quote. Call it once per text; a
    // second call would double the quotes again.
    CString out = text;
    out.Replace("'", "''");
    return out;
}

// The zone without its leading '<' and trailing '>'.
CString Trimmed(const CString& zone)
{
    // "<All Zones>" gives "All Zones", and a name without brackets comes back unchanged. Testing
    // begin < end first stops the loops on a text made of brackets alone, which gives an empty
    // name.
    int begin = 0, end = zone.GetLength();
    while (begin < end && zone[begin] == '<')
        ++begin;
    while (end > begin && zone[end - 1] == '>')
        --end;
    return zone.Mid(begin, end - begin);
}

// Tells the streams whose all-zones subselects refer to table b, so that BuildSQL_Oracle knows
// when to join it.
bool IsEURStream(const CString& v)
{
    return v == "EUR Oil" || v == "EUR Gas" || v == "Reserves Gas" || v == "Reserves Oil";
}

// Alias counters of the two dialects: process-wide, reset with the process objects.
CProcessObject<int, ProcessObjectRank::Caches> g_nOracleAlias;
// Several attribute columns can stand in one statement, and counting up gives each its own name.
CProcessObject<int, ProcessObjectRank::Caches> g_nSybaseAlias;

// The zone and attribute of the last value lookup.
CString& LastZone()
{
    static CString zone;
    return zone;
}
// Together with the zone this says which values the data interface has loaded. Being static it
// serves every helper, so a lookup through one changes what another finds loaded.
CString& LastAttribute()
{
    static CString attribute;
    return attribute;
}

// In the order of CDrainageEllipseLimits::Parameter. These name the columns of typed values;
// attribute columns get a counted ZoneAtt name instead.
const char* const kParameterNames[6] = {"NetThickness", "Porosity", "Sw", "BoBg", "Ratio", "Orientation"};

} // namespace

// --- CSortStringArray --------------------------------------------------------------------------

void CSortStringArray::Sort()
{
    // Nothing to order with fewer than two entries.
    if (GetSize() < 2)
        return;
    bool swapped = true;
    // Passes go on until one makes no swap. "c", "A", "b" becomes "A", "b", "c" in the first pass,
    // and the second finds nothing to do.
    while (swapped) {
        swapped = false;
        for (INT_PTR i = 0; i + 1 < GetSize(); ++i) {
            // Only a strictly greater entry moves, so names that differ only in case keep their
            // order. Swapping equal ones too would never let the loop end.
            if (ElementAt(i).CompareNoCase(ElementAt(i + 1)) > 0) {
                CString keep = ElementAt(i);
                ElementAt(i) = ElementAt(i + 1);
                ElementAt(i + 1) = keep;
                swapped = true;
            }
        }
    }
}

// --- Construction ------------------------------------------------------------------------------

CDrainageEllipseDataHelper::CDrainageEllipseDataHelper()
{
    // Fetched from the manager, not created here, so the destructor does not delete it.
    m_pDataInterface = CORVSLManagerInitializer::GetZoneDataInterface();
    if (m_pDataInterface)
        m_pDataInterface->LoadZonesAndAttributes();
    // The spelling must match the comparisons in BuildSQL_Oracle and BuildSQL_Sybase; a stream
    // they do not know gets no value column.
    for (const char* stream : {"Cum Oil", "Cum Gas", "EUR Oil", "EUR Gas", "Reserves Oil", "Reserves Gas"})
        m_ProducingStreams.Add(stream);
    // Area factors give square feet, volume factors barrels (5.614583 cubic feet each).
    m_Units = {
        {"Acres", 0, 0, 43560.0},
        {"Hectares", 1, 0, 107639.104},
        {"Square feet", 0, 0, 1.0},
        {"Square kilometers", 1, 0, 10763910.4},
        {"Square miles", 0, 0, 27878400.0},
        {"Square yards", 0, 0, 9.0},
        {"Acre feet", 0, 1, 7758.36731},
        {"Barrels", 0, 1, 1.0},
        {"Billion cubic feet", 0, 1, 178107606.679},
        {"Cubic feet", 0, 1, 0.178107606},
        {"Cubic meters", 1, 1, 6.28981074},
        {"Cubic yards", 0, 1, 4.80890536},
        {"Gallons (US)", 0, 1, 0.0238095238},
        {"Liters", 1, 1, 0.00628981074},
        {"Million cubic feet", 0, 1, 178107.606},
        {"Thousand cubic feet", 0, 1, 178.107606},
        {"Thousand cubic meters", 1, 1, 6289.81074},
    };
}

CDrainageEllipseDataHelper::~CDrainageEllipseDataHelper()
{
    m_Units.clear();
    m_ProductionZones.RemoveAll();
    m_StrataledgerZones.RemoveAll();
    m_ProducingStreams.RemoveAll();
    m_AttributeCache.clear();
}

// --- Lists ----------------------------------------------------------------------------------------

CString CDrainageEllipseDataHelper::ArrayToString(const CStringArray& items)
{
    // Each item ends with a newline, the last one too: "A" and "B" give "A\nB\n", and an empty
    // array gives an empty text.
    CString text;
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
        text += items[i] + "\n";
    return text;
}

CString CDrainageEllipseDataHelper::GetProductionZoneList()
{
    // Built once and kept until InvalidateLists empties it. The first entry is added without any
    // source, so after this block the list is never empty.
    if (m_ProductionZones.IsEmpty()) {
        m_ProductionZones.Add("<All Zones>");
        if (CDatabase* db = CORVDataFactory::GetDatabase()) {
            const CString sql = CORVDataFactory::FormatSQL(1191, "PUBLIC");
            // With no statement text the database part is skipped and the interface zones still
            // follow.
            if (!sql.IsEmpty()) {
                CRecordset rs(db);
                try {
                    if (rs.Open(CRecordset::dynaset, sql, CRecordset::readOnly)) {
                        while (!rs.IsEOF()) {
                            CString zone;
                            rs.GetFieldValue(static_cast<short>(0), zone);
                            // The brackets mark a zone as coming from the database;
                            // IsValidProducingStream tells the two kinds apart by the leading '<'.
                            m_ProductionZones.Add("<" + zone + ">");
                            rs.MoveNext();
                        }
                    }
                } catch (CDBException* e) {
                    // A failed query is not reported: zones read before the error stay in the
                    // list. MFC exceptions are caught by pointer and must be released with Delete.
                    e->Delete();
                }
            }
        }
        if (m_pDataInterface) {
            CStringArray zones;
            m_pDataInterface->GetAllZones(zones);
            // Added as they come, without the brackets given to database zones.
            for (INT_PTR i = 0; i < zones.GetSize(); ++i)
                m_ProductionZones.Add(zones[i]);
        }
    }
    return ArrayToString(m_ProductionZones);
}

void CDrainageEllipseDataHelper::FillStrataledgerZones()
{
    // A filled list is kept as it is, and without an interface there is nothing to fill it from.
    if (!m_StrataledgerZones.IsEmpty() || !m_pDataInterface)
        return;
    CStringArray zones;
    m_pDataInterface->GetAllZones(zones);
    // An entry that is just "<" is left out here, though GetProductionZoneList keeps it.
    for (INT_PTR i = 0; i < zones.GetSize(); ++i)
        if (zones[i] != "<")
            m_StrataledgerZones.Add(zones[i]);
    m_bStrataledgerZonesFilled = true;
}

CString CDrainageEllipseDataHelper::GetStrataledgerZoneList()
{
    FillStrataledgerZones();
    // The leading newline gives the list a blank first line: zones A and B come out as "\nA\nB\n".
    return "\n" + ArrayToString(m_StrataledgerZones);
}

const CSortStringArray& CDrainageEllipseDataHelper::Attributes(const CString& zone)
{
    // The names of a zone are fetched and sorted once. The returned reference points to a heap
    // object, so zones added later do not move it, but InvalidateSLLists destroys it.
    auto found = m_AttributeCache.find(zone);
    if (found != m_AttributeCache.end())
        return *found->second;
    auto names = std::make_unique<CSortStringArray>();
    if (m_pDataInterface) {
        CStringArray all;
        m_pDataInterface->GetAttributeObject()->GetAttributeArray(zone, all);
        // Names that begin with '<' are dropped. The test for an empty name comes first so that
        // character 0 is not read from an empty text.
        for (INT_PTR i = 0; i < all.GetSize(); ++i)
            if (all[i].IsEmpty() || all[i][0] != '<')
                names->Add(all[i]);
        names->Sort();
    }
    // An empty list is cached too, so a zone without attributes is not asked for again.
    return *(m_AttributeCache[zone] = std::move(names));
}

CString CDrainageEllipseDataHelper::GetStrataledgerAttributeList(const CString& zone)
{
    return ArrayToString(Attributes(zone));
}

CString CDrainageEllipseDataHelper::GetUnitsList(int volumesOnly) const
{
    CString text;
    // With volumesOnly 0 both areas and volumes are listed, otherwise only volumes, in the order
    // of the table.
    for (const auto& unit : m_Units)
        if (!volumesOnly || unit.m_nVolume)
            text += unit.m_strName + "\n";
    return text;
}

// --- Units -------------------------------------------------------------------------------------

const CDrainageEllipseDataHelper::CDrainageEllipseUnitsHelper* CDrainageEllipseDataHelper::FindUnit(
    const CString& name) const
{
    // Exact and case-sensitive, so "acres" is not found. The pointer leads into m_Units and must
    // not outlive the helper.
    for (const auto& unit : m_Units)
        if (unit.m_strName == name)
            return &unit;
    return nullptr;
}

bool CDrainageEllipseDataHelper::IsUnitMetric(const CString& name) const
{
    const auto* unit = FindUnit(name);
    // An unknown unit counts as not metric, and in the next method as not a volume.
    return unit && unit->m_nMetric;
}

bool CDrainageEllipseDataHelper::IsUnitAVolume(const CString& name) const
{
    const auto* unit = FindUnit(name);
    return unit && unit->m_nVolume;
}

double CDrainageEllipseDataHelper::GetUnitsConversion(const CString& name) const
{
    const auto* unit = FindUnit(name);
    // The factor multiplies: 2 acres give 2 * 43560 = 87120 square feet. An unknown unit gives
    // 1.0, which leaves the value unchanged.
    return unit ? unit->m_dFactor : 1.0;
}

// --- Validity ------------------------------------------------------------------------------------

bool CDrainageEllipseDataHelper::IsValidProducingZone(const CString& zone)
{
    // Called only for its effect of filling the list; the text it returns is dropped.
    if (m_ProductionZones.IsEmpty())
        GetProductionZoneList();
    for (INT_PTR i = 0; i < m_ProductionZones.GetSize(); ++i)
        if (m_ProductionZones[i] == zone)
            return true;
    return false;
}

// Does not fill the list itself, as it is const. FillStrataledgerZones or GetStrataledgerZoneList
// must have run before, else every zone is answered with false.
bool CDrainageEllipseDataHelper::IsValidStrataledgerZone(const CString& zone) const
{
    for (INT_PTR i = 0; i < m_StrataledgerZones.GetSize(); ++i)
        if (m_StrataledgerZones[i] == zone)
            return true;
    return false;
}

bool CDrainageEllipseDataHelper::IsValidDBStream(const CString& stream) const
{
    for (INT_PTR i = 0; i < m_ProducingStreams.GetSize(); ++i)
        if (m_ProducingStreams[i] == stream)
            return true;
    return false;
}

bool CDrainageEllipseDataHelper::IsValidStrataledgerAttribute(const CString& zone, const CString& attribute)
{
    // Leaves before Attributes is called, so no cache entry is made for an empty zone.
    if (zone.IsEmpty())
        return false;
    const CSortStringArray& names = Attributes(zone);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i] == attribute)
            return true;
    return false;
}

bool CDrainageEllipseDataHelper::IsValidProducingStream(const CString& zone, const CString& stream)
{
    // A bracketed zone such as "<All Zones>" takes one of the six fixed streams; any other zone
    // must have the stream among its own attributes. An empty zone goes the second way and fails
    // there.
    if (!zone.IsEmpty() && zone[0] == '<')
        return IsValidDBStream(stream);
    return IsValidStrataledgerAttribute(zone, stream);
}

// --- Invalidation ------------------------------------------------------------------------------

void CDrainageEllipseDataHelper::InvalidateSL()
{
    CDataInterface* current = CORVSLManagerInitializer::GetZoneDataInterface();
    // Zones and attributes are loaded again only when the manager hands out another interface;
    // with the same one nothing happens.
    if (current != m_pDataInterface) {
        m_pDataInterface = current;
        if (m_pDataInterface)
            m_pDataInterface->LoadZonesAndAttributes();
    }
}

void CDrainageEllipseDataHelper::InvalidateSLLists()
{
    // Ends the life of the lists that Attributes returned, so no reference to one may be held
    // across this call.
    m_AttributeCache.clear();
}

void CDrainageEllipseDataHelper::InvalidateLists()
{
    InvalidateSLLists();
    // The next GetProductionZoneList or IsValidProducingZone reads the zones again.
    m_ProductionZones.RemoveAll();
}

// --- Values --------------------------------------------------------------------------------------

double CDrainageEllipseDataHelper::GetStrataledgerValue(const CString& wellId, const CString& zone,
                                                        const CString& attribute)
{
    // Returned when there is no interface or it does not find the well; callers must compare with
    // this number before using the result.
    constexpr double kUnknown = 9999999999.99;
    // A new zone empties the remembered attribute, so the same attribute name in another zone
    // differs below and is loaded again.
    if (zone != LastZone()) {
        LastZone() = zone;
        LastAttribute().Empty();
    }
    if (attribute != LastAttribute()) {
        // Values are loaded for a whole attribute and zone, so asking well after well for the same
        // pair loads just once.
        if (m_pDataInterface)
            m_pDataInterface->LoadAttributeValues(attribute, zone);
        LastAttribute() = attribute;
    }
    if (!m_pDataInterface)
        return kUnknown;
    // FindWell sets the index, which then picks the well's entry in the value table.
    int index = 0;
    if (!m_pDataInterface->FindWell(wellId, index))
        return kUnknown;
    return m_pDataInterface->GetWAZTable()->GetValue(attribute, zone, index);
}

void CDrainageEllipseDataHelper::SetStrataledgerWellList(const CStringArray* wells)
{
    // The texts are copied because the caller may change its array in place; comparing pointers
    // would not show that. A null list counts as empty.
    std::vector<CString> now;
    if (wells)
        for (INT_PTR i = 0; i < wells->GetSize(); ++i)
            now.push_back(wells->GetAt(i));
    // Any change of the list (not only of its length) makes the next lookup load again.
    if (m_pWellList && now != m_HeldWells)
        GetStrataledgerValue("reload", "reload", "reload");
    // Only the pointer is stored, and the destructor does not free it; the array stays the
    // caller's.
    m_pWellList = wells;
    m_HeldWells = std::move(now);
}

// --- Query texts ----------------------------------------------------------------------------

CString CDrainageEllipseDataHelper::FormatDouble(double value)
{
    CString text;
    // Three decimals, so 0.2 becomes "0.200" and 0.0004 becomes "0.000".
    text.Format("%.3lf", value);
    return text;
}

bool CDrainageEllipseDataHelper::IsPlainNumber(const CString& text)
{
    // The character test comes first because strtod alone would also take forms such as "1e5" or
    // "inf".
    if (text.IsEmpty() || !CDrainageEllipseVariant(text, CDrainageEllipseVariant::vtUserDefined).IsNumeric())
        return false;
    char* end = nullptr;
    std::strtod(text.GetString(), &end);
    // The whole text must be used up. For "1-2" strtod stops at the '-', and for "-" it reads
    // nothing, so both are refused although IsNumeric lets them pass.
    return end && *end == '\0' && end != text.GetString();
}

CString CDrainageEllipseDataHelper::SourcePriorityList()
{
    CORVUserDefaultsImpl* defaults = CORVDataInitializer::GetUserDefaults();
    // Without user defaults the name is empty, and the statements are still built with it.
    return defaults ? defaults->m_strSourcePriorityList : CString();
}

CString CDrainageEllipseDataHelper::BuildSQL(const Definition& definition, const CString& wellTable)
{
    // The project kind alone picks the dialect. Either builder returns an empty text when a number
    // it must place unquoted is not plain, so callers must test for that.
    return COVProjectInfo::IsKVProject() ? BuildSQL_Oracle(definition, wellTable)
                                         : BuildSQL_Sybase(definition, wellTable);
}

// The all-zones form. The innermost select finds the lowest ID among the sources that have a value
// for the well and zone, and the next one turns that ID into a source name. The outer sum is there
// because the statement groups by well.
CString CDrainageEllipseDataHelper::AppendEURSQL_Oracle(const char* aggregate, const char* column, const CString& list,
                                                        const char* alias)
{
    const CString c = column;
    const CString l = Quoted(list);
    return CString("sum((SELECT ") + aggregate + "(c." + c + ") FROM PDM_ECON_ONELINE c " +
           "WHERE PDEN_ID = a.WELL_ID AND c.PDEN_TYPE = 'WELL' AND " +
           "c.DATA_SOURCE = (SELECT \"Source\" FROM ORV_HIERARCHICAL_SOURCES e WHERE " + "e.\"List Name\" = '" + l +
           "' and e.\"ID\" = (" + "SELECT min(f.\"ID\") from ORV_HIERARCHICAL_SOURCES f, PDM_ECON_ONELINE g " +
           "WHERE g.DATA_SOURCE = f.\"Source\" AND g.PDEN_ID = a.WELL_ID AND " + "g." + c +
           " is not null and g.ZONE_NAME=b.strat_unit_name)))) as \"" + alias + "\",";
}

// The single-zone form, without an aggregate. The zone argument is not used: the subselect follows
// b.STRAT_UNIT_NAME, which BuildSQL_Oracle limits to the wanted zone in its WHERE clause.
CString CDrainageEllipseDataHelper::AppendEURSQL_Oracle(const char*, const char* column, const CString& list,
                                                        const CString&, const char* alias)
{
    const CString c = column;
    const CString l = Quoted(list);
    return CString("(SELECT c.") + c + " FROM PDM_ECON_ONELINE c " +
           "WHERE PDEN_ID = a.WELL_ID AND c.PDEN_TYPE = 'WELL' AND b.STRAT_UNIT_NAME = c.ZONE_NAME AND " +
           "c.DATA_SOURCE = (SELECT \"Source\" FROM ORV_HIERARCHICAL_SOURCES e WHERE " + "e.\"List Name\" = '" + l +
           "' and e.\"ID\" = (" + "SELECT min(f.\"ID\") from ORV_HIERARCHICAL_SOURCES f, PDM_ECON_ONELINE g " +
           "WHERE g.DATA_SOURCE = f.\"Source\" AND g.PDEN_ID = a.WELL_ID AND " + "g." + c +
           " is not null and g.ZONE_NAME=b.strat_unit_name))) as \"" + alias + "\",";
}

CString CDrainageEllipseDataHelper::AddStrataledgerEntry_Oracle(bool aggregate, CString zone, const CString& attribute,
                                                                const CString& def)
{
    // The zone "Well" is looked up under the name "Strataledger"; the parameter is taken by value
    // so that it can be replaced here.
    if (zone == "Well")
        zone = "Strataledger";
    const CString z = Quoted(zone);
    const CString r = Quoted(attribute);
    CString entry = aggregate ? "avg(" : "";
    // The value is selected twice, once to test and once to return. A negative value fails the
    // test, and so does NULL, so both give def: with def "0.200", a stored -1 comes out as 0.200.
    entry += "case when (SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM ORV_WELL_ZONE_INTRVL_VALUE b WHERE b.WELL_UWI = "
             "a.WELL_UWI and b.ZONE_NAME = '" + z + "' and b.ZATTRIBUTE_NAME = '" + r + "') >= 0 then " +
             "(SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM ORV_WELL_ZONE_INTRVL_VALUE b WHERE b.WELL_UWI = a.WELL_UWI and " +
             "b.ZONE_NAME = '" + z + "' and b.ZATTRIBUTE_NAME = '" + r + "') " + "else " + def + " end";
    if (aggregate)
        entry += ")";
    CString alias;
    // The number is taken before counting up: at 4 the column is ZoneAtt4 and the next one
    // ZoneAtt5.
    alias.Format("ZoneAtt%d", (*g_nOracleAlias)++);
    return entry + " as \"" + alias + "\",";
}

// The all-zones form. Tying f.ZONE_ID to c.ZONE_ID picks the source with the lowest ID for each
// zone on its own; the aggregate then runs over the zones.
CString CDrainageEllipseDataHelper::AppendEURSQL_Sybase(const char* aggregate, const char* column, const CString& list,
                                                        const char* alias)
{
    const CString c = column;
    const CString l = Quoted(list);
    return CString("(select ") + aggregate + "(c." + c + ") from " +
           "DBA.WELL_CALCULATED_VOLUMES as c, DBA.SOURCE_PRIORITY_LIST_MEMBER as d WHERE " + "c.SOURCE = d.SOURCE AND " +
           "d.LIST_NAME = '" + l + "' AND " + "c.UWI = a.UWI AND " + "c." + c + " is not null and " +
           "d.ID = (select min(g.ID) FROM WELL_CALCULATED_VOLUMES f, SOURCE_PRIORITY_LIST_MEMBER g, "
           "SOURCE_PRIORITY_LIST h " +
           "WHERE g.SOURCE = f.SOURCE AND h.LIST_NAME = '" + l + "' AND " + "f." + c +
           " is not NULL AND g.LIST_NAME = h.LIST_NAME and f.ZONE_ID = c.ZONE_ID and " + "f.UWI = a.UWI)) as '" +
           alias + "',";
}

// The single-zone form: the zone is fixed both in the rows read and in the search for the lowest
// source ID. The zone is quoted here, so it must be passed unquoted.
CString CDrainageEllipseDataHelper::AppendEURSQL_Sybase(const char* aggregate, const char* column, const CString& list,
                                                        const CString& zone, const char* alias)
{
    const CString c = column;
    const CString l = Quoted(list);
    const CString q = Quoted(zone);
    return CString("(select ") + aggregate + "(c." + c +
           ") from DBA.WELL_CALCULATED_VOLUMES as c, DBA.SOURCE_PRIORITY_LIST_MEMBER as d " +
           "WHERE c.SOURCE = d.SOURCE AND " + "d.LIST_NAME = '" + l + "' AND " + "c.UWI = a.UWI AND c.ZONE_ID = '" + q +
           "' AND " + "c." + c + " is not null AND " +
           "d.ID = (select min(g.ID) FROM dba.WELL_CALCULATED_VOLUMES f, SOURCE_PRIORITY_LIST_MEMBER g, "
           "SOURCE_PRIORITY_LIST h " +
           "WHERE g.SOURCE = f.SOURCE AND h.LIST_NAME = '" + l + "' AND " + "f." + c +
           " is not NULL AND g.LIST_NAME = h.LIST_NAME AND " + "f.UWI = a.UWI AND " + "f.ZONE_ID = '" + q + "')" +
           ") as \"" + alias + "\",";
}

// Follows the same rule as the Oracle form, with def for negative or NULL values, but has no
// aggregate since the Sybase statement does not group.
CString CDrainageEllipseDataHelper::AddStrataledgerEntry_Sybase(const CString& zone, const CString& attribute,
                                                                const CString& def)
{
    const CString z = Quoted(zone);
    const CString r = Quoted(attribute);
    CString alias;
    alias.Format("ZoneAtt%d", (*g_nSybaseAlias)++);
    return CString("case when (SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM WELL_ZONE_INTRVL_VALUE as b WHERE b.UWI = a.UWI ") +
           "and b.ZONE_NAME = '" + z + "' and b.ZATTRIBUTE_NAME = '" + r + "') >= 0 then " +
           "(SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM WELL_ZONE_INTRVL_VALUE as b WHERE b.UWI = a.UWI and " +
           "b.ZONE_NAME = '" + z + "' and b.ZATTRIBUTE_NAME = '" + r + "') " + "else " + def + " end as \"" + alias +
           "\",";
}

// Adds the six parameter columns in Parameter order. On false the text is left half extended, so
// callers must throw it away, as both builders do by returning an empty text.
bool CDrainageEllipseDataHelper::AppendParameters(CString& sql, const Definition& definition, bool oracle,
                                                  bool aggregate)
{
    const CString& p = definition.GetVariant(Definition::kParameterZone).GetValue();
    const CDrainageEllipseLimits& limits = definition.GetLimits();
    for (int i = 0; i < 6; ++i) {
        const Variant& v = definition.GetVariant(Definition::kNetThickness + i);
        if (v.IsType(Variant::vtStrataledgerAttribute)) {
            // Goes into the statement as bare text: either the formatted number, such as 0.200, or
            // the word NULL when the default is switched off.
            const CString def = limits.GetUseDefault(i) ? FormatDouble(limits.GetDefault(i)) : CString("NULL");
            sql += oracle ? AddStrataledgerEntry_Oracle(aggregate, p, v.GetValue(), def)
                          : AddStrataledgerEntry_Sybase(p, v.GetValue(), def);
        } else if (i < 4) {
            // The first four are placed as quoted literals, so a porosity of 0.2 becomes '0.2' as
            // Porosity, and the reader of the column gets text.
            sql += "'" + Quoted(v.GetValue()) + "' as " + kParameterNames[i] + ",";
        } else {
            // Ratio and orientation stand unquoted: only whole numbers are placed.
            if (!IsPlainNumber(v.GetValue()))
                return false;
            // A typed orientation is last and takes no comma, but an attribute entry in its place
            // ends with one; the callers therefore cut a trailing comma.
            sql += v.GetValue() + " as " + kParameterNames[i] + (i == 4 ? "," : "");
        }
    }
    return true;
}

CString CDrainageEllipseDataHelper::BuildSQL_Oracle(const Definition& definition, const CString& wellTable)
{
    const CString& z = definition.GetVariant(Definition::kZone).GetValue();
    const Variant& value = definition.GetVariant(Definition::kValue);
    const CString& v = value.GetValue();
    const CString zt = Trimmed(z);
    const CString l = SourcePriorityList();
    // Compared with the brackets on, so a zone plainly named "All Zones" is not taken for it.
    const bool allZones = z == "<All Zones>";
    bool constant = false;

    CString sql = "SELECT a.WELL_UWI as \"Well ID\",";
    // The BH pair is used only when both of its coordinates are set, otherwise the surface pair,
    // so one position never mixes the two. With grouping by well the columns must be aggregates,
    // hence avg; the rows of one well carry the same coordinates.
    if (allZones && !value.IsType(Variant::vtUserDefined)) {
        sql += "avg(decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_Y_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
               "a.WL_SURFACE_Y_COORDINATE, a.BH_Y_COORDINATE))) AS \"Latitude\",";
        sql += "avg(decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_X_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
               "a.WL_SURFACE_X_COORDINATE, a.BH_X_COORDINATE))) AS \"Longitude\",";
    } else {
        sql += "decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_Y_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
               "a.WL_SURFACE_Y_COORDINATE, a.BH_Y_COORDINATE)) AS \"Latitude\",";
        sql += "decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_X_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
               "a.WL_SURFACE_X_COORDINATE, a.BH_X_COORDINATE)) AS \"Longitude\",";
    }

    if (value.IsType(Variant::vtStrataledgerAttribute)) {
        sql += AddStrataledgerEntry_Oracle(allZones, z, v, "NULL");
    } else if (value.IsType(Variant::vtDatabase) && allZones) {
        // Over all zones the amounts are summed per well. The column names differ from the stream
        // names for reserves: "Reserves Oil" comes back as "Oil Reserves".
        if (v == "Cum Oil")
            sql += "sum((SELECT sum(c.VO_OIL_PROD) from PDM_PROD_CUMS c WHERE PDEN_ID = a.WELL_ID AND c.PDEN_TYPE = "
                   "'WELL')) as \"Cum Oil\",";
        else if (v == "Cum Gas")
            sql += "sum((SELECT sum(c.VO_GAS_PROD) from PDM_PROD_CUMS c WHERE PDEN_ID = a.WELL_ID AND c.PDEN_TYPE = "
                   "'WELL')) as \"Cum Gas\",";
        else if (v == "EUR Oil")
            sql += AppendEURSQL_Oracle("sum", "GROSS_ULT_OIL", l, "EUR Oil");
        else if (v == "Reserves Oil")
            sql += AppendEURSQL_Oracle("sum", "VO_RESERVES_OIL", l, "Oil Reserves");
        else if (v == "EUR Gas")
            sql += AppendEURSQL_Oracle("sum", "GROSS_ULT_GAS", l, "EUR Gas");
        else if (v == "Reserves Gas")
            sql += AppendEURSQL_Oracle("sum", "VO_RESERVES_GAS", l, "Gas Reserves");
    } else if (value.IsType(Variant::vtDatabase)) {
        // For one zone the subselects tie their rows to b.STRAT_UNIT_NAME, which the FROM clause
        // below supplies.
        if (v == "Cum Oil")
            sql += "(SELECT avg(c.VO_OIL_PROD) from PDM_PROD_CUMS c WHERE PDEN_ID = a.WELL_ID AND c.PDEN_TYPE = 'WELL' "
                   "AND b.STRAT_UNIT_NAME = c.ZONE_NAME) as \"Cum Oil\",";
        else if (v == "Cum Gas")
            sql += "(SELECT avg(c.VO_GAS_PROD) from PDM_PROD_CUMS c WHERE PDEN_ID = a.WELL_ID AND c.PDEN_TYPE = 'WELL' "
                   "AND b.STRAT_UNIT_NAME = c.ZONE_NAME) as \"Cum Gas\",";
        else if (v == "EUR Oil")
            sql += AppendEURSQL_Oracle("avg", "GROSS_ULT_OIL", l, zt, "EUR Oil");
        else if (v == "Reserves Oil")
            sql += AppendEURSQL_Oracle("avg", "VO_RESERVES_OIL", l, zt, "Oil Reserves");
        else if (v == "EUR Gas")
            sql += AppendEURSQL_Oracle("avg", "GROSS_ULT_GAS", l, zt, "EUR Gas");
        else if (v == "Reserves Gas")
            sql += AppendEURSQL_Oracle("avg", "VO_RESERVES_GAS", l, zt, "Gas Reserves");
    } else {
        // The constant stands unquoted in the statement, so anything but a plain number ends the
        // build with an empty text.
        if (!IsPlainNumber(v))
            return CString();
        sql += v + " as \"Constant\",";
        constant = true;
    }

    if (!AppendParameters(sql, definition, true, allZones))
        return CString();
    // Cuts the comma left by an attribute orientation; one before FROM would be a syntax error.
    if (!sql.IsEmpty() && sql[sql.GetLength() - 1] == ',')
        sql = sql.Left(sql.GetLength() - 1);

    if (!allZones && !constant) {
        // Table b is joined here to give the single-zone subselects their zone name; the brackets
        // are off because the table is compared with the bare name.
        sql += " FROM WELL_MASTER a,\tVC_STRATUNITNAME b ";
        sql += "WHERE WELL_UWI in (SELECT ID FROM " + wellTable + ") ";
        if (!z.IsEmpty())
            sql += "AND b.STRAT_UNIT_NAME = '" + Quoted(zt) + "';";
    } else {
        // Only the EUR and reserves subselects name b in this branch, so the other values do
        // without the join.
        sql += IsEURStream(v) ? " FROM WELL_MASTER a, VC_STRATUNITNAME b " : " FROM WELL_MASTER a ";
        // wellTable is placed as a name, not as a quoted text, and must be a table whose ID column
        // holds the wanted wells.
        sql += "WHERE a.WELL_UWI in (SELECT ID FROM " + wellTable + ") ";
        if (!constant)
            sql += "GROUP BY a.WELL_UWI, a.WELL_ID";
    }
    return sql;
}

CString CDrainageEllipseDataHelper::BuildSQL_Sybase(const Definition& definition, const CString& wellTable)
{
    const CString& z = definition.GetVariant(Definition::kZone).GetValue();
    const Variant& value = definition.GetVariant(Definition::kValue);
    const CString& v = value.GetValue();
    const CString zt = Trimmed(z);
    // For the places where the zone is pasted in directly. AppendEURSQL_Sybase quotes for itself
    // and gets zt; giving it this copy would turn O'Neil into four quotes instead of two.
    const CString qzt = Quoted(zt);
    const CString l = SourcePriorityList();
    const bool allZones = z == "<All Zones>";

    CString sql = "SELECT a.UWI as \"Well ID\",";
    // Both columns test both values, so a position comes wholly from b or wholly from the surface
    // fields of a.
    sql += "if b.OV_BASE_LONGITUDE is not null and b.OV_BASE_LATITUDE is not null then b.OV_BASE_LATITUDE else "
           "a.SURFACE_LATITUDE endif  AS \"Latitude\",";
    sql += "if b.OV_BASE_LATITUDE is not null and b.OV_BASE_LONGITUDE is not null then b.OV_BASE_LONGITUDE else "
           "a.SURFACE_LONGITUDE endif  AS \"Longitude\",";

    if (value.IsType(Variant::vtStrataledgerAttribute)) {
        sql += AddStrataledgerEntry_Sybase(z, v, "NULL");
    } else if (value.IsType(Variant::vtDatabase) && !allZones) {
        // Inside these subselects b means WellCumulativeProduction2 and hides the outer b, which
        // is the survey table. One value is taken for the zone, with NULL volumes left out.
        if (v == "Cum Oil")
            sql += "(select first(b.\"Cum Oil Volume\") from DBA.WellCumulativeProduction2 as b where a.UWI = "
                   "b.\"Well ID\" and (b.\"Cum Oil Volume\" is not null) and b.\"Zone Alias\" = '" + qzt +
                   "') as \"Cum Oil\",";
        else if (v == "Cum Gas")
            sql += "(select first(b.\"Cum Gas Volume\") from DBA.WellCumulativeProduction2 as b where a.UWI = "
                   "b.\"Well ID\" and (b.\"Cum Gas Volume\" is not null) and b.\"Zone Alias\" = '" + qzt +
                   "') as \"Cum Gas\",";
        else if (v == "EUR Oil")
            sql += AppendEURSQL_Sybase("first", "OIL_EUR", l, zt, "EUR Oil");
        else if (v == "Reserves Oil")
            sql += AppendEURSQL_Sybase("first", "OIL_RESERVES", l, zt, "Oil Reserves");
        else if (v == "EUR Gas")
            sql += AppendEURSQL_Sybase("first", "GAS_EUR", l, zt, "EUR Gas");
        else if (v == "Reserves Gas")
            sql += AppendEURSQL_Sybase("first", "GAS_RESERVES", l, zt, "Gas Reserves");
    } else if (value.IsType(Variant::vtDatabase)) {
        // The all-zones case sums within the subselect, so the statement itself needs no GROUP BY.
        if (v == "Cum Oil")
            sql += "(select sum(b.\"Cum Oil Volume\") from DBA.WellCumulativeProduction2 as b where a.UWI = "
                   "b.\"Well ID\" and (b.\"Cum Oil Volume\" is not null)) as \"Cum Oil\",";
        else if (v == "Cum Gas")
            sql += "(select sum(b.\"Cum Gas Volume\") from DBA.WellCumulativeProduction2 as b where a.UWI = "
                   "b.\"Well ID\" and (b.\"Cum Gas Volume\" is not null)) as \"Cum Gas\",";
        else if (v == "EUR Oil")
            sql += AppendEURSQL_Sybase("sum", "OIL_EUR", l, "EUR Oil");
        else if (v == "Reserves Oil")
            sql += AppendEURSQL_Sybase("sum", "OIL_RESERVES", l, "Oil Reserves");
        else if (v == "EUR Gas")
            sql += AppendEURSQL_Sybase("sum", "GAS_EUR", l, "EUR Gas");
        else if (v == "Reserves Gas")
            sql += AppendEURSQL_Sybase("sum", "GAS_RESERVES", l, "Gas Reserves");
    } else {
        if (!IsPlainNumber(v))
            return CString();
        sql += v + " as \"Constant\",";
    }

    if (!AppendParameters(sql, definition, false, false))
        return CString();
    if (!sql.IsEmpty() && sql[sql.GetLength() - 1] == ',')
        sql = sql.Left(sql.GetLength() - 1);
    // The coordinate columns above read b from this join, and only wells with a row in
    // WELL_DIR_SRVY are returned.
    sql += " FROM DBA.WELL as a, DBA.WELL_DIR_SRVY as b WHERE a.UWI = b.UWI and ";
    sql += "a.UWI in (SELECT ID FROM " + wellTable + ") ";
    return sql;
}

// Applies the same checks as the SQL builders. The request is filled as it goes, so after false it
// is partly set and must not be used.
bool CDrainageEllipseDataHelper::BuildRequest(const Definition& definition, const CString& wellTable,
                                              CORVDrainageRequest& request) const
{
    using Source = CORVDrainageRequest::Source;
    const Variant& value = definition.GetVariant(Definition::kValue);
    request.wellTable = wellTable;
    // Zone and texts are handed over as they stand, brackets included and quotes not doubled,
    // unlike in the SQL texts.
    request.zone = definition.GetVariant(Definition::kZone).GetValue();
    request.value = value.GetValue();
    if (value.IsType(Variant::vtDatabase)) {
        request.valueSource = Source::Database;
    } else if (value.IsType(Variant::vtStrataledgerAttribute)) {
        request.valueSource = Source::ZoneAttribute;
    } else {
        request.valueSource = Source::Constant;
        if (!IsPlainNumber(request.value))
            return false;
    }
    request.parameterZone = definition.GetVariant(Definition::kParameterZone).GetValue();
    const CDrainageEllipseLimits& limits = definition.GetLimits();
    for (int i = 0; i < 6; ++i) {
        const Variant& v = definition.GetVariant(Definition::kNetThickness + i);
        auto& p = request.parameters[i];
        p.text = v.GetValue();
        if (v.IsType(Variant::vtStrataledgerAttribute)) {
            p.source = Source::ZoneAttribute;
            // A default that is switched off is an empty text here, where AppendParameters writes
            // NULL.
            p.defaultValue = limits.GetUseDefault(i) ? FormatDouble(limits.GetDefault(i)) : CString();
        } else {
            p.source = Source::Constant;
            // Indexes 4 and 5 are ratio and orientation, which must be plain numbers; the four
            // before them are passed on unchecked, as AppendParameters does.
            if (i >= 4 && !IsPlainNumber(p.text))
                return false;
        }
    }
    request.sourcePriorityList = SourcePriorityList();
    return true;
}
