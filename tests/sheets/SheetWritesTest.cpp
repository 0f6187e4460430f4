// Entity writes of a plain sheet on real shapefile sets: ids handed out by single and batch
// writes, deletion with renumbering of every holder, the single-instance question, hiding,
// updates, own colours and writes that fail part of the way.
#include "EntitySheetFixture.h"

#include "display/MapDisplay.h"
#include "layerdocs/DisplayReferences.h"
#include "siblings/entivel/EntityCorrections.h"
#include "platform/win/Window.h"
#include "support/ForkedRun.h"
#include "support/ScriptedUI.h"

#include <climits>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace sheet_writes_test {

namespace {

// Entities are added, updated, hidden and deleted through a sheet, and the results are checked in
// three places: the ids on the entities, the document's map of shared ids, and the table read
// back. A feature id is the record's position and shifts when earlier records go, while a unique
// id stays with its record. Deleted entities get negative feature ids that count down. EntityGroup
// supplies sheet, document and description; WatchingDisplay stands in for the active display, and
// ReadSetCounts parses the files directly after writes cut short by a file size limit.
constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);
constexpr DWORD kPolygons = MakeEntityTypeKey(10, 3);
constexpr DWORD kBoundary = MakeEntityTypeKey(10, 10);   // one per layer
constexpr DWORD kUnits = MakeEntityTypeKey(2400, 102);   // polygons of one part

// Adds count points (i, i) through single writes.
void AddPoints(EntityGroup& group, int count)
{
    // On a fresh group the points get feature ids and unique ids 1 to count. The entities are
    // deleted at the end of each round, but their shared ids stay in the document. A failed ASSERT
    // leaves this helper only, and the calling test goes on.
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<CEntity> entity(group.New({{double(i), double(i), 0}}));
        ASSERT_NE(group.sheet.AddEntity(entity.get()), 0u);
    }
}

// A closed square of side 1 at (x, y).
CEntity* Square(const EntityGroup& group, double x, double y)
{
    // The last node repeats the first to close the ring. The caller owns the entity.
    return group.New({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}, {x, y, 0}});
}

