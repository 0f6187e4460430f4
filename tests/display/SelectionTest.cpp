// The display's selection, pick, node selection and highlights, with the messages the host
// receives for them.
#include "DisplayHost.h"

#include "layerdocs/MapUniqueIds.h"
#include "display/PermanentEntitiesList.h"
#include "formats/AOIdentifyDlg.h"
#include "platform/win/Menu.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableDesc.h"

#include <memory>
#include <vector>

namespace {

// Each test works on one display whose only layer holds a long diagonal line and three wells. A
// test builds its own entity lists, hands them to the display and then checks two sides: the
// entries and the pick that the display holds, and the messages that the host recorded on the way.
// Because the entries are copies, identity is checked by address against the display's own list
// and equality by value against the test's list.
class SelectionTest : public DisplayTest
{
protected:
    SelectionTest()
    {
        layer = &MakeLayer("A", {"wells AW", "lines AF"});
        // A line gives the layer, and so the view, its extent; then three wells a pixel apart.
        AddLine(*layer, "AF", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // The length of a pixel depends on the view, so it is read once the layer is in and the
        // messages are pumped. The wells below are spaced by it.
        step = display.PixelToMapLength(1);
        for (int i = 0; i < 3; ++i)
            AddPoint(*layer, "AW", 400000.0 + i * step, 3300000.0);
        host.Pump();
        // Set-up sends messages too; they are dropped here so that a test can count from zero.
        host.Clear();
    }

    CMapDisplay& Display() { return host.Display(); }

    // A new entity of a catalogue type with one node per point (distinct points make distinct
    // entities). The list owns it.
    static CEntity* Add(CEntities& list, WORD major, WORD minor, std::vector<std::pair<double, double>> nodes)
    {
        CEntityMgr mgr;
        const CEntityDesc* desc = mgr.LookupEntityDesc(MakeEntityTypeKey(major, minor));
        // A type that the catalogue lacks gives a plain CEntity without the requested key, so the
        // caller gets an entity in either case.
        CEntity* entity = desc ? mgr.NewEntity(desc) : new CEntity;
        for (auto [x, y] : nodes)
            entity->AddNode(x, y, 0.0);
        list.AddTail(entity);
        return entity;
    }

    // The selection messages received: 3564, 3565 and 3567 with their parameters.
    std::vector<HostMessage> SelectionMessages() const
    {
        // Each call builds a new vector in order of arrival, so a result kept by a test does not
        // grow when more messages come in.
        std::vector<HostMessage> out;
        for (const HostMessage& m : host.messages)
            if (m.message == WM_MAP_SELECTION_EMPTIED || m.message == WM_MAP_SELECTION_CHANGED ||
                m.message == WM_MAP_NODES_SELECTED)
                out.push_back(m);
        return out;
    }

    // Declared before host and therefore destroyed after it: the display is given the address of
    // this object.
    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CDisplayTestDoc* layer = nullptr;
    double step = 0.0;
};

::testing::AssertionResult Is(const HostMessage& m, UINT message, WPARAM w, LPARAM l)
{
    // The result is an AssertionResult and not a bool so that a failure can print the message and
    // both parameters that really came.
    if (m.message == message && m.wParam == w && m.lParam == l)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << m.message << " (" << m.wParam << ", " << m.lParam << ")";
}

} // namespace

TEST_F(SelectionTest, DeselectAllAndAddingTellTheHostInOrder)
{
    Display().DeselectAll(true);
    EXPECT_TRUE(SelectionMessages().empty()) << "nothing selected, nothing sent";

    CEntities three(TRUE);
    // The x values differ by 1, so the three entities are unequal and none is dropped as a
    // duplicate.
    for (int i = 0; i < 3; ++i)
        Add(three, 2000, 4, {{400000.0 + i, 3300000.0}});
    Display().AddEntitiesToSelection(&three, false);
    ASSERT_EQ(Display().GetSelectedEntities()->GetCount(), 3);
    EXPECT_NE(Display().GetSelectedEntities()->GetAt(0), three.GetAt(0)) << "entries are copies";

    // Adding one already selected adds nothing but still tells the host.
    host.Clear();
    // This list only borrows an entity that three owns, hence FALSE; with two owners it would be
    // deleted twice.
    CEntities again(FALSE);
    // The original goes in, not the entry that the selection holds. The two have different
    // addresses, so the duplicate has to be recognised by value.
    again.AddTail(three.GetAt(1));
    Display().AddEntitiesToSelection(&again, false);
    EXPECT_EQ(Display().GetSelectedEntities()->GetCount(), 3);
    ASSERT_EQ(SelectionMessages().size(), 1u);
    EXPECT_TRUE(Is(SelectionMessages()[0], WM_MAP_SELECTION_CHANGED, 1, 0));

    // The flag changes just one thing, the wParam of the second message. With true the host gets
    // emptied (0, 0) and changed (1, 0), with false emptied (0, 0) and changed (0, 0).
    for (bool notify : {true, false}) {
        SCOPED_TRACE(notify);
        // The first pass leaves the selection empty, so it is filled again; clearing the host
        // afterwards drops the message of the addition itself.
        Display().AddEntitiesToSelection(&three, false);
        host.Clear();
        Display().DeselectAll(notify);
        const std::vector<HostMessage> sent = SelectionMessages();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(Is(sent[0], WM_MAP_SELECTION_EMPTIED, 0, 0));
        EXPECT_TRUE(Is(sent[1], WM_MAP_SELECTION_CHANGED, notify ? 1 : 0, 0));
        EXPECT_TRUE(Display().GetSelectedEntities()->IsEmpty());
    }
}

TEST_F(SelectionTest, PickFollowsTheSelectionAndAHostMayDeselectInsideTheNotice)
{
    CEntities two(TRUE);
    Add(two, 2000, 4, {{1, 1}});
    Add(two, 2300, 100, {{0, 0}, {5, 5}});
    Display().AddEntitiesToSelection(&two, false);
    host.Clear();
    // The argument is the test's entity, but the pick becomes the equal entry inside the
    // selection, here the one at index 1.
    Display().SetPickEntity(two.GetAt(1), true);
    ASSERT_NE(Display().GetPickEntity(), nullptr);
    EXPECT_EQ(Display().GetPickEntity(), Display().GetSelectedEntities()->GetAt(1)) << "the pick is the entry";
    ASSERT_EQ(SelectionMessages().size(), 1u);
    EXPECT_TRUE(Is(SelectionMessages()[0], WM_MAP_SELECTION_CHANGED, 1, 1));

    CEntities stranger(TRUE);
    Add(stranger, 2000, 4, {{9, 9}});
    host.Clear();
    // An entity without an equal entry in the selection is ignored: no message goes out and the
    // earlier pick stays.
    Display().SetPickEntity(stranger.GetAt(0), true);
    EXPECT_TRUE(SelectionMessages().empty());
    EXPECT_EQ(Display().GetPickEntity(), Display().GetSelectedEntities()->GetAt(1));

    // Removing the pick's entity clears the pick.
    CEntities fault(FALSE);
    // The list holds the test's entity, so removal matches by value as well. Two entries become
    // one, and as the pick was the removed entry it has to go to null with it.
    fault.AddTail(two.GetAt(1));
    Display().RemoveEntitiesFromSelection(&fault, false);
    EXPECT_EQ(Display().GetPickEntity(), nullptr);
    EXPECT_EQ(Display().GetSelectedEntities()->GetCount(), 1);

    // Equal entities within one list are added once.
    CEntities twins(TRUE);
    Add(twins, 2000, 4, {{7, 7}});
    Add(twins, 2000, 4, {{7, 7}});
    Display().AddEntitiesToSelection(&twins, false);
    // One well was left after the removal and the twins count once: 1 + 1 = 2, not 3.
    EXPECT_EQ(Display().GetSelectedEntities()->GetCount(), 2);

    // A host that deselects while it is told of an addition.
    bool deselected = false;
    host.onMessage = [&](const HostMessage& m) {
        if (m.message == WM_MAP_SELECTION_CHANGED && !deselected) {
            // The flag is set before the call because DeselectAll sends WM_MAP_SELECTION_CHANGED
            // itself. That inner notice then finds the flag set and does not deselect again.
            deselected = true;
            Display().DeselectAll(false);
        }
    };
    Display().AddEntitiesToSelection(&stranger, false);
    // The handler captures a local by reference while host lives on in the fixture, so it is taken
    // off before the local goes out of scope.
    host.onMessage = nullptr;
    EXPECT_TRUE(deselected);
    // The entity just added is already gone when AddEntitiesToSelection returns, so the code after
    // the notice cannot count on its entry still being there.
    EXPECT_TRUE(Display().GetSelectedEntities()->IsEmpty());
    EXPECT_EQ(Display().GetPickEntity(), nullptr);
}

TEST_F(SelectionTest, AClickPicksTheNearestWellAndARectangleSelectsAllThree)
{
    long px = 0, py = 0;
    Display().MapToPixel(400000.0 + 2 * step, 3300000.0, px, py);
    // A rectangle without width makes the call a click, and the pixel given beside it says where.
    tagDRECT click{0, 0, 0, 0};
    EXPECT_EQ(Display().SelectEntitiesCAD(CPoint(px, py), &click, nullptr, 0, 0, layer, nullptr, 0, false), 1);
    ASSERT_EQ(Display().GetSelectedEntities()->GetCount(), 1);
    CEntity* picked = Display().GetSelectedEntities()->GetAt(0);
    EXPECT_EQ(Display().GetPickEntity(), picked);
    // The neighbouring well is just one pixel away, so this tells the nearest well from one that
    // is merely close.
    EXPECT_NEAR(picked->GetNode(0)->GetX(), 400000.0 + 2 * step, 1e-6);

    // A rectangle given upside down is normalised and finds all three.
    tagDRECT box{400000.0 + 10 * step, 3299990.0, 399990.0, 3300010.0};
    // The rectangle is changed in place, as the next two checks on the caller's own variable show.
    // The result is 1 although three wells are found, so it is no count of them.
    EXPECT_EQ(Display().SelectEntitiesCAD(CPoint(0, 0), &box, nullptr, 0, 0, layer, nullptr, 0, false), 1);
    EXPECT_LT(box.left, box.right);
    EXPECT_GT(box.top, box.bottom);
    EXPECT_EQ(Display().GetSelectedEntities()->GetCount(), 3);
    // When several are found at once, the first entry becomes the pick.
    EXPECT_EQ(Display().GetPickEntity(), Display().GetSelectedEntities()->GetAt(0));

    // Without a layer nothing is searched: the leading deselection is all that happens.
    EXPECT_EQ(Display().SelectEntitiesCAD(CPoint(px, py), &click, nullptr, 0, 0, nullptr, nullptr, 0, false), 0);
    EXPECT_TRUE(Display().GetSelectedEntities()->IsEmpty());
}

TEST_F(SelectionTest, FortyHighlightsThenNoneLeaveThirtyOneSpares)
{
    CEntities forty(TRUE), thirty(TRUE);
    for (int i = 0; i < 40; ++i)
        Add(forty, 2000, 4, {{400000.0 + i, 3300000.0}});
    // These lie one unit higher than the forty, so no entity of one list equals one of the other.
    for (int i = 0; i < 30; ++i)
        Add(thirty, 2000, 4, {{400000.0 + i, 3300001.0}});
    CPermanentEntitiesList& highlights = *Display().GetHighlightList();
    Display().HighlightEntities(&forty, false);
    EXPECT_EQ(highlights.GetCount(), 40);
    EXPECT_EQ(highlights.GetSpareCount(), 0);
    // Null takes all highlights down. Of the 40 objects 31 are kept for reuse, so 9 are no longer
    // held.
    Display().HighlightEntities(nullptr, false);
    EXPECT_EQ(highlights.GetCount(), 0);
    EXPECT_EQ(highlights.GetSpareCount(), 31);

    Display().HighlightEntities(&forty, false);
    Display().HighlightEntities(&thirty, false);
    // Going from 40 to 30 entities keeps all the objects, unlike the null call above: with 30
    // shown, 10 are spare.
    EXPECT_EQ(highlights.GetCount() + highlights.GetSpareCount(), 40) << "a long list disposes of none";

    CEntity focus;
    Display().HighlightMoreEntities(&thirty, &focus);
    EXPECT_EQ(Display().GetMoreHighlights()->GetCount(), 30);
    ASSERT_NE(Display().GetMoreHighlightEntity(), nullptr);
    // The display keeps an entity of its own, so it does not depend on the local focus staying
    // alive.
    EXPECT_NE(Display().GetMoreHighlightEntity(), &focus);
    Display().HighlightMoreEntities(nullptr, nullptr);
    EXPECT_EQ(Display().GetMoreHighlightEntity(), nullptr);
}

TEST_F(SelectionTest, SelectNodesKeepsOrClearsAndAClickIsAOneMillimetreSquare)
{
    CEntities line(TRUE);
    // The nodes are 20 pixels apart and the squares below reach 3 pixels to each side, so a square
    // can catch one node at most.
    const double x0 = 400000.0, y0 = 3300000.0, d = 20 * step;
    Add(line, 2300, 100, {{x0, y0}, {x0 + d, y0}, {x0 + 2 * d, y0}});
    Display().AddEntitiesToSelection(&line, false);
    // Node flags are set on the display's entry, not on the test's line. The reference is good
    // only while the selection keeps that entry, so nothing below adds or removes entities.
    const CEntity& entry = *Display().GetSelectedEntities()->GetAt(0);
    auto selected = [&] {
        std::vector<bool> flags;
        for (int i = 0; i < entry.NodeCount(); ++i)
            flags.push_back(entry.GetNode(i)->IsSelected());
        return flags;
    };

    host.Clear();
    tagDRECT first{x0 - step * 3, y0 + step * 3, x0 + step * 3, y0 - step * 3};
    EXPECT_EQ(Display().SelectNodes(CPoint(0, 0), &first, layer, nullptr, false), 1);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Display().GetPickEntity(), &entry);
    ASSERT_FALSE(SelectionMessages().empty());
    // Just the last message is checked; what may come before it is left open.
    EXPECT_TRUE(Is(SelectionMessages().back(), WM_MAP_NODES_SELECTED, 0, 0));

