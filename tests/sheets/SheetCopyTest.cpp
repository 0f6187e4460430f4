// Copying the objects of a shapefile set into a sheet, with transformation, clipping and field
// mapping.
#include "SheetFixture.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "platform/win/Window.h"
#include "layerdocs/TwoPtPolyData.h"
#include "platform/mfc/MapStringToOb.h"
#include "sheets/MapFieldToValueMap.h"
#include "sheets/MoFieldAccess.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"
#include "support/ScriptedUI.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace sheet_copy_test {

namespace {

constexpr DWORD kLine = MakeEntityTypeKey(10, 2);

// The check is an EXPECT because a gtest ASSERT returns without a value and so cannot stand in a
// function that returns one. After a failure the caller still gets the system, in whatever state
// it was left.
CTCoordSys System(int epsg)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(epsg), 0);
    return system;
}

using Vertices = std::vector<std::pair<double, double>>;

// A line group whose records the test writes, in a system.
struct Source : TestGroup
{
    // Creates the sheet again under the same folder and name, this time with a coordinate system,
    // so that copies have a system to convert from or into. The default, EPSG 32615, is UTM zone
    // 15N in metres.
    explicit Source(DWORD type = kLine, int epsg = 32615) : TestGroup(type)
    {
        const CTCoordSys system = System(epsg);
        sheet.Create(folder.String().c_str(), name, &system, stDefault);
    }
    // Writes the record straight through the sheet's recordset, with one part holding all the
    // vertices. Ids count up from 1. An override of 4 hides the record from copies. The caller
    // must flush before the files are read by path.
    void AddLine(const Vertices& vertices, const char* text, long override = 0)
    {
        COleDispatchDriver line;
        ASSERT_TRUE(line.CreateDispatch("MapObjects2.Line"));
        // FALSE leaves the release to the driver that created the line; a second release here
        // would drop a reference this wrapper does not hold. The parts below come with a reference
        // of their own, so their wrapper takes TRUE.
        CMoLine figure(line.m_lpDispatch, FALSE);
        CMoParts parts(figure.GetParts(), TRUE);
        CMoPoints points;
        ASSERT_TRUE(points.CreateDispatch("MapObjects2.Points"));
        for (const auto& [x, y] : vertices) {
            CMoPoint point;
            ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
            point.SetXYZM(x, y, 0, 0);
            points.Add(point.m_lpDispatch);
        }
        parts.Add(points.m_lpDispatch);
        CMoRecordsetEx* records = sheet.Records();
        records->AddNew();
        records->SetValue("SHAPE", line.m_lpDispatch);
        records->SetValue("UniqueId", ++id);
        records->SetValue("TypeId", static_cast<long>(desc->GetTypeKey()));
        records->SetValue("Override", override);
        records->SetValue("Name", text);
        records->Update();
    }
    // Folder and name without an extension, the form in which CopyObjects takes its source.
    CString Path() const { return CString((folder / std::string(name)).c_str()); }
    long id = 0;
};

// The name and vertices of every record of a sheet.
std::map<std::string, Vertices> Records(CSheet& sheet, const char* field = "Name")
{
    // The map is keyed by the field's value, so two records with the same value leave one entry.
    // Tests that count records through its size give each record a name of its own.
    std::map<std::string, Vertices> found;
    // The caller owns the new recordset. It has its own position, so this walk does not move the
    // one the sheet itself writes through.
    std::unique_ptr<CMoRecordsetEx> records(sheet.GetNewRecordSet(nullptr));
    for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
        CString name;
        records->GetValue(field, name);
        IDispatch* shape = nullptr;
        records->GetValue("SHAPE", shape);
        // The shape read from the record carries a reference, and the holder gives it up at the
        // end of each round. The line wrapper below therefore takes FALSE.
        COleDispatchDriver holder(shape, TRUE);
        Vertices vertices;
        // The line wrapper is used just to reach the parts, which is why the polygon tests can
        // read their rings through this function too.
        CMoLine line(shape, FALSE);
        CMoParts parts(line.GetParts(), TRUE);
        for (long p = 0; p < parts.GetCount(); ++p) {
            CMoPoints points(parts.Item(COleVariant(p)), TRUE);
            for (long i = 0; i < points.GetCount(); ++i) {
                CMoPoint point(points.Item(COleVariant(i)), TRUE);
                // The vertices of all parts go into one list, so the expected values do not show
                // where a part ends.
                vertices.emplace_back(point.GetX(), point.GetY());
            }
        }
        found[name.GetString()] = vertices;
    }
    return found;
}

