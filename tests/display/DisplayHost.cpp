/*
 * Supplies the display tests with a host window that records and answers the display's messages,
 * with layers built from short text specs, and with one draw log that sheets and display events
 * both write to. A test makes a CDisplayHost, calls MakeDisplay to create the display in its
 * window, inserts layers and uses Pump to let waiting messages run. The window handler stores each
 * map message and can apply edits to a layer and the selection. The fixture empties the shared
 * log, process objects and project state before and after each test.
 */
#include "DisplayHost.h"

#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"
#include "layerdocs/ObjectGroupData.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"

#include <filesystem>
#include <stdexcept>

CallLog& DrawLog()
{
    // One log for the whole process, so entries from several sheets and from the display events
    // keep their true order relative to each other.
    static CallLog log;
    return log;
}

void CRecordingSelfSheet::Render(const CDrawContext& context)
{
    // Logged ahead of the failure switch, so a sheet that throws still shows that it was asked to
    // draw.
    DrawLog().push_back("render " + std::string(GetGroupName().GetString()));
    // With no transformation the rectangles of the previous call stay in place, while scale and
    // the output flag are overwritten on each call.
    if (context.trans) {
        context.trans->GetWorldRect(lastWorld[0], lastWorld[1], lastWorld[2], lastWorld[3]);
        context.trans->GetDeviceRect(lastDevice[0], lastDevice[1], lastDevice[2], lastDevice[3]);
    }
    lastScale = context.scale;
    lastHadOutputRects = context.HasOutputRects();
    if (fail)
        throw std::runtime_error("the sheet could not draw");
    CDrainageEllipseSheet::Render(context);
}

CSheet* CDisplayTestDoc::CreateSheetObject(DWORD typeKey, SheetType type, bool independence, CArcObjectsLayerInfo* info)
{
    if (type != stDrainageEllipses)
        return CLyrDoc::CreateSheetObject(typeKey, type, independence, info);
    // The base class is bypassed for this type, so the settings a sheet needs are made here by
    // hand. Other types go to the base unchanged.
    auto* sheet = new CRecordingSelfSheet;
    sheet->SetAOIIndependent(independence);
    sheet->SetSheetType(type);
    sheet->SetDocument(this);
    return sheet;
}

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------
CDisplayHost::CDisplayHost(int width, int height)
{
    // Numbers from 3500 to 3800, both included, are handled as map messages; the rest get default
    // treatment. A message is recorded first, then shown to onMessage, and only then answered, so
    // a callback can still change the reply. The handler captures this, so the host must stay at
    // its address while the window lives.
    m_Window.SetHandler([this](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message < 3500 || message > 3800)
            return wnd.DefWindowProc(message, wParam, lParam);
        HostMessage record{message, wParam, lParam, {}};
        if (message == WM_MAP_IS_LAYER_ACTIVE && wParam)
            record.text = MapMessage::LayerNameOf(wParam);
        messages.push_back(record);
        if (onMessage)
            onMessage(record);
        // Applied edits return here, so a value set in replies for these two messages is not used
        // while applyEdits is on and a display exists.
        if (applyEdits && m_pDisplay && (message == WM_MAP_ENTITIES_CHANGED || message == WM_MAP_ADD_ENTITY))
            return ApplyEdit(message, lParam);
        switch (message) {
        case WM_MAP_IS_LAYER_ACTIVE:
            // The test for an empty name matters: a message without a layer name has empty text,
            // which would otherwise equal an unset activeLayer and answer 1.
            return record.text == activeLayer && !activeLayer.empty() ? 1 : 0;
        case WM_MAP_GET_PAINT_SCALE:
            return MapMessage::ScaleReply(&m_Scale);
        case WM_MAP_DEFERRED_REFRESH:
            if (repaintOnDeferredRefresh && m_pDisplay)
                m_pDisplay->RefreshAll(true);
            return 0;
        default: {
            const auto reply = replies.find(message);
            return reply == replies.end() ? 0 : reply->second;
        }
        }
    });
    m_Window.CreateHost("Map", nullptr, RECT{0, 0, width, height});
    m_View.SetHostWnd(&m_Window);
}

