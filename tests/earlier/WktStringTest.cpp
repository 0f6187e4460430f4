// Coordinate systems described from their well-known text: the two-line summary, the full
// listing, the tokenizer's rules and the reference held on the coordinate-system object.
#include "earlier/WktString.h"

#include "platform/com/Unknown.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/TableDesc.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <fstream>
#include <string>

namespace {

// The text is set directly, so no layer or coordinate-system object is involved; the description
// call parses it without a separate step.
CString Summary(const char* wkt)
{
    CWktString text;
    text.SetWktString(wkt);
    return text.GetUIDescription();
}

CString Listing(const char* wkt)
{
    CWktString text;
    text.SetWktString(wkt);
    return text.GetFullDescription();
}

// Holds two UNIT entries, degree inside GEOGCS and metre directly under PROJCS, so a test can tell
// which one is picked. The fake object below also returns this text as its description.
const char* const kUtm15 =
    "PROJCS[\"NAD83 / UTM zone 15N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS "
    "1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION["
    "\"Transverse_Mercator\"],PARAMETER[\"central_meridian\",-93],UNIT[\"metre\",1]]";

// Names keep their quotes from the text. The unit shown is the projected system's own, metre and
// not the nested degree. A missing UNIT leaves empty brackets, and a projected system without
// GEOGCS has no Datum line. With a space before it UNIT is not matched, so the result is the same
// as if it were absent.
TEST(CWktString, SummaryOfTheKindsOfSystem)
{
    struct Case
    {
        const char* name;
        const char* wkt;
        const char* summary;
    };
    const Case cases[] = {
        {"empty text", "", ""},
        {"projected with its own unit", kUtm15,
         "System: \"NAD83 / UTM zone 15N\" (\"metre\")\nDatum: \"NAD83\" (\"North_American_Datum_1983\")"},
        {"geographic only", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]]]",
         "System: Geographic Latitude/Longitude \"WGS 84\"\nDatum: \"WGS_1984\""},
        {"projected without GEOGCS or UNIT", "PROJCS[\"Local\",PROJECTION[\"Mercator\"]]", "System: \"Local\" ()"},
        {"a keyword after a space is not found", "PROJCS[\"A\", UNIT[\"m\",1]]", "System: \"A\" ()"},
        {"nothing known", "LOCAL_CS[\"x\"]", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Summary(c.wkt).GetString(), c.summary) << c.name;
}

// Each nested keyword starts a new line, two spaces deeper than its parent. Each value is followed
// by a comma and a space, and so is the end of each bracketed node. After the 2, one such pair
// closes SPHEROID and the next closes DATUM; after the 3 they close UNIT and GEOGCS.
TEST(CWktString, FullListingOfAGeographicSystem)
{
    EXPECT_STREQ(Listing("GEOGCS[\"n\",DATUM[\"d\",SPHEROID[\"s\",1,2]],UNIT[\"u\",3]]").GetString(),
                 "\n  GEOGCS: \"n\", \n    DATUM: \"d\", \n      SPHEROID: \"s\", 1, 2, , , \n    UNIT: \"u\", 3, , , ");
}

TEST(CWktString, TokenizerRules)
{
    // One keyword, its bracket and one value without a separator: a single value node.
    CWktString single;
    // The single node's name runs from the keyword through the value and stops before the close
    // bracket. The root's start becomes -2, whereas a root that was never filled has -1, as the
    // empty text below shows.
    single.SetWktString("UNIT[\"m\"]");
    CParameter root;
    single.ParseWktString(&root);
    ASSERT_EQ(root.m_pChildren->GetCount(), 1);
    EXPECT_STREQ(root.GetChildName(0).GetString(), "UNIT[\"m\"");
    EXPECT_EQ(root.m_nStart, -2);

    // Two separators in a row and a separator after a close bracket make no node; an open
    // bracket at the scan position gives a node with an empty name.
    EXPECT_STREQ(Listing("A[1,,2],B").GetString(), "\n  A: 1, 2, , B, ");
    EXPECT_STREQ(Listing("[1,2]").GetString(), "\n  : 1, 2, , ");

    // An empty text leaves the root as it was.
    CWktString empty;
    CParameter untouched;
    empty.ParseWktString(&untouched);
    EXPECT_EQ(untouched.m_nStart, -1);
    EXPECT_TRUE(untouched.m_pChildren->IsEmpty());

    // Parsing appends to what the root holds and finds a bracket that is never closed.
    CWktString open;
    // The text has five characters, so an unclosed node ends at index 4. Two parses into one root
    // give two A nodes, so a caller wanting a fresh result needs a fresh root.
    open.SetWktString("A[1,2");
    CParameter appended;
    open.ParseWktString(&appended);
    open.ParseWktString(&appended);
    EXPECT_EQ(appended.m_pChildren->GetCount(), 2);
    EXPECT_EQ(appended.m_pChildren->GetHead()->m_nEnd, 4) << "the text's last index";
}

