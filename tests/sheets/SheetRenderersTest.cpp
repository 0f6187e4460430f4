// Renderer set-up of sheets: the renderer of each render type, what is kept and reported, the
// renderer factory's components, the record walk of the well thematics, and the map drawn
// with the renderer components.
#include "SheetFixture.h"

#include "platform/com/ComError.h"
#include "platform/com/OleException.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/components/RenderServers.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MapControl.h"
#include "platform/mfc/MapStringToString.h"
#include "platform/win/Window.h"
#include "renderers/AnnotationTextRenderer.h"
#include "renderers/ClassBreaksRenderer.h"
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/PostedTextRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"
#include "renderers/ThematicRenderer.h"
#include "sheets/MoGroupRendererEx.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TableDesc.h"
#include "support/ScriptedUI.h"

#include <typeinfo>

namespace {

constexpr DWORD kAreas = MakeEntityTypeKey(77, 3);
constexpr DWORD kWells = MakeEntityTypeKey(2000, 4);

// The description starts with one render description, the default of type 1. A test that adds
// class breaks to it therefore expects two renderers, and a test that wants a single one removes
// type 1 first.
std::unique_ptr<CEntityDesc> Areas()
{
    auto desc = std::make_unique<CEntityDesc>(kAreas, "Areas", "Areas", 2);
    auto* table = new CTableDesc("Areas");
    table->AddField(CFieldDesc("Depth", mpFieldDouble, 19, 6));
    table->AddField(CFieldDesc("CustomClr", mpFieldLong, 10));
    desc->SetTableDesc(table);
    desc->SetRenderDesc(CRenderDefault());
    return desc;
}

// Data 0 and 1 both span 0 to 100, and datum 2 spans 100 to 200. The map test expects a depth of
// 50 in the colour of datum 1, RGB(200, 0, 0), and not in the colour 0 of datum 0, so the order of
// the data matters.
CRenderClassBreaks DepthClasses()
{
    CRenderClassBreaks classes("Depth classes");
    classes.SetField("Depth", false);
    classes.SetField("Depth", true);
    classes.SetFieldType(mpFieldDouble);
    const COLORREF colours[] = {0, RGB(200, 0, 0), RGB(0, 0, 200)};
    for (int i = 0; i < 3; ++i) {
        CClassBreakDatum datum;
        datum.low = i == 2 ? 100.0 : 0.0;
        datum.high = i == 2 ? 200.0 : 100.0;
        CFillDesc fill;
        fill.SetType(mpFillSolid);
        fill.SetForeColor(colours[i]);
        datum.marker.SetFillDesc(&fill);
        datum.marker.SetLineDesc(nullptr);
        classes.AddDatum(datum);
    }
    return classes;
}

// A renderer of a type this test registers, whose set-up does what the test asks.
class ScriptedRenderer : public CRenderer
{
public:
    // The script is static because the registered maker creates the renderer without arguments,
    // inside SetupRenderers. A test must assign it before that call, as an empty std::function
    // throws when it is called.
    static inline std::function<BOOL(ScriptedRenderer&, CMoGroupRendererEx*)> script;
    BOOL Setup(const CSymbolDesc*, CEntityDesc* entityDesc, CMoRecordset*, CString& folder, int sheetType,
               CMoGroupRendererEx* group, const CTCoordSys* storage, const CTCoordSys* display) override
    {
        // The script runs only after the base preparation has succeeded. What it returns or throws
        // then reaches the sheet as the outcome of this renderer's set-up.
        if (!PrepareSetup(entityDesc, folder, sheetType, storage, display))
            return FALSE;
        return script(*this, group);
    }
};

struct RendererSheet
{
    // The map components are registered before the sheet creates its files. Opening the files for
    // writing gives the tests both a map layer for the renderers and a recordset for AddSquare and
    // AddWell. The checks are EXPECT because ASSERT macros cannot be used in a constructor.
    explicit RendererSheet(std::unique_ptr<CEntityDesc> desc = Areas(), const CTCoordSys* storage = nullptr)
        : doc(folder.String()), m_desc(std::move(desc))
    {
        mo::RegisterMapObjects();
        RegisterRenderServers();
        sheet.SetDocument(&doc);
        name = sheet.MakeObjectGroupName(stDefault, m_desc.get(), nullptr);
        sheet.Create(folder.String().c_str(), name, storage, stDefault);
        EXPECT_TRUE(sheet.CreateFiles(m_desc.get()));
        EXPECT_TRUE(sheet.AccessFiles(mpSheetWrite, nullptr));
    }
    CEntityDesc& Desc() { return *m_desc; }
    short GroupCount()
    {
        // FALSE keeps the driver from releasing the interface when it goes out of scope, as the
        // group still belongs to the sheet.
        CMoGroupRendererEx group(sheet.GetGroupRendererDispatch(), FALSE);
        return group.GetCount();
    }
    IDispatch* LayerRenderer()
    {
        COleDispatchDriver layer(sheet.GetMapLayerDispatch(), FALSE);
        IDispatch* renderer = nullptr;
        layer.GetProperty(10, VT_DISPATCH, &renderer);
        // The reference that came with the property is given back at once. The returned pointer is
        // meant for comparing addresses only and must not be released by the caller.
        if (renderer)
            renderer->Release();
        return renderer;
    }
    void AddSquare(double x, double y, double size, double depth)
    {
        CMoRecordsetEx* records = sheet.Records();
        // The fifth point repeats the first, so the ring is closed. Callers add all their squares
        // and then call StopEditing before the records are read for drawing.
        const tagDPNT2D ring[5] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
        short type = 0;
        std::unique_ptr<COleDispatchDriver> polygon(CLyrDoc::CreateSearchObject(ring, 5, type));
        records->AddNew();
        records->SetValue("SHAPE", polygon->m_lpDispatch);
        records->SetValue("Depth", depth);
        records->Update();
    }
    void AddWell(double x, double y, const char* id, const char* status, const char* op)
    {
        CMoRecordsetEx* records = sheet.Records();
        CMoPoint point;
        ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
        point.SetXYZM(x, y, 0, 0);
        records->AddNew();
        records->SetValue("SHAPE", point.m_lpDispatch);
        records->SetValue("WellId", id);
        records->SetValue("WellStatus", status);
        records->SetValue("Operator", op);
        records->Update();
    }

