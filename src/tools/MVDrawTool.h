// CMVDrawTool: the base of the map tools, with the keys, the end of a tool mode and the
// measurements every map tool shares; and CMVDrawToolMenu, the map's default context menu.
#pragma once

#include "siblings/plenair/DrawTool.h"
class CMapDisplay;
class CMenu;
class CWnd;
struct tagDPNT2D;

/// Draw-tool modes of the map tools.
namespace MVToolMode {
inline constexpr int None = 0;
inline constexpr int ZoomIn = 14;
inline constexpr int ZoomOut = 15;
inline constexpr int Pan = 16;
inline constexpr int Pencil = 20;
inline constexpr int Break = 21;
inline constexpr int Erase = 31;
inline constexpr int Circle = 34;
inline constexpr int Polygon = 37;
inline constexpr int Polyline = 38;
inline constexpr int Rectangle = 39;
inline constexpr int Digitizer = 41;
inline constexpr int Ellipse = 42;
inline constexpr int SelectPoint = 44;
inline constexpr int Identify = 46;
} // namespace MVToolMode

/// The point-tool strategy types each kind of map tool reads, in the order it registers them.
namespace MVStrategyInterest {
/// Pencil and digitizer: selected entity, snap, node spacing, offsets, distance, cumulative
/// distance, angle.
inline constexpr WORD Pencil[] = {2, 5, 12, 7, 8, 9, 10};
/// The annotation shape tools: as the pencil, with node spacing before snap.
inline constexpr WORD Annotation[] = {2, 12, 5, 7, 8, 9, 10};
/// Erase and break: the selected entity only.
inline constexpr WORD NodeEdit[] = {2};
/// Select point: selected entity and snap.
inline constexpr WORD SelectPoint[] = {2, 5};
} // namespace MVStrategyInterest

/// The base of every map tool but the text tool. Escape ends the tool mode, Delete asks the
/// host to delete the selection, keypad plus and minus zoom about the cursor.
class CMVDrawTool : public CDrawTool
{
public:
    /// display is not owned and must outlive the tool.
    explicit CMVDrawTool(CMapDisplay* display);
    ~CMVDrawTool() override;

    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    /// Fills menu with the default context menu; the tools that show a menu add their own
    /// items to it and show it themselves.
    void OnContextMenu(CWnd* view, CMenu* menu, CPoint point, CPoint second) override;
    /// Tells the host that the tool mode ended (3526); overrides call it last.
    void TerminateMode(int mode, CPoint point) override;
    /// Whether the tool draws (the view tools do not).
    virtual bool DrawInProgress() const { return true; }

    // Measurements for the host's status display, from the display's strategies; 0.0 (and
    // out untouched) when the display has no strategy of the type.
    double GetCurrentAngle() const;
    double GetCurrentDistance() const;
    double GetCurrentCumulativeDistance() const;
    void GetCurrentOffsets(tagDPNT2D* out) const;

    CMapDisplay* GetDisplay() const { return m_pDisplay; }

protected:
    /// Sets the cursor of a library cursor resource, loaded into m_hCursor.
    BOOL SetToolCursor(UINT resourceId);
    /// Sets the cursor kept in m_hCursor, loading resourceId on the first call.
    BOOL SetKeptCursor(UINT resourceId);

    CMapDisplay* m_pDisplay = nullptr;
    HCURSOR m_hCursor = nullptr;
};

/// Builds the map's default context menu (menu resource 10018).
class CMVDrawToolMenu
{
public:
    virtual ~CMVDrawToolMenu() = default;
    /// Fills menu with the default context menu of display; nothing when menu is null. The
    /// host window gets the menu-initialisation and check-out queries while it is built.
    static void LoadDefaultMenu(CMapDisplay* display, CWnd* view, CMenu* menu, CPoint point, CPoint second);
};

/// Shows the first popup of menu at point (client coordinates of view) as a right-button menu
/// owned by the display's host window, which receives the chosen command.
void ShowToolMenu(CMapDisplay* display, CWnd* view, CMenu& menu, CPoint point);