// The text nests 10000 brackets inside GEOGCS; one recursive call per level would need as many
// stack frames. The summary must still find the outer name, and without a DATUM its second line
// stays but is empty.
TEST(CWktString, DeepNestingIsReadWithoutDeepRecursion)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "A[";
    deep += "1";
    for (int i = 0; i < 10000; ++i)
        deep += "]";
    deep = "GEOGCS[\"deep\"," + deep + "]";
    CWktString text;
    text.SetWktString(deep.c_str());
    EXPECT_STREQ(text.GetUIDescription().GetString(), "System: Geographic Latitude/Longitude \"deep\"\nDatum: ");
    // Indentation grows by two spaces per level, so a line with 2 * (kMaxDepth + 2) leading spaces
    // would lie deeper than the kept depth. The search for one must find nothing.
    const CString listing = text.GetFullDescription();
    EXPECT_GT(listing.GetLength(), 0);
    // The listing indents at most the kept depth.
    EXPECT_EQ(listing.Find(CString('\n') + CString(' ', 2 * (CWktString::kMaxDepth + 2))), -1);
}

/// A coordinate-system object that counts its references and answers the two members.
class FakeCoordSys : public IDispatch
{
public:
    // The object lives on the test's stack, so Release only counts and never deletes. The count
    // starts at 1 for the test's own hold.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    // Answers every interface id with itself and adds a reference, which the caller has to release
    // as COM requires.
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // The ids 7 and 8 given out here are the ones Invoke expects. Clearing hasName makes Name an
    // unknown member, as on an object that lacks it.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override
    {
        const std::u16string name = names[0];
        if (name == u"ReturnDescription")
            *ids = 7;
        else if (name == u"Name" && hasName)
            *ids = 8;
        else
            return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    // With fail set, only the description call fails, and it leaves the result unwritten; the name
    // still answers. Each successful call returns a newly made string, which the caller must free.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id == 7 && fail)
            return DISP_E_EXCEPTION;
        result->vt = VT_BSTR;
        result->bstrVal = TextToBSTR(id == 7 ? kUtm15 : "NAD83 / UTM zone 15N");
        return S_OK;
    }
    ULONG references = 1;
    bool hasName = true;
    bool fail = false;
};

