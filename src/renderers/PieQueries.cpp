// The statements of pie wedges, the well filter, highlights, value lists and pie creation.
#include "renderers/PieFactory.h"

#include "renderers/ConditionalPie.h"
#include "renderers/SQLParser.h"

#include "frame/ProcessObjects.h"
#include "platform/com/OleDateTime.h"
#include "platform/mfc/Database.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/ebbrel/MainFilterObject.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/halvorn/ORVCurveDataFactory.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/norvel/DataInterface.h"
#include "siblings/quillet/DWMProject.h"
#include "siblings/quintor/ORVSLManagerInitializer.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/stravel/ORVTemporaryUWITable.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The database's null number.
constexpr double kNullCoordinate = -9.123e+19;

// The parser of filter values; it keeps no state.
const CSQLParser& Parser()
{
    static const CSQLParser parser;
    return parser;
}

bool IsNone(const CString& value)
{
    // "<ANY>" and "<Not Present>" do not count as none; callers test for them separately.
    return value.IsEmpty() || value == "<None>";
}

bool IsComparison(const CString& op)
{
    return op == "<" || op == "<=" || op == ">" || op == ">=";
}

CString UserText()
{
    return CORVDataInitializer::GetUserDefaults()->m_strDepthReference;
}

CString WorkoverTable()
{
    // Load runs on each call before the name is read, so a statement gets the table name the
    // defaults hold at that moment.
    CORVUserDefaultsImpl* defaults = CORVDataInitializer::GetUserDefaults();
    defaults->Load();
    return defaults->GetWorkoverTableName();
}

// Position of the first "group by", in any letter case; -1 when none.
int FindGroupBy(const CString& text)
{
    // Only a copy is lowered. The position found fits the original text, and callers insert
    // clauses there.
    CString lower = text;
    lower.MakeLower();
    return lower.Find("group by");
}

// A formation list as the data factory gives it ('a','b', inner quotes doubled) turned into
// bound values joined by commas.
CString BoundList(const CString& quoted)
{
    // Text outside quotes, such as the commas, is skipped. For 'a''b','c' the first value collects
    // a, a single quote and b, the second is c, and the result is the two bound values with a
    // comma between. Text without quotes gives an empty result.
    CString out;
    const std::string& s = quoted.str();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\'')
            continue;
        std::string value;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '\'') {
                // Two quotes in a row stand for one quote inside the value; a single one ends it.
                // The index moves past the second quote, so it is not taken for the end.
                if (i + 1 < s.size() && s[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            value += s[i];
        }
        out += (out.IsEmpty() ? "" : ",") + CORVDataFactory::BindValue(value.c_str());
    }
    return out;
}

// Whole number text (a coordinate); false for text that is not a number.
bool ParseNumber(const CString& text, double& value)
{
    const char* s = text.GetString();
    char* end = nullptr;
    // "12.5 " is accepted as 12.5, while "12a" and empty text are refused. value is written even
    // when the result is false, so callers use it only after true.
    value = std::strtod(s, &end);
    if (end == s)
        return false;
    while (*end == ' ')
        ++end;
    return *end == '\0';
}

} // namespace

// --- Base statements and conditions ---------------------------------------------------------

CString CPieFactory::GetSQL(const CString& label, bool notPresent)
{
    // Each row holds a statement number and two operator and value pairs. The isTrue and nullTrue
    // pair is used when notPresent is true, the other when it is false. For "Wells with cores"
    // that means NULL with " is" or 1 with " = ". The three equipment and mechanical rows test for
    // 0 instead of NULL.
    struct Row
    {
        int id;
        const char* isTrue;
        const char* isFalse;
        const char* nullTrue;
        const char* nullFalse;
        bool workover;
    };
    static const std::map<CString, Row> rows = {
        {"Wells with production", {1025, " is ", "=", "NULL", "1", false}},
        {"Wells with gas production", {1053, "is ", " = ", "NULL", "1", false}},
        {"Wells with oil production", {1054, " is ", " = ", "NULL", "1", false}},
        {"Wells with water production", {1055, " is ", " = ", "NULL", "1", false}},
        {"Wells with deviation surveys", {1026, "is ", " = ", "NULL", "1", false}},
        {"Wells with completions", {1029, " is ", " = ", "NULL", "1", false}},
        {"Wells with perfs", {1030, " is ", " = ", "NULL", "1", false}},
        {"Wells with velocity surveys", {1031, " is ", " = ", "NULL", "1", false}},
        {"Wells with cores", {1032, " is", " = ", "NULL", "1", false}},
        {"Wells with faults", {1034, " is", " = ", "NULL", "1", false}},
        {"Wells with DSTs", {1035, " is ", " = ", "NULL", "1", false}},
        {"Wells with IPs", {1036, " is ", " = ", "NULL", "1", false}},
        {"Wells with tops", {1033, " is ", " = ", "NULL", "1", false}},
        {"Wells with protected data", {1039, " is ", " = ", "NULL", "1", false}},
        {"Wells with oil EUR", {1072, " is ", " = ", "NULL", "1", false}},
        {"Wells with oil remaining reserves", {1073, " is ", " = ", "NULL", "1", false}},
        {"Wells with gas EUR", {1087, " is ", " = ", "NULL", "1", false}},
        {"Wells with gas remaining reserves", {1088, " is ", " = ", "NULL", "1", false}},
        {"Wells with production tests", {1077, " is ", " = ", "NULL", "1", false}},
        {"Wells with digital logs", {1509, " is ", " = ", "NULL", "1", false}},
        {"Wells with Zone Data", {1732, " is ", " = ", "NULL", "1", false}},
        {"Wells with workovers", {1805, " is ", " = ", "NULL", "1", true}},
        {"Wells with sidetracks", {1806, " is ", " = ", "NULL", "1", true}},
        {"Wells with subsequent work", {1807, " is ", " = ", "NULL", "1", true}},
        {"Wells with mechanical data", {1828, " = ", " = ", "0", "1", false}},
        {"Wells with tubing data", {1829, " = ", " = ", "0", "1", false}},
        {"Wells with tubing equipment data", {1830, " = ", " = ", "0", "1", false}},
        {"Wells with raster logs", {2033, " is ", " = ", "NULL", "1", false}},
        {"Wells with microseismic", {2034, " is ", " = ", "NULL", "1", false}},
    };
    // A label without a row, such as the field name of a well-header column, is put into statement
    // 1027 as it stands, and notPresent then has no effect.
    const auto it = rows.find(label);
    if (it == rows.end())
        return CORVDataFactory::FormatSQL(1027, label);
    const Row& r = it->second;
    const char* op = notPresent ? r.isTrue : r.isFalse;
    const char* value = notPresent ? r.nullTrue : r.nullFalse;
    // The workover rows need the configured table name as a third value, because their table is
    // not fixed in the statement.
    if (r.workover)
        return CORVDataFactory::FormatSQL(r.id, op, value, WorkoverTable());
    return CORVDataFactory::FormatSQL(r.id, op, value);
}

