// Records and entities of a plain sheet: attribute rows both ways, shapes made from nodes and
// nodes from shapes (rings, repeated nodes, fault measures), shared ids of records read again,
// and the posted numbers of a post.
#include "EntitySheetFixture.h"

#include "siblings/trelloc/XYZPts.h"

#include <cmath>
#include <limits>

namespace sheet_entities_test {

namespace {

constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);
constexpr DWORD kLines = MakeEntityTypeKey(10, 2);
constexpr DWORD kPolygons = MakeEntityTypeKey(10, 3);
constexpr DWORD kFaults = MakeEntityTypeKey(2300, 100);
constexpr DWORD kPostedTexts = MakeEntityTypeKey(0, 402);

// A description of the given geometry whose table holds a field of every exchanged type; the
// Long field is known to users by a long name of its own.
std::unique_ptr<CEntityDesc> Samples(int geometry, int zType = mpZNone)
{
    auto desc = std::make_unique<CEntityDesc>(MakeEntityTypeKey(77, 1), "Sample", "Samples", geometry);
    auto* table = new CTableDesc("Sample");
    // The field has two names: "Count" is the one in the record and "Sample Count" the long one.
    // The exchange test writes through the long name and reads through the short one.
    table->AddField(CFieldDesc("Count", "Sample Count", mpFieldLong, 10));
    table->AddField(CFieldDesc("Depth", mpFieldDouble, 19, 6));
    table->AddField(CFieldDesc("Drilled", mpFieldDate, 8));
    table->AddField(CFieldDesc("Label", mpFieldString, 40));
    table->AddField(CFieldDesc("Dry", mpFieldBoolean, 1));
    desc->SetTableDesc(table);
    // The z type decides whether a change of z alone keeps two nodes apart when a shape is made.
    desc->SetZType(zType);
    return desc;
}

// The number of points of each part of a line or polygon shape.
std::vector<long> PartSizes(LPDISPATCH shape)
{
    std::vector<long> sizes;
    // FALSE leaves the shape to the caller, who goes on using it; parts and points are references
    // obtained here and are released here. Polygons are read through the line wrapper as well.
    CMoLine figure(shape, FALSE);
    CMoParts parts(figure.GetParts(), TRUE);
    for (long p = 0; p < parts.GetCount(); ++p) {
        CMoPoints points(parts.Item(COleVariant(p)), TRUE);
        sizes.push_back(points.GetCount());
    }
    return sizes;
}

// Reads a field as text whatever its type, so one helper can check numbers, dates and Booleans: a
// long 42 gives "42" and a true Boolean gives "True".
CString Text(const CEntity& entity, const char* field)
{
    CString text;
    entity.GetTableXchg()->GetFieldDataAsStr(field, text);
    return text;
}

} // namespace

// One row is filled through every kind of setter and a second is left untouched, so that reading
// back covers both values and their absence.
TEST(CSheet, ExchangeFieldsCarriesEveryTypeBothWays)
{
    EntityGroup group(Samples(mpPoint), mpSheetWrite);
    std::unique_ptr<CEntity> full(group.New({{1, 1, 0}}));
    CTableXchg* row = full->GetTableXchg();
    row->SetFieldData("Sample Count", 42L);
    row->SetFieldData("Depth", 12.25);
    row->SetFieldDataFromStr("Drilled", "2024-03-05");
    row->SetFieldData("Label", "Well A");
    row->SetFieldData("Dry", true);
    ASSERT_NE(group.sheet.AddEntity(full.get()), 0u);
    std::unique_ptr<CEntity> empty(group.New({{2, 2, 0}}));
    ASSERT_NE(group.sheet.AddEntity(empty.get()), 0u);
    // A record another program wrote with the old missing numbers.
    CMoRecordsetEx* records = group.sheet.Records();
    // The second record is the one of the empty entity. Its two numbers are overwritten past the
    // row exchange, directly in the recordset, so that reading has to recognise them as missing.
    records->MoveFirst();
    records->MoveNext();
    records->Edit();
    records->SetValue("Count", 999999L);
    records->SetValue("Depth", 999999.9);
    records->Update();
    // Ends the editing so that the collection below reads the changed record.
    records->StopEditing();

    CEntities read(1);
    group.Collect(read);
    ASSERT_EQ(read.GetCount(), 2);
    const CEntity& first = *read.GetAt(0);
    EXPECT_EQ(Text(first, "Count"), "42");
    double firstDepth = 0.0;
    first.GetTableXchg()->GetFieldData("Depth", firstDepth);
    EXPECT_EQ(firstDepth, 12.25);
    EXPECT_EQ(Text(first, "Drilled"), "2024-03-05");
    EXPECT_EQ(Text(first, "Label"), "Well A");
    EXPECT_EQ(Text(first, "Dry"), "True");
    EXPECT_EQ(Text(first, "UniqueId"), "1");

    const CTableXchg& second = *read.GetAt(1)->GetTableXchg();
    long count = 0;
    double depth = 0.0;
    // A positive result says that the field was delivered, which must hold before its value is
    // compared. The old missing numbers 999999 and 999999.9 must arrive as the present unset
    // values and not as data.
    ASSERT_GT(second.GetFieldData("Count", count), 0);
    ASSERT_GT(second.GetFieldData("Depth", depth), 0);
    EXPECT_EQ(count, ENTIVEL_UNSET_LONG);
    EXPECT_EQ(depth, ENTIVEL_UNSET_DOUBLE);
    EXPECT_TRUE(second.IsFieldNull("Drilled")) << "the zero date is no date";
    EXPECT_TRUE(second.IsFieldNull("Dry")) << "an unset Boolean is stored blank and stays without value";

    // A row field the record does not have is passed over.
    auto wider = Samples(mpPoint);
    wider->GetTableDesc()->AddField(CFieldDesc("Extra", mpFieldString, 10));
    // The entity is made from the wider description, not by the group, so its row has a field the
    // sheet's table lacks. The description is declared first and so outlives the entity that was
    // made from it.
    std::unique_ptr<CEntity> extra(CEntityMgr().NewEntity(wider.get()));
    extra->AddNode(3, 3, 0);
    extra->GetTableXchg()->SetFieldData("Extra", "x");
    EXPECT_NE(group.sheet.AddEntity(extra.get()), 0u);
}

