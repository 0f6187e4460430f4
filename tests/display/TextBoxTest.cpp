// The text control over the map window: opening it, the font bar's changes as the control
// receives them, reading text and geometry back, the font of text entities and the
// drawing-attributes bar.
#include "DisplayHost.h"

#include "platform/gdi/Gdi.h"
#include "siblings/dorvane/FontAttributes.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/plenair/PlenairFrame.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/SDO.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <memory>
#include <string>
#include <vector>

namespace {

/// A display whose rubber rectangle is the one the test drags.
class CTextTestDisplay : public CMapDisplay
{
public:
    using CMapDisplay::CMapDisplay;
    // Answers at once with the box set beforehand instead of running a mouse loop, so TrackTextBox
    // can be tested without scripted messages. The flags and the start point are ignored.
    tagDRECT TrackRectangle(UINT, CPoint) override
    {
        ++tracked;
        return dragged;
    }
    // In map units, as TrackRectangle returns them, not in pixels. DragBox fills it before each
    // use.
    tagDRECT dragged{};
    // Counts the calls of TrackRectangle, which lets a test prove that no rubber band was started.
    int tracked = 0;
};

using Log = std::vector<std::string>;

// Copies the control's log into std::string values, so that it can be compared with a Log written
// out in a test and printed when they differ. The order of the calls is kept, and the comparisons
// below depend on it.
Log CallsOf(const CMPTextControl& control)
{
    Log calls;
    for (const CString& call : control.GetCallLog())
        calls.emplace_back(call.GetString());
    return calls;
}

// Gives each test a display over one layer whose single line runs through (x0, y0). Pixel
// distances are turned into map distances with s, so the expected values hold at whatever scale
// the display chose.
class TextBoxTest : public DisplayTest
{
protected:
    TextBoxTest()
    {
        layer = &MakeLayer("A", {"lines AL"});
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        // Built here and not by the host, because the display has to be the derived class that
        // overrides TrackRectangle.
        display = std::make_unique<CTextTestDisplay>(&view, &host.Window(), 100, WS_CHILD | WS_VISIBLE);
        display->SetDisplaySystem(&utm);
        display->InsertLayer(layer, nullptr);
        host.Pump();
        // Map units per pixel. It is read last, after the layer is in and the waiting messages are
        // handled, because the tests need the scale that the display then keeps.
        s = display->PixelToMapLength(1);
    }
    // Members are destroyed only after this body has run, so the explicit reset is what makes the
    // display go before the shared data does. The units object is reached through static calls and
    // changed by some tests, so it is reset here and not left to the next test.
    ~TextBoxTest() override
    {
        display.reset();
        CORVDataInitializer::Reset();
    }

    // Drags a box of w by h pixels from the pixel (50, 40) and opens the control.
    CMPTextControl* DragBox(int w, int h)
    {
        double left = 0, top = 0;
        display->PixelToMap(50, 40, left, top);
        // Map y grows upwards while pixel y grows downwards, so the bottom edge is the top minus
        // the height. A box of 40 by 20 pixels ends at left + 40 * s and top - 20 * s.
        display->dragged = tagDRECT{left, top, left + w * s, top - h * s};
        display->TrackTextBox(0, CPoint(50, 40));
        return display->GetTextControl();
    }
    // A drawn annotation text of height (map units) at the nodes (pixel steps from the centre).
    std::unique_ptr<CEntity> DrawnText(const char* text, double height, std::vector<std::pair<double, double>> nodes)
    {
        // The entity outlives this local manager, which serves only to look up the description and
        // create it.
        CEntityMgr manager;
        std::unique_ptr<CEntity> entity(manager.NewEntity(manager.LookupEntityDesc(MakeEntityTypeKey(2500, 107))));
        auto* shape = new CSDOText;
        shape->SetText(text);
        shape->SetHeight(height);
        CSDOFontDesc font;
        font.m_strFaceName = "DejaVu Sans";
        // Colours have blue in the high byte and red in the low one, so this is pure red.
        font.m_Color = 0x0000FF;
        shape->SetFontDesc(font);
        entity->SetSDO(shape);
        // Steps are pixels with y upwards: {-20, 10} lies 20 pixels to the left of the centre and
        // 10 above it.
        for (auto [x, y] : nodes)
            entity->AddNode(x0 + x * s, y0 + y * s, 0.0);
        return entity;
    }