    // Members are built in this order and destroyed in reverse. The document needs the folder's
    // path when it is built, and the sheet is destroyed before the description, document and
    // folder that it uses.
    ScopedScriptedUI ui;
    ScopedTempFolder folder;
    TestDoc doc;
    std::unique_ptr<CEntityDesc> m_desc;
    TestSheet sheet;
    CString name;
};

} // namespace

TEST(CSheetRenderers, RendererOfEachRenderType)
{
    const std::unique_ptr<CEntityDesc> plain = Areas();
    auto wells = Areas();
    CRenderDefault library;
    CPtSymLibrary symbols;
    // Setting a point symbol library on the default symbol is what turns this copy of Areas into a
    // well library. The assertion below makes sure of it, since the last three cases depend on it.
    library.GetDefaultSymbol()->SetAllPtsSymDesc(&symbols);
    wells->SetRenderDesc(library);
    ASSERT_TRUE(wells->GetDefaultSymbol()->IsWellSymbolLibrary());

    struct Case
    {
        int type;
        const CEntityDesc* desc;
        const std::type_info* cls; // null: no renderer object
        // This is the type the finished renderer reports, which can differ from the type asked
        // for. Asking for 5 gives a renderer of type 1 with the plain description and one of type
        // 2 with the well library.
        int renderType;
    } cases[] = {
        {4, plain.get(), &typeid(CContourRenderer), 4},        {6, plain.get(), &typeid(CFaultRenderer), 6},
        {15, plain.get(), &typeid(CFaultRenderer), 15},        {9, plain.get(), &typeid(CClassBreaksRenderer), 9},
        {12, plain.get(), &typeid(CPostedTextRenderer), 12},   {16, plain.get(), &typeid(CThematicRenderer), 16},
        {17, plain.get(), &typeid(CAnnotationTextRenderer), 17},
        // The factory's types get no renderer object.
        {13, plain.get(), nullptr, 0}, {19, plain.get(), nullptr, 0}, {20, plain.get(), nullptr, 0},
        {21, plain.get(), nullptr, 0}, {23, plain.get(), nullptr, 0}, {25, plain.get(), nullptr, 0},
        // Every other type: the default renderer, or the symbol library with a well library.
        {1, plain.get(), &typeid(CRenderer), 1},               {2, plain.get(), &typeid(CRenderer), 1},
        {5, plain.get(), &typeid(CRenderer), 1},               {18, plain.get(), &typeid(CRenderer), 1},
        {10, plain.get(), &typeid(CRenderer), 1},              {24, plain.get(), &typeid(CRenderer), 1},
        {1, wells.get(), &typeid(CSymbolLibraryRenderer), 2},  {5, wells.get(), &typeid(CSymbolLibraryRenderer), 2},
        {18, wells.get(), &typeid(CSymbolLibraryRenderer), 2},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CRenderer> renderer = CSheet::MakeRenderer(c.type, c.desc);
        // A null result alone could also mean an unknown type, so the type must be recognised as
        // one of the factory's as well.
        if (!c.cls) {
            EXPECT_EQ(renderer, nullptr) << c.type;
            EXPECT_TRUE(CSheet::IsFactoryRenderType(c.type)) << c.type;
            continue;
        }
        ASSERT_NE(renderer, nullptr) << c.type;
        // Through a reference to the polymorphic base, typeid yields the class of the object
        // itself and not CRenderer.
        const CRenderer& made = *renderer;
        EXPECT_EQ(typeid(made), *c.cls) << c.type;
        EXPECT_EQ(renderer->GetRenderType(), c.renderType) << c.type;
    }
    // Pies: the class the pie module registered for type 8.
    std::unique_ptr<CRenderer> pies = CSheet::MakeRenderer(8, plain.get());
    // The class behind type 8 comes from a registration, so only the reported type is checked.
    ASSERT_NE(pies, nullptr);
    EXPECT_EQ(pies->GetRenderType(), 8);
}

