// Drainage ellipse data: the unit table and the query texts of both database dialects.
#include "renderers/DrainageEllipse.h"
#include "renderers/DrainageEllipseDataHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace query_text_test {

namespace {

using V = CDrainageEllipseVariant;
using D = CDrainageEllipseLayerDefinition;

// Builds the layer the query tests start from: the caller picks zone and value, the units and six
// parameters are fixed user-defined texts. Tests needing something else overwrite single variants
// afterwards.
D Layer(const char* zone, V::eVarientType zoneKind, const char* value, V::eVarientType valueKind)
{
    D layer;
    layer.SetVariant(D::kZone, zone, zoneKind);
    layer.SetVariant(D::kValue, value, valueKind);
    layer.SetVariant(D::kUnits, "Acres", V::vtUserDefined);
    // The order matters: the loop writes entry i to kNetThickness + i, so the six ids must stay
    // consecutive and run from thickness to orientation as in kParams.
    const char* params[6] = {"10", "0.2", "0.4", "1", "1", "0"};
    for (int i = 0; i < 6; ++i)
        layer.SetVariant(D::kNetThickness + i, params[i], V::vtUserDefined);
    return layer;
}

// Mirrors the values set in Layer, so change both together. The first four are written as quoted
// text, but ratio and orientation go in bare, which is why they have to be numbers.
const std::string kParams = "'10' as NetThickness,'0.2' as Porosity,'0.4' as Sw,'1' as BoBg,1 as Ratio,0 as Orientation";

// The first "ZoneAtt" number of a text.
int FirstAlias(const std::string& sql)
{
    // regex_search stops at the leftmost match, so this is the number of the earliest zone-data
    // column. Tests read it instead of assuming a start value, because the numbering runs on from
    // query to query.
    std::smatch m;
    EXPECT_TRUE(std::regex_search(sql, m, std::regex("ZoneAtt([0-9]+)")));
    return m.empty() ? -1 : std::stoi(m[1]);
}

// The same subselect appears twice, first to test the value and then to deliver it. A negative
// value fails the test, and so does a missing one, since NULL >= 0 is not true; both end in def.
// The zone is inserted as given, so a caller must pass quotes already doubled.
std::string OracleEntry(bool aggregate, const std::string& zone, const std::string& attribute, const std::string& def,
                        int alias)
{
    return std::string(aggregate ? "avg(" : "") +
           "case when (SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM ORV_WELL_ZONE_INTRVL_VALUE b WHERE b.WELL_UWI = "
           "a.WELL_UWI and b.ZONE_NAME = '" + zone + "' and b.ZATTRIBUTE_NAME = '" + attribute +
           "') >= 0 then (SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM ORV_WELL_ZONE_INTRVL_VALUE b WHERE b.WELL_UWI = "
           "a.WELL_UWI and b.ZONE_NAME = '" + zone + "' and b.ZATTRIBUTE_NAME = '" + attribute + "') else " + def +
           " end" + (aggregate ? ")" : "") + " as \"ZoneAtt" + std::to_string(alias) + "\",";
}

// Has no aggregate switch, unlike OracleEntry: the Sybase texts expected here have no GROUP BY
// even when all zones are chosen.
std::string SybaseEntry(const std::string& zone, const std::string& attribute, const std::string& def, int alias)
{
    return "case when (SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM WELL_ZONE_INTRVL_VALUE as b WHERE b.UWI = a.UWI and "
           "b.ZONE_NAME = '" + zone + "' and b.ZATTRIBUTE_NAME = '" + attribute +
           "') >= 0 then (SELECT b.ZATTRIBUTE_VALUE_NUMERIC FROM WELL_ZONE_INTRVL_VALUE as b WHERE b.UWI = a.UWI and "
           "b.ZONE_NAME = '" + zone + "' and b.ZATTRIBUTE_NAME = '" + attribute + "') else " + def + " end as \"ZoneAtt" +
           std::to_string(alias) + "\",";
}

// Oracle's decode treats NULL as equal to NULL, so the pair is used only when both BH coordinates
// exist. With BH_X set and BH_Y NULL, latitude and longitude both fall back to the surface, and
// the two sources are never mixed.
const std::string kOracleLocation =
    "decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_Y_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
    "a.WL_SURFACE_Y_COORDINATE, a.BH_Y_COORDINATE)) AS \"Latitude\","
    "decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_X_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
    "a.WL_SURFACE_X_COORDINATE, a.BH_X_COORDINATE)) AS \"Longitude\",";
// In a grouped query a selected column must be aggregated or named in GROUP BY. The coordinates
// are not in the GROUP BY, hence the avg around each decode.
const std::string kOracleAvgLocation =
    "avg(decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_Y_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
    "a.WL_SURFACE_Y_COORDINATE, a.BH_Y_COORDINATE))) AS \"Latitude\","
    "avg(decode(a.BH_X_COORDINATE, NULL, a.WL_SURFACE_X_COORDINATE, decode(a.BH_Y_COORDINATE, NULL, "
    "a.WL_SURFACE_X_COORDINATE, a.BH_X_COORDINATE))) AS \"Longitude\",";
// Both columns test both base coordinates, merely in opposite order, so a well with only one of
// them uses its surface position for both. The double space before AS belongs to the exact text.
const std::string kSybaseHead =
    "SELECT a.UWI as \"Well ID\","
    "if b.OV_BASE_LONGITUDE is not null and b.OV_BASE_LATITUDE is not null then b.OV_BASE_LATITUDE else "
    "a.SURFACE_LATITUDE endif  AS \"Latitude\","
    "if b.OV_BASE_LATITUDE is not null and b.OV_BASE_LONGITUDE is not null then b.OV_BASE_LONGITUDE else "
    "a.SURFACE_LONGITUDE endif  AS \"Longitude\",";
// The plain join on UWI leaves out wells without a row in WELL_DIR_SRVY. T1 is the table name that
// the tests pass as second argument.
const std::string kSybaseTail = " FROM DBA.WELL as a, DBA.WELL_DIR_SRVY as b WHERE a.UWI = b.UWI and a.UWI in (SELECT ID FROM T1) ";

} // namespace

