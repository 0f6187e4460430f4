/*
 * Draws the map tools' cursors in code and builds the map's default context menu. BuildCursors
 * puts strokes on a 32 x 32 ink grid with Line, Circle and Box, which all end in Plot, and Make
 * turns each grid into the AND and XOR masks of a cursor. FindCursor builds the set once, on its
 * first call, and looks cursors up by id. The menu comes from BuildMapContextMenu, which
 * RegisterMenus hands over under its resource id when the library loads.
 */
#include "resources/ToolResources.h"

#include "platform/win/Menu.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// --- Cursor pictures -----------------------------------------------------------------------
// Each picture is drawn in black from a few strokes on a 32 x 32 grid and outlined in white
// one pixel wide, so it shows on dark and light maps alike.
using Ink = std::array<std::uint32_t, 32>;

// x has to be 0 to 31: column 0 gives 0x80000000 and column 31 gives 1, while a shift by 32 is
// undefined. Plot tests the range before it calls this.
constexpr std::uint32_t Bit(int x) { return 0x80000000u >> x; }

void Plot(Ink& ink, int x, int y)
{
    // Points off the grid are dropped, so shapes may run over the edge; the upper ring of the
    // break cursor, centred on row 0, loses its top this way.
    if (x >= 0 && x < 32 && y >= 0 && y < 32)
        ink[static_cast<size_t>(y)] |= Bit(x);
}

// Bresenham's line with both end points drawn. dy is kept negative, so one error term serves every
// direction. From (0,0) to (2,1) the error starts at 1 and the points are (0,0), (1,1) and (2,1).
void Line(Ink& ink, int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        Plot(ink, x0, y0);
        if (x0 == x1 && y0 == y1)
            break;
        // Taken once per turn so that both tests see the same error; a turn that passes both makes
        // a diagonal step.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// Midpoint circle: one eighth is computed, from (r, 0) to the diagonal, and mirrored into the
// other seven. For r = 3 the offsets are (3,0), (3,1) and (2,2).
void Circle(Ink& ink, int cx, int cy, int r)
{
    int x = r, y = 0, error = 1 - r;
    while (x >= y) {
        for (const auto& [px, py] : {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}})
            Plot(ink, cx + px, cy + py);
        ++y;
        if (error < 0) {
            error += 2 * y + 1;
        } else {
            --x;
            error += 2 * (y - x) + 1;
        }
    }
}

void Box(Ink& ink, int left, int top, int right, int bottom)
{
    Line(ink, left, top, right, top);
    Line(ink, right, top, right, bottom);
    Line(ink, right, bottom, left, bottom);
    Line(ink, left, bottom, left, top);
}

// The arms start two pixels from the centre, which leaves the hot spot uncovered. At x = 11 with
// arm 8 the level strokes cover columns 3 to 9 and 13 to 19.
void Crosshair(Ink& ink, int x, int y, int arm)
{
    Line(ink, x - arm, y, x - 2, y);
    Line(ink, x + 2, y, x + arm, y);
    Line(ink, x, y - arm, x, y - 2);
    Line(ink, x, y + 2, x, y + arm);
}

void Lens(Ink& ink, int cx, int cy)
{
    Circle(ink, cx, cy, 5);
    Line(ink, cx + 4, cy + 4, cx + 12, cy + 12);
    Line(ink, cx + 5, cy + 4, cx + 12, cy + 11);
}

CursorResource Make(UINT id, int hotX, int hotY, const Ink& ink)
{
    CursorResource cursor;
    cursor.id = id;
    cursor.hotX = hotX;
    cursor.hotY = hotY;
    for (int y = 0; y < 32; ++y) {
        std::uint32_t outline = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            const int row = y + dy;
            if (row < 0 || row > 31)
                continue;
            const std::uint32_t bits = ink[static_cast<size_t>(row)];
            // The outline is the ink spread by one pixel in all eight directions; bits shifted
            // past either edge are lost and do not wrap. One ink pixel away from the edges thus
            // becomes a 3 x 3 block.
            outline |= bits | (bits << 1) | (bits >> 1);
        }
        const std::uint32_t black = ink[static_cast<size_t>(y)];
        // The screen shows through outside the outline. Inside it the XOR bit is set just where
        // there is no ink, giving white around black; no pixel inverts the screen.
        cursor.andMask[static_cast<size_t>(y)] = ~outline;
        cursor.xorMask[static_cast<size_t>(y)] = outline & ~black;
    }
    return cursor;
}

