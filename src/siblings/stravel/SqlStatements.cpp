/*
 * Builds a fixed list of numbered SQL templates once and looks them up by id and argument count.
 * Many are put together from a shared select head and a subquery on one kind of well data, taken
 * from a table of kinds; others are whole statements or fragments to be joined to a statement. All
 * runs Build on first use, and Find keeps pointers into that list, so the list must not change
 * afterwards. Slots such as {1} stay in the text here; their numbers follow the arguments, not the
 * place in the text.
 */
#include "siblings/stravel/SqlStatements.h"

#include <map>
#include <utility>

namespace {

// Statements of the pies select (unused, y, x, well id); highlight statements (well id, x, y).
const std::string kPie = "SELECT w.\"Well ID\", w.\"Latitude\", w.\"Longitude\", w.\"Well ID\" FROM WellHeader w WHERE ";
const std::string kHighlight = "SELECT w.\"Well ID\", w.\"Longitude\", w.\"Latitude\" FROM WellHeader w WHERE ";

// A kind of well data: where its rows are, what makes a row count, and its number column.
struct Category
{
    std::string from;     // table (or table expression) of the rows, aliased d
    std::string presence; // extra condition a row must meet, starting with " AND "
    std::string value;    // the number column of the kind
};

// A key used in Build but not listed here makes at() throw on the first call of All. prod, gas,
// oil and water share one table and differ in presence: a well with oil rows alone has prod and
// oil data but no gas, since gas > 0 drops zero and NULL volumes.
const std::map<std::string, Category>& Categories()
{
    // Statements on tops can be prepared only while dba."PickTVDs" exists; the LEFT JOIN keeps
    // picks without a computed depth, and coalesce then takes the stored value. fmtd turns the
    // header into rows without Zone or Date, so conditions on those columns cannot be used with
    // it.
    static const std::map<std::string, Category> categories = {
        {"prod", {"Production", "", "d.\"Value\""}},
        {"gas", {"Production", " AND d.\"Gas\" > 0", "d.\"Gas\""}},
        {"oil", {"Production", " AND d.\"Oil\" > 0", "d.\"Oil\""}},
        {"water", {"Production", " AND d.\"Water\" > 0", "d.\"Water\""}},
        {"dev", {"DeviationSurveys", "", "d.\"MD\""}},
        {"compl", {"Completions", "", "d.\"Value\""}},
        {"perfs", {"Perforations", "", "d.\"Value\""}},
        {"velo", {"VelocitySurveys", "", "d.\"Value\""}},
        {"cores", {"Cores", "", "d.\"Value\""}},
        {"faults", {"Faults", "", "d.\"Value\""}},
        {"dst", {"DSTs", "", "d.\"Value\""}},
        {"ip", {"IPs", "", "d.\"Value\""}},
        // Subsea depths of picks: those computed from the surveys win over the stored ones.
        {"tops", {"(SELECT t.\"Well ID\", t.\"Name\", t.\"Zone\", t.\"Date\", t.\"Depth\", coalesce(p.\"TVDSS\", "
                  "t.\"Value\") AS \"Value\" FROM Tops t LEFT JOIN dba.\"PickTVDs\" p ON p.\"Well ID\" = t.\"Well ID\" "
                  "AND p.\"Name\" = t.\"Name\")",
                  "", "d.\"Value\""}},
        {"protected", {"WellHeader", " AND d.\"Protected\" = 1", "d.\"TD\""}},
        {"oileur", {"Reserves", " AND d.\"Oil EUR\" IS NOT NULL", "d.\"Oil EUR\""}},
        {"oilres", {"Reserves", " AND d.\"Oil Reserves\" IS NOT NULL", "d.\"Oil Reserves\""}},
        {"gaseur", {"Reserves", " AND d.\"Gas EUR\" IS NOT NULL", "d.\"Gas EUR\""}},
        {"gasres", {"Reserves", " AND d.\"Gas Reserves\" IS NOT NULL", "d.\"Gas Reserves\""}},
        {"ptest", {"ProductionTests", "", "d.\"Value\""}},
        {"logs", {"Logs", "", "d.\"Value\""}},
        {"raster", {"RasterLogs", "", "d.\"Value\""}},
        {"micro", {"Microseismic", "", "d.\"Value\""}},
        {"zone", {"ZoneValues", "", "d.\"Value\""}},
        {"mech", {"MechanicalData", "", "d.\"Value\""}},
        {"tubing", {"TubingData", "", "d.\"Value\""}},
        {"tubeq", {"TubingEquipment", "", "d.\"Value\""}},
        {"fmtd", {"(SELECT \"Well ID\", \"Fm at TD\" AS \"Name\", \"TD\" AS \"Depth\", \"TD\" AS \"Value\" FROM WellHeader)", "",
                  "d.\"Value\""}},
    };
    return categories;
}

// The first row of the kind for the well (1), or NULL when there is none.
std::string Row(const std::string& key, const std::string& condition = "")
{
    const Category& c = Categories().at(key);
    // Works only inside a statement that gives the well header the alias w. The condition goes in
    // parentheses because it may contain OR: without them, "Well ID matches AND Name = A OR Zone =
    // A" would accept a row of another well.
    std::string text = "(SELECT 1 FROM " + c.from + " d WHERE d.\"Well ID\" = w.\"Well ID\"" + c.presence;
    if (!condition.empty())
        text += " AND (" + condition + ")";
    return text + " LIMIT 1)";
}

// EXISTS asks whether some row fits, so a negative comparison finds wells with a differing row,
// not wells without the value: with rows named A and B, "not A" still fits through B.
std::string Exists(const std::string& key, const std::string& condition = "")
{
    return "EXISTS " + Row(key, condition);
}

const std::string& Value(const std::string& key)
{
    return Categories().at(key).value;
}

// The depth reference of the user defaults chooses measured depth ("MD") or the kind's number.
std::string Measure(const std::string& key, int slot)
{
    // slot is the argument number of the reference: Measure("oil", 3) gives (CASE {3} WHEN 'MD'
    // THEN d."Depth" ELSE d."Oil" END). Any other reference, NULL included, takes the ELSE branch.
    return "(CASE {" + std::to_string(slot) + "} WHEN 'MD' THEN d.\"Depth\" ELSE " + Value(key) + " END)";
}

// Reads the namespace-level strings above, so it must not run before they are constructed, as it
// could from another file's static initialization. An id may be added again with a different
// argument count; with the same count, the later statement would replace the earlier one in Find.
std::vector<SqlStatementForm> Build()
{
    std::vector<SqlStatementForm> f;
    // kinds has one letter per argument, and its length is the count by which Find tells
    // statements of one id apart. A slot that appears twice in the text still counts once.
    auto add = [&](int id, const char* kinds, std::string text) { f.push_back({id, kinds, std::move(text)}); };
    using Ids = std::vector<std::pair<int, const char*>>;

    // Wells with or without data of a kind: (is-word, null-word).
    for (auto [id, key] : Ids{{1025, "prod"},   {1053, "gas"},     {1054, "oil"},    {1055, "water"},  {1026, "dev"},
                              {1029, "compl"},  {1030, "perfs"},   {1031, "velo"},   {1032, "cores"},  {1034, "faults"},
                              {1035, "dst"},    {1036, "ip"},      {1033, "tops"},   {1039, "protected"},
                              {1072, "oileur"}, {1073, "oilres"},  {1087, "gaseur"}, {1088, "gasres"}, {1077, "ptest"},
                              {1509, "logs"},   {1732, "zone"},    {2033, "raster"}, {2034, "micro"}})
        add(id, "OV", kPie + Row(key) + " {1} {2}");
    // coalesce makes a well without rows give 0 instead of NULL, so these statements need a
    // comparison with a number; IS NULL would fit no well.
    for (auto [id, key] : Ids{{1828, "mech"}, {1829, "tubing"}, {1830, "tubeq"}})
        add(id, "OV", kPie + "coalesce(" + Row(key) + ", 0) {1} {2}");
    for (auto [id, kind] : Ids{{1805, "Workover"}, {1806, "Sidetrack"}, {1807, "Subsequent"}})
        add(id, "OVT", kPie + "(SELECT 1 FROM {3} d WHERE d.\"Well ID\" = w.\"Well ID\" AND d.\"Kind\" = '" + kind +
                           "' LIMIT 1) {1} {2}");
    // A well-header column.
    add(1027, "I", "SELECT w.{1}, w.\"Latitude\", w.\"Longitude\", w.\"Well ID\" FROM WellHeader w");

    // First condition on the formation or zone name: (op, value).
    for (auto [id, key] : Ids{{1040, "prod"},   {1041, "compl"},  {1042, "cores"},  {1043, "dst"},    {1044, "ip"},
                              {1045, "tops"},   {1059, "gas"},    {1060, "oil"},    {1061, "water"},  {1078, "oileur"},
                              {1079, "oilres"}, {1085, "gaseur"}, {1086, "gasres"}, {1080, "ptest"},  {1106, "faults"},
                              {1107, "perfs"}})
        add(id, "OV", kPie + Exists(key, "d.\"Name\" {1} {2} OR d.\"Zone\" {1} {2}"));
    // The value may be a formation or an alias: if alias A covers formations F1 and F2, A finds
    // the wells with a pick of either name. Both tests use the same pair, so two arguments are
    // enough.
    add(1677, "OV", kPie + Exists("tops", "d.\"Name\" {1} {2} OR d.\"Name\" IN (SELECT a.\"Formation\" FROM "
                                          "FormationAliases a WHERE a.\"Alias\" {1} {2})"));
    // Second condition on the kind's number: (op, value).
    for (auto [id, key] : Ids{{1047, "compl"},  {1048, "cores"},  {1049, "dst"},    {1050, "ip"},     {1051, "perfs"},
                              {1056, "gas"},    {1057, "oil"},    {1058, "water"},  {1081, "oileur"}, {1082, "gaseur"},
                              {1083, "oilres"}, {1084, "gasres"}})
        add(id, "OV", kPie + Exists(key, Value(key) + " {1} {2}"));

    // Comparison on depth or number: the inner condition, then the statement around it.
    add(1089, "OVV", "(CASE {3} WHEN 'MD' THEN d.\"Depth\" ELSE d.\"Value\" END) {1} {2}");
    // {1} is a finished condition such as 1089 gives, with its operator and values already in it.
    // It refers to d, which exists only inside the subquery.
    for (auto [id, key] : Ids{{1090, "cores"},  {1091, "prod"},   {1092, "compl"},  {1093, "ip"},     {1094, "tops"},
                              {1095, "oil"},    {1096, "gas"},    {1097, "water"},  {1098, "dst"},    {1099, "gaseur"},
                              {1100, "gasres"}, {1101, "oilres"}, {1102, "oileur"}, {1103, "ptest"},  {1105, "fmtd"},
                              {1108, "perfs"}})
        add(id, "S", kPie + Exists(key, "{1}"));

    // Production volumes: first only (is, null, op, value); second only and both, by the
    // second value's form: a date, a date range, or a number.
    struct Volume
    {
        const char* key;
        int first, secondAfter, secondOther, secondRange, secondNumber, bothAfter, bothOther, bothRange, bothNumber;
    };
    for (const Volume& v : {Volume{"gas", 1059, 1510, 1511, 1512, 1112, 1519, 1520, 1521, 1056},
                            Volume{"oil", 1060, 1513, 1514, 1515, 1113, 1522, 1523, 1524, 1057},
                            Volume{"water", 1061, 1516, 1517, 1518, 1114, 1525, 1526, 1527, 1058}}) {
        const std::string k = v.key;
        // BETWEEN needs two bounds, so {3} and {4} each have to bring a whole pair joined by AND.
        // A date must lie in both ranges and within {5} to {6}: with days 1 to 10, days 5 to 20
        // and limits 1 to 20, days 5 to 10 remain.
        const std::string range3 = "(d.\"Date\" BETWEEN {3}) AND (d.\"Date\" BETWEEN {4}) AND d.\"Date\" >= {5} AND d.\"Date\" <= {6}";
        const std::string range5 = "(d.\"Date\" BETWEEN {5}) AND (d.\"Date\" BETWEEN {6}) AND d.\"Date\" >= {7} AND d.\"Date\" <= {8}";
        // {1} {2} stand after the subquery and judge its result, so IS NULL finds the wells where
        // no row fits. {3} {4} serve twice, for the name and for the zone.
        add(v.first, "OVOV", kPie + Row(k, "d.\"Name\" {3} {4} OR d.\"Zone\" {3} {4}") + " {1} {2}");
        add(v.secondAfter, "OVOV", kPie + Row(k, "d.\"Date\" {3} {4}") + " {1} {2}");
        add(v.secondOther, "OVOV", kPie + Row(k, "d.\"Date\" {3} {4}") + " {1} {2}");
        add(v.secondRange, "OVRRVV", kPie + Row(k, range3) + " {1} {2}");
        add(v.secondNumber, "OVOV", kPie + Row(k, Value(k) + " {3} {4}") + " {1} {2}");
        add(v.bothAfter, "OVOVOV", kPie + Row(k, "d.\"Name\" {3} {4} AND d.\"Date\" {5} {6}") + " {1} {2}");
        add(v.bothOther, "OVOVOV", kPie + Row(k, "d.\"Name\" {3} {4} AND d.\"Date\" {5} {6}") + " {1} {2}");
        add(v.bothRange, "OVOVRRVV", kPie + Row(k, "d.\"Name\" {3} {4} AND " + range5) + " {1} {2}");
        add(v.bothNumber, "OVOVOV", kPie + Row(k, "d.\"Name\" {3} {4} AND " + Value(k) + " {5} {6}") + " {1} {2}");
    }
    // Reserves: (is, null, op, value), (is, null, op2, value2), (is, null, op, value, op2, value2).
    for (auto [key, first, second, both] : std::vector<std::tuple<const char*, int, int, int>>{
             {"oileur", 1078, 1122, 1081}, {"oilres", 1079, 1123, 1083}, {"gaseur", 1085, 1124, 1082},
             {"gasres", 1086, 1125, 1084}}) {
        const std::string k = key;
        add(first, "OVOV", kPie + Row(k, "d.\"Name\" {3} {4} OR d.\"Zone\" {3} {4}") + " {1} {2}");
        add(second, "OVOV", kPie + Row(k, Value(k) + " {3} {4}") + " {1} {2}");
        // The parentheses around the name and zone tests make the number test apply to both;
        // without them a matching name would count whatever its number.
        add(both, "OVOVOV", kPie + Row(k, "(d.\"Name\" {3} {4} OR d.\"Zone\" {3} {4}) AND " + Value(k) + " {5} {6}") +
                                " {1} {2}");
    }
    // Other kinds: first (op, value, op, value), second (op2, value2), both.
    for (auto [key, first, second, both] : std::vector<std::tuple<const char*, int, int, int>>{
             {"dst", 1043, 1126, 1127}, {"compl", 1041, 1129, 1130}, {"ptest", 1080, 1133, 1134},
             {"cores", 1042, 1137, 1136}, {"ip", 1044, 1140, 1139}, {"perfs", 1107, 1146, 1147},
             {"prod", 1040, 1149, 1150}, {"faults", 1106, 1144, 0}, {"tops", 1045, 1141, 0}}) {
        const std::string k = key;
        add(first, "OVOV", kPie + Exists(k, "d.\"Name\" {1} {2} OR d.\"Zone\" {3} {4}"));
        add(second, "OV", kPie + Exists(k, Value(k) + " {1} {2}"));
        // 0 means that the kind has no combined form of this shape; faults and tops get theirs,
        // with six arguments, after the loop.
        if (both)
            add(both, "OVOV", kPie + Exists(k, "(d.\"Name\" {1} {2} OR d.\"Zone\" {1} {2}) AND " + Value(k) + " {3} {4}"));
    }
    add(1145, "OVOVOV", kPie + Exists("faults", "(d.\"Name\" {1} {2} OR d.\"Zone\" {3} {4}) AND " + Value("faults") + " {5} {6}"));
    add(1142, "OVOVOV", kPie + Exists("tops", "(d.\"Name\" {1} {2} OR d.\"Zone\" {3} {4}) AND " + Value("tops") + " {5} {6}"));
    // Name and alias have a pair each here, unlike in the two-argument 1677. The text contains a
    // bare OR, so 1678 must put it in parentheses before adding the depth test.
    const std::string aliased = "d.\"Name\" {1} {2} OR d.\"Name\" IN (SELECT a.\"Formation\" FROM FormationAliases a "
                                "WHERE a.\"Alias\" {3} {4})";
    add(1677, "OVOV", kPie + Exists("tops", aliased));
    add(1678, "OVOVOV", kPie + Exists("tops", "(" + aliased + ") AND " + Value("tops") + " {5} {6}"));
    // Logs by curve: ("IN", list, "IN", list).
    add(1508, "OVOV", kPie + Exists("logs", "d.\"Curve\" {1} {2} OR d.\"Name\" {3} {4}"));
    // Zone data: (zone) and (zone, attribute).
    add(1733, "V", kPie + Exists("zone", "d.\"Zone\" = {1}"));
    add(1734, "VV", kPie + Exists("zone", "d.\"Zone\" = {1} AND d.\"Attribute\" = {2}"));

    // Comparisons with the depth reference: first only (op, value, reference) and both.
    for (auto [key, first, both] : std::vector<std::tuple<const char*, int, int>>{
             {"oileur", 1102, 1118}, {"oilres", 1101, 1119}, {"gaseur", 1099, 1120}, {"gasres", 1100, 1121},
             {"dst", 1098, 1128}, {"compl", 1092, 1131}, {"ptest", 1103, 1132}, {"cores", 1090, 1135},
             {"ip", 1093, 1138}, {"tops", 1094, 1143}, {"perfs", 1108, 1148}, {"prod", 1091, 1151},
             {"gas", 1096, 0}, {"oil", 1095, 0}, {"water", 1097, 0}}) {
        const std::string k = key;
        // The number comparison comes first and the reference last: argument 3 here, but 5 in the
        // combined form, where the name takes 3 and 4. The combined forms of the earlier loop
        // start with the name, so 1127 and 1128 take name and number in opposite order.
        add(first, "OVV", kPie + Exists(k, Measure(k, 3) + " {1} {2}"));
        if (both)
            add(both, "OVOVV", kPie + Exists(k, Measure(k, 5) + " {1} {2} AND (d.\"Name\" {3} {4} OR d.\"Zone\" {3} {4})"));
    }
    for (auto [key, after, other, range, number] : std::vector<std::tuple<const char*, int, int, int, int>>{
             {"gas", 1528, 1529, 1530, 1116}, {"oil", 1531, 1532, 1533, 1115}, {"water", 1534, 1535, 1536, 1117}}) {
        const std::string k = key;
        // Volume and date are tested on the same row: a well with rows of 500 in January and 50 in
        // February does not meet "over 100" for February.
        add(after, "OVOV", kPie + Exists(k, Value(k) + " {1} {2} AND d.\"Date\" {3} {4}"));
        add(other, "OVOV", kPie + Exists(k, Value(k) + " {1} {2} AND d.\"Date\" {3} {4}"));
        add(range, "OVRRVV", kPie + Exists(k, Value(k) + " {1} {2} AND (d.\"Date\" BETWEEN {3}) AND (d.\"Date\" BETWEEN {4}) "
                                                         "AND d.\"Date\" >= {5} AND d.\"Date\" <= {6}"));
        add(number, "OVOV", kPie + Exists(k, Value(k) + " {1} {2} AND (d.\"Name\" {3} {4} OR d.\"Zone\" {3} {4})"));
    }

    // Highlights: the wells of a kind.
    for (auto [id, key] : Ids{{1062, "compl"}, {1063, "perfs"}, {1064, "ip"},    {1065, "dst"},   {1066, "tops"},
                              {1067, "faults"}, {1068, "velo"}, {1069, "prod"},  {1070, "dev"},   {1071, "cores"},
                              {1076, "ptest"}, {1681, "logs"},  {2035, "micro"}})
        add(id, "", kHighlight + Exists(key));
    for (auto [id, kind] : Ids{{1814, "Subsequent"}, {1815, "Workover"}, {1816, "Sidetrack"}})
        add(id, "T", kHighlight + "EXISTS (SELECT 1 FROM {1} d WHERE d.\"Well ID\" = w.\"Well ID\" AND d.\"Kind\" = '" +
                         kind + "')");
    add(2030, "T", "SELECT w.\"Well ID\", w.\"Longitude\", w.\"Latitude\" FROM {1} w WHERE w.\"Proposed\" = 1");

    // Area of interest: (conjunction, view) and (view).
    add(1499, "CT", "{1}w.\"Well ID\" IN (SELECT \"Well ID\" FROM {2})");
    // Begins with AND, so it can only follow an existing condition in a statement where w is the
    // well header. 1499 leaves the joining word to its first argument and puts no space after it.
    add(1046, "T", " AND w.\"Well ID\" IN (SELECT \"Well ID\" FROM {1})");

    // Well-header conditions.
    add(1037, "SOV", " WHERE {1} {2} {3}");
    // Conditions that start with WHERE fit behind 1027, which ends without one; behind the pies
    // head, which already ends in WHERE, they would be a syntax error.
    add(1038, "IV", " WHERE w.{1} LIKE {2}");
    add(1104, "I", " WHERE (w.{1} IS NULL OR w.{1} = '')");
    add(1500, "I", "w.{1}");
    // date() cuts off the time of day, so a value stored with a time still equals its day; text it
    // cannot read becomes NULL and fails an ordinary comparison.
    add(1600, "I", "date(w.{1})");
    add(1559, "SOV", " WHERE {1} {2} {3}");
    add(1580, "SOV", " WHERE {1} {2} {3}");
    add(1478, "SOV", " WHERE {1} {2} {3}");
    add(1052, "CIOV", "{1}w.{2} {3} {4}");
    // A date literal from year, month and day.
    add(1477, "NNN", "{date}");

    // Value lists, without and with an area of interest.
    for (auto [none, aoi, table] : std::vector<std::tuple<int, int, const char*>>{
             {1537, 1538, "Production"}, {1539, 1540, "Completions"}, {1541, 1542, "IPs"}, {1545, 1546, "Cores"},
             {1547, 1548, "ProductionTests"}, {1549, 1550, "DSTs"}, {1551, 1552, "Perforations"}, {1553, 1554, "Faults"},
             {1555, 1556, "Reserves"}}) {
        const std::string base = std::string("SELECT DISTINCT d.\"Name\" FROM ") + table + " d WHERE d.\"Name\" IS NOT NULL";
        add(none, "", base + " ORDER BY 1");
        add(aoi, "T", base + " AND d.\"Well ID\" IN (SELECT \"Well ID\" FROM {1}) ORDER BY 1");
    }
    add(1543, "V", "SELECT n FROM (SELECT d.\"Name\" AS n FROM Tops d WHERE d.\"Name\" IS NOT NULL UNION "
                   "SELECT a.\"Alias\" FROM FormationAliases a) WHERE {1} IS NOT NULL ORDER BY 1");
    // Only the pick names are limited to the area; the aliases are listed in full. UNION also
    // merges a name that is both a formation and an alias.
    add(1544, "TV", "SELECT n FROM (SELECT d.\"Name\" AS n FROM Tops d WHERE d.\"Name\" IS NOT NULL AND d.\"Well ID\" IN "
                    "(SELECT \"Well ID\" FROM {1}) UNION SELECT a.\"Alias\" FROM FormationAliases a) WHERE {2} IS NOT NULL "
                    "ORDER BY 1");
    add(1557, "II", "SELECT DISTINCT w.{1} FROM WellHeader w WHERE w.{2} IS NOT NULL ORDER BY 1");
    add(1558, "IT", "SELECT DISTINCT w.{1} FROM WellHeader w WHERE w.{1} IS NOT NULL AND w.\"Well ID\" IN "
                    "(SELECT \"Well ID\" FROM {2}) ORDER BY 1");
    add(1731, "", "SELECT DISTINCT \"Zone\" FROM Zones ORDER BY 1");
    add(1152, "", "SELECT count(*) FROM WellHeader");
    add(1191, "V", "SELECT \"Zone\" FROM ProductionZones WHERE \"Owner\" = {1} ORDER BY 1");
    // Perforation filters: (well id, formation, zone) and (well id, formation).
    add(2039, "VVV", "\"Well ID\" = {1} AND \"Name\" = {2} AND \"Zone\" = {3}");
    add(2040, "VV", "\"Well ID\" = {1} AND \"Name\" = {2}");
    return f;
}

} // namespace

namespace SqlStatements {

const std::vector<SqlStatementForm>& All()
{
    static const std::vector<SqlStatementForm> forms = Build();
    return forms;
}

// The count must match exactly: 1045 with two arguments gives the form with one pair for name and
// zone, with four the form with separate pairs, and with three nullptr.
const SqlStatementForm* Find(int id, size_t count)
{
    static const auto index = [] {
        std::map<std::pair<int, size_t>, const SqlStatementForm*> m;
        for (const auto& form : All())
            m[{form.id, form.kinds.size()}] = &form;
        return m;
    }();
    const auto it = index.find({id, count});
    return it == index.end() ? nullptr : it->second;
}

const std::vector<std::string>& WellHeaderColumns()
{
    static const std::vector<std::string> columns = {
        "Well ID",   "Well Name",   "Operator",  "Status",    "Field",     "Scout Field", "Latitude",
        "Longitude", "BH Latitude", "BH Longitude", "Spud date", "Permit date", "User date", "Data date",
        "Comp Date", "Fm at TD",    "TD",        "Elevation", "Proposed",  "Protected"};
    return columns;
}

} // namespace SqlStatements
