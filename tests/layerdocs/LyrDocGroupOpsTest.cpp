// Group operations, search shapes and text attributes through the layer document, on a layer of
// test sheets.
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "platform/mapobjects/MoDrivers.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/ListEntityDescs.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/entivel/TextAttributes.h"
#include "siblings/trelloc/SDO.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test a new, writable layer with no groups, held directly by a TestDoc and not through
// a reference. Tests fill it with Add and compare the group sequence with Order. The switches in
// CTestSheet::Behaviour are static state outside the fixture, so both constructor and destructor
// reset them.
class CLyrDocGroupOpsTest : public LyrDocTest
{
protected:
    CLyrDocGroupOpsTest()
    {
        // A fault switched on by an earlier test must not reach the sheets of this one.
        CTestSheet::Behaviour() = {};
        std::filesystem::create_directory(temp / "Ops");
        layerFile = temp / "Ops/Layer.vsl";
        document = std::make_unique<TestDoc>(layerFile);
        EXPECT_TRUE(document->Create("Ops", layerFile.c_str(), nullptr, 3, Utm15()));
        // Adding, deleting and reordering groups need this access; tests lower it later to see
        // calls refused.
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        document->FlushVsl(); // a new layer defers its stores until its first flush
    }
    ~CLyrDocGroupOpsTest() override
    {
        // The document goes while the test's switches still hold. Both steps come before the base
        // destructor, which destroys the process objects.
        document.reset();
        CTestSheet::Behaviour() = {};
    }

    // Adds a group of points whose key is made of the two numbers and whose name also serves as
    // the description's name and text. Returns whether the group was created.
    bool Add(WORD major, WORD minor, const char* name)
    {
        CEntityDesc desc(MakeEntityTypeKey(major, minor), name, name, mpPoint);
        return document->CreateObjectGroup(stDefault, &desc, name, 1, true) != 0;
    }
    // The group names by index, which is the sequence that deletions and moves change.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> names;
        for (WORD i = 0; i < document->GetObjectGroupCount(); ++i)
            names.push_back(document->GetObjectGroup(i)->GetGroupName().GetString());
        return names;
    }

    std::string layerFile;
    std::unique_ptr<TestDoc> document;
};

TEST_F(CLyrDocGroupOpsTest, LookupsFindGroupsByIdAndNameAndAnswerForMissingOnes)
{
    ASSERT_TRUE(Add(5, 1, "Wells"));
    ASSERT_TRUE(Add(5, 2, "Faults"));
    // Names are matched without regard to case, so "wELLS" finds "Wells".
    EXPECT_EQ(document->FindObjectGroupData("wELLS"), document->GetObjectGroup("Wells"));
    EXPECT_EQ(document->FindObjectGroupData(MakeEntityTypeKey(5, 2)), document->GetObjectGroup("Faults"));
    EXPECT_EQ(document->FindObjectGroupData("None"), nullptr);
    EXPECT_EQ(document->GetConstEntityDesc(MakeEntityTypeKey(5, 2)),
              document->GetObjectGroup("Faults")->GetEntityDesc());
    EXPECT_EQ(document->GetConstEntityDesc(MakeEntityTypeKey(5, 9)), nullptr);
    // A missing group is told by -1, not by a count of 0.
    EXPECT_EQ(document->GetObjectCount(MakeEntityTypeKey(5, 9)), -1);
    // Grid nodes without a grid group have no description.
    EXPECT_EQ(document->GetConstEntityDesc(MakeEntityTypeKey(20, 310)), nullptr);

    // A group the layer lacks has no records and no render ids.
    EXPECT_FALSE(document->ExistRecordsInSheet(MakeEntityTypeKey(5, 9)));
    EXPECT_FALSE(document->ExistEntitiesForThisRenderId(MakeEntityTypeKey(5, 9), 3));
    // Below read access nothing is looked at and the answer is yes.
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslRead, false));
    // The key that answered no above now answers yes. Without read access, a yes is therefore no
    // proof that records exist.
    EXPECT_TRUE(document->ExistRecordsInSheet(MakeEntityTypeKey(5, 9)));
    EXPECT_TRUE(document->ExistEntitiesForThisRenderId(MakeEntityTypeKey(5, 9), 3));
}