// A shape tool's cursor: a crosshair at the hot spot, the shape above right, and with snapping
// on a ring about the hot spot.
CursorResource ShapeCursor(UINT id, bool snapping, void (*shape)(Ink&))
{
    Ink ink{};
    // The hot spot (11, 20) appears in the crosshair, the ring and the call to Make, and the three
    // have to agree.
    Crosshair(ink, 11, 20, 8);
    shape(ink);
    if (snapping)
        Circle(ink, 11, 20, 3);
    return Make(id, 11, 20, ink);
}

std::vector<CursorResource> BuildCursors()
{
    std::vector<CursorResource> cursors;
    {
        Ink ink{};  // four arrows out of the hot spot
        Line(ink, 6, 15, 26, 15);
        Line(ink, 16, 5, 16, 25);
        // Each turn draws one stroke of all four arrowheads, wider the further it is from the tip:
        // on the left, column 7 spans rows 14 to 16 and column 9 rows 12 to 18.
        for (int i = 1; i <= 3; ++i) {
            Line(ink, 6 + i, 15 - i, 6 + i, 15 + i);
            Line(ink, 26 - i, 15 - i, 26 - i, 15 + i);
            Line(ink, 16 - i, 5 + i, 16 + i, 5 + i);
            Line(ink, 16 - i, 25 - i, 16 + i, 25 - i);
        }
        cursors.push_back(Make(ToolCursor::Pan, 16, 15, ink));
    }
    {
        Ink ink{};
        Lens(ink, 6, 6);
        Line(ink, 4, 6, 8, 6);
        Line(ink, 6, 4, 6, 8);
        cursors.push_back(Make(ToolCursor::ZoomIn, 6, 6, ink));
    }
    {
        Ink ink{};
        Lens(ink, 6, 5);
        Line(ink, 4, 5, 8, 5);
        cursors.push_back(Make(ToolCursor::ZoomOut, 6, 5, ink));
    }
    {
        Ink ink{};
        Lens(ink, 6, 6);
        Plot(ink, 6, 4);
        Line(ink, 6, 6, 6, 8);
        cursors.push_back(Make(ToolCursor::Identify, 6, 6, ink));
    }
    // Break: two blades crossing right of the hot spot; a node or a segment under the cursor
    // adds a square or a stroke at the tip.
    for (const auto& [id, hotX, mark] : {std::tuple{ToolCursor::BreakNone, 4, 0}, {ToolCursor::BreakSegment, 4, 1},
                                         {ToolCursor::BreakNode, 3, 2}}) {
        Ink ink{};
        Line(ink, hotX, 7, 20, 15);
        Line(ink, hotX, 7, 20, 1);
        Circle(ink, 23, 17, 3);
        Circle(ink, 23, 0, 3);
        if (mark == 1)
            Line(ink, hotX - 3, 11, hotX + 3, 11);
        if (mark == 2)
            Box(ink, hotX - 2, 9, hotX + 2, 13);
        cursors.push_back(Make(id, hotX, 7, ink));
    }
    // Erase: an eraser block whose lower left edge is at the hot spot.
    for (const auto& [id, mark] : {std::pair{ToolCursor::EraseNone, 0}, {ToolCursor::EraseSegment, 1},
                                   {ToolCursor::EraseNode, 2}}) {
        Ink ink{};
        Line(ink, 17, 12, 25, 4);
        Line(ink, 25, 4, 30, 9);
        Line(ink, 30, 9, 22, 17);
        Line(ink, 22, 17, 17, 12);
        Line(ink, 21, 8, 26, 13);
        if (mark == 1)
            Line(ink, 12, 17, 20, 17);
        if (mark == 2)
            Box(ink, 14, 15, 18, 19);
        cursors.push_back(Make(id, 17, 12, ink));
    }
    cursors.push_back(ShapeCursor(ToolCursor::Circle, false, [](Ink& ink) { Circle(ink, 24, 7, 6); }));
    cursors.push_back(ShapeCursor(ToolCursor::CircleSnap, true, [](Ink& ink) { Circle(ink, 24, 7, 6); }));
    cursors.push_back(ShapeCursor(ToolCursor::Rectangle, false, [](Ink& ink) { Box(ink, 18, 2, 30, 11); }));
    cursors.push_back(ShapeCursor(ToolCursor::RectangleSnap, true, [](Ink& ink) { Box(ink, 18, 2, 30, 11); }));
    // Circle cannot draw an ellipse, so four straight sides are joined by two pixels at each
    // corner. The lambda captures nothing, which lets it convert to the function pointer
    // ShapeCursor takes.
    const auto ellipse = [](Ink& ink) {
        Line(ink, 20, 3, 27, 3);
        Line(ink, 20, 11, 27, 11);
        Line(ink, 17, 5, 17, 9);
        Line(ink, 30, 5, 30, 9);
        Plot(ink, 18, 4), Plot(ink, 19, 3), Plot(ink, 18, 10), Plot(ink, 19, 11);
        Plot(ink, 29, 4), Plot(ink, 28, 3), Plot(ink, 29, 10), Plot(ink, 28, 11);
    };
    cursors.push_back(ShapeCursor(ToolCursor::Ellipse, false, ellipse));
    cursors.push_back(ShapeCursor(ToolCursor::EllipseSnap, true, ellipse));
    const auto polyline = [](Ink& ink) {
        Line(ink, 17, 11, 21, 3);
        Line(ink, 21, 3, 25, 9);
        Line(ink, 25, 9, 30, 2);
    };
    cursors.push_back(ShapeCursor(ToolCursor::Polyline, false, polyline));
    cursors.push_back(ShapeCursor(ToolCursor::PolylineSnap, true, polyline));
    const auto polygon = [](Ink& ink) {
        Line(ink, 17, 11, 21, 2);
        Line(ink, 21, 2, 30, 5);
        Line(ink, 30, 5, 27, 12);
        Line(ink, 27, 12, 17, 11);
    };
    cursors.push_back(ShapeCursor(ToolCursor::Polygon, false, polygon));
    cursors.push_back(ShapeCursor(ToolCursor::PolygonSnap, true, polygon));
    return cursors;
}