TEST(CSheetRenderers, WithoutMapLayerNothingChanges)
{
    RendererSheet s;
    s.Desc().SetRenderDesc(DepthClasses());
    ASSERT_EQ(s.sheet.SetupRenderers(nullptr), 1);
    ASSERT_EQ(s.GroupCount(), 2);
    // Closing the files takes the map layer away. The next set-up must return 0 before it clears
    // anything, so the two renderers from the first set-up stay both in the sheet's list and in
    // the group.
    ASSERT_TRUE(s.sheet.AccessFiles(mpSheetNone, nullptr));
    EXPECT_EQ(s.sheet.SetupRenderers(nullptr), 0);
    EXPECT_EQ(s.sheet.GetRenderers().size(), 2u);
    EXPECT_EQ(s.GroupCount(), 2);
}

TEST(CSheetRenderers, KeepsReadyRenderersInDescriptionOrder)
{
    RendererSheet s;
    s.Desc().SetRenderDesc(DepthClasses());
    CRenderThematic noField; // no class field: fails without a message
    s.Desc().SetRenderDesc(noField);
    // Together with the default and the class breaks there are now four descriptions. The thematic
    // one fails and the contour is switched off, which leaves types 1 and 9.
    CRenderContour disabled;
    disabled.Enable(FALSE);
    s.Desc().SetRenderDesc(disabled);

    ASSERT_EQ(s.sheet.SetupRenderers(nullptr), 1);
    const auto& renderers = s.sheet.GetRenderers();
    ASSERT_EQ(renderers.size(), 2u);
    EXPECT_EQ(renderers[0]->GetRenderType(), 1);
    EXPECT_EQ(renderers[1]->GetRenderType(), 9);
    EXPECT_EQ(s.GroupCount(), 2);
    // The layer gets the group as its one renderer, and the separate renderers are members of that
    // group.
    EXPECT_EQ(s.LayerRenderer(), s.sheet.GetGroupRendererDispatch());
    EXPECT_TRUE(s.ui.Shown().empty());

    // Set up again: rebuilt from nothing.
    ASSERT_EQ(s.sheet.SetupRenderers(nullptr), 1);
    // A set-up that added to the old list would show 4 renderers here.
    EXPECT_EQ(s.sheet.GetRenderers().size(), 2u);
    EXPECT_EQ(s.GroupCount(), 2);
}