// Takes left, bottom, right, top, whereas setExtents wants top, bottom, right, left. Swapping two
// of them would still compile, since all are doubles. The system is set before the numbers that
// are to be read in it.
CTExtents Box(const CTCoordSys& system, double left, double bottom, double right, double top)
{
    CTExtents extents;
    EXPECT_EQ(extents.initCoordSystem(system), 0);
    EXPECT_EQ(extents.setExtents(top, bottom, right, left), 0);
    return extents;
}

// Mode 0 copies without a clip, mode 1 keeps what lies wholly inside, and mode 2 also keeps the
// inner piece of what crosses. One source serves all three modes, so the differences come from the
// mode alone.
TEST(CSheetCopy, ClipModesKeepCutOrDropWhatCrossesTheClip)
{
    ScopedScriptedUI ui;
    Source source;
    source.AddLine({{1, 1}, {4, 4}}, "inside");
    source.AddLine({{5, 5}, {15, 5}}, "crossing");
    source.AddLine({{20, 20}, {30, 30}}, "outside");
    // This line lies wholly inside the clip, so its absence from every expected result, mode 0
    // included, comes from the override of 4 and not from its position.
    source.AddLine({{2, 2}, {3, 3}}, "hidden", 4);
    source.Flush();
    const CTExtents clip = Box(System(32615), 0, 0, 10, 10);

    struct Case
    {
        int mode;
        std::map<std::string, Vertices> expected;
    };
    // The crossing line runs from (5, 5) to (15, 5) and the clip ends at x = 10. Mode 1 therefore
    // drops it, while mode 2 ends it at (10, 5).
    const Case cases[] = {
        {0, {{"inside", {{1, 1}, {4, 4}}}, {"crossing", {{5, 5}, {15, 5}}}, {"outside", {{20, 20}, {30, 30}}}}},
        {1, {{"inside", {{1, 1}, {4, 4}}}}},
        {2, {{"inside", {{1, 1}, {4, 4}}}, {"crossing", {{5, 5}, {10, 5}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new target for each mode, so that ids start again and the last id equals the number of
        // records copied.
        Source target;
        EXPECT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, c.mode,
                                             c.mode ? &clip : nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(Records(target.sheet), c.expected);
        // New records take the destination's ids and type.
        EXPECT_EQ(target.sheet.GetLastID(), static_cast<long>(c.expected.size()));
        XYZPt min, max;
        ASSERT_TRUE(target.sheet.GetExtents(min, max));
        // The inside line starts at x = 1 and survives every mode, so the minimum is the same in
        // all three.
        EXPECT_EQ(min.x, 1);
    }
    EXPECT_TRUE(ui.Shown().empty());

    // A clip that misses the source copies nothing and succeeds.
    Source target;
    const CTExtents far = Box(System(32615), 100, 100, 110, 110);
    EXPECT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 2, &far,
                                         nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(Records(target.sheet).empty());
    // Clipping needs clip extents.
    EXPECT_FALSE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 1, nullptr,
                                          nullptr, nullptr, nullptr, nullptr));
}

// The source is in EPSG 4277, degrees of longitude and latitude, and the target in EPSG 27700,
// metres on the British National Grid. No system is passed for the target: the copy converts into
// the one its sheet was created with.
TEST(CSheetCopy, ObjectsMoveIntoTheStorageSystem)
{
    ScopedScriptedUI ui;
    Source source(kLine, 4277);
    source.AddLine({{0.5, 50.5}, {-2.0, 49.0}}, "grid");
    source.Flush();
    Source target(kLine, 27700);
    EXPECT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 0, nullptr,
                                         nullptr, nullptr, nullptr, nullptr));
    const Vertices moved = Records(target.sheet)["grid"];
    // A name that is absent would give an empty list through the map's operator[], so the size
    // must be settled before the vertices are indexed.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NEAR(moved[0].first, 577274.99, 0.01);
    EXPECT_NEAR(moved[0].second, 69740.50, 0.01);
    // Longitude -2, latitude 49 is the grid's true origin, which by definition lies at 400000,
    // -100000. This makes the expected numbers independent of the code under test.
    EXPECT_NEAR(moved[1].first, 400000.0, 0.01);
    EXPECT_NEAR(moved[1].second, -100000.0, 0.01);
}

