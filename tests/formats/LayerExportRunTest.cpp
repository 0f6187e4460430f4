// Runs of the exporters: Cancel and failed writes leave earlier output as it was, entities
// with untransformable points are left out, progress moves at its steps, the metadata file,
// and the land-grid form of the exchange format's type records.
#include "LayerExportFixture.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "formats/LayerExportOrvantaCDF.h"
#include "formats/LayerExportQuendralMetafile.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/SDO.h"
#include "support/ForkedRun.h"

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

using namespace exportfix;

namespace {

// A metafile exporter that notes the dialog's progress at every record it writes and can
// press the dialog's Cancel at one record.
class WatchedMetafile : public CLayerExportQuendralMetafile
{
public:
    // Reading the progress needs a hook inside the walk, so this override counts and notes first
    // and then hands the record to the metafile's own writer unchanged. The result of the base
    // call is returned as it is, so a failure to write still reaches the exporter.
    bool WriteEntity(IDispatch* shape, const CEntitySymDesc& symbology, const CString& wellStatus,
                     mpGeometryTypes geometry, unsigned long colour, bool isPartial) override
    {
        // Counted before the comparison with cancelAt, so records are numbered from 1 and cancelAt
        // = 50 means the fiftieth record.
        ++records;
        // One value is pushed for each record, so progress[record - 1] belongs to that record. -1
        // stands for a missing dialog and cannot be mistaken for a step, as steps start at 0.
        progress.push_back(GetProgressDialog() ? GetProgressDialog()->GetProgress() : -1);
        // Cancel is pressed before the record is written, and the record is still passed on below.
        // The walk therefore has to notice the cancel by itself later on.
        if (records == cancelAt && GetProgressDialog())
            GetProgressDialog()->OnCancel();
        return CLayerExportQuendralMetafile::WriteEntity(shape, symbology, wellStatus, geometry, colour, isPartial);
    }
    using CLayerExport::WriteEntity;

    int records = 0;
    // The count is at least 1 when it is compared, so -1 matches no record and a plain
    // WatchedMetafile runs to the end.
    int cancelAt = -1;
    std::vector<int> progress;
};

class ExportRunTest : public LayerExportTest
{
protected:
    /// A layer of count points of the type 45-1 along a line, in UTM 15.
    std::string PointsLayer(int count, const std::string& name = "Points")
    {
        // The callback returns nothing, which the ASSERT macros inside it need. A failing ASSERT
        // leaves the callback but not the test that called PointsLayer.
        return MakeLayer(name, "Well Data", System(32615), [count](CLyrDoc& doc) {
            CEntityDesc points(MakeEntityTypeKey(45, 1), "Shot Points", "Shot points", mpPoint);
            points.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
            ASSERT_TRUE(AddGroup(doc, points));
            // The entities are made from the description held by the document's own group, looked
            // up by type key, so the group has to be added before this line.
            const CEntityDesc* desc = doc.FindObjectGroupData(points.GetTypeKey())->GetEntityDesc();
            std::vector<CEntity*> made;
            for (int i = 0; i < count; ++i)
                made.push_back(Make(*desc, {{{500000.0 + i, 4000000.0 + i}}}));
            // Point i lies at 500000 + i, 4000000 + i. The first point is thus the lower-left
            // corner of the layer, which the metafile header test relies on.
            EXPECT_EQ(AddAll(doc, made), count);
        });
    }

    // Every setting is written on each call, so an exporter used twice carries nothing over:
    // without the last argument the metadata name becomes empty again. The default system equals
    // that of PointsLayer, which leaves its coordinates as they were made.
    template <class Exporter>
    bool Run(Exporter& exporter, const std::string& layer, const std::string& output, int epsg = 32615,
             const std::string& metadata = "")
    {
        exporter.SetLayerPath(layer.c_str());
        exporter.SetOutputFilename(output.c_str());
        exporter.SetMetadataFilename(metadata.c_str());
        exporter.SetOutputCoordSys(System(epsg));
        return exporter.Export();
    }

