// The ArcObjects view client against a recording component: guards, flags, arrays, creation
// errors and reports; ids that outlive a shutdown against the real component.
#include "formats/ArcObjectsView.h"

#include "RecordingArcObjectsView.h"
#include "display/MapDisplay.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets fresh helpers, but the view they drive is one process-wide instance. Members are
// built in declaration order and destroyed in reverse, so the scripted UI is there before
// recording starts and outlives it. s refers into recording and must stay declared after it.
class ArcObjectsViewTest : public ::testing::Test
{
protected:
    CArcObjectsView& View() { return CArcObjectsView::Instance(); }
    // Makes a handle that carries just an id. No layer is added, so a test can use ids the
    // component never gave out.
    CArcObjectsLayer Layer(DWORD id)
    {
        CArcObjectsLayer layer;
        layer.LayerID(id);
        return layer;
    }

    ScopedScriptedUI ui;
    ScopedRecordingView recording;
    RecordingScript& s = recording.script;
};

// Every call is turned into text so that one table can hold members returning void, flags, numbers
// and strings. A void member yields "-" through the comma operator; where a member has output
// parameters, their values are appended to show whether the guard touched them.
TEST_F(ArcObjectsViewTest, UnsetIdAnswersItsGuardWithoutCallingTheComponent)
{
    ASSERT_TRUE(View().CreateView());
    const CArcObjectsLayer unset;
    // One entry in each array tells "left alone" from "emptied": the expected "01" is a false
    // result followed by a size that is still 1. The id guard therefore comes before the emptying
    // that the same members do for a set id.
    CStringArray a, b;
    a.Add("kept");
    b.Add("kept");
    int brightness = 11, contrast = 12;
    bool flag = false;
    // e1 starts at 1, so the GetLayerExtents case reads "0" for false and then "1.000000" for the
    // untouched output.
    double e1 = 1, e2 = 2, e3 = 3, e4 = 4;
    struct Case
    {
        const char* member;
        std::function<std::string()> call;
        std::string guard;
    };
    const std::vector<Case> cases = {
        {"GetLayerTransparency", [&] { return std::to_string(View().GetLayerTransparency(unset)); }, "0"},
        {"IsTransparencyAvaliable", [&] { return std::to_string(View().IsTransparencyAvaliable(unset)); }, "0"},
        {"SetLayerTransparency", [&] { return View().SetLayerTransparency(unset, 5), std::string("-"); }, "-"},
        {"GetLayerBrightnessContrast",
         [&] { return View().GetLayerBrightnessContrast(unset, &brightness, &contrast),
               std::to_string(brightness) + "," + std::to_string(contrast); },
         "11,12"},
        {"SetLayerBrightnessContrast", [&] { return View().SetLayerBrightnessContrast(unset, 1, 2), std::string("-"); }, "-"},
        {"SetLayerRasterTransparency", [&] { return View().SetLayerRasterTransparency(unset, true, 0), std::string("-"); }, "-"},
        {"AreMapTipsAvaliable", [&] { return std::to_string(View().AreMapTipsAvaliable(unset)); }, "0"},
        {"SetLayerMapTips", [&] { return View().SetLayerMapTips(unset, true), std::string("-"); }, "-"},
        {"GetLayerMapTips", [&] { return std::to_string(View().GetLayerMapTips(unset)); }, "0"},
        {"EditLayerFeatureRendering", [&] { return std::to_string(View().EditLayerFeatureRendering(unset, "", nullptr, 1)); }, "0"},
        {"GetLayerFields", [&] { return std::to_string(View().GetLayerFields(unset, a, b)) + std::to_string(a.GetSize()); }, "01"},
        {"GetLayerPrimaryDisplayField", [&] { return std::string(View().GetLayerPrimaryDisplayField(unset)); }, ""},
        {"SetLayerPrimaryDisplayField", [&] { return View().SetLayerPrimaryDisplayField(unset, "F"), std::string("-"); }, "-"},
        {"GetLayerExtents",
         [&] { return std::to_string(View().GetLayerExtents(unset, e1, e2, e3, e4, "")) + std::to_string(e1); },
         "01.000000"},
        {"GetLayerName", [&] { return std::string(View().GetLayerName(unset)); }, ""},
        {"GetLayerChildren", [&] { return std::to_string(View().GetLayerChildren(unset, "", a)) + std::to_string(a.GetSize()); }, "01"},
        {"GetChildVisible", [&] { return std::to_string(View().GetChildVisible(unset, "c")); }, "0"},
        {"SetChildVisible", [&] { return std::to_string(View().SetChildVisible(unset, "c", true)); }, "0"},
        {"GetChildValid", [&] { return std::to_string(View().GetChildValid(unset, "c")); }, "0"},
        {"IsLayerFeatureLayer", [&] { return std::to_string(View().IsLayerFeatureLayer(unset, "c")); }, "0"},
        {"GetLayerLinearUnitName",
         [&] { return std::string(View().GetLayerLinearUnitName(unset, "", flag)) + std::to_string(flag); }, "0"},
        {"ExportLYR", [&] { return std::to_string(View().ExportLYR(unset, "x.lyr")); }, "0"},
    };
    for (const Case& c : cases) {
        // Cleared for every case, so an entry found afterwards was made by that member and not by
        // an earlier one.
        s.log.clear();
        EXPECT_EQ(c.call(), c.guard) << c.member;
        EXPECT_TRUE(s.log.empty()) << c.member << " called " << (s.log.empty() ? "" : s.log.front());
    }
    // The guards are silent as well: a caller with an unset layer gets a default answer and no
    // message box.
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(ArcObjectsViewTest, FlagsGoOutAsOneAndComeBackAsMinusOne)
{
    ASSERT_TRUE(View().CreateView());
    const CArcObjectsLayer layer = Layer(3);
    EXPECT_TRUE(View().SetChildVisible(layer, "Faults", true));
    View().SetLayerMapTips(layer, true);
    // 0x00FF8040 splits into 0x40 = 64, 0x80 = 128 and 0xFF = 255 from the lowest byte up, which
    // is the order in which the three colour arguments go out.
    View().SetLayerRasterTransparency(layer, true, 0x00FF8040);
    // VARIANT_TRUE is -1, yet the client sends 1 for true. A component that compared its input
    // with VARIANT_TRUE would not see these flags as set.
    EXPECT_EQ(s.flagsIn, (std::vector<VARIANT_BOOL>{1, 1, 1}));
    EXPECT_EQ(s.log[0], "SetChildVisible 3 Faults 1");
    EXPECT_EQ(s.log[2], "SetLayerRasterTransparency 3 1 64 128 255") << "red is the lowest byte";

    // "Is true" wants -1; "not zero" takes any other value.
    s.flag = 1;
    // The component now answers 1. SetChildVisible compares the answer with -1, so 1 counts as a
    // failure and is reported. GetChildVisible and GenerateIdentifyResults below compare the same
    // way, while GetLayerMapTips accepts anything but zero.
    EXPECT_FALSE(View().SetChildVisible(layer, "Faults", false));
    EXPECT_EQ(s.flagsIn.back(), 0);
    // A count of one also shows that the successful SetChildVisible at the start of the test
    // raised no message.
    EXPECT_EQ(ui.CountContaining("scripted failure"), 1u) << "reported under its caption";
    EXPECT_EQ(ui.Shown().back().caption, "SetChildVisible");
    EXPECT_FALSE(View().GetChildVisible(layer, "Faults"));
    EXPECT_TRUE(View().GetLayerMapTips(layer));
    EXPECT_FALSE(View().GenerateIdentifyResults(1, 2, 3, 4));
    EXPECT_EQ(s.log.back(), "GenerateIdentifyResults 0 1 2 3 4");
}

TEST_F(ArcObjectsViewTest, ValuesAndIdsAreWidenedAndCut)
{
    ASSERT_TRUE(View().CreateView());
    // 0xFFFFFFFE has its top bit set, so it tells the two ways of widening apart: as an unsigned
    // id it becomes 4294967294, with sign extension it would become -2.
    const CArcObjectsLayer layer = Layer(0xFFFFFFFE);
    EXPECT_EQ(View().GetLayerTransparency(layer), 5) << "the low 32 bits of the value";
    EXPECT_EQ(s.log.back(), "GetLayerTransparency 4294967294") << "the id goes out with zero high bits";
    int brightness = 0, contrast = 0;
    View().GetLayerBrightnessContrast(layer, &brightness, &contrast);
    EXPECT_EQ(brightness, 5);
    EXPECT_EQ(contrast, -5);
    // A transparency is a signed value, so unlike the id it must keep its sign when widened: -3
    // stays -3.
    View().SetLayerTransparency(layer, -3);
    EXPECT_EQ(s.log.back(), "SetLayerTransparency 4294967294 -3") << "sign-extended";
    double a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(View().GetLayerExtents(layer, a, b, c, d, "child"));
    EXPECT_EQ((std::vector<double>{a, b, c, d}), (std::vector<double>{10, 20, 30, 5}));

    // The last log entry is still the extents call from above, which proves that this call stopped
    // inside the client.
    View().SetLayerPrimaryDisplayField(layer, "");
    EXPECT_EQ(s.log.back(), "GetLayerExtents 4294967294 child") << "an empty field name is not sent";
}

// The component hands field data over as one flat list, with names at even positions and their
// partners at odd ones. The client splits it into two arrays of equal size, so index i in one
// belongs to index i in the other.
TEST_F(ArcObjectsViewTest, ArraysAreEmptiedFirstAndOddPairsRefused)
{
    ASSERT_TRUE(View().CreateView());
    const CArcObjectsLayer layer = Layer(1);
    CStringArray names, values;
    names.Add("old");
    values.Add("old");

    // Three entries leave DEPTH without a partner. The whole list is refused, including the
    // complete pair UWI/String, and the "old" entries are gone too, so a caller never sees stale
    // or half-read data.
    s.array = {"UWI", "String", "DEPTH"};
    EXPECT_FALSE(View().GetLayerFields(layer, names, values)) << "an odd count is not read past its end";
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_EQ(values.GetSize(), 0);

    // Four entries make two pairs: UWI with String at index 0, DEPTH with Double at index 1.
    s.array = {"UWI", "String", "DEPTH", "Double"};
    EXPECT_TRUE(View().GetLayerFields(layer, names, values));
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], "DEPTH");
    EXPECT_EQ(values[1], "Double");

    // Both arrays still hold two entries from the call before, so a total of zero afterwards can
    // only come from emptying them.
    s.nullArray = true;
    EXPECT_FALSE(View().GetIdentifyFieldNameValues(names, values, "L", "F"));
    EXPECT_EQ(names.GetSize() + values.GetSize(), 0) << "both emptied also when the call then fails";
    s.nullArray = false;

    s.array = {};
    EXPECT_FALSE(View().GetLayerChildren(layer, "", names)) << "no children: false";
    s.identifyLayers = {};
    EXPECT_TRUE(View().GetIdentifyLayerNames(names)) << "nothing identified: true, empty";
    EXPECT_EQ(names.GetSize(), 0);
}