TEST(CSheetCopy, FieldsAreMappedByNameAndValue)
{
    ScopedScriptedUI ui;
    Source source;
    source.AddLine({{1, 1}, {2, 2}}, "Twelve chars");
    source.Flush();

    // "Name" goes to "Comment", cut to the mapped width; "Comment" goes nowhere.
    CFieldDesc comment("Comment", mpFieldString, 10);
    // Keys are source field names and values are pointers to destination fields. The map holds
    // plain pointers to local descriptions, so those must live until the copy returns.
    CMapStringToOb fields;
    fields.SetAt("Name", &comment);
    fields.SetAt("Comment", nullptr);
    Source target;
    EXPECT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), &fields, nullptr, 0, nullptr,
                                         nullptr, nullptr, nullptr, nullptr));
    // The text has 12 characters and the mapped field is 10 wide, so "Twelve chars" ends as
    // "Twelve cha".
    EXPECT_EQ(Records(target.sheet, "Comment").count("Twelve cha"), 1u) << "every character that fits stays";

    // Values are replaced through the value map.
    CMapFieldToValueMap values;
    // The outer key is the field and the inner pair is the old value and its replacement. With no
    // field map given, the renamed text still arrives in the field of the same name.
    values["Name"].SetAt("Twelve chars", "Renamed");
    Source renamed;
    EXPECT_TRUE(renamed.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, &values, 0, nullptr,
                                          nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Records(renamed.sheet).count("Renamed"), 1u);
    EXPECT_TRUE(ui.Shown().empty());

    // A field the destination lacks is reported and fails the copy.
    CFieldDesc nowhere("Missing", mpFieldString, 10);
    CMapStringToOb bad;
    bad.SetAt("Name", &nowhere);
    Source failing;
    // Nothing had been shown up to the check above, so the first message must come from this copy.
    EXPECT_FALSE(failing.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), &bad, nullptr, 0, nullptr,
                                           nullptr, nullptr, nullptr, nullptr));
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Shown()[0].text, "Could not copy mapped field data.");
}

TEST(CSheetCopy, BadSourcesAreReported)
{
    ScopedScriptedUI ui;
    Source target;
    const CTCoordSys system = System(32615);
    struct Case
    {
        CString path;
        const char* text;
    };
    // The first path has no folder part and the second no file name, so both are refused as names.
    // The third is well formed but has no files behind it, so it gets as far as opening and fails
    // there with another text.
    const Case cases[] = {
        {"no-folder", "Source file name invalid."},
        {CString(target.folder.String().c_str()) + "/", "Source file name invalid."},
        {CString(target.folder.String().c_str()) + "/absent", "Could not open source data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The script is shared by all cases; clearing it lets each one demand exactly one message.
        ui.Clear();
        EXPECT_FALSE(target.sheet.CopyObjects(c.path, &system, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                              nullptr));
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_EQ(ui.Shown()[0].text, c.text);
    }
}

// The cancel is already confirmed when the copy starts. The copy still finishes its first record
// before it stops, returns false, and leaves that record in the target: nothing is rolled back.
TEST(CSheetCopy, CancelStopsAfterTheRecordInHand)
{
    ScopedScriptedUI ui;
    Source source;
    for (int i = 0; i < 4; ++i)
        source.AddLine({{1.0 + i, 1}, {2.0 + i, 2}}, CString(std::string(1, static_cast<char>('a' + i)).c_str()));
    source.Flush();
    CUpdateCoordsysDlg dialog;
    dialog.EnableCancel(true, "Really Cancel?");
    // The answer has to be in place before OnCancel, which asks the question set by EnableCancel
    // under this caption.
    ui.AnswerCaption("Warning!", IDYES);
    dialog.OnCancel();
    Source target;
    EXPECT_FALSE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 0, nullptr,
                                          &dialog, nullptr, nullptr, nullptr));
    EXPECT_EQ(Records(target.sheet).size(), 1u);
}

