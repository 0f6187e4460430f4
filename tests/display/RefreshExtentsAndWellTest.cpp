// The rectangle of changed entities that a display redraws, and the choice of one well among
// picked entities.
#include "DisplayHost.h"

#include "display/DialogSelectWell.h"
#include "display/RefreshExtents.h"
#include "platform/win/Menu.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"

#include <memory>
#include <vector>

namespace {

// The caller takes over the new entity; the tests hand it to a list made with TRUE.
CEntity* LineEntity(double x0, double y0, double x1, double y1)
{
    CEntityDesc line;
    line.SetGeometryType(mpLine);
    auto* entity = new CEntity(line, nullptr, nullptr);
    entity->AddNode(x0, y0, 0.0);
    entity->AddNode(x1, y1, 0.0);
    return entity;
}

/// Entities with a "Well ID" attribute.
class WellFactory
{
public:
    WellFactory()
    {
        m_Table.AddField(new CFieldDesc("Well ID", mpFieldString, 20));
    }
    CEntity* Make(const char* wellId)
    {
        // The entity is given the address of the factory's table, so the factory has to outlive
        // the entities it makes. The test declares it before its lists, which are therefore
        // destroyed first.
        auto* entity = new CEntity(m_Desc, &m_Table, nullptr);
        entity->AddNode(1.0, 2.0, 0.0);
        EXPECT_TRUE(entity->SetAttrValue("Well ID", wellId));
        return entity;
    }

private:
    CEntityDesc m_Desc;
    CTableDesc m_Table{"wells"};
};

} // namespace

TEST(CRefreshExtents, GrowsByPointsEntitiesAndMargins)
{
    CRefreshExtents extents;
    EXPECT_FALSE(extents.AreExtentsSet());
    extents.ExpandExtents(10.0);
    EXPECT_FALSE(extents.AreExtentsSet()); // an empty rectangle plus a margin stays empty
    // Null arrays and a null entity add nothing, even with a count above 0.
    extents.ExpandExtents(nullptr, nullptr, 3);
    extents.ExpandExtents(static_cast<const CEntity*>(nullptr), 1, nullptr);
    EXPECT_FALSE(extents.AreExtentsSet());

    const double xs[] = {1.0, 3.0, 2.0};
    const double ys[] = {5.0, 2.0, 9.0};
    extents.ExpandExtents(xs, ys, 0);
    EXPECT_FALSE(extents.AreExtentsSet());
    // The three points are (1, 5), (3, 2) and (2, 9). Smallest and largest are taken for x and y
    // separately, giving 1 to 3 across and 2 to 9 up.
    extents.ExpandExtents(xs, ys, 3);
    tagDRECT rect;
    ASSERT_TRUE(extents.GetExtents(rect));
    EXPECT_EQ(rect.left, 1.0);
    EXPECT_EQ(rect.right, 3.0);
    EXPECT_EQ(rect.bottom, 2.0);
    EXPECT_EQ(rect.top, 9.0);
    EXPECT_EQ(extents.Width(), 2.0);
    EXPECT_EQ(extents.Height(), 7.0);
    // The margin goes on all four sides: 9 + 1.5 = 10.5 at the top, 2 - 1.5 = 0.5 at the bottom, 3
    // + 1.5 = 4.5 at the right and 1 - 1.5 = -0.5 at the left.
    extents.ExpandExtents(1.5);
    double top, bottom, right, left;
    // This overload fills its arguments in the order top, bottom, right, left; since they are all
    // doubles, the compiler will not notice a mix-up.
    ASSERT_TRUE(extents.GetExtents(top, bottom, right, left));
    EXPECT_EQ(top, 10.5);
    EXPECT_EQ(bottom, 0.5);
    EXPECT_EQ(right, 4.5);
    EXPECT_EQ(left, -0.5);
    extents.InitExtents();
    EXPECT_FALSE(extents.AreExtentsSet());
}

TEST(CRefreshExtents, APointInTheListWidensByThePointMargin)
{
    struct Case
    {
        bool withPoint;
        double pointMargin;
        double expectedLeft;
    };
    // The lines reach from 100 to 200 across and from 90 to 160 up. With a point in the list the
    // larger margin counts, not the sum: 100 - 25 = 75 with a point margin of 25, but 100 - 10 =
    // 90 when it is 0 or there is no point.
    for (const Case& c : {Case{true, 25.0, 75.0}, Case{true, 0.0, 90.0}, Case{false, 25.0, 90.0}}) {
        CEntities list(TRUE);
        list.AddTail(LineEntity(100.0, 100.0, 200.0, 150.0));
        list.AddTail(LineEntity(120.0, 90.0, 130.0, 160.0));
        if (c.withPoint) {
            auto* point = new CEntity;
            // The point lies well inside the box of the lines, so it changes the result through
            // its margin and not through its position.
            point->AddNode(150.0, 120.0, 0.0);
            list.AddTail(point);
        }
        CRefreshExtents extents;
        // The result is the number of entities taken in; a null list gives 0 and leaves the
        // extents unset.
        EXPECT_EQ(extents.ExpandExtents(&list, 10.0, c.pointMargin, 1), c.withPoint ? 3u : 2u);
        tagDRECT rect;
        ASSERT_TRUE(extents.GetExtents(rect));
        EXPECT_EQ(rect.left, c.expectedLeft) << c.withPoint << " " << c.pointMargin;
        // The top moves out by as much as the left side does: 185 with the point margin, 170
        // without it.
        EXPECT_EQ(rect.top, 160.0 + (100.0 - c.expectedLeft));
    }
    CRefreshExtents none;
    EXPECT_EQ(none.ExpandExtents(static_cast<const CEntities*>(nullptr), 10.0, 25.0, 1), 0u);
    EXPECT_FALSE(none.AreExtentsSet());
}

