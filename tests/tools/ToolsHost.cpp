/*
 * Stands in for the map window and the user interface around a tool, turning what the tool does
 * into plain records a test can compare. Creation and join requests are stored by the display,
 * window messages by the host's handler, and popup menus as lists of text. A message or a point or
 * polyline is stored before its callback runs, so the callback already finds it in the record.
 */
#include "ToolsHost.h"

#include "display/MapWnd.h"
#include "platform/win/Menu.h"
#include "siblings/entivel/EntivelTypes.h"

void CRecordingToolDisplay::CreatePolylineEntity(const CTXYZPts& points, int close, double elevation)
{
    Creation c;
    c.kind = "polyline";
    c.points = points;
    c.close = close;
    c.elevation = elevation;
    created.push_back(c);
    if (onCreated)
        onCreated(c);
}

void CRecordingToolDisplay::CreatePolygonEntity(const CTXYZPts& points, int close)
{
    Creation c;
    c.kind = "polygon";
    c.points = points;
    c.close = close;
    created.push_back(c);
}

void CRecordingToolDisplay::CreatePointEntity(const CXYZPt& point)
{
    Creation c;
    c.kind = "point";
    c.points.Add(point);
    created.push_back(c);
    if (onCreated)
        onCreated(c);
}

void CRecordingToolDisplay::JoinEntities(CEntity* first, int firstEnd, CEntity* second, int secondEnd, WORD flags,
                                         const CTXYZPts* between)
{
    Creation c;
    // A null first entity is recorded under its own kind, and a null between leaves the points
    // empty.
    c.kind = first ? "join" : "join without entity";
    if (between)
        c.points = *between;
    c.joinFlags = flags;
    c.firstIndex = firstEnd;
    c.secondIndex = secondEnd;
    c.hasSecond = second != nullptr;
    created.push_back(c);
}

ToolsHost::ToolsHost()
{
    m_Window.SetHandler([this](CHostWnd&, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        messages.push_back(ToolMessage{message, wParam, lParam});
        if (onMessage)
            onMessage(messages.back());
        return 0;
    });
    m_Window.CreateHost("Host", nullptr, RECT{0, 0, 300, 300});
    m_View.SetHostWnd(&m_Window);
    m_pDisplay = std::make_unique<CRecordingToolDisplay>(&m_View, &m_Window, 100, WS_CHILD | WS_VISIBLE);
    m_pDisplay->SetFixedFullExtent(300, 0, 300, 0);
    // Drops whatever arrived while the window and display were being set up, so Count starts from
    // zero for the test.
    messages.clear();
}

ToolsHost::~ToolsHost()
{
    // The display goes before the window it was built on; left to member destruction, it would
    // outlive that window.
    m_pDisplay.reset();
    m_Window.DestroyWindow();
}

void ToolsHost::SetPencil(DWORD typeKey, int geometry)
{
    CEntityDesc desc(typeKey, "Pencil", "", geometry);
    m_pDisplay->SetPencilEntityDesc(&desc);
}

size_t ToolsHost::Count(UINT message) const
{
    size_t count = 0;
    for (const ToolMessage& m : messages)
        count += m.message == message;
    return count;
}

CPoint ToolsHost::Pixel(double x, double y)
{
    long px = 0, py = 0;
    m_pDisplay->MapToPixel(x, y, px, py);
    return CPoint(px, py);
}

namespace {

// Suffixes are added in a fixed order, so a grayed submenu "Zoom" reads "Zoom > [grayed]". A
// failed item count is -1, which skips the loop and gives an empty list.
std::vector<std::string> ItemsOf(HMENU menu)
{
    std::vector<std::string> items;
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            items.push_back("-");
            continue;
        }
        char text[256] = {};
        ::GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        std::string item = text;
        if (state & MF_POPUP)
            item += " >";
        if (state & MF_GRAYED)
            item += " [grayed]";
        if (state & MF_CHECKED)
            item += " [checked]";
        items.push_back(item);
    }
    return items;
}

} // namespace

ScopedMenuCapture::ScopedMenuCapture() : m_previous(AfxSetUserInterface(this)) {}

ScopedMenuCapture::~ScopedMenuCapture()
{
    AfxSetUserInterface(m_previous);
}

MessageBoxAnswer ScopedMenuCapture::ShowMessageBox(const MessageBoxRequest& request)
{
    return m_previous ? m_previous->ShowMessageBox(request) : MessageBoxAnswer{request.defaultId, false};
}

void ScopedMenuCapture::RunModalDialog(CDialog& dialog)
{
    if (m_previous)
        m_previous->RunModalDialog(dialog);
}

// The items are copied to text during the call, so the record does not depend on the menu handle
// afterwards. Returning 0 means no command was chosen.
UINT ScopedMenuCapture::ChoosePopupMenuCommand(const PopupMenuRequest& request)
{
    menus.push_back(ItemsOf(request.menu));
    // Looks only at the item in position 0; lastSubmenu is emptied when that item opens no
    // submenu.
    HMENU sub = ::GetSubMenu(request.menu, 0);
    lastSubmenu = sub ? ItemsOf(sub) : std::vector<std::string>{};
    return 0;
}
