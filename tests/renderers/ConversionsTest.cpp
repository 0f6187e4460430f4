// What the contour, fault, grid and symbol-library renderers give their components.
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"

#include "RendererTestSupport.h"
#include "platform/com/OleFont.h"
#include "siblings/entivel/GeoZGrid.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SymbolLibrary.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace renderer_test;

namespace {

// Runs Setup with the arguments these tests share and passes its result straight back, so a test
// can expect either success or failure. The folder string lives only for this call.
BOOL SetUpRenderer(CRenderer& renderer, const CSymbolDesc& desc, CEntityDesc& entity)
{
    CString folder = "/nowhere";
    return renderer.Setup(&desc, &entity, nullptr, folder, 3, nullptr, nullptr, nullptr);
}

// Turns the out parameter of GetSetupMessages into a return value, so a test can compare the text
// in one expression. It is also used after a Setup that returned false, so messages must survive a
// failure.
CString Messages(CRenderer& renderer)
{
    CString text;
    renderer.GetSetupMessages(text);
    return text;
}

// Base description for the contour tests: index contours in red with weight 3, regular ones in
// blue with weight 1. It turns no labels on; each test adds the fonts and switches it needs. The Z
// column is given by its long name, so it resolves only against an entity such as the one from
// ContourEntity().
CRenderContour Contours()
{
    CRenderContour desc;
    desc.SetZColumnName("Elevation");
    desc.SetIndexMinZ(0.0);
    desc.SetIndexDeltaZ(100.0);
    desc.SetIndexColor(RGB(200, 0, 0));
    desc.SetIndexWeight(3);
    desc.SetRegularColor(RGB(0, 0, 200));
    desc.SetRegularWeight(1);
    // Spacing and multiplier are sent as one product: 20 x 5 gives the 100 expected on the label
    // condition.
    desc.SetRegularLabelDeltaZ(20.0);
    desc.SetRegularLabelMultiplier(5.0);
    return desc;
}

// The field is called ELEV but has the long name "Elevation". The descriptions use the long name
// and the tests expect "ELEV" in the components, which proves the translation from one to the
// other.
CEntityDesc ContourEntity()
{
    CEntityDesc entity = MakeEntity(1, {"ELEV"});
    entity.GetTableDesc()->GetField(0)->SetLongName("Elevation");
    return entity;
}

} // namespace

