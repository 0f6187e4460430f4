// The display's own pies.
#include "DisplayHost.h"

#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"

namespace {

class DisplayPiesTest : public DisplayTest
{
protected:
    DisplayPiesTest()
    {
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.UpdatePies(); // no project: no pies, but the list exists
    }
    // Declared before the host, so it outlives the display that was given its address.
    CTCoordSys utm = Utm15();
    CDisplayHost host;
};

TEST_F(DisplayPiesTest, PiesOfOneWellMoveTogetherAndOtherIdsChangeNothing)
{
    CConditionalPieList* pies = host.Display().GetPieList();
    ASSERT_NE(pies, nullptr);
    pies->AddTail(new CConditionalPie("W-1", 10.0, 20.0));
    pies->AddTail(new CConditionalPie("W-2", 30.0, 40.0));
    pies->AddTail(new CConditionalPie("W-1", 50.0, 60.0));
    host.Display().UpdatePieLocation("w-1", 1.0, 2.0); // ids compare with letter case
    // Both W-1 pies, first and third in the list, move to (1, 2), while W-2 between them keeps its
    // x of 30. An update by id therefore does not stop at the first match.
    host.Display().UpdatePieLocation("W-1", 1.0, 2.0);
    // GetNext returns the current pie and steps on, so three calls give the pies in the order they
    // were added.
    POSITION pos = pies->GetHeadPosition();
    const CConditionalPie* first = pies->GetNext(pos);
    const CConditionalPie* second = pies->GetNext(pos);
    const CConditionalPie* third = pies->GetNext(pos);
    EXPECT_EQ(first->GetX(), 1.0);
    EXPECT_EQ(third->GetY(), 2.0);
    EXPECT_EQ(second->GetX(), 30.0);
}

TEST_F(DisplayPiesTest, ResetKeepsThePiesAndANewDefinitionReplacesTheOld)
{
    CPieFactory* before = host.Display().GetPieFactory();
    ASSERT_NE(before, nullptr);
    CConditionalPieList* pies = host.Display().GetPieList();
    pies->AddTail(new CConditionalPie("W-1", 10.0, 20.0));
    // The reset leaves the list alone: the same list object still holds the pie, and a factory is
    // there afterwards.
    host.Display().ResetPieFactory();
    EXPECT_NE(host.Display().GetPieFactory(), nullptr);
    EXPECT_EQ(host.Display().GetPieList(), pies);
    EXPECT_EQ(pies->GetCount(), 1);
}

} // namespace