TEST(CSheetRenderers, ReportsAndDropsWhatFailedWithoutLeavingItInTheGroup)
{
    // The pie renderer class is put back at the end.
    CRenderer::Maker pies = CRenderer::RegisterRendererClass(8, [] { return std::make_unique<ScriptedRenderer>(); });
    struct Case
    {
        const char* name;
        std::function<BOOL(ScriptedRenderer&, CMoGroupRendererEx*)> script;
        std::string message; // "" : no box
        bool kept;
    } cases[] = {
        {"framework exception after joining the group",
         [](ScriptedRenderer& r, CMoGroupRendererEx* group) -> BOOL {
             // The renderer joins the group before it fails, so the count checked below shows that
             // the sheet takes it out again. The COM error case does the same.
             group->AddRenderer(r.GetInterface());
             AfxThrowOleException(E_FAIL);
         },
         "COleException: ", false},
        {"COM error",
         [](ScriptedRenderer& r, CMoGroupRendererEx* group) -> BOOL {
             group->AddRenderer(r.GetInterface());
             // E_NOTIMPL is 0x80004001, the number expected in the message.
             throw _com_error(E_NOTIMPL);
         },
         "Com Error: 80004001\n", false},
        {"anything else", [](ScriptedRenderer&, CMoGroupRendererEx*) -> BOOL { throw 42; },
         "An Unknown Exception was thrown", false},
        {"set-up with a message",
         [](ScriptedRenderer& r, CMoGroupRendererEx* group) -> BOOL {
             r.AddToGroup(group);
             // A message does not mean failure: the set-up returns TRUE, so the box is shown and
             // the renderer is kept all the same.
             r.AddSetupMessage("File \"x.emf\" not found.");
             return TRUE;
         },
         "File \"x.emf\" not found.", true},
    };
    for (const Case& c : cases) {
        // A new sheet for each case starts with an empty group and an empty record of message
        // boxes, so the counts below belong to this case alone.
        RendererSheet s;
        ScriptedRenderer::script = c.script;
        s.Desc().SetRenderDesc(DepthClasses());
        CRenderPie pies("Pies");
        s.Desc().SetRenderDesc(pies);
        ASSERT_EQ(s.sheet.SetupRenderers(nullptr), 1) << c.name;
        // The default and the class breaks always succeed, which gives 2. The scripted renderer
        // makes it 3 when it is kept.
        EXPECT_EQ(s.sheet.GetRenderers().size(), c.kept ? 3u : 2u) << c.name;
        EXPECT_EQ(s.GroupCount(), c.kept ? 3 : 2) << c.name;
        ASSERT_EQ(s.ui.Shown().size(), 1u) << c.name;
        EXPECT_EQ(std::string(s.ui.Shown()[0].caption), "Renderer Setup");
        const std::string text = s.ui.Shown()[0].text.GetString();
        // Calling rfind with position 0 tests for a prefix. The layer name that follows is not
        // spelled out; the next check looks for the closing quote, the fixed sentence and the
        // reason.
        EXPECT_EQ(text.rfind("Renderer \"Pies\" for entity \"Areas\" on layer \"", 0), 0u) << text;
        EXPECT_NE(text.find("\"\nwas not setup correctly because;\n\n" + c.message), std::string::npos) << text;
    }
    // The loop's own pies is out of scope here, so this is the maker saved at the start. The
    // registration is shared by the whole program, and RendererOfEachRenderType expects the real
    // pie class for type 8.
    CRenderer::RegisterRendererClass(8, pies);
}

