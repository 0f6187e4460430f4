// The select-point tool: its hint, the point handed to the client, the error dialog when
// the client cannot take it, and its menu.
#include "tools/MVSelectPoint.h"

#include "ToolsHost.h"
#include "display/MapMessages.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/win/Registry.h"
#include "siblings/cobrant/TCoordSys.h"
#include "support/MemoryRegistry.h"
#include "tools/RegistrationPtErrorDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts by template, because Shown also holds message boxes such as the hint. Each comparison
// adds 0 or 1.
size_t CountDialogs(const ScopedScriptedUI& ui, UINT templateId)
{
    size_t count = 0;
    for (const ShownItem& item : ui.Shown())
        count += item.kind == ShownItem::Kind::Dialog && item.templateId == templateId;
    return count;
}

// Writes the value that IsRegistrationPointHintWanted takes as off; the 3 bytes are "No" and its
// terminator. Call it once a ScopedMemoryRegistry is in place and before the tool is constructed,
// since the constructor is what shows the hint.
void TurnHintOff()
{
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueEx(key, kRegistrationPointHintValue, 0, REG_SZ, reinterpret_cast<const BYTE*>("No"), 3);
    RegCloseKey(key);
}

} // namespace

TEST(CMVSelectPoint, TheHintShowsUntilTurnedOff)
{
    ScopedMemoryRegistry registry;
    ToolsHost host;
    {
        CMVSelectPoint tool(&host.Display());
        EXPECT_EQ(tool.GetDrawToolMode(), 44);
        EXPECT_EQ(host.ui.Shown().size(), 1u);
        EXPECT_EQ(host.ui.Shown()[0].caption, "Hint");
    }
    TurnHintOff();
    CMVSelectPoint tool(&host.Display());
    // The same host has kept its list of shown items, so a count still at 1 means that the second
    // tool added nothing.
    EXPECT_EQ(host.ui.Shown().size(), 1u);
}

TEST(CMVSelectPoint, AClickHandsThePointToTheClientAndEndsTheTool)
{
    ScopedMemoryRegistry registry;
    TurnHintOff();
    ToolsHost host;
    CMVSelectPoint tool(&host.Display());
    CRecordingDispatch* client = CRecordingDispatch::Create("Wizard");
    // The name is bound to the number 12, and the calls are looked up by that number below. The
    // tool itself has to find the member by its name.
    client->DefineName("OnSelectPoint", 12);
    tool.SetCallback(client);
    // Gives up the test's own reference. The pointer is still used below, so it relies on the
    // reference that the tool holds as long as it lives.
    client->Release();

    const CPoint pixel(40, 50);
    double x = 0.0, y = 0.0;
    // The expected point comes from the display's own conversion, so the test does not depend on
    // the scale or origin of the map.
    host.Display().PixelToMap(pixel.x, pixel.y, x, y);
    tool.OnLButtonDown(0x0001, pixel, pixel);
    ASSERT_EQ(client->CountCalls(12), 1u);
    const CRecordingDispatch::Call call = client->CallsTo(12)[0];
    ASSERT_EQ(call.args.size(), 2u);
    EXPECT_DOUBLE_EQ(call.args[0].dblVal, x);
    EXPECT_DOUBLE_EQ(call.args[1].dblVal, y);
    EXPECT_EQ(CountDialogs(host.ui, CRegistrationPtErrorDlg::IDD), 0u);
    // The tool serves for one point: a single click must announce its end exactly once.
    EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 1u);
}

TEST(CMVSelectPoint, AClientWithoutOnSelectPointGetsTheErrorDialog)
{
    ScopedMemoryRegistry registry;
    TurnHintOff();
    // A missing client and a client that lacks the member must end the same way, in the dialog.
    for (const bool withClient : {false, true}) {
        SCOPED_TRACE(withClient ? "client without the member" : "no client");
        ToolsHost host;
        CTCoordSys grid;
        grid.initFromEPSG(27700);
        // The dialog names its rows after the display's system, so without one there would be no
        // axis name to compare.
        host.Display().SetDisplaySystem(&grid);
        CMVSelectPoint tool(&host.Display());
        CRecordingDispatch* client = CRecordingDispatch::Create("Other");
        client->DefineName("SomethingElse", 3);
        if (withClient)
            tool.SetCallback(client);
        // In the run without a client this drops the last reference, as the tool was never given
        // one.
        client->Release();

        CString firstName;
        // The function runs while the dialog is up, the only time its controls can be read, and
        // carries the text out through firstName.
        host.ui.ScriptDialog("Error Sending Coordinate to Registration Wizard!", [&](CDialog& dialog) {
            dialog.GetDlgItemText(CRegistrationPtErrorDlg::IDC_MAP_X_NAME, firstName);
        });
        tool.OnLButtonDown(0x0001, CPoint(40, 50), CPoint(40, 50));
        EXPECT_EQ(CountDialogs(host.ui, CRegistrationPtErrorDlg::IDD), 1u);
        EXPECT_EQ(firstName, grid.getNameX() + ":");
        // The tool ends even though the point was not delivered; it does not wait for a second
        // click.
        EXPECT_EQ(host.Count(WM_MAP_TOOL_TERMINATED), 1u);
    }
}

TEST(CMVSelectPoint, MenuIsTheToolsOwn)
{
    ScopedMemoryRegistry registry;
    TurnHintOff();
    ToolsHost host;
    CMVSelectPoint tool(&host.Display());
    ScopedMenuCapture capture;
    tool.OnContextMenu(&host.Window(), nullptr, CPoint(5, 5), CPoint(5, 5));
    ASSERT_EQ(capture.menus.size(), 1u);
    using Items = std::vector<std::string>;
    // Comparing whole lists fixes the order and the separators as well as the texts, so an added
    // or moved item fails here.
    EXPECT_EQ(capture.menus[0], (Items{"Snap >", "Quit Select Digitizer Registration Point", "-", "Zoom In",
                                        "Zoom Out", "-", "Select Layers...", "Edit Layer Display Attributes..."}));
    EXPECT_EQ(capture.lastSubmenu,
              (Items{"Snap Target...\tCtrl+Shift+T", "-", "Snap Off\tCtrl+Shift+O", "Snap to Node\tCtrl+Shift+N",
                     "Snap to Line\tCtrl+Shift+L", "Join to Endpoint\tCtrl+Shift+J", "-", "Set Snap Radius"}));
}