    /// Names of the entries of the temporary folder other than the layers.
    std::vector<std::string> LooseFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.String()))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so the names are sorted before
        // tests compare them with a list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(ExportRunTest, CancelAtRecordFiftyLeavesTheEarlierOutputAsItWas)
{
    const std::string layer = PointsLayer(100);
    const std::string output = temp / "points.qmf";
    WriteFile(output, "earlier output\r\n");
    // The answer has to be ready before the run, because OnCancel asks its question in the middle
    // of the walk. With IDYES the cancel is confirmed.
    ui.AnswerCaption("Warning!", IDYES);

    WatchedMetafile exporter;
    exporter.cancelAt = 50;
    EXPECT_FALSE(Run(exporter, layer, output));
    // The cancel takes effect at a progress step, not at the record that pressed it, so the exact
    // count is left open. What matters is that the walk stops short of all 100.
    EXPECT_LT(exporter.records, 100) << "the walk ends at the next progress step";
    EXPECT_EQ(ReadFile(output), "earlier output\r\n");
    EXPECT_EQ(ui.CountContaining("Cancel layer export?"), 1u);
    // The list would show any half-written file left beside the output, under whatever name, as
    // well as a lost points.qmf.
    EXPECT_EQ(LooseFiles(), std::vector<std::string>{"points.qmf"});
    EXPECT_EQ(exporter.GetProgressDialog(), nullptr);

    // The layer was let go: a second run goes through and replaces the file.
    WatchedMetafile again;
    EXPECT_TRUE(Run(again, layer, output));
    // The count shows that the second run was complete: a cancel kept from the first one would
    // have ended it early.
    EXPECT_EQ(again.records, 100);
    EXPECT_NE(ReadFile(output), "earlier output\r\n");
}

TEST_F(ExportRunTest, FailedWriteLeavesTheEarlierOutputAsItWas)
{
    const std::string layer = PointsLayer(100);
    const std::string output = temp / "points.cdf";
    WriteFile(output, "earlier output\r\n");

    // The file size limit and the signal setting hold for a whole process. In a forked child they
    // end with it, so the test process and later tests can still write files.
    const ForkedResult result = RunForked([&]() {
        // Files of the process may not grow beyond 512 bytes: the export's file cannot be written.
        std::signal(SIGXFSZ, SIG_IGN);
        // The signal is ignored first because writing past the limit would otherwise kill the
        // process; ignored, the write fails with an error the exporter can report. The export is
        // well beyond 512 bytes: a type record of 22 bytes, then 22 + 34 for each of 100 points,
        // make 5622.
        rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        CLayerExportOrvantaCDF exporter;
        if (Run(exporter, layer, output))
            return 1;
        // The messages are checked inside the child because its copy of ui is not seen by the
        // parent. The exit code is what comes back: 1 for an export that wrongly succeeded, 2 for
        // a message without the file name.
        if (ui.CountContaining("points.cdf") == 0)
            return 2; // the failure names the file
        return 0;
    });
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // Files are shared between the processes, so the parent can check here what the child left on
    // disk.
    EXPECT_EQ(ReadFile(output), "earlier output\r\n");
    EXPECT_EQ(LooseFiles(), std::vector<std::string>{"points.cdf"}) << "nothing is left beside the output";
}

TEST_F(ExportRunTest, OutputThatCannotBeCreatedEndsTheExportBeforeTheWalk)
{
    const std::string layer = PointsLayer(3);
    CLayerExportOrvantaCDF exporter;
    // The target's folder does not exist, so the file cannot be created. The layer is sound, which
    // leaves the output as the reason for the failure.
    EXPECT_FALSE(Run(exporter, layer, temp / "no such folder/points.cdf"));
    EXPECT_EQ(ui.CountContaining("Could open/create target output file."), 1u);
    // The layer was closed: it opens for writing again.
    CLyrDocReference reference;
    EXPECT_TRUE(reference.Open(layer.c_str(), 0, nullptr, 0));
}

