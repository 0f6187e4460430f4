// The ArcSDE sheet on a GeoPackage server made by the test: taking a pooled connection,
// searches and statistics in the layer's own coordinates, eight-digit dates and the record
// prefix.
#include "SheetFixture.h"

#include "display/MapDisplay.h"
#include "formats/DataMgr.h"
#include "formats/SDEConnecter.h"
#include "layerdocs/DisplayReferences.h"
#include "platform/mapobjects/SDEServer.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "sheets/SDESheet.h"
#include "sheets/SheetAccessException.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/ScriptedUI.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cfloat>

namespace sde_sheet_test {

namespace {

// The fixture's type key for the layer description. The import mapping test swaps it for one made
// from 2000, because the mapped 'Well ID' attribute matters only there.
constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value, so a bad
// code is reported and the system is still returned.
CTCoordSys System(int epsg)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(epsg), 0);
    return system;
}

// Three wells in UTM 15N (one with a missing depth) on server "gis1", instance "5151", with
// the login scott / tiger; a point sheet of the layer shown in the same system.
class SDESheetTest : public ::testing::Test
{
protected:
    // Builds everything in dependency order: the data file, then the server and its login, then
    // the layer description, and last the sheet. Opening the sheet is left to each test, so a test
    // can change the server, the description or the project first.
    SDESheetTest() : m_doc(m_folder.String())
    {
        mo::RegisterMapObjects();
        GDALAllRegister();
        const std::string path = m_folder / "gis.gpkg";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference utm;
        utm.importFromEPSG(32615);
        OGRLayer* layer = dataset->CreateLayer("WELLS", &utm, wkbPoint, nullptr);
        OGRFieldDefn depth("DEPTH", OFTReal), name("NAME", OFTString);
        layer->CreateField(&depth);
        layer->CreateField(&name);
        // A and B differ by 100 m on each axis, so they are about 141 m apart, while C lies 9 km
        // off on both axes. The distance and area tests rest on these gaps. C's -99999 is a real
        // stored number that the sheet has to treat as missing.
        const struct { double x, y, depth; const char* name; } wells[] = {
            {500000, 3300000, 1200.0, "A-1"}, {500100, 3300100, 800.0, "B-2"}, {509000, 3309000, -99999.0, "C-3"}};
        for (const auto& w : wells) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField("DEPTH", w.depth);
            feature.SetField("NAME", w.name);
            OGRPoint point(w.x, w.y);
            feature.SetGeometry(&point);
            EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
        // Destroying the dataset closes the GeoPackage and writes out what is pending. This has to
        // happen before the path is handed to the server.
        dataset.reset();
        EXPECT_TRUE(mo::AddSDEUser(path, "scott", "tiger"));
        mo::RegisterSDEServer("gis1", "5151", path);
        // The password map is one instance shared by the whole process. It is emptied here and
        // again in the destructor, so a login remembered by one test cannot open the sheet in
        // another.
        CSDEConnectionUNPasswordMap::Instance().RemoveAll();

        m_desc = std::make_unique<CEntityDesc>(kPoints, "Point", "Wells", 0);
        auto* table = new CTableDesc();
        table->AddField(CFieldDesc("DEPTH", 5, 12, 3));
        table->AddField(CFieldDesc("NAME", 8, 20));
        m_desc->SetTableDesc(table);
        CSDEConnectionInfo settings;
        // The part before the colon picks the driver and the rest is the registered server name.
        // The driver tests swap only this prefix, to "sde8:".
        settings.SetServer("sde91:gis1");
        settings.SetInstance("5151");
        settings.SetUser("scott");
        settings.SetPassword("tiger");
        m_desc->SetSDEConnectionInfo(&settings);

        const CTCoordSys utm15 = System(32615);
        m_sheet.SetDocument(&m_doc);
        // The group name has to match the table made above. Create and SetRecordFields both
        // receive it, so a test that wants another layer has to repeat both calls.
        m_sheet.Create(m_folder.String().c_str(), "WELLS", &utm15, stSDE);
        m_sheet.SetRecordFields(m_folder.String().c_str(), "WELLS", stSDE, m_desc.get());
    }
    ~SDESheetTest() override
    {
        // Access ends first, then the connection is given back, and only then is the server
        // unregistered, so nothing is still connected to it when it goes.
        m_sheet.AccessFiles(mpSheetNone, nullptr);
        m_sheet.Disconnect();
        mo::UnregisterSDEServer("gis1", "5151");
        CSDEConnectionUNPasswordMap::Instance().RemoveAll();
    }