CString CPieFactory::GetSpecialFilter(const CString& label, const CString& op, const CString& value)
{
    static const std::map<CString, int> ids = {
        {"Wells with production", 1040},       {"Wells with completions", 1041},
        {"Wells with cores", 1042},            {"Wells with DSTs", 1043},
        {"Wells with IPs", 1044},              {"Wells with gas production", 1059},
        {"Wells with oil production", 1060},   {"Wells with water production", 1061},
        {"Wells with oil EUR", 1078},          {"Wells with oil remaining reserves", 1079},
        {"Wells with gas EUR", 1085},          {"Wells with gas remaining reserves", 1086},
        {"Wells with production tests", 1080}, {"Wells with faults", 1106},
        {"Wells with perfs", 1107}};
    // The choice of statement depends on m_bIsAliased, which is shared by the whole process.
    // CreatePies sets it for each wedge, so the answer fits the wedge whose value was tested last.
    if (label == "Wells with tops") {
        // The value is bound (an IN value is a list already), never quoted into the text.
        const CString v = op == "IN" ? value : CORVDataFactory::BindValue(value);
        return CORVDataFactory::FormatSQL(*m_bIsAliased ? 1677 : 1045, op, v);
    }
    // The operator given is not used here: value is turned into a curve list and matched with IN
    // at two places of the statement.
    if (label == "Wells with digital logs" || label == "Wells with raster logs") {
        const CSQLParser parser;
        const CString list = parser.GetDefaultCurveList(value);
        return CORVDataFactory::FormatSQL2(1508, "IN", list, "IN", list);
    }
    const auto it = ids.find(label);
    return it == ids.end() ? CString() : CORVDataFactory::FormatSQL(it->second, op, value);
}

CString CPieFactory::GetGreaterThanLessThanFilter(const CString& label, const CString& op, const CString& value)
{
    static const std::map<CString, int> ids = {
        {"Wells with cores", 1090},           {"Wells with production", 1091},
        {"Wells with completions", 1092},     {"Wells with IPs", 1093},
        {"Wells with tops", 1094},            {"Wells with oil production", 1095},
        {"Wells with gas production", 1096},  {"Wells with water production", 1097},
        {"Wells with DSTs", 1098},            {"Wells with gas EUR", 1099},
        {"Wells with gas remaining reserves", 1100}, {"Wells with oil remaining reserves", 1101},
        {"Wells with oil EUR", 1102},         {"Wells with production tests", 1103},
        {"Fm at TD", 1105},                   {"Wells with perfs", 1108}};
    const auto it = ids.find(label);
    if (it == ids.end())
        return CString();
    // Built in two steps: operator, value and depth reference first make an inner query, which is
    // then placed into the label's own statement. If the inner query comes back empty the result
    // is empty too, rather than a statement around nothing.
    const CString inner = CORVDataFactory::FormatSQL(1089, op, value, UserText());
    return inner.IsEmpty() ? CString() : CORVDataFactory::FormatSQL(it->second, inner);
}

CString CPieFactory::GetSpecialFilter2(const CString& label, const CString& op, const CString& value)
{
    static const std::map<CString, int> ids = {
        {"Wells with completions", 1047},     {"Wells with cores", 1048},
        {"Wells with DSTs", 1049},            {"Wells with IPs", 1050},
        {"Wells with perfs", 1051},           {"Wells with gas production", 1056},
        {"Wells with oil production", 1057},  {"Wells with water production", 1058},
        {"Wells with oil EUR", 1081},         {"Wells with gas EUR", 1082},
        {"Wells with oil remaining reserves", 1083}, {"Wells with gas remaining reserves", 1084}};
    const auto it = ids.find(label);
    return it == ids.end() ? CString() : CORVDataFactory::FormatSQL(it->second, op, value);
}

void CPieFactory::AddAOI(CString& query, bool noWhere, bool grouped) const
{
    if (COVProjectInfo::AoiName().IsEmpty())
        return;
    const CString clause =
        CORVDataFactory::FormatSQL(1499, noWhere ? "where" : "and", CORVDataFactory::TranslateAOIToViewName());
    if (clause.IsEmpty())
        return;
    // A WHERE clause has to stand before GROUP BY. When grouped is set but the query has no GROUP
    // BY, the position is -1 and the clause goes to the end like any other.
    const int at = grouped ? FindGroupBy(query) : -1;
    if (at >= 0)
        query.Insert(at, clause + " ");
    else
        query += clause;
}

CString CPieFactory::GetFilterQuery(CORVTemporaryUWITable* table) const
{
    if (!table)
        return CString();
    // The order is fixed: the definition is loaded, the temporary table is created, the filter
    // writes its wells into it, and only then can a clause name the table. The clause holds just
    // that name, so the caller must keep the table object until its statements have run.
    CMainFilterObject filter;
    filter.SetModuleID(1);
    // The engine takes only definitions inside the project's filter folder.
    if (!filter.LoadFilterDefinition(m_strFilter)) {
        AfxMessageBox("This file is not valid.  Filter Definition cannot be loaded.", MB_OK);
        return CString();
    }
    filter.SetCached(TRUE);
    if (!table->CreateTemporaryTable()) {
        AfxMessageBox("Create Temporary Table failed.  Filter cannot be used.", MB_OK);
        return CString();
    }
    if (!filter.ExecuteFilterFromASCII(table->GetTableName())) {
        AfxMessageBox("Execute Filter from ASCII failed.  Filter cannot be used.", MB_OK);
        return CString();
    }
    const CString name = table->GetTableName();
    if (name.IsEmpty()) {
        AfxMessageBox("No table name can be found.  Filter cannot be used.", MB_OK);
        return CString();
    }
    CString clause;
    // The project kind decides how the table is named: in quotes, or unquoted under the dba owner.
    if (COVProjectInfo::IsKVProject())
        clause.Format("\"Well ID\" in ( select \"ID\" from \"%s\")", name.GetString());
    else
        clause.Format("\"Well ID\" in ( select \"ID\" from dba.%s)", name.GetString());
    return clause;
}

namespace {
// Whether the pick depths were refreshed in this process.
CProcessObject<bool, ProcessObjectRank::Caches> g_bPicksUpdated;
}

