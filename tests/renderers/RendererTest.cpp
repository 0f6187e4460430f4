// The renderer base and the specialised renderers against their components: what each one
// sends, by DISPID, and how set-up fails.
#include "platform/com/Bstr.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/components/RenderServers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "renderers/AnnotationObjectRenderer.h"
#include "renderers/AnnotationTextRenderer.h"
#include "renderers/ClassBreaksRenderer.h"
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/PostedTextRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"
#include "renderers/ThematicRenderer.h"
#include "sheets/MoGroupRendererEx.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TableDesc.h"
#include "platform/mfc/Exception.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace renderer_tests {

namespace {

// A call as text: "put 4 I2:1", "get 5", "call 10(BSTR:dir)".
std::string Describe(const CRecordingDispatch::Call& call)
{
    // Each argument is shown as type tag and text, because the text alone hides the type: I2:1 and
    // I4:1 would both read "1". VARIANT_TRUE converts to "-1", so a true flag shows as BOOL:-1. A
    // value that cannot be turned into a string shows as "?".
    auto value = [](const COleVariant& v) {
        COleVariant text;
        std::string shown = SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)) ? text.GetText().str() : "?";
        const char* type = v.vt == VT_I2 ? "I2" : v.vt == VT_I4 ? "I4" : v.vt == VT_R8 ? "R8" : v.vt == VT_BOOL ? "BOOL"
            : v.vt == VT_BSTR ? "BSTR" : v.vt == VT_DISPATCH ? "DISPATCH" : "OTHER";
        // Objects have no stable text, so whatever the conversion gave is replaced with the fixed
        // word "obj".
        if (v.vt == VT_DISPATCH)
            shown = "obj";
        return std::string(type) + ":" + shown;
    };
    std::string out;
    // Puts are tested first and return at once, so the get and method branches below never see
    // them. Each argument follows after a space, as in "put 1 BSTR:Text".
    if (call.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        out = "put " + std::to_string(call.dispid);
        for (const COleVariant& arg : call.args)
            out += " " + value(arg);
        return out;
    }
    // A call flagged as both get and method is shown as a "call", because only a pure property get
    // stops here.
    if ((call.flags & DISPATCH_PROPERTYGET) && !(call.flags & DISPATCH_METHOD))
        return "get " + std::to_string(call.dispid);
    out = "call " + std::to_string(call.dispid) + "(";
    // The comma goes before every argument but the first, so a call without arguments gives "call
    // 11()".
    for (size_t i = 0; i < call.args.size(); ++i)
        out += (i ? "," : "") + value(call.args[i]);
    return out + ")";
}

// The calls logged by a recording object, in the order they were made. An object that is not a
// recording one gives an empty list, so callers check for null or for a minimum size before they
// index into it.
std::vector<std::string> Trace(IDispatch* object)
{
    std::vector<std::string> calls;
    if (CRecordingDispatch* recording = CRecordingDispatch::FromIDispatch(object))
        for (const auto& call : recording->Calls())
            calls.push_back(Describe(call));
    return calls;
}