TEST(DrainageEllipseDataHelper, UnitTable)
{
    CDrainageEllipseDataHelper helper;
    struct Case
    {
        const char* name;
        double factor;
        bool metric;
        bool volume;
    };
    // Area factors lead to square feet and volume factors to barrels: a square mile is 640 acres,
    // 640 x 43560 = 27878400. An unknown name gets 1.0 with both flags clear, so only the volume
    // flag tells it from Barrels.
    const Case cases[] = {
        {"Acres", 43560.0, false, false},
        {"Hectares", 107639.104, true, false},
        {"Square kilometers", 10763910.4, true, false},
        {"Square miles", 27878400.0, false, false},
        {"Acre feet", 7758.36731, false, true},
        {"Barrels", 1.0, false, true},
        {"Thousand cubic meters", 6289.81074, true, true},
        {"acre feet", 1.0, false, false}, // names are exact
        {"Furlongs", 1.0, false, false},
    };
    for (const Case& c : cases) {
        // Exact names count, so each check prints the name to show which row failed while the
        // other rows still run.
        EXPECT_DOUBLE_EQ(helper.GetUnitsConversion(c.name), c.factor) << c.name;
        EXPECT_EQ(helper.IsUnitMetric(c.name), c.metric) << c.name;
        EXPECT_EQ(helper.IsUnitAVolume(c.name), c.volume) << c.name;
    }
    const std::string volumes = helper.GetUnitsList(1).str();
    EXPECT_EQ(std::count(volumes.begin(), volumes.end(), '\n'), 11);
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // test.
    EXPECT_EQ(volumes.rfind("Acre feet\n", 0), 0u);
    // The name has 21 characters and its line break makes 22. The last entry is therefore
    // terminated like the others, which the count of line breaks relies on.
    EXPECT_EQ(volumes.substr(volumes.size() - 22), "Thousand cubic meters\n");
    const std::string all = helper.GetUnitsList(0).str();
    // Argument 0 gives six more names than argument 1.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 17);
}

TEST(DrainageEllipseDataHelper, SortsCaseInsensitively)
{
    CSortStringArray names;
    // Alpha and ALPHA2 are the telling pair: a comparison by character code would put ALPHA2
    // first, because capital L sorts before small l.
    for (const char* n : {"beta", "Alpha", "gamma", "ALPHA2"})
        names.Add(n);
    names.Sort();
    EXPECT_EQ(CDrainageEllipseDataHelper::ArrayToString(names), "Alpha\nALPHA2\nbeta\ngamma\n");
}