TEST(CSheetRenderers, FactoryComponentsJoinTheGroup)
{
    RendererSheet s;
    // Without the default description the factory component is the only member, so index 0 of the
    // group is sure to be it.
    s.Desc().RemoveRenderDesc(1);
    CSymbolDesc factoryMade(13, "Well Symbols");
    s.Desc().SetRenderDesc(factoryMade);
    const CTCoordSys display = [] {
        CTCoordSys system;
        system.initFromEPSG(32631);
        return system;
    }();
    ASSERT_EQ(s.sheet.SetupRenderers(&display), 1);
    EXPECT_TRUE(s.sheet.GetRenderers().empty()); // only the group holds factory components
    ASSERT_EQ(s.GroupCount(), 1);
    CMoGroupRendererEx group(s.sheet.GetGroupRendererDispatch(), FALSE);
    // TRUE makes the driver release the reference that GetRenderer hands out, unlike the group
    // driver above, which only borrows its pointer.
    COleDispatchDriver member(group.GetRenderer(0), TRUE);
    CRecordingDispatch* component = CRecordingDispatch::FromIDispatch(member.m_lpDispatch);
    ASSERT_NE(component, nullptr);
    std::vector<DISPID> order;
    // Calls to other members are ignored. Member 9 is let through although the expected list lacks
    // it, so a call to it would make the test fail.
    for (const auto& call : component->Calls())
        if (call.dispid == 10 || call.dispid == 12 || call.dispid == 11 || call.dispid == 9)
            order.push_back(call.dispid);
    EXPECT_EQ(order, (std::vector<DISPID>{10, 12, 11}));
    // Member 10 is given the folder of the sheet's files, and it has to come before 12 and 11.
    EXPECT_EQ(std::string(component->CallsTo(10)[0].args[0].GetText()), std::string(s.folder.String()));
    EXPECT_EQ(component->CallsTo(12)[0].args.size(), 3u);
}

TEST(CSheetRenderers, FactoryRenderTransformOnlyForArcSDE)
{
    CTCoordSys storage;
    storage.initFromEPSG(4326);
    CTCoordSys display;
    display.initFromEPSG(32631);
    // The sheet is stored in EPSG:4326 but displayed in EPSG:32631, so the component would need a
    // transform while drawing. The sheet's files lie in a local folder, and the component is
    // refused.
    RendererSheet s(Areas(), &storage);
    s.Desc().RemoveRenderDesc(1);
    CSymbolDesc factoryMade(19, "Made");
    s.Desc().SetRenderDesc(factoryMade);
    // The set-up as a whole still returns 1. The refusal shows only in the empty group and in the
    // box, whose caption differs from that of a failed renderer.
    ASSERT_EQ(s.sheet.SetupRenderers(&display), 1);
    EXPECT_EQ(s.GroupCount(), 0);
    ASSERT_EQ(s.ui.Shown().size(), 1u);
    EXPECT_EQ(std::string(s.ui.Shown()[0].text), "Cannot setup Render-time Transform from storage to Display System");
    EXPECT_EQ(std::string(s.ui.Shown()[0].caption), "Error!");
}