// A host that reports the layer as its active one, and a window that counts the deletion notices.
class HostWnd : public CWnd
{
public:
    HostWnd() { CreateEx(0, "SheetWritesHost", "", 0, RECT{}, nullptr, 0); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Answered here and not passed on, whereas the notice counted below still reaches the base
        // class.
        if (message == 3530)
            return 1;
        if (message == 3599)
            ++deletedNotices;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int deletedNotices = 0;
};

// A display showing the group's layer as the active one; its selection records what the sheet told it.
class WatchingDisplay : public CMapDisplay
{
public:
    // The display enters itself in the document's list and keeps a reference to the document, so
    // it must be destroyed first; the test declares it after the group for that reason.
    explicit WatchingDisplay(CLyrDoc& document) : m_document(document)
    {
        SetParentWnd(&host);
        SetWnd(&own);
        document.GetDisplayReferences()->AddTail(this);
    }
    // This empties the whole list, so a document can have one such display at a time.
    ~WatchingDisplay() override { m_document.GetDisplayReferences()->RemoveAll(); }
    void DeselectAll(bool notify) override
    {
        ++deselects;
        CMapDisplay::DeselectAll(notify);
    }
    HostWnd host;
    HostWnd own;
    int deselects = 0;

private:
    CLyrDoc& m_document;
};

// The record counts a set's three files give: the main file's length against the bytes it has,
// the index entries, the table records; and the unique ids the table holds.
struct SetCounts
{
    // The starting values mark a file that could not be read, which a count of 0 would not.
    bool mainLengthMatches = false;
    long indexEntries = -1;
    long tableRecords = -1;
    std::vector<long> ids;
};

// Reads the files without the sheet, so it shows what is on disk and not what the sheet believes.
// A file that is missing or too short leaves its counts at their starting values.
SetCounts ReadSetCounts(const std::filesystem::path& base)
{
    SetCounts counts;
    // The shape and index headers store their length high byte first, unlike the table's header
    // further down.
    auto bigEndian = [](const unsigned char* p) { return long(p[0]) << 24 | long(p[1]) << 16 | long(p[2]) << 8 | long(p[3]); };
    unsigned char header[100] = {};
    std::ifstream shp(base.string() + ".shp", std::ios::binary);
    // The length at byte 24 counts 16-bit words, so a stored 78 matches a file of 156 bytes.
    if (shp.read(reinterpret_cast<char*>(header), 100))
        counts.mainLengthMatches =
            bigEndian(header + 24) * 2 == static_cast<long>(std::filesystem::file_size(base.string() + ".shp"));
    std::ifstream shx(base.string() + ".shx", std::ios::binary);
    // The index header takes 50 words and each entry 4, so a length of 58 words means (58 - 50) /
    // 4 = 2 entries.
    if (shx.read(reinterpret_cast<char*>(header), 100))
        counts.indexEntries = (bigEndian(header + 24) - 50) / 4;
    std::ifstream dbf(base.string() + ".dbf", std::ios::binary);
    if (!dbf.read(reinterpret_cast<char*>(header), 32))
        return counts;
    // Low byte first. The same buffer served the other two headers, but only its first 32 bytes
    // are filled again and used here.
    counts.tableRecords = long(header[4]) | long(header[5]) << 8 | long(header[6]) << 16 | long(header[7]) << 24;
    const int headerLength = header[8] | header[9] << 8;
    const int recordLength = header[10] | header[11] << 8;
    // The first field after the descriptors' start is the unique id in these tables.
    int idOffset = 1, idWidth = 0;
    // Each field passed adds its width to the offset until the name is found. The offset starts at
    // 1 because of the deletion flag at the front of a record.
    for (int at = 32; at + 32 <= headerLength; at += 32) {
        unsigned char d[32];
        dbf.seekg(at);
        if (!dbf.read(reinterpret_cast<char*>(d), 32) || d[0] == 0x0D)
            break;
        if (std::string(reinterpret_cast<char*>(d)) == "UniqueId") {
            idWidth = d[16];
            break;
        }
        idOffset += d[16];
    }
    std::vector<char> record(static_cast<size_t>(recordLength));
    // A table without the id field has width 0 and gives no ids. A record that cannot be read
    // whole ends the loop, so fewer ids than tableRecords means that the table is cut short.
    for (long i = 0; i < counts.tableRecords && idWidth > 0; ++i) {
        dbf.seekg(headerLength + i * recordLength);
        if (!dbf.read(record.data(), recordLength))
            break;
        // The id is stored as text with no terminator before the next field, so exactly its width
        // is copied before the conversion.
        counts.ids.push_back(std::atol(std::string(record.data() + idOffset, static_cast<size_t>(idWidth)).c_str()));
    }
    return counts;
}

// Runs a write in a child whose files may grow to limit bytes at most; the child's answer is
// the count written (at most 250).
ForkedResult WriteUnderFileSizeLimit(rlim_t limit, const std::function<long()>& write)
{
    // The limit belongs to the process, so setting it in a child leaves the test's own files
    // alone. The child's changes to objects in memory are lost as well: the caller sees the exit
    // code and the files.
    return RunForked([&] {
        // By default this signal ends the process when a file would pass the limit. Ignored, the
        // write fails with an error that the sheet has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight {};
        getrlimit(RLIMIT_FSIZE, &tight);
        tight.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &tight);
        // An exit status carries eight bits, so a count of 256 would come back as 0.
        return static_cast<int>(write());
    });
}

} // namespace

TEST(CSheet, WritesKeepTheActiveDisplaysSelectionInStep)
{
    ScopedScriptedUI ui;
    EntityGroup group(kPoints);
    WatchingDisplay display(group.doc);
    // Throughout these tests a list made with 1 receives entities that nothing else deletes, and a
    // list made with 0 receives entities held elsewhere. Keep to this when adding cases, since the
    // same entity often stands in one list of each kind.
    CEntities batch(1);
    for (int i = 0; i < 3; ++i)
        batch.AddTail(group.New({{double(i), 0, 0}}));
    ASSERT_EQ(group.sheet.AddEntities(&batch), 3);
    ASSERT_EQ(display.GetSelectedEntities()->GetCount(), 3);
    // The added entities have become the display's selection. Selected entities are separate
    // objects tied to the written ones by a common id object.
    EXPECT_EQ(display.GetSelectedEntities()->GetAt(2)->GetEntityID(), batch.GetAt(2)->GetEntityID());

    // This changes the batch's entity alone; the selected copy gets the new name through
    // UpdateEntities.
    batch.GetAt(1)->GetTableXchg()->SetFieldData("Name", "renamed");
    CEntities second(0);
    second.AddTail(batch.GetAt(1));
    ASSERT_EQ(group.sheet.UpdateEntities(&second), 1);
    CString name;
    display.GetSelectedEntities()->GetAt(1)->GetAttrValue("Name", name);
    EXPECT_EQ(name, "renamed");

    CEntities first(0);
    first.AddTail(batch.GetAt(0));
    // Record 1 goes, so record 2 becomes record 1 and leads the selection. The check on deselects
    // shows that the one entity was taken out without clearing the rest.
    ASSERT_EQ(group.sheet.DeleteEntities(first), 1);
    ASSERT_EQ(display.GetSelectedEntities()->GetCount(), 2);
    EXPECT_EQ(display.GetSelectedEntities()->GetAt(0)->GetFeatureId(), 1) << "the selected copy follows the renumbering";
    EXPECT_EQ(display.deselects, 0);

    ASSERT_EQ(group.sheet.HideEntities(&second), 1);
    EXPECT_EQ(display.GetSelectedEntities()->GetCount(), 1);

    // This entity was never written, so the deletion finds no record for it. That is the case in
    // which the display is told to drop its whole selection.
    std::unique_ptr<CEntity> unsaved(group.New({{9, 9, 0}}));
    CEntities unmatched(0);
    unmatched.AddTail(unsaved.get());
    EXPECT_EQ(group.sheet.DeleteEntities(unmatched), 0);
    EXPECT_EQ(display.deselects, 1);
    EXPECT_EQ(display.own.deletedNotices, 1);
}