TEST_F(ExportRunTest, EmptySettingsEndTheExportSilently)
{
    CLayerExportOrvantaCDF exporter;
    EXPECT_FALSE(exporter.Export());
    // The first call had no settings at all. This one has a layer path that leads nowhere and
    // still no output name, and must be just as quiet.
    exporter.SetLayerPath((temp / "nowhere").c_str());
    EXPECT_FALSE(exporter.Export());
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(ExportRunTest, EntityWithAnUntransformablePointIsLeftOutAndCountedOnce)
{
    const std::string layer = MakeLayer("Geographic", "Well Data", System(4326), [](CLyrDoc& doc) {
        CEntityDesc points(MakeEntityTypeKey(45, 1), "Shot Points", "Shot points", mpPoint);
        points.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
        ASSERT_TRUE(AddGroup(doc, points));
        const CEntityDesc* desc = doc.FindObjectGroupData(points.GetTypeKey())->GetEntityDesc();
        // The points are longitude and latitude in degrees. Latitude 95 does not exist, so the
        // second one has no place in Mercator, while its neighbours on both sides do. Standing in
        // the middle, it also shows that the walk goes on after a failure.
        EXPECT_EQ(AddAll(doc, {Make(*desc, {{{-93.0, 30.0}}}, {{"Name", "south"}}),
                               Make(*desc, {{{-93.0, 95.0}}}, {{"Name", "beyond the pole"}}),
                               Make(*desc, {{{-92.0, 31.0}}}, {{"Name", "north"}})}),
                  3);
    });
    CLayerExportOrvantaCDF exporter;
    const std::string output = temp / "mercator.cdf";
    // The export succeeds as a whole: an entity that cannot be transformed is counted, not treated
    // as an error.
    ASSERT_TRUE(Run(exporter, layer, output, 3857));
    EXPECT_EQ(exporter.GetUntransformedCount(), 1);
    const std::string written = ReadFile(output);
    // One type record opens the group, and each of the two remaining points has a type record and
    // a coordinate record: 1 + 2 * 2 = 5 lines. A type record left behind for the dropped point
    // would make it 6.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1 + 2 * 2) << written;
    // A coordinate fills 15 characters after its letter, so 15 blanks after CD would be a field
    // written without a number.
    EXPECT_EQ(written.find("CD               "), std::string::npos) << "no empty coordinates";
    EXPECT_EQ(ui.CountContaining("1 entity was not exported"), 1u);
    EXPECT_EQ(ui.Texts().size(), 1u) << "one message, not one per point";
}

TEST_F(ExportRunTest, ProgressMovesEverySecondRecordUpToOneHundredAndEveryThirdAtTwoHundredFifty)
{
    for (const int count : {100, 250}) {
        // Both layers are made in the same temporary folder, so the count goes into the name to
        // keep them apart.
        const std::string layer = PointsLayer(count, "Points" + std::to_string(count));
        WatchedMetafile exporter;
        ASSERT_TRUE(Run(exporter, layer, temp / ("p" + std::to_string(count) + ".qmf")));
        ASSERT_EQ(exporter.records, count);
        // The step in whole records: 100 gives 2, and 250 gives 250 / 100 + 1 = 3. The position is
        // then record / every, cut to a whole number: record 1 shows 0, record 2 of 100 shows 1,
        // and record 250 of 250 shows 83. The bar does not reach 100 in either run.
        const int every = count > 100 ? count / 100 + 1 : 2;
        for (int record = 1; record <= count; ++record)
            ASSERT_EQ(exporter.progress[record - 1], record / every) << count << " records, record " << record;
    }
}

TEST_F(ExportRunTest, MetadataFileListsTheOutputSystemsParametersPaddedToTheLongestName)
{
    const std::string layer = PointsLayer(2);
    CLayerExportQuendralMetafile exporter;
    const std::string metadata = temp / "points.txt";
    ASSERT_TRUE(Run(exporter, layer, temp / "points.qmf", 32615, metadata));
    std::vector<CString> names;
    ASSERT_EQ(System(32615).getParameterNames(names, 1), 0);
    size_t width = 0;
    // The width is worked out from the same name list the file is expected to show, so the test
    // does not depend on which parameter has the longest name.
    for (const CString& name : names)
        width = std::max(width, static_cast<size_t>(name.GetLength()));
    const std::string text = ReadFile(metadata);
    // Names are aligned on the right behind a tab. "Projection" has 10 letters, so width - 10
    // blanks come before it; the subtraction is unsigned and needs a longest name of at least 10
    // letters.
    std::string expectedProjection = "\t" + std::string(width - 10, ' ') + "Projection:  Transverse Mercator\r\n";
    EXPECT_NE(text.find(expectedProjection), std::string::npos) << text;
    EXPECT_NE(text.find("False easting:  500000.0000 metre\r\n"), std::string::npos) << text;
    // One line for each parameter name, with no heading and no blank line at the end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(names.size()));

    // A metadata file that cannot be written is reported; the export still succeeds.
    const std::string nowhere = temp / "no folder/points.txt";
    CLayerExportQuendralMetafile second;
    EXPECT_TRUE(Run(second, layer, temp / "points2.qmf", 32615, nowhere));
    EXPECT_EQ(ui.CountContaining("Error writing metadata file to " + nowhere), 1u);
}

TEST_F(ExportRunTest, ExportingTwiceWithOneExporterRecreatesTheFile)
{
    const std::string layer = PointsLayer(3);
    CLayerExportQuendralMetafile exporter;
    const std::string output = temp / "twice.qmf";
    ASSERT_TRUE(Run(exporter, layer, output));
    const std::string first = ReadFile(output);
    // The file is changed between the runs, so equal contents afterwards prove that it was written
    // anew and not just left alone.
    WriteFile(output, "changed");
    // Export is called directly, without Run, so the second pass works from the settings the
    // exporter kept.
    ASSERT_TRUE(exporter.Export());
    EXPECT_EQ(ReadFile(output), first);
    // rfind from position 0 that answers 0 is a test for the beginning of the text. The header
    // holds the short file name and the lower-left corner times 3.28084: 500000 gives 1640420.00
    // and 4000000 gives 13123360.00. The IMAGE line writes the type 45-1 as two groups of four
    // digits.
    EXPECT_EQ(first.rfind("METAFILE,twice,INCHES,INCHES,1,1640420.00,13123360.00\r\nIMAGE,00450001\r\n", 0), 0u)
        << first;
}

TEST_F(ExportRunTest, LandGridPolygonsAreAnnouncedByTheirLandGridDescription)
{
    // The project (the temporary folder) with a database of one land-grid row, polygon 7.
    const ScopedTempFolder& project = temp;
    std::ifstream schemaFile(std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/../data/sample-project/schema.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((project / "Project.sqlite").c_str(), &db), SQLITE_OK);
    // Polygon 7 gets a row and polygon 8 gets none, which is what the two entities below tell
    // apart. The row's values come back in the expected type record in another order and in fixed
    // columns.
    const std::string sql = schema.str() +
                            "INSERT INTO LandGrid VALUES (7, '12', 'W', '036', '45', '', 'N', 'W5', 'NE', '1');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // The connection is closed before the project is set, so the test holds no handle on the
    // database while the export reads from it.
    sqlite3_close(db);
    COVProjectSettings settings;
    settings.path = project.String().c_str();
    settings.name = "Land";
    // The project has to be set before the export runs, because the land-grid row is found in the
    // database of the current project.
    COVProjectInfo::SetProject(settings);
    CORVDataInitializer::Reset();

    const std::string layer = MakeLayer("Sections", "Land Grid", System(32615), [](CLyrDoc& doc) {
        CEntityDesc sections(MakeEntityTypeKey(300, 1), "Sections", "Land-grid sections", mpPolygon);
        sections.SetTableDesc(Table("Sections", {{"PolygonId", "Polygon Id", mpFieldLong, 10, 0},
                                                 {"IsPartial", "IsPartial", mpFieldBoolean, 1, 0}}));
        ASSERT_TRUE(AddGroup(doc, sections));
        const CEntityDesc* desc = doc.FindObjectGroupData(sections.GetTypeKey())->GetEntityDesc();
        auto square = [](double x) {
            return std::vector<std::vector<std::pair<double, double>>>{
                {{x, 4000000}, {x + 10, 4000000}, {x + 10, 4000010}, {x, 4000000}}};
        };
        // The PolygonId field links an entity to its land-grid row. 7 finds the row above; 8 finds
        // nothing and has to get a blank description instead of that of its neighbour.
        EXPECT_EQ(AddAll(doc, {Make(*desc, square(500000), {{"PolygonId", "7"}}),
                               Make(*desc, square(500100), {{"PolygonId", "8"}})}),
                  2);
    });
    CLayerExportOrvantaCDF exporter;
    const std::string output = temp / "sections.cdf";
    ASSERT_TRUE(Run(exporter, layer, output)) << ::testing::PrintToString(ui.Texts());
    CORVDataInitializer::Reset();

    const std::string described = "B30000010  W5 NE  1   45N   12W036      ";
    const std::string blank = "B30000010" + std::string(31, ' ');
    std::vector<std::string> records;
    std::stringstream lines(ReadFile(output));
    // Splitting at the line feed leaves the carriage return at the end of each line, so the last
    // character is cut off. The blanks before it are kept, as they belong to the fixed width.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == 'B')
            records.push_back(line.substr(0, line.size() - 1));
    // Three records for two polygons: the one that opens the group already carries the description
    // of polygon 7, then each polygon has its own. The description takes 31 characters in both
    // forms, so the blank record is as long as the filled one.
    EXPECT_EQ(records, (std::vector<std::string>{described, described, blank}));
}

TEST_F(ExportRunTest, AutomaticLabelsFollowTheRecordsAndHiddenRecordsAreLeftOut)
{
    AutoLabelKind autoLabels;

    const std::string layer = MakeLayer("Labelled", "Well Data", System(32615), [](CLyrDoc& doc) {
        CEntityDesc points(MakeEntityTypeKey(45, 1), "Shot Points", "Shot points", mpPoint);
        points.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
        CTextAttributes lettering;
        lettering.SetHeight(200.0);
        lettering.SetUnits(mpCentimeters);
        lettering.SetAngle(45);
        // The high half is the vertical and the low half the horizontal alignment. 6 in both means
        // centred, which the text record shows as CC.
        lettering.SetAlignment(0x60006);
        AddNameLabels(points, lettering);
        ASSERT_TRUE(AddGroup(doc, points));
        CSheet* sheet = doc.FindObjectGroupData(points.GetTypeKey())->GetSheet();
        const CEntityDesc* desc = sheet->GetEntityDesc();
        CEntity* shown = Make(*desc, {{{500000, 4000000}}}, {{"Name", "SP 1"}});
        CEntity* hidden = Make(*desc, {{{500010, 4000010}}}, {{"Name", "SP 2"}});
        // The value 4 in Override hides the record. It is still stored, so AddAll counts two, but
        // neither its point nor its label may be exported.
        hidden->GetTableXchg()->SetFieldData("Override", 4L);
        ASSERT_EQ(AddAll(doc, {shown, hidden}), 2);
    });
    CLayerExportOrvantaCDF exporter;
    const std::string output = temp / "labels.cdf";
    ASSERT_TRUE(Run(exporter, layer, output));
    // The records in order: the type record of the group, that of the point, the point, the type
    // record before the label, the label. In the label 200 centimetres become the height 2,
    // followed by the angle 45, the alignment CC and the text length 4. The northing comes before
    // the easting.
    const std::string expected = "B04500010Shot Points\r\n"
                                 "B04500010Shot Points\r\n"
                                 "CD     4000000.00      500000.00\r\n"
                                 "B04500010Shot Points\r\n"
                                 "D     4000000.00      500000.00M    2 45HCC  4SP 1\r\n";
    EXPECT_EQ(ReadFile(output), expected);
}

TEST_F(ExportRunTest, TextsWhoseHeightHasNoRecordFormAreLeftOutWithOneMessage)
{
    AutoLabelKind autoLabels;

    const std::string layer = MakeLayer("Huge", "Well Data", System(32615), [](CLyrDoc& doc) {
        CEntityDesc points(MakeEntityTypeKey(45, 1), "Shot Points", "Shot points", mpPoint);
        points.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
        CTextAttributes lettering;
        lettering.SetHeight(1e300);
        lettering.SetUnits(mpCentimeters);
        AddNameLabels(points, lettering);
        ASSERT_TRUE(AddGroup(doc, points));
        const CEntityDesc* desc = doc.FindObjectGroupData(points.GetTypeKey())->GetEntityDesc();
        ASSERT_EQ(AddAll(doc, {Make(*desc, {{{500000, 4000000}}}, {{"Name", "SP 1"}}),
                               Make(*desc, {{{500010, 4000010}}}, {{"Name", "SP 2"}})}),
                  2);
    });
    CLayerExportOrvantaCDF exporter;
    const std::string output = temp / "huge.cdf";
    // The run is tried in a child first, so an endless loop over the huge height fails here after
    // 60 seconds instead of stopping the suite.
    const ForkedResult run = RunForked([&] { return Run(exporter, layer, output) ? 0 : 1; }, std::chrono::seconds(60));
    ASSERT_TRUE(run.finished);
    // The export is repeated in this process because the counter and the messages of the child are
    // lost with it. The checks below therefore see one run and expect one message.
    ASSERT_TRUE(Run(exporter, layer, output));
    EXPECT_EQ(exporter.GetUnwritableTextCount(), 2);
    // The last type record is the one before the labels. It appears once and stays although both
    // labels are refused, so it stands at the end with nothing after it.
    const std::string expected = "B04500010Shot Points\r\n"
                                 "B04500010Shot Points\r\n"
                                 "CD     4000000.00      500000.00\r\n"
                                 "B04500010Shot Points\r\n"
                                 "CD     4000010.00      500010.00\r\n"
                                 "B04500010Shot Points\r\n";
    EXPECT_EQ(ReadFile(output), expected) << "the points stay, the labels go";
    EXPECT_EQ(ui.CountContaining("2 texts were not exported: their height or rotation is not a number"), 1u);
    EXPECT_EQ(ui.Texts().size(), 1u);
}

TEST_F(ExportRunTest, AnnotationObjectsEachFollowTheirTypeRecord)
{
    const std::string layer = MakeLayer("Drawn", "Annotation", System(32615), [](CLyrDoc& doc) {
        CEntityDesc polygons(MakeEntityTypeKey(2500, 106), "Annotation Polygon", "Drawn polygons", mpPolygon);
        polygons.SetTableDesc(Table("Polygons", {{"Name", "Name", mpFieldString, 20, 0}}));
        ASSERT_TRUE(AddGroup(doc, polygons));
        // Drawn objects are kept in the document's annotation store, not added as entities with
        // AddAll, so the exporter has to reach them by another way than the points of the other
        // tests.
        CSDOStructuredStorageInterface* store = AnnotationStore(doc);
        ASSERT_NE(store, nullptr);
        AddDrawnTriangles(*store);
        CSDOText text; // another kind: not part of the polygon group
        text.SetPointList({{502000, 4000000}});
        text.SetText("note");
        store->Add(&text);
        // The export opens the layer by its path, so the objects have to be saved before the
        // callback ends.
        ASSERT_TRUE(store->Save(TRUE));
    });
    CLayerExportOrvantaCDF exporter;
    const std::string output = temp / "drawn.cdf";
    ASSERT_TRUE(Run(exporter, layer, output));
    // There is no extra type record for the group here, just one before each triangle. Type
    // 2500-106 is written as 00001000, and the four points of a closed triangle fit in one record.
    // The text at 502000 does not appear.
    const std::string expected =
        "B00001000Annotation Polygon\r\n"
        "CD     4000000.00      500000.00D     4000000.00      500010.00D     4000010.00      500010.00"
        "D     4000000.00      500000.00\r\n"
        "B00001000Annotation Polygon\r\n"
        "CD     4000000.00      501000.00D     4000000.00      501010.00D     4000010.00      501010.00"
        "D     4000000.00      501000.00\r\n";
    EXPECT_EQ(ReadFile(output), expected);
}

TEST_F(ExportRunTest, HeaderThatCannotBeMadeEndsTheExportWithoutOutput)
{
    // The layer's lower-left corner lies beyond the pole: Mercator has no place for it.
    const std::string layer = MakeLayer("Polar", "Well Data", System(4326), [](CLyrDoc& doc) {
        CEntityDesc points(MakeEntityTypeKey(45, 1), "Shot Points", "Shot points", mpPoint);
        points.SetTableDesc(Table("Shots", {{"Name", "Name", mpFieldString, 20, 0}}));
        ASSERT_TRUE(AddGroup(doc, points));
        const CEntityDesc* desc = doc.FindObjectGroupData(points.GetTypeKey())->GetEntityDesc();
        // In the exchange format such a point is merely left out. The metafile header needs the
        // layer's corner, and with this single point the corner itself cannot be transformed, so
        // the whole export fails.
        EXPECT_EQ(AddAll(doc, {Make(*desc, {{{-93.0, 95.0}}})}), 1);
    });
    const std::string output = temp / "polar.qmf";
    WriteFile(output, "earlier output\r\n");
    CLayerExportQuendralMetafile exporter;
    EXPECT_FALSE(Run(exporter, layer, output, 3857));
    // The header fails after a file of that name already exists, and the failure must not have
    // emptied or removed it.
    EXPECT_EQ(ReadFile(output), "earlier output\r\n");
    EXPECT_EQ(ui.CountContaining("the header of the output file could not be made"), 1u);
}