// The sub-object at a DISPID (fetched without logging a get on the parent's behalf twice).
IDispatch* Child(IDispatch* object, DISPID dispid, long index = -1)
{
    // An index of zero or more is sent as one VT_I4 argument of a method call, which is how list
    // items are fetched. The default of -1 sends no argument and makes the call a property get.
    VARIANT arg;
    VariantInit(&arg);
    DISPPARAMS params{};
    if (index >= 0) {
        arg.vt = VT_I4;
        arg.lVal = index;
        params.rgvarg = &arg;
        params.cArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    // The object is dereferenced directly, so it must not be null. In a chain such as
    // Child(Child(text, 18), 3) each inner step has to exist.
    object->Invoke(dispid, IID_NULL, 0, index >= 0 ? DISPATCH_METHOD : DISPATCH_PROPERTYGET, &params, &result,
                   nullptr, nullptr);
    // The HRESULT is not looked at. The result starts as VT_EMPTY, so a call that hands back no
    // object ends here with null.
    if (result.vt != VT_DISPATCH)
        return nullptr;
    result.pdispVal->Release(); // the parent keeps its sub-objects alive
    return result.pdispVal;
}

bool Contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Shared set-up for the renderer tests: registered components, a created group, and a description
// of an entity type with geometry type 2. The tests change desc before calling Setup when they
// need another geometry.
struct Fixture
{
    Fixture()
    {
        // The components are registered before the group is created and before a test sets up a
        // renderer, so both can find them.
        mo::RegisterMapObjects();
        RegisterRenderServers();
        EXPECT_TRUE(group.CreateGroup());
        desc.SetGeometryType(2);
        auto* table = new CTableDesc();
        // This field is what makes the base renderer send "put 3 BSTR:IsPartial" for the polygon
        // description.
        table->AddField(CFieldDesc("IsPartial", mpFieldLong));
        // The two names differ only in case. The class breaks tests expect the conditions to use
        // "VALUE".
        table->AddField(CFieldDesc("VALUE", "Value", mpFieldDouble));
        desc.SetTableDesc(table);
        // Shows up in the traces as BOOL:-1 at the entity flag's DISPID.
        desc.SetEntityFlag(TRUE);
    }
    // Runs the renderer's set-up with the fixture's description and group. The defaults stand for
    // a folder sheet (type 0) without coordinate systems. An MFC exception becomes a test failure
    // and FALSE, so the caller's own assertion still runs and the cause is printed with it.
    BOOL Setup(CRenderer& renderer, const CSymbolDesc* render, int sheetType = 0, const CTCoordSys* storage = nullptr,
               const CTCoordSys* display = nullptr, CString folder = "/data/layer")
    {
        try {
            return renderer.Setup(render, &desc, nullptr, folder, sheetType, &group, storage, display);
        } catch (CException* e) {
            // The buffer starts zeroed and one byte less than its size is passed on, so the text
            // stays terminated.
            char text[512] = "";
            e->GetErrorMessage(text, 511);
            // MFC exceptions are thrown as pointers and are released with Delete. The message has
            // been copied out by then.
            e->Delete();
            ADD_FAILURE() << "set-up threw: " << text;
            return FALSE;
        }
    }
    // Declared first and therefore destroyed last, so the scripted UI is still in place while the
    // group and the description go away.
    ScopedScriptedUI ui;
    CMoGroupRendererEx group;
    CEntityDesc desc{MakeEntityTypeKey(2000, 1), "Areas", "", 2};
};

// Builds a coordinate system from its definition; init returns 0 on success. EXPECT is used
// because a fatal ASSERT cannot be used in a function that returns a value.
CTCoordSys System(const char* definition)
{
    CTCoordSys system;
    EXPECT_EQ(system.init(definition), 0) << definition;
    return system;
}

} // namespace

TEST(CRenderer, SetupMessagesAreKeptOnceAndListedWithLineFeeds)
{
    CRenderer renderer;
    EXPECT_EQ(std::string(renderer.GetSetupMessages()), "");
    renderer.AddSetupMessage("File \"a.emf\" not found.");
    renderer.AddSetupMessage("Could not create renderer interface.");
    renderer.AddSetupMessage("File \"a.emf\" not found.");
    const std::string text = renderer.GetSetupMessages().GetString();
    // The repeated file message appears once. The order is not the order of adding: "Could not..."
    // was added second but is listed first, and every message, the last included, ends with a line
    // feed.
    EXPECT_EQ(text, "Could not create renderer interface.\nFile \"a.emf\" not found.\n");
}