// Covers the split into an index and a regular class, with labels on the regular contours alone.
// No index label font is set, and that is enough for the component to get no index labels.
TEST(CContourRenderer, ClassesWithoutIndexLabelsAndWithRegularLabels)
{
    CRenderContour desc = Contours();
    desc.SetLabelRegularContours(true);
    CTextAttributes font;
    font.SetTextColor(RGB(0, 90, 0));
    font.SetHeight(8.0);
    font.SetUnits(6);
    // The font is handed over by address, so it is declared in the test body, where it outlives
    // Setup.
    desc.SetRegularLabelFontInfo(&font);
    desc.SetRegularLabelDigits(2);
    CEntityDesc entity = ContourEntity();
    CContourRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));

    // The pointer is borrowed: the test never releases it and uses it only while the renderer is
    // in scope.
    IDispatch* component = renderer.GetInterface();
    EXPECT_EQ(Log(component)->CountCalls(4), 0u); // no index labels
    IDispatch* classes = Child(component, 2);
    // An assertion rather than an expectation, because the two Item calls below need both classes
    // to be there.
    ASSERT_EQ(Methods(classes, 2).size(), 2u);
    IDispatch* index = Item(classes, 0);
    IDispatch* regular = Item(classes, 1);

    IDispatch* condition = Child(index, 20);
    // The literal is above the largest 32-bit signed value, so it must be cast to LONG before the
    // comparison; it becomes -2147483636.
    EXPECT_EQ(PutLong(condition, 5), static_cast<LONG>(0x8000000Cu));
    EXPECT_EQ(Put(condition, 1).GetText(), "ELEV");
    // Contours() sets a minimum and a step but no maximum, and DBL_MAX is what the condition then
    // carries. The 100 in the next check is the step.
    EXPECT_EQ(Number(Put(condition, 3)), DBL_MAX);
    EXPECT_EQ(Number(Put(condition, 4)), 100.0);
    // Only the index class gets this value; on the regular class it must stay unset, not merely be
    // zero.
    EXPECT_FALSE(WasPut(Child(regular, 20), 5));

    // Each class's colour follows the record colour; its labels' colours are constants.
    const OneEntryMap indexColour = ColorMap(Path(index, {19, 2, 3}));
    EXPECT_EQ(indexColour.mode, 0x40000001);
    EXPECT_EQ(indexColour.value, RGB(200, 0, 0));
    const OneEntryMap regularColour = ColorMap(Path(regular, {19, 2, 3}));
    EXPECT_EQ(regularColour.mode, 0x40000001);
    EXPECT_EQ(regularColour.value, RGB(0, 0, 200));
    EXPECT_EQ(SizeMap(Path(index, {19, 4})).value, 3.0);

    // Regular labels hang under member 3 of the component, index labels under member 4, as the
    // spectrum test shows.
    IDispatch* text = Path(component, {3, 2});
    EXPECT_EQ(PutLong(text, 6), 2);
    EXPECT_EQ(Put(text, 2).GetText(), "ELEV");
    // The two label digits become the precision of a printf format: 2 gives "%.2f". With no digits
    // set, the spectrum test expects "%.0f".
    EXPECT_EQ(Put(text, 5).GetText(), "%.2f");
    EXPECT_EQ(SizeMap(Child(text, 16)).value, 8.0);
    const OneEntryMap labelColour = ColorMap(Path(text, {18, 3}));
    EXPECT_EQ(labelColour.mode, 1);
    EXPECT_EQ(labelColour.value, RGB(0, 90, 0));
    EXPECT_EQ(Number(Put(Child(text, 20), 4)), 100.0); // 20 x 5
}

// With a spectrum, the red and blue of Contours() no longer decide the line colours: both classes
// must carry the same two-datum map, bound to the Z field.
TEST(CContourRenderer, SpectrumColoursTheLinesOfBothClasses)
{
    CRenderContour desc = Contours();
    desc.SetUsesSpectrum(TRUE);
    // The spectrum names its field by the long name too, and it must reach the colour map as
    // "ELEV".
    desc.GetSpectrumAttributes()->SetField("Elevation");
    desc.GetSpectrumAttributes()->AddDatum(CSpectrumDatum(0.0, RGB(0, 0, 255)));
    desc.GetSpectrumAttributes()->AddDatum(CSpectrumDatum(500.0, RGB(255, 0, 0)));
    CTextAttributes font;
    // Setting a font, even one with default attributes, is what makes the index labels appear
    // here; no separate switch is set.
    desc.SetIndexLabelFont(&font);
    CEntityDesc entity = ContourEntity();
    CContourRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    IDispatch* classes = Child(renderer.GetInterface(), 2);
    for (long i = 0; i < 2; ++i) {
        IDispatch* colours = Path(Item(classes, i), {19, 2, 3});
        EXPECT_EQ(PutLong(colours, 7), 0x1000002) << i;
        EXPECT_EQ(Put(colours, 1).GetText(), "ELEV");
        // One entry per datum: 0 and 500 are both ordinary values, so neither is taken out of the
        // list as an out-of-range colour.
        EXPECT_EQ(MethodsSinceClear(colours, 9, 11).size(), 2u) << i;
    }
    EXPECT_EQ(Put(Path(renderer.GetInterface(), {4, 2}), 5).GetText(), "%.0f");
}

