// What the default-symbol renderer and the shared symbol conversions give the components.
#include "renderers/Renderer.h"

#include "RendererTestSupport.h"
#include "platform/com/OleFont.h"
#include "siblings/entivel/RenderDescs.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>

namespace default_symbol_test {

using namespace renderer_test;

namespace {

// Mode of a colour map that follows a record field; a constant colour has mode 1 instead.
constexpr long kField = 0x40000001;
// Mode expected on line widths. The value does not fit a signed 32-bit number, so it goes through
// LONG and becomes -2147483647, as it does when read back from the component.
constexpr long kWidth = static_cast<LONG>(0x80000001u);

// Builds the marker most tests here use. The fill is a local, yet its red is still expected from
// the returned marker, so this relies on SetFillDesc taking a copy.
CMarkerDesc RedSquare(double size = 8.0)
{
    CMarkerDesc marker(1);
    CFillDesc fill(100, RGB(255, 0, 0));
    marker.SetFillDesc(&fill);
    marker.SetSize(size);
    return marker;
}

// Sets up a default-symbol renderer; the renderer keeps the component.
BOOL SetUpRenderer(CRenderer& renderer, const CRenderDefault& desc, CEntityDesc& entity)
{
    // The tests with pictures find their files through ScopedDataFolder, not through this folder.
    CString folder = "/nowhere";
    return renderer.Setup(&desc, &entity, nullptr, folder, 3, nullptr, nullptr, nullptr);
}

} // namespace

// The component has two symbol objects, under members 5 and 7, and the point symbol must go on
// exactly one. Geometry 0 always uses 5 and geometry 5 always uses 7. For geometries 1 and 2 it
// depends on the rest of the symbol: once there is a line or a fill to draw, the points move to 7,
// otherwise they stay on 5.
TEST(CRendererDefaultSymbol, PointSymbolsGoOnTheSymbolObjectThatDrawsThem)
{
    const struct
    {
        int geometry;
        bool withLine;
        bool withFill;
        DISPID target;
    } cases[] = {
        {0, false, false, 5}, {0, true, true, 5},  {1, false, false, 5}, {1, true, false, 7},
        {2, false, true, 7},  {2, false, false, 5}, {5, false, false, 7}, {5, true, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "geometry " << c.geometry << " line " << c.withLine << " fill "
                                        << c.withFill);
        CRenderDefault desc;
        CEntitySymDesc symbol;
        // Line and fill are created for every case and only attached when the case asks for them,
        // so the addresses stay valid through Setup.
        CLineDesc line(0, RGB(0, 0, 255), 2);
        CFillDesc fill(100, RGB(0, 255, 0));
        if (c.withLine)
            symbol.SetLineDesc(&line);
        if (c.withFill)
            symbol.SetFillDesc(&fill);
        const CMarkerDesc marker = RedSquare();
        symbol.SetAllPtsSymDesc(&marker);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(c.geometry);
        CRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));

        IDispatch* component = renderer.GetInterface();
        IDispatch* target = Child(component, c.target);
        EXPECT_EQ(PutLong(target, 6), 0); // marker
        EXPECT_EQ(PutLong(target, 7), 5); // marker style 1
        EXPECT_EQ(PutLong(target, 8), 4); // all points
        // The object that was not chosen must have no marker style put on it, or the points would
        // be set up twice.
        IDispatch* other = Child(component, c.target == 5 ? 7 : 5);
        EXPECT_FALSE(WasPut(other, 7));
    }
}