void CPieFactory::UpdateAllPickTVDs()
{
    if (*g_bPicksUpdated)
        return;
    // A failed refresh is tried again by the next tops wedge.
    *g_bPicksUpdated = CORVDataFactory::UpdatePickTVDs() != FALSE;
}

CString CPieFactory::GetAttributeList(const char* zone) const
{
    CString list;
    CDataInterface* data = CORVSLManagerInitializer::GetZoneDataInterface();
    if (!data)
        return list;
    CStringArray names;
    data->GetAttributeObject()->GetAttributeArray(zone, names);
    // Names that begin with "<" are left out. The test for an empty name comes first, so that the
    // first character is read only when there is one.
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i].IsEmpty() || names[i][0] != '<')
            list += names[i] + "\n";
    return list;
}

// --- Category conditions --------------------------------------------------------------------

bool CPieFactory::ParseFilter(CString& value, CString& op, const CString& label) const
{
    // A wildcard wins over whatever operator was chosen: "San*" with "=" becomes "San%" with "LIKE
    // ". The IN and alias cases are therefore reached only by values without an asterisk.
    if (value.Find('*') >= 0) {
        value.Replace("*", "%");
        op = "LIKE ";
    } else if (op == "IN") {
        value = Parser().GetInList(value, nullptr);
    } else if (*m_bIsAliased && label == "Wells with tops" && op == "=") {
        // One aliased formation stands for several names, so an equals test is widened to IN over
        // all of them.
        op = "IN";
        const CString list = CORVDataFactory::GetAliasFormationList(value);
        // An empty alias list means the formation is no longer known. value is cleared and false
        // returned; CreatePies passes a copy, so it still has the wedge's own text for its
        // message.
        if (list.IsEmpty()) {
            value.Empty();
            return false;
        }
        // Each name is bound on its own. With the operator now IN, GetProportionalSpecialFilter
        // takes this text as a finished list and does not bind it again.
        value = " (" + BoundList(list) + ") ";
    }
    if (op.IsEmpty())
        op = "=";
    return true;
}

namespace {

// The second value of a wedge, read once so that its form can choose the statement. isDate goes
// with literal, isRange with range, first and second. When neither is set the caller uses the
// operator and value as they were given, as for a plain number.
struct SecondValue
{
    bool isDate = false;
    bool isRange = false;
    CString literal, range, first, second;
};

SecondValue ReadSecondValue(const CSQLParser& parser, const CString& op2, const CString& value2)
{
    SecondValue v;
    COleDateTime date;
    // A single date is recognised before the operator is looked at, so a range is tried only for
    // text that is not one date.
    if (CSQLParser::IsDate(value2, date)) {
        v.isDate = true;
        v.literal = parser.GetDateSQL(date, CString());
    } else if (op2 == "BETWEEN") {
        CString range;
        if (parser.GetDateRange(value2, &range)) {
            v.isRange = true;
            v.range = range;
        }
    }
    // Both ends are read whatever the form; callers use them only when isRange is set.
    v.first = parser.GetFirstDate(value2);
    v.second = parser.GetSecondDate(value2);
    return v;
}

// Statement numbers for one volume category. first serves a wedge with only a first value, the
// names starting with second one with only a second value, and those starting with both one with
// the two together. After means op2 is ">" or ">=", Other a date with another operator, Range a
// date range, and Number anything else. The rows in Volumes fill the fields by position, so their
// order must not change.
struct VolumeIds
{
    int first, secondAfter, secondOther, secondRange, secondNumber, bothAfter, bothOther, bothRange, bothNumber;
};

// Besides giving statement numbers, the keys tell CreatePies which base statements to treat as
// grouped.
const std::map<CString, VolumeIds>& Volumes()
{
    static const std::map<CString, VolumeIds> volumes = {
        {"Wells with gas production", {1059, 1510, 1511, 1512, 1112, 1519, 1520, 1521, 1056}},
        {"Wells with oil production", {1060, 1513, 1514, 1515, 1113, 1522, 1523, 1524, 1057}},
        {"Wells with water production", {1061, 1516, 1517, 1518, 1114, 1525, 1526, 1527, 1058}}};
    return volumes;
}

} // namespace