TEST(DrainageEllipseDataHelper, OracleTexts)
{
    CDrainageEllipseDataHelper helper;

    // All zones, a stream: summed and grouped.
    const std::string allStream =
        helper.BuildSQL_Oracle(Layer("<All Zones>", V::vtUserDefined, "Cum Oil", V::vtDatabase), "T1").str();
    // The stream's subselect refers to a.WELL_ID, so that column has to stand in the GROUP BY
    // beside a.WELL_UWI.
    EXPECT_EQ(allStream, "SELECT a.WELL_UWI as \"Well ID\"," + kOracleAvgLocation +
                             "sum((SELECT sum(c.VO_OIL_PROD) from PDM_PROD_CUMS c WHERE PDEN_ID = a.WELL_ID AND "
                             "c.PDEN_TYPE = 'WELL')) as \"Cum Oil\"," + kParams +
                             " FROM WELL_MASTER a WHERE a.WELL_UWI in (SELECT ID FROM T1) GROUP BY a.WELL_UWI, a.WELL_ID");

    // One zone with a quote in its name, a zone-data attribute: quotes doubled, no group.
    const std::string oneAttribute =
        helper.BuildSQL_Oracle(Layer("Mann'ville", V::vtStrataledgerZone, "Phi", V::vtStrataledgerAttribute), "T1").str();
    const int n = FirstAlias(oneAttribute);
    // The doubled quote is expected in both subselects and in the closing condition. The tab after
    // the comma in the FROM list is part of the text, and the default is NULL because the layer
    // has no limits set.
    EXPECT_EQ(oneAttribute, "SELECT a.WELL_UWI as \"Well ID\"," + kOracleLocation +
                                OracleEntry(false, "Mann''ville", "Phi", "NULL", n) + kParams +
                                " FROM WELL_MASTER a,\tVC_STRATUNITNAME b WHERE WELL_UWI in (SELECT ID FROM T1) "
                                "AND b.STRAT_UNIT_NAME = 'Mann''ville';");

    // A constant: neither avg nor group.
    const std::string constant =
        helper.BuildSQL_Oracle(Layer("<All Zones>", V::vtUserDefined, "5", V::vtUserDefined), "T1").str();
    EXPECT_EQ(constant, "SELECT a.WELL_UWI as \"Well ID\"," + kOracleLocation + "5 as \"Constant\"," + kParams +
                            " FROM WELL_MASTER a WHERE a.WELL_UWI in (SELECT ID FROM T1) ");

    // One zone, a stream.
    const std::string oneStream =
        helper.BuildSQL_Oracle(Layer("<Cardium>", V::vtUserDefined, "Cum Gas", V::vtDatabase), "T1").str();
    // The angle brackets around the zone name are dropped before it reaches the SQL: <Cardium>
    // becomes 'Cardium'. The subselect takes its zone from table b, which the final condition
    // narrows to that one name.
    EXPECT_EQ(oneStream, "SELECT a.WELL_UWI as \"Well ID\"," + kOracleLocation +
                             "(SELECT avg(c.VO_GAS_PROD) from PDM_PROD_CUMS c WHERE PDEN_ID = a.WELL_ID AND "
                             "c.PDEN_TYPE = 'WELL' AND b.STRAT_UNIT_NAME = c.ZONE_NAME) as \"Cum Gas\"," + kParams +
                             " FROM WELL_MASTER a,\tVC_STRATUNITNAME b WHERE WELL_UWI in (SELECT ID FROM T1) "
                             "AND b.STRAT_UNIT_NAME = 'Cardium';");
}

