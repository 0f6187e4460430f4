/*
 * Holds the settings of pie charts: their wedges, size, units and filter, and the columns a wedge
 * can be built on. The column map is shared by the whole process; the first factory constructed
 * fills it, and later ones find it ready. Lookups by label, and the legend text, read from that
 * map. Serialize writes one layout and reads the older ones by version number, replacing the wedge
 * list as it goes. The remaining helpers work out angles, the direction of the y axis, rounding
 * and the splitting of text.
 */
#include "renderers/PieFactory.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Archive.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/halvorn/ORVCurveDataFactory.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <algorithm>
#include <cmath>

// The schema number 1 is MFC's own; the layout version that Serialize tests is a separate integer
// it writes itself.
IMPLEMENT_SERIAL(CPieFactory, CObject, 1)

CProcessObject<CColumnMap, ProcessObjectRank::Caches> CPieFactory::m_ColumnMap;
CProcessObject<bool, ProcessObjectRank::Caches> CPieFactory::m_bIsAliased;
CProcessObject<CString, ProcessObjectRank::Caches> CPieFactory::m_strSource;
CProcessObject<int, ProcessObjectRank::Caches> CPieFactory::nRef;

// --- The column map -------------------------------------------------------------------------

namespace {

// One row of the tables below. The label doubles as the key under which the column is stored in
// the map.
struct ColumnRow
{
    const char* label;
    const char* alias; // null: the label
    const char* field; // null: empty for categories, the label for header columns
};

// Operator sets as their flags: o17 = 1-7, o1 = 1, o167 = 1, 6, 7, o18 = 1-8; second sets
// are 1-6, 8, 9 except for zone data (1).
void Operators(COperatorInfo& ops, int which)
{
    // The codes are not read digit by digit: 17 and 18 stand for ranges, 167 for three single
    // flags, and 1689 for 1 to 6 together with 8 and 9. An unlisted code leaves the set as it was.
    switch (which) {
    case 17: ops.SetFlags(1, 1, 1, 1, 1, 1, 1, 0, 0); break;
    case 1: ops.SetFlags(1, 0, 0, 0, 0, 0, 0, 0, 0); break;
    case 167: ops.SetFlags(1, 0, 0, 0, 0, 1, 1, 0, 0); break;
    case 18: ops.SetFlags(1, 1, 1, 1, 1, 1, 1, 1, 0); break;
    case 1689: ops.SetFlags(1, 1, 1, 1, 1, 1, 0, 1, 1); break;
    default: break;
    }
}

void Add(CColumnMap& map, const ColumnRow& row, int type, BYTE category, const BYTE flags[4], int ops, int ops2)
{
    CColumnInfo info;
    // With no field given, "TD" stores "TD" as its field because it is a header column, while
    // "Wells with cores" stores an empty one because it is a category.
    const char* field = row.field ? row.field : (category ? "" : row.label);
    info.Set(CString(row.alias ? row.alias : row.label), field, row.label, type, flags[0], flags[1], flags[2], flags[3],
             category);
    // The two sets belong to the two conditions a wedge can carry, so they may offer different
    // operators.
    Operators(info.m_Operators, ops);
    Operators(info.m_Operators2, ops2);
    map.SetAt(row.label, info);
}

} // namespace

