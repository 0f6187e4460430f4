/*
 * Checks how a CTCoordSys is set up from codes, WKT and PROJ strings, how two systems compare, and
 * what the class gives back as text, parameters, lengths and XML. Make and SameSystem carry most
 * of the tests: one builds a system from a definition, the other compares two systems in both
 * directions. Return values follow two conventions: init, getParameterNames and SerializeXML give
 * 0 on success and an error code otherwise, while createTextRecords and createEBNFString give 0 on
 * failure. Several tests start from a valid system to show that a refused input leaves it as it
 * was.
 */
#include "siblings/cobrant/TCoordSys.h"

#include "siblings/cobrant/Cobrant.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace {

// A failed init is reported but does not stop the test; the caller then goes on with a system that
// was not set up. The default mpMapUnits leaves the unit to the definition, so "EPSG:27700" comes
// out in metres.
CTCoordSys Make(const char* definition, mpMapSizeUnits units = mpMapUnits)
{
    CTCoordSys system;
    EXPECT_EQ(system.init(definition, units), 0) << definition;
    return system;
}

// Checks equality in both directions, as == and as !=.
::testing::AssertionResult SameSystem(const CTCoordSys& a, const CTCoordSys& b)
{
    // The first half fails when the answer depends on the order of the operands, the second when
    // != is not the exact opposite of ==.
    if ((a == b) != (b == a) || (a != b) == (a == b))
        return ::testing::AssertionFailure() << "comparison is not symmetric";
    return a == b ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "systems differ";
}

// Names an ellipsoid but no datum, so the tests ask that it initialises in metres and survives
// storage, not that it equals EPSG:27700.
const char* const kBngProj =
    "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy +units=m +no_defs";

TEST(CTCoordSys, AcceptsCodesWktAndProjStrings)
{
    CTCoordSys byCode = Make("EPSG:27700");
    EXPECT_TRUE(byCode.isInitialized());
    EXPECT_EQ(byCode.getName(), "OSGB36 / British National Grid");
    CString name, wkt, units;
    ASSERT_NE(byCode.createTextRecords(name, wkt, units), 0);
    EXPECT_TRUE(SameSystem(byCode, Make(wkt)));
    EXPECT_TRUE(Make(kBngProj).isInitialized());
    EXPECT_EQ(Make(kBngProj).getUnitsType(), mpMeters);
}

TEST(CTCoordSys, RefusesDefinitionsTheEngineDoesNotAccept)
{
    // Starting from a valid system makes it visible whether a refused definition has disturbed the
    // old one.
    CTCoordSys system = Make("EPSG:4326");
    for (const char* bad : {"", "EPSG:99999999", "not a coordinate system", "+proj=nonsense",
                            "PROJCS[\"broken\","}) {
        EXPECT_EQ(system.init(bad), cobrant::kBadDefinition) << bad;
        EXPECT_EQ(system.getDefinition(), "EPSG:4326") << "a refused definition changes nothing";
    }
    // An operation is not a coordinate system.
    EXPECT_EQ(system.init("+proj=pipeline +step +proj=axisswap +order=2,1 +type=crs"), cobrant::kBadDefinition);
}

TEST(CTCoordSys, MapUnitComesFromTheAxesOrAnAgreeingChoice)
{
    struct Row
    {
        const char* definition;
        mpMapSizeUnits expected;
        bool latLong;
    };
    // The unit follows the system's own axes: projected systems give metres or US survey feet,
    // geographic ones decimal degrees. Only the latter count as latitude and longitude.
    const Row rows[] = {
        {"EPSG:27700", mpMeters, false},
        {"EPSG:32040", mpUSSurveyFeet, false},  // NAD27 / Texas South Central
        {"EPSG:2277", mpUSSurveyFeet, false},   // NAD83 / Texas Central (ftUS)
        {"EPSG:4326", mpDecimalDegrees, true},
        {"EPSG:4267", mpDecimalDegrees, true},
    };
    for (const Row& row : rows) {
        CTCoordSys system = Make(row.definition);
        EXPECT_EQ(system.getUnitsType(), row.expected) << row.definition;
        EXPECT_EQ(system.isLatLong(), row.latLong) << row.definition;
        // This must be an ASSERT because the next line dereferences the pointer.
        ASSERT_NE(system.getUnitLengthPtr(), nullptr) << row.definition;
        EXPECT_EQ(system.getUnitLengthPtr()->getType(), row.expected);
    }
    CTCoordSys system;
    // A requested unit never rescales the system: feet contradict the metre axes and are refused,
    // leaving the object uninitialised, while metres agree and are accepted.
    EXPECT_EQ(system.init("EPSG:27700", mpFeet), cobrant::kUnitMismatch);
    EXPECT_FALSE(system.isInitialized());
    EXPECT_EQ(system.init("EPSG:27700", mpMeters), 0);

    CTCoordSys relative;
    // A relative system takes its unit from the caller, so feet are accepted here.
    ASSERT_EQ(relative.initRelative(mpFeet), 0);
    EXPECT_TRUE(relative.isRelative());
    EXPECT_EQ(relative.getUnitsType(), mpFeet);
}