TEST(CRenderer, ConvertLengthOnlyBetweenMapLengths)
{
    Fixture f;
    CRenderer renderer;
    // Without a display unit nothing is converted.
    EXPECT_DOUBLE_EQ(renderer.ConvertLength(10.0, mpFeet), 10.0);
    const CTCoordSys display = System("EPSG:32631"); // metres
    CRenderDefault render;
    ASSERT_TRUE(f.Setup(renderer, &render, 0, nullptr, &display));
    // Only feet and kilometres change here, because the display system is in metres: 10 ft *
    // 0.3048 = 3.048 and 2 km = 2000. Points, pixels and map units are not lengths on the map and
    // pass through, metres already match, and zero stays zero.
    struct Case
    {
        double size;
        int unit;
        double expected;
    } cases[] = {{0.0, mpFeet, 0.0}, {10.0, mpPoints, 10.0}, {10.0, mpPixels, 10.0}, {10.0, mpMapUnits, 10.0},
                 {10.0, mpMeters, 10.0}, {10.0, mpFeet, 3.048}, {2.0, mpKilometers, 2000.0}};
    // Compared with a tolerance, since the converted values are products of floating-point
    // factors.
    for (const Case& c : cases)
        EXPECT_NEAR(renderer.ConvertLength(c.size, c.unit), c.expected, 1e-9) << c.size << " in " << c.unit;
}

// Checks the exact start of the conversation with the base component. The order is type, data
// directory, shape type, entity flag and then display system; the specialised renderers repeat the
// first four steps under their own DISPIDs.
TEST(CRenderer, CommonSetupRoadByDispid)
{
    Fixture f;
    CRenderDefault render;
    const CTCoordSys display = System("EPSG:32631");
    CRenderer renderer;
    ASSERT_TRUE(f.Setup(renderer, &render, 0, nullptr, &display));
    const std::vector<std::string> calls = Trace(renderer.GetInterface());
    // The checks below index up to calls[4], so a shorter trace has to stop the test here.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0], "put 4 I2:1");
    EXPECT_EQ(calls[1], "call 10(BSTR:/data/layer)");
    EXPECT_EQ(calls[2], "put 6 I4:2");
    EXPECT_EQ(calls[3], "put 8 BOOL:-1");
    // The display system reaches the component (three text records).
    EXPECT_EQ(calls[4].rfind("call 12(BSTR:", 0), 0u) << calls[4];
    // A polygon description with "IsPartial" names it.
    EXPECT_TRUE(Contains(calls, "put 3 BSTR:IsPartial"));
    // A successful set-up adds one renderer to the group, and group indexes count from 0.
    EXPECT_EQ(f.group.GetCount(), 1);
    EXPECT_EQ(renderer.GetGroupIndex(), 0);
    EXPECT_EQ(renderer.GetShapeType(), 2);
}

TEST(CRenderer, DataDirectoryOnlyForFolderSheets)
{
    // Types 0, 1 and 8 send the directory. The others must still set up successfully, only without
    // that call. Each round has its own fixture, so neither the group nor the log carries over
    // from the previous sheet type.
    for (int sheetType : {0, 1, 2, 3, 5, 8, 9}) {
        Fixture f;
        CRenderDefault render;
        CRenderer renderer;
        ASSERT_TRUE(f.Setup(renderer, &render, sheetType));
        const bool expected = sheetType == 0 || sheetType == 1 || sheetType == 8;
        EXPECT_EQ(Contains(Trace(renderer.GetInterface()), "call 10(BSTR:/data/layer)"), expected) << sheetType;
    }
}