TEST(CSheet, PolygonRingIsStoredWithoutItsRepeatAndReadBackAsItWas)
{
    struct Case
    {
        const char* name;
        std::vector<XYZPt> nodes;
        long storedPoints;
        bool partial;
        int nodesReadBack;
    };
    // The closed ring has five nodes of which the last repeats the first: four points are stored
    // and five nodes come back. The open one has no repeat, keeps its three points and is marked
    // partial, which tells the reader not to close it.
    const std::vector<Case> cases = {
        {"closed", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}, 4, false, 5},
        {"open", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, 3, true, 3},
    };
    for (const Case& c : cases) {
        EntityGroup group(kPolygons);
        std::unique_ptr<CEntity> entity(group.New());
        for (const XYZPt& p : c.nodes)
            entity->AddNode(p.x, p.y, p.z, 0);
        // The shape is made once on its own to look at the stored points, before the entity is
        // added and read back.
        std::unique_ptr<CMoShapeExt> shape = group.sheet.MakeMOShape(entity.get());
        ASSERT_NE(shape, nullptr) << c.name;
        EXPECT_EQ(PartSizes(shape->GetDispatch()), std::vector<long>{c.storedPoints}) << c.name;
        EXPECT_EQ(entity->IsPartial(), c.partial) << c.name;

        ASSERT_NE(group.sheet.AddEntity(entity.get()), 0u) << c.name;
        CEntities read(1);
        group.Collect(read);
        ASSERT_EQ(read.GetCount(), 1) << c.name;
        const CEntity& back = *read.GetAt(0);
        ASSERT_EQ(back.NodeCount(0), c.nodesReadBack) << c.name;
        EXPECT_EQ(back.AreFirstLastNodesEqual(), !c.partial) << c.name;
        // Node 2 is (4, 4) in both rings. In the closed one it is the middle of five nodes, so it
        // has the same index whichever way round the ring is returned.
        EXPECT_EQ(back.GetNode(2, 0)->GetX(), 4.0) << c.name;
    }
}