TEST(CTCoordSys, UninitialisedSystemIsUnequalToEveryInitialisedOne)
{
    CTCoordSys none;
    CTCoordSys other;
    EXPECT_FALSE(none.isInitialized());
    // Callers must check for null before using the unit of a system that is not set up.
    EXPECT_EQ(none.getUnitLengthPtr(), nullptr);
    EXPECT_TRUE(SameSystem(none, other));
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(), 0);
    // The list holds copies, so a relative system must also stay initialised when copied.
    for (const CTCoordSys& initialised : {Make("EPSG:27700"), Make("EPSG:4326"), relative}) {
        EXPECT_FALSE(none == initialised);
        EXPECT_FALSE(initialised == none);
        EXPECT_TRUE(none != initialised);
        // A missing system on either side gives kNoCoordSys, which is distinct from kNotCompatible
        // for two real systems that cannot be related.
        EXPECT_EQ(none.howCompatible(initialised), cobrant::kNoCoordSys);
        EXPECT_EQ(initialised.howCompatible(none), cobrant::kNoCoordSys);
    }
    CString text = "untouched";
    EXPECT_EQ(none.createEBNFString(text), 0);
    CString a, b, c;
    EXPECT_EQ(none.createTextRecords(a, b, c), 0);
    std::vector<CString> names;
    EXPECT_EQ(none.getParameterNames(names, 1), cobrant::kNoCoordSys);
}

TEST(CTCoordSys, CompatibilityUsesTheEnginesEquivalence)
{
    CTCoordSys bng = Make("EPSG:27700");
    CString esri;
    ASSERT_NE(bng.createEBNFString(esri), 0);
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(), 0);
    CTCoordSys otherRelative;
    ASSERT_EQ(otherRelative.initRelative(), 0);

    // Same system written differently: equal and equivalent, though the texts differ.
    CTCoordSys fromEsri = Make(esri);
    // One definition is an EPSG code and the other ESRI WKT, so equality cannot rest on comparing
    // the definition texts.
    EXPECT_NE(fromEsri.getDefinition(), bng.getDefinition());
    EXPECT_TRUE(SameSystem(bng, fromEsri));
    EXPECT_EQ(bng.howCompatible(fromEsri), cobrant::kEquivalent);
    // Longitude-first and latitude-first WGS 84 count as one, axes being normalised.
    EXPECT_EQ(Make("EPSG:4326").howCompatible(Make("OGC:CRS84")), cobrant::kEquivalent);

    // EPSG:4277 is the geographic system on the same datum as the grid. Sharing a datum does not
    // make them equal, only transformable.
    EXPECT_FALSE(bng == Make("EPSG:4277"));
    EXPECT_EQ(bng.howCompatible(Make("EPSG:4277")), cobrant::kTransformable);
    EXPECT_EQ(bng.howCompatible(Make("EPSG:32040")), cobrant::kTransformable);
    // Two relative systems match each other, but no transformation links a relative system to one
    // on the earth, whichever is asked first.
    EXPECT_EQ(relative.howCompatible(otherRelative), cobrant::kEquivalent);
    EXPECT_EQ(bng.howCompatible(relative), cobrant::kNotCompatible);
    EXPECT_EQ(relative.howCompatible(bng), cobrant::kNotCompatible);
}