TEST_F(ArcObjectsViewTest, CreationFailuresAreShownAndTriedAgain)
{
    // Creation can fail in two ways. Here no component comes into being and the HRESULT is shown
    // in hexadecimal; further down a component is made but reports an error text, which is shown
    // instead.
    recording.FailCreation(E_FAIL);
    EXPECT_FALSE(View().CreateView());
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0], "There was a problem creating the ESRI ArcGIS component: 80004005");
    EXPECT_EQ(ui.Shown()[0].caption, "Error");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Error);

    recording.FailCreation(S_OK);
    s.creationError = "no licence";
    EXPECT_FALSE(View().CreateView());
    EXPECT_EQ(ui.Texts().back(), "There was a problem creating the ESRI ArcGIS component:\nno licence");
    EXPECT_FALSE(View().HasView());
    EXPECT_EQ(s.alive, 0) << "the component that reported the error was given back";
    EXPECT_TRUE(View().CreateView()) << "the next call makes a new one";
    // The two are the component that reported "no licence" and the working one after it; the
    // attempt that ended in E_FAIL made none. The message count below stays at two because success
    // shows nothing.
    EXPECT_EQ(s.made, 2);
    EXPECT_EQ(ui.Texts().size(), 2u);
}

TEST_F(ArcObjectsViewTest, MembersWithoutComponentGuardPassPointerErrors)
{
    // CreateView is deliberately not called in this test, so the view has no component when the
    // members run.
    const CArcObjectsLayer layer = Layer(1);
    EXPECT_FALSE(View().RemoveLayer(layer));
    EXPECT_EQ(View().GetLayerTransparency(layer), 0);
    EXPECT_EQ(View().GetLayerMapTipText(layer, 1, 2, 3), "");
    // A caller of GetLayerName must be ready for an exception when no component exists, unlike
    // with the three members above, which answer with a default.
    try {
        View().GetLayerName(layer);
        FAIL() << "no component: E_POINTER goes to the caller";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_POINTER);
    }
    EXPECT_EQ(s.made, 0) << "none of these creates the component";
    View().GetMapSpatialReferenceString();
    EXPECT_EQ(s.made, 1) << "the spatial-reference members do";
}