TEST_F(CLyrDocGroupOpsTest, NameFor3DSystemIsAValidFileName)
{
    // The name is built as major-minor-name. The colon, slash, asterisk and question mark each
    // become an underscore while the space stays, so "Grid: a/b*c?" ends as "Grid_ a_b_c_".
    CEntityDesc desc(MakeEntityTypeKey(20, 400), "Grid: a/b*c?", "", mpPoint);
    EXPECT_EQ(std::string(CLyrDoc::MakeObjectGroupNameFor3DSystem(&desc)), "20-400-Grid_ a_b_c_");
    EXPECT_EQ(std::string(CLyrDoc::MakeObjectGroupNameFor3DSystem(nullptr)), "");
}

// The two deletions answer with different codes. DeleteObjectGroup gives 0 for key 0, -3 for an
// unknown group, -5 when files stay behind and -2 without write access. DeleteCADImageGroup gives
// 0 when done, 1 when the group is unknown or access is too low, and 2 when files stay behind.
TEST_F(CLyrDocGroupOpsTest, DeletionsReportTheirOutcome)
{
    EXPECT_EQ(document->DeleteObjectGroup(0), 0); // nothing to delete
    ASSERT_TRUE(Add(5, 1, "Image"));
    ASSERT_TRUE(Add(5, 2, "Keep"));
    EXPECT_EQ(document->DeleteObjectGroup(MakeEntityTypeKey(5, 9)), -3);

    CString missing("Nothing");
    EXPECT_EQ(document->DeleteCADImageGroup(missing), 1);
    // Lower case on purpose: the group is called "Image", and it is the one that goes.
    CString name("image");
    EXPECT_EQ(document->DeleteCADImageGroup(name), 0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Keep"}));

    // Files that stay behind are reported, though the group is gone and the layer stored.
    ASSERT_TRUE(Add(5, 3, "Stuck"));
    ASSERT_TRUE(Add(5, 4, "Stuck too"));
    // Makes the sheets of these two groups fail to delete their files; "Keep" is not affected.
    CTestSheet::Behaviour().failDeleteOf = {"Stuck", "Stuck too"};
    EXPECT_EQ(document->DeleteObjectGroup(MakeEntityTypeKey(5, 3)), -5);
    CString stuck("stuck too");
    EXPECT_EQ(document->DeleteCADImageGroup(stuck), 2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Keep"}));
    // A clear flag shows that the change was stored in spite of the failed file deletions.
    EXPECT_FALSE(document->IsModified());

    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, false));
    CString keep("Keep");
    // The group exists, yet the code equals the one for an unknown name, so a caller cannot tell
    // the two cases apart by it.
    EXPECT_EQ(document->DeleteCADImageGroup(keep), 1);
    EXPECT_EQ(document->DeleteObjectGroup(MakeEntityTypeKey(5, 2)), -2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Keep"}));
}

TEST_F(CLyrDocGroupOpsTest, SetAttributesWithTheOrderFlagReordersAndStores)
{
    ASSERT_TRUE(Add(5, 1, "A"));
    ASSERT_TRUE(Add(5, 2, "B"));
    ASSERT_TRUE(Add(5, 3, "C"));
    // The edit is made on a copy, so the document keeps its order until SetAttributes is called.
    CLayerAttributes edited(document->GetAttributes());
    edited.MoveObjectGroupTo(edited.GetObjectGroup("C"), 0);
    // SetAttributes goes by this flag, so the rest of the test means nothing unless the move has
    // set it.
    ASSERT_TRUE(edited.GetModified() & CLayerAttributes::mfGroupMoved);
    const CString description = document->GetLayerDescription();
    // With the file gone, finding it again after SetAttributes proves that the call stored the
    // layer.
    std::filesystem::remove(layerFile);

    document->SetAttributes(edited);
    EXPECT_EQ(Order(), (std::vector<std::string>{"C", "A", "B"}));
    // Only the move was marked, and the description stays as it was.
    EXPECT_EQ(document->GetLayerDescription(), description);
    EXPECT_FALSE(document->IsModified());
    EXPECT_TRUE(std::filesystem::exists(layerFile));

    // Nothing marked: nothing happens.
    CLayerAttributes untouched(document->GetAttributes());
    untouched.MoveObjectGroupTo(untouched.GetObjectGroup("B"), 0);
    // The copy does have B in front now. Clearing the flags hides the move, which shows that
    // SetAttributes relies on the flags and does not compare the two orders.
    untouched.ResetModifiedFlags();
    document->SetAttributes(untouched);
    EXPECT_EQ(Order(), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(CLyrDocGroupOpsTest, DescriptionsGroupsAndRenderers)
{
    // Neither a null description nor one whose group the layer lacks is taken, and neither creates
    // a group.
    EXPECT_EQ(document->SetEntityDesc(nullptr, TRUE), 0);
    CEntityDesc absent(MakeEntityTypeKey(5, 7), "Absent", "", mpPoint);
    EXPECT_EQ(document->SetEntityDesc(&absent, TRUE), 0);

    CListEntityDescs descs;
    descs.AddTail(new CEntityDesc(MakeEntityTypeKey(5, 4), "Made", "", mpPoint));
    // Key 5, 5 is neither in the layer nor in the list, so there is no description to build a
    // group from.
    EXPECT_FALSE(document->EnsureObjectGroupExists(MakeEntityTypeKey(5, 5), descs));
    EXPECT_TRUE(document->EnsureObjectGroupExists(MakeEntityTypeKey(5, 4), descs));
    EXPECT_NE(document->FindObjectGroupData(MakeEntityTypeKey(5, 4)), nullptr);
    // The second call finds the group made by the first, so the count below stays at 1.
    EXPECT_TRUE(document->EnsureObjectGroupExists(MakeEntityTypeKey(5, 4), descs));
    EXPECT_EQ(document->GetObjectGroupCount(), 1);

    ASSERT_TRUE(Add(5, 1, "Second"));
    // Dropped so that the list holds just what SetupRenderers hands out.
    CTestSheet::Behaviour().rendererSystems.clear();
    const CTCoordSys system = Utm15();
    document->SetupRenderers(&system);
    // The comparison is by address: both sheets get the caller's own system, one entry for each
    // group, and not a copy.
    EXPECT_EQ(CTestSheet::Behaviour().rendererSystems, (std::vector<const CTCoordSys*>{&system, &system}));

    std::vector<CSheet*> sheets;
    document->AddLayerOrderedSheets(sheets);
    ASSERT_EQ(sheets.size(), 2u);
    // The sheets follow the group order, and these are the groups' own objects, so the vector must
    // not delete them.
    EXPECT_EQ(sheets[1], document->GetObjectGroup("Second")->GetSheet());
}

// --- Search shapes ------------------------------------------------------------------------------

// The vertex count of the first part of a line or polygon.
long FirstPartVertices(COleDispatchDriver& shape, short type)
{
    // The casts are unchecked, so type has to be the one CreateSearchObject reported for this very
    // shape: 22 is taken as a line and any other value as a polygon. A point, 21, has no parts and
    // must not be passed.
    LPDISPATCH partsDispatch = type == 22 ? static_cast<CMoLine&>(shape).GetParts()
                                          : static_cast<CMoPolygon&>(shape).GetParts();
    // TRUE makes the wrapper release the dispatch pointer when it goes out of scope, on the early
    // return too. A shape without parts gives -1, which no expected count equals.
    CMoParts parts(partsDispatch, TRUE);
    if (!parts.m_lpDispatch || parts.GetCount() < 1)
        return -1;
    // Items count from 0, so this is the first part.
    CMoPoints points(parts.Item(COleVariant(0L)), TRUE);
    return points.GetCount();
}

// One point gives a point shape, 21. Several points give a polygon, 23, when the last equals the
// first, and otherwise a line, 22. The closing point is not kept: (0,0), (4,0), (0,0) becomes a
// polygon of 2 vertices, while the four open points keep all 4.
TEST(CLyrDocSearchShape, ChoosesPointLineOrPolygonByThePoints)
{
    struct Case
    {
        // The input points, the type expected for them and the vertices of the first part; the
        // vertex count is not looked at for a point.
        std::vector<tagDPNT3D> points;
        short type;
        long vertices;
    };
    const std::vector<Case> cases = {
        {{{1, 2, 0}}, 21, 0},
        {{{0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, 23, 2},          // three closed points
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, 22, 4}, // four open points
        {{{0, 0, 0}, {4, 0, 0}}, 22, 2},
        {{{0, 0, 0}, {4, 0, 0}, {0, 0, 5}}, 22, 3},          // in 3D a different z keeps it open
    };
    for (const Case& c : cases) {
        short type = 0;
        // The caller owns the returned shape, so it goes straight into a unique_ptr.
        std::unique_ptr<COleDispatchDriver> shape(
            CLyrDoc::CreateSearchObject(c.points.data(), static_cast<long>(c.points.size()), type));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(type, c.type) << c.points.size() << " points";
        if (c.type != 21) {
            EXPECT_EQ(FirstPartVertices(*shape, type), c.vertices) << c.points.size() << " points";
        }

        // The plane form agrees.
        std::vector<tagDPNT2D> flat;
        for (const tagDPNT3D& p : c.points)
            flat.push_back({p.x, p.y});
        short flatType = 0;
        std::unique_ptr<COleDispatchDriver> flatShape(
            CLyrDoc::CreateSearchObject(flat.data(), static_cast<long>(flat.size()), flatType));
        ASSERT_NE(flatShape, nullptr);
        // The last case is left out. Its ends differ only in z, 0 against 5, so without z the
        // points are those of the closed case and the plane form need not agree with the 3D one.
        if (c.points.size() != 3 || c.points[2].z == 0) {
            EXPECT_EQ(flatType, c.type);
        }
    }
    short type = 0;
    // The cast picks the 3D overload, as a bare nullptr would fit both. No points give no shape.
    EXPECT_EQ(CLyrDoc::CreateSearchObject(static_cast<const tagDPNT3D*>(nullptr), 0, type), nullptr);
}

TEST_F(CLyrDocGroupOpsTest, QuestionsBelowReadAccessOrForMissingGroupsAnswerNothing)
{
    CEntities found(1);
    tagDPNT2D point{1, 1};
    EXPECT_EQ(document->SearchByDistance(found, &point, 1, 10.0, nullptr), 0); // no groups
    EXPECT_EQ(document->SearchShapeByEntityID(MakeEntityTypeKey(5, 9), found, &point, 1, 5, nullptr), 0);
    EXPECT_EQ(document->CollectByType(found, MakeEntityTypeKey(5, 9)), 0);
    EXPECT_EQ(document->GetThematicRecords(MakeEntityTypeKey(5, 9), "Text"), nullptr);

    double min = 0, max = 0;
    long count = 0;
    // The access is still sufficient here, so this call fails because the group is missing; the
    // histogram call below fails because of the access.
    EXPECT_EQ(document->GetStatistics(MakeEntityTypeKey(5, 9), "Text", &min, &max, &count, nullptr), 0);
    ASSERT_TRUE(document->SetLayerAccess(mpLayerVslRead, false));
    unsigned missing = 0, outside = 0;
    int bins[2] = {};
    EXPECT_EQ(document->GetHistogramData(MakeEntityTypeKey(5, 9), "Text", 0, 1, 2, bins, missing, outside), 0);
    // Just these two calls leave a message. The searches, the collecting and the thematic records
    // answer with 0 or null and say nothing.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"getstatistics failed because findobject group",
                                                    "GetHistogramData failed because of accessmode"}));
}

// --- Text attributes ---------------------------------------------------------------------------

constexpr COLORREF kNone = static_cast<COLORREF>(-1);

// Adds a group "Posts" whose renderer knows a single posting, id 7 named "Tops", with a style of
// its own. The tests then build records and see which values come from the record, which from the
// style and which from defaults.
class CLyrDocTextTest : public CLyrDocGroupOpsTest
{
protected:
    CLyrDocTextTest()
    {
        // The copy is owned here and is changed before the group is created from it, so the group
        // starts out with the posting.
        std::unique_ptr<CEntityDesc> posted(CEntityMgr().CopyEntityDesc(402));
        auto* render = dynamic_cast<CRenderPostText*>(posted->GetRenderDesc(static_cast<mpRenderType>(12)));
        EXPECT_NE(render, nullptr);
        // A failed EXPECT does not stop the constructor, so the null case has to be kept away from
        // the calls below.
        if (render) {
            // The style values differ from those the test records carry, so each result shows
            // where it came from.
            CPostTextDesc post(7, "Tops");
            CTextAttributes style;
            style.SetFaceName("Style Face");
            style.SetHeight(9.0);
            style.SetAngle(15);
            style.SetTextColor(0x0000FF);
            style.SetCharSet(1);
            post.SetTextAttributes(&style);
            render->Add(post);
        }
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, posted.get(), "Posts", 1, true));
    }
    // Makes an entity of the given type and passes it to the caller; the description copy is
    // released on return.
    std::unique_ptr<CEntity> NewEntity(DWORD type)
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(type));
        return std::unique_ptr<CEntity>(CEntityMgr().NewEntity(desc.get()));
    }
};

