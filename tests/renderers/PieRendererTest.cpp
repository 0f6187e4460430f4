// The pie renderers: what they send to "Faldrin.PieRenderer", checked on its call log.
#include "renderers/PieRenderer.h"

#include "RendererTestSupport.h"

#include "platform/com/RecordingDispatch.h"
#include "platform/components/RenderServers.h"
#include "sheets/MoGroupRendererEx.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace pie_renderer_test {

namespace {

using renderer_test::Child;
using renderer_test::Log;
using renderer_test::MethodsSinceClear;
using renderer_test::Number;

// The last value put into dispid of object, as a double.
double Put(IDispatch* object, DISPID dispid)
{
    // The log can hold several puts to the same dispid. Taking the last one gives the value the
    // component ends up with, not an earlier default.
    const auto calls = Log(object)->CallsTo(dispid);
    // A property that was not put reads as -12345, which no expectation here uses, so the
    // comparison fails with a visible number instead of reading from an empty list.
    if (calls.empty() || calls.back().args.empty())
        return -12345.0;
    return Number(calls.back().args.back());
}

// (key, value) pairs added to a number map.
std::vector<std::pair<double, double>> Entries(IDispatch* map)
{
    // Pairs keep the order of the log, so comparing the result with a list also checks the order
    // of the entries. Calls with another number of arguments are passed over.
    std::vector<std::pair<double, double>> entries;
    for (const auto& args : MethodsSinceClear(map, 5, 7))
        if (args.size() == 2)
            entries.emplace_back(Number(args[0]), Number(args[1]));
    return entries;
}

// Builds the one pie that these tests vary by sizing mode and wedge count. The other settings are
// fixed, so each expected number can be traced back to a setter below. Zero wedges gives a pie
// with all its settings but nothing to draw.
CRenderPie Description(int sizingMode, int wedges)
{
    CRenderPie pie;
    pie.SetPieStyle(1);
    pie.SetSizingMode(sizingMode);
    pie.SetSize(12.0, 71);
    pie.SetAngles(10, 350);
    pie.SetFurtherFlag(TRUE);
    pie.SetValue(7);
    // The common scale runs from value 1 at size 3 to value 9 at size 30. Sizing mode 1 sends
    // these two ends as the pairs (1, 3) and (9, 30).
    CPieScale common;
    common.type = 2;
    common.lowValue = 1;
    common.highValue = 9;
    common.lowSize = 3;
    common.highSize = 30;
    pie.SetScale(common);
    for (int i = 0; i < wedges; ++i) {
        CPieWedge wedge(i == 0 ? "Oil" : "Gas");
        CPieScale own;
        own.type = 4; // outside 1 to 3
        wedge.SetScale(own);
        // The second wedge alone carries the flag, so a pie of two wedges covers both settings in
        // one copy.
        wedge.SetFlag(i == 1);
        wedge.SetLimits(5, 6);
        wedge.SetFurther(1.5, 2.5);
        pie.AddWedge(wedge);
    }
    return pie;
}

} // namespace

TEST(CPieRenderer, CopiesThePieIntoTheComponent)
{
    RegisterRenderServers();
    CProportionalPieRenderer renderer;
    EXPECT_EQ(renderer.GetRenderType(), 8);
    EXPECT_EQ(CPieRenderer().GetRenderType(), 1);
    ASSERT_TRUE(renderer.CreateInterface());
    IDispatch* component = renderer.GetInterface();
    ASSERT_NE(Log(component), nullptr);
    EXPECT_STREQ(Log(component)->ClassName(), "Faldrin.PieRenderer");

    const CRenderPie pie = Description(1, 2);
    // CopyPie writes into the component, so CreateInterface has to succeed first.
    ASSERT_TRUE(renderer.CopyPie(pie));
    EXPECT_EQ(Put(component, 2), 2.0);   // pie style 1 -> 2
    EXPECT_EQ(Put(component, 1), 2.0);   // sizing mode 1 -> 2
    EXPECT_EQ(Put(component, 3), 12.0);  // size
    EXPECT_EQ(Put(component, 4), 10.0);
    EXPECT_EQ(Put(component, 5), 350.0);
    IDispatch* symbols = Child(component, 8);
    ASSERT_NE(symbols, nullptr);
    EXPECT_EQ(Log(symbols)->CountCalls(2), 2u); // one wedge symbol each

    for (long i = 0; i < 2; ++i) {
        // FALSE leaves the reference count of symbols alone: the driver only borrows the pointer
        // for the call.
        COleDispatchDriver list(symbols, FALSE);
        IDispatch* symbol = nullptr;
        // InvokeHelper reads its variable arguments by the VTS string, so i has to be a long to
        // match VTS_I4. The returned symbol carries a reference of its own, which the Release at
        // the end of the loop gives back.
        list.InvokeHelper(0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &symbol, VTS_I4, i);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(Put(symbol, 6), 8.0);  // a pie wedge
        EXPECT_EQ(Put(symbol, 35), 7.0); // the pie's value
        // Sizing mode 1: the common scale (type 2 -> mode 5) by the wedge's field.
        IDispatch* sizes = Child(symbol, 30);
        EXPECT_EQ(Put(sizes, 3), 5.0);
        EXPECT_EQ(Entries(sizes), (std::vector<std::pair<double, double>>{{1, 3}, {9, 30}}));
        EXPECT_EQ(Entries(Child(symbol, 31)), (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}}));
        IDispatch* limits = Child(symbol, 32);
        // The flag picks the mode of the limits map: wedge 0 is mapped by field, wedge 1 has the
        // flag and gets 9.
        EXPECT_EQ(Put(limits, 3), i == 1 ? 9.0 : static_cast<double>(kMapField));
        // The limits 5 and 6 become two steps: DBL_MAX from 5 on the low side and 0 at 6.
        EXPECT_EQ(Entries(limits), (std::vector<std::pair<double, double>>{{5, DBL_MAX}, {6, 0}}));
        EXPECT_EQ(Entries(Child(symbol, 33)), (std::vector<std::pair<double, double>>{{1.5, 2.5}}));
        symbol->Release();
    }
}