    tagDRECT second{x0 + d - step * 3, y0 + step * 3, x0 + d + step * 3, y0 - step * 3};
    // With true the earlier node stays selected and is part of the result: 1 kept + 1 new = 2. The
    // same square with false clears first and gives 1.
    EXPECT_EQ(Display().SelectNodes(CPoint(0, 0), &second, layer, nullptr, true), 2);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Display().SelectNodes(CPoint(0, 0), &second, layer, nullptr, false), 1);
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false}));

    // No width: a click with a square of 1 mm either side of the pixel.
    long px = 0, py = 0;
    Display().MapToPixel(x0 + 2 * d, y0, px, py);
    // The empty rectangle sits on the first node, yet the third one is selected below: without a
    // width its position is not used, only the pixel is.
    tagDRECT none{x0, y0, x0, y0};
    // The click is 2 pixels off in both directions. At 96 dots to the inch 1 mm is about 3.8
    // pixels, so this hits, while 40 pixels to the side misses.
    EXPECT_EQ(Display().SelectNodes(CPoint(px + 2, py - 2), &none, layer, nullptr, false), 1);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));
    // A null rectangle is taken as a click too.
    EXPECT_EQ(Display().SelectNodes(CPoint(px + 40, py), nullptr, layer, nullptr, false), 0);

    // The polygon form.
    const double e = step * 3;
    // The ring is closed, its fifth point repeating the first, and the count passed below includes
    // that point. It runs from 3 pixels before the first node to 3 past the second, so the third,
    // at 40 pixels, is outside.
    tagDPNT2D ring[5] = {{x0 - e, y0 - e}, {x0 - e, y0 + e}, {x0 + d + e, y0 + e}, {x0 + d + e, y0 - e}, {x0 - e, y0 - e}};
    EXPECT_EQ(Display().SelectNodes(CPoint(0, 0), ring, 5, layer, nullptr, false), 2);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false}));
}

