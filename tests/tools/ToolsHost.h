// The host of the tool tests: a host window that records the messages it gets, and a display
// whose entity creation and joining record what the tools hand them.
#pragma once

#include "display/MapDisplay.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TXYZPts.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/trelloc/XYZPt.h"
#include "support/ScriptedUI.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// What a tool asked the display to make.
struct Creation
{
    std::string kind; // "point", "polyline", "polygon", "join"
    CTXYZPts points;
    int close = 0;
    double elevation = 0.0;
    WORD joinFlags = 0;
    int firstIndex = -1;
    int secondIndex = -1;
    bool hasSecond = false;
};

class CRecordingToolDisplay : public CMapDisplay
{
public:
    using CMapDisplay::CMapDisplay;
    void CreatePolylineEntity(const CTXYZPts& points, int close, double elevation) override;
    void CreatePolygonEntity(const CTXYZPts& points, int close) override;
    void CreatePointEntity(const CXYZPt& point) override;
    void JoinEntities(CEntity* first, int firstEnd, CEntity* second, int secondEnd, WORD flags,
                      const CTXYZPts* between) override;

    std::vector<Creation> created;
    /// Called after each creation is recorded (the host selecting the new entity).
    std::function<void(const Creation&)> onCreated;
};

/// Shows popup menus by writing down their items ("text", "-" for a separator, a trailing
/// " [grayed]" or " [checked]"; submenus as "text >"), choosing nothing. Other requests go to
/// the service installed before.
class ScopedMenuCapture final : public IUserInterface
{
public:
    ScopedMenuCapture();
    ~ScopedMenuCapture() override;
    ScopedMenuCapture(const ScopedMenuCapture&) = delete;
    ScopedMenuCapture& operator=(const ScopedMenuCapture&) = delete;

    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    void RunModalDialog(CDialog& dialog) override;
    UINT ChoosePopupMenuCommand(const PopupMenuRequest& request) override;

    /// The items of each menu shown, in order.
    std::vector<std::vector<std::string>> menus;
    /// The items of the first submenu of the last menu shown.
    std::vector<std::string> lastSubmenu;

private:
    IUserInterface* m_previous = nullptr;
};

struct ToolMessage
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

/// A 300 x 300 host whose display maps one pixel to one map unit (y upwards), with a
/// scripted user interface.
class ToolsHost
{
public:
    ToolsHost();
    ~ToolsHost();
    ToolsHost(const ToolsHost&) = delete;
    ToolsHost& operator=(const ToolsHost&) = delete;

    CRecordingToolDisplay& Display() { return *m_pDisplay; }
    CHostWnd& Window() { return m_Window; }
    /// Gives the pencil a description of the type and geometry.
    void SetPencil(DWORD typeKey, int geometry);
    /// How many messages of that number the host got.
    size_t Count(UINT message) const;
    /// The pixel point of a map point.
    CPoint Pixel(double x, double y);

    ScopedScriptedUI ui;
    std::vector<ToolMessage> messages;
    /// Called inside the send of every message recorded (null: nothing).
    std::function<void(const ToolMessage&)> onMessage;

private:
    CHostWnd m_Window;
    CPagePlenairView m_View;
    std::unique_ptr<CRecordingToolDisplay> m_pDisplay;
};