TEST(CSheet, AddEntityHandsOutIdsAndKeepsAUniqueIdTheEntityCarries)
{
    EntityGroup group(kPoints);
    std::unique_ptr<CEntity> fresh(group.New({{1, 2, 0}}));
    EXPECT_EQ(group.sheet.AddEntity(fresh.get()), 1u);
    EXPECT_EQ(group.sheet.GetLastID(), 1);
    EXPECT_EQ(fresh->GetFeatureId(), 1);

    std::unique_ptr<CEntity> carried(group.New({{3, 4, 0}}));
    // The unique id and the position are independent: this entity keeps 50 but becomes record 2.
    carried->SetUniqueId(50);
    EXPECT_EQ(group.sheet.AddEntity(carried.get()), 50u);
    EXPECT_EQ(group.sheet.GetLastID(), 1) << "a carried id takes nothing from the counter";
    EXPECT_EQ(carried->GetFeatureId(), 2);

    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 50}));
    EXPECT_EQ(group.IdKeys(), (std::vector<long>{1, 2}));
    CEIDShPtr shared;
    ASSERT_TRUE(group.Ids().Lookup(2, shared));
    EXPECT_EQ(shared, carried->GetEntityID()) << "the document holds the entity's own id object";

    // Refusals: no entity, or a store not open for writing.
    EXPECT_EQ(group.sheet.AddEntity(nullptr), 0u);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    std::unique_ptr<CEntity> refused(group.New({{5, 6, 0}}));
    EXPECT_EQ(group.sheet.AddEntity(refused.get()), 0u);
    EXPECT_EQ(refused->GetFeatureId(), 0);
}

TEST(CSheet, BatchIntoTenRecordsGivesFeatureIdsElevenToThirteen)
{
    EntityGroup group(kPoints);
    AddPoints(group, 10);
    CEntities batch(1);
    for (int i = 0; i < 3; ++i)
        batch.AddTail(group.New({{100.0 + i, 0, 0}}));
    EXPECT_EQ(group.sheet.AddEntities(&batch), 3);
    EXPECT_EQ(FeatureIds(batch), (std::vector<long>{11, 12, 13}));
    EXPECT_EQ(Ids(batch), (std::vector<long>{11, 12, 13}));
    EXPECT_EQ(group.sheet.GetHighFeatureID(), 13);
    // The ten single points were deleted in memory long before, yet their ids are still in the
    // map, which gives 10 + 3 = 13.
    EXPECT_EQ(group.IdKeys().size(), 13u);

    // The records read back carry the same shared ids.
    CEntities read(1);
    group.Collect(read);
    ASSERT_EQ(read.GetCount(), 13);
    // Index 12 is record 13, the third entity of the batch.
    EXPECT_EQ(read.GetAt(12)->GetEntityID(), batch.GetAt(2)->GetEntityID());
}