TEST_F(SelectionTest, SummaryFlagsQueriesAndIds)
{
    CEntities mixed(TRUE);
    CEntity* well = Add(mixed, 2000, 4, {{1, 1}});
    Add(mixed, 2300, 100, {{0, 0}, {5, 5}});
    Add(mixed, 0, 402, {{3, 3}});
    // The id is set before the entity is added because the selection takes a copy; AddSelectedIDs
    // below reads 12 from that copy.
    well->SetFeatureId(12);
    Display().AddEntitiesToSelection(&mixed, false);
    EXPECT_TRUE(Display().IsFaultSelected());
    EXPECT_TRUE(Display().EnableEraseToolbar());
    // One closed entity in the mixture is enough to switch breaking off.
    EXPECT_FALSE(Display().EnableBreakToolbar()) << "fault polygons are closed";
    EXPECT_FALSE(Display().OnlyAnnotationObjectsSelected());
    EXPECT_EQ(Display().IsSingleWellSelected(), 1);
    EXPECT_EQ(Display().CanClearEntities(), 3);
    EXPECT_EQ(Display().EntityTypeInSelectedEntities(MakeEntityTypeKey(2300, 100)), 1);
    // The whole key has to match: 2300-100 is selected, but the same major number with another
    // minor one is not found.
    EXPECT_EQ(Display().EntityTypeInSelectedEntities(MakeEntityTypeKey(2300, 200)), 0);
    EXPECT_TRUE(Display().SelectedText());
    // This works on the list passed in and not on the selection. Mixed types and null both give 0,
    // a single entity gives 1.
    EXPECT_EQ(CMapDisplay::CheckForEntityTypeUniformity(&mixed), 0);
    EXPECT_EQ(CMapDisplay::CheckForEntityTypeUniformity(nullptr), 0);
    CEntities one(FALSE);
    one.AddTail(well);
    EXPECT_EQ(CMapDisplay::CheckForEntityTypeUniformity(&one), 1);

    CMapUniqueIds ids;
    EXPECT_EQ(Display().AddSelectedIDs(MakeEntityTypeKey(2000, 4), ids), 1);
    EXPECT_TRUE(ids.Contains(12));

    // An annotation line alone: only annotation objects, line and arrow bars.
    Display().DeselectAll(false);
    CEntities annotation(TRUE);
    CEntity* line = Add(annotation, 2500, 104, {{0, 0}, {1, 1}});
    auto* sdo = new CSDOLine;
    sdo->SetPointList({SDOPt{0, 0}, SDOPt{1, 1}});
    // The drawing object is attached before the entity is added, since later changes to the test's
    // entity would not reach the copy in the selection.
    line->SetSDO(sdo);
    Display().AddEntitiesToSelection(&annotation, false);
    EXPECT_TRUE(Display().OnlyAnnotationObjectsSelected());
    EXPECT_TRUE(Display().EnableAnnotationLineToolbar());
    EXPECT_TRUE(Display().EnableAnnotationArrowToolbar());
    EXPECT_FALSE(Display().EnableAnnotationFillToolbar());
    EXPECT_TRUE(Display().EnableBreakToolbar());
    EXPECT_FALSE(Display().IsFaultSelected()) << "a new selection starts its flags again";
}