// Covers the four outcomes for a storage and a display system: transformed by the component,
// refused because of the sheet type, refused because the systems do not fit together, and skipped
// because they are equal.
TEST(CRenderer, RenderTransformBranches)
{
    const CTCoordSys geographic = System("EPSG:4326");
    const CTCoordSys utm = System("EPSG:32631");
    CTCoordSys local;
    // A relative system has no tie to a place on earth, so it cannot be transformed to the UTM
    // system below.
    local.initRelative();
    {
        // Transformable systems on an ArcSDE sheet: six records to DISPID 9.
        Fixture f;
        CRenderDefault render;
        CRenderer renderer;
        EXPECT_TRUE(f.Setup(renderer, &render, 5, &geographic, &utm, "<SDE>"));
        const auto calls = CRecordingDispatch::FromIDispatch(renderer.GetInterface())->CallsTo(9);
        ASSERT_EQ(calls.size(), 1u);
        // Name, WKT and units of the storage system, then the same three of the display system.
        EXPECT_EQ(calls[0].args.size(), 6u);
        EXPECT_TRUE(f.ui.Shown().empty());
    }
    {
        // The same systems on a folder sheet cannot be transformed at render time.
        Fixture f;
        CRenderDefault render;
        CRenderer renderer;
        EXPECT_FALSE(f.Setup(renderer, &render, 0, &geographic, &utm));
        ASSERT_EQ(f.ui.Shown().size(), 1u);
        EXPECT_EQ(std::string(f.ui.Shown()[0].text), "Cannot setup Render-time Transform from storage to Display System");
        EXPECT_EQ(std::string(f.ui.Shown()[0].caption), "Error!");
        // A refused set-up must not leave the renderer in the group.
        EXPECT_EQ(f.group.GetCount(), 0);
    }
    {
        Fixture f;
        CRenderDefault render;
        CRenderer renderer;
        // The sheet type would allow a transform here, so the refusal comes from the systems
        // themselves. That is why the message has a second paragraph that the folder sheet case
        // lacks.
        EXPECT_FALSE(f.Setup(renderer, &render, 5, &local, &utm, "<SDE>"));
        ASSERT_EQ(f.ui.Shown().size(), 1u);
        EXPECT_EQ(std::string(f.ui.Shown()[0].text),
                  "Cannot setup Render-time Transform from storage to Display System\n\nCoordinate systems are not "
                  "compatible!");
    }
    {
        // Equal systems need no check at all.
        Fixture f;
        CRenderDefault render;
        CRenderer renderer;
        // Sheet type 0 refused two different systems above, so success here shows that equal
        // systems are recognised first. No transform is sent to DISPID 9 either.
        EXPECT_TRUE(f.Setup(renderer, &render, 0, &utm, &utm));
        EXPECT_EQ(CRecordingDispatch::FromIDispatch(renderer.GetInterface())->CountCalls(9), 0u);
    }
}

TEST(CRenderer, MissingComponentIsASetupMessage)
{
    Fixture f;
    CScopedProgID none("Faldrin.Renderer", [](IUnknown**) -> HRESULT { return REGDB_E_CLASSNOTREG; });
    CRenderDefault render;
    CRenderer renderer;
    // The missing class is reported by a FALSE result and a kept message, not by an exception,
    // which the fixture would turn into a failure.
    EXPECT_FALSE(f.Setup(renderer, &render));
    EXPECT_EQ(renderer.GetInterface(), nullptr);
    EXPECT_EQ(std::string(renderer.GetSetupMessages()), "Could not create renderer interface.\n");
}