TEST_F(ArcObjectsViewTest, FailedCallsBecomeComErrorsWithTheInterfaceId)
{
    ASSERT_TRUE(View().CreateView());
    // From here on the scripted component fails its calls, so each member below shows what it does
    // with an error: throw it, swallow it or report it.
    s.failure = E_INVALIDARG;
    try {
        View().GetLayerName(Layer(1));
        FAIL();
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_INVALIDARG);
        EXPECT_EQ(error.GUID(), IID_IArcObjectsView);
    }
    EXPECT_EQ(View().GetLayerMapTipText(Layer(1), 0, 0, 1), "") << "this member ends on the error";
    View().DrawLayer(nullptr, nullptr, CDRect(), Layer(1));
    RECT rect{0, 10, 0, 10};
    View().Draw(nullptr, &rect, CDRect()); // ends silently
    // Shutdown reports the failure in a message instead of throwing, and drops the component even
    // so. Otherwise a broken component would stay held and block a fresh start.
    View().Shutdown();
    EXPECT_EQ(ui.Shown().back().caption, "ESRI ArcGIS Shutdown Error");
    EXPECT_FALSE(View().HasView());
}

TEST_F(ArcObjectsViewTest, AddLayerChecksValidityAndSetsTheSpatialReference)
{
    CAORasterFileLayerInfo info;
    info.FileName("/data/tile.tif");
    info.SetSpatialReferenceString("EPSG:26915");
    CArcObjectsLayer layer;
    // No CreateView comes first: AddLayer brings the component up itself. The log fixes the order
    // of its steps: add the layer, ask whether id 7 is valid, then set the spatial reference.
    EXPECT_TRUE(View().AddLayer(info, layer));
    EXPECT_EQ(layer.LayerID(), 7u);
    EXPECT_EQ(s.log, (std::vector<std::string>{"AddFileLayer 0 /data/tile.tif", "IsLayerValid 7",
                                               "SetLayerSpatialReferenceString 7 EPSG:26915"}));

    s.log.clear();
    // The false flag is the answer to the validity question, and the text supplies the layer name
    // quoted in the message. A caller that gets false still receives an id and can use it to
    // remove the layer.
    s.flag = VARIANT_FALSE;
    s.text = "Roads";
    CArcObjectsLayer second;
    EXPECT_FALSE(View().AddLayer(info, second));
    EXPECT_EQ(second.LayerID(), 7u) << "the invalid layer stays in the map with its id";
    EXPECT_EQ(ui.Texts().back(), "The Data Source for the layer Roads is invalid.\nThe layer will not be usable.");
    EXPECT_EQ(ui.Shown().back().caption, "Add ESRI ArcGIS Layer");

    s.log.clear();
    s.flag = VARIANT_TRUE;
    EXPECT_TRUE(View().ReloadLayer(info, second));
    EXPECT_EQ(s.log.front(), "ReloadFileLayer 0 /data/tile.tif 7") << "no validity check on reload";
}