TEST(CSheet, DeletingThreeAndFiveMapsThemNegativeAndRenumbersEveryHolder)
{
    ScopedScriptedUI ui;
    EntityGroup group(kPoints);
    AddPoints(group, 6);
    CEntities all(1);
    group.Collect(all);
    ASSERT_EQ(FeatureIds(all), (std::vector<long>{1, 2, 3, 4, 5, 6}));
    // A second holder of records 4 and 6 (an undo command, a selection).
    std::unique_ptr<CEntity> copyOf4(new CEntity(*all.GetAt(3)));
    std::unique_ptr<CEntity> copyOf6(new CEntity(*all.GetAt(5)));

    CEntities doomed(0);
    doomed.AddTail(all.GetAt(4)); // out of order on purpose: the sheet sorts
    doomed.AddTail(all.GetAt(2));
    EXPECT_EQ(group.sheet.DeleteEntities(doomed), 2);
    EXPECT_EQ(group.sheet.GetLastDeleteCount(), 2);

    ASSERT_EQ(group.sheet.renumbered.size(), 1u);
    CMapChangedIDs expected;
    // The map lists the deleted records alone, numbered downwards in ascending record order: 3
    // becomes -1 and 5 becomes -2. The shifts of the surviving records are not in it.
    expected.SetAt(3, -1);
    expected.SetAt(5, -2);
    EXPECT_EQ(group.sheet.renumbered[0], expected);
    // A survivor moves down by the number of deleted records before it: 4 - 1 = 3 and 6 - 2 = 4,
    // while 1 and 2 stay.
    EXPECT_EQ(FeatureIds(all), (std::vector<long>{1, 2, -1, 3, -2, 4}));
    EXPECT_EQ(copyOf4->GetFeatureId(), 3);
    EXPECT_EQ(copyOf6->GetFeatureId(), 4);
    // Deleted ids remain in the document's map under their negative keys.
    EXPECT_EQ(group.IdKeys(), (std::vector<long>{-2, -1, 1, 2, 3, 4}));
    EXPECT_EQ(group.doc.GetLowestDelID(group.desc->GetTypeKey()), -2);
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 2, 4, 6}));
    EXPECT_TRUE(ui.Shown().empty());

    // A record read again joins the renumbered id; the next deletion goes on below -2.
    CEntities again(1);
    group.Collect(again);
    // Index 2 is now record 3, which was record 4 before the deletion.
    EXPECT_EQ(again.GetAt(2)->GetEntityID(), copyOf4->GetEntityID());
    CEntities next(0);
    next.AddTail(all.GetAt(0));
    EXPECT_EQ(group.sheet.DeleteEntities(next), 1);
    // Record 1 takes -3, the next number below -2, and the former record 4 moves from 3 to 2.
    EXPECT_EQ(group.sheet.renumbered.back().GetMap(), (CMapChangedIDs::Map{{1, -3}}));
    EXPECT_EQ(copyOf4->GetFeatureId(), 2);
}

TEST(CSheet, DeletingKeepsNegativeIdsUniqueForANewSheetObjectOfTheGroup)
{
    EntityGroup group(kPoints);
    AddPoints(group, 3);
    CEntities all(1);
    group.Collect(all);
    CEntities first(0);
    first.AddTail(all.GetAt(0));
    ASSERT_EQ(group.sheet.DeleteEntities(first), 1);

    // The group's sheet made again starts from a lowest deleted id of 0 but takes the
    // document's before deleting.
    PlainSheet remade;
    remade.SetDocument(&group.doc);
    remade.Create(group.folder.String().c_str(), group.name, nullptr, stDefault);
    remade.SetRecordFields(group.folder.String().c_str(), group.name, stDefault, group.desc.get());
    // The first sheet lets go of the files before the second one opens them for writing.
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
    ASSERT_TRUE(remade.AccessFiles(mpSheetWrite, nullptr));
    CEntities second(0);
    second.AddTail(all.GetAt(1));
    ASSERT_EQ(remade.DeleteEntities(second), 1);
    // The second entity had moved up to record 1 before it was deleted. Had the new sheet counted
    // from its own 0, it would have received -1 again and clashed with the first. The third went
    // from 3 to 2 to 1.
    EXPECT_EQ(FeatureIds(all), (std::vector<long>{-1, -2, 1}));
}

TEST(CSheet, DeletingEntitiesWithoutARecordTellsTheUserAndCountsWhatWasDeleted)
{
    ScopedScriptedUI ui;
    EntityGroup group(kPoints);
    AddPoints(group, 3);
    CEntities all(1);
    group.Collect(all);
    std::unique_ptr<CEntity> unsaved(group.New({{9, 9, 0}}));     // feature id 0
    std::unique_ptr<CEntity> beyond(group.New({{9, 9, 0}}));
    beyond->SetFeatureId(7);                                         // past the last record
    CEntities list(0);
    list.AddTail(unsaved.get());
    list.AddTail(all.GetAt(1));
    list.AddTail(beyond.get());
    // Of the feature ids 0, 2 and 7 only 2 has a record. The other two do not stop its deletion,
    // and together they cause one message.
    EXPECT_EQ(group.sheet.DeleteEntities(list), 1);
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 3}));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Delete operation Aborted.");
    EXPECT_NE(std::string(ui.Shown()[0].text).find("Your undo/redo and selection have been cleared"), std::string::npos);

    // Refusals: an empty list and a closed store give -1; a sheet without document asks
    // nothing of the store and explains why.
    CEntities empty(0);
    EXPECT_EQ(group.sheet.DeleteEntities(empty), -1);
    // Clears the earlier message, so the count of 1 below belongs to the call without a document.
    ui.Clear();
    group.sheet.SetDocument(nullptr);
    CEntities one(0);
    one.AddTail(all.GetAt(0));
    EXPECT_EQ(group.sheet.DeleteEntities(one), 0);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_NE(std::string(ui.Shown()[0].text).find("Save the current document and reopen"), std::string::npos);
    EXPECT_EQ(group.Column("UniqueId").size(), 2u);
    // The document is put back so that the -1 below comes from the access mode and not from the
    // missing document.
    group.sheet.SetDocument(&group.doc);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.sheet.DeleteEntities(one), -1);
}