// The settings every specialised renderer sends to its own component.
TEST(RendererFamily, CommonSettingsReachTheirOwnComponents)
{
    // One row for each renderer. The functions build a new renderer and a matching description for
    // every round. The numbers are the expected render type followed by DISPIDs in the order of
    // the fields below; "annotation object" reads as type 18, type put at 1, shape put at 2,
    // directory call at 4, flag put at 50 and transform call at 3.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<CRenderer>()> make;
        std::function<std::unique_ptr<CSymbolDesc>()> render;
        int type;
        DISPID typeId, shapeId, directoryId, flagId;
        DISPID transformId = DISPID_UNKNOWN; ///< none: the component has no render transform
    };
    // The fault renderer has two rows because one class serves types 6 and 15, chosen by its
    // constructor argument. The grid row leaves out the last value and so keeps DISPID_UNKNOWN.
    const Case cases[] = {
        {"annotation object", [] { return std::make_unique<CAnnotationObjectRenderer>(); },
         [] { return std::make_unique<CSymbolDesc>(18); }, 18, 1, 2, 4, 50, 3},
        {"annotation text", [] { return std::make_unique<CAnnotationTextRenderer>(); },
         [] { return std::make_unique<CSymbolDesc>(17); }, 17, 1, 3, 5, 50, 4},
        {"class breaks", [] { return std::make_unique<CClassBreaksRenderer>(); },
         [] { return std::make_unique<CRenderClassBreaks>(); }, 9, 1, 3, 6, 50, 5},
        {"contour", [] { return std::make_unique<CContourRenderer>(); },
         [] { return std::make_unique<CRenderContour>(); }, 4, 1, 5, 8, 50, 7},
        {"fault 6", [] { return std::make_unique<CFaultRenderer>(6); },
         [] { return std::make_unique<CRenderFault>(); }, 6, 1, 7, 11, 9, 10},
        {"fault 15", [] { return std::make_unique<CFaultRenderer>(15); },
         [] { return std::make_unique<CRenderFault>(); }, 15, 1, 7, 11, 9, 10},
        {"grid", [] { return std::make_unique<CGridRenderer>(); }, [] { return std::make_unique<CRenderGrid>(); }, 5,
         1, 24, 25, 50},
        {"symbol library", [] { return std::make_unique<CSymbolLibraryRenderer>(); },
         [] { return std::make_unique<CRenderDefault>(); }, 2, 1, 6, 9, 7, 8},
        {"posted text", [] { return std::make_unique<CPostedTextRenderer>(); },
         [] { return std::make_unique<CRenderPostText>(); }, 12, 1, 4, 6, 50, 5},
        {"thematic", [] { return std::make_unique<CThematicRenderer>(); },
         [] { return std::make_unique<CRenderThematic>(); }, 16, 1, 5, 8, 50, 7},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::unique_ptr<CRenderer> renderer = c.make();
        std::unique_ptr<CSymbolDesc> render = c.render();
        EXPECT_EQ(renderer->GetRenderType(), c.type) << c.name;
        // The result is not checked. The test needs only a created component and its first four
        // calls, whatever the rest of the set-up makes of the nearly empty description.
        f.Setup(*renderer, render.get());
        ASSERT_NE(renderer->GetInterface(), nullptr) << c.name;
        const std::vector<std::string> calls = Trace(renderer->GetInterface());
        ASSERT_GE(calls.size(), 4u) << c.name;
        // The type has to arrive as a short (I2), while the shape type below goes out as a long
        // (I4).
        EXPECT_EQ(calls[0], "put " + std::to_string(c.typeId) + " I2:" + std::to_string(c.type)) << c.name;
        EXPECT_EQ(calls[1], "call " + std::to_string(c.directoryId) + "(BSTR:/data/layer)") << c.name;
        EXPECT_EQ(calls[2], "put " + std::to_string(c.shapeId) + " I4:2") << c.name;
        // The entity flag reaches every component, through the overridden slot or by name.
        EXPECT_EQ(calls[3], "put " + std::to_string(c.flagId) + " BOOL:-1") << c.name;
        // The render transform goes to the component's own method; without one nothing is sent.
        CString name, wkt, units;
        // One system serves as both storage and display, because only the method that receives the
        // records matters here, not the transform itself.
        ASSERT_TRUE(System("EPSG:4326").createTextRecords(name, wkt, units));
        renderer->SetRenderTransform(name, wkt, units, name, wkt, units);
        // The second trace contains the first, so the difference in length is what
        // SetRenderTransform sent: one call, or none for a component without the method.
        const std::vector<std::string> after = Trace(renderer->GetInterface());
        if (c.transformId == DISPID_UNKNOWN) {
            EXPECT_EQ(after.size(), calls.size()) << c.name;
        } else {
            ASSERT_EQ(after.size(), calls.size() + 1) << c.name;
            // rfind with position 0 works as a "starts with" test. The records are long, so a
            // failure prints only the first 20 characters.
            EXPECT_EQ(after.back().rfind("call " + std::to_string(c.transformId) + "(", 0), 0u)
                << c.name << ": " << after.back().substr(0, 20);
        }
    }
}

