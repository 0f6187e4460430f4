// Frozen layers marked on the map window with a hatched frame and their names kept apart.
#include "DisplayHost.h"

#include "layerdocs/VisibilityMap.h"
#include "platform/gdi/Gdi.h"

namespace {

class FrozenLayersTest : public DisplayTest
{
protected:
    FrozenLayersTest()
    {
        MakeLayersAB();
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(a, nullptr);
        display.InsertLayer(b, nullptr);
        host.Pump();
        CRect client;
        // The client area, not the size asked of the host, bounds the blanking and the pixel scans
        // below.
        display.GetMapWnd()->GetClientRect(&client);
        width = client.Width();
        height = client.Height();
    }
    CMapDisplay& Display() { return host.Display(); }
    void Blank()
    {
        CDC* dc = Display().GetOcxDC();
        // White is painted straight onto the window's context, so grey found afterwards comes from
        // the drawing call under test.
        dc->FillSolidRect(0, 0, width, height, 0xFFFFFF);
        Display().ReleaseOcxDC(dc);
    }
    // Rows between top and bottom (exclusive) that hold a grey pixel left of x.
    int GreyRows(int x, int top, int bottom, int textWidth)
    {
        // The scan covers the columns from x - textWidth up to but not including x, clipped to the
        // window, and leaves a row at its first grey pixel. With x and textWidth both equal to
        // width it searches full rows.
        int rows = 0;
        CDC* dc = Display().GetOcxDC();
        for (int y = std::max(top, 0); y < bottom && y < height; ++y) {
            bool grey = false;
            for (int i = std::max(x - textWidth, 0); i < x && !grey; ++i)
                grey = dc->GetPixel(i, y) == 0xC0C0C0;
            rows += grey;
        }
        Display().ReleaseOcxDC(dc);
        return rows;
    }

    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    int width = 0, height = 0;
};

} // namespace

TEST_F(FrozenLayersTest, NamesOfLayersSharingACornerStackTextHeightPlusTwoApart)
{
    CString lower("a");
    EXPECT_EQ(Display().IsLayerFrozen(lower), 0);
    Blank();
    // The return value is 1 even when no layer is frozen, so only the pixels tell whether
    // something was drawn.
    EXPECT_EQ(Display().DrawFrozenLayers(), 1);
    EXPECT_EQ(GreyRows(width, 0, height, width), 0) << "referenced layers show nothing";

    a->Suspend();
    b->Suspend();
    EXPECT_EQ(Display().IsLayerFrozen(lower), 1) << "names in any case";
    CString missing("Z");
    EXPECT_EQ(Display().IsLayerFrozen(missing), 0);

    tagDRECT extents;
    ASSERT_TRUE(a->GetDereferencedExtents(extents));
    long right = 0, bottom = 0;
    Display().MapToPixel(extents.right, extents.bottom, right, bottom);
    CDC* dc = Display().GetOcxDC();
    // The text is measured in the system font, and the former object is selected again before the
    // context is released.
    CGdiObject* old = dc->SelectStockObject(SYSTEM_FONT);
    const CSize text = dc->GetTextExtent(CString("A"));
    dc->SelectObject(old);
    Display().ReleaseOcxDC(dc);

    Blank();
    EXPECT_EQ(Display().DrawFrozenLayers(), 1);
    // Names end 10 pixels to the left of and above the lower right corner of the layer's extents.
    const int anchorX = static_cast<int>(right) - 10, anchorY = static_cast<int>(bottom) - 10;
    EXPECT_GT(GreyRows(anchorX, anchorY - text.cy, anchorY, text.cx), 0) << "the first name";
    // With a text height of 16, the first name takes the rows from anchorY - 16 to anchorY, the
    // second those from anchorY - 34 to anchorY - 18, and a third would start at anchorY - 52.
    EXPECT_GT(GreyRows(anchorX, anchorY - 2 * text.cy - 2, anchorY - text.cy - 2, text.cx), 0) << "the second above";
    EXPECT_EQ(GreyRows(anchorX, anchorY - 3 * text.cy - 4, anchorY - 2 * text.cy - 4, text.cx), 0) << "no third";

    // A layer hidden in the visibility map shows neither frame nor name.
    CVisibilityMap visibility;
    visibility.SetVisible("A", false);
    visibility.SetVisible("B", false);
    Display().SetLayerVisibilityMap(&visibility);
    Blank();
    Display().DrawFrozenLayers();
    // The map is a local of this test, so the display is detached from it as soon as the drawing
    // is done.
    Display().SetLayerVisibilityMap(nullptr);
    EXPECT_EQ(GreyRows(width, 0, height, width), 0);
}
