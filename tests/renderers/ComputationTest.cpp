// Drainage ellipse computation on a project database: areas, limits, units, posting.
#include "DrainageProject.h"

#include "renderers/DrainageEllipse.h"
#include "renderers/DrainageEllipseDataHelper.h"
#include "renderers/DrainageEllipseFactory.h"

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using V = CDrainageEllipseVariant;
using D = CDrainageEllipseLayerDefinition;

// Computes drainage ellipses against a temporary project database and compares areas, positions
// and well counts with values worked out by hand. A test sets up the project, gives the factory a
// well list and layer definitions, calls Update and then reads the wells from the factory's
// layers. The helpers build a standard layer of constants, set the well list, index results by
// well and copy, and read back the well file. Further tests call the data helper directly for its
// lists and cached zone values, or CreateWellFilter for where the well file goes. The project has
// to exist before the display coordinate system or the data helper is asked for.
D ConstantLayer(const char* value, const char* unit)
{
    D layer;
    layer.SetVariant(D::kZone, "<All Zones>", V::vtUserDefined);
    layer.SetVariant(D::kValue, value, V::vtUserDefined);
    layer.SetVariant(D::kUnits, unit, V::vtUserDefined);
    // Reservoir parameters that keep the arithmetic short: thickness 10, porosity 0.2 and a 0.4
    // that enters as 1 - 0.4 = 0.6. A volume is therefore divided by 10 * 0.2 * 0.6 = 1.2 to give
    // an area.
    const char* params[6] = {"10", "0.2", "0.4", "1", "1", "0"};
    // Relies on the six parameter identifiers following kNetThickness without a gap and in the
    // order of the values above.
    for (int i = 0; i < 6; ++i)
        layer.SetVariant(D::kNetThickness + i, params[i], V::vtUserDefined);
    return layer;
}

// Replaces the whole list, so an empty one clears it. Setting a list also marks the factory as not
// updated, and Update must follow before the wells are read.
void SetWells(CDrainageEllipseFactory& factory, std::initializer_list<const char*> ids)
{
    CStringArray list;
    for (const char* id : ids)
        list.Add(id);
    factory.SetListOfWells(list);
}

// The key joins well id and copy index, such as "D#1", because one well can be posted several
// times. The layer keeps ownership of the wells, so the map must be built again after another
// Update. Indexing with an absent key inserts a null pointer, which is why tests assert the size
// or the key first.
std::map<std::string, const CDrainageEllipseWell*> ById(const D& layer)
{
    std::map<std::string, const CDrainageEllipseWell*> wells;
    for (const auto& well : layer.GetWells())
        wells[well->GetWellID().str() + "#" + std::to_string(well->GetIndex())] = well.get();
    return wells;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DrainageEllipseUpdate, AreaUnitsAtQueryLocations)
{
    ScopedDrainageProject project(kDrainageRows);
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    CDrainageEllipseFactory factory;
    // The apostrophe tests quoting, and the last id is in no table: it still goes to the file,
    // giving four lines, but yields no ellipse, leaving three wells.
    SetWells(factory, {"A", "B", "O'Neil", "NoSuch"});
    factory.AddEllipseLayer(ConstantLayer("1", "Acres"));
    factory.AddEllipseLayer(ConstantLayer("2", "Hectares"));
    factory.Update(&display);
    EXPECT_TRUE(factory.GetUpdated());

    // The ids go to the layer's file, quotes doubled.
    EXPECT_EQ(ReadFile(project.Folder() / "DrainageEllipseWells.txt"), "'A'\n'B'\n'O''Neil'\n'NoSuch'\n");

    auto acres = ById(factory.GetEllipseLayer(0));
    ASSERT_EQ(acres.size(), 3u);
    for (const auto& [id, well] : acres) {
        // Areas are held in square feet whatever the layer's unit: one acre is 43560.
        EXPECT_DOUBLE_EQ(well->GetArea(), 43560.0) << id;
        EXPECT_TRUE(well->IsValid());
        EXPECT_FLOAT_EQ(well->GetRatio(), 1.0f);
    }
    EXPECT_NEAR(acres["A#0"]->GetX(), 2000.0, 1e-6);
    EXPECT_NEAR(acres["A#0"]->GetY(), 5000.0, 1e-6);
    EXPECT_NEAR(acres["B#0"]->GetX(), 2150.0, 1e-6); // bottom hole when known
    EXPECT_NEAR(acres["B#0"]->GetY(), 5150.0, 1e-6);
    EXPECT_NEAR(acres["O'Neil#0"]->GetX(), 2200.0, 1e-6);
    for (const auto& well : factory.GetEllipseLayer(1).GetWells())
        EXPECT_DOUBLE_EQ(well->GetArea(), 2 * 107639.104);

    // A new well list drops the computed wells.
    SetWells(factory, {});
    EXPECT_FALSE(factory.GetUpdated());
    EXPECT_EQ(factory.GetRenderedEllipseCount(), 0);
    // Updating with no wells is a success with nothing to draw, and it rewrites the file as empty
    // instead of leaving the former ids.
    factory.Update(&display);
    EXPECT_TRUE(factory.GetUpdated());
    EXPECT_EQ(factory.GetRenderedEllipseCount(), 0);
    EXPECT_EQ(ReadFile(project.Folder() / "DrainageEllipseWells.txt"), "");
}

