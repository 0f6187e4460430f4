// The host of the display tests: a host window that records the display's messages and answers
// its questions, and that forwards the map control's drawing events to the display, as the
// application does; layers with real map-object groups and self-drawing sheets that record
// when they are drawn.
#pragma once

#include "display/MapDisplay.h"
#include "display/MapDisplayEvents.h"
#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/win/Window.h"
#include "renderers/DrainageEllipseSheet.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/FakeClock.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// What happened during a drawing, in order: "before N", "after N", "render NAME",
/// "tracking".
using CallLog = std::vector<std::string>;
CallLog& DrawLog();

/// A self-drawing sheet (a drainage-ellipse sheet) that records each time it is drawn.
class CRecordingSelfSheet : public CDrainageEllipseSheet
{
public:
    using CDrainageEllipseSheet::Render;
    void Render(const CDrawContext& context) override;
    /// The transform of the last drawing.
    double lastWorld[4]{};
    double lastDevice[4]{};
    /// The scale and output rectangles the last drawing came with.
    const CMapScale* lastScale = nullptr;
    bool lastHadOutputRects = false;
    /// When set, drawing throws std::runtime_error("the sheet could not draw") after recording.
    bool fail = false;
};

/// A layer document whose drainage-ellipse groups get recording sheets.
class CDisplayTestDoc : public CLyrDoc
{
public:
    explicit CDisplayTestDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::SetLayerAccess;
    CSheet* CreateSheetObject(DWORD typeKey, SheetType type, bool independence, CArcObjectsLayerInfo* info) override;
};

/// One message the display sent or posted to a host window.
struct HostMessage
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text; // the layer name of 3530
};

/// The display's forwarder of the control's drawing events, recording them in DrawLog; the
/// tracking layer's draw argument is the host's of the moment.
class CRecordingEvents : public CMapDisplayEvents
{
public:
    CRecordingEvents(CMapDisplay& display, CMapScale* scale, const int& trackingDraw)
        : CMapDisplayEvents(display, scale), m_trackingDraw(trackingDraw)
    {
    }
    void BeforeLayerDraw(short index, HDC hDC) override;
    void BeforeTrackingLayerDraw(HDC hDC) override;

private:
    const int& m_trackingDraw;
};

/// The host: its window is the display's parent, host and message window.
class CDisplayHost
{
public:
    explicit CDisplayHost(int width = 400, int height = 300);
    ~CDisplayHost();

    /// Makes the display in the host window and takes its control's drawing events.
    CMapDisplay& MakeDisplay();
    CMapDisplay& Display() { return *m_pDisplay; }
    CHostWnd& Window() { return m_Window; }
    CMapScale& Scale() { return m_Scale; }
    /// Delivers what waits in the queue (posted messages, paints).
    void Pump();
    /// The numbers of the messages received, in order.
    std::vector<UINT> Numbers() const;
    void Clear() { messages.clear(); }

    std::vector<HostMessage> messages;
    /// The name that 3530 answers 1 for.
    std::string activeLayer;
    /// 3528 makes the host repaint, as the application does.
    bool repaintOnDeferredRefresh = true;
    /// The draw argument handed to OnBeforeTrackingLayerDraw.
    int trackingDraw = 1;
    /// Replies to messages that the host does not answer itself (0 for those not listed).
    std::map<UINT, LRESULT> replies;
    /// Called with every message recorded, inside its send (null: nothing).
    std::function<void(const HostMessage&)> onMessage;
    /// As the application does: 3568 updates the changed entities in the selection and 3570
    /// adds the new entity to the selection (answering 1); both are written to this layer
    /// when one is given (not owned; null: the edits stay on the display).
    bool applyEdits = false;
    CLyrDoc* editLayer = nullptr;

private:
    LRESULT ApplyEdit(UINT message, LPARAM lParam);

    CHostWnd m_Window;
    CMapScale m_Scale;
    CPagePlenairView m_View;
    std::unique_ptr<CMapDisplay> m_pDisplay;
    std::unique_ptr<CRecordingEvents> m_pEvents;
};

/// A temporary folder, the scripted interface, a fake clock and clean process objects.
class DisplayTest : public ::testing::Test
{
protected:
    DisplayTest();
    ~DisplayTest() override;

    /// A new layer "name" at write level with the groups given: "points NAME", "lines NAME",
    /// "wells NAME", "faults NAME" (map-object groups; wells and faults of the searchable
    /// catalogue types 2000-4 and 2300-200) or "self" (a recording self-drawing group).
    CDisplayTestDoc& MakeLayer(const std::string& name, const std::vector<std::string>& groups);
    /// Writes a point or a line into the group named group.
    void AddPoint(CLyrDoc& layer, const char* group, double x, double y);
    void AddLine(CLyrDoc& layer, const char* group, const std::vector<std::pair<double, double>>& points);
    CSheet* SheetOf(CLyrDoc& layer, const char* group);
    /// Two layers of three groups each, a ("A") and b ("B"), each with a point in its points
    /// group and a line in its lines group.
    void MakeLayersAB();
    static CTCoordSys Utm15();

    ScopedTempFolder temp;
    ScopedScriptedUI ui;
    ScopedFakeClock clock;
    std::vector<std::unique_ptr<CDisplayTestDoc>> layers;
    CDisplayTestDoc* a = nullptr;
    CDisplayTestDoc* b = nullptr;
};