// The paths are two-dimensional, so the z range of the target can come just from the Elevation
// field: 10 for the first line and 30 for the second.
TEST(CSheetCopy, ZRangeFollowsTheZAttribute)
{
    ScopedScriptedUI ui;
    Source source(MakeEntityTypeKey(20, 200));
    for (int i = 1; i <= 2; ++i) {
        const tagDPNT2D path[2] = {{0.0, 1.0 * i}, {10.0, 1.0 * i}};
        short type = 0;
        std::unique_ptr<COleDispatchDriver> line(CLyrDoc::CreateSearchObject(path, 2, type));
        source.Add(line->m_lpDispatch, i, 0, {{"Elevation", i == 1 ? 10.0 : 30.0}});
    }
    source.Flush();
    Source target(MakeEntityTypeKey(20, 200));
    ASSERT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 0, nullptr,
                                         nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(target.sheet.GetMinPt().z, 10.0);
    EXPECT_EQ(target.sheet.GetMaxPt().z, 30.0);
}

// A window that follows a copy's progress and stops it at a percentage.
class ProgressWnd : public CWnd
{
public:
    // The members are initialised before the body runs, so WindowProc may already use them if
    // creating the window sends messages to it.
    explicit ProgressWnd(int stopAt) : m_stopAt(stopAt) { CreateEx(0, "CopyProgress", "", 0, RECT{}, nullptr, 0); }
    // The copy reports through message 3634 with the percentage in wParam, and the returned value
    // steers it: 1 lets it go on, 0 stops it. Other messages go to CWnd, which window creation
    // needs as well.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != 3634)
            return CWnd::WindowProc(message, wParam, lParam);
        seen.push_back(static_cast<int>(wParam));
        // A limit of 101 lies above the highest percentage and so lets the copy finish. With 50,
        // the report of 25 returns 1 and the report of 50 returns 0.
        return static_cast<int>(wParam) >= m_stopAt ? 0 : 1;
    }
    // The reported percentages in the order they arrived; the limit itself is included, as it is
    // stored before the answer is chosen.
    std::vector<int> seen;

private:
    int m_stopAt;
};

TEST(CSheetCopy, ProgressWindowSeesEachPercentageAndCanStop)
{
    ScopedScriptedUI ui;
    Source source;
    for (int i = 0; i < 4; ++i)
        source.AddLine({{1.0 + i, 1}, {2.0 + i, 2}}, CString(std::string(1, static_cast<char>('a' + i)).c_str()));
    source.Flush();
    struct Case
    {
        int stopAt;
        std::vector<int> seen;
        bool result;
        size_t copied;
    };
    // With four records, each one is worth 25 percent. Stopping at 50 comes after the second
    // record is written, so the copy returns false but two records stay.
    const Case cases[] = {{101, {25, 50, 75, 100}, true, 4}, {50, {25, 50}, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        ProgressWnd window(c.stopAt);
        Source target;
        EXPECT_EQ(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 0, nullptr,
                                           nullptr, &window, nullptr, nullptr),
                  c.result);
        EXPECT_EQ(window.seen, c.seen);
        EXPECT_EQ(Records(target.sheet).size(), c.copied);
    }
}

// A polygon type the catalogue does not call closed: its rings may be cut by a clip.
std::unique_ptr<CEntityDesc> OpenPolygonType()
{
    auto desc = std::make_unique<CEntityDesc>(MakeEntityTypeKey(77, 1), "Lease", "Leases", mpPolygon);
    auto* table = new CTableDesc("Lease");
    table->AddField(CFieldDesc("Name", mpFieldString, 20));
    table->AddField(CFieldDesc("IsPartial", mpFieldBoolean, 1));
    // The table is passed on as a bare pointer and is not deleted here; it is used through the
    // description from now on.
    desc->SetTableDesc(table);
    return desc;
}