// Three kinds of renderer share one group. The indexes are read after the last set-up, so the test
// also shows that later additions do not shift earlier ones.
TEST(RendererFamily, GroupIndexIsTheGroupsAnswer)
{
    Fixture f;
    CRenderDefault first;
    CRenderer base;
    ASSERT_TRUE(f.Setup(base, &first));
    CAnnotationTextRenderer text;
    CSymbolDesc annotation(17);
    ASSERT_TRUE(f.Setup(text, &annotation));
    CClassBreaksRenderer breaks;
    CRenderClassBreaks classes;
    ASSERT_TRUE(f.Setup(breaks, &classes));
    EXPECT_EQ(base.GetGroupIndex(), 0);
    EXPECT_EQ(text.GetGroupIndex(), 1);
    EXPECT_EQ(breaks.GetGroupIndex(), 2);
    EXPECT_EQ(f.group.GetCount(), 3);
}

TEST(CAnnotationTextRenderer, BindsTheAnnotationFields)
{
    Fixture f;
    CAnnotationTextRenderer renderer;
    CSymbolDesc annotation(17);
    ASSERT_EQ(f.Setup(renderer, &annotation), 1);
    IDispatch* text = Child(renderer.GetInterface(), 2);
    ASSERT_NE(text, nullptr);
    // The whole trace is compared, so an extra, missing or reordered call fails. The puts bind
    // table fields by name, and the gets fetch the sub-objects that are checked one by one below.
    const std::vector<std::string> expected = {
        "put 6 I4:2", "get 26", "put 2 BSTR:Text", "put 4 BSTR:FontName", "get 16", "get 27", "get 28", "get 29",
        "put 3 BSTR:JustAlign", "get 15", "get 19", "get 18"};
    EXPECT_EQ(Trace(text), expected);
    // A colour map: the mode goes to DISPID 7, the field name to 1, and one entry is added by
    // method 9. The maps at 16 and 28 follow the same pattern with mode 3, field 1 and method 5.
    EXPECT_EQ(Trace(Child(text, 26)),
              (std::vector<std::string>{"call 11()", "put 7 I4:1073741825", "put 1 BSTR:CustomClr", "call 9(R8:0,I4:0)"}));
    EXPECT_EQ(Trace(Child(text, 16)),
              (std::vector<std::string>{"call 7()", "put 3 I4:1073741825", "put 1 BSTR:Height", "call 5(R8:0,R8:0)"}));
    EXPECT_EQ(Trace(Child(text, 28)),
              (std::vector<std::string>{"call 7()", "put 3 I4:268435457", "put 1 BSTR:FontStyle", "call 5(R8:0,I4:0)"}));
    // Here a field is compared with a value: the operator goes to DISPID 5, the field to 1 and the
    // value to 2. Operators have the high bit set and so print as negative longs; -2147483641 is
    // 0x80000007.
    EXPECT_EQ(Trace(Child(text, 15)),
              (std::vector<std::string>{"put 5 I4:-2147483641", "put 1 BSTR:UseRect", "put 2 I4:0"}));
    IDispatch* line = Child(text, 19);
    EXPECT_EQ(Trace(line), (std::vector<std::string>{"put 1 I4:5", "put 6 I4:0", "put 5 I4:0", "get 4", "get 2"}));
    // The border colour map lies two levels below the line symbol, and the fill's map further down
    // lies at the same depth below DISPID 18 of the text.
    IDispatch* border = Child(Child(line, 2), 3);
    EXPECT_EQ(Trace(border), (std::vector<std::string>{"call 11()", "put 7 I4:268435457", "put 1 BSTR:Border",
                                                       "call 9(R8:0,I4:-99999)"}));
    IDispatch* fill = Child(Child(text, 18), 3);
    EXPECT_EQ(Trace(fill), (std::vector<std::string>{"call 11()", "put 7 I4:268435457", "put 1 BSTR:Fill",
                                                     "call 9(R8:0,I4:-99999)"}));
}