// The slot that holds the symbol decides its placement: all gives 4, first 1 and last 2. Only the
// centre slot is shown to look at the description's own placement: 16 stays 16, but 4 becomes 32.
// The last slot with that same 4 still gives 2.
TEST(CRendererDefaultSymbol, PlacementsOfThePointSymbols)
{
    const struct
    {
        int which;         // 0 all, 1 first, 2 centre, 3 last
        int ownPlacement;  // the description's own placement
        long placement;
    } cases[] = {{0, 16, 4}, {1, 16, 1}, {2, 16, 16}, {2, 4, 32}, {3, 4, 2}};
    for (const auto& c : cases) {
        CRenderDefault desc;
        CEntitySymDesc symbol;
        CMarkerDesc marker = RedSquare();
        marker.SetPlacement(c.ownPlacement);
        switch (c.which) {
        case 0: symbol.SetAllPtsSymDesc(&marker); break;
        case 1: symbol.SetFirstPtSymDesc(&marker); break;
        case 2: symbol.SetCenterPtSymDesc(&marker); break;
        default: symbol.SetLastPtSymDesc(&marker); break;
        }
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(0);
        CRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        IDispatch* target = Child(renderer.GetInterface(), 5);
        EXPECT_EQ(PutLong(target, 8), c.placement) << c.which << "/" << c.ownPlacement;
        // These three values must be the same whichever slot and placement were used.
        EXPECT_EQ(PutLong(target, 9), 0);
        EXPECT_EQ(PutLong(target, 10), 0);
        EXPECT_EQ(PutLong(target, 11), 1);
    }
}