// The counterpart of Source for polygons, with a type built by hand instead of one looked up by
// its key. Creating the sheet with a system is again what lets CopyObjects compare source, target
// and clip.
struct Leases : SheetGroup<TestSheet>
{
    Leases() : SheetGroup(OpenPolygonType(), mpSheetWrite)
    {
        const CTCoordSys system = System(32615);
        sheet.Create(folder.String().c_str(), name, &system, stDefault);
    }
    void AddRing(const std::vector<tagDPNT2D>& ring, const char* text)
    {
        short type = 0;
        // The polygon must stay alive until Update has run, since the record is given just its
        // bare dispatch pointer.
        std::unique_ptr<COleDispatchDriver> polygon(
            CLyrDoc::CreateSearchObject(ring.data(), static_cast<long>(ring.size()), type));
        CMoRecordsetEx* records = sheet.Records();
        records->AddNew();
        records->SetValue("SHAPE", polygon->m_lpDispatch);
        records->SetValue("UniqueId", ++id);
        records->SetValue("Override", 0L);
        records->SetValue("Name", text);
        records->Update();
    }
    CString Path() const { return CString((folder / std::string(name)).c_str()); }
    long id = 0;
};

TEST(CSheetCopy, CutRingsArePartialAndTwoPointRingsGoToTheList)
{
    ScopedScriptedUI ui;
    Leases source;
    // The rectangle spans x 5 to 15 and the clip ends at x = 10, so its right half is cut away.
    // The triangle that follows lies wholly inside and must come through unmarked.
    source.AddRing({{5, 2}, {15, 2}, {15, 4}, {5, 4}, {5, 2}}, "across");
    source.AddRing({{1, 1}, {3, 1}, {3, 3}, {1, 1}}, "inside");
    // A ring without area: cut, it is two points.
    source.AddRing({{5, 6}, {15, 6}, {5, 6}}, "flat");
    // Ends the editing before the copy opens the same files by path.
    source.sheet.Records()->StopEditing();
    const CTExtents clip = Box(System(32615), 0, 0, 10, 10);

    Leases target;
    // Takes the rings that are left with two points after the cut, which have no place among the
    // polygons of the target.
    CTwoPtPolyDataList twoPoints;
    EXPECT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 2, &clip,
                                         nullptr, nullptr, &twoPoints, nullptr));
    const auto copied = Records(target.sheet);
    ASSERT_EQ(copied.size(), 2u);
    // What remains is an open run from (10, 2) round the left side to (10, 4). The clip's own edge
    // along x = 10 is not added, so the first and last vertices differ. The run goes clockwise,
    // opposite to the ring as given.
    EXPECT_EQ(copied.at("across"), (Vertices{{10, 2}, {5, 2}, {5, 4}, {10, 4}}));
    std::unique_ptr<CMoRecordsetEx> records(target.sheet.GetNewRecordSet(nullptr));
    for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
        CString name;
        bool partial = false;
        records->GetValue("Name", name);
        records->GetValue("IsPartial", partial);
        // Only the ring that was really cut is marked; the uncut triangle must keep false although
        // it went through the same clipping copy.
        EXPECT_EQ(partial, name == "across") << name.GetString();
    }
    ASSERT_EQ(twoPoints.GetCount(), 1) << "the flat ring goes to the two-point polygons instead";
    const CTwoPtPolyData& flat = twoPoints.GetHead();
    // The entry carries the name of the type, not the record's own text "flat".
    EXPECT_EQ(flat.GetName(), "Lease");
    // The order of the two nodes is left open, so the smaller and the larger x are compared: 5
    // from the ring and 10 from the clip.
    EXPECT_EQ(std::min(flat.GetFirstNode()->GetX(), flat.GetSecondNode()->GetX()), 5.0);
    EXPECT_EQ(std::max(flat.GetFirstNode()->GetX(), flat.GetSecondNode()->GetX()), 10.0);
    EXPECT_EQ(flat.GetFirstNode()->GetY(), 6.0);
    EXPECT_TRUE(ui.Shown().empty());
}

// A sheet that moves its records one by one.
struct RecordSheet : TestSheet
{
    using CSheet::UpdateCoordsByRecord;
};