// Checks how the fault type field is found, which render type honours the reverse line style, and
// how the decoration spacing is worked out. Each case builds its own description, entity and
// renderer, so no messages carry over from one case to the next.
TEST(CFaultRenderer, TypeFieldReverseStyleAndDecorations)
{
    const struct
    {
        int renderType;
        bool namedField;
        // Every case asks for style 2 below. Render type 6 passes it on, while type 15 must send 0
        // instead.
        long reverseStyle;
    } cases[] = {{6, false, 2}, {6, true, 2}, {15, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.renderType << " " << c.namedField);
        CRenderFault desc(c.renderType);
        CLineDesc line(0, RGB(0, 0, 0), 2);
        desc.SetLineDesc(&line);
        desc.SetReverseLineStyle(2);
        // Differs from the weight 2 of the line itself, so the 4.0 expected on the normal
        // decoration can only come from this setting.
        desc.SetNormalLineWeight(4);
        // Spacing is divided by the divisor: 50 / 2 gives 25 on the normal side, and 30 with a
        // divisor of 0 stays 30 on the reverse side.
        desc.GetNormal().divisor = 2.0;
        desc.GetNormal().spacing = 50.0;
        desc.GetReverse().divisor = 0.0;
        desc.GetReverse().spacing = 30.0;
        // With only a NAME field there is nothing to match, and the classes are expected to fall
        // back to the field name "Type".
        CEntityDesc entity = c.namedField ? MakeEntity(1, {"FTYPE"}) : MakeEntity(1, {"NAME"});
        if (c.namedField)
            entity.GetTableDesc()->GetField(0)->SetLongName("Type (Normal,Reverse)");
        // Description and renderer are given the same render type; the renderer must still report
        // it after Setup.
        CFaultRenderer renderer(c.renderType);
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        EXPECT_EQ(renderer.GetRenderType(), c.renderType);

        IDispatch* component = renderer.GetInterface();
        IDispatch* classes = Child(component, 3);
        const char* field = c.namedField ? "FTYPE" : "Type";
        EXPECT_EQ(Put(Child(Item(classes, 0), 20), 1).GetText(), field);
        EXPECT_EQ(Put(Child(Item(classes, 0), 20), 2).GetText(), "Normal");
        EXPECT_EQ(Put(Child(Item(classes, 1), 20), 2).GetText(), "Reverse");
        // The third class is checked by this value alone, since it stands for neither "Normal" nor
        // "Reverse".
        EXPECT_EQ(PutLong(Child(Item(classes, 2), 20), 5), 0);

        IDispatch* normal = Child(component, 4);
        IDispatch* reverse = Child(component, 5);
        // The decorations under members 4, 5 and 6 are numbered 0, 1 and 2, in the same order as
        // the classes above.
        EXPECT_EQ(PutLong(normal, 7), 0);
        EXPECT_EQ(PutLong(reverse, 7), 1);
        EXPECT_EQ(PutLong(Child(component, 6), 7), 2);
        EXPECT_EQ(SizeMap(Path(normal, {6, 19, 4})).value, 4.0);
        EXPECT_EQ(PutLong(Path(reverse, {6, 19}), 1), c.reverseStyle);
        EXPECT_EQ(SizeMap(Child(normal, 4)).value, 25.0);
        // A divisor of 0 counts as 1, and says so.
        EXPECT_EQ(SizeMap(Child(reverse, 4)).value, 30.0);
        // The whole text is compared, so the message must appear exactly once and the normal
        // side's divisor of 2 must add nothing.
        EXPECT_EQ(Messages(renderer), "The reverse decoration spacing divisor is 0; 1 is used.\n");
    }
}