LRESULT CDisplayHost::ApplyEdit(UINT message, LPARAM lParam)
{
    // The edit works on copies, so the entities carried by the message are not the ones handed to
    // the layer or the selection. The layer is updated before the selection; with no editLayer
    // only the selection changes. The reply is 0 for changed entities and 1 for an added one.
    CEntities copies(TRUE);
    if (message == WM_MAP_ENTITIES_CHANGED) {
        for (const CEntity* entity : *MapMessage::EntitiesOf(lParam))
            copies.AddTail(new CEntity(*entity));
        if (editLayer)
            editLayer->UpdateEntities(copies, false);
        m_pDisplay->UpdateEntitiesInSelection(&copies, false);
        return 0;
    }
    copies.AddTail(new CEntity(*MapMessage::EntityOf(lParam)));
    if (editLayer)
        editLayer->AddEntities(copies);
    m_pDisplay->AddEntitiesToSelection(&copies, false);
    return 1;
}

CDisplayHost::~CDisplayHost()
{
    // Reverse order of creation: the events refer to the display, and the display was created in
    // the window.
    m_pEvents.reset();
    m_pDisplay.reset();
    m_Window.DestroyWindow();
}

CMapDisplay& CDisplayHost::MakeDisplay()
{
    // The events hold on to the display they were made for, so they go before it is replaced. A
    // second call destroys the earlier display, and references returned for it become invalid.
    m_pEvents.reset();
    m_pDisplay = std::make_unique<CMapDisplay>(&m_View, &m_Window, 100, WS_CHILD | WS_VISIBLE);
    m_pEvents = std::make_unique<CRecordingEvents>(*m_pDisplay, &m_Scale, trackingDraw);
    m_pEvents->Install();
    return *m_pDisplay;
}

void CDisplayHost::Pump()
{
    MSG msg;
    // The limit of 1000 ends the loop even if messages keep coming, as WM_PAINT does while a
    // window's area stays invalid. The null window handle takes messages for every window of this
    // thread.
    for (int i = 0; i < 1000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        ::DispatchMessage(&msg);
}

std::vector<UINT> CDisplayHost::Numbers() const
{
    std::vector<UINT> numbers;
    for (const HostMessage& m : messages)
        numbers.push_back(m.message);
    return numbers;
}

void CRecordingEvents::BeforeLayerDraw(short index, HDC hDC)
{
    // Written before the base handler runs, so whatever that handler logs while drawing comes
    // after "before 0" for layer 0.
    DrawLog().push_back("before " + std::to_string(index));
    CMapDisplayEvents::BeforeLayerDraw(index, hDC);
}

void CRecordingEvents::BeforeTrackingLayerDraw(HDC hDC)
{
    DrawLog().push_back("tracking");
    // Set again on each pass, ahead of the base handler, so the value is in force when that
    // handler runs.
    SetTrackingDraw(m_trackingDraw);
    CMapDisplayEvents::BeforeTrackingLayerDraw(hDC);
}

// ---------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------
DisplayTest::DisplayTest()
{
    // These are shared by the whole process; clearing them here protects a test from leftovers of
    // code that ran without this fixture.
    CProcessObjects::DestroyAll();
    COVProjectInfo::ClearProject();
    DrawLog().clear();
}

DisplayTest::~DisplayTest()
{
    // Members of a derived fixture, such as its host and display, are already destroyed when this
    // body runs, so no display there outlives its layers. The documents then go before the process
    // objects.
    layers.clear();
    CProcessObjects::DestroyAll();
    COVProjectInfo::ClearProject();
    DrawLog().clear();
}

CTCoordSys DisplayTest::Utm15()
{
    CTCoordSys system;
    system.initFromEPSG(32615);
    return system;
}

// A spec is "self" or a kind, a space and a name. Kinds are wells, faults and lines; anything else
// becomes points. A spec without a space is used whole as the name, since npos + 1 is 0.
CDisplayTestDoc& DisplayTest::MakeLayer(const std::string& name, const std::vector<std::string>& groups)
{
    std::filesystem::create_directory(temp / name);
    const std::string layerFile = temp / (name + "/Layer.vsl");
    auto document = std::make_unique<CDisplayTestDoc>(layerFile);
    EXPECT_TRUE(document->Create(name.c_str(), layerFile.c_str(), nullptr, 3, Utm15()));
    EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, false));
    // Gives each plain group in a layer its own entity type: "points AW" and "lines AF" get (11,
    // 1) and (11, 2). Wells, faults and "self" use fixed keys and take no number.
    WORD minor = 1;
    for (const std::string& group : groups) {
        if (group == "self") {
            CEntityDesc desc(MakeEntityTypeKey(10, 104), "Drainage", "Drainage ellipses", mpPolygon);
            EXPECT_TRUE(document->CreateObjectGroup(stDrainageEllipses, &desc, (name + " self").c_str(), 1, true));
            continue;
        }
        // Wells and faults are of the catalogue's searchable well (2000-4) and fault trace
        // (2300-200) types, which snapping takes too.
        const bool wells = group.rfind("wells ", 0) == 0;
        const bool faults = group.rfind("faults ", 0) == 0;
        const bool lines = faults || group.rfind("lines ", 0) == 0;
        const std::string groupName = group.substr(group.find(' ') + 1);
        const DWORD key = wells ? MakeEntityTypeKey(2000, 4) : faults ? MakeEntityTypeKey(2300, 200) : MakeEntityTypeKey(11, minor++);
        CEntityDesc desc(key, groupName.c_str(), groupName.c_str(), lines ? mpLine : mpPoint);
        auto* table = new CTableDesc;
        table->AddField(CFieldDesc("Name", 8, 40));
        desc.SetTableDesc(table);
        desc.AddRendererSupport(1); // drawn with the type's default symbol
        if (lines) {
            CLineDesc line(0, 0x0000C0, 2);
            desc.GetDefaultSymbol()->SetLineDesc(&line);
        } else {
            CMarkerDesc marker(1);
            CFillDesc fill(1, 0x008000);
            CLineDesc outline(0, 0x000000, 1);
            marker.SetFillDesc(&fill);
            marker.SetLineDesc(&outline);
            marker.SetSize(8.0);
            desc.GetDefaultSymbol()->SetCenterPtSymDesc(&marker);
        }
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, &desc, groupName.c_str(), 1, true));
    }
    layers.push_back(std::move(document));
    // The vector holds pointers, so this reference stays valid when later layers make it grow.
    return *layers.back();
}