TEST(CSheet, DeleteCountAboveTheShortRangeIsNotMisread)
{
    // Many records come fastest through the append writer of an exclusive store.
    EntityGroup group(kPoints, mpSheetExclusive);
    // 32767 + 3 = 32770, which a signed 16-bit value would show as -32766.
    const int total = SHRT_MAX + 3;
    CEntities batch(1);
    for (int i = 0; i < total; ++i)
        batch.AddTail(group.New({{double(i), 1.0, 0}}));
    ASSERT_EQ(group.sheet.AddEntities(&batch), total);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetWrite, nullptr));
    // The return value stops at the short range's upper end, while GetLastDeleteCount gives the
    // full 32770. Callers that need the true number of a large deletion have to ask for it there.
    EXPECT_EQ(group.sheet.DeleteEntities(batch), SHRT_MAX);
    EXPECT_EQ(group.sheet.GetLastDeleteCount(), total);
    EXPECT_EQ(group.sheet.GetHighFeatureID(), 0);
}

TEST(CSheet, SecondEntityOfAUniqueTypeAsksBeforeOverwriting)
{
    ScopedScriptedUI ui;
    EntityGroup group(kBoundary);
    std::unique_ptr<CEntity> first(Square(group, 0, 0));
    ASSERT_EQ(group.sheet.AddEntity(first.get()), 1u);

    // The answer is queued before the call that shows the question.
    ui.Answer(IDNO);
    std::unique_ptr<CEntity> second(Square(group, 5, 5));
    EXPECT_EQ(group.sheet.AddEntity(second.get()), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    const ShownItem& box = ui.Shown()[0];
    EXPECT_EQ(box.caption, "Overwrite?");
    EXPECT_EQ(box.text, "There can only be one \"Map Boundary\" per layer.\n\nWould you like to overwrite the existing "
                        "Map Boundary?");
    EXPECT_EQ(box.icon, MessageIcon::Question);
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1}));
    EXPECT_EQ(second->GetFeatureId(), 0);
    // The refused write used up no id, so the accepted one below gets 2.
    EXPECT_EQ(group.sheet.GetLastID(), 1);

    ui.Answer(IDYES);
    // The new square is written as record 2 before the old record 1 is deleted. It then moves up
    // to feature id 1 but keeps unique id 2.
    EXPECT_EQ(group.sheet.AddEntity(second.get()), 2u);
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{2}));
    EXPECT_EQ(second->GetFeatureId(), 1) << "the new record moved up when the old one went";
    EXPECT_EQ(first->GetFeatureId(), -1);
}

TEST(CSheet, HidingSetsTheHiddenBitOfOverride)
{
    struct Case
    {
        long stored;    // ENTIVEL_UNSET_LONG: not set
        long expected;
    };
    // Hiding adds the bit of value 4 and keeps the others: 1 becomes 5, and 6 and 4 already
    // contain it. An unset field counts as 0, so the bit is not added to the unset marker.
    const Case cases[] = {{ENTIVEL_UNSET_LONG, 4}, {0, 4}, {6, 6}, {1, 5}, {4, 4}};
    EntityGroup group(kPoints);
    CEntities written(1);
    for (const Case& c : cases) {
        CEntity* entity = group.New({{1, 1, 0}});
        written.AddTail(entity);
        if (c.stored != ENTIVEL_UNSET_LONG)
            entity->GetTableXchg()->SetFieldData("Override", c.stored);
        ASSERT_NE(group.sheet.AddEntity(entity), 0u);
    }
    // Records that were already hidden are counted too, so the result is 5.
    EXPECT_EQ(group.sheet.HideEntities(&written), written.GetCount());
    std::vector<long> expected;
    for (const Case& c : cases)
        expected.push_back(c.expected);
    EXPECT_EQ(group.Column("Override"), expected);
    // Hidden records stay in the table but are left out of the object count.
    EXPECT_EQ(group.sheet.GetObjectCount(), 0);
    CEntities empty(0);
    EXPECT_EQ(group.sheet.HideEntities(&empty), -1);
}

TEST(CSheet, UpdateRewritesRecordsInFeatureIdOrderOnly)
{
    EntityGroup group(kPoints);
    AddPoints(group, 4);
    CEntities all(1);
    group.Collect(all);
    for (CEntity* entity : all)
        entity->GetTableXchg()->SetFieldData("Name", "moved");
    // The list runs 2, 4, 1. The pass goes forward through the records, writes 2 and 4, and would
    // have to go back for 1. Record 3 was changed in memory but is not in the list, so it keeps
    // its empty name as well.
    CEntities list(0);
    list.AddTail(all.GetAt(1));
    list.AddTail(all.GetAt(3));
    list.AddTail(all.GetAt(0)); // below the current record: the pass ends before it
    EXPECT_EQ(group.sheet.UpdateEntities(&list), 2);
    CEntities read(1);
    group.Collect(read);
    std::vector<std::string> names;
    for (CEntity* entity : read) {
        CString name;
        entity->GetAttrValue("Name", name);
        names.push_back(std::string(name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "moved", "", "moved"}));
    // An update moves no record, so the last map reported has no entries.
    EXPECT_TRUE(group.sheet.renumbered.back().IsEmpty());
}