TEST(CSheet, ConsecutiveEqualNodesBecomeOnePoint)
{
    // With Z values a change of z alone keeps the node; without, only x and y count.
    EntityGroup withZ(Samples(mpLine, mpZNodes), mpSheetWrite);
    // The second node equals the first in x, y and z and is dropped; the third differs in z alone
    // and stays. With the last one that makes three points.
    std::unique_ptr<CEntity> line(withZ.New({{0, 0, 1}, {0, 0, 1}, {0, 0, 2}, {1, 1, 2}}));
    std::unique_ptr<CMoShapeExt> shape = withZ.sheet.MakeMOShape(line.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(PartSizes(shape->GetDispatch()), std::vector<long>{3});
    XYZPt min, max;
    withZ.sheet.GetExtents(min, max);
    EXPECT_EQ(max.z, 2.0) << "the shape's z widened the extents";

    EntityGroup flat(kLines);
    // The first two nodes differ in z alone, which does not count here, so three nodes give two
    // points.
    std::unique_ptr<CEntity> flatLine(flat.New({{0, 0, 1}, {0, 0, 2}, {1, 1, 0}}));
    shape = flat.sheet.MakeMOShape(flatLine.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(PartSizes(shape->GetDispatch()), std::vector<long>{2});

    // A point of a sheet without measure values carries m 0.
    EntityGroup points(kPoints);
    std::unique_ptr<CEntity> point(points.New({{5, 6, 0}}));
    shape = points.sheet.MakeMOShape(point.get());
    ASSERT_NE(shape, nullptr);
    CMoPoint made(shape->GetDispatch(), FALSE);
    EXPECT_EQ(made.GetMeasure(), 0.0);
    EXPECT_EQ(made.GetX(), 5.0);
}

// The measure packs two values into one number: a large base for the kind plus the influence. D
// with 12.5 becomes 2e10 + 12.5, and U with 0 becomes 1e10. With neither set, 1e9 is stored, so an
// influence of zero stays distinct from none.
TEST(CSheet, FaultKindAndInfluenceTravelInTheMeasure)
{
    EntityGroup group(kFaults);
    // Clockwise, as shapefiles keep outer rings, so that the nodes come back in this order.
    std::unique_ptr<CEntity> fault(group.New({{0, 0, 0}, {0, 3, 0}, {3, 3, 0}, {0, 0, 0}}));
    struct NodeCase
    {
        const char* kind;
        double influence;   // NaN: none
        double measure;
    };
    const NodeCase cases[] = {
        {"D", 12.5, 2e10 + 12.5},
        {"U", 0.0, 1e10},
        {"", std::numeric_limits<double>::quiet_NaN(), 1e9},
    };
    // Three of the four nodes get values. The fourth repeats the first to close the ring and is
    // not stored as a point.
    for (int k = 0; k < 3; ++k) {
        CTableXchg* row = fault->GetNode(k, 0)->GetTableXchg();
        ASSERT_NE(row, nullptr);
        row->SetFieldData("Displacement (U,D,X,T)", cases[k].kind);
        // NaN marks the case without an influence and does not equal even itself, so isnan is
        // needed. The field is then left unset instead of being given a number.
        if (!std::isnan(cases[k].influence))
            row->SetFieldData("Fault Influence", cases[k].influence);
    }
    std::unique_ptr<CMoShapeExt> shape = group.sheet.MakeMOShape(fault.get());
    ASSERT_NE(shape, nullptr);
    CMoPolygon polygon(shape->GetDispatch(), FALSE);
    CMoParts parts(polygon.GetParts(), TRUE);
    CMoPoints ring(parts.Item(COleVariant(0L)), TRUE);
    ASSERT_EQ(ring.GetCount(), 3);
    for (long k = 0; k < 3; ++k) {
        CMoPoint point(ring.Item(COleVariant(k)), TRUE);
        // Exact comparison holds because a double represents 20000000012.5 without rounding.
        EXPECT_EQ(point.GetMeasure(), cases[k].measure) << k;
    }

    ASSERT_NE(group.sheet.AddEntity(fault.get()), 0u);
    CEntities read(1);
    group.Collect(read);
    ASSERT_EQ(read.GetCount(), 1);
    const CEntity& back = *read.GetAt(0);
    // The closing node, left out of the three stored points, is back.
    ASSERT_EQ(back.NodeCount(0), 4);
    CString kind;
    back.GetNode(0, 0)->GetTableXchg()->GetFieldData("Displacement (U,D,X,T)", kind);
    EXPECT_EQ(kind, "D");
    EXPECT_EQ(NodeValue(back.GetNode(0, 0), "Fault Influence"), 12.5);
    back.GetNode(1, 0)->GetTableXchg()->GetFieldData("Displacement (U,D,X,T)", kind);
    EXPECT_EQ(kind, "U");
    // The measure of 1e9 must be read as no influence, not as a very large one.
    EXPECT_EQ(NodeValue(back.GetNode(2, 0), "Fault Influence"), ENTIVEL_UNSET_DOUBLE);
}

// The group's id table links a record's key to the entity id in use for it. The first collection
// fills the emptied table and the second finds the entries there, while the entities of the first
// are still alive.
TEST(CSheet, RecordReadAgainSharesTheEntityIdOfTheDocument)
{
    EntityGroup group(kPoints);
    for (double x : {1.0, 2.0}) {
        std::unique_ptr<CEntity> entity(group.New({{x, x, 0}}));
        ASSERT_NE(group.sheet.AddEntity(entity.get()), 0u);
    }
    group.Ids().RemoveAll(); // as after the writers let go of their entities
    CEntities first(1), second(1);
    group.Collect(first);
    group.Collect(second);
    ASSERT_EQ(first.GetCount(), 2);
    ASSERT_EQ(second.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(first.GetAt(i)->GetEntityID(), second.GetAt(i)->GetEntityID()) << i;
        EXPECT_EQ(first.GetAt(i)->GetFeatureId(), i + 1);
        EXPECT_EQ(first.GetAt(i)->GetUniqueId(), static_cast<DWORD>(i + 1));
    }
    // Two readings of two records leave two keys, not four: the second reading added none.
    EXPECT_EQ(group.IdKeys(), (std::vector<long>{1, 2}));

    // A sheet without document still makes whole entities, with ids of their own.
    group.sheet.SetDocument(nullptr);
    CEntities alone(1);
    group.Collect(alone);
    ASSERT_EQ(alone.GetCount(), 2);
    // With no document there is no table to look the id up in, so the same record gets a new
    // entity id. Its feature id comes from the record and stays the same.
    EXPECT_NE(alone.GetAt(0)->GetEntityID(), first.GetAt(0)->GetEntityID());
    EXPECT_EQ(alone.GetAt(1)->GetFeatureId(), 2);
    CMoShapeExt holder;
    // With nullptr as the last argument the call returns false.
    EXPECT_FALSE(group.sheet.MakeEntityFromRecord(holder, *group.sheet.Records()->GetFieldsEx(), nullptr));
}

TEST(CSheet, CollectXYZPostingTakesNumbersPostedAtADataPoint)
{
    struct Case
    {
        long post;
        const char* text;
        double x, y;
        long override;
        bool taken;
    };
    // A row is taken if the post matches, the text is a number, the data point is set and the
    // record is not hidden. A 0 in x alone is enough for the data point to count as not set.
    const Case cases[] = {
        {1, "12.5", 5, 7, 0, true},
        {1, " 9 ", 1, 2, 0, true},   // blanks around a number are fine
        {1, "abc", 5, 7, 0, false},  // no number
        {1, "3", 0, 7, 0, false},    // data point not set
        {2, "4", 5, 7, 0, false},    // another post
        {1, "8", 5, 7, 4, false},    // hidden
        {1, "", 5, 7, 0, false},
    };
    EntityGroup group(kPostedTexts);
    for (const Case& c : cases) {
        // All rows share one ring, so the collected positions can come just from the data point
        // fields.
        std::unique_ptr<CEntity> entity(group.New({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}));
        CTableXchg* row = entity->GetTableXchg();
        row->SetFieldData("Post Id", c.post);
        row->SetFieldData("Text", c.text);
        row->SetFieldData("Data Point X", c.x);
        row->SetFieldData("Data Point Y", c.y);
        row->SetFieldData("Override", c.override);
        ASSERT_NE(group.sheet.AddEntity(entity.get()), 0u);
    }
    CXYZPts points;
    points.Add(100, 100, 1); // what the list held before stays, and is counted
    // The result is the size of the whole list: one point held before plus the two rows taken.
    EXPECT_EQ(group.sheet.CollectXYZPosting(points, 1), 3);
    ASSERT_EQ(points.GetSize(), 3);
    // New points follow the old one in record order, with the number from the text as z.
    EXPECT_EQ(points.GetAt(1), (XYZPt{5, 7, 12.5}));
    EXPECT_EQ(points.GetAt(2), (XYZPt{1, 2, 9}));
}

TEST(CLyrDoc, LowestDeletedIdIsTheSmallestNegativeKeyOfTheGroup)
{
    ScopedTempFolder folder;
    TestDoc doc(folder.String());
    // Asking for a group that has no entries yet gives 0 and is no error.
    EXPECT_EQ(doc.GetLowestDelID(5), 0) << "a group without entries";
    EXPECT_EQ(doc.GetEntityIDs(5), doc.GetEntityIDs(5)) << "made once, then found";
    for (long key : {-3L, -1L, 4L})
        doc.GetEntityIDs(6)->Insert(key, CEIDShPtr::Make(1, key));
    // Of the keys -3, -1 and 4 the lowest is -3. Group 7 holds just the key 2, and as no key there
    // is negative the answer is 0, not 2.
    EXPECT_EQ(doc.GetLowestDelID(6), -3);
    doc.GetEntityIDs(7)->Insert(2, CEIDShPtr::Make(1, 2));
    EXPECT_EQ(doc.GetLowestDelID(7), 0);

    // The cast selects the overload that takes a sheet. A null sheet gives no table, and neither
    // does one without a description, as there is no group to look up.
    EXPECT_EQ(doc.GetEntityIDs(static_cast<const CSheet*>(nullptr)), nullptr);
    CSheet noDescription;
    EXPECT_EQ(doc.GetEntityIDs(&noDescription), nullptr);
}

} // namespace sheet_entities_test