// With no line description the fault gets line style 5, while both decorations still draw with
// style 0, width 1 and black. The reverse style 3 asked for here must therefore have no effect.
TEST(CFaultRenderer, WithoutALineTheDecorationsDrawThinSolidBlack)
{
    CRenderFault desc(6);
    desc.SetReverseLineStyle(3);
    CEntityDesc entity = MakeEntity(1);
    CFaultRenderer renderer(6);
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    IDispatch* component = renderer.GetInterface();
    EXPECT_EQ(PutLong(Path(component, {2, 19}), 1), 5); // the fault itself: no line
    for (DISPID side : {4, 5}) {
        IDispatch* line = Path(component, {side, 6, 19});
        EXPECT_EQ(PutLong(line, 1), 0) << side;
        EXPECT_EQ(SizeMap(Child(line, 4)).value, 1.0) << side;
        EXPECT_EQ(ColorMap(Path(line, {2, 3})).value, 0.0) << side;
    }
}

// Pins the limit at which a spectrum is filled up: 197 datums are expanded to 200 entries, while
// 198 go through one by one. The map's mode differs between the two as well.
TEST(CGridRenderer, ShortSpectraAreInterpolatedAndTheGridGoesByHandle)
{
    for (int datums : {197, 198}) {
        SCOPED_TRACE(datums);
        CRenderGrid desc;
        desc.SetSpectrumDisplay(TRUE);
        desc.SetUsesSpectrum(TRUE);
        desc.SetDisplayMode(1);
        CLineDesc line(0, RGB(0, 0, 0), 1);
        desc.SetLineDesc(&line);
        CSpectrumAttributes* spectrum = desc.GetSpectrumAttributes();
        spectrum->SetOption1(6);
        spectrum->SetFlag(TRUE);
        for (int i = 0; i < datums; ++i)
            spectrum->AddDatum(CSpectrumDatum(i, RGB(i % 256, 0, 0)));
        // Declared before the renderer, so it is destroyed after it; the renderer holds only a
        // plain pointer to the grid.
        CGeoZGrid grid;
        grid.Define(2, 2, 0.0, 0.0, 10.0, 10.0, 0.0);
        CEntityDesc entity = MakeEntity(2);
        CGridRenderer renderer;
        // Must be set before Setup, which puts the grid's handle on the component.
        renderer.m_pGrid = &grid;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        IDispatch* component = renderer.GetInterface();
        const COleVariant handle = Put(component, 8);
        // The type is asserted first because lVal is valid only for VT_I4. A 64-bit pointer would
        // not fit in it, so the component gets a handle that FromHandle turns back into the same
        // grid.
        ASSERT_EQ(handle.vt, VT_I4);
        EXPECT_EQ(CGeoZGrid::FromHandle(handle.lVal), &grid);
        // Compared with zero rather than one, since a true VARIANT_BOOL is -1.
        EXPECT_TRUE(Number(Put(component, 11)) != 0.0);
        IDispatch* colours = Child(component, 2);
        EXPECT_EQ(Methods(colours, 9).size(), datums == 197 ? 200u : 198u);
        EXPECT_EQ(PutLong(colours, 7), datums == 197 ? 0x1000003 : 0x1000002);
        EXPECT_EQ(PutLong(colours, 4), 6);
        EXPECT_TRUE(Number(Put(colours, 13)) != 0.0);
    }
}

// Mode 0 must leave the label members alone, yet the grid handle and the colours are still sent.
// The grid is never defined here, so the handle cannot depend on its having any nodes.
TEST(CGridRenderer, ModeZeroWithSpectrumSkipsTheLabelsButSendsGridAndColours)
{
    CRenderGrid desc;
    desc.SetSpectrumDisplay(TRUE);
    desc.SetUsesSpectrum(TRUE);
    desc.SetDisplayMode(0);
    desc.GetSpectrumAttributes()->AddDatum(CSpectrumDatum(0.0, RGB(0, 0, 255)));
    desc.GetSpectrumAttributes()->AddDatum(CSpectrumDatum(1.0, RGB(255, 0, 0)));
    CGeoZGrid grid;
    CEntityDesc entity = MakeEntity(2);
    CGridRenderer renderer;
    renderer.m_pGrid = &grid;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    IDispatch* component = renderer.GetInterface();
    EXPECT_EQ(PutLong(component, 15), 0);
    EXPECT_EQ(Number(Put(component, 10)), 0.0);
    EXPECT_FALSE(WasPut(component, 12));
    EXPECT_EQ(Log(component)->CountCalls(5), 0u);
    EXPECT_EQ(PutLong(component, 8), grid.GetHandle());
    // Two datums are far below the limit of 198, so they are interpolated to the full 200 entries.
    EXPECT_EQ(Methods(Child(component, 2), 9).size(), 200u);
}