    // Declared first because m_doc takes this path in its constructor. Members are destroyed in
    // reverse order, so the folder also outlives the document and the sheet.
    ScopedTempFolder m_folder;
    TestDoc m_doc;
    std::unique_ptr<CEntityDesc> m_desc;
    CSDESheet m_sheet;
    // Collects the messages the sheet would show, so tests can compare their text or check that
    // there were none.
    ScopedScriptedUI m_ui;
};

TEST_F(SDESheetTest, OpensThroughOnePooledConnectionAndKeepsNoPassword)
{
    CSheetAccessException error;
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, &error));
    EXPECT_EQ(m_sheet.GetConnectionUser(), "scott");
    // Asking twice has to give the same connection, and the pool's count of 1 confirms that no
    // second one was opened behind it.
    EXPECT_EQ(m_sheet.GetDataConnection(nullptr), m_sheet.GetDataConnection(nullptr));
    EXPECT_EQ(dataMgr().GetCount(), 1);
    m_sheet.AccessFiles(mpSheetNone, nullptr);
    m_sheet.Disconnect();
    EXPECT_EQ(dataMgr().GetCount(), 0);

    // The layer file carries the prefix and the group name, never the credentials.
    CMemFile file;
    {
        // The inner block destroys the archive, which flushes its buffer into the memory file
        // before the bytes are read.
        CArchive ar(&file, CArchive::store);
        m_sheet.SerializeSheet(ar, m_desc.get(), m_folder.String().c_str());
    }
    const std::vector<BYTE> bytes(file.GetData(), file.GetData() + file.GetLength());
    ASSERT_GE(bytes.size(), 10u);
    // Four bytes of version 1, low byte first, one length byte of 5 and the five letters of the
    // name: 4 + 1 + 5 = 10. The size check above keeps this range inside the buffer.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 10),
              (std::vector<BYTE>{1, 0, 0, 0, 5, 'W', 'E', 'L', 'L', 'S'}));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("tiger"), std::string::npos);

    // A prefix of another version still gives the name and goes on with the base record.
    std::vector<BYTE> later = bytes;
    // Changes the low byte of the version from 1 to 2 and leaves the rest as written, so only the
    // version can make the loading differ.
    later[0] = 2;
    CMemFile in(later.data(), static_cast<UINT>(later.size()));
    CArchive ar(&in, CArchive::load);
    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CSDESheet"));
    auto* loaded = dynamic_cast<CSDESheet*>(made.get());
    ASSERT_NE(loaded, nullptr);
    loaded->SerializeSheet(ar, m_desc.get(), m_folder.String().c_str());
    EXPECT_EQ(loaded->GetGroupName(), "WELLS");
    // A name with an owner and a colon comes back unchanged for an SDE sheet.
    EXPECT_EQ(loaded->MakeObjectGroupName(stSDE, m_desc.get(), "sde.WELLS:2007"), "sde.WELLS:2007");
}

