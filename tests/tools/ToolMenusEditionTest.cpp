// The pencil's and the digitizer's menu items that differ between the editions.
#include "ToolsHost.h"
#include "frame/Edition.h"
#include "tools/MVDigitTool.h"
#include "tools/MVPencilTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The match is on the whole string, so an entry recorded as "Sampling Radius [grayed]" or
// "Sampling Radius >" does not count as "Sampling Radius".
bool Has(const std::vector<std::string>& menu, const char* item)
{
    return std::find(menu.begin(), menu.end(), item) != menu.end();
}

} // namespace

TEST(ToolMenusEdition, SpacingAndWellItemsFollowTheEdition)
{
    ToolsHost host;
    // Declared after the host, so it is destroyed first and puts back the interface it found while
    // the host still exists.
    ScopedMenuCapture capture;
    const bool earlier = Edition::IsEarlier();

    CMVPencilTool pencil(&host.Display());
    pencil.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
    CMVDigitTool digitizer(&host.Display());
    digitizer.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
    // A fatal check, because menus[1] below would read past the end if a tool had shown no menu.
    ASSERT_EQ(capture.menus.size(), 2u);
    for (const auto& menu : capture.menus) {
        EXPECT_EQ(Has(menu, "Sampling Radius"), earlier);
        EXPECT_EQ(Has(menu, "Node Spacing Options..."), !earlier);
    }
    const auto& digitizerMenu = capture.menus[1];
    EXPECT_EQ(Has(digitizerMenu, "Add Well to Database..."), earlier);
    EXPECT_EQ(Has(digitizerMenu, "Add New Well to Database..."), !earlier);
}