// --- Menus ---------------------------------------------------------------------------------
void BuildMapContextMenu(CMenu& bar)
{
    using namespace MapMenuCommand;
    // With MF_POPUP the id argument carries the handle of the submenu. By the Win32 rule a menu
    // destroys its submenus along with itself, so none is destroyed here.
    HMENU popup = ::CreatePopupMenu();
    // The key names after the tab are label text; no accelerator is created here.
    HMENU snap = ::CreatePopupMenu();
    ::AppendMenu(snap, MF_STRING, SnapTarget, "Snap Target...\tCtrl+Shift+T");
    ::AppendMenu(snap, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(snap, MF_STRING, SnapOff, "Snap Off\tCtrl+Shift+O");
    ::AppendMenu(snap, MF_STRING, SnapToNode, "Snap to Node\tCtrl+Shift+N");
    ::AppendMenu(snap, MF_STRING, SnapToLine, "Snap to Line\tCtrl+Shift+L");
    ::AppendMenu(snap, MF_STRING, JoinToEndpoint, "Join to Endpoint\tCtrl+Shift+J");
    ::AppendMenu(snap, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(snap, MF_STRING, SetSnapRadius, "Set Snap Radius");
    ::AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(snap), "Snap");
    ::AppendMenu(popup, MF_STRING, DeselectAll, "Deselect All");
    ::AppendMenu(popup, MF_STRING, RemoveHighlights, "Remove Highlights");
    ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(popup, MF_STRING, DataAttributes, "Data Attributes...");
    ::AppendMenu(popup, MF_STRING, ActivateEntityAndLayer, "Activate Entity and Layer");
    HMENU value = ::CreatePopupMenu();
    ::AppendMenu(value, MF_STRING, EntityValueNone, "n/a");
    ::AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(value), "Set Entity Value");
    ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(popup, MF_STRING, ZoomIn, "Zoom In");
    ::AppendMenu(popup, MF_STRING, ZoomOut, "Zoom Out");
    ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(popup, MF_STRING, SelectLayers, "Select Layers...");
    ::AppendMenu(popup, MF_STRING, EditLayerDisplay, "Edit Layer Display Attributes...");
    ::AppendMenu(popup, MF_STRING, MapProperties, "Map Properties...");
    ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(popup, MF_STRING, UpdateActiveLayer, "Update Active Layer...");
    bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "Map");
}

// Loading the library makes its menus available to CMenu::LoadMenu.
const bool s_menusRegistered = (ToolResources::RegisterMenus(), true);

} // namespace

namespace ToolResources {

const CursorResource* FindCursor(UINT id)
{
    // The vector is not changed after it is built, so the returned pointers stay valid until the
    // program's static objects are destroyed.
    static const std::vector<CursorResource> cursors = BuildCursors();
    const auto it = std::find_if(cursors.begin(), cursors.end(), [id](const CursorResource& c) { return c.id == id; });
    return it == cursors.end() ? nullptr : &*it;
}

void RegisterMenus()
{
    RegisterMenuResource(IDR_MAP_CONTEXT_MENU, &BuildMapContextMenu);
}

} // namespace ToolResources