// Each record holds two positions that must move together: the shape and the data point kept in
// two plain number fields. If the fields stayed behind, they would hold degrees in a sheet of
// metres.
TEST(CSheetReproject, RecordByRecordMovesShapesAndDataPoints)
{
    ScopedScriptedUI ui;
    // Posted symbols carry no data point; posted texts do: a table of their own here.
    SheetGroup<RecordSheet> group(MakeEntityTypeKey(0, 402), mpSheetWrite);
    const CTCoordSys from = System(4277), to = System(27700);
    group.sheet.Create(group.folder.String().c_str(), group.name, &from, stDefault);
    CMoRecordsetEx* records = group.sheet.Records();
    ASSERT_NE(records, nullptr);
    const tagDPNT2D ring[4] = {{0.5, 50.5}, {0.6, 50.5}, {0.6, 50.6}, {0.5, 50.5}};
    short type = 0;
    std::unique_ptr<COleDispatchDriver> polygon(CLyrDoc::CreateSearchObject(ring, 4, type));
    records->AddNew();
    records->SetValue("SHAPE", polygon->m_lpDispatch);
    records->SetValue("UniqueId", 1L);
    records->SetValue("Override", 0L);
    // The data point lies far from the ring, so its converted position cannot be mistaken for one
    // taken from the shape.
    records->SetValue("DataPtX", -2.0);
    records->SetValue("DataPtY", 49.0);
    records->Update();
    // Editing ends first, so the reprojection starts from a record that is already stored.
    records->StopEditing();

    EXPECT_EQ(group.sheet.UpdateCoordsByRecord(&to, nullptr), 0u);
    EXPECT_TRUE(ui.Shown().empty());
    // The sheet must take over the new system along with the moved records, or a later conversion
    // would start from the wrong one.
    EXPECT_EQ(*group.sheet.GetCoordSys(), to);
    std::unique_ptr<CMoRecordsetEx> after(group.sheet.GetNewRecordSet(nullptr));
    after->MoveFirst();
    ASSERT_FALSE(after->GetEOF());
    double x = 0, y = 0;
    after->GetValue("DataPtX", x);
    after->GetValue("DataPtY", y);
    EXPECT_NEAR(x, 400000.0, 0.01);
    EXPECT_NEAR(y, -100000.0, 0.01);
    const auto moved = Records(group.sheet, "Text");
    // No text was set on the record, so its entry is reached through begin() and not by a key; the
    // size is checked first for that reason.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NEAR(moved.begin()->second[0].first, 577274.99, 0.01);
}

// The two cases leave the file untouched for different reasons. Without a system there is nothing
// to convert from, so the sheet just adopts the new one and succeeds. With an incompatible one the
// call fails and the sheet keeps its own system.
TEST(CSheetReproject, WithoutASystemOrIntoAnIncompatibleOneNothingIsRewritten)
{
    ScopedScriptedUI ui;
    Source placed;
    placed.AddLine({{1, 1}, {2, 2}}, "a");
    placed.Flush();
    TestGroup unplaced(kLine);
    const CTCoordSys utm = System(32615);
    CTCoordSys local;
    // A relative system has no tie to a place on the earth, so there is no way to convert UTM
    // coordinates into it.
    ASSERT_EQ(local.initRelative(), 0);

    struct Case
    {
        const char* name;
        // Refers to the sheets of the groups above, which therefore must outlive the table of
        // cases.
        CSheet& sheet;
        std::string file;
        const CTCoordSys* target;
        bool changes;
        const char* message;
    };
    const Case cases[] = {
        {"no system yet: the new one is taken", unplaced.sheet, unplaced.File(".shp"), &utm, true, nullptr},
        {"incompatible", placed.sheet, placed.File(".shp"), &local, false, "Coordinate systems are not compatible!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        std::ifstream in(c.file, std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const unsigned long code = c.sheet.UpdateCoords(c.target, nullptr);
        // A code of 0 means success, so it has to agree with whether the sheet's system changes.
        EXPECT_EQ(code == 0, c.changes);
        // The system is dereferenced in the next check. In the refused case it must still be
        // there, as the old one.
        ASSERT_NE(c.sheet.GetCoordSys(), nullptr);
        EXPECT_EQ(*c.sheet.GetCoordSys() == *c.target, c.changes);
        std::ifstream again(c.file, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, before);
        if (c.message) {
            ASSERT_FALSE(ui.Shown().empty());
            EXPECT_EQ(ui.Shown()[0].text, c.message);
        } else {
            EXPECT_TRUE(ui.Shown().empty());
        }
    }
}

} // namespace

} // namespace sheet_copy_test