namespace {

// Builds a description with count adjoining classes. Class i runs from 10*i to 10*i + 10 with size
// 4 + i, so class 2 covers 20 to 30 with size 6, and values in a trace can be led back to their
// class.
CRenderClassBreaks Breaks(int fieldType, int count, int hiddenIndex = -1)
{
    CRenderClassBreaks desc;
    desc.SetField("Value", false);
    desc.SetField("VALUE", true);
    desc.SetFieldType(fieldType);
    // ConvertLength leaves map units alone, so sizes can be expected exactly as they are set here.
    desc.SetSizeUnits(mpMapUnits);
    for (int i = 0; i < count; ++i) {
        CClassBreakDatum datum;
        datum.low = i * 10.0;
        datum.high = i * 10.0 + 10.0;
        datum.size = 4.0 + i;
        // The default of -1 matches no index, so no class is hidden unless the test asks for it.
        datum.hideOnPoints = i == hiddenIndex;
        datum.marker.SetStyle(1);
        CFillDesc fill;
        fill.SetType(1);
        fill.SetForeColor(RGB(10 * i, 0, 0));
        datum.marker.SetFillDesc(&fill);
        CLineDesc line;
        line.SetColor(RGB(0, 0, 10 * i));
        datum.marker.SetLineDesc(&line);
        desc.AddDatum(datum);
    }
    return desc;
}

// One trace for each class the renderer wrote. The number of items is taken from the calls to
// DISPID 2 of the list; each item is then fetched by index through method 0, and its condition is
// the object at 20.
std::vector<std::vector<std::string>> Conditions(IDispatch* component)
{
    std::vector<std::vector<std::string>> conditions;
    IDispatch* list = Child(component, 2);
    CRecordingDispatch* recording = CRecordingDispatch::FromIDispatch(list);
    // Read once before the loop, so fetching items cannot change the number of rounds. Without a
    // recording list the count is 0 and the result is empty.
    const size_t count = recording ? recording->CountCalls(2) : 0;
    for (size_t i = 0; i < count; ++i)
        conditions.push_back(Trace(Child(Child(list, 0, static_cast<long>(i)), 20)));
    return conditions;
}

} // namespace

TEST(CClassBreaksRenderer, ConditionsOfTheClasses)
{
    Fixture f;
    CClassBreaksRenderer renderer;
    const CRenderClassBreaks desc = Breaks(5, 4);
    ASSERT_EQ(f.Setup(renderer, &desc), 1);
    const auto conditions = Conditions(renderer.GetInterface());
    // Four data give three conditions. The first has a single value and no range; the other two
    // carry the bounds of data 2 and 3, 20 to 30 and 30 to 40. The last one has its own operator,
    // 0x8000000A instead of 0x80000012.
    ASSERT_EQ(conditions.size(), 3u);
    EXPECT_EQ(conditions[0], (std::vector<std::string>{"put 5 I4:-2147483646", "put 1 BSTR:VALUE", "put 2 R8:-99999"}));
    EXPECT_EQ(conditions[1], (std::vector<std::string>{"put 5 I4:-2147483630", "put 1 BSTR:VALUE", "put 2 R8:20",
                                                       "put 3 R8:30"}));
    EXPECT_EQ(conditions[2], (std::vector<std::string>{"put 5 I4:-2147483638", "put 1 BSTR:VALUE", "put 2 R8:30",
                                                       "put 3 R8:40"}));
}