// Follows one object through fetching, copying, assignment and failure, checking the reference
// count on the way.
TEST(CWktString, ReferencesStayBalancedAcrossCopies)
{
    FakeCoordSys system;
    mo::RegisterMapObjects();
    CMoMapLayer layer;
    ASSERT_TRUE(layer.CreateDispatch("MapObjects2.MapLayer"));
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    // The variant borrows the pointer: it adds no reference and is never cleared, so it doesn't
    // affect the count.
    value.pdispVal = &system;
    layer.SetCoordinateSystem(value);
    // Taken after the layer has the system, so later differences come only from the text objects.
    const ULONG base = system.references;
    {
        CWktString text;
        ASSERT_TRUE(text.GetCoordsFromMapLayer(layer));
        EXPECT_EQ(system.references, base + 1);
        EXPECT_TRUE(text.GetWktString().IsEmpty()) << "the text waits for Initialize";
        ASSERT_TRUE(text.Initialize());
        EXPECT_STREQ(text.GetCoordsName().GetString(), "NAD83 / UTM zone 15N");
        // The original, the copy and the assigned object hold one reference each, hence base + 3
        // below. The text travels with the copy, so the assigned object can describe itself
        // without its own Initialize.
        CWktString copy(text);
        CWktString assigned;
        assigned = copy;
        const CWktString& itself = assigned;
        assigned = itself; // assigning an object to itself changes no reference count
        EXPECT_EQ(system.references, base + 3);
        EXPECT_STREQ(assigned.GetUIDescription().GetString(),
                     "System: \"NAD83 / UTM zone 15N\" (\"metre\")\nDatum: \"NAD83\" (\"North_American_Datum_1983\")");

        system.fail = true;
        EXPECT_FALSE(copy.Initialize());
        EXPECT_FALSE(copy.GetWktString().IsEmpty()) << "a failed call keeps the text";
        // The copied text still contains the system's name, yet the result is empty: the name is
        // asked of the object and not taken from the text.
        system.hasName = false;
        EXPECT_TRUE(copy.GetCoordsName().IsEmpty());
    }
    // The three text objects were destroyed at the end of the block, and each gave back its
    // reference.
    EXPECT_EQ(system.references, base);
}

// Runs the whole path with real files: a .prj beside a point set of the same base name, opened
// through the automation classes. The file holds the ESRI form of EPSG 26915, yet the expected
// name is the EPSG one, so the name must be translated on the way.
TEST(CWktString, AShapefileLayerDescribesItsPrjFile)
{
    ScopedTempFolder temp;
    OGRSpatialReference utm;
    utm.importFromEPSG(26915);
    utm.morphToESRI();
    char* esri = nullptr;
    utm.exportToWkt(&esri);
    {
        // The stream's block ends before anything reads the file, so its contents are flushed and
        // the file is closed by then.
        std::ofstream prj(temp / "Wells.prj");
        prj << esri;
    }
    // GDAL allocated this string, so it is released with GDAL's own function, and only after it
    // has been written out.
    CPLFree(esri);
    // A point set for the layer to hold.
    {
        // The native connection exists only to create the dataset and goes out of scope before the
        // automation connection opens the same folder.
        mo::DataConnection engine;
        engine.SetDatabase(temp.String());
        ASSERT_TRUE(engine.Connect());
        mo::TableDesc table;
        table.Add({"N", mo::moLong, 10, 0, 0});
        ASSERT_TRUE(engine.AddGeoDataset("Wells", mo::moShapeTypePoint, table, false, false));
    }
    mo::RegisterMapObjects();
    CMoDataConnection connection;
    ASSERT_TRUE(connection.CreateDispatch("MapObjects2.DataConnection"));
    connection.SetDatabase(temp.String().c_str());
    ASSERT_TRUE(connection.Connect());
    CMoGeoDataset dataset(connection.FindGeoDataset("Wells"));
    CMoMapLayer layer;
    ASSERT_TRUE(layer.CreateDispatch("MapObjects2.MapLayer"));
    layer.SetGeoDataset(dataset);

    CWktString text;
    // The order matters: the first call takes the system from the layer, and Initialize then reads
    // its text.
    ASSERT_TRUE(text.GetCoordsFromMapLayer(layer));
    ASSERT_TRUE(text.Initialize());
    EXPECT_NE(text.GetWktString().Find("PROJCS["), -1) << text.GetWktString().GetString();
    EXPECT_STREQ(text.GetCoordsName().GetString(), "NAD83 / UTM zone 15N");
    EXPECT_EQ(text.GetUIDescription().Find("System: \"NAD83 / UTM zone 15N\""), 0) << text.GetUIDescription().GetString();
}

// The layer has neither a dataset nor a system set. Fetching fails, and Initialize then also
// answers false instead of succeeding with an empty text.
TEST(CWktString, ALayerWithoutSystemHoldsNothing)
{
    mo::RegisterMapObjects();
    CMoMapLayer layer;
    ASSERT_TRUE(layer.CreateDispatch("MapObjects2.MapLayer"));
    CWktString text;
    EXPECT_FALSE(text.GetCoordsFromMapLayer(layer));
    EXPECT_FALSE(text.Initialize());
}

} // namespace