// The pie component answers every member name, "GetMoDispatch" included, with nothing: the group
// takes the component itself.
TEST(CPieRenderer, SetUpIntoARealGroupRendererIsAddedToIt)
{
    RegisterRenderServers();
    CMoGroupRendererEx group;
    ASSERT_TRUE(group.CreateGroup());
    CEntityDesc wells(MakeEntityTypeKey(2000, 3), "Wells", "Wells", mpPoint);
    const CRenderPie pie = Description(1, 2);
    CPieRenderer renderer;
    CString folder;
    BOOL done = FALSE;
    // The result is assigned inside the macro, so an exception is reported as a failure here and
    // done stays FALSE. Setup makes the component itself; no CreateInterface comes before it.
    EXPECT_NO_THROW(done = renderer.Setup(&pie, &wells, nullptr, folder, 2, &group, nullptr, nullptr));
    EXPECT_TRUE(done);
    ASSERT_EQ(group.GetCount(), 1);
    // The qualified name calls the base class's GetRenderer whatever the derived class declares.
    // TRUE makes the driver release the returned reference when it goes out of scope.
    COleDispatchDriver member(group.CMoGroupRenderer::GetRenderer(0), TRUE);
    EXPECT_EQ(member.m_lpDispatch, renderer.GetInterface());
}

TEST(CPieRenderer, SizingModesAndTranslations)
{
    RegisterRenderServers();
    struct Case
    {
        int sizingMode;
        double mapMode;
        std::vector<std::pair<double, double>> sizes;
    };
    // Mode 2 takes each wedge's own scale (type outside 1-3: map mode 2); any other mode one size.
    for (const Case& c : {Case{2, 2.0, {{0, 0}, {100, 10}}}, Case{0, 1.0, {{0, 12}}}, Case{5, 1.0, {{0, 12}}}}) {
        // A new renderer for each case keeps the puts of one sizing mode out of the log read for
        // the next.
        CProportionalPieRenderer renderer;
        ASSERT_TRUE(renderer.CreateInterface());
        ASSERT_TRUE(renderer.CopyPie(Description(c.sizingMode, 1)));
        COleDispatchDriver list(Child(renderer.GetInterface(), 8), FALSE);
        IDispatch* symbol = nullptr;
        list.InvokeHelper(0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &symbol, VTS_I4, 0L);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(Put(Child(symbol, 30), 3), c.mapMode) << c.sizingMode;
        EXPECT_EQ(Entries(Child(symbol, 30)), c.sizes) << c.sizingMode;
        symbol->Release();
        // Sizing modes 0, 1 and 2 are sent as 1, 2 and 3; a mode outside them, such as 5, is sent
        // as -1.
        EXPECT_EQ(Put(renderer.GetInterface(), 1), c.sizingMode == 2 ? 3.0 : c.sizingMode == 0 ? 1.0 : -1.0);
    }
    // The value 2 is refused without a second argument but gives 3 when that argument is 0, so the
    // accepted range depends on the call.
    EXPECT_EQ(CPieRenderer::TranslateEnum(2), -1);
    EXPECT_EQ(CPieRenderer::TranslateEnum(1), 2);
    EXPECT_EQ(CPieRenderer::TranslateEnum(2, 0), 3);
    EXPECT_EQ(CPieRenderer::TranslateEnum(-1, 0), -1);
}

TEST(CPieRenderer, NoWedgesNoRenderer)
{
    RegisterRenderServers();
    CEntityDesc desc(MakeEntityTypeKey(10, 1), "Wells", "Wells", 0);
    CString directory;
    CProportionalPieRenderer renderer;
    const CRenderPie empty = Description(1, 0);
    // Setup fails for want of wedges only after it has made the component and put the render type,
    // so a FALSE result still leaves an interface behind.
    EXPECT_FALSE(renderer.Setup(&empty, &desc, nullptr, directory, 0, nullptr, nullptr, nullptr));
    ASSERT_NE(renderer.GetInterface(), nullptr);
    EXPECT_EQ(Log(renderer.GetInterface())->CountCalls(2), 0u); // nothing copied
    EXPECT_EQ(Put(renderer.GetInterface(), 6), 8.0);             // the render type was set
    auto made = CRenderer::MakeRegistered(8);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRenderType(), 8);
}

} // namespace pie_renderer_test