// Without a spectrum or a grid, the marker and label settings must still arrive. Every description
// used is a local that lives until Setup has returned.
TEST(CGridRenderer, MarkersAndLabelsWithoutSpectrum)
{
    CRenderGrid desc;
    desc.SetDisplayMode(2);
    CMarkerDesc marker(3);
    marker.SetSize(5.0);
    CLineDesc outline(0, RGB(0, 0, 9), 1);
    CFillDesc fill(100, RGB(0, 9, 0));
    marker.SetLineDesc(&outline);
    marker.SetFillDesc(&fill);
    desc.SetMarkerDesc(&marker);
    desc.SetMarkerFill(1);
    desc.SetLabelFlag(FALSE);
    desc.SetLabelOption(0, 4);
    desc.SetLabelOption(1, 5);
    // Only switch 1 is turned on, so member 14 must be put as true and member 13 not put at all.
    desc.SetLabelSwitch(1, TRUE);
    CTextAttributes label;
    label.SetAngle(45);
    label.SetTextColor(RGB(7, 7, 7));
    desc.SetSwitchLabelFont(1, label);
    CEntityDesc entity = MakeEntity(2);
    CGridRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    IDispatch* component = renderer.GetInterface();
    EXPECT_EQ(PutLong(component, 15), 2);
    EXPECT_EQ(Number(Put(component, 22)), 0.0);
    IDispatch* markerSymbol = Child(component, 4);
    EXPECT_EQ(PutLong(markerSymbol, 6), 3);
    // The marker's outline and fill colours travel by different members, so 0, 0, 9 and 0, 9, 0
    // are told apart to catch a swap.
    EXPECT_EQ(ColorMap(Child(markerSymbol, 26)).value, RGB(0, 0, 9));
    EXPECT_EQ(ColorMap(Path(markerSymbol, {18, 3})).value, RGB(0, 9, 0));
    EXPECT_EQ(PutLong(component, 16), 4);
    EXPECT_EQ(PutLong(component, 17), 5);
    EXPECT_FALSE(WasPut(component, 13));
    EXPECT_TRUE(Number(Put(component, 14)) != 0.0);
    EXPECT_EQ(SizeMap(Path(component, {6, 27})).value, 45.0);
    // m_pGrid was left alone in this test, and no handle may be sent in that case.
    EXPECT_FALSE(WasPut(component, 8));
}