TEST(CSheetRenderers, EnabledRenderDescs)
{
    RendererSheet s;
    CEntityDesc& desc = s.Desc();
    // Removing by the type at index 0 until none is left also takes out the default description,
    // so each answer below depends only on what the test adds.
    while (desc.GetRenderDescCount() > 0)
        desc.RemoveRenderDesc(desc.GetRenderDescType(0));
    EXPECT_FALSE(s.sheet.HasEnabledRenderDescs());
    CRenderSpectrum spectrum;
    desc.SetRenderDesc(spectrum);
    // A spectrum description by itself does not count. Class breaks count once they are enabled.
    EXPECT_FALSE(s.sheet.HasEnabledRenderDescs());
    CRenderClassBreaks classes = DepthClasses();
    classes.Enable(FALSE);
    desc.SetRenderDesc(classes);
    EXPECT_FALSE(s.sheet.HasEnabledRenderDescs());
    classes.Enable(TRUE);
    desc.SetRenderDesc(classes);
    EXPECT_TRUE(s.sheet.HasEnabledRenderDescs());
}

TEST(CSheetRenderers, SpecialThematicWalkCountsTrimmedValues)
{
    // The manager is a temporary, and the description used here is a copy that the unique_ptr
    // owns.
    std::unique_ptr<CEntityDesc> wells(CEntityMgr().CopyEntityDesc(kWells));
    ASSERT_NE(wells, nullptr);
    RendererSheet s(std::move(wells));
    // The spaces around OIL must be trimmed, otherwise this record and the fourth would be counted
    // under two keys. The empty values of the second well are counted as NULL.
    s.AddWell(1, 1, "W1", "  OIL ", "Acme");
    s.AddWell(2, 2, "W2", "", "");
    s.AddWell(3, 3, "W3", "GAS", "Acme");
    s.AddWell(4, 4, "W1", "OIL", "Borealis"); // the same well again: the later operator wins
    s.sheet.Records()->StopEditing();

    CSheet::CountMap status{{"NULL", 0}, {"Other", 0}};
    CSheet::CountMap operators{{"NULL", 0}, {"Other", 0}};
    CMapStringToString wellMap;
    ASSERT_EQ(s.sheet.SetupSpecialThematicRendering("WellStatus", &status, 1, "Operator", &operators, &wellMap), 1);
    // Every record is counted, so well W1 adds to OIL twice. The key Other was put in beforehand
    // and stays at 0, as the walk adds new values under their own names.
    EXPECT_EQ(status, (CSheet::CountMap{{"GAS", 1}, {"NULL", 1}, {"OIL", 2}, {"Other", 0}}));
    EXPECT_EQ(operators, (CSheet::CountMap{{"Acme", 2}, {"Borealis", 1}, {"NULL", 1}, {"Other", 0}}));
    CString op;
    ASSERT_TRUE(wellMap.Lookup("W1", op));
    EXPECT_EQ(std::string(op), "Borealis");
    // The map has one entry for each well id, so four records give the three keys W1, W2 and W3.
    EXPECT_EQ(wellMap.GetCount(), 3);

    // Refusals count nothing.
    CSheet::CountMap untouched{{"NULL", 0}};
    // The three refusals are a map of operators without an operator field, no map for the counts,
    // and a field the table does not have. Each returns 0 before any record is counted.
    EXPECT_EQ(s.sheet.SetupSpecialThematicRendering("WellStatus", &untouched, 1, nullptr, &operators, nullptr), 0);
    EXPECT_EQ(s.sheet.SetupSpecialThematicRendering("WellId", nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.sheet.SetupSpecialThematicRendering("NoSuchField", &untouched, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(untouched, (CSheet::CountMap{{"NULL", 0}}));
}

// The map control draws the sheet's layer with the class-breaks component: each square in the
// colour of its depth class.
TEST(CSheetRenderers, MapDrawsTheLayerWithItsRenderers)
{
    RendererSheet s;
    // With the default renderer gone, the colours on the map can come only from the class breaks.
    while (s.Desc().GetRenderDescCount() > 0)
        s.Desc().RemoveRenderDesc(s.Desc().GetRenderDescType(0));
    s.Desc().SetRenderDesc(DepthClasses());
    s.AddSquare(0, 0, 40, 50.0);
    s.AddSquare(50, 0, 40, 150.0);
    s.AddSquare(50, 50, 40, 500.0); // above the classes: the first class takes it
    s.AddSquare(0, 50, 40, -99999.0); // missing: not drawn
    s.sheet.Records()->StopEditing();
    ASSERT_EQ(s.sheet.SetupRenderers(nullptr), 1);

    CHostWnd host;
    ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 100, 100}));
    CMap1 map;
    ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &host, 1));
    ASSERT_TRUE(map.GetLayers().Add(s.sheet.GetMapLayerDispatch()));
    // The extent covers 100 by 100 map units in a control of 100 by 100 pixels, so one unit is
    // about one pixel. The points read below, at 20 and 70, are the centres of the squares.
    map.SetExtentRect(mo::Rect{0.0, 100.0, 100.0, 0.0});
    map.Refresh();
    EXPECT_TRUE(map.DrawErrors().empty());
    // The map point is converted to control pixels first, and the device context is released again
    // before the colour is returned.
    auto pixel = [&map](double x, double y) {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        CDC* dc = map.GetDC();
        const COLORREF c = dc->GetPixel(static_cast<int>(px), static_cast<int>(py));
        map.ReleaseDC(dc);
        return c;
    };
    EXPECT_EQ(pixel(20, 20), RGB(200, 0, 0));
    EXPECT_EQ(pixel(70, 20), RGB(0, 0, 200));
    EXPECT_EQ(pixel(70, 70), RGB(200, 0, 0));
    EXPECT_EQ(pixel(20, 70), map.GetBackColor());
    // The control is a child of the host window, so it is destroyed first.
    map.DestroyWindow();
    host.DestroyWindow();
}