TEST(CTCoordSys, EbnfStringIsEsriWktThatReadsBackEquivalent)
{
    struct Row
    {
        const char* definition;
        const char* start;
    };
    const Row rows[] = {
        {"EPSG:27700", "PROJCS[\"British_National_Grid\",GEOGCS[\"GCS_OSGB_1936\",DATUM[\"D_OSGB_1936\""},
        {"EPSG:32040", "PROJCS[\"NAD_1927_StatePlane_Texas_South_Central_FIPS_4204\""},
        {"EPSG:4326", "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\""},
    };
    for (const Row& row : rows) {
        CTCoordSys system = Make(row.definition);
        CString text;
        ASSERT_NE(system.createEBNFString(text), 0) << row.definition;
        // Find returns the position of the match, so 0 means the text begins with this start.
        EXPECT_EQ(text.Find(row.start), 0) << text.GetString();
        EXPECT_EQ(text.Find("\n"), -1) << "a .prj file holds one line";
        EXPECT_EQ(Make(text).howCompatible(system), cobrant::kEquivalent) << row.definition;
    }
    // A system with towgs84 shift (a bound system) still gives its horizontal part.
    CTCoordSys bound = Make("+proj=longlat +ellps=airy +towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489");
    CString text;
    ASSERT_NE(bound.createEBNFString(text), 0);
    // The text must open with the plain geographic system, not with a wrapper that carries the
    // shift.
    EXPECT_EQ(text.Find("GEOGCS["), 0) << text.GetString();
}