// Loads the categories as type 3, then the header columns: texts as type 0, numbers as type 1 and
// dates as type 2. The four bytes chosen for each group are passed on to the column as its flags,
// in order.
void CPieFactory::FillColumnMap()
{
    static const BYTE f2[4] = {0, 1, 0, 0}, f12[4] = {1, 1, 0, 0}, f1234[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
    CColumnMap& m = m_ColumnMap;
    for (const char* label : {"Wells with protected data", "Wells with deviation surveys", "Wells with velocity surveys",
                              "Wells with raster logs", "Wells with microseismic"})
        Add(m, {label, nullptr, nullptr}, 3, 1, f2, 17, 1689);
    Add(m, {"Wells with production", nullptr, nullptr}, 3, 1, f12, 17, 1689);
    // The alias only changes what is shown; the column is still found under "Wells with tops".
    Add(m, {"Wells with tops", "Wells with tops (d = TVDSS)", nullptr}, 3, 1, f12, 17, 1689);
    Add(m, {"Wells with faults", "Wells with faults (d = TVDSS)", nullptr}, 3, 1, f12, 167, 1689);
    Add(m, {"Wells with production tests", "Wells with production tests  (v = P/Z)", nullptr}, 3, 1, f12, 17, 1689);
    Add(m, {"Wells with digital logs", nullptr, nullptr}, 3, 1, f12, 1, 1689);
    // This category names itself as its field, so the field is not left empty, and flag 1 is the
    // sole operator in both sets.
    Add(m, {"Wells with Zone Data", nullptr, "Wells with Zone Data"}, 3, 1, f12, 1, 1);
    for (const char* label :
         {"Wells with cores", "Wells with IPs", "Wells with perfs", "Wells with completions", "Wells with DSTs",
          "Wells with gas production", "Wells with oil production", "Wells with water production", "Wells with oil EUR",
          "Wells with oil remaining reserves", "Wells with gas EUR", "Wells with gas remaining reserves"})
        Add(m, {label, nullptr, nullptr}, 3, 1, f1234, 17, 1689);
    // These labels are passed as the field too, unlike the categories in the loop above.
    for (const char* label : {"Wells with workovers", "Wells with sidetracks", "Wells with subsequent work"})
        Add(m, {label, nullptr, label}, 3, 1, f2, 17, 1689);
    for (const char* label : {"Wells with mechanical data", "Wells with tubing data", "Wells with tubing equipment data"})
        Add(m, {label, nullptr, label}, 3, 1, none, 17, 1689);

    // The third entry is given where the field's name differs from the label: "Common Name" reads
    // "Common Well Name". Rows with null use the label for both.
    const ColumnRow texts[] = {{"Operator", nullptr, nullptr},
                               {"Status", nullptr, nullptr},
                               {"Common Name", nullptr, "Common Well Name"},
                               {"Country", nullptr, nullptr},
                               {"County", nullptr, nullptr},
                               {"Class", nullptr, "Classification"},
                               {"Parent type", nullptr, "Parent UWI Type"},
                               {"Parent well ID", nullptr, "Parent UWI"},
                               {"Permit #", nullptr, "Permit Number"},
                               {"Platform ID", nullptr, nullptr},
                               {"Reference", nullptr, "Datum Type"},
                               {"State/Prov", nullptr, "State"},
                               {"Water datum", nullptr, "Water Datum"},
                               {"#", nullptr, "Well Number"},
                               {"Name", nullptr, "Well Name"},
                               {"Fm at TD", nullptr, nullptr},
                               {"Lease Name", nullptr, nullptr},
                               {"Area", nullptr, nullptr},
                               {"District", nullptr, nullptr},
                               {"Field", nullptr, nullptr},
                               {"Alt ID", nullptr, "Alternate ID"},
                               {"Old ID", nullptr, nullptr},
                               {"User 1", nullptr, nullptr},
                               {"User 2", nullptr, nullptr}};
    for (const ColumnRow& row : texts)
        Add(m, row, 0, 0, f12, 17, 1689);
    const ColumnRow numbers[] = {{"Water depth", nullptr, "Water Depth"},
                                 {"Datum Elevation", nullptr, "Datum Elev"},
                                 {"Ground elev", nullptr, "Ground Elev"},
                                 {"Plugback depth", nullptr, "Plugback Depth"},
                                 {"TD", nullptr, nullptr}};
    // Numbers offer a single operator in the first set but the wide choice in the second.
    for (const ColumnRow& row : numbers)
        Add(m, row, 1, 0, f1234, 1, 1689);
    const ColumnRow dates[] = {{"Spud date", nullptr, "Spud Date"},
                               {"Comp. date", nullptr, "Comp Date"},
                               {"Permit date", nullptr, "Permit Date"},
                               {"Data date", nullptr, "Data Date"},
                               {"User date", nullptr, "User Date"}};
    // Dates have flag 8 in their first set, which the text columns lack.
    for (const ColumnRow& row : dates)
        Add(m, row, 2, 0, f12, 18, 1689);
}

// --- Life ---------------------------------------------------------------------------------------

CPieFactory::CPieFactory()
{
    // The project's default chart size, when it has extents.
    CMapScale scale;
    int symbolUnits = 71, mapUnits = 71;
    double symbolSize = 1.0, mapSize = 0.0, textHeight = 0.0;
    // A result of 0 means the sizes were found; with any other result the chart size and its unit
    // keep their initial values. The symbol size and text height are asked for only because the
    // call returns them as well.
    if (CEntityDesc::GetDefaultSizeParameters(COVProjectInfo::Path(), COVProjectInfo::ExtentsJr(2), scale, symbolUnits,
                                              symbolSize, mapSize, textHeight, mapUnits) == 0) {
        m_dMapSize = mapSize;
        m_eMapUnits = static_cast<mpMapSizeUnits>(mapUnits);
    }
    CORVCurveDataFactory::InitProject(true, true, 0);
    // The test on the count keeps later factories from filling the shared map again.
    if (m_ColumnMap->GetCount() == 0)
        FillColumnMap();
}

void CPieFactory::SetTransparency(LONG percent)
{
    // Values outside 0 to 100 are pulled to the nearer end: 150 becomes 100 and -5 becomes 0.
    m_nTransparency = std::clamp<LONG>(percent, 0, 100);
}

CString CPieFactory::GetMapUnitsAbbrev() const
{
    return CTLengthUnit(m_eMapUnits).getAbbreviation();
}

// --- Archive -----------------------------------------------------------------------------------

void CPieFactory::Serialize(CArchive& ar)
{
    // Both branches must keep the same order of fields. A new field goes at the end, with a higher
    // version number and a test for it in the loading branch, so that older archives still load.
    if (ar.IsStoring()) {
        ar << static_cast<int>(8);
        ar << static_cast<int>(m_bConstantAngle ? 1 : 0) << static_cast<int>(m_bDonuts ? 1 : 0);
        // Loading creates exactly this many wedges, so the count has to match the wedges written
        // after it.
        ar << static_cast<int>(m_WedgeInfoList.GetCount());
        for (POSITION pos = m_WedgeInfoList.GetHeadPosition(); pos;)
            if (CWedgeInfo* wedge = m_WedgeInfoList.GetNext(pos))
                wedge->Serialize(ar);
        ar << m_dMapSize << m_dMinSize;
        // The unit is stored in 16 bits and must be read back as a short, or everything after it
        // would shift.
        ar << static_cast<short>(static_cast<int>(m_eMapUnits) & 0xFFFF);
        ar << m_strAutoFieldSerializedName << m_strFilter;
        ar << static_cast<int>(m_nTransparency);
        return;
    }
    int version = 0, flag = 0;
    ar >> version;
    ar >> flag;
    m_bConstantAngle = flag != 0;
    // Layouts up to version 2 hold two more integers between the flags. They are read and dropped
    // to keep the stream in step.
    if (version <= 2) {
        int skipped = 0;
        ar >> skipped >> skipped;
    }
    ar >> flag;
    m_bDonuts = flag != 0;
    int count = 0;
    ar >> count;
    // A loaded definition holds the stored wedges only.
    m_WedgeInfoList.DeleteAll();
    for (int i = 0; i < count; ++i) {
        // The pointer owns the wedge while it loads, so an exception from the archive does not
        // leak it; after release the list owns it.
        auto wedge = std::make_unique<CWedgeInfo>();
        wedge->Serialize(ar);
        m_WedgeInfoList.AddTail(wedge.release());
    }
    // Each test adds what its version brought in. Version 5, for example, has the sizes and the
    // unit but no field name, filter or transparency. Up to version 3 the sizes keep the values
    // the factory already has.
    if (version > 3)
        ar >> m_dMapSize >> m_dMinSize;
    short units = 71;
    if (version > 4)
        ar >> units;
    m_eMapUnits = static_cast<mpMapSizeUnits>(static_cast<int>(units));
    // Both texts are cleared first, so an older layout does not leave the previous definition's
    // text behind.
    m_strAutoFieldSerializedName.Empty();
    m_strFilter.Empty();
    if (version > 5)
        ar >> m_strAutoFieldSerializedName;
    if (version > 6)
        ar >> m_strFilter;
    int transparency = 0;
    if (version > 7)
        ar >> transparency;
    m_nTransparency = transparency;
}

// Only the wedges and the filter count here. A different size, unit, transparency or donut setting
// does not ask for a new query.
bool CPieFactory::ChangesRequireRequery(const CPieFactory& other) const
{
    // Both always hold a wedge list.
    return m_WedgeInfoList != other.m_WedgeInfoList || m_strFilter != other.m_strFilter;
}

CString CPieFactory::GetAliasField(const char*, const char* label) const
{
    // The lookup goes by label alone. An unknown label gives an empty string, and so does a
    // category stored without a field.
    const CColumnInfo* info = m_ColumnMap->Find(label);
    return info ? info->m_strField : CString();
}

CString CPieFactory::GetFieldAlias(const char* table, const char* field)
{
    return m_QueryBuilder.GetFieldAlias(table, field);
}

// --- Helpers ------------------------------------------------------------------------------------

float CPieFactory::GetPieAngle(const CRect& pie, const POINT* point) const
{
    if (!point)
        return 0.0f;
    // The angle is in degrees, clockwise from straight up, with y growing downwards: right of the
    // centre is 90, below it 180, left of it -90 and lower left 225. Results run from -90 to just
    // under 270.
    const int cx = pie.left + (pie.right - pie.left) / 2;
    const int cy = pie.top + (pie.bottom - pie.top) / 2;
    const double dx = point->x - cx, dy = point->y - cy;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0)
        return 0.0f; // the centre has no direction
    // The arcsine of 1 is a quarter turn, so this turns radians into degrees. The arcsine cannot
    // tell the upper half from the lower, which the next line settles by comparing y.
    const double a = std::asin(dx / length) * 90.0 / std::fabs(std::asin(1.0));
    return static_cast<float>(cy >= point->y ? a : 180.0 - a);
}

// Gives 1 when the y extents of window and viewport have the same sign and -1 when they differ; an
// extent of 0 counts as positive, and no device context gives 1.
int CPieFactory::GetYFlip(CDC* dc)
{
    if (!dc)
        return 1;
    const CSize window = dc->GetWindowExt();
    const CSize viewport = dc->GetViewportExt();
    const int w = window.cy < 0 ? -1 : 1, v = viewport.cy < 0 ? -1 : 1;
    return w / v;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int CPieFactory::RoundToInt(double value)
{
    return static_cast<int>(value > 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5));
}

// A piece is added when its separator is met: "a,b," split at commas gives "a" and "b" and returns
// 2. Neighbouring separators give an empty piece. The list is emptied first, and null text leaves
// it empty with a result of 0.
int CPieFactory::SplitDelimList(const char* text, char separator, CStringList& list)
{
    list.RemoveAll();
    const std::string copy = text ? text : "";
    size_t start = 0;
    for (size_t at = copy.find(separator); at != std::string::npos; at = copy.find(separator, start)) {
        list.AddTail(CString(copy.substr(start, at - start).c_str()));
        start = at + 1;
    }
    return static_cast<int>(list.GetCount());
}