TEST(DrainageEllipseDataHelper, SybaseTexts)
{
    CDrainageEllipseDataHelper helper;
    const std::string oneStream =
        helper.BuildSQL_Sybase(Layer("<Viking>", V::vtUserDefined, "Cum Gas", V::vtDatabase), "T1").str();
    // The stream name gains the suffix Volume to form the column name, while the alias keeps the
    // plain name. One zone uses first and adds a zone condition; all zones, below, use sum without
    // one.
    EXPECT_EQ(oneStream, kSybaseHead +
                             "(select first(b.\"Cum Gas Volume\") from DBA.WellCumulativeProduction2 as b where a.UWI = "
                             "b.\"Well ID\" and (b.\"Cum Gas Volume\" is not null) and b.\"Zone Alias\" = 'Viking') as "
                             "\"Cum Gas\"," + kParams + kSybaseTail);

    const std::string allStream =
        helper.BuildSQL_Sybase(Layer("<All Zones>", V::vtUserDefined, "Cum Oil", V::vtDatabase), "T1").str();
    EXPECT_EQ(allStream, kSybaseHead +
                             "(select sum(b.\"Cum Oil Volume\") from DBA.WellCumulativeProduction2 as b where a.UWI = "
                             "b.\"Well ID\" and (b.\"Cum Oil Volume\" is not null)) as \"Cum Oil\"," + kParams +
                             kSybaseTail);

    const std::string constant =
        helper.BuildSQL_Sybase(Layer("<All Zones>", V::vtUserDefined, "-2.5", V::vtUserDefined), "T1").str();
    EXPECT_EQ(constant, kSybaseHead + "-2.5 as \"Constant\"," + kParams + kSybaseTail);

    // An attribute value and an attribute parameter with its default in use.
    D layer = Layer("<All Zones>", V::vtUserDefined, "Phi", V::vtStrataledgerAttribute);
    // This zone applies to the parameters only. The value entry still carries <All Zones>, as the
    // two SybaseEntry calls below show.
    layer.SetVariant(D::kParameterZone, "Well", V::vtStrataledgerZone);
    layer.SetVariant(D::kPorosity, "Por", V::vtStrataledgerAttribute);
    CDrainageEllipseLimits limits;
    // With the flag true the default replaces NULL as the fallback and is written with three
    // decimals: 0.2 becomes 0.200.
    limits.SetDefault(CDrainageEllipseLimits::kPorosity, 0.2, true);
    layer.SetLimits(limits);
    const std::string attribute = helper.BuildSQL_Sybase(layer, "T1").str();
    const int n = FirstAlias(attribute);
    EXPECT_EQ(attribute, kSybaseHead + SybaseEntry("<All Zones>", "Phi", "NULL", n) + "'10' as NetThickness," +
                             SybaseEntry("Well", "Por", "0.200", n + 1) +
                             "'0.4' as Sw,'1' as BoBg,1 as Ratio,0 as Orientation" + kSybaseTail);
}

TEST(DrainageEllipseDataHelper, ZoneDataEntriesInOracle)
{
    CDrainageEllipseDataHelper helper;
    D layer = Layer("<All Zones>", V::vtUserDefined, "Cum Oil", V::vtDatabase);
    layer.SetVariant(D::kParameterZone, "Well", V::vtStrataledgerZone);
    layer.SetVariant(D::kNetThickness, "H", V::vtStrataledgerAttribute);
    layer.SetVariant(D::kPorosity, "Por", V::vtStrataledgerAttribute);
    const std::string first = helper.BuildSQL_Oracle(layer, "T1").str();
    const int n = FirstAlias(first);
    // "Well" is the zone-data's own name for the well zone; the flag is clear: NULL.
    EXPECT_NE(first.find(OracleEntry(true, "Strataledger", "H", "NULL", n)), std::string::npos);
    // Numbers are handed out in column order, so porosity follows thickness directly.
    EXPECT_NE(first.find(OracleEntry(true, "Strataledger", "Por", "NULL", n + 1)), std::string::npos);
    // The search is case-sensitive, so the 'WELL' in the PDEN_TYPE condition does not count as a
    // hit.
    EXPECT_EQ(first.find("'Well'"), std::string::npos);
    // The numbering goes on in the next query.
    EXPECT_EQ(FirstAlias(helper.BuildSQL_Oracle(layer, "T1").str()), n + 2);
}

TEST(DrainageEllipseDataHelper, NumbersThatAreNotWholeNumbersYieldNoQuery)
{
    CDrainageEllipseDataHelper helper;
    // Starts with a valid digit on purpose: a conversion that stops at the first odd character
    // would accept it as 1. The ratio and orientation texts below work the same way.
    D constant = Layer("<All Zones>", V::vtUserDefined, "1-2", V::vtUserDefined);
    D empty = Layer("<All Zones>", V::vtUserDefined, "", V::vtUserDefined);
    D ratio = Layer("<All Zones>", V::vtUserDefined, "Cum Oil", V::vtDatabase);
    ratio.SetVariant(D::kRatio, "1; DROP TABLE x", V::vtUserDefined);
    D orientation = Layer("<All Zones>", V::vtUserDefined, "Cum Oil", V::vtDatabase);
    orientation.SetVariant(D::kOrientation, "4-5", V::vtUserDefined);
    for (const D* layer : {&constant, &empty, &ratio, &orientation}) {
        // These values would stand unquoted in the SQL, so a text that is not entirely a number
        // must give an empty result in both dialects.
        EXPECT_EQ(helper.BuildSQL_Oracle(*layer, "T1"), "");
        EXPECT_EQ(helper.BuildSQL_Sybase(*layer, "T1"), "");
    }
}

} // namespace query_text_test