TEST_F(DisplayTest, RefreshExtentsRedrawOnlyWithADisplayAndExtents)
{
    CDisplayHost host;
    CMapDisplay& display = host.MakeDisplay();
    CRefreshExtents extents;
    EXPECT_FALSE(extents.RefreshDisplay(nullptr, false, false));
    // Empty extents count as success when there is a display. A missing display fails whether or
    // not there is something to draw.
    EXPECT_TRUE(extents.RefreshDisplay(&display, false, false)); // nothing to draw
    const double xs[] = {0.2, 0.4};
    const double ys[] = {0.2, 0.6};
    extents.ExpandExtents(xs, ys, 2);
    EXPECT_TRUE(extents.RefreshDisplay(&display, false, false));
    EXPECT_TRUE(extents.RefreshDisplay(&display, true, false));
    EXPECT_FALSE(extents.RefreshDisplay(nullptr, true, false));
}

TEST_F(DisplayTest, SelectWellListsEachWellOnceAndLeavesSelectedOnesOut)
{
    WellFactory wells;
    CEntities selected(TRUE);
    selected.AddTail(wells.Make("W-3"));
    CEntities candidates(TRUE);
    // The order matters for the indexes used below: W-2 stands at 0 and 2, W-1 at 1 and 4, W-3 at
    // 3.
    for (const char* id : {"W-2", "W-1", "W-2", "W-3", "W-1"})
        candidates.AddTail(wells.Make(id));
    // The candidate equal to the selected W-3 is the selected entity itself.
    CEntity* alreadySelected = candidates.GetAt(3);
    selected.Clear();
    // Made without TRUE, this list just refers to an entity that the candidates own; owning it as
    // well would delete it twice.
    CEntities selectedRefs;
    selectedRefs.AddTail(alreadySelected);

    // One well: chosen without a dialog (the last candidate that carries it).
    CEntities one(TRUE);
    one.AddTail(wells.Make("W-9"));
    one.AddTail(wells.Make("W-9"));
    EXPECT_EQ(CDialogSelectWell::ChooseWell(nullptr, nullptr, &one), one.GetAt(1));
    EXPECT_TRUE(ui.Shown().empty());

    // None left: a beep and nothing chosen.
    ::ClearMessageBeeps();
    // The sole candidate is also the selected entity, so it is left out and no well remains.
    EXPECT_EQ(CDialogSelectWell::ChooseWell(nullptr, &selectedRefs, &selectedRefs), nullptr);
    EXPECT_EQ(::GetMessageBeeps().size(), 1u);

    // Several: the dialog lists W-1 and W-2 once each, sorted, with the first selected.
    std::vector<CString> listed;
    // The script has to be in place before ChooseWell is called, because the dialog opens, runs
    // and closes within that call.
    ui.ScriptDialog("CDialogSelectWell", [&](CDialog& dialog) {
        auto* list = static_cast<CListBox*>(dialog.GetDlgItem(CDialogSelectWell::IDC_WELL_LIST));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->GetCount(); ++i) {
            CString text;
            list->GetText(i, text);
            listed.push_back(text);
        }
        EXPECT_EQ(list->GetCurSel(), 0);
        // Moving off the preselected row shows that the row chosen by the user decides, not the
        // default.
        list->SetCurSel(1);
        dialog.PressButton(IDOK);
    });
    CEntity* chosen = CDialogSelectWell::ChooseWell(nullptr, &selectedRefs, &candidates);
    EXPECT_EQ(listed, (std::vector<CString>{"W-1", "W-2"}));
    // W-2 is carried by candidates 0 and 2, and the dialog path gives the first. The path without
    // a dialog gave the last one above, so the two differ for repeated wells.
    EXPECT_EQ(chosen, candidates.GetAt(0)); // the first W-2

    // Cancel chooses nothing.
    ui.ScriptDialog("CDialogSelectWell", [](CDialog& dialog) { dialog.PressButton(IDCANCEL); });
    EXPECT_EQ(CDialogSelectWell::ChooseWell(nullptr, &selectedRefs, &candidates), nullptr);

    CDialogSelectWell counter;
    counter.SetSelectedEntities(&selectedRefs);
    counter.SetCandidates(&candidates);
    // Five candidates carry three different wells; W-3 is left out as selected, which leaves 2.
    // Counting needs no dialog window and chooses nothing.
    EXPECT_EQ(counter.CountWells(), 2);
    EXPECT_EQ(counter.GetChosenEntity(), nullptr);
}