    // The display is given pointers to this system and to the view. Both are declared before it,
    // so they are destroyed after it.
    CTCoordSys utm = Utm15();
    CDisplayHost host{400, 300};
    CPagePlenairView view{&host.Window()};
    std::unique_ptr<CTextTestDisplay> display;
    CDisplayTestDoc* layer = nullptr;
    double s = 0.0;
    // The midpoint of line AL, from (390000, 3290000) to (410000, 3310000). DrawnText places its
    // nodes relative to it.
    const double x0 = 400000.0, y0 = 3300000.0;
};

} // namespace

// The widths 5 and 6 stand on either side of the limit. The height is the same 20 pixels
// throughout, so the width alone decides between point text and wrapping text.
TEST_F(TextBoxTest, ABoxOfFivePixelsOrLessIsPointTextAWiderOneWraps)
{
    // With a scale of zero each box would collapse to no width and the cases could not be told
    // apart.
    ASSERT_GT(s, 0.0);
    struct Case
    {
        int width;
        int useRect;
    } const cases[] = {{0, 0}, {5, 0}, {6, 1}, {40, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // An open control would make TrackTextBox return before it looks at the new box, so each
        // case starts without one.
        display->CloseTextControl();
        CMPTextControl* control = DragBox(c.width, 20);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetFontAttributes().GetUseRect(), c.useRect);
        // The display keeps its own attributes beside those of the control, and opening a box must
        // leave both with the same flag.
        EXPECT_EQ(display->GetFontAttributes()->GetUseRect(), c.useRect);
        int x = 0, y = 0;
        display->GetFontAttributes()->GetPosition(x, y);
        EXPECT_EQ(CPoint(x, y), CPoint(50, 40));
        // The control is placed in window pixels, converted back from the map rectangle. A width
        // of 40 gives (50, 40, 90, 60).
        const std::string shown = "ShowControl rect (50, 40, " + std::to_string(50 + c.width) + ", 60)";
        // The whole log is compared: opening is a single ShowControl, with no separate call for
        // font or text.
        EXPECT_EQ(CallsOf(*control), Log{shown});
        // The pixel height is derived from the size and its unit, so the control's font must agree
        // with what the display computes from its own attributes.
        EXPECT_EQ(control->GetFontAttributes().GetLogicalHeight(),
                  display->GetFontHeightLogical(display->GetFontAttributes()->GetSize(),
                                                static_cast<mpMapSizeUnits>(display->GetFontAttributes()->GetSizeUnits())));
    }

    // With a control open, a second box only tells the host.
    host.Clear();
    CMPTextControl* open = display->GetTextControl();
    // If this count stays the same, the second press did not start a rubber band.
    const int tracked = display->tracked;
    display->TrackTextBox(0, CPoint(10, 10));
    EXPECT_EQ(display->GetTextControl(), open);
    EXPECT_EQ(display->tracked, tracked);
    // The log was cleared just before, and the full list is compared, so the number must arrive
    // exactly once and alone.
    EXPECT_EQ(host.Numbers(), std::vector<UINT>{3535});
}

