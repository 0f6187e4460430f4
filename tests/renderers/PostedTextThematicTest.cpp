// What the posted-text and thematic renderers give their components.
#include "renderers/PostedTextRenderer.h"
#include "renderers/ThematicRenderer.h"

#include "RendererTestSupport.h"
#include "platform/com/OleFont.h"
#include "siblings/entivel/RenderDescs.h"

#include <gtest/gtest.h>

namespace posted_text_thematic_test {

using namespace renderer_test;

namespace {

// Sets up a renderer with no group, so the tests read the finished component through GetInterface.
// The folder is a variable because Setup is given it as a CString, and its path need not exist for
// these descriptions.
BOOL SetUpRenderer(CRenderer& renderer, const CSymbolDesc& desc, CEntityDesc& entity)
{
    CString folder = "/nowhere";
    return renderer.Setup(&desc, &entity, nullptr, folder, 3, nullptr, nullptr, nullptr);
}

// The id later becomes the key in the value map. A null text stands for a style without
// attributes, which is a case of its own below.
CPostTextDesc Post(int id, bool enabled, const CTextAttributes* text)
{
    CPostTextDesc post(id, "style");
    post.Enable(enabled);
    post.SetTextAttributes(text);
    return post;
}

// The value is passed a second time as the third argument. The colour sits in the marker's fill,
// where the tests find it again in the symbol's colour map; datums whose colour is not compared
// keep the red default.
CThematicDatum Datum(const char* value, COLORREF colour = RGB(255, 0, 0))
{
    CMarkerDesc marker(1);
    CFillDesc fill(100, colour);
    marker.SetFillDesc(&fill);
    return CThematicDatum(value, 6.0, value, 0, 0, 0, &marker);
}

} // namespace

TEST(CPostedTextRenderer, EnabledStylesGetSymbolsCountedWithoutTheDisabledOnes)
{
    CTextAttributes framed;
    framed.SetFaceName("Times New Roman");
    // Two style bits are set together, so the FontStyle entry below has to carry their combined
    // value, 10, and not just one of them.
    framed.SetStyle(CTextAttributes::Italic | CTextAttributes::StrikeOut);
    framed.SetCharSet(2);
    framed.SetBorderColor(RGB(0, 0, 255));
    framed.SetBackgroundColor(RGB(255, 255, 0));
    framed.SetTextColor(RGB(10, 20, 30));
    framed.SetHeight(12.0);
    framed.SetUnits(6);
    CTextAttributes plain; // no face name, no border, no background

    CRenderPostText desc;
    desc.Add(Post(7, true, &framed));
    // The disabled style stands between enabled ones, so an index that counted it would leave a
    // gap in the map.
    desc.Add(Post(8, false, &framed));
    desc.Add(Post(9, true, &plain));
    desc.Add(Post(10, true, nullptr));
    CEntityDesc entity = MakeEntity(0);
    CPostedTextRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    EXPECT_EQ(renderer.GetRenderType(), 12);

    IDispatch* component = renderer.GetInterface();
    IDispatch* valueMap = Child(component, 3);
    EXPECT_EQ(Put(valueMap, 2).GetText(), "RenderId");
    EXPECT_EQ(PutLong(valueMap, 1), 3);
    EXPECT_EQ(Methods(valueMap, 6).size(), 1u);
    const auto entries = Methods(valueMap, 5);
    ASSERT_EQ(entries.size(), 3u);
    // The pairs are style id and symbol index. Id 8 is left out and the count runs on without it:
    // 7 gets 0, 9 gets 1 and 10 gets 2.
    const double expected[][2] = {{7, 0}, {9, 1}, {10, 2}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(Number(entries[i][0]), expected[i][0]);
        EXPECT_EQ(Number(entries[i][1]), expected[i][1]);
    }

    IDispatch* symbols = Child(component, 2);
    // There is one symbol for each map entry, in the same order, so the index stored in the map
    // finds the symbol of that style.
    ASSERT_EQ(Methods(symbols, 2).size(), 3u);

    // The framed style: border and background from the records, with the style's colours.
    IDispatch* first = Item(symbols, 0);
    EXPECT_EQ(PutLong(first, 6), 2);
    EXPECT_EQ(Put(first, 2).GetText(), "Text");
    EXPECT_EQ(Put(first, 3).GetText(), "JustAlign");
    EXPECT_EQ(Put(first, 4).GetText(), "FontName");
    OleFontInfo font;
    ASSERT_TRUE(ReadOleFont(Put(first, 12).pdispVal, font));
    EXPECT_EQ(font.face, "Times New Roman");
    EXPECT_TRUE(font.italic);
    EXPECT_TRUE(font.strikethrough);
    const OneEntryMap colour = ColorMap(Child(first, 26));
    EXPECT_EQ(colour.mode, 0x40000001);
    EXPECT_EQ(colour.field, "CustomClr");
    EXPECT_EQ(colour.value, RGB(10, 20, 30));
    const OneEntryMap height = SizeMap(Child(first, 16));
    EXPECT_EQ(height.mode, 0x40000001);
    EXPECT_EQ(height.field, "Height");
    EXPECT_EQ(height.value, 12.0);
    EXPECT_EQ(SizeMap(Child(first, 27)).field, "Rotation");
    const OneEntryMap style = SizeMap(Child(first, 28));
    EXPECT_EQ(style.mode, 0x10000001);
    EXPECT_EQ(style.field, "FontStyle");
    EXPECT_EQ(style.value, 10.0);
    EXPECT_EQ(SizeMap(Child(first, 29)).value, 2.0);
    IDispatch* useRect = Child(first, 15);
    // The hexadecimal constant is unsigned and too large for a positive LONG, so it is cast to
    // match the signed number read back.
    EXPECT_EQ(PutLong(useRect, 5), static_cast<LONG>(0x80000007u));
    EXPECT_EQ(Put(useRect, 1).GetText(), "UseRect");
    // The type is checked as well as the name, because a variant holding the same number as a
    // double would pass a comparison through Number.
    EXPECT_EQ(Put(useRect, 2).vt, VT_I4);
    EXPECT_EQ(PutLong(Child(first, 19), 1), 0);
    // The path goes down through nested objects: child 19 of the symbol, child 2 of that, then
    // child 3, which is the colour map.
    const OneEntryMap border = ColorMap(Path(first, {19, 2, 3}));
    EXPECT_EQ(border.mode, 0x10000001);
    EXPECT_EQ(border.field, "Border");
    EXPECT_EQ(border.value, RGB(0, 0, 255));
    EXPECT_EQ(PutLong(Child(first, 18), 2), 0);
    const OneEntryMap background = ColorMap(Path(first, {18, 3}));
    EXPECT_EQ(background.field, "Fill");
    EXPECT_EQ(background.value, RGB(255, 255, 0));

    // No border (-1) and no background (-1): no line, no fill, both entries unset; no face
    // name gives Arial. A style without attributes looks the same.
    for (long index : {1L, 2L}) {
        SCOPED_TRACE(index);
        IDispatch* symbol = Item(symbols, index);
        ASSERT_TRUE(ReadOleFont(Put(symbol, 12).pdispVal, font));
        EXPECT_EQ(font.face, "Arial");
        // Compared with the framed symbol, the line style goes from 0 to 5 and the fill property
        // from 0 to 1, so the unset colours below are not drawn.
        EXPECT_EQ(PutLong(Child(symbol, 19), 1), 5);
        EXPECT_EQ(ColorMap(Path(symbol, {19, 2, 3})).value, -99999.0);
        EXPECT_EQ(PutLong(Child(symbol, 18), 2), 1);
        EXPECT_EQ(ColorMap(Path(symbol, {18, 3})).value, -99999.0);
    }
}

TEST(CPostedTextRenderer, AllStylesDisabledStillSetsUp)
{
    CTextAttributes text;
    CRenderPostText desc;
    desc.Add(Post(1, false, &text));
    CEntityDesc entity = MakeEntity(0);
    CPostedTextRenderer renderer;
    // An empty result counts as success here, unlike a thematic description without a class field,
    // for which Setup returns FALSE.
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    EXPECT_TRUE(Methods(Child(renderer.GetInterface(), 2), 2).empty());
    EXPECT_TRUE(Methods(Child(renderer.GetInterface(), 3), 5).empty());
}

// Datums 0 to 2 have fixed roles and classes start at datum 3. One description is set up twice,
// for points and for lines, to show how the skip flag changes the class indexes.
TEST(CThematicRenderer, ClassesKeysAndTheSymbolOfAllOtherValues)
{
    CRenderThematic desc;
    // The two names differ only in case and in the second argument. The value map below uses the
    // one set with true.
    desc.SetField("Status", false);
    desc.SetField("STATUS", true);
    desc.SetFieldType(3);
    desc.SetDatumAt(0, Datum("all"));
    desc.SetDatumAt(1, Datum("", RGB(1, 1, 1)));
    desc.SetDatumAt(2, Datum("others", RGB(2, 2, 2)));
    desc.SetDatumAt(3, Datum("3", RGB(0, 255, 0)));
    CThematicDatum skipped = Datum("4");
    // The flag concerns points alone, so the same datum is left out of the first set-up and
    // present in the second.
    skipped.SetSkipForPoints(TRUE);
    desc.SetDatumAt(4, skipped);
    // Both values would become 1 if they were cut to whole numbers, and the two classes would then
    // share a key.
    desc.SetDatumAt(5, Datum("1.2", RGB(0, 0, 255)));
    desc.SetDatumAt(6, Datum("1.7", RGB(0, 0, 128)));

    CEntityDesc points = MakeEntity(0, {"STATUS"});
    CThematicRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, points));
    EXPECT_EQ(renderer.GetRenderType(), 16);
    IDispatch* component = renderer.GetInterface();
    IDispatch* valueMap = Child(component, 3);
    EXPECT_EQ(Put(valueMap, 2).GetText(), "STATUS");
    EXPECT_EQ(PutLong(valueMap, 1), 3);

    // Whole keys as 32-bit integers (datum 1 is the missing value -99999); the skipped datum
    // takes no index; 1.2 and 1.7 stay two classes as doubles.
    const auto whole = Methods(valueMap, 5);
    // The indexes run over whole and fractional keys together: datum 1 gets 0, datum 3 gets 1,
    // datum 4 is skipped, datum 5 gets 2 and datum 6 gets 3.
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0][0].vt, VT_I4);
    EXPECT_EQ(whole[0][0].lVal, -99999);
    EXPECT_EQ(Number(whole[0][1]), 0.0);
    EXPECT_EQ(whole[1][0].lVal, 3);
    EXPECT_EQ(Number(whole[1][1]), 1.0);
    const auto fractional = Methods(valueMap, 8);
    ASSERT_EQ(fractional.size(), 2u);
    EXPECT_EQ(fractional[0][0].vt, VT_R8);
    // Exact comparison works because the text "1.2" and the literal 1.2 convert to the same
    // double.
    EXPECT_EQ(fractional[0][0].dblVal, 1.2);
    EXPECT_EQ(Number(fractional[0][1]), 2.0);
    EXPECT_EQ(fractional[1][0].dblVal, 1.7);
    EXPECT_EQ(Number(fractional[1][1]), 3.0);

    // Four classes and the last symbol, datum 2's.
    IDispatch* symbols = Child(component, 4);
    ASSERT_EQ(Methods(symbols, 2).size(), 5u);
    EXPECT_EQ(ColorMap(Path(Item(symbols, 1), {18, 3})).value, RGB(0, 255, 0));
    // Item 4 comes after the four classes at 0 to 3. It belongs to datum 2, although that datum
    // stands before the classes in the description.
    EXPECT_EQ(ColorMap(Path(Item(symbols, 4), {18, 3})).value, RGB(2, 2, 2));
    EXPECT_EQ(PutLong(Item(symbols, 1), 7), 5);

    // On lines the skipped datum is drawn.
    CEntityDesc lines = MakeEntity(1, {"STATUS"});
    CThematicRenderer lineRenderer;
    ASSERT_TRUE(SetUpRenderer(lineRenderer, desc, lines));
    // Datum 4 now adds a class, giving five classes and the last symbol. Its whole key 4 joins
    // -99999 and 3, so the next line expects three.
    EXPECT_EQ(Methods(Child(lineRenderer.GetInterface(), 4), 2).size(), 6u);
    EXPECT_EQ(Methods(Child(lineRenderer.GetInterface(), 3), 5).size(), 3u);
}