TEST(CClassBreaksRenderer, EdgeCases)
{
    {
        // One datum: an empty class list and a successful set-up.
        Fixture f;
        CClassBreaksRenderer renderer;
        const CRenderClassBreaks desc = Breaks(5, 1);
        EXPECT_EQ(f.Setup(renderer, &desc), 1);
        EXPECT_TRUE(Conditions(renderer.GetInterface()).empty());
        EXPECT_EQ(f.group.GetCount(), 1);
    }
    {
        // An integer field: the first class's value is a long.
        Fixture f;
        CClassBreaksRenderer renderer;
        const CRenderClassBreaks desc = Breaks(3, 3);
        ASSERT_EQ(f.Setup(renderer, &desc), 1);
        // Index 2 is the put of the value. Field type 5 sends the same -99999 as R8.
        EXPECT_EQ(Conditions(renderer.GetInterface())[0][2], "put 2 I4:-99999");
    }
    {
        // Points: a hidden class is left out; the last written is not the description's last.
        Fixture f;
        // Replaces the fixture's polygon type and has to happen before Setup.
        f.desc.SetGeometryType(0);
        CClassBreaksRenderer renderer;
        const CRenderClassBreaks desc = Breaks(5, 4, 3);
        ASSERT_EQ(f.Setup(renderer, &desc), 1);
        const auto conditions = Conditions(renderer.GetInterface());
        ASSERT_EQ(conditions.size(), 2u);
        // Datum 3 is hidden, so the list ends with datum 2. That one keeps the operator of a
        // middle class, 0x80000012, and does not take over the closing one.
        EXPECT_EQ(conditions[1], (std::vector<std::string>{"put 5 I4:-2147483630", "put 1 BSTR:VALUE", "put 2 R8:20",
                                                           "put 3 R8:30"}));
        IDispatch* item = Child(Child(renderer.GetInterface(), 2), 0, 1);
        const auto calls = Trace(item);
        EXPECT_EQ(calls[0], "get 20");
        EXPECT_TRUE(Contains(calls, "put 6 I4:0"));
        EXPECT_TRUE(Contains(calls, "put 7 I4:5")); // marker style 1 maps to 5
        // Item 1 was made from datum 2, so both size maps end with an entry of 4 + 2 = 6.
        EXPECT_EQ(Trace(Child(item, 16)).back(), "call 5(R8:0,R8:6)");
        EXPECT_EQ(Trace(Child(item, 17)).back(), "call 5(R8:0,R8:6)");
    }
}

TEST(CClassBreaksRenderer, OnlyTheFirstColourBindsCustomColour)
{
    Fixture f;
    CClassBreaksRenderer renderer;
    const CRenderClassBreaks desc = Breaks(5, 3);
    ASSERT_EQ(f.Setup(renderer, &desc), 1);
    IDispatch* first = Child(Child(renderer.GetInterface(), 2), 0, 0);
    IDispatch* second = Child(Child(renderer.GetInterface(), 2), 0, 1);
    // The path 19, 2, 3 leads from the class's symbol to a colour map. The first class binds it to
    // the CustomClr field; the second has mode 1 and no such field, which the last check confirms.
    EXPECT_TRUE(Contains(Trace(Child(Child(Child(first, 19), 2), 3)), "put 1 BSTR:CustomClr"));
    EXPECT_TRUE(Contains(Trace(Child(Child(Child(second, 19), 2), 3)), "put 7 I4:1"));
    EXPECT_FALSE(Contains(Trace(Child(Child(Child(second, 19), 2), 3)), "put 1 BSTR:CustomClr"));
}

TEST(CSymbolLibraryRenderer, EntityFlagAndSymbolLibraryComponent)
{
    Fixture f;
    f.desc.SetGeometryType(0);
    CSymbolLibraryRenderer renderer;
    CRenderDefault render;
    f.Setup(renderer, &render);
    CRecordingDispatch* component = CRecordingDispatch::FromIDispatch(renderer.GetInterface());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(std::string(component->ClassName()), "SymbolLibraryRender.Renderer");
    // DISPID 7 is this component's slot for the entity flag. Exactly one call means that the flag
    // is not sent a second time by another route.
    EXPECT_EQ(component->CountCalls(7), 1u);
}

} // namespace renderer_tests