TEST_F(SelectionTest, IdentifyDialogIsMadeOnceAsAWindow)
{
    CAOIdentifyDlg* dialog = Display().GetAOIdentifyDlg(&host.Window());
    ASSERT_NE(dialog, nullptr);
    // The window exists as soon as the call returns; nobody has to run the dialog first.
    EXPECT_NE(dialog->GetSafeHwnd(), nullptr);
    EXPECT_EQ(Display().GetAOIdentifyDlg(&host.Window()), dialog);
}

namespace {

// Well entities with a "Well ID" field (or none), at distinct places.
class WellMaker
{
public:
    WellMaker() { m_Table.AddField(new CFieldDesc("Well ID", mpFieldString, 20)); }
    CEntity* Make(CEntities& list, const char* wellId)
    {
        // Without the table the entity has no "Well ID" field at all, which is a different case
        // from a field without a value.
        auto* entity = new CEntity(m_Desc, wellId ? &m_Table : nullptr, nullptr);
        // The counter gives a new x each time, so wells with the same id are still unequal and are
        // not dropped as duplicates.
        entity->AddNode(++m_nCount, 2.0, 0.0);
        if (wellId) {
            EXPECT_TRUE(entity->SetAttrValue("Well ID", wellId));
        }
        list.AddTail(entity);
        return entity;
    }

private:
    CEntityDesc m_Desc{MakeEntityTypeKey(2000, 4), "Wells", "Wells", mpPoint};
    CTableDesc m_Table{"wells"};
    // It runs on for the life of the maker, so wells of different test rows differ as well.
    int m_nCount = 0;
};

} // namespace