TEST_F(SDESheetTest, StatisticsLeaveOutTheMissingNumber)
{
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    double low = 0, high = 0, deviation = 0;
    // Starts at -1, so a count that was never filled in cannot pass for a result.
    long count = -1;
    // The column is stored as "DEPTH", so this also shows that the field is found whatever its
    // case.
    ASSERT_TRUE(m_sheet.GetStatistics("depth", &low, &high, &count, &deviation));
    // Of 1200, 800 and -99999 only the first two count. With the third included, the count would
    // be 3 and the low value -99999.
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(low, 800.0);
    EXPECT_DOUBLE_EQ(high, 1200.0);
    // A text column and an unknown column both give false. The last argument may be null when no
    // deviation is wanted.
    EXPECT_FALSE(m_sheet.GetStatistics("NAME", &low, &high, &count, nullptr));
    EXPECT_FALSE(m_sheet.GetStatistics("nothing", &low, &high, &count, nullptr));

    // Thematic records work the other way round from statistics: the text column gives a
    // recordset, which the caller has to delete, and the numeric column gives null.
    std::unique_ptr<CMoRecordsetEx> thematic(m_sheet.GetThematicRecords("NAME"));
    ASSERT_NE(thematic, nullptr);
    EXPECT_EQ(thematic->GetCount(), 3);
    EXPECT_EQ(m_sheet.GetThematicRecords("DEPTH"), nullptr);
}

TEST_F(SDESheetTest, SearchesNeedTheDisplaySystemAndReprojectBothWays)
{
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    CEntities before(1);
    // Well A, at 1200, does match, so the 0 comes from the absent display system and not from the
    // expression.
    EXPECT_EQ(m_sheet.SearchExpression(before, "DEPTH > 1000"), 0); // no display system yet

    // Shown in web Mercator: the search area is taken back into UTM.
    const CTCoordSys mercator = System(3857);
    ASSERT_EQ(m_sheet.SetDisplayCoords(&mercator), 0u);
    // Hands the sheet the very system it already holds, which has to succeed even though source
    // and target are the same.
    EXPECT_EQ(m_sheet.SetDisplayCoords(m_sheet.GetDisplayCoords()), 0u);
    CEntities expensive(1);
    EXPECT_EQ(m_sheet.SearchExpression(expensive, "DEPTH > 1000"), 1);

    // Around the first two wells (about -10352700, 3481800 in web Mercator), not the third.
    std::vector<tagDPNT2D> ring = {
        {-10353000, 3481500}, {-10352400, 3481500}, {-10352400, 3482100}, {-10353000, 3482100}, {-10353000, 3481500}};
    short type = 0;
    // Five points close the ring, the last repeating the first. The driver object has to stay
    // alive during the search, which gets only its raw dispatch pointer.
    std::unique_ptr<COleDispatchDriver> area(CLyrDoc::CreateSearchObject(ring.data(), 5, type));
    ASSERT_NE(area, nullptr);
    CEntities inside(1);
    EXPECT_EQ(m_sheet.SearchShape(area->m_lpDispatch, inside, nullptr, 0, 6, nullptr), 2);
}