TEST(DrainageEllipseUpdate, VolumesUseTheReservoirParametersAndTheDepthUnit)
{
    struct Case
    {
        bool meters;
        const char* unit;
        const char* value;
        double area;
    };
    // Cubic feet in one barrel. The first case gives 5.614583 / 1.2, about 4.679 square feet. In a
    // metric project the thickness 10 counts as metres, or 32.808399 feet, so the same barrel
    // covers about 1.426. Two acre feet give about 87120 / 1.2 = 72600.
    const double barrel = 5.614583;
    const Case cases[] = {
        {false, "Barrels", "1", barrel / 1.2},
        {true, "Barrels", "1", barrel / (1.2 * 3.2808399)},
        {false, "Acre feet", "2", 2 * 7758.36731 * barrel / 1.2},
    };
    for (const Case& c : cases) {
        // Built anew for each case because the depth unit belongs to the project, not to the
        // layer.
        ScopedDrainageProject project(kDrainageRows, c.meters);
        const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
        CDrainageEllipseFactory factory;
        SetWells(factory, {"A"});
        factory.AddEllipseLayer(ConstantLayer(c.value, c.unit));
        factory.Update(&display);
        ASSERT_EQ(factory.GetRenderedEllipseCount(), 1) << c.unit;
        // The tolerance scales with the expected area, since the cases range from about 1.4 to
        // 72600 square feet.
        EXPECT_NEAR(factory.GetEllipseLayer(0).GetWells()[0]->GetArea(), c.area, 1e-9 * c.area) << c.unit;
    }
}

TEST(DrainageEllipseUpdate, LimitsKeepValuesAtTheirBounds)
{
    ScopedDrainageProject project(kDrainageRows);
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A", "B", "O'Neil", "D"});
    D layer = ConstantLayer("Cum Oil", "Acres");
    // Turns the value that ConstantLayer stored as a user-defined text into the name of a database
    // column. The order matters, as the later call for the same identifier wins.
    layer.SetVariant(D::kValue, "Cum Oil", V::vtDatabase);
    CDrainageEllipseLimits limits;
    limits.SetEnabled(true);
    limits.SetMinimum(0.0);
    limits.SetMaximum(100.0);
    layer.SetLimits(limits);
    factory.AddEllipseLayer(layer);
    factory.Update(&display);
    auto wells = ById(factory.GetEllipseLayer(0));
    // A sums to 100 (kept), B's 100.5 is dropped, a negative value passes, D has no production.
    ASSERT_EQ(wells.size(), 2u);
    // A's sum of 100 equals the maximum and is kept, so the upper bound is inclusive.
    EXPECT_DOUBLE_EQ(wells["A#0"]->GetArea(), 100 * 43560.0);
    EXPECT_DOUBLE_EQ(wells["O'Neil#0"]->GetArea(), -5 * 43560.0);
}