// UpdateTextControl compares the bar with the open control and chooses its calls by what changed.
// A plain font change needs one call, a new height also sends the text again, and a new alignment
// hides the control and shows it anew.
TEST_F(TextBoxTest, FontBarChangesReachTheControlAsTheCallsItExpects)
{
    struct Case
    {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*change)(CFontAttributes&);
        Log calls;
    };
    // Two changes made together still give one SetFontAttributes, since the attributes travel as
    // one object. The height case adds 7 to the current value, so it differs whatever the start
    // was. After an alignment change the log shows a point, although the box was opened 200 pixels
    // wide.
    const std::vector<Case> cases = {
        {"nothing", [](CFontAttributes&) {}, {}},
        {"colour", [](CFontAttributes& a) { a.SetTextColor(0x00FF00); }, {"SetFontAttributes"}},
        {"bold and border", [](CFontAttributes& a) { a.SetBold(1); a.SetBorderColor(0x123456); }, {"SetFontAttributes"}},
        {"height", [](CFontAttributes& a) { a.SetLogicalHeight(a.GetLogicalHeight() + 7); },
         {"SetFontAttributes", "SetFontAttributes", "SetText alpha beta"}},
        {"alignment", [](CFontAttributes& a) { a.SetHorzAlignment(2); },
         {"SetFontAttributes", "HideControl", "ShowControl point (50, 40) alpha beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display->CloseTextControl();
        CMPTextControl* control = DragBox(200, 40);
        ASSERT_NE(control, nullptr);
        control->SetText("alpha beta");
        // The text is set first because some updates send it again. Clearing the log afterwards
        // leaves just the calls that UpdateTextControl makes.
        control->ClearCallLog();
        // Starting from the control's own attributes makes the change under test the sole
        // difference. For "nothing" the two are equal and no call may follow.
        CFontAttributes bar = control->GetFontAttributes();
        c.change(bar);
        display->UpdateTextControl(&bar);
        EXPECT_EQ(CallsOf(*control), c.calls);
        EXPECT_TRUE(control->GetFontAttributes().IsSameFont(bar)) << "the control ends with every change";
    }

    display->CloseTextControl();
    CFontAttributes bar;
    display->UpdateTextControl(&bar); // no control: nothing to do
    EXPECT_EQ(display->GetTextControl(), nullptr);
}

// GetTextControlInformation reads the text, measures it with the control's font on the map window
// and writes the rectangle and anchor into the attributes. The test repeats the measurement by
// hand to get its expected numbers.
TEST_F(TextBoxTest, TheTextComesBackWithItsMeasuredRectangleAndAnchor)
{
    // Without a control nothing changes.
    CString text("kept");
    CFontAttributes attributes;
    // A marker value: if the call wrote to the attributes without a control, the angle would no
    // longer be 33.
    attributes.SetAngle(33);
    display->GetTextControlInformation(text, attributes);
    EXPECT_EQ(std::string(text), "kept");
    EXPECT_EQ(attributes.GetAngle(), 33);

    // A click opens point text; the control then grows with its text from the point.
    CMPTextControl* control = DragBox(0, 0);
    ASSERT_NE(control, nullptr);
    CFontAttributes point = control->GetFontAttributes();
    ASSERT_EQ(point.GetUseRect(), 0);
    // The face and height are fixed so that the measurement below uses the same font as the
    // control.
    point.SetFontName("DejaVu Sans");
    point.SetLogicalHeight(16);
    control->ShowControl(POINT{50, 40}, display->GetMapWnd(), 1.0, point, "wide line\r\nab");

    // The widest line on the map window in the control's font, and the font's metrics.
    LOGFONT logFont;
    // The font is asked of the control and not built from the attributes, so both sides measure
    // with the same LOGFONT.
    control->GetTextFont(logFont);
    CDC* dc = display->GetOcxDC();
    CFont font;
    font.CreateFontIndirect(&logFont);
    // Text extents and metrics are those of the font selected in the device context. The old font
    // goes back in before the context is released, because a GDI font must not be destroyed while
    // it is selected.
    CFont* old = dc->SelectObject(&font);
    const int widest = dc->GetTextExtent(CString("wide line")).cx;
    TEXTMETRIC metrics{};
    dc->GetTextMetrics(&metrics);
    dc->SelectObject(old);
    display->ReleaseOcxDC(dc);
    // The padding is half of this value in whole numbers, so with 1 it would be 0 and the width
    // check could not show it.
    ASSERT_GT(metrics.tmAveCharWidth, 1);

    struct Case
    {
        int align;
        int anchorFromLeft; // in halves of the width: 0 left, 1 centre, 2 right
    } const cases[] = {{0, 0}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        point.SetHorzAlignment(c.align);
        // The alignment is set on the control, since that is where GetTextControlInformation reads
        // it from.
        control->SetFontAttributes(point);
        display->GetTextControlInformation(text, attributes);
        EXPECT_EQ(std::string(text), "wide line\r\nab");
        // Whole-number division: an average width of 7 pads by 3 pixels. Only the longer of the
        // two lines counts.
        const int width = widest + metrics.tmAveCharWidth / 2;
        EXPECT_EQ(attributes.GetWidth(), width) << "padded by half an average character";
        EXPECT_EQ(attributes.GetHeight(), control->GetTextRect().Height() + 2 * metrics.tmDescent);
        int left = 0, top = 0, right = 0, bottom = 0;
        attributes.GetTextRect(left, top, right, bottom);
        // The corner stays at (50, 40) for all three alignments. What the alignment moves is the
        // anchor checked next.
        EXPECT_EQ(CRect(left, top, right, bottom), CRect(50, 40, 50 + width, 40 + attributes.GetHeight()));
        int ax = 0, ay = 0;
        attributes.GetAnchor(ax, ay);
        // The centre is the mean of the two edges, (50 + 50 + width) / 2. With a width of 81 that
        // is 90.
        EXPECT_EQ(ax, c.anchorFromLeft == 0 ? 50 : c.anchorFromLeft == 2 ? 50 + width : (100 + width) / 2);
        EXPECT_EQ(ay, 40 + attributes.GetHeight() / 2);
        // The call also updates the display's own attributes, which must end equal to those handed
        // back.
        EXPECT_EQ(*display->GetFontAttributes(), attributes);
    }

    // A stored position within a pixel of the corner stays; one further off follows it.
    struct Position
    {
        // The corner is (50, 40). (51, 39) is one pixel off on both axes and is kept, while 5 off
        // in x or 3 off in y is replaced by the corner.
        int x, y;
        CPoint expected;
    } const positions[] = {{51, 39, {51, 39}}, {55, 40, {50, 40}}, {50, 43, {50, 40}}};
    for (const Position& p : positions) {
        point.SetPosition(p.x, p.y);
        control->SetFontAttributes(point);
        display->GetTextControlInformation(text, attributes);
        int x = 0, y = 0;
        attributes.GetPosition(x, y);
        EXPECT_EQ(CPoint(x, y), p.expected);
    }
}

// Text heights are stored in metres. In a feet project 3.0 m is 9.84 ft, whose fraction is above a
// half, so it becomes 10, while the 10.17 ft of 3.1 m is left unrounded.
TEST_F(TextBoxTest, TextHeightsBecomeFeetRoundedUpPastAHalfOrMetres)
{
    struct Case
    {
        const char* name;
        double metres;
        bool feetProject;
        bool geographic;
        double size;
        // Code 1 goes with feet and 2 with metres. On a display in degrees the number stays 3.0
        // and the code is 0, even though the project is in feet.
        int units;
    } const cases[] = {
        {"3.0 m in a feet project", 3.0, true, false, 10.0, 1},  // 9.84 ft, up
        {"3.1 m in a feet project", 3.1, true, false, 10.1706, 1}, // 10.17 ft stays
        {"3.0 m in a metre project", 3.0, false, false, 3.0, 2},
        {"a display in degrees", 3.0, true, true, 3.0, 0},
    };
    CTCoordSys geographic;
    geographic.initFromEPSG(4326);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting lives in shared data and not in the display, so each case sets it again. The
        // fixture's destructor resets it.
        CORVDataInitializer::GetUnitsObject()->SetDepthProjectIsFeet(c.feetProject);
        display->SetDisplaySystem(c.geographic ? &geographic : &utm);
        const auto text = DrawnText("Top", c.metres, {{0, 0}});
        CFontAttributes attributes;
        display->ExtractFontFromEntity(layer, text.get(), attributes);
        // The tolerance fits the four decimals written in the table: 3.1 / 0.3048 is 10.17060 and
        // a little more.
        EXPECT_NEAR(attributes.GetSize(), c.size, 0.0001);
        EXPECT_EQ(attributes.GetSizeUnits(), c.units);
        EXPECT_EQ(attributes.GetLogicalHeight(),
                  display->GetFontHeightLogical(attributes.GetSize(), static_cast<mpMapSizeUnits>(c.units)));
        EXPECT_EQ(std::string(attributes.GetFontName()), "DejaVu Sans");
        EXPECT_EQ(attributes.GetTextColor(), 0x0000FFu);
    }
}