TEST_F(ArcObjectsViewTest, DrawPassesRectanglesInTheComponentsOrder)
{
    ASSERT_TRUE(View().CreateView());
    // The component wants left, right, top, bottom, so 1, 3, 200, 100 goes out as 1 200 3 100. The
    // last two values of the map rectangle swap places, 600 500 becoming 500 600, and the layer id
    // comes last.
    RECT device{1, 3, 200, 100}; // left, top, right, bottom
    View().DrawLayer(nullptr, &device, CDRect(1000, 1200, 600, 500), Layer(9));
    EXPECT_EQ(s.log.back(), "DrawLayer 1 200 3 100 1000 1200 500 600 96 9");
    View().DrawLayer(nullptr, nullptr, CDRect(), Layer(9));
    // The single entry is the first DrawLayer; creating the view adds none to this log.
    EXPECT_EQ(s.log.size(), 1u) << "no rectangle: nothing";
}

// The real component: ids are never reused, so one kept across a shutdown names no layer.
TEST(ArcObjectsViewIds, IdKeptAcrossShutdownNamesNoLayer)
{
    ScopedScriptedUI ui;
    // The view instance is shared by the whole process, so a component kept from an earlier test
    // is dropped first. Only then does the registration below decide what the next creation makes.
    CArcObjectsView::Instance().Shutdown();
    RegisterArcObjectsViewComponent();
    CArcObjectsView& view = CArcObjectsView::Instance();
    CAOLYRFileLayerInfo info;
    info.FileName("/nowhere/roads.lyr");
    info.SetUseSpatialReference(FALSE);
    CArcObjectsLayer first;
    // The false result does not mean that nothing was added: the id is set, and the name "roads"
    // is the file name without folder and extension, although no such file needs to exist.
    EXPECT_FALSE(view.AddLayer(info, first)) << "a layer file is never valid";
    ASSERT_FALSE(first.IsUnset());
    EXPECT_EQ(view.GetLayerName(first), "roads");

    view.Shutdown();
    ASSERT_TRUE(view.CreateView());
    EXPECT_EQ(view.GetLayerName(first), "") << "the old id names nothing in the new map";
    // Adding the same file to the new map is the case where a restarted counter would hand out the
    // old id again, and the kept handle would then silently name this layer.
    CArcObjectsLayer second;
    view.AddLayer(info, second);
    EXPECT_NE(second.LayerID(), first.LayerID());
    EXPECT_TRUE(view.RemoveLayer(first)) << "removing what is not there leaves the map as asked";
    // Leaves the shared view without the real component for whichever test runs next.
    view.Shutdown();
}

} // namespace