// Types 50 and 80 become style 3 with eight pattern rows; 100, 103 and 7 become plain styles and
// must send no rows. An expected row list that is empty therefore also means that no pattern size
// is checked.
TEST(CRendererDefaultSymbol, FillsByTypeWithPatternRows)
{
    const struct
    {
        int type;
        long style;
        std::vector<int> rows;
    } cases[] = {
        {50, 3, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
        {80, 3, {0x52, 0x00, 0x8A, 0x20, 0x8A, 0x00, 0xA4, 0x00}},
        {100, 0, {}},
        {103, 2, {}},
        {7, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CRenderDefault desc;
        CEntitySymDesc symbol;
        CFillDesc fill(c.type, RGB(0, 0, 255));
        // With an opaque background the back colour is sent, and as a constant: it must not follow
        // the record colour.
        fill.SetTransparentBackground(FALSE);
        fill.SetBackColor(RGB(255, 255, 0));
        symbol.SetFillDesc(&fill);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(2);
        CRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        IDispatch* fillObject = Path(renderer.GetInterface(), {5, 18});
        EXPECT_EQ(PutLong(fillObject, 2), c.style);
        const OneEntryMap back = ColorMap(Child(fillObject, 4));
        EXPECT_EQ(back.mode, 1);
        EXPECT_EQ(back.value, RGB(255, 255, 0));

        const auto rows = Log(fillObject)->CallsTo(9);
        // Asserted before the loop, which uses the same index for the recorded calls and for the
        // expected rows.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].args.size(), 2u);
            // Each call passes the row number, then the row bits, so the rows must arrive in order
            // from 0 to 7.
            EXPECT_EQ(Number(rows[i].args[0]), static_cast<double>(i));
            // The type matters because iVal, read next, is only valid for VT_I2.
            EXPECT_EQ(rows[i].args[1].vt, VT_I2);
            EXPECT_EQ(static_cast<int>(rows[i].args[1].iVal), c.rows[i]) << "row " << i;
        }
        if (!c.rows.empty()) {
            // Pattern fills set their size in a single call, 8 by 8, to match the eight rows.
            const auto size = Methods(fillObject, 7);
            ASSERT_EQ(size.size(), 1u);
            EXPECT_EQ(Number(size[0][0]), 8.0);
            EXPECT_EQ(Number(size[0][1]), 8.0);
        }
        if (c.type == 103) {
            EXPECT_EQ(PutLong(fillObject, 6), 2);
        }
    }
}

// Type 0 gets the same style 1 as type 7 above. The fill's own colour 1, 2, 3 must not appear: the
// map holds the single constant -99999, and its mode 1 shows that it is not bound to a record
// field.
TEST(CRendererDefaultSymbol, FillOfTypeZeroIsNoFillWithTheUnsetColour)
{
    CRenderDefault desc;
    CEntitySymDesc symbol;
    CFillDesc none(0, RGB(1, 2, 3));
    symbol.SetFillDesc(&none);
    desc.SetDefaultSymbol(symbol);
    CEntityDesc entity = MakeEntity(2);
    CRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    IDispatch* fill = Path(renderer.GetInterface(), {5, 18});
    EXPECT_EQ(PutLong(fill, 2), 1);
    const OneEntryMap fore = ColorMap(Child(fill, 3));
    EXPECT_EQ(fore.mode, 1);
    EXPECT_EQ(fore.value, -99999.0);
    EXPECT_EQ(fore.entries, 1u);
}

// Within one Setup the first plain colour to be written claims the binding to the record field,
// and later ones are constants. A change to the order in which the renderer writes its parts would
// change which of them follows the record colour.
TEST(CRendererDefaultSymbol, OnlyTheFirstPlainColourFollowsTheRecordColour)
{
    // Fill and line: the fill is written first and binds "CustomClr"; the line is a constant.
    {
        CRenderDefault desc;
        CEntitySymDesc symbol;
        CFillDesc fill(100, RGB(0, 255, 0));
        CLineDesc line(0, RGB(0, 0, 255), 2);
        symbol.SetFillDesc(&fill);
        symbol.SetLineDesc(&line);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(2);
        CRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        const OneEntryMap fore = ColorMap(Path(renderer.GetInterface(), {5, 18, 3}));
        EXPECT_EQ(fore.mode, kField);
        EXPECT_EQ(fore.field, "CustomClr");
        EXPECT_EQ(fore.value, RGB(0, 255, 0));
        const OneEntryMap lineColour = ColorMap(Path(renderer.GetInterface(), {5, 19, 2, 3}));
        EXPECT_EQ(lineColour.mode, 1);
        EXPECT_EQ(lineColour.value, RGB(0, 0, 255));
        // Widths have a mode of their own, so the line's width is unaffected by its colour having
        // lost the binding.
        const OneEntryMap width = SizeMap(Path(renderer.GetInterface(), {5, 19, 4}));
        EXPECT_EQ(width.mode, kWidth);
        EXPECT_EQ(width.value, 2.0);
    }
    // An invisible line never takes the binding: the marker's fill after it does.
    {
        CRenderDefault desc;
        CEntitySymDesc symbol;
        // Style 5 marks the invisible line; it is still sent to the component, as the check on the
        // line object shows.
        CLineDesc hidden(5, RGB(9, 9, 9), 1);
        symbol.SetLineDesc(&hidden);
        const CMarkerDesc marker = RedSquare();
        symbol.SetAllPtsSymDesc(&marker);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(2);
        CRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        IDispatch* line = Path(renderer.GetInterface(), {5, 19});
        EXPECT_EQ(PutLong(line, 1), 5);
        EXPECT_EQ(ColorMap(Path(line, {2, 3})).mode, 1);
        // The marker is on member 7 although the line cannot be seen: for geometry 2, having a
        // line description is enough to move the points there.
        const OneEntryMap markerFill = ColorMap(Path(renderer.GetInterface(), {7, 18, 3}));
        EXPECT_EQ(markerFill.mode, kField);
        EXPECT_EQ(markerFill.field, "CustomClr");
        EXPECT_EQ(markerFill.value, RGB(255, 0, 0));
    }
}

// Four datums go in but only two become entries. Those at -1.5e308 and 1.5e308 supply the colours
// below and above the range, leaving 10 and 20 in the list.
TEST(CRendererDefaultSymbol, SpectrumDatumsAtTheEndsBecomeTheOutOfRangeColours)
{
    CRenderDefault desc;
    CEntitySymDesc symbol;
    CLineDesc line(0, RGB(0, 0, 0), 1);
    symbol.SetLineDesc(&line);
    desc.SetDefaultSymbol(symbol);
    desc.SetUsesSpectrum(TRUE);
    CSpectrumAttributes* spectrum = desc.GetSpectrumAttributes();
    spectrum->SetField("Depth");
    spectrum->SetOption1(3);
    spectrum->SetOption2(4);
    spectrum->AddDatum(CSpectrumDatum(-1.5e308, RGB(1, 1, 1)));
    spectrum->AddDatum(CSpectrumDatum(10.0, RGB(255, 0, 0)));
    // A colour of 0xFFFFFFFF cannot go through as it is; it must arrive as 0x40000000.
    spectrum->AddDatum(CSpectrumDatum(20.0, 0xFFFFFFFF));
    spectrum->AddDatum(CSpectrumDatum(1.5e308, RGB(2, 2, 2)));
    CEntityDesc entity = MakeEntity(1, {"DEPTH_M"});
    entity.GetTableDesc()->GetField(0)->SetLongName("Depth");
    CRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));

    EXPECT_TRUE(Number(Put(renderer.GetInterface(), 1)) != 0.0);
    IDispatch* colours = Path(renderer.GetInterface(), {5, 19, 2, 3});
    EXPECT_EQ(PutLong(colours, 7), 0x1000002);
    // The spectrum asks for "Depth", which is only the long name; the component needs the field
    // name DEPTH_M.
    EXPECT_EQ(Put(colours, 1).GetText(), "DEPTH_M");
    EXPECT_EQ(PutLong(colours, 2), RGB(1, 1, 1));
    EXPECT_EQ(PutLong(colours, 3), RGB(2, 2, 2));
    // The two spectrum options pass through unchanged, 3 to member 4 and 4 to member 5.
    EXPECT_EQ(PutLong(colours, 4), 3);
    EXPECT_EQ(PutLong(colours, 5), 4);
    const auto adds = MethodsSinceClear(colours, 9, 11);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(Number(adds[0][0]), 10.0);
    EXPECT_EQ(Number(adds[0][1]), RGB(255, 0, 0));
    EXPECT_EQ(Number(adds[1][0]), 20.0);
    EXPECT_EQ(Number(adds[1][1]), 0x40000000);

    // One datum is no spectrum: the map keeps the line's own colour.
    spectrum->RemoveAll();
    // The pointer leads into the description, so this changes what the second Setup reads.
    spectrum->AddDatum(CSpectrumDatum(5.0, RGB(7, 7, 7)));
    CRenderer single;
    ASSERT_TRUE(SetUpRenderer(single, desc, entity));
    IDispatch* plain = Path(single.GetInterface(), {5, 19, 2, 3});
    EXPECT_EQ(PutLong(plain, 7), kField);
    // The single entry is the line's own colour; the lone datum must not be added beside it.
    EXPECT_EQ(Methods(plain, 9).size(), 1u);
}