CString CPieFactory::GetProportionalSpecialFilter(const CString& label, const CString& op, const CString& value,
                                                  bool notPresent, const CString& op2, const CString& value2) const
{
    using F = CORVDataFactory;
    // The same pair as in GetSQL: NULL for wells without the data, 1 for wells with it.
    const char* is = notPresent ? " is " : "=";
    const char* null = notPresent ? "NULL" : "1";
    // The second value is tested first, so two missing values count as kFirst. CreatePies empties
    // "<ANY>" before the call, which makes "<ANY>" with a second value kSecond.
    enum { kFirst, kSecond, kBoth } which = IsNone(value2) ? kFirst : IsNone(value) ? kSecond : kBoth;

    // For gas with no first value, ">" and a date, which is kSecond and after is true, so
    // statement 1510 is used. With a formation as first value the same date gives 1519, and with
    // the number 100 in place of the date 1056.
    if (const auto v = Volumes().find(label); v != Volumes().end()) {
        const VolumeIds& id = v->second;
        if (which == kFirst)
            return F::FormatSQL(id.first, is, null, op, value);
        const SecondValue s = ReadSecondValue(Parser(), op2, value2);
        const bool after = op2 == ">" || op2 == ">=";
        if (which == kSecond) {
            if (s.isDate) {
                // Water production has its statement for "<" and "<=" only.
                if (!after && label == "Wells with water production" && op2 != "<" && op2 != "<=")
                    return CString();
                return F::FormatSQL(after ? id.secondAfter : id.secondOther, is, null, op2, s.literal);
            }
            if (s.isRange)
                return F::FormatSQL(id.secondRange, is, null, s.range, s.range, s.first, s.second);
            // BETWEEN text that cannot be read as a date range also ends here and is passed on
            // unchanged.
            return F::FormatSQL(id.secondNumber, is, null, op2, value2);
        }
        if (s.isDate)
            return F::FormatSQL(after ? id.bothAfter : id.bothOther, is, null, op, value, op2, s.literal);
        if (s.isRange)
            return F::FormatSQL(id.bothRange, is, null, op, value, s.range, s.range, s.first, s.second);
        return F::FormatSQL(id.bothNumber, is, null, op, value, op2, value2);
    }

    struct Ids
    {
        int first, second, both;
        bool reserves;
    };
    static const std::map<CString, Ids> others = {
        {"Wells with oil EUR", {1078, 1122, 1081, true}},
        {"Wells with oil remaining reserves", {1079, 1123, 1083, true}},
        {"Wells with gas EUR", {1085, 1124, 1082, true}},
        {"Wells with gas remaining reserves", {1086, 1125, 1084, true}},
        {"Wells with DSTs", {1043, 1126, 1127, false}},
        {"Wells with completions", {1041, 1129, 1130, false}},
        {"Wells with production tests", {1080, 1133, 1134, false}},
        {"Wells with cores", {1042, 1137, 1136, false}},
        {"Wells with IPs", {1044, 1140, 1139, false}},
        {"Wells with perfs", {1107, 1146, 1147, false}},
        {"Wells with production", {1040, 1149, 1150, false}}};
    if (const auto o = others.find(label); o != others.end()) {
        const Ids& id = o->second;
        // Only the reserves rows pass the NULL or 1 pair. For the other rows notPresent changes
        // nothing.
        if (id.reserves) {
            if (which == kFirst)
                return F::FormatSQL(id.first, is, null, op, value);
            if (which == kSecond)
                return F::FormatSQL(id.second, is, null, op2, value2);
            return F::FormatSQL(id.both, is, null, op, value, op2, value2);
        }
        // The single-value statements take operator and value twice, the two below take each given
        // pair once. The number of arguments has to match the statement.
        if (which == kFirst)
            return F::FormatSQL(id.first, op, value, op, value);
        if (which == kSecond)
            return F::FormatSQL(id.second, op2, value2);
        return F::FormatSQL(id.both, op, value, op2, value2);
    }
    // Faults stand apart from the table because their statement for both values also takes the
    // first pair twice.
    if (label == "Wells with faults") {
        if (which == kFirst)
            return F::FormatSQL(1106, op, value, op, value);
        if (which == kSecond)
            return F::FormatSQL(1144, op2, value2);
        return F::FormatSQL(1145, op, value, op, value, op2, value2);
    }
    if (label == "Wells with tops") {
        // An IN value is already a list; binding it would turn the whole list into one single
        // value.
        const CString v = op == "IN" ? value : F::BindValue(value);
        if (which == kFirst)
            return F::FormatSQL(*m_bIsAliased ? 1677 : 1045, op, v, op, v);
        if (which == kSecond)
            return F::FormatSQL(1141, op2, value2);
        return F::FormatSQL(*m_bIsAliased ? 1678 : 1142, op, v, op, v, op2, value2);
    }
    // Logs are matched by curve name only. A second value gives no statement, and CreatePies then
    // queues nothing for the wedge.
    if (label == "Wells with digital logs" || label == "Wells with raster logs") {
        if (which != kFirst)
            return CString();
        const CString curves = Parser().GetDefaultCurveList(value);
        return F::FormatSQL2(1508, "IN", curves, "IN", curves);
    }
    // Zone data compares without an operator: the statements take just the values. A second value
    // alone falls through to the empty result.
    if (label == "Wells with Zone Data") {
        if (which == kFirst)
            return F::FormatSQL(1733, value);
        if (which == kBoth)
            return F::FormatSQL(1734, value, value2);
    }
    return CString();
}

CString CPieFactory::GetProportionalGreaterThanLessThanFilter(const CString& label, const CString& op,
                                                              const CString& value, bool, const CString& op2,
                                                              const CString& value2) const
{
    using F = CORVDataFactory;
    // The caller's "<ANY>" usually arrives here already emptied. It is tested as well so that a
    // direct call with it uses the single-value statement.
    const bool firstOnly = IsNone(value2) || value == "<ANY>";
    if (!firstOnly && IsNone(value))
        return CString();
    static const std::map<CString, std::array<int, 5>> volumes = {
        {"Wells with gas production", {1096, 1528, 1529, 1530, 1116}},
        {"Wells with oil production", {1095, 1531, 1532, 1533, 1115}},
        {"Wells with water production", {1097, 1534, 1535, 1536, 1117}}};
    if (const auto v = volumes.find(label); v != volumes.end()) {
        const auto& id = v->second;
        // The five numbers are, in order: first value only, date after, other date, date range,
        // plain number. Only the first of them takes the depth reference.
        if (firstOnly)
            return F::FormatSQL(id[0], op, value, UserText());
        const SecondValue s = ReadSecondValue(Parser(), op2, value2);
        if (s.isDate)
            return F::FormatSQL(op2 == ">" || op2 == ">=" ? id[1] : id[2], op, value, op2, s.literal);
        if (s.isRange)
            return F::FormatSQL(id[3], op, value, s.range, s.range, s.first, s.second);
        return F::FormatSQL(id[4], op, value, op2, value2);
    }
    // Each pair holds the statement for the first value alone and the one for both values. Unlike
    // the volumes, both of these end with the depth reference.
    static const std::map<CString, std::pair<int, int>> others = {
        {"Wells with oil EUR", {1102, 1118}},         {"Wells with oil remaining reserves", {1101, 1119}},
        {"Wells with gas EUR", {1099, 1120}},         {"Wells with gas remaining reserves", {1100, 1121}},
        {"Wells with DSTs", {1098, 1128}},            {"Wells with completions", {1092, 1131}},
        {"Wells with production tests", {1103, 1132}}, {"Wells with cores", {1090, 1135}},
        {"Wells with IPs", {1093, 1138}},             {"Wells with tops", {1094, 1143}},
        {"Wells with perfs", {1108, 1148}},           {"Wells with production", {1091, 1151}}};
    const auto o = others.find(label);
    if (o == others.end())
        return CString();
    if (firstOnly)
        return F::FormatSQL(o->second.first, op, value, UserText());
    return F::FormatSQL(o->second.second, op, value, op2, value2, UserText());
}

CString CPieFactory::QuerySingleValue(CDatabase* db) const
{
    CString result;
    if (!db)
        return result;
    CRecordset set(db);
    try {
        // Only the first column of the first row is wanted. No row, no database and a database
        // error all give empty text, and the error is not shown.
        set.Open(0, CORVDataFactory::FormatSQL(1152), 0);
        if (set.IsOpen() && !set.IsEOF())
            set.GetFieldValue(short(0), result);
    } catch (CDBException* e) {
        // The exception is caught by pointer, so it has to be deleted here or it would leak.
        e->Delete();
    }
    if (set.IsOpen())
        set.Close();
    return result;
}

// --- Highlights --------------------------------------------------------------------------------

void CPieFactory::CreateHighlights(CString query, CEntities& entities)
{
    m_QueryBuilder.CreateHighlights(query, entities);
}