// Walks one library through saving, loading and conversion, then tries two descriptions that must
// make Setup fail. Keys are numbered by the symbols actually appended and not by library position:
// DRY has no symbol, so GAS is third in the library but gets number 1.
TEST(CSymbolLibraryRenderer, KeysNameTheSymbolsAppendedAndFailingLibrariesFail)
{
    // Must come first: the library is saved into this folder and later loaded by name alone,
    // although Setup is given "/nowhere".
    ScopedDataFolder data;
    CSymbolLibrary library;
    CMarkerDesc first(1);
    CMarkerDesc third(2);
    library.AddEntry(CLibraryEntry("OIL", "Oil", &first));
    library.AddEntry(CLibraryEntry("DRY", "Dry", nullptr));
    library.AddEntry(CLibraryEntry("GAS", "Gas", &third));
    CTTFSymDesc character;
    character.SetColor(RGB(9, 9, 9));
    character.SetCharIndex(65);
    library.AddEntry(CLibraryEntry("INJ", "Injector", &character));
    library.SetDefaultSymbol("OIL");
    ASSERT_TRUE(library.SaveLibrary("Wells", data.Folder().String().c_str()));

    CRenderDefault desc;
    CEntitySymDesc symbol;
    CPtSymLibrary point;
    point.SetLibraryName("Wells");
    // Differs from the field STATUS in case only. The match must succeed, and the component gets
    // the field's own spelling.
    point.SetKeyColumn("Status");
    point.SetSize(9.0);
    point.SetDoReplaceColor(TRUE);
    point.SetReplacementColor(RGB(0, 0, 255));
    point.SetDoReplaceWidths(TRUE);
    symbol.SetCenterPtSymDesc(&point);
    desc.SetDefaultSymbol(symbol);
    CEntityDesc entity = MakeEntity(0, {"STATUS"});

    CSymbolLibraryRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    EXPECT_EQ(renderer.GetRenderType(), 2);
    IDispatch* component = renderer.GetInterface();
    EXPECT_EQ(PutLong(component, 3), RGB(0, 0, 255));
    EXPECT_EQ(Number(Put(component, 2)), 9.0);
    IDispatch* keys = Child(component, 4);
    EXPECT_EQ(Put(keys, 2).GetText(), "STATUS");
    EXPECT_EQ(PutLong(keys, 1), 8);
    const auto entries = Methods(keys, 4);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0][0].GetText(), "OIL");
    EXPECT_EQ(Number(entries[0][1]), 0.0);
    EXPECT_EQ(entries[1][0].GetText(), "GAS");
    EXPECT_EQ(Number(entries[1][1]), 1.0);
    EXPECT_EQ(entries[2][0].GetText(), "INJ");
    EXPECT_EQ(Number(entries[2][1]), 2.0);
    IDispatch* symbols = Child(component, 5);
    ASSERT_EQ(Methods(symbols, 2).size(), 4u); // three entries with symbols and the default one
    EXPECT_EQ(PutLong(Item(symbols, 1), 7), 10);
    // Item 3 is the default symbol, appended after the three keyed ones, so no key refers to it.
    EXPECT_EQ(PutLong(Item(symbols, 3), 8), 16);
    // Entry symbols take the library symbol's size and replacements: a character is drawn
    // bold in the replacement colour.
    IDispatch* injector = Item(symbols, 2);
    EXPECT_EQ(PutLong(injector, 6), 1);
    EXPECT_EQ(ColorMap(Child(injector, 26)).value, RGB(0, 0, 255));
    EXPECT_EQ(SizeMap(Child(injector, 16)).value, 9.0);
    OleFontInfo font;
    ASSERT_TRUE(ReadOleFont(Put(injector, 12).pdispVal, font));
    EXPECT_EQ(font.weight, 700);

    // A library that is not there: no renderer, and a message naming the file.
    point.SetLibraryName("Missing");
    // The changed point is passed up again through the symbol to the description, so that the new
    // library name reaches what Setup reads.
    symbol.SetCenterPtSymDesc(&point);
    desc.SetDefaultSymbol(symbol);
    // A fresh renderer, so that the message compared below cannot be mixed with anything from the
    // first Setup.
    CSymbolLibraryRenderer missing;
    EXPECT_FALSE(SetUpRenderer(missing, desc, entity));
    EXPECT_EQ(Messages(missing),
              ("Symbol library \"" + (data.Folder() / "Missing.wlb") + "\" could not be loaded.\n").c_str());

    // No point symbol at all: no renderer, no message.
    desc.SetDefaultSymbol(CEntitySymDesc());
    CSymbolLibraryRenderer empty;
    EXPECT_FALSE(SetUpRenderer(empty, desc, entity));
    // Setup can fail without leaving a message, so a caller must go by its return value and not by
    // the text.
    EXPECT_EQ(Messages(empty), "");
}