TEST(CTCoordSys, ParametersOfAProjectedSystem)
{
    CTCoordSys bng = Make("EPSG:27700");
    std::vector<CString> names;
    // Kind 0 lists the parameters of the projection and kind 1 the general properties. Here the
    // whole list and its order are fixed.
    ASSERT_EQ(bng.getParameterNames(names, 0), 0);
    std::vector<CString> expected = {"Latitude of natural origin", "Longitude of natural origin",
                                     "Scale factor at natural origin", "False easting", "False northing"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(bng.getParameterNames(names, 1), 0);
    // For the general names only presence is checked, so their order is free and others may be
    // added.
    for (const char* general : {"Name", "Projection", "Datum", "Ellipsoid", "Unit"})
        EXPECT_NE(std::find(names.begin(), names.end(), CString(general)), names.end()) << general;

    CString value;
    // The last two arguments are the room for the number and its decimals; the unit name is
    // appended after it.
    EXPECT_EQ(bng.getParameterValue("Longitude of natural origin", value, 32, 4), 0);
    EXPECT_EQ(value, "-2.0000 degree");
    EXPECT_EQ(bng.getParameterValue("False northing", value, 32, 4), 0);
    EXPECT_EQ(value, "-100000.0000 metre");
    EXPECT_EQ(bng.getParameterValue("Projection", value, 32, 4), 0);
    EXPECT_EQ(value, "Transverse Mercator");
    // The name has 30 characters and the room is 10, yet it comes back whole, because the room
    // limits numbers only.
    EXPECT_EQ(bng.getParameterValue("Name", value, 10, 4), 0);
    EXPECT_EQ(value, "OSGB36 / British National Grid") << "texts are never cut";
    // "400000.00" needs nine characters and the room is eight, so the number switches to exponent
    // form, which fits exactly. The unit does not count towards the room.
    EXPECT_EQ(bng.getParameterValue("False easting", value, 8, 2), 0);
    EXPECT_EQ(value, "4.00e+05 metre") << "a number too long for its room";
    EXPECT_EQ(bng.getParameterValue("No such thing", value, 32, 4), cobrant::kNoSuchParameter);
    // An unknown name also clears the value, so the result of the previous call cannot be mistaken
    // for an answer.
    EXPECT_TRUE(value.IsEmpty());
}

TEST(CTCoordSys, LengthsConvertIntoMapUnits)
{
    CTCoordSys texas = Make("EPSG:32040");
    // A US survey foot is 1200/3937 metre, so 1200 metres are 3937 feet; the tolerance allows for
    // rounding.
    EXPECT_NEAR(texas.calcLengthInMapUnits(1200.0, CTLengthUnit(mpMeters)), 3937.0, 1e-9);
    EXPECT_DOUBLE_EQ(texas.calcLengthInMapUnits(5.0, CTLengthUnit(mpUSSurveyFeet)), 5.0);
    // Points are not converted into map units here: the number comes back unchanged, as it does
    // below for a system that is not set up.
    EXPECT_DOUBLE_EQ(texas.calcLengthInMapUnits(5.0, CTLengthUnit(mpPoints)), 5.0);
    EXPECT_DOUBLE_EQ(CTCoordSys().calcLengthInMapUnits(5.0, CTLengthUnit(mpMeters)), 5.0);
}

TEST(CTCoordSys, StoragePathNamesAreaOfUseAndSystem)
{
    // The area of use comes first in the path, so the country name must stand at position 0.
    EXPECT_EQ(Make("EPSG:3978").getStoragePath().Find("Canada"), 0) << Make("EPSG:3978").getStoragePath().GetString();
    CString path = Make("EPSG:27700").getStoragePath();
    // The system name follows a slash but contains one itself, so splitting the path at every
    // slash would not give the name back.
    EXPECT_NE(path.Find("/OSGB36 / British National Grid"), -1) << path.GetString();
}

TEST(CTCoordSys, XmlFormReadsBackEqual)
{
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(mpFeet), 0);
    CTCoordSys unresolvable;
    pugi::xml_document stored;
    stored.load_string("<CoordinateSystem><Version>1</Version><Definition>EPSG:99999999</Definition>"
                       "<Units>2</Units></CoordinateSystem>");
    pugi::xml_node storedNode = stored.first_child();
    // The last argument sets the direction: false reads from the node, true writes to it. An
    // unknown code is no error when reading; the system stays uninitialised but keeps its
    // definition.
    ASSERT_EQ(unresolvable.SerializeXML(&stored, storedNode, false), 0);
    EXPECT_FALSE(unresolvable.isInitialized());
    EXPECT_EQ(unresolvable.getDefinition(), "EPSG:99999999");

    for (const CTCoordSys& original : {Make("EPSG:27700"), Make(kBngProj), Make("EPSG:4326"), relative, CTCoordSys(),
                                       unresolvable}) {
        pugi::xml_document document;
        pugi::xml_node node = document.append_child("CoordinateSystem");
        // The list elements are const, while SerializeXML serves both reading and writing, hence
        // the cast.
        ASSERT_EQ(const_cast<CTCoordSys&>(original).SerializeXML(&document, node, true), 0);
        // Going through text rather than reusing the document also tests that names and quotes in
        // the definition survive escaping and parsing.
        std::ostringstream text;
        document.save(text);

        pugi::xml_document reread;
        ASSERT_TRUE(reread.load_string(text.str().c_str()));
        pugi::xml_node readNode = reread.child("CoordinateSystem");
        // Begins as another system, so reading an empty or unresolvable one must clear what was
        // there.
        CTCoordSys copy = Make("EPSG:4277");
        ASSERT_EQ(copy.SerializeXML(&reread, readNode, false), 0) << text.str();
        EXPECT_TRUE(SameSystem(copy, original)) << text.str();
        EXPECT_EQ(copy.getDefinition(), original.getDefinition());
        EXPECT_EQ(copy.getUnitsType(), original.getUnitsType());
        EXPECT_EQ(copy.isInitialized(), original.isInitialized());
    }
}

TEST(CTCoordSys, XmlOfANewerOrDamagedFormIsRefused)
{
    // The cases are a newer version, no version, no definition and an empty element. A missing
    // version is refused, not taken as version 1.
    for (const char* xml : {"<C><Version>2</Version><Definition>EPSG:4326</Definition><Units>0</Units></C>",
                            "<C><Definition>EPSG:4326</Definition><Units>0</Units></C>",
                            "<C><Version>1</Version><Units>0</Units></C>", "<C/>"}) {
        pugi::xml_document document;
        document.load_string(xml);
        pugi::xml_node node = document.first_child();
        CTCoordSys system = Make("EPSG:27700");
        EXPECT_EQ(system.SerializeXML(&document, node, false), cobrant::kBadStoredForm) << xml;
        // The old system survives, so the stored form has to be checked before anything is
        // replaced.
        EXPECT_EQ(system.getDefinition(), "EPSG:27700");
    }
}

} // namespace