TEST(DrainageEllipseUpdate, OrientationAndRatioComeFromTheRow)
{
    ScopedDrainageProject project(kDrainageRows);
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A"});
    D layer = ConstantLayer("1", "Acres");
    layer.SetVariant(D::kRatio, "2", V::vtUserDefined);
    layer.SetVariant(D::kOrientation, "45.7", V::vtUserDefined);
    factory.AddEllipseLayer(layer);
    // "4-5" starts like a number: reading only its beginning would give 4, and evaluating it would
    // give -1. It empties its own layer, while the layer before it is still computed.
    D bad = ConstantLayer("1", "Acres");
    bad.SetVariant(D::kOrientation, "4-5", V::vtUserDefined);
    factory.AddEllipseLayer(bad);
    factory.Update(&display);
    ASSERT_EQ(factory.GetEllipseLayer(0).GetWells().size(), 1u);
    // The fraction survives, so the angle is not cut to whole degrees.
    EXPECT_FLOAT_EQ(factory.GetEllipseLayer(0).GetWells()[0]->GetOrientation(), 45.7f);
    EXPECT_FLOAT_EQ(factory.GetEllipseLayer(0).GetWells()[0]->GetRatio(), 2.0f);
    EXPECT_TRUE(factory.GetEllipseLayer(1).GetWells().empty()); // not a number: no query
}

TEST(DrainageEllipseUpdate, PostsCopiesAtTheDeviatedWellsPerforations)
{
    ScopedDrainageProject project(kDrainageRows);
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A", "D"});
    // Mode 1 places a copy at each matching perforation instead of one ellipse at the well. The
    // two texts choose which perforations match, and "<any>" leaves the second condition open.
    factory.GetPostLocationPtr()->SetMode(1);
    factory.GetPostLocationPtr()->SetTexts("Cardium", "<any>");
    factory.AddEllipseLayer(ConstantLayer("1", "Acres"));
    factory.Update(&display);
    auto wells = ById(factory.GetEllipseLayer(0));
    // One ellipse for A and two for D, whose two perforations both match.
    ASSERT_EQ(wells.size(), 3u);
    // A has no survey: at its own location.
    EXPECT_NEAR(wells["A#0"]->GetX(), 2000.0, 1e-6);

    // D builds up from vertical at 1000 ft to 30 degrees at 2000 ft, azimuth 60: a circular
    // arc of radius 1000 / (pi / 6) ft in the vertical plane of azimuth 60.
    const double radius = 1000.0 / (M_PI / 6.0);
    struct Expected
    {
        const char* key;
        double md;
    };
    // Perforations come in the order of their top depth; the second has only a base depth.
    for (const Expected& e : {Expected{"D#0", 1800.0}, Expected{"D#1", 1500.0}}) {
        // Arc length over radius gives the inclination: 800 ft below the kick-off is 24 degrees,
        // and 500 ft is 15 degrees.
        const double angle = (e.md - 1000.0) / radius;
        // Sideways distance from the vertical: at 1800 ft it is 1909.86 * (1 - cos 24°), about
        // 165.1 ft or 50.3 m; at 1500 ft about 19.8 m. The conversion is needed because map
        // coordinates are in metres and depths in feet.
        const double horizontal = radius * (1.0 - std::cos(angle)) * 0.3048; // metres
        ASSERT_TRUE(wells.count(e.key)) << e.key;
        const CDrainageEllipseWell* well = wells[e.key];
        // Azimuth is measured clockwise from north, so x takes the sine and y the cosine. For the
        // copy at 1800 ft that gives about 43.6 m east and 25.2 m north of the well.
        EXPECT_NEAR(well->GetX(), 3000.0 + horizontal * std::sin(M_PI / 3.0), 1e-3) << e.key;
        EXPECT_NEAR(well->GetY(), 6000.0 + horizontal * std::cos(M_PI / 3.0), 1e-3) << e.key;
        // Z carries the measured depth along the hole, in feet, not the vertical depth of the
        // point on the arc.
        EXPECT_DOUBLE_EQ(well->GetZ(), e.md);
        EXPECT_DOUBLE_EQ(well->GetArea(), 43560.0);
        EXPECT_TRUE(well->IsValid());
    }

    // One zone only.
    factory.GetPostLocationPtr()->SetTexts("Cardium", "Lower");
    factory.Update(&display);
    wells = ById(factory.GetEllipseLayer(0));
    ASSERT_EQ(wells.size(), 2u);
    EXPECT_DOUBLE_EQ(wells["D#0"]->GetZ(), 1800.0);
}