TEST_F(SDESheetTest, DistanceSearchesMeasureAtTheDisplaysCentreInTheLayersUnits)
{
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    const CTCoordSys mercator = System(3857);
    const CTCoordSys utm15 = System(32615);
    ASSERT_EQ(m_sheet.SetDisplayCoords(&mercator), 0u);
    CTTransform toMercator;
    ASSERT_EQ(toMercator.setSourceSystem(utm15), 0);
    ASSERT_EQ(toMercator.setTargetSystem(mercator), 0);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(toMercator.forward(500000, 3300000, DBL_MAX, x, y, z), 0); // well A

    // Without a display the distance has no scale: nothing is searched.
    tagDPNT2D at[1] = {{x, y}};
    short type = 0;
    // The search object is made from one point each time, and only the count passed on changes.
    // With 0 the distance is used as a radius, with 1 the search takes the square around the
    // point.
    auto searchAt = [&](double distance, long count) {
        std::unique_ptr<COleDispatchDriver> point(CLyrDoc::CreateSearchObject(at, 1, type));
        CEntities found(1);
        return m_sheet.SearchByDistance(point->m_lpDispatch, found, at, count, distance, nullptr);
    };
    // The point lies exactly on well A, so any working distance would have found one well.
    EXPECT_EQ(searchAt(500, 1), 0);

    // A display around the wells; near 30 degrees north a web-Mercator metre is about 0.87
    // metres on the ground, so 150 display units reach 130 m: well B (141 m away) is out.
    struct FullExtentDisplay : CMapDisplay
    {
        CDRect full;
        CDRect GetFullExtent() const override { return full; }
    } display;
    display.SetCoordSys(&mercator);
    // The order is left, right, top, bottom. The rectangle is centred on well A, so the scale is
    // measured at the search point itself.
    display.full = CDRect(x - 20000, x + 20000, y + 20000, y - 20000);
    // The list holds the address of a local display, so it is emptied before the test ends. The
    // checks in between are all EXPECT, which cannot return early and skip that.
    m_doc.GetDisplayReferences()->AddTail(&display);
    EXPECT_EQ(searchAt(150, 0), 1);
    // 200 display units are about 173 m on the ground, which is past B's 141 m.
    EXPECT_EQ(searchAt(200, 0), 2);
    // One point searches the square around it: half of 300 display units (130 m) either
    // side takes in B's 100 m offsets.
    EXPECT_EQ(searchAt(150, 1), 1);
    EXPECT_EQ(searchAt(300, 1), 2);
    m_doc.GetDisplayReferences()->RemoveAll();
}

TEST_F(SDESheetTest, LayerIsLimitedToTheProjectsAreaOfInterest)
{
    // Project extents around wells A and B; C lies 9 km away.
    const CTCoordSys utm15 = System(32615);
    m_doc.GetAttributes().SetCoordSys(utm15);
    COVProjectSettings project;
    project.path = m_folder.String().c_str();
    project.extents.initCoordSystem(utm15);
    // The order is north, south, east, west: a box of 1 km centred on well A, with B 100 m inside
    // each way.
    project.extents.setExtents(3300500, 3299500, 500500, 499500);
    // The project is global state. Results are therefore collected into plain values, with -1 for
    // no recordset, and the project is cleared before the first ASSERT could leave the test.
    COVProjectInfo::SetProject(project);

    const bool opened = m_sheet.AccessFiles(mpSheetRead, nullptr);
    std::unique_ptr<CMoRecordsetEx> all(opened ? m_sheet.GetNewRecordSet("") : nullptr);
    const long inside = all ? all->GetCount() : -1;
    // Only C's stored -99999 is below zero, so an empty result shows that the caller's condition
    // is combined with the area and does not replace it.
    std::unique_ptr<CMoRecordsetEx> deep(opened ? m_sheet.GetNewRecordSet("DEPTH < 0") : nullptr);
    const long deepInside = deep ? deep->GetCount() : -1;
    COVProjectInfo::ClearProject();
    ASSERT_TRUE(opened);
    EXPECT_EQ(inside, 2);
    EXPECT_EQ(deepInside, 0) << "C, the one well without a depth, is outside";
}

TEST_F(SDESheetTest, RenderersSetUpForTheDisplaySystemProjectTheSheet)
{
    m_desc->SetRenderDesc(CRenderDefault());
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    const CTCoordSys mercator = System(3857);
    ASSERT_EQ(m_sheet.SetupRenderers(&mercator), 1);
    // The text of the first message is added to a failure. The inner test keeps it from indexing
    // an empty list when all is well.
    EXPECT_TRUE(m_ui.Shown().empty()) << (m_ui.Shown().empty() ? "" : m_ui.Shown()[0].text.str());
    EXPECT_EQ(m_sheet.GetRenderers().size(), 1u);
    // The sheet now hands out its wells in the display's system.
    ASSERT_NE(m_sheet.GetDisplayCoords(), nullptr);
    CEntities found(1);
    // SetDisplayCoords was never called here. The search can find a well only because
    // SetupRenderers gave the sheet its display system.
    ASSERT_EQ(m_sheet.SearchExpression(found, "DEPTH > 1000"), 1);
    POSITION pos = found.GetHeadPosition();
    const CNode* node = found.GetNext(pos)->GetNode(0, 0);
    ASSERT_NE(node, nullptr);
    // Easting 500000 is the central meridian of zone 15, 93 degrees west, or about -10352700 in
    // web Mercator. An unprojected node would still read 500000.
    EXPECT_NEAR(node->GetX(), -10353012.0, 1000.0);
}