TEST(CThematicRenderer, TextKeysOnlyTheFixedDatumsAndNoField)
{
    CRenderThematic desc;
    desc.SetField("FORMATION", true);
    // With this field type the keys are added as text, through method 4, instead of as numbers.
    desc.SetFieldType(8);
    desc.SetDatumAt(0, Datum("all"));
    desc.SetDatumAt(1, Datum("missing"));
    desc.SetDatumAt(2, Datum("others"));
    CEntityDesc entity = MakeEntity(2);

    // Only datums 0 to 2: the class of missing values (datum 1, the empty key) and the last
    // symbol (datum 2's).
    {
        CThematicRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        const auto keys = Methods(Child(renderer.GetInterface(), 3), 4);
        ASSERT_EQ(keys.size(), 1u);
        // The key is the empty text even though datum 1's own value is "missing": its position
        // gives it this role, not its value.
        EXPECT_EQ(keys[0][0].GetText(), "");
        EXPECT_EQ(Methods(Child(renderer.GetInterface(), 4), 2).size(), 2u);
    }
    // Text keys with a further value use the three-argument entry.
    CThematicDatum further = Datum("Cardium");
    // The further value moves this entry from method 4 to method 7, where it is the third
    // argument, after the key and the index.
    further.SetFurtherValue(5);
    desc.SetDatumAt(3, further);
    {
        CThematicRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        const auto keys = Methods(Child(renderer.GetInterface(), 3), 7);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0][0].GetText(), "Cardium");
        EXPECT_EQ(Number(keys[0][2]), 5.0);
    }
    // No class field: no set-up.
    desc.SetField("", true);
    CThematicRenderer none;
    EXPECT_FALSE(SetUpRenderer(none, desc, entity));
}