TEST(DrainageEllipseUpdate, WellFileStaysInTheLayersOwnFolder)
{
    ScopedDrainageProject project(kDrainageRows);
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    // Lies outside the project folder, to show that an absolute layer path is used as given, while
    // a relative one is resolved below the project and may use backslashes.
    ScopedTempFolder checkout("lsco");
    struct Case
    {
        std::string layerPath;
        std::string expected; // "" : no file
    };
    const Case cases[] = {
        {"Layers\\Ellipses\\", project.Folder() / "Layers/Ellipses/DrainageEllipseWells.txt"},
        {checkout.String(), checkout / "DrainageEllipseWells.txt"},
    };
    // The folder has to exist beforehand, because the well file is not written to a layer folder
    // that is missing.
    std::filesystem::create_directories(project.Folder().Path() / "Layers/Ellipses");
    for (const Case& c : cases) {
        CDrainageEllipseFactory factory;
        SetWells(factory, {"A"});
        factory.SetLayerPath(c.layerPath.c_str());
        factory.AddEllipseLayer(ConstantLayer("1", "Acres"));
        CString table;
        // Returns the path of the written file and passes the name of the temporary well table
        // back through its argument.
        EXPECT_EQ(factory.CreateWellFilter(table).str(), c.expected);
        EXPECT_EQ(ReadFile(c.expected), "'A'\n");
        factory.Update(&display);
        EXPECT_EQ(factory.GetRenderedEllipseCount(), 1);
    }
    // A layer name that is not a plain file name writes nothing, but the wells are computed.
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A"});
    factory.SetLayerName("../escape");
    factory.AddEllipseLayer(ConstantLayer("1", "Acres"));
    CString table;
    EXPECT_EQ(factory.CreateWellFilter(table), "");
    // Looks beside the project folder, where joining the folder and this layer name would lead.
    EXPECT_FALSE(std::filesystem::exists(project.Folder().Path().parent_path() / "escape.txt"));
    factory.Update(&display);
    EXPECT_EQ(factory.GetRenderedEllipseCount(), 1);
}

namespace {

// Adds rows at the edges of what the lists accept: an attribute in angle brackets, a zone named
// just "<", a production zone that is not PUBLIC, attribute names that differ in case, and a
// negative value for B.
const std::string kZoneRows = std::string(kDrainageRows) + R"SQL(
INSERT INTO Zones VALUES ('Mannville', 'Thickness'), ('Mannville', 'porosity'), ('Mannville', '<hidden>'), ('<', 'X'),
 ('Viking', 'Phi');
INSERT INTO ZoneValues VALUES ('A', 'Mannville', 'porosity', 0.2), ('B', 'Mannville', 'porosity', -1),
 ('A', 'Mannville', 'Thickness', 12);
INSERT INTO ProductionZones VALUES ('Cardium', 'PUBLIC'), ('Private', 'ME');
)SQL";