TEST(CSDESheetDates, EightDigitTextBothWays)
{
    // A year of 0 marks text that has to give the zero date: all zeros, nothing, dashes, or a day
    // that does not exist, such as 31 February.
    const struct { const char* text; int year, month, day; } reads[] = {
        {"20071231", 2007, 12, 31}, {"00000000", 0, 0, 0}, {"", 0, 0, 0}, {"2007-12-31", 0, 0, 0}, {"20070231", 0, 0, 0}};
    for (const auto& r : reads) {
        const COleDateTime date = CSDESheet::DateFromText(r.text);
        // Unusable text still gives a valid status with the value 0, so callers have to test for
        // the zero date and not for an invalid one.
        EXPECT_EQ(date.GetStatus(), COleDateTime::valid) << r.text;
        if (r.year == 0) {
            EXPECT_EQ(date.m_dt, 0.0) << r.text;
        } else {
            EXPECT_EQ(date.GetYear(), r.year);
            EXPECT_EQ(date.GetMonth(), r.month);
            EXPECT_EQ(date.GetDay(), r.day);
        }
    }
    COleDateTime zero;
    // Sets the value directly to get the same zero date that reading produces, which has to be
    // written as eight zeros.
    zero.m_dt = 0.0;
    EXPECT_EQ(CSDESheet::TextFromDate(zero), "00000000");
    EXPECT_EQ(CSDESheet::TextFromDate(COleDateTime(2007, 12, 31, 0, 0, 0)), "20071231");
}

} // namespace