// The spectrum's ranges go to the component's child 2, and the class symbols then refer to them
// for their colour. Datums 0 and 1 of the description are left unset, so the set-up also has to
// cope with gaps.
TEST(CThematicRenderer, FieldSpectrumRangesRepeatTheFirstDatum)
{
    CRenderThematic desc;
    desc.SetField("DEPTH", true);
    desc.SetFieldType(5);
    desc.SetDatumAt(2, Datum("others"));
    desc.SetDatumAt(3, Datum("100"));
    desc.SetUseFieldSpectrum(TRUE);
    CFieldSpectrum spectrum("Depth", "");
    spectrum.SetField("DEPTH", true);
    spectrum.SetTextKeyed(FALSE);
    // The first datum covers no width, from 0 to 0, and has a colour of its own, which makes its
    // second appearance at the end easy to recognise.
    spectrum.SetDatumAt(0, CFieldSpectrumDatum(0.0, 0.0, RGB(9, 9, 9)));
    spectrum.SetDatumAt(1, CFieldSpectrumDatum(0.0, 100.0, RGB(255, 0, 0)));
    spectrum.SetDatumAt(2, CFieldSpectrumDatum(100.0, 200.0, RGB(0, 0, 255)));
    desc.SetFieldSpectrum(spectrum);
    CEntityDesc entity = MakeEntity(0);
    CThematicRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    EXPECT_TRUE(renderer.m_bFieldSpectrum);

    IDispatch* target = Child(renderer.GetInterface(), 2);
    EXPECT_EQ(Put(target, 1).GetText(), "DEPTH");
    EXPECT_EQ(Number(Put(target, 2)), 0.0);
    const auto ranges = Methods(target, 3);
    // Three spectrum datums give four ranges. Each is sent with its upper end as the second
    // argument and its colour as the third: range 1 ends at 100, and range 3 has the colour of
    // datum 0 again.
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(Number(ranges[1][1]), 100.0);
    EXPECT_EQ(Number(ranges[3][2]), RGB(9, 9, 9));
    // The class symbols take their colour from the field spectrum: filled markers on the fill.
    IDispatch* symbol = Item(Child(renderer.GetInterface(), 4), 1); // datum 3's; datum 1 has none
    EXPECT_EQ(PutLong(Path(symbol, {18, 3}), 7), 0x20000002);
}

} // namespace posted_text_thematic_test