TEST_F(CLyrDocTextTest, PostedTextsTakeTheRecordOverTheirStyle)
{
    std::unique_ptr<CEntity> post = NewEntity(402);
    ASSERT_NE(post, nullptr);
    CTableXchg* row = post->GetTableXchg();
    row->SetFieldData("Text", "1520");
    // 0x10007 finds posting 7, so the bits above the low word take no part in the match.
    row->SetFieldData("PostId", 0x10007L);
    row->SetFieldData("JustAlign", 2L);
    // The angle is a whole number and the fraction is cut off: 30.7 becomes 30, not 31.
    row->SetFieldData("Rotation", 30.7);
    // This value counts as no colour set, so the style's text colour stays.
    row->SetFieldData("CustomClr", 2147483647L);
    row->SetFieldData("Border", 0x00FF00L);
    row->SetFieldData("UseRect", true);
    // Height and Fill stay null.

    CString text, posting;
    CTextAttributes attributes;
    bool inRectangle = false;
    ASSERT_TRUE(document->GetPostTextAttributes(post.get(), text, attributes, posting, inRectangle));
    EXPECT_EQ(std::string(text), "1520");
    EXPECT_EQ(std::string(posting), "Tops");
    EXPECT_TRUE(inRectangle);
    EXPECT_EQ(attributes.GetAngle(), 30);
    EXPECT_EQ(attributes.GetAlignment(), 2u);
    EXPECT_EQ(attributes.GetHeight(), 9.0);              // null height keeps the style's
    EXPECT_EQ(attributes.GetTextColor(), 0x0000FFu);     // unset colour keeps the style's
    EXPECT_EQ(attributes.GetBackgroundColor(), 0u);      // null fill: 0, not "none"
    EXPECT_EQ(attributes.GetBorderColor(), 0x00FF00u);
    EXPECT_EQ(std::string(attributes.GetFaceName()), "Style Face");

    // A post id the style does not know, and a record without a rotation field at all.
    row->SetFieldData("PostId", 8L);
    // No posting has id 8, so the call fails although the rest of the record is still filled in.
    EXPECT_FALSE(document->GetPostTextAttributes(post.get(), text, attributes, posting, inRectangle));
    std::unique_ptr<CEntity> other = NewEntity(403);
    EXPECT_FALSE(document->GetPostTextAttributes(other.get(), text, attributes, posting, inRectangle));
}

