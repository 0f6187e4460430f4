// The display's own pies and drainage ellipses are the current edition's: the earlier edition's
// display has no factories for them, computes no pies and keeps none after a reset.
#include "DisplayHost.h"

#include "frame/Edition.h"

namespace {

class DisplayEditionTest : public DisplayTest
{
protected:
    CTCoordSys utm = Utm15();
    CDisplayHost host;
};

TEST_F(DisplayEditionTest, PieAndEllipseFactoriesAreTheCurrentEditionsOnly)
{
    CMapDisplay& display = host.MakeDisplay();
    const bool current = !Edition::IsEarlier();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "made" : "reset");
        EXPECT_EQ(display.GetPieFactory() != nullptr, current);
        EXPECT_EQ(display.GetLCDrainageEllipseFactory() != nullptr, current);
        EXPECT_EQ(display.GetVirtualDrainageEllipseFactory() != nullptr, current);
        display.ResetPieFactory();
        display.ResetLCDrainageEllipseFactory();
        display.ResetVirtualDrainageEllipseFactory();
    }
    display.SetDisplaySystem(&utm);
    display.UpdatePies();
    EXPECT_EQ(display.GetPieList() != nullptr, current);
}

} // namespace