namespace {

TEST_F(SDESheetTest, AttributesThatCameAndWentAreNamed)
{
    // The description now expects DEPTH and OLD while the server has DEPTH and NAME. DEPTH is on
    // both sides, so the message leaves it out.
    auto* table = new CTableDesc();
    table->AddField(CFieldDesc("DEPTH", 5, 12, 3));
    table->AddField(CFieldDesc("OLD", 8, 20));
    m_desc->SetTableDesc(table);
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    // The first call reports the differences and also updates the description, which is why the
    // same call right after it finds nothing.
    EXPECT_EQ(m_sheet.CheckMetadataChanges(), "'Wells': The 'OLD' attributes were deleted, and the 'NAME' attributes were added.");
    EXPECT_EQ(m_sheet.CheckMetadataChanges(), ""); // the description took the table
}

TEST_F(SDESheetTest, LostAttributesThatRenderingOrTheImportMappingUsedAreCalledOut)
{
    // A well layer whose "UWI" column stood for the well id and coloured the wells; the
    // server's table no longer has it.
    m_desc->SetTypeKey(MakeEntityTypeKey(2000, 1));
    auto* table = new CTableDesc();
    table->AddField(CFieldDesc("DEPTH", 5, 12, 3));
    table->AddField(CFieldDesc("NAME", 8, 20));
    // UWI is the one column the server lacks. DEPTH and NAME match, so the message has no part
    // about added attributes.
    table->AddField(CFieldDesc("UWI", 8, 20));
    m_desc->SetTableDesc(table);
    // Makes the renderer depend on UWI, which brings in the sentence about rendering. The mapped
    // attribute is reported separately, on its own line.
    CRenderThematic byWell;
    byWell.SetField("UWI", false);
    m_desc->SetRenderDesc(byWell);
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(m_sheet.CheckMetadataChanges(),
              "'Wells': The 'UWI' attributes were deleted. Rendering configuration(s) depended on these attributes."
              "\n\tThe 'Well ID' mapped attributes were deleted.  These attributes cannot be re-mapped - you will "
              "have to create a new layer based on the same SDE source instead.");
}

TEST_F(SDESheetTest, LayerThe8xDriverCannotReachMovesTo91AndKeepsNoCredentials)
{
    const std::string path = m_folder / "gis.gpkg";
    // Puts the same server and instance under the 9.1 driver, so the "sde8:" prefix set next
    // cannot connect and the sheet has to move.
    mo::RegisterSDEServer("gis1", "5151", path, mo::SDEDriver::v91);
    m_desc->GetSDEConnectionInfo()->SetServer("sde8:gis1");

    CSheetAccessException error;
    ASSERT_TRUE(m_sheet.AccessFiles(mpSheetRead, &error));
    EXPECT_EQ(m_ui.Texts(), (std::vector<std::string>{
                                "The SDE layer 'WELLS' was automatically\nupgraded from the 8.x to 9.1 driver because\n"
                                "it was determined that the 8.x driver would not\noperate correctly for the SDE server."}));
    ASSERT_EQ(m_ui.Shown().size(), 1u);
    EXPECT_EQ(m_ui.Shown()[0].caption, "Mapstead");
    const CSDEConnectionInfo& settings = *m_desc->GetSDEConnectionInfo();
    EXPECT_EQ(settings.GetServer(), "sde91:gis1");
    // The login is blanked in the description although the sheet stays connected, as the pooled
    // connection and the three records below show.
    EXPECT_EQ(settings.GetUser(), "");
    EXPECT_EQ(settings.GetPassword(), "");
    EXPECT_EQ(dataMgr().GetCount(), 1) << "the 8.x connection was given back";
    ASSERT_TRUE(m_sheet.GetDataConnection(nullptr));
    EXPECT_EQ(m_sheet.GetDataConnection(nullptr)->GetServer(), "sde91:gis1");
    std::unique_ptr<CMoRecordsetEx> all(m_sheet.GetNewRecordSet(""));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetCount(), 3);

    // What the layer file gets of the description names the new server and no password.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        m_desc->Serialize(ar);
    }
    const std::string stored(file.GetData(), file.GetData() + file.GetLength());
    // Finding the server proves that the connection settings are in these bytes, which gives the
    // missing password its meaning.
    EXPECT_NE(stored.find("sde91:gis1"), std::string::npos);
    EXPECT_EQ(stored.find("tiger"), std::string::npos);
}

TEST_F(SDESheetTest, LayerNeither8xNor91ReachesKeepsItsSettings)
{
    const std::string path = m_folder / "gis.gpkg";
    mo::RegisterSDEServer("gis1", "5151", path, mo::SDEDriver::v91);
    m_desc->GetSDEConnectionInfo()->SetServer("sde8:gis1");
    // The database has no "GONE" table, so the 9.1 driver reaches the server but not the layer,
    // and the move fails as well.
    m_sheet.Create(m_folder.String().c_str(), "GONE", nullptr, stSDE);
    m_sheet.SetRecordFields(m_folder.String().c_str(), "GONE", stSDE, m_desc.get());

    EXPECT_FALSE(m_sheet.AccessFiles(mpSheetRead, nullptr));
    // The upgrade message belongs to a completed move, so a failed one stays silent.
    EXPECT_TRUE(m_ui.Shown().empty());
    // A failed move changes nothing of the settings.
    EXPECT_EQ(m_desc->GetSDEConnectionInfo()->GetServer(), "sde8:gis1");
    // Unlike after a successful move, the login is still there, along with the old prefix.
    EXPECT_EQ(m_desc->GetSDEConnectionInfo()->GetUser(), "scott");
    EXPECT_EQ(m_desc->GetSDEConnectionInfo()->GetPassword(), "tiger");
}

} // namespace

} // namespace sde_sheet_test