void CPieFactory::GetZones(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1732, "=", "1"), e); }
void CPieFactory::GetProduction(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1069), e); }
void CPieFactory::GetDeviationSurvey(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1070), e); }
void CPieFactory::GetCompletions(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1062), e); }
void CPieFactory::GetPerforations(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1063), e); }
void CPieFactory::GetTops(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1066), e); }
void CPieFactory::GetVelocitySurveys(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1068), e); }
void CPieFactory::GetFaults(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1067), e); }
void CPieFactory::GetIPs(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1064), e); }
void CPieFactory::GetCores(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1071), e); }
void CPieFactory::GetDSTs(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1065), e); }
void CPieFactory::GetProductionTests(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1076), e); }
void CPieFactory::GetLogs(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1681), e); }
void CPieFactory::GetRasterLogs(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(2033, "=", "1"), e); }
void CPieFactory::GetMicroseismic(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(2035), e); }
void CPieFactory::GetWellsWithSubsequentWork(CEntities& e)
{
    // The workover table is configurable, so this statement and those for workovers and sidetracks
    // take its name as a value.
    CreateHighlights(CORVDataFactory::FormatSQL(1814, WorkoverTable()), e);
}
void CPieFactory::GetWorkovers(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1815, WorkoverTable()), e); }
void CPieFactory::GetSidetracks(CEntities& e) { CreateHighlights(CORVDataFactory::FormatSQL(1816, WorkoverTable()), e); }
void CPieFactory::GetProposed(CEntities& e)
{
    CORVDataInitializer::GetUserDefaults()->Load();
    CreateHighlights(CORVDataFactory::FormatSQL(2030, "WellHeader"), e);
}

// --- Value lists and automatic wedges -------------------------------------------------------

CString CPieFactory::FillSpyListSer(const char* labelText)
{
    const CString label(labelText ? labelText : "");
    const CColumnInfo* info = m_ColumnMap->Find(label);
    // An empty result means no list at all. It differs from a list without database values, which
    // still holds its choices in angle brackets.
    if (label == "Scout Field" || !info)
        return CString();
    const CString view = CORVDataFactory::TranslateAOIToViewName();
    const bool aoi = !view.IsEmpty();
    // These choices come before the database values. AddFieldWedges drops them again by their
    // leading "<", so any further special entry needs that character too.
    const CString base = "<ANY>\n<Not Present>\n";
    using F = CORVDataFactory;

    CString statement, list = base;
    // The first number of a pair is the statement for the whole project, the second the one
    // limited to the area-of-interest view. Values A and B turn the list into "<ANY>", "<Not
    // Present>", "A" and "B", each ended by a line break.
    static const std::map<CString, std::pair<int, int>> kinds = {
        {"Wells with production", {1537, 1538}},       {"Wells with gas production", {1537, 1538}},
        {"Wells with oil production", {1537, 1538}},   {"Wells with water production", {1537, 1538}},
        {"Wells with completions", {1539, 1540}},      {"Wells with IPs", {1541, 1542}},
        {"Wells with cores", {1545, 1546}},            {"Wells with production tests", {1547, 1548}},
        {"Wells with DSTs", {1549, 1550}},             {"Wells with perfs", {1551, 1552}},
        {"Wells with faults", {1553, 1554}},           {"Wells with oil EUR", {1555, 1556}},
        {"Wells with oil remaining reserves", {1555, 1556}}, {"Wells with gas EUR", {1555, 1556}},
        {"Wells with gas remaining reserves", {1555, 1556}}};
    if (info->m_bCategory) {
        if (const auto k = kinds.find(label); k != kinds.end()) {
            statement = aoi ? F::FormatSQL(k->second.second, view) : F::FormatSQL(k->second.first);
            // Statement 1555 marks the four reserves categories, which offer "<ALL>" as well.
            if (k->second.first == 1555)
                list += "<ALL>\n";
        } else if (label == "Wells with tops") {
            statement = aoi ? F::FormatSQL(1544, view, UserText()) : F::FormatSQL(1543, UserText());
        } else if (label == "Wells with Zone Data") {
            statement = F::FormatSQL(1731);
            // The list is replaced, not extended, so zone data does not offer "<Not Present>".
            list = "<ANY>\n";
        } else if (label == "Wells with raster logs" || label == "Wells with microseismic" ||
                   label == "Wells with deviation surveys" || label == "Wells with workovers" ||
                   label == "Wells with sidetracks" || label == "Wells with subsequent work") {
            // These categories offer no values of their own; a wedge can only ask whether the well
            // has the data or not.
            return list;
        } else {
            // Each category not named above lands here, digital logs among them, and lists the
            // project's default curve names. Without a project only the fixed choices remain.
            if (DWMProject* project = CORVCurveDataFactory::GetDWMProject()) {
                CStringArray names;
                project->GetDefaultCurveNames(names);
                for (INT_PTR i = 0; i < names.GetSize(); ++i)
                    list += names[i] + "\n";
            }
            return list;
        }
    } else if (info->m_nType == 0) {
        // Values are listed only for columns of type 0; the other types return the fixed choices.
        // The statement for the whole project needs the field twice, the one with the view once.
        const CString field = GetAliasField("WellHeader", label);
        statement = aoi ? F::FormatSQL(1558, field, view) : F::FormatSQL(1557, field, field);
    } else {
        return list;
    }
    if (statement.IsEmpty())
        return list;

    CWaitCursor wait;
    std::unique_ptr<CRecordset> rs(F::CreateDynamicRecordset(0, statement, 4, "", "", ""));
    if (!rs)
        return list;
    // A database error is reported and ends the reading, but the values read up to then stay in
    // the list.
    try {
        for (; !rs->IsEOF(); rs->MoveNext()) {
            CString value;
            rs->GetFieldValue(short(0), value);
            list += value + "\n";
        }
    } catch (CDBException* e) {
        e->ReportError();
        e->Delete();
    }
    if (rs->IsOpen())
        rs->Close();
    return list;
}

CString CPieFactory::FillSpyList(const char* alias)
{
    CColumnInfo info;
    // Only translates the alias to its column label; a missing or unknown alias gives empty text.
    if (!alias || !*alias || !m_ColumnMap->LookupByAlias(alias, info))
        return CString();
    return FillSpyListSer(info.m_strLabel);
}

