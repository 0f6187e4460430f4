// The map tools' cursor pictures and their hot spots, and the default context menu resource.
#include "resources/ToolResources.h"

#include "platform/win/Menu.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>
#include <set>
#include <utility>

TEST(ToolResources, EveryToolCursorHasItsHotSpotAndAPictureOfItsOwn)
{
    struct Case
    {
        UINT id;
        int x, y;
    } const cases[] = {
        {9984, 16, 15}, {9985, 6, 6},   {9986, 6, 5},   {10086, 6, 6},  {9987, 4, 7},   {9988, 4, 7},   {9989, 3, 7},
        {9990, 17, 12}, {9991, 17, 12}, {9992, 17, 12}, {9997, 11, 20}, {9998, 11, 20}, {9999, 11, 20}, {10000, 11, 20},
        {10072, 11, 20}, {10073, 11, 20}, {10074, 11, 20}, {10075, 11, 20}, {10076, 11, 20}, {10077, 11, 20},
    };
    // Equal mask pairs collapse into one entry, so the set reaches the number of cases only when
    // no two cursors share a picture.
    std::set<std::pair<std::array<std::uint32_t, 32>, std::array<std::uint32_t, 32>>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CursorResource* cursor = ToolResources::FindCursor(c.id);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->id, c.id);
        EXPECT_EQ(cursor->hotX, c.x);
        EXPECT_EQ(cursor->hotY, c.y);
        int painted = 0;
        for (size_t row = 0; row < 32; ++row) {
            // Only painted pixels are white; none inverts the screen.
            EXPECT_EQ(cursor->xorMask[row] & cursor->andMask[row], 0u) << row;
            // A clear AND bit marks a painted pixel, so the row is inverted before its bits are
            // counted.
            painted += static_cast<int>(std::bitset<32>(~cursor->andMask[row]).count());
        }
        // The bounds allow 21 to 511 of the 1024 pixels, which rules out a blank picture and a
        // filled block.
        EXPECT_GT(painted, 20);
        EXPECT_LT(painted, 32 * 32 / 2);
        pictures.insert({cursor->andMask, cursor->xorMask});
    }
    EXPECT_EQ(pictures.size(), std::size(cases)) << "each cursor looks different";
    // 9993 lies in the gap between 9992 and 9997, so a search must not settle for the nearest id.
    EXPECT_EQ(ToolResources::FindCursor(9993), nullptr);
}

TEST(ToolResources, DefaultMenuIsOnePopupWithTheSnapMenuFirst)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_MAP_CONTEXT_MENU));
    ASSERT_EQ(menu.GetMenuItemCount(), 1u);
    // The loaded resource is an outer menu with a single entry; the commands sit one level down,
    // in the popup that a context menu shows.
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMenuItemCount(), 16u);
    CMenu* snap = popup->GetSubMenu(0);
    ASSERT_NE(snap, nullptr);
    std::vector<UINT> ids;
    for (UINT i = 0; i < snap->GetMenuItemCount(); ++i)
        ids.push_back(snap->GetMenuItemID(static_cast<int>(i)));
    // A separator has id 0 and still counts as an item, so six commands and two separators make
    // eight entries.
    EXPECT_EQ(ids, (std::vector<UINT>{38189, 0, 38191, 38192, 38193, 38194, 0, 38190}));
    CString text;
    snap->GetMenuString(38194, text, MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "Join to Endpoint\tCtrl+Shift+J");
}