// The first node is the upper left corner and the second the lower right, 50 pixels across and 15
// down. An unturned text takes its rectangle from them and not from the measured words.
TEST_F(TextBoxTest, ATextStandsInTheBoxOfItsNodesAndOpensThereForEditing)
{
    CORVDataInitializer::GetUnitsObject()->SetDepthProjectIsFeet(false);
    const auto text = DrawnText("Fault A", 3.0, {{-20, 10}, {30, -5}});
    CFontAttributes attributes;
    display->ExtractFontFromEntity(layer, text.get(), attributes);
    long left = 0, top = 0, right = 0, bottom = 0;
    // Expected pixels come from the display's own conversion, so they are rounded in the same way
    // as the rectangle under test.
    display->MapToPixel(x0 - 20 * s, y0 + 10 * s, left, top);
    display->MapToPixel(x0 + 30 * s, y0 - 5 * s, right, bottom);
    int l = 0, t = 0, r = 0, b = 0;
    attributes.GetTextRect(l, t, r, b);
    EXPECT_EQ(CRect(l, t, r, b), CRect(left, top, right, bottom));
    int x = 0, y = 0;
    attributes.GetPosition(x, y);
    EXPECT_EQ(CPoint(x, y), CPoint(left, top));

    // Opening it closes the control that is open and shows the text at the box's corner.
    DragBox(40, 20);
    display->ActivateEntity(text.get(), layer, nullptr);
    // Fetched again after the activation, because the control opened by DragBox has been closed.
    CMPTextControl* control = display->GetTextControl();
    ASSERT_NE(control, nullptr);
    const std::string at = "ShowControl point (" + std::to_string(left) + ", " + std::to_string(top) + ") Fault A";
    // The ShowControl of the earlier box is not in this log, which shows that the text was opened
    // in a fresh control.
    EXPECT_EQ(CallsOf(*control), (Log{at, "SetText Fault A"}));
    EXPECT_EQ(std::string(control->GetText()), "Fault A");

    // Not a text: nothing happens. A drawn text without its text object opens empty.
    CEntityMgr manager;
    std::unique_ptr<CEntity> line(manager.NewEntity(manager.LookupEntityDesc(MakeEntityTypeKey(10, 2))));
    display->ActivateEntity(line.get(), layer, nullptr);
    // The same pointer means that activating the line neither closed nor replaced the open text.
    EXPECT_EQ(display->GetTextControl(), control);
    // The entity keeps its text type but loses the object that holds the words. Activation must
    // still open a control, and one that does not show the earlier "Fault A".
    text->SetSDO(nullptr);
    display->ActivateEntity(text.get(), layer, nullptr);
    ASSERT_NE(display->GetTextControl(), nullptr);
    EXPECT_EQ(std::string(display->GetTextControl()->GetText()), "");
}