void CPieFactory::AddFieldWedges(const char* label)
{
    // Colours are stored as blue, green, red from the high byte down, so 0x0000FF is red. The
    // values take them in turn: the third gets 0xFF0000, blue, and from the thirteenth on each
    // gets 0, black.
    static const DWORD palette[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x00FFFF, 0xFFFF00,
                                    0x0080FF, 0x00FF80, 0x80FF00, 0xFF8000, 0xFF0080, 0x8000FF};
    CStringList entries;
    // The list ends every entry with the separator, which SplitDelimList needs to count the last
    // one.
    SplitDelimList(FillSpyListSer(label), '\n', entries);
    size_t next = 0;
    for (POSITION pos = entries.GetHeadPosition(); pos;) {
        const CString& entry = entries.GetNext(pos);
        if (!entry.IsEmpty() && entry[0] == '<')
            continue;
        // The wedge is held by a smart pointer until it is complete. release then hands it to the
        // list, which owns it from there.
        auto wedge = std::make_unique<CWedgeInfo>();
        wedge->SetFieldSerialized(label);
        wedge->SetColor(next < std::size(palette) ? palette[next] : 0);
        ++next;
        wedge->m_strOperator = CString("=");
        wedge->m_strFilter = entry;
        m_WedgeInfoList.AddTail(wedge.release());
    }
}

// --- Pie creation -------------------------------------------------------------------------------

namespace {

// One query waiting to run. wedgeIndex ties the wells it finds to their wedge, and hasWhere tells
// whether a further clause has to start with AND or with WHERE.
struct Statement
{
    CString sql;
    int wedgeIndex;
    bool hasWhere;
};

const char* const kDateFields[] = {"Spud date", "Permit date", "User date", "Data date", "Comp Date"};

bool IsDateField(const CString& field)
{
    for (const char* name : kDateFields)
        if (field.CompareNoCase(name) == 0)
            return true;
    return false;
}

} // namespace