// Opens a connection of its own, so a change reaches the database without passing through the data
// helper. It returns void because the ASSERT macros need that, and a failed one leaves this
// function but not the calling test.
void Execute(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

TEST(DrainageEllipseDataHelper, ListsAndValidityFromTheProject)
{
    ScopedDrainageProject project(kZoneRows);
    CDrainageEllipseDataHelper& helper = *CDrainageEllipseFactory::GetDataHelper(0);
    EXPECT_FALSE(helper.IsValidStrataledgerZone("Mannville")); // not listed yet
    // This call loads the list that the validity check consults, so the same question before it
    // answers false. The leading line break is an empty first entry.
    EXPECT_EQ(helper.GetStrataledgerZoneList(), "\nMannville\nViking\n");
    EXPECT_TRUE(helper.IsValidStrataledgerZone("Mannville"));
    // Production zones stand in angle brackets and zone data names do not, which keeps the two
    // sources apart in one list. The zone that belongs to ME is absent.
    EXPECT_EQ(helper.GetProductionZoneList(), "<All Zones>\n<Cardium>\nMannville\n<\nViking\n");
    EXPECT_TRUE(helper.IsValidProducingZone("<Cardium>"));
    EXPECT_FALSE(helper.IsValidProducingZone("<Private>"));
    // Sorted without regard to case: by character code "Thickness" would come before "porosity".
    // The bracketed attribute is left out.
    EXPECT_EQ(helper.GetStrataledgerAttributeList("Mannville"), "porosity\nThickness\n");
    // The kind of zone decides where a stream is looked up: production streams for a bracketed
    // zone, zone attributes for a plain one. That is why "EUR Gas" is accepted here and refused
    // for Mannville.
    EXPECT_TRUE(helper.IsValidProducingStream("<Cardium>", "EUR Gas"));
    EXPECT_TRUE(helper.IsValidProducingStream("Mannville", "porosity"));
    EXPECT_FALSE(helper.IsValidProducingStream("Mannville", "EUR Gas"));
    EXPECT_FALSE(helper.IsValidStrataledgerAttribute("", "porosity"));
}

TEST(DrainageEllipseDataHelper, ValuesReloadWhenTheWellListChanges)
{
    ScopedDrainageProject project(kZoneRows);
    CDrainageEllipseDataHelper& helper = *CDrainageEllipseFactory::GetDataHelper(0);
    CStringArray first;
    first.Add("A");
    helper.SetStrataledgerWellList(&first);
    EXPECT_DOUBLE_EQ(helper.GetStrataledgerValue("A", "Mannville", "porosity"), 0.2);
    // This number marks a missing value; well E has no row in ZoneValues. Callers must compare
    // with it before calculating.
    EXPECT_DOUBLE_EQ(helper.GetStrataledgerValue("E", "Mannville", "porosity"), 9999999999.99);

    // Changes the stored value behind the helper's back, so that the next reads tell loaded values
    // from fresh ones.
    Execute(project.Folder() / "Project.sqlite", "UPDATE ZoneValues SET \"Value\" = 0.3 WHERE \"Well ID\" = 'A'");
    EXPECT_DOUBLE_EQ(helper.GetStrataledgerValue("A", "Mannville", "porosity"), 0.2); // loaded values kept
    // Having the same length as the first list, it shows that the change is detected from the ids
    // and not from their number.
    CStringArray second; // as many wells, other wells
    second.Add("B");
    helper.SetStrataledgerWellList(&second);
    // A is not in the new list, yet its new value is found: the list change caused a reload, and
    // the lookup is not restricted to the listed wells.
    EXPECT_DOUBLE_EQ(helper.GetStrataledgerValue("A", "Mannville", "porosity"), 0.3);
}

TEST(DrainageEllipseUpdate, ZoneDataValuesAndParameterDefaults)
{
    ScopedDrainageProject project(kZoneRows);
    const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A", "B"});
    D layer = ConstantLayer("porosity", "Acres");
    // The variant type selects the source, so zone and value must both be switched from the
    // constants to zone data.
    layer.SetVariant(D::kZone, "Mannville", V::vtStrataledgerZone);
    layer.SetVariant(D::kValue, "porosity", V::vtStrataledgerAttribute);
    factory.AddEllipseLayer(layer);
    // A volume whose porosity comes from the zone data, with its default for wells without one.
    D volume = ConstantLayer("1", "Barrels");
    volume.SetVariant(D::kParameterZone, "Mannville", V::vtStrataledgerZone);
    volume.SetVariant(D::kPorosity, "porosity", V::vtStrataledgerAttribute);
    CDrainageEllipseLimits limits;
    // Used for wells without a usable porosity of their own. The constant 0.2 from ConstantLayer
    // no longer applies once kPorosity names an attribute.
    limits.SetDefault(CDrainageEllipseLimits::kPorosity, 0.1, true);
    volume.SetLimits(limits);
    factory.AddEllipseLayer(volume);
    // Known from the layer definitions alone, before an Update has read anything.
    EXPECT_TRUE(factory.UsesStrataledgerData());
    factory.Update(&display);

    auto values = ById(factory.GetEllipseLayer(0));
    ASSERT_EQ(values.size(), 1u); // B's negative value is no value
    EXPECT_DOUBLE_EQ(values["A#0"]->GetArea(), 0.2 * 43560.0);
    auto volumes = ById(factory.GetEllipseLayer(1));
    // B's -1 counts as missing here too, but a missing parameter falls back to its default,
    // whereas a missing layer value drops the well.
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_NEAR(volumes["A#0"]->GetArea(), 5.614583 / (0.6 * 0.2 * 10), 1e-9);
    // With the default the divisor is 0.6 * 0.1 * 10 = 0.6, so B gets about 9.358 square feet,
    // twice A's 4.679.
    EXPECT_NEAR(volumes["B#0"]->GetArea(), 5.614583 / (0.6 * 0.1 * 10), 1e-9);
}

TEST(DrainageEllipseUpdate, PositionsThatDoNotTransformAreKeptButInvalid)
{
    ScopedDrainageProject project(kDrainageRows);
    CTCoordSys local; // a display the database system cannot reach
    // Zero means success. The relative system has no tie to the earth, so no transformation from
    // the database's coordinates exists.
    ASSERT_EQ(local.initRelative(), 0);
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A", "D"});
    factory.GetPostLocationPtr()->SetMode(1);
    factory.GetPostLocationPtr()->SetTexts("Cardium", "<any>");
    factory.AddEllipseLayer(ConstantLayer("1", "Acres"));
    factory.Update(&local);
    auto wells = ById(factory.GetEllipseLayer(0));
    ASSERT_EQ(wells.size(), 3u); // A at its location, two copies of D
    for (const auto& [id, well] : wells)
        EXPECT_FALSE(well->IsValid()) << id;

    // The well table of each run is gone afterwards.
    CString table;
    // A new table is made just to learn the current number in the names. Those used by earlier
    // runs are lower, so the loop checks from uwi_1 up to the one before it.
    ASSERT_TRUE(CORVDataFactory::CreateTemporaryTable(table));
    EXPECT_EQ(table.Left(4), "uwi_");
    const int number = std::atoi(table.Mid(4));
    for (int earlier = 1; earlier < number; ++earlier)
        EXPECT_FALSE(CORVDataFactory::IsTemporaryObject(CString(("uwi_" + std::to_string(earlier)).c_str())));
    // This table was created by the test itself, so no Update removes it.
    CORVDataFactory::DropTemporaryTable(table);
}

TEST(DrainageEllipseUpdate, WellFileGoesToTheTemporaryFolderWhenTheLayerFolderCannotTakeIt)
{
    ScopedDrainageProject project(kDrainageRows);
    CDrainageEllipseFactory factory;
    SetWells(factory, {"A"});
    factory.SetLayerPath("Layers\\NotThere");
    CString table;
    const std::string path = factory.CreateWellFilter(table).str();
    // CreateWellFilter was called without Update, so the caller has to drop the table.
    CORVDataFactory::DropTemporaryTable(table);
    ASSERT_FALSE(path.empty());
    const std::filesystem::path written(path);
    EXPECT_EQ(written.filename(), "DrainageEllipseWells.txt");
    // The file sits in a folder of its own below the temporary directory, hence the two steps up.
    EXPECT_EQ(written.parent_path().parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(ReadFile(path), "'A'\n");
    // Removes that folder together with the file. The check after it shows that the missing layer
    // folder was not created on the way.
    std::filesystem::remove_all(written.parent_path());
    EXPECT_FALSE(std::filesystem::exists(project.Folder().Path() / "Layers"));
}