TEST(CSheet, UpdateKeepsThePartsAnEntityCannotHold)
{
    EntityGroup group(kUnits);
    // A record of two rings, as another program may write it.
    CMoPolygon polygon;
    ASSERT_TRUE(polygon.CreateDispatch("MapObjects2.Polygon"));
    // TRUE makes the wrapper release the interface when it goes out of scope; the wrappers further
    // down that take a returned interface do the same.
    CMoParts parts(polygon.GetParts(), TRUE);
    // Two unit squares, starting at x = 0 and x = 10, so the x of a point tells which ring it
    // belongs to.
    for (double x : {0.0, 10.0}) {
        CMoPoints ring;
        ASSERT_TRUE(ring.CreateDispatch("MapObjects2.Points"));
        for (auto [dx, dy] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) {
            CMoPoint point;
            ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
            point.SetXYZM(x + dx, dy, 0, 0);
            ring.Add(point.m_lpDispatch);
        }
        parts.Add(ring.m_lpDispatch);
    }
    // Writing through the record set directly bypasses AddEntity, which takes an entity and so
    // could not supply the second ring. The unique id has to be set by hand for the same reason.
    CMoRecordsetEx* records = group.sheet.Records();
    records->AddNew();
    records->SetValue("SHAPE", polygon.m_lpDispatch);
    records->SetValue("UniqueId", 1L);
    records->Update();
    records->StopEditing();

    CEntities read(1);
    group.Collect(read);
    ASSERT_EQ(read.GetCount(), 1);
    CEntity* entity = read.GetAt(0);
    // The entity shows one part although the record has two, so an update built from the entity
    // alone would lose the second ring.
    EXPECT_EQ(entity->PartCount(), 1);
    // Node 2 of part 0 is the corner (1, 1).
    entity->GetNode(2, 0)->SetLocation(2.0, 2.0, 0.0);
    ASSERT_EQ(group.sheet.UpdateEntities(&read), 1);

    // A new record set is used for the check, and the test owns it. Its items are numbered from 0,
    // so 0 is the first ring and 2 the corner that was moved.
    std::unique_ptr<CMoRecordsetEx> stored(group.sheet.GetNewRecordSet(nullptr));
    stored->MoveFirst();
    IDispatch* shape = nullptr;
    stored->GetValue("SHAPE", shape);
    ASSERT_NE(shape, nullptr);
    CMoPolygon storedPolygon(shape, TRUE);
    CMoParts storedParts(storedPolygon.GetParts(), TRUE);
    ASSERT_EQ(storedParts.GetCount(), 2) << "the second ring survived the update";
    CMoPoints firstRing(storedParts.Item(COleVariant(0L)), TRUE);
    CMoPoint moved(firstRing.Item(COleVariant(2L)), TRUE);
    EXPECT_EQ(moved.GetX(), 2.0);
    CMoPoints secondRing(storedParts.Item(COleVariant(1L)), TRUE);
    CMoPoint kept(secondRing.Item(COleVariant(0L)), TRUE);
    EXPECT_EQ(kept.GetX(), 10.0);
}

TEST(CSheet, BatchThatFailsMidwayLeavesNoIdBehind)
{
    ScopedScriptedUI ui;
    EntityGroup group(kPolygons);
    CEntities batch(1);
    batch.AddTail(Square(group, 0, 0));
    // A line in a polygon store: the store refuses its shape.
    CEntity* line = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(MakeEntityTypeKey(10, 2)));
    line->AddNode(0, 0, 0);
    line->AddNode(1, 1, 0);
    batch.AddTail(line);
    batch.AddTail(Square(group, 5, 5));

    // The batch stops at the entity that fails. The third is valid but is not tried, which leaves
    // the ids at 1, 0, 0.
    EXPECT_EQ(group.sheet.AddEntities(&batch), 1);
    EXPECT_EQ(FeatureIds(batch), (std::vector<long>{1, 0, 0}));
    EXPECT_EQ(Ids(batch), (std::vector<long>{1, 0, 0}));
    // The field is unset and not merely 0. A unique id left on the entity would be taken as
    // carried in by a later AddEntity.
    EXPECT_TRUE(line->GetTableXchg()->IsFieldNull("UniqueId"));
    EXPECT_EQ(group.IdKeys(), (std::vector<long>{1}));
    EXPECT_EQ(group.sheet.GetLastID(), 1);
    EXPECT_EQ(ui.Shown().size(), 1u) << "the store's error was reported";

    // The next write takes the very next ids; a single write that fails leaves none either.
    EXPECT_EQ(group.sheet.AddEntity(batch.GetAt(2)), 2u);
    EXPECT_EQ(batch.GetAt(2)->GetFeatureId(), 2);
    // The failed single write leaves the counter at 2.
    EXPECT_EQ(group.sheet.AddEntity(line), 0u);
    EXPECT_EQ(line->GetFeatureId(), 0);
    EXPECT_EQ(group.sheet.GetLastID(), 2);
    EXPECT_EQ(group.IdKeys(), (std::vector<long>{1, 2}));
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 2}));
}