CSheet* DisplayTest::SheetOf(CLyrDoc& layer, const char* group)
{
    const std::string wanted = group;
    for (WORD i = 0; i < layer.GetObjectGroupCount(); ++i) {
        CObjectGroupData* data = layer.GetObjectGroup(i);
        const std::string full = data->GetGroupName().GetString();
        // A group name may carry a prefix, so "X-AW" matches "AW". Requiring the dash keeps "W"
        // from matching "AW". The first match wins, and null means there is none.
        if (full == wanted || (full.size() > wanted.size() && full.ends_with("-" + wanted)))
            return data->GetSheet();
    }
    return nullptr;
}

void DisplayTest::AddPoint(CLyrDoc& layer, const char* group, double x, double y)
{
    CSheet* sheet = SheetOf(layer, group);
    // An ASSERT leaves only this helper. The test that called it carries on, with the failure
    // recorded.
    ASSERT_NE(sheet, nullptr) << group;
    std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(sheet->GetEntityDesc()));
    ASSERT_NE(entity, nullptr);
    const XYZPt point{x, y, 0.0};
    // The layer gets a plain pointer and the entity is still freed here on return. An id of 0
    // counts as failure.
    ASSERT_NE(layer.AddEntity(entity.get(), &point, 1), 0u);
}

void DisplayTest::MakeLayersAB()
{
    a = &MakeLayer("A", {"points AW", "lines AF", "self"});
    b = &MakeLayer("B", {"points BW", "lines BF", "self"});
    // Both layers get the same coordinates, with the point at the middle of the line, so they
    // overlap fully and position can't tell them apart. Names join layer and suffix: "A" and "W"
    // give "AW".
    for (CLyrDoc* layer : {a, b}) {
        const std::string name = layer == a ? "A" : "B";
        AddPoint(*layer, (name + "W").c_str(), 400000.0, 3300000.0);
        AddLine(*layer, (name + "F").c_str(), {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
    }
}

void DisplayTest::AddLine(CLyrDoc& layer, const char* group, const std::vector<std::pair<double, double>>& points)
{
    CSheet* sheet = SheetOf(layer, group);
    ASSERT_NE(sheet, nullptr) << group;
    std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(sheet->GetEntityDesc()));
    ASSERT_NE(entity, nullptr);
    // AddEntity takes a pointer and a count, so the pairs are first laid out as one contiguous
    // array with z at 0.
    std::vector<XYZPt> nodes;
    for (const auto& [x, y] : points)
        nodes.push_back(XYZPt{x, y, 0.0});
    ASSERT_NE(layer.AddEntity(entity.get(), nodes.data(), static_cast<long>(nodes.size())), 0u);
}