// Annotation texts drawn through the annotation-text component from their records: the text,
// its height in map units, its colour, and a background and border where "UseRect" is set.
TEST(CSheetRenderers, AnnotationTextsFromTheirRecords)
{
    auto desc = std::make_unique<CEntityDesc>(MakeEntityTypeKey(77, 4), "Notes", "Notes", 0);
    auto* table = new CTableDesc("Notes");
    table->AddField(CFieldDesc("Text", mpFieldString, 40));
    for (const char* field : {"Height", "Rotation"})
        table->AddField(CFieldDesc(field, mpFieldDouble, 19, 6));
    for (const char* field : {"CustomClr", "UseRect", "Border", "Fill", "FontStyle", "CharSet"})
        table->AddField(CFieldDesc(field, mpFieldLong, 10));
    desc->SetTableDesc(table);
    // Type 17 is the only render description, as this table is not built by Areas and gets no
    // default. That is why a single renderer is expected.
    desc->SetRenderDesc(CSymbolDesc(17, "Annotation"));
    RendererSheet s(std::move(desc));
    auto add = [&s](double x, double y, const char* text, long rect, long style = 0) {
        CMoRecordsetEx* records = s.sheet.Records();
        CMoPoint point;
        ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
        point.SetXYZM(x, y, 0, 0);
        records->AddNew();
        records->SetValue("SHAPE", point.m_lpDispatch);
        records->SetValue("Text", text);
        // At one map unit to a pixel, a height of 16 gives letters large enough to count their
        // pixels.
        records->SetValue("Height", 16.0);
        records->SetValue("Rotation", 0.0);
        records->SetValue("CustomClr", static_cast<long>(RGB(0, 0, 160)));
        records->SetValue("UseRect", rect);
        records->SetValue("Border", static_cast<long>(RGB(200, 0, 0)));
        // Border and fill colours are stored in every record, including those with UseRect 0, so
        // only the flag decides whether they appear.
        records->SetValue("Fill", static_cast<long>(RGB(255, 255, 0)));
        records->SetValue("FontStyle", style);
        records->Update();
    };
    add(30, 70, "MM", 1);
    add(50, 25, "MM", 0);
    add(75, 70, "MM", 0, 1); // bold
    s.sheet.Records()->StopEditing();
    ASSERT_EQ(s.sheet.SetupRenderers(nullptr), 1);
    ASSERT_EQ(s.sheet.GetRenderers().size(), 1u);

    CHostWnd host;
    ASSERT_TRUE(host.CreateHost("Map host", nullptr, RECT{0, 0, 100, 100}));
    CMap1 map;
    ASSERT_TRUE(map.CreateControl(CMap1::kClassId, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &host, 1));
    ASSERT_TRUE(map.GetLayers().Add(s.sheet.GetMapLayerDispatch()));
    map.SetExtentRect(mo::Rect{0.0, 100.0, 100.0, 0.0});
    map.Refresh();
    // Counts the pixels that match the colour exactly in a window 41 wide and 31 high around the
    // point. Device y grows downwards, so the window reaches 20 pixels above the point and 10
    // below it. The text at (30, 70) is searched at about x 10 to 50 and y 10 to 40, the one at
    // (50, 25) at about y 55 to 85, so neither count picks up the other text.
    auto count = [&map](double x, double y, COLORREF colour) {
        long px = 0, py = 0;
        map.FromMapPoint(x, y, px, py);
        CDC* dc = map.GetDC();
        int found = 0;
        for (int dy = -20; dy <= 10; ++dy)
            for (int dx = -20; dx <= 20; ++dx)
                found += dc->GetPixel(static_cast<int>(px) + dx, static_cast<int>(py) + dy) == colour;
        map.ReleaseDC(dc);
        return found;
    };
    // The limits are low bounds, because the exact number of pixels depends on the font and its
    // smoothing.
    EXPECT_GT(count(30, 70, RGB(0, 0, 160)), 10);
    EXPECT_GT(count(30, 70, RGB(255, 255, 0)), 20);
    EXPECT_GT(count(30, 70, RGB(200, 0, 0)), 10);
    EXPECT_GT(count(50, 25, RGB(0, 0, 160)), 10);
    EXPECT_EQ(count(50, 25, RGB(255, 255, 0)), 0);
    // Both records hold the same text at the same height, so the larger count can come only from
    // the bold style.
    EXPECT_GT(count(75, 70, RGB(0, 0, 160)), count(50, 25, RGB(0, 0, 160)));
    map.DestroyWindow();
    host.DestroyWindow();
}