TEST_F(CLyrDocTextTest, AnnotationTextsReadTheirRecordOrFallBackToDefaults)
{
    // One run with every field given and one with none. The attributes are checked in both,
    // because the call fills them in even when it answers false.
    struct Case
    {
        const char* name;
        bool fill;       // give every field a value
        bool answer;
        COLORREF text, background, border;
        double height;
    };
    const std::vector<Case> cases = {
        {"complete", true, true, 0x112233, kNone, 0x445566, 12.5},
        {"no values", false, false, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CEntity> note = NewEntity(403);
        ASSERT_NE(note, nullptr);
        if (c.fill) {
            CTableXchg* row = note->GetTableXchg();
            row->SetFieldData("Text", "Fault A");
            row->SetFieldData("FontStyle", 1L);
            row->SetFieldData("CustomClr", 0x112233L);
            row->SetFieldData("JustAlign", 4L);
            row->SetFieldData("FontName", "Face");
            row->SetFieldData("Height", 12.5);
            row->SetFieldData("Rotation", -45.9);
            row->SetFieldData("Border", 0x445566L);
            // For the fill this value comes out as kNone, while a fill left null comes out as 0.
            row->SetFieldData("Fill", 2147483647L);
        }
        // The second string, the character set 7 and the rectangle flag start with values that
        // stand out, so that it shows what the call overwrites and what it leaves.
        CString text, second("untouched");
        CTextAttributes attributes;
        attributes.SetCharSet(7);
        bool inRectangle = true;
        EXPECT_EQ(document->GetAnnotationTextAttributes(note.get(), text, attributes, second, inRectangle), c.answer)
            << c.name;
        EXPECT_EQ(attributes.GetTextColor(), c.text) << c.name;
        EXPECT_EQ(attributes.GetBackgroundColor(), c.background) << c.name;
        EXPECT_EQ(attributes.GetBorderColor(), c.border) << c.name;
        EXPECT_EQ(attributes.GetHeight(), c.height) << c.name;
        // The preset 7 is replaced by 1 in both cases, with or without field values.
        EXPECT_EQ(attributes.GetCharSet(), 1) << c.name;
        // The units come from the layer's coordinate system, not from the record.
        EXPECT_EQ(attributes.GetUnits(), static_cast<int>(Utm15().getUnitsType())) << c.name;
        EXPECT_EQ(std::string(second), "untouched");
        if (c.fill) {
            // The fraction is cut towards zero: -45.9 gives -45, where rounding down would give
            // -46.
            EXPECT_EQ(attributes.GetAngle(), -45);
        }
    }
}

TEST_F(CLyrDocTextTest, DrawnTextsTakeTheirTextObject)
{
    std::unique_ptr<CEntity> drawn = NewEntity(MakeEntityTypeKey(2500, 107));
    ASSERT_NE(drawn, nullptr);
    CString text, second;
    CTextAttributes attributes;
    bool inRectangle = false;
    // The entity has no text object yet, so there is nothing to read and the answer is false.
    EXPECT_FALSE(document->GetSDOAnnotationTextAttributes(drawn.get(), text, attributes, second, inRectangle));

    auto* object = new CSDOText;
    object->SetText("Lease line");
    object->SetHeight(20.0);
    object->SetRotation(90);
    CSDOFontDesc font;
    font.m_strFaceName = "Face";
    font.m_Color = 0x00AA00;
    font.m_nPlacement = 1;
    object->SetFontDesc(font);
    CSDOLineDesc line;
    // With this line style the border colour comes out as kNone.
    line.m_nStyle = 5;
    object->SetLineDesc(line);
    // The object is complete before it is handed over, and the test does not delete it afterwards.
    drawn->SetSDO(object);
    ASSERT_TRUE(document->GetSDOAnnotationTextAttributes(drawn.get(), text, attributes, second, inRectangle));
    EXPECT_EQ(std::string(text), "Lease line");
    EXPECT_TRUE(inRectangle);
    EXPECT_EQ(attributes.GetHeight(), 20.0);
    EXPECT_EQ(attributes.GetAngle(), 90);
    EXPECT_EQ(attributes.GetTextColor(), 0x00AA00u);
    EXPECT_EQ(attributes.GetBorderColor(), kNone);     // no line
    EXPECT_EQ(attributes.GetBackgroundColor(), kNone); // texts hold no fill
}

} // namespace