TEST(CSheet, ExclusiveBatchGoesThroughTheAppendWriter)
{
    EntityGroup group(kPoints);
    AddPoints(group, 2);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    CEntities batch(1);
    for (int i = 0; i < 3; ++i)
        batch.AddTail(group.New({{50.0 + i, 7, 0}}));
    EXPECT_EQ(group.sheet.AddEntities(&batch), 3);
    // Numbering goes on from the two records written through the record set: the batch gets 3 to 5
    // and the single write 6.
    EXPECT_EQ(FeatureIds(batch), (std::vector<long>{3, 4, 5}));
    std::unique_ptr<CEntity> single(group.New({{60, 7, 0}}));
    EXPECT_EQ(group.sheet.AddEntity(single.get()), 6u);
    EXPECT_EQ(single->GetFeatureId(), 6);

    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 2, 3, 4, 5, 6}));
    XYZPt min, max;
    ASSERT_EQ(group.sheet.GetExtents(min, max), 1);
    // The batch reaches x = 52, so 60 shows that the extents include the single append after it.
    EXPECT_EQ(max.x, 60.0);
}

TEST(CSheet, ExclusiveBatchTheFilesCannotTakeWholeKeepsWhatFitsRecordByRecord)
{
    EntityGroup group(kPoints);
    AddPoints(group, 2);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetExclusive, nullptr));
    // The table may grow by three records only; the smaller files may grow as far.
    unsigned char header[12] = {};
    {
        std::ifstream in(group.folder / (std::string(group.name) + ".dbf"), std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
    }
    // Bytes 8 and 9 of the table header give its length, bytes 10 and 11 that of a record.
    const rlim_t headerLength = header[8] | (header[9] << 8);
    const rlim_t recordLength = header[10] | (header[11] << 8);
    CEntities batch(1);
    for (int i = 0; i < 10; ++i)
        batch.AddTail(group.New({{50.0 + i, 7, 0}}));

    // The limit is set in the test's own process because the entities and the sheet are examined
    // afterwards. It has to be lifted before the first check, since a failing check may print or
    // leave the test early.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Two records exist, so room for five leaves three. With a header of 353 bytes and records of
    // 50 the limit would be 353 + 250 = 603.
    tight.rlim_cur = headerLength + 5 * recordLength;
    setrlimit(RLIMIT_FSIZE, &tight);
    const long added = group.sheet.AddEntities(&batch);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(added, 3);
    // The three entities that fit keep their ids, and the other seven are as they were before the
    // call.
    EXPECT_EQ(FeatureIds(batch), (std::vector<long>{3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Ids(batch), (std::vector<long>{3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(batch.GetAt(3)->GetTableXchg()->IsFieldNull("UniqueId"));
    EXPECT_EQ(group.IdKeys(), (std::vector<long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(group.sheet.GetLastID(), 5);
    // The next write goes on from the records that were written.
    std::unique_ptr<CEntity> single(group.New({{60, 7, 0}}));
    // With the limit lifted the same sheet goes on appending, without being reopened after the
    // failure.
    EXPECT_EQ(group.sheet.AddEntity(single.get()), 6u);
    EXPECT_EQ(single->GetFeatureId(), 6);

    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.Column("UniqueId"), (std::vector<long>{1, 2, 3, 4, 5, 6}));
    XYZPt min, max;
    ASSERT_EQ(group.sheet.GetExtents(min, max), 1);
    EXPECT_EQ(max.x, 60.0);
}

TEST(CSheet, BatchTheFilesCannotTakeReportsWhatWasWrittenAndLeavesTheSetWhole)
{
    // The table is the largest file of a point set: the limit lets it grow by part of a record,
    // or by a few records and a part.
    for (const double room : {0.5, 1.5, 3.5}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " table records");
        ScopedScriptedUI ui;
        EntityGroup group(kPoints);
        AddPoints(group, 2);
        const std::filesystem::path base = group.folder / std::string(group.name);
        unsigned char header[12] = {};
        {
            std::ifstream in(base.string() + ".dbf", std::ios::binary);
            ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
        }
        const rlim_t recordLength = header[10] | (header[11] << 8);
        // The limit lies inside a record: with records of 50 bytes, room for 3.5 adds 175 bytes,
        // which is three whole records and half of a fourth.
        const rlim_t limit = std::filesystem::file_size(base.string() + ".dbf") + static_cast<rlim_t>(room * recordLength);
        CEntities batch(1);
        for (int i = 0; i < 40; ++i)
            batch.AddTail(group.New({{50.0 + i, 7, 0}}));
        const ForkedResult result = WriteUnderFileSizeLimit(limit, [&] {
            const long added = group.sheet.AddEntities(&batch);
            // The ids handed out follow the records really written.
            return group.sheet.GetLastID() == 2 + added ? added : 99;
        });
        ASSERT_TRUE(result.finished);
        // The conversion drops the fraction: 0.5 allows no record, 1.5 one and 3.5 three. Fewer
        // are accepted as well.
        EXPECT_LE(result.exitCode, static_cast<int>(room)) << "a batch the files cannot take is not reported written";

        const SetCounts counts = ReadSetCounts(base);
        EXPECT_TRUE(counts.mainLengthMatches);
        // The index and the table must both match the number reported, so a record that reached
        // one file and not the others shows up here.
        EXPECT_EQ(counts.indexEntries, 2 + result.exitCode);
        EXPECT_EQ(counts.tableRecords, 2 + result.exitCode);
        ASSERT_GE(counts.ids.size(), 2u);
        EXPECT_EQ(counts.ids[0], 1) << "the existing records keep their attributes";
        EXPECT_EQ(counts.ids[1], 2);
    }
}

TEST(CSheet, AddEntityXYZWritesTheGivenCoordinates)
{
    EntityGroup group(kPolygons);
    std::unique_ptr<CEntity> entity(group.New());
    // A closed triangle: the count of 4 includes the repeated first point. The entity itself has
    // no nodes.
    const XYZPt ring[] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}};
    EXPECT_EQ(group.sheet.AddEntityXYZ(entity.get(), ring, 4, nullptr), 1u);
    EXPECT_EQ(entity->GetFeatureId(), 1);
    EXPECT_TRUE(group.Ids().IsEmpty()) << "coordinate writes enter no shared id";
    // Starts as true, so the check below needs a stored false and does not pass by default.
    bool partial = true;
    ASSERT_GT(entity->GetTableXchg()->GetFieldData("IsPartial", partial), 0);
    EXPECT_FALSE(partial);

    CEntities read(1);
    group.Collect(read);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetAt(0)->NodeCount(0), 4);
    // Node 2 is the corner (4, 3).
    EXPECT_EQ(read.GetAt(0)->GetNode(2, 0)->GetX(), 4.0);

    EXPECT_EQ(group.sheet.AddEntityXYZ(entity.get(), nullptr, 4, nullptr), 0u);
    EXPECT_EQ(group.sheet.AddEntityXYZ(entity.get(), ring, 0, nullptr), 0u);
}

TEST(CSheet, ClearCustomColorsUnsetsOwnColoursOnceMarked)
{
    EntityGroup group(kPoints);
    std::unique_ptr<CEntity> plain(group.New({{0, 0, 0}}));
    ASSERT_NE(group.sheet.AddEntity(plain.get()), 0u);
    // With nothing to unset the call gives 0 and leaves the description marked. The mark goes
    // further down, once a colour has really been unset.
    EXPECT_EQ(group.sheet.ClearCustomColors(), 0) << "no record has a colour of its own";
    EXPECT_TRUE(group.desc->HasCustomColors()) << "the mark stays";

    std::unique_ptr<CEntity> colored(group.New({{1, 1, 0}}));
    colored->GetTableXchg()->SetFieldData("CustomClr", 255L);
    ASSERT_NE(group.sheet.AddEntity(colored.get()), 0u);
    EXPECT_EQ(group.sheet.ClearCustomColors(), 1);
    EXPECT_EQ(group.Column("CustomClr"), (std::vector<long>{ENTIVEL_UNSET_LONG, ENTIVEL_UNSET_LONG}));
    EXPECT_FALSE(group.desc->HasCustomColors());
    // The mark is gone now, and a repeated call finds nothing to unset.
    EXPECT_EQ(group.sheet.ClearCustomColors(), 0);

    // A write of an own colour marks the description again.
    std::unique_ptr<CEntity> again(group.New({{2, 2, 0}}));
    again->GetTableXchg()->SetFieldData("CustomClr", 7L);
    ASSERT_NE(group.sheet.AddEntity(again.get()), 0u);
    EXPECT_TRUE(group.desc->HasCustomColors());
}

} // namespace sheet_writes_test