TEST_F(SelectionTest, AskingForTheWellCountsWellIdsOfTheCandidatesNotSelected)
{
    // Declared before the lists, so it is destroyed after them: the entities are given the address
    // of its table.
    WellMaker wells;
    struct Case
    {
        const char* name;
        std::vector<const char*> ids;  // null: no "Well ID" field
        bool dialog;
        int chosen;  // index of the candidate selected, -1 none
    } const cases[] = {
        {"duplicates of one well", {"W-1", "W-1", "W-1"}, false, 2},
        {"ids differ in case", {"W-1", "w-1"}, true, 0},
        {"missing field", {nullptr, nullptr}, false, 1},
    };
    // The dialog comes only when the candidates carry more than one id. Three times W-1 is one id,
    // so no dialog opens and the last candidate, index 2, is taken. W-1 and w-1 are two ids, so it
    // opens and Cancel takes index 0. Two wells without the field give no id to choose by, so
    // again the last is taken, index 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display().DeselectAll(false);
        CEntities found(TRUE);
        for (const char* id : c.ids)
            wells.Make(found, id);
        bool shown = false;
        // The script is set for the rows that expect no dialog as well, so that one opening there
        // shows up in the flag.
        ui.ScriptDialog("CDialogSelectWell", [&](CDialog& dialog) {
            shown = true;
            dialog.PressButton(IDCANCEL);  // Cancel takes the first candidate
        });
        EXPECT_TRUE(Display().SelectEntities(&found, true, false, true));
        EXPECT_EQ(shown, c.dialog);
        ASSERT_EQ(Display().GetSelectedEntities()->GetCount(), 1);
        // Compared by value, because the entry is a copy and its address differs from the
        // candidate's.
        EXPECT_TRUE(*Display().GetSelectedEntities()->GetAt(0) == *found.GetAt(c.chosen));
        EXPECT_EQ(Display().GetPickEntity(), Display().GetSelectedEntities()->GetAt(0));
    }

    // Every candidate selected already: a beep, nothing added, no pick.
    CEntities found(TRUE);
    wells.Make(found, "W-5");
    // Two different ids would bring up the dialog if these wells were not selected yet.
    wells.Make(found, "W-6");
    Display().AddEntitiesToSelection(&found, false);
    ::ClearMessageBeeps();
    // The result is true although nothing is added, so it does not tell the caller whether the
    // selection grew.
    EXPECT_TRUE(Display().SelectEntities(&found, true, true, true));
    EXPECT_EQ(::GetMessageBeeps().size(), 1u);
    // One well is left from the last row of the table and two were added by hand: 1 + 2 = 3,
    // unchanged by the call.
    EXPECT_EQ(Display().GetSelectedEntities()->GetCount(), 3);
    // The last row left a pick, so null here means that it was cleared and not just never set.
    EXPECT_EQ(Display().GetPickEntity(), nullptr);
}