// Works in stages: it builds a statement for each wedge, adds the well filter to all of them,
// stops if a formation is missing, sets up the coordinate transform, and only then runs the
// statements. Rows for the same well from different wedges are merged into one pie. list is
// touched only at the very end, so an early return leaves it as it was.
void CPieFactory::CreatePies(CConditionalPieList* list, const CTCoordSys& display)
{
    using F = CORVDataFactory;
    if (!list)
        return;
    // With an automatic field the wedges are thrown away and built again from the current database
    // values on each call, so wedges added by hand do not survive.
    if (!m_strAutoFieldSerializedName.IsEmpty()) {
        m_WedgeInfoList.DeleteAll();
        AddFieldWedges(m_strAutoFieldSerializedName);
    }
    // Declared for the whole method because the filter clause added further down names this table
    // while the statements run.
    CORVTemporaryUWITable wellTable;
    std::vector<Statement> statements;
    CString missing;

    int wedgeIndex = -1;
    for (POSITION pos = m_WedgeInfoList.GetHeadPosition(); pos;) {
        const CWedgeInfo* wedge = m_WedgeInfoList.GetNext(pos);
        if (!wedge)
            continue;
        // Counted before the checks that may skip the wedge. A wedge that gives no statement still
        // uses up its number, so later indexes keep matching the positions in the wedge list.
        ++wedgeIndex;
        const CString label = wedge->GetFieldSerialized();
        const CColumnInfo* info = m_ColumnMap->Find(label);
        if (label.IsEmpty() || !info)
            continue;
        // The depths have to be current before a tops statement reads them.
        if (label == "Wells with tops")
            UpdateAllPickTVDs();

        CString op = wedge->GetOperator(), value = wedge->GetFilter();
        // The alias flag set here is read by ParseFilter and GetProportionalSpecialFilter. It has
        // to be taken from the original first value, before wildcards or lists change that text.
        CString op2 = wedge->GetOperator2(), value2 = wedge->GetFilter2();
        *m_bIsAliased = F::GetIsAliasedFormation(value);
        // Accepting any second value sets no limit, so it is treated as if none had been given.
        if (value2 == "<ANY>")
            value2.Empty();
        const bool notPresent = value == "<Not Present>";
        bool noWhere = false, grouped = false, anyThenSecond = false;
        CString sql;

        if (IsNone(value) && IsNone(value2)) {
            // No condition: the base statement of the column or category.
            sql = GetSQL(info->m_bCategory ? label : GetAliasField("WellHeader", label), notPresent);
            // A column's base statement has no condition yet, so the next clause must begin with
            // WHERE. The category statements already have one.
            if (!info->m_bCategory)
                noWhere = true;
        } else {
            // Noted before "<ANY>" is emptied below, because afterwards it could not be told from
            // a value that was never given.
            anyThenSecond = !value2.IsEmpty() && value == "<ANY>";
            if (value == "<ANY>")
                value.Empty();
            if (!info->m_bCategory) {
                // A well-header column compared with the values.
                const CString field = GetAliasField("WellHeader", label);
                sql = GetSQL(field, notPresent);
                // first records that the first value gave a condition, which decides whether the
                // second joins with AND or opens the WHERE. replaced records that the base
                // statement was swapped for a complete one.
                bool first = false, replaced = false;
                CString condition;
                if (value.IsEmpty()) {
                    condition = F::FormatSQL(1104, field);
                    first = true;
                } else if (value.Find('*') >= 0) {
                    // As in ParseFilter, an asterisk takes precedence over the chosen operator:
                    // "San*" is searched as "San%".
                    value.Replace("*", "%");
                    condition = F::FormatSQL(1038, field, value);
                    first = true;
                } else if (value != "<None>" && !IsNone(op)) {
                    // Reached only with a real value and a real operator. With either missing,
                    // first stays false and no first condition is added.
                    first = true;
                    COleDateTime date;
                    if (value == "<Not Present>") {
                        // SQL finds missing values with IS NULL; an equals test against NULL
                        // matches no row.
                        value = "NULL";
                        op = " IS ";
                        condition = F::FormatSQL(1037, F::FormatSQL(1500, field), op, value);
                    } else if (op == "IN") {
                        bool dates = false;
                        // The parser reports whether the list holds dates, and that picks
                        // statement 1600 instead of 1500 for the field, so that both sides of the
                        // comparison have the same form.
                        value = Parser().GetInList(value, &dates);
                        condition = F::FormatSQL(1559, F::FormatSQL(dates ? 1600 : 1500, field), op, value);
                    } else if (op == "BETWEEN") {
                        value = Parser().GetBetweenValues(value);
                        condition = F::FormatSQL(1580, F::FormatSQL(1500, field), op, value);
                    } else if (IsDateField(field) && CSQLParser::IsDate(value, date)) {
                        // Both tests are needed: text that looks like a date is compared as a date
                        // only in the date columns, and text that is no date goes to the plain
                        // comparison below.
                        value = Parser().GetDateSQL(date, CString());
                        condition = F::FormatSQL2(1478, F::FormatSQL(1600, field), op, value);
                    } else if (field == "Fm at TD" && IsComparison(op)) {
                        // A whole statement of its own: it takes the base statement's place.
                        sql = GetGreaterThanLessThanFilter(field, op, value);
                        replaced = true;
                    } else {
                        condition = F::FormatSQL(1037, F::FormatSQL(1500, field), op, value);
                    }
                    // NULL passed as a value may come back in quotes, which would compare with the
                    // word instead of testing for a missing value.
                    condition.Replace("'NULL'", "NULL");
                }
                // A replaced statement leaves condition empty on purpose. Without the flag it
                // would be taken for a refused condition and the statement would be cleared.
                if (first && !replaced) {
                    // A condition the data factory refused selects nothing.
                    if (condition.IsEmpty())
                        sql.Empty();
                    else
                        sql += condition;
                }
                bool second = false;
                if (!sql.IsEmpty() && !IsNone(value2) && !IsNone(op2)) {
                    // With a first condition the statement grows to base, first, " and" and
                    // second. If the first value was "<None>", this part directly follows the base
                    // and opens with " where".
                    const CString part = F::FormatSQL(1052, first ? " and" : " where", field, op2, value2);
                    if (part.IsEmpty())
                        sql.Empty();
                    else
                        sql += part;
                    second = true;
                }
                // A statement that got no condition has no WHERE yet.
                if (!first && !second)
                    noWhere = true;
            } else {
                // A well category.
                const bool firstNone = IsNone(value) || value == "<Not Present>";
                // Three cases follow. "<ANY>" or "<Not Present>" alone needs just the base
                // statement. A second value without a first one builds only after "<ANY>"; with
                // "<Not Present>" or "<None>" the wedge queues nothing. A real first value is
                // parsed and then always builds.
                bool build = true;
                if (firstNone && IsNone(value2)) {
                    sql = GetSQL(label, notPresent);
                    // The volume statements are treated as grouped, so the area-of-interest clause
                    // goes in front of their GROUP BY.
                    if (Volumes().count(label))
                        grouped = true;
                    build = false;
                } else if (firstNone) {
                    build = anyThenSecond;
                    if (!build)
                        sql.Empty();
                } else {
                    CString copy = value;
                    // A formation that is no longer known is only noted here. The loop goes on, so
                    // that one message can name all of them, and the method stops before any
                    // statement runs.
                    if (!ParseFilter(copy, op, label))
                        missing += wedge->GetFilter() + ",";
                    else
                        value = copy;
                }
                if (build) {
                    // The comparison operators ask for formations above or below another one and
                    // have statements of their own; "=", IN and LIKE go to the other method.
                    sql = IsComparison(op) ? GetProportionalGreaterThanLessThanFilter(label, op, value, notPresent, op2,
                                                                                      value2)
                                           : GetProportionalSpecialFilter(label, op, value, notPresent, op2, value2);
                    // A list passed as one value can come back quoted as a whole, with its inner
                    // quotes doubled. The three replacements undo this in turn: '(''a'',''b'')'
                    // becomes ('a'',''b'')', then ('a'',''b'), and finally ('a','b').
                    sql.Replace("'(''", "('");
                    sql.Replace("'')'", "')");
                    sql.Replace("'',''", "','");
                    // Set even for statements without GROUP BY, since AddAOI then appends at the
                    // end anyway.
                    grouped = true;
                }
            }
        }
        // A wedge that builds no statement queues nothing: not even the area-of-interest clause.
        if (sql.IsEmpty())
            continue;
        const CString before = sql;
        AddAOI(sql, noWhere, grouped);
        // Changed text shows that a clause was added. That clause opened the WHERE if there was
        // none, so the well filter must continue with AND.
        if (sql != before)
            noWhere = false;
        statements.push_back({sql, wedgeIndex, !noWhere});
    }

    // Well filter.
    if (!m_strFilter.IsEmpty()) {
        const CString clause = GetFilterQuery(&wellTable);
        // When the filter could not be used the clause is empty, the user has been told, and the
        // statements stay as they are.
        if (!clause.IsEmpty()) {
            const CString spaced = clause + " ";
            for (Statement& s : statements) {
                CString prefix;
                const int at = s.sql.Find(".\"Well ID\"");
                // Takes the letter before the dot together with the dot, so that the clause names
                // its column through the same table: w."Well ID" gives the prefix w. with its dot.
                // This relies on table aliases of one letter. A position of 0 has no letter in
                // front and gives no prefix.
                if (at > 0)
                    prefix = s.sql.Mid(at - 1, 2);
                const int group = FindGroupBy(s.sql);
                // The clause has to come before GROUP BY, and its trailing space keeps the two
                // apart. Only this form uses the prefix; a clause added at the end names the
                // column without a table.
                if (group >= 0)
                    s.sql.Insert(group, (s.hasWhere ? "AND " : "WHERE ") + prefix + spaced);
                else
                    s.sql += (s.hasWhere ? " AND " : " WHERE ") + spaced;
                s.hasWhere = true;
            }
        }
    }

    if (!missing.IsEmpty()) {
        // Each name was added with a comma after it, so the last comma is cut: "A,B," is shown as
        // "A,B".
        missing.Delete(missing.GetLength() - 1);
        AfxMessageBox("The formations " + missing +
                          " are no longer avaliable.\nPlease remove these from the Conditional Pie list.",
                      MB_OK);
        return;
    }

    CTTransform transform;
    CWaitCursor wait;
    // Zero means success. The check comes before the queries because without a transform no well
    // could be placed.
    if (transform.setSourceSystem(COVProjectInfo::DatabaseCoordinateSystem()) != 0 ||
        transform.setTargetSystem(display) != 0) {
        AfxMessageBox("Could not set Coordinate Systems for well transfer!", MB_OK);
        return;
    }

    // Pies by well id, in the order wells were first met.
    std::unordered_map<std::string, CConditionalPie*> wells;
    // order owns the pies until the end and keeps the sequence in which wells were met, which the
    // hash map would lose. The map's plain pointers stay valid as the vector grows, because each
    // pie has its own allocation.
    std::vector<std::unique_ptr<CConditionalPie>> order;
    for (const Statement& s : statements) {
        std::unique_ptr<CRecordset> rs;
        try {
            rs.reset(F::CreateDynamicRecordset(0, s.sql, 0, "", "", ""));
            // A refused statement is turned into an exception, so it is reported below like a
            // failure while reading, and the next wedge's statement still runs.
            if (!rs)
                throw new CDBException(-1, F::GetLastError());
            CString previous;
            for (; !rs->IsEOF(); rs->MoveNext()) {
                CString yText, xText, id;
                // The result columns are read by position: y in column 1, x in 2 and the well id
                // in 3. A wedge statement has to deliver them in this order.
                rs->GetFieldValue(short(1), yText);
                rs->GetFieldValue(short(2), xText);
                rs->GetFieldValue(short(3), id);
                double x = 0, y = 0;
                // Skips rows without an id, neighbouring rows of the same well, and coordinates
                // that are missing, unreadable or the null number.
                if (id.IsEmpty() || id == previous || !ParseNumber(xText, x) || !ParseNumber(yText, y) ||
                    x == kNullCoordinate || y == kNullCoordinate)
                    continue;
                double tx = 0, ty = 0, tz = 0;
                // Set once the coordinates are readable and before the transform. Further rows of
                // a well that cannot be placed are skipped, while a well whose first row had bad
                // coordinates gets another chance with its next row.
                previous = id;
                if (transform.forward(x, y, 0.0, tx, ty, tz) != 0)
                    continue;
                // A new well enters the map as a null pointer, and the reference lets the new pie
                // be stored there without a second lookup.
                CConditionalPie*& pie = wells[id.str()];
                if (!pie) {
                    order.push_back(std::make_unique<CConditionalPie>(id, tx, ty, tz));
                    pie = order.back().get();
                }
                // Rows of one well need not be neighbours, so the same wedge could match again. A
                // well found by wedges 0 and 2 ends as one pie with two sections, however many
                // rows each query returned.
                if (!pie->m_pSections->HasWedge(s.wedgeIndex))
                    pie->m_pSections->AddTail(new CPieSection(s.wedgeIndex));
            }
        } catch (CException* e) {
            // Only this wedge's reading stops; pies and sections gathered so far are kept.
            e->ReportError();
            e->Delete();
        }
        if (rs && rs->IsOpen())
            rs->Close();
    }
    // release passes each pie to the list, in the order the wells were met.
    for (auto& pie : order)
        list->AddTail(pie.release());
}