// Checks that a picture is looked up inside the symbol folder, that one not found still leaves a
// working renderer, and how colour and width replacements are sent.
TEST(CRendererDefaultSymbol, PicturesReplacementsAndNamesOutsideTheSymbolFolder)
{
    ScopedDataFolder data;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Setup looks for it.
    std::ofstream(data.Symbols() + "/oil.emf") << "picture";
    // This file does exist, but in the data folder and not in the symbol folder. The
    // "../secret.emf" case must still be reported as not found, which shows that the location
    // counts and not just existence.
    std::ofstream(data.Folder() / "secret.emf") << "not a symbol";

    const struct
    {
        const char* name;
        COLORREF colour; // 0xFFFFFFFF: no replacement
        int width;       // -1: no replacement
        bool found;
    } cases[] = {
        {"oil.emf", 0xFFFFFFFF, -1, true},
        {"oil.emf", RGB(0, 128, 0), 3, true},
        {"../secret.emf", 0xFFFFFFFF, -1, false},
        {"gone.emf", 0xFFFFFFFF, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderDefault desc;
        CEntitySymDesc symbol;
        CWMFSymDesc picture;
        picture.SetFileName(c.name);
        picture.SetDoReplaceColor(c.colour != 0xFFFFFFFF);
        picture.SetReplacementColor(c.colour);
        picture.SetDoReplaceWidths(c.width >= 0);
        picture.SetReplacementWidth(c.width);
        symbol.SetCenterPtSymDesc(&picture);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(0);
        CRenderer renderer;
        // A picture that is not found does not fail Setup, unlike a symbol library that cannot be
        // loaded; the problem shows only in the messages.
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        IDispatch* target = Child(renderer.GetInterface(), 5);
        // The symbol type is sent in every case, found or not.
        EXPECT_EQ(PutLong(target, 6), 4);
        const std::string path = data.Symbols() + "/" + c.name;
        CString messages;
        renderer.GetSetupMessages(messages);
        if (c.found) {
            EXPECT_EQ(Put(target, 21).GetText(), path.c_str());
            EXPECT_EQ(messages, "");
        } else {
            // The path must stay unset here, so the component is never pointed at a file that was
            // refused.
            EXPECT_FALSE(WasPut(target, 21));
            EXPECT_EQ(messages, ("File \"" + path + "\" not found.\n").c_str());
        }
        // A colour that is not replaced goes as 0, still bound to the record colour.
        const OneEntryMap colour = ColorMap(Child(target, 24));
        EXPECT_EQ(colour.mode, kField);
        EXPECT_EQ(colour.field, "CustomClr");
        EXPECT_EQ(colour.value, c.colour == 0xFFFFFFFF ? 0.0 : static_cast<double>(c.colour));
        EXPECT_EQ(PutLong(Child(target, 22), 5), 0);
        // Without a width replacement the width map must stay untouched: no mode and no entries,
        // rather than a width of -1.
        if (c.width < 0) {
            EXPECT_FALSE(WasPut(Child(target, 23), 5));
            EXPECT_TRUE(Methods(Child(target, 25), 5).empty());
        } else {
            const OneEntryMap width = SizeMap(Child(target, 25));
            EXPECT_EQ(width.mode, kWidth);
            EXPECT_EQ(width.value, c.width);
        }
    }
}

// First a TrueType character as point symbol, then InitTextFont called directly, with and without
// attributes.
TEST(CRendererDefaultSymbol, TrueTypeCharacterAndTextFonts)
{
    CRenderDefault desc;
    CEntitySymDesc symbol;
    CTTFSymDesc character;
    character.SetFaceName("Wingdings");
    character.SetBold(TRUE);
    character.SetCharIndex(108);
    character.SetColor(RGB(0, 0, 200));
    symbol.SetAllPtsSymDesc(&character);
    desc.SetDefaultSymbol(symbol);
    CEntityDesc entity = MakeEntity(0);
    CRenderer renderer;
    ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
    IDispatch* target = Child(renderer.GetInterface(), 5);
    EXPECT_EQ(PutLong(target, 6), 1);
    // The character index goes where a marker's style goes; the symbol type 1 in member 6 tells
    // the two apart.
    EXPECT_EQ(PutLong(target, 7), 108);
    OleFontInfo font;
    COleVariant fontValue = Put(target, 12);
    // Asserted first because the next line reads pdispVal, which is only valid for VT_DISPATCH.
    ASSERT_EQ(fontValue.vt, VT_DISPATCH);
    ASSERT_TRUE(ReadOleFont(fontValue.pdispVal, font));
    EXPECT_EQ(font.face, "Wingdings");
    EXPECT_EQ(font.weight, 700);
    // No size is set on the character, and 12 points is what must come out then.
    EXPECT_DOUBLE_EQ(font.points, 12.0);
    const OneEntryMap colour = ColorMap(Child(target, 26));
    EXPECT_EQ(colour.mode, kField);
    EXPECT_EQ(colour.value, RGB(0, 0, 200));
    // A character has neither outline nor fill: 5 is the style of an invisible line and 1 that of
    // no fill.
    EXPECT_EQ(PutLong(Child(target, 19), 1), 5);
    EXPECT_EQ(PutLong(Child(target, 18), 2), 1);

    // Text fonts: "Arial" unless the attributes name a face; effects from the style flags.
    IDispatch* made = nullptr;
    // The outputs start at -1 so that the checks can tell a value that was written from one left
    // alone.
    double height = -1.0, rotation = -1.0;
    long text = -1, border = -1, fill = -1;
    renderer.InitTextFont(made, height, rotation, text, border, fill, nullptr);
    ASSERT_TRUE(ReadOleFont(made, font));
    EXPECT_EQ(font.face, "Arial");
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(height, 0.0);
    EXPECT_EQ(border, 0);
    EXPECT_EQ(fill, 0);
    // With no attributes, height, border and fill are set to 0, but text colour and rotation keep
    // the caller's values. A caller must therefore initialise those two.
    EXPECT_EQ(text, -1);
    EXPECT_EQ(rotation, -1.0);
    CTextAttributes attributes;
    attributes.SetFaceName("Courier New");
    attributes.SetStyle(CTextAttributes::Bold | CTextAttributes::Underline);
    attributes.SetHeight(10.0);
    attributes.SetUnits(6);
    attributes.SetAngle(30);
    attributes.SetTextColor(RGB(1, 2, 3));
    renderer.InitTextFont(made, height, rotation, text, border, fill, &attributes);
    ASSERT_TRUE(ReadOleFont(made, font));
    EXPECT_EQ(font.face, "Courier New");
    EXPECT_EQ(font.weight, 700);
    EXPECT_TRUE(font.underline);
    EXPECT_FALSE(font.italic);
    EXPECT_EQ(height, 10.0);
    EXPECT_EQ(rotation, 30.0);
    EXPECT_EQ(text, RGB(1, 2, 3));
    // Border and fill were 0 after the first call, so this -1 was written by the second one and is
    // not the starting value.
    EXPECT_EQ(border, -1);
    EXPECT_EQ(fill, -1);
    // The font belongs to the caller, unlike the component from GetInterface, which the tests
    // never release.
    made->Release();
}

// A fill picture's name is resolved against the data folder. "brick" has no extension and gets
// .bmp, "sand.png" keeps its own, and a name that climbs out of the folder is refused.
TEST(CRendererDefaultSymbol, FillPicturesComeFromTheDataFolderOnly)
{
    ScopedDataFolder data;
    const struct
    {
        const char* name;
        const char* path; // null: refused
    } cases[] = {{"brick", "brick.bmp"}, {"sand.png", "sand.png"}, {"../../etc/shadow", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderDefault desc;
        CEntitySymDesc symbol;
        CFillDesc fill(202, RGB(0, 0, 0));
        fill.SetName(c.name);
        symbol.SetFillDesc(&fill);
        desc.SetDefaultSymbol(symbol);
        CEntityDesc entity = MakeEntity(2);
        CRenderer renderer;
        ASSERT_TRUE(SetUpRenderer(renderer, desc, entity));
        IDispatch* fillObject = Path(renderer.GetInterface(), {5, 18});
        // The picture style is sent even when the name is refused; only the path is then missing.
        EXPECT_EQ(PutLong(fillObject, 2), 5);
        CString messages;
        renderer.GetSetupMessages(messages);
        if (c.path) {
            // This test writes no picture files itself, yet expects the path and no message.
            EXPECT_EQ(Put(fillObject, 1).GetText(), (data.Folder() / c.path).c_str());
            EXPECT_EQ(messages, "");
        } else {
            EXPECT_FALSE(WasPut(fillObject, 1));
            // The message shows the name with .bmp added, so the dots in "../.." must not be taken
            // for an extension.
            EXPECT_EQ(messages, ("File \"" + (data.Folder() / c.name) + ".bmp\" not found.\n").c_str());
        }
    }
}

} // namespace default_symbol_test