TEST(CSheetRenderers, ExtendedSetupGoesToTheLastMemberOfTheType)
{
    RendererSheet s;
    CTCoordSys display;
    display.initFromEPSG(32631);
    CSymbolDesc made(21, "Made");
    // The calls go straight to the factory set-up, and each adds one member. The group then holds
    // types 21, 21 and 23, in that order.
    ASSERT_EQ(s.sheet.SetupFactoryRenderer(&made, &s.Desc(), 21, &display), 1);
    ASSERT_EQ(s.sheet.SetupFactoryRenderer(&made, &s.Desc(), 21, &display), 1);
    ASSERT_EQ(s.sheet.SetupFactoryRenderer(&made, &s.Desc(), 23, &display), 1);
    EXPECT_EQ(s.sheet.ExtendedRendererSetup(&made, &s.Desc(), 21, &display), 1);
    // No member of type 9 was added, so there is nothing to extend and the result is 0.
    EXPECT_EQ(s.sheet.ExtendedRendererSetup(&made, &s.Desc(), 9, &display), 0);

    CMoGroupRendererEx group(s.sheet.GetGroupRendererDispatch(), FALSE);
    std::vector<size_t> extended;
    for (short i = 0; i < group.GetCount(); ++i) {
        COleDispatchDriver member(group.GetRenderer(i), TRUE);
        CRecordingDispatch* log = CRecordingDispatch::FromIDispatch(member.m_lpDispatch);
        ASSERT_NE(log, nullptr);
        size_t calls = 0;
        // The comparison adds 1 for a matching call and 0 for any other.
        for (const auto& call : log->Calls())
            calls += call.name == "extendedsetup";
        extended.push_back(calls);
    }
    // Only the second member of type 21 is called. The earlier one of the same type and the last
    // member, of type 23, are left alone.
    EXPECT_EQ(extended, (std::vector<size_t>{0, 1, 0}));
}