// --- The query builder ---------------------------------------------------------------------------

CPieQueryBuilder::CPieQueryBuilder() = default;

// Copies nothing on purpose: the recordset and the entity manager belong to one builder, and the
// copy makes its own on first use. The defaulted copy constructor of CPieFactory relies on this.
CPieQueryBuilder::CPieQueryBuilder(const CPieQueryBuilder&) {}

CPieQueryBuilder::~CPieQueryBuilder()
{
    if (m_pAliasRecordset && m_pAliasRecordset->IsOpen())
        m_pAliasRecordset->Close();
}

CString CPieQueryBuilder::GetFieldAlias(const char* table, const char* field)
{
    // The alias set is opened on first use and then kept. It is stored only after Open succeeds,
    // so a failed attempt leaves the pointer null and the next call tries again.
    if (!m_pAliasRecordset) {
        std::unique_ptr<CORVFieldAliasSet> set(CORVDataFactory::CreateFieldAliasRecordset());
        if (!set)
            return CString();
        try {
            set->Open(CRecordset::snapshot, nullptr, CRecordset::readOnly);
        } catch (CDBException* e) {
            CORVDataFactory::Report(e->m_strError);
            e->Delete();
            return CString();
        }
        m_pAliasRecordset = std::move(set);
    }
    const CString wantedTable(table ? table : ""), wantedField(field ? field : "");
    try {
        // The last search may have stopped in the middle of the rows. Requery goes back to the
        // first one and also picks up aliases changed since.
        if (m_pAliasRecordset->IsOpen())
            m_pAliasRecordset->Requery();
        // Table and field must both match, in any letter case; the first row that does gives the
        // alias.
        for (; m_pAliasRecordset->IsOpen() && !m_pAliasRecordset->IsEOF(); m_pAliasRecordset->MoveNext())
            if (m_pAliasRecordset->m_strTable.CompareNoCase(wantedTable) == 0 &&
                m_pAliasRecordset->m_strField.CompareNoCase(wantedField) == 0)
                return m_pAliasRecordset->m_strAlias;
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
    }
    return CString();
}

void CPieQueryBuilder::CreateHighlights(CString query, CEntities& entities)
{
    // Manager and entity description are made once and serve all later calls. Without a
    // description no highlight can be made, and the method returns below.
    if (!m_pHighlightEntityMgr) {
        m_pHighlightEntityMgr = std::make_unique<CEntityMgr>(1);
        m_pHighlightEntityDesc.reset(m_pHighlightEntityMgr->CopyEntityDesc(MakeEntityTypeKey(2000, 20)));
    }
    CWaitCursor wait;
    CTTransform transform;
    if (transform.setSourceSystem(COVProjectInfo::DatabaseCoordinateSystem()) != 0 ||
        transform.setTargetSystem(COVProjectInfo::DisplayCoordinateSystem()) != 0) {
        AfxMessageBox("Could not set Coordinate Systems for well transfer!", MB_OK);
        return;
    }
    if (query.IsEmpty() || !m_pHighlightEntityDesc)
        return;
    // The clause is added at the end of the text, so a highlight statement must be one that can be
    // extended there.
    if (!COVProjectInfo::AoiName().IsEmpty())
        query += CORVDataFactory::FormatSQL(1046, CORVDataFactory::TranslateAOIToViewName());
    std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, query, 0, "", "", ""));
    if (!rs)
        return;
    try {
        for (; !rs->IsEOF(); rs->MoveNext()) {
            CString id, xText, yText;
            // Here the id comes first, then x, then y. This differs from the order CreatePies
            // reads, so the two kinds of statement cannot be exchanged.
            rs->GetFieldValue(short(0), id);
            rs->GetFieldValue(short(1), xText);
            rs->GetFieldValue(short(2), yText);
            double x = 0, y = 0;
            // The same limits as for pies, but repeated wells are not filtered out: two rows for
            // one well give two entities.
            if (id.IsEmpty() || !ParseNumber(xText, x) || !ParseNumber(yText, y) || x == kNullCoordinate ||
                y == kNullCoordinate)
                continue;
            double tx = 0, ty = 0, tz = 0;
            if (transform.forward(x, y, 0.0, tx, ty, tz) != 0)
                continue;
            // The entity is held by the smart pointer until it has its id and node; release then
            // passes it to entities. The node is placed at height 0, not at the transformed one.
            std::unique_ptr<CEntity> entity(m_pHighlightEntityMgr->NewEntity(m_pHighlightEntityDesc.get()));
            if (!entity)
                continue;
            entity->SetAttrValue("Well ID", id);
            entity->AddNode(tx, ty, 0.0);
            entities.AddTail(entity.release());
        }
    } catch (CDBException* e) {
        // Entities added before the error stay in the collection.
        e->ReportError();
        e->Delete();
    }
    if (rs->IsOpen())
        rs->Close();
}