// A turned text outside a box is measured, and the alignment decides which point of the measured
// rectangle sits on the first node. The second node matters only when the text is placed in a box.
TEST_F(TextBoxTest, ATurnedPointTextHangsFromItsFirstNodeByItsAlignment)
{
    CORVDataInitializer::GetUnitsObject()->SetDepthProjectIsFeet(false);
    long px = 0, py = 0;
    display->MapToPixel(x0, y0, px, py);
    struct Case
    {
        // Right and bottom give 2 | 8 << 16, which is 0x00080002. The low word alone is the
        // horizontal code.
        DWORD alignment; // horizontal code | vertical code << 16
        int placement;   // 1: in a box
        const char* name;
    } const cases[] = {{0, 0, "left top"}, {2 | (8u << 16), 0, "right bottom"}, {6 | (6u << 16), 0, "centred"},
                       {2 | (8u << 16), 1, "in a box: the box of its nodes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The height is a hundred times that of the other texts, so that the measured rectangle
        // has a visible size. The second node would give a different box if it were wrongly used.
        const auto text = DrawnText("Fault A", 300.0, {{0, 0}, {40, -10}});
        auto* shape = static_cast<CSDOText*>(text->GetSDO());
        shape->SetRotation(30);
        // A copy, so the changes take effect only when it is set back on the shape.
        CSDOFontDesc font = shape->GetFontDesc();
        font.m_dwAlignment = c.alignment;
        font.m_nPlacement = c.placement;
        shape->SetFontDesc(font);
        CFontAttributes attributes;
        display->ExtractFontFromEntity(layer, text.get(), attributes);
        EXPECT_EQ(attributes.GetAngle(), 30);
        int l = 0, t = 0, r = 0, b = 0;
        attributes.GetTextRect(l, t, r, b);
        // In an empty rectangle the corners and the centre would coincide, and the alignment
        // checks below could not tell one case from another.
        ASSERT_GT(r - l, 0);
        ASSERT_GT(b - t, 0);
        // Placement wins over alignment: the codes are those of the right bottom case, yet the
        // rectangle spans the nodes.
        if (c.placement == 1) {
            long right = 0, bottom = 0;
            display->MapToPixel(x0 + 40 * s, y0 - 10 * s, right, bottom);
            EXPECT_EQ(CRect(l, t, r, b), CRect(px, py, right, bottom));
        } else if (c.alignment == 0) {
            EXPECT_EQ(CPoint(l, t), CPoint(px, py));
        } else if ((c.alignment & 0xFFFF) == 2) {
            EXPECT_EQ(CPoint(r, b), CPoint(px, py));
        } else {
            // Halves are whole-number divisions: a width of 41 puts the left edge 20 pixels before
            // the node.
            EXPECT_EQ(l, px - (r - l) / 2);
            EXPECT_EQ(t, py - (b - t) / 2);
        }
        int x = 0, y = 0;
        attributes.GetPosition(x, y);
        EXPECT_EQ(CPoint(x, y), CPoint(l, t));
        EXPECT_EQ(attributes.GetWidth(), r - l);
    }
}

// The texts differ from the common font in one respect each, which shows what breaks uniformity.
// Colour does, while placement in a box is merely reported through anyBox.
TEST_F(TextBoxTest, UniformFontsNeedTextsOfOneFont)
{
    const auto a = DrawnText("A", 3.0, {{0, 0}});
    const auto b = DrawnText("B", 3.0, {{40, 20}});
    const auto other = DrawnText("C", 3.0, {{10, 10}});
    CSDOFontDesc red = static_cast<CSDOText*>(other->GetSDO())->GetFontDesc();
    // One step away from the 0x0000FF of the others, so the colours have to be compared exactly.
    red.m_Color = 0x0000FE;
    static_cast<CSDOText*>(other->GetSDO())->SetFontDesc(red);
    const auto boxed = DrawnText("D", 3.0, {{-10, 0}});
    CSDOFontDesc placed = static_cast<CSDOText*>(boxed->GetSDO())->GetFontDesc();
    placed.m_nPlacement = 1;
    static_cast<CSDOText*>(boxed->GetSDO())->SetFontDesc(placed);
    CEntityMgr manager;
    std::unique_ptr<CEntity> line(manager.NewEntity(manager.LookupEntityDesc(MakeEntityTypeKey(10, 2))));

    struct Case
    {
        const char* name;
        std::vector<CEntity*> entities;
        int uniform;
        bool anyBox;
    } const cases[] = {
        {"empty", {}, 0, false},
        {"a text and a line", {a.get(), line.get()}, 0, false},
        {"two texts of one font", {a.get(), b.get()}, 1, false},
        {"and one in a box", {a.get(), boxed.get(), b.get()}, 1, true},
        {"a text of another colour", {a.get(), other.get()}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // FALSE because the unique_ptrs above own the entities, and the same text appears in more
        // than one list.
        CEntities list(FALSE);
        for (CEntity* e : c.entities)
            list.AddTail(e);
        CFontAttributes attributes;
        // Starts as true, so a false in the table has to be written by the call.
        bool anyBox = true;
        EXPECT_EQ(display->CheckForTextUniformity(&list, layer, attributes, anyBox), c.uniform);
        EXPECT_EQ(anyBox, c.anyBox);
        if (c.uniform) {
            EXPECT_EQ(attributes.GetTextColor(), 0x0000FFu);
        }
    }
    // A null list is answered like an empty one: not uniform, and the flag is still cleared.
    bool anyBox = true;
    CFontAttributes attributes;
    EXPECT_EQ(display->CheckForTextUniformity(nullptr, layer, attributes, anyBox), 0);
    EXPECT_FALSE(anyBox);
}

// The bar is reached through the application's main window. Selected shapes are sent to it one by
// one, and the last one also becomes the default for new shapes. With no shape to show, a sample
// polygon made from those defaults is sent.
TEST_F(TextBoxTest, TheDrawingAttributesBarShowsTheSelectionsShapes)
{
    display->UpdateDrawingAttributesDialog(); // no main window: nothing to do

    CPlenairFrame bar;
    // The former main window is kept so that it can be put back at the end, since bar is a local
    // object.
    CWnd* previous = AfxSetMainWnd(&bar);
    CSDOLineDesc blue;
    blue.m_Color = 0xFF0000;
    CSDOFillDesc fill;
    fill.m_ForeColor = 0x00FF00;
    display->SetDefaultSDO(blue, fill);

    // Nothing selected: the sample polygon of the default line and fill.
    display->UpdateDrawingAttributesDialog();
    ASSERT_NE(bar.GetDrawAttrShape(), nullptr);
    EXPECT_EQ(bar.GetDrawAttrType(), sdoPolygon);
    EXPECT_EQ(bar.GetDrawAttrShape()->GetLineDesc(), blue);
    ASSERT_NE(bar.GetDrawAttrShape()->GetFillDesc(), nullptr);
    EXPECT_EQ(*bar.GetDrawAttrShape()->GetFillDesc(), fill);
    EXPECT_FALSE(bar.IsIndeterminate());

    // A circle, then a line with arrowheads: both shown, the bar indeterminate, the line the
    // template of new shapes.
    CEntityMgr manager;
    CEntities selection(TRUE);
    CEntity* circle = manager.NewEntity(manager.LookupEntityDesc(MakeEntityTypeKey(2500, 100)));
    auto* round = new CSDOCircle;
    round->SetRadiusUnits(2);
    circle->SetSDO(round);
    circle->AddNode(x0, y0, 0.0);
    selection.AddTail(circle);
    CEntity* arrow = manager.NewEntity(manager.LookupEntityDesc(MakeEntityTypeKey(2500, 104)));
    auto* stroke = new CSDOLine;
    CSDOLineDesc red;
    red.m_Color = 0x0000FF;
    stroke->SetLineDesc(red);
    // Any style other than none will do. The check below expects it to arrive in the display's
    // default.
    stroke->SetArrowheadStyle(sdoArrowNone + 1);
    arrow->SetSDO(stroke);
    arrow->AddNode(x0, y0, 0.0);
    arrow->AddNode(x0 + 10 * s, y0, 0.0);
    selection.AddTail(arrow);
    display->AddEntitiesToSelection(&selection, false);
    // The count keeps growing over the bar's life, so the difference is what tells that two shapes
    // were sent.
    const int before = bar.GetDrawAttrCount();
    display->UpdateDrawingAttributesDialog();
    EXPECT_EQ(bar.GetDrawAttrCount() - before, 2);
    EXPECT_TRUE(bar.IsIndeterminate());
    // The bar keeps the shape sent last, which is the arrow because it was added after the circle.
    EXPECT_EQ(bar.GetDrawAttrType(), sdoLine);
    EXPECT_EQ(display->GetDefaultSDOLine(), red);
    EXPECT_EQ(display->GetDefaultSDOFill(), fill) << "a line has no fill to give";
    EXPECT_EQ(static_cast<int>(display->GetDefaultArrowheadStyle()), sdoArrowNone + 1);

    // Nothing selected has a shape: the sample polygon as type -1.
    display->DeselectAll(false);
    CEntities plain(TRUE);
    // This entity gets nodes but no drawing object, so the selection is not empty and still has no
    // shape to show.
    CEntity* feature = manager.NewEntity(manager.LookupEntityDesc(MakeEntityTypeKey(10, 2)));
    feature->AddNode(x0, y0, 0.0);
    feature->AddNode(x0 + 5 * s, y0, 0.0);
    plain.AddTail(feature);
    display->AddEntitiesToSelection(&plain, false);
    display->UpdateDrawingAttributesDialog();
    EXPECT_EQ(bar.GetDrawAttrType(), sdoNone);
    ASSERT_NE(bar.GetDrawAttrShape(), nullptr);
    // The sample uses the current defaults, and the line is now the red one taken over from the
    // arrow instead of the blue set at first.
    EXPECT_EQ(bar.GetDrawAttrShape()->GetLineDesc(), red);
    EXPECT_FALSE(bar.IsIndeterminate());

    AfxSetMainWnd(previous);
}
