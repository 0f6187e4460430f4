// The display's side of text entry: the text control over the map window, the font bar's
// attributes, the font of text entities, and the drawing-attributes bar.
#include "display/MapDisplay.h"

#include "display/MapWnd.h"
#include "layerdocs/LyrDoc.h"
#include "platform/gdi/Gdi.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/dorvane/FontAttributes.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/TextAttributes.h"
#include "siblings/plenair/MPTextControl.h"
#include "siblings/plenair/PlenairFrame.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/SDO.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Moves text formatting between three places: text entities on the map, the text control open over
// the map window, and the shared attributes behind GetFontAttributes(). TrackTextBox opens an
// empty control from a dragged box, while ActivateEntity opens one filled from an entity through
// ExtractFontFromEntity. UpdateTextControl then pushes font bar changes into the open control, and
// GetTextControlInformation reads its text and measured pixel box back into the shared attributes.
// Separately, the selected shapes feed the drawing-attributes bar, and the last one shown becomes
// the default for new shapes.
constexpr DWORD kPostedText = 402;
constexpr DWORD kDrawnText = MakeEntityTypeKey(2500, 107);

// A point-text box: a rectangle this wide or narrower (pixels) is a click.
constexpr long kPointTextWidth = 5;

// Codes of the horizontal and vertical alignment of a font bar (CFontAttributes).
constexpr int kLeft = 0, kCentre = 1, kRight = 2;
// The vertical middle has no name here; the code below writes it as a plain 1, between these two.
constexpr int kTop = 0, kBottom = 2;

// The two kinds keep their text and attributes in different places, so a kind added here also
// needs a branch in ExtractFontFromEntity and in ActivateEntity.
bool IsText(const CEntity& entity)
{
    return entity.GetTypeKey() == kPostedText || entity.GetTypeKey() == kDrawnText;
}

// The attributes a text has before its document is asked.
CTextAttributes DefaultTextAttributes()
{
    // These values reach the font bar unchanged when ExtractFontFromEntity gets no document, no
    // entity, or an entity that is not a text, so every field read there has to be set here.
    CTextAttributes attributes;
    attributes.SetFaceName("");
    attributes.SetUnits(7);
    attributes.SetHeight(100.0);
    attributes.SetCharSet(1);
    attributes.SetTextColor(0);
    attributes.SetBackgroundColor(0xFFFFFFFF);
    attributes.SetBorderColor(0xFFFFFFFF);
    attributes.SetAlignment(0);
    attributes.SetStyle(0);
    attributes.SetAngle(0);
    return attributes;
}

// The font of a font bar's style, height -logicalHeight (the rest as a LOGFONT starts).
LOGFONT FontOf(const CFontAttributes& attributes)
{
    // Zeroing matters twice: the face name copied below always keeps its terminator, and
    // escapement and orientation stay 0, so text measured with this font is unturned even if the
    // attributes hold an angle.
    LOGFONT font{};
    // A negative lfHeight asks GDI for a character height, a positive one for a cell height that
    // includes internal leading. A logical height of 20 gives -20.
    font.lfHeight = -attributes.GetLogicalHeight();
    font.lfWeight = attributes.GetBold() ? FW_BOLD : 0;
    font.lfItalic = static_cast<BYTE>(attributes.GetItalic() ? 1 : 0);
    font.lfUnderline = static_cast<BYTE>(attributes.GetUnderline() ? 1 : 0);
    font.lfCharSet = attributes.GetCharSet();
    // A face name holds at most LF_FACESIZE - 1 characters; a longer one is cut.
    std::strncpy(font.lfFaceName, attributes.GetFontName().GetString(), LF_FACESIZE - 1);
    return font;
}

} // namespace

void CMapDisplay::TrackTextBox(UINT flags, CPoint point)
{
    DeselectAll(false);
    // With a control already open no second one is made: the open box is reported and the drag is
    // not tracked.
    if (GetTextControl()) {
        SendTextBoxOpen();
        return;
    }
    const tagDRECT rect = TrackRectangle(flags, point);
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The map coordinates lose their fraction towards zero before conversion, so 12.7 becomes 12
    // and -12.7 becomes -12.
    MapToPixel(std::trunc(rect.left), std::trunc(rect.top), x1, y1);
    MapToPixel(std::trunc(rect.right), std::trunc(rect.bottom), x2, y2);

    CFontAttributes& attributes = *GetFontAttributes();
    // Only the width decides. A box 5 pixels wide is point text and one 6 wide wraps in its
    // rectangle, however tall either is.
    attributes.SetUseRect(x2 - x1 > kPointTextWidth ? 1 : 0);
    attributes.SetPosition(static_cast<int>(x1), static_cast<int>(y1));
    // The pixel height depends on the current map view, so it is worked out afresh from size and
    // unit before the control receives the attributes.
    attributes.SetLogicalHeight(
        GetFontHeightLogical(attributes.GetSize(), static_cast<mpMapSizeUnits>(attributes.GetSizeUnits())));

    auto control = std::make_unique<CMPTextControl>();
    // The control is shown while still owned here; SetTextControl then takes it over, and the
    // pointer must not be used after that.
    control->ShowControl(CRect(x1, y1, x2, y2), GetMapWnd(), 1.0, attributes);
    SetTextControl(std::move(control));
}

void CMapDisplay::UpdateTextControl(CFontAttributes* attributes)
{
    CMPTextControl* control = GetTextControl();
    if (!control || !attributes)
        return;
    const CFontAttributes& wanted = *attributes;
    const CString text = control->GetWordWrappedText();
    // Changes gather in this copy of the control's own attributes. Fields not compared below, such
    // as the position and the rectangle flag, therefore keep the control's values and not those of
    // the font bar.
    CFontAttributes working = control->GetFontAttributes();
    bool changed = false;
    // Copies one attribute through its getter and setter, only when the values differ, so an
    // unchanged font bar causes no call to the control.
    const auto copy = [&changed, &working](auto get, auto set, const CFontAttributes& from) {
        if ((working.*get)() != (from.*get)()) {
            (working.*set)((from.*get)());
            changed = true;
        }
    };

    copy(&CFontAttributes::GetBold, &CFontAttributes::SetBold, wanted);
    copy(&CFontAttributes::GetItalic, &CFontAttributes::SetItalic, wanted);
    copy(&CFontAttributes::GetUnderline, &CFontAttributes::SetUnderline, wanted);
    copy(&CFontAttributes::GetTextColor, &CFontAttributes::SetTextColor, wanted);
    if (working.GetFontName() != wanted.GetFontName()) {
        working.SetFontName(wanted.GetFontName());
        changed = true;
    }
    copy(&CFontAttributes::GetCharSet, &CFontAttributes::SetCharSet, wanted);

    if (working.GetLogicalHeight() != wanted.GetLogicalHeight()) {
        // The control reflows the text in the new height; the working copy then takes it
        // with everything compared so far.
        control->SetFontAttributes(wanted);
        working.SetSize(wanted.GetSize());
        working.SetLogicalHeight(wanted.GetLogicalHeight());
        const CString reflowed = control->GetWordWrappedText();
        control->SetFontAttributes(working);
        control->SetText(reflowed);
        // The working copy has just been handed over with all differences found so far; only the
        // three attributes below can make another update necessary.
        changed = false;
    }

    copy(&CFontAttributes::GetAngle, &CFontAttributes::SetAngle, wanted);
    copy(&CFontAttributes::GetBorderColor, &CFontAttributes::SetBorderColor, wanted);
    copy(&CFontAttributes::GetBackgroundColor, &CFontAttributes::SetBackgroundColor, wanted);
    if (changed)
        control->SetFontAttributes(working);

    // A new alignment is applied by hiding the control and showing it again at the position it
    // already had, which is read from the working copy.
    if (working.GetHorzAlignment() != wanted.GetHorzAlignment()) {
        working.SetHorzAlignment(wanted.GetHorzAlignment());
        control->SetFontAttributes(working);
        control->HideControl();
        int x = 0, y = 0;
        working.GetPosition(x, y);
        control->ShowControl(CPoint(x, y), GetMapWnd(), 1.0, working, text);
    }
}

// Without an open control both outputs stay as the caller passed them, and the shared attributes
// are not touched.
void CMapDisplay::GetTextControlInformation(CString& text, CFontAttributes& attributes)
{
    CMPTextControl* control = GetTextControl();
    if (!control)
        return;
    text = control->GetWordWrappedText();
    attributes = control->GetFontAttributes();
    CRect rect = control->GetTextRect();
    // The rectangle is converted from screen to map window coordinates, the system in which the
    // stored position is compared below.
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->ScreenToClient(&rect);
    LOGFONT logFont{};
    control->GetTextFont(logFont);
    // Weight, italic and underline follow the attributes, so that the lines are measured in the
    // style the caller gets back.
    logFont.lfWeight = attributes.GetBold() ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = static_cast<BYTE>(attributes.GetItalic() ? 1 : 0);
    logFont.lfUnderline = static_cast<BYTE>(attributes.GetUnderline() ? 1 : 0);

    // The widest line, padded by half an average character for the caret.
    const std::vector<CString> lines = control->GetStringArray();
    // Both stay 0 if no device context is available; the text box then has no width and its height
    // is that of the control's rectangle alone.
    int width = 0;
    int descent = 0;
    if (CDC* dc = GetOcxDC()) {
        CFont font;
        font.CreateFontIndirect(&logFont);
        CFont* old = dc->SelectObject(&font);
        for (const CString& line : lines)
            width = std::max<int>(width, dc->GetTextExtent(line).cx);
        TEXTMETRIC metrics{};
        dc->GetTextMetrics(&metrics);
        width += metrics.tmAveCharWidth / 2;
        descent = metrics.tmDescent;
        // The old font goes back first, because the CFont destructor deletes the GDI font at the
        // end of this block and a font must not be deleted while selected.
        dc->SelectObject(old);
        ReleaseOcxDC(dc);
    }

    // A stored position within a pixel of the rectangle's corner stays as it was.
    int x = 0, y = 0;
    attributes.GetPosition(x, y);
    // With a stored x of 100, a left edge of 101 keeps 100, while 102 replaces it.
    if (std::abs(x - rect.left) > 1)
        x = rect.left;
    if (std::abs(y - rect.top) > 1)
        y = rect.top;
    // One descent is added for each line: a rectangle 40 high with two lines and a descent of 4
    // gives 48.
    const int height = rect.Height() + static_cast<int>(lines.size()) * descent;
    attributes.SetTextRect(x, y, x + width, y + height);
    attributes.SetWidth(width);
    attributes.SetHeight(height);
    attributes.SetPosition(x, y);
    // Point text also gets an anchor, at half its height and at the side it is aligned to. With x
    // 100 and width 40 that is 100 for left, 120 for centre and 140 for right. Text in a rectangle
    // keeps the anchor it had.
    if (!attributes.GetUseRect()) {
        int anchorX = x;
        if (attributes.GetHorzAlignment() == kRight)
            anchorX = x + width;
        else if (attributes.GetHorzAlignment() != kLeft)
            anchorX = (x + x + width) / 2;
        attributes.SetAnchor(anchorX, y + height / 2);
    }
    *GetFontAttributes() = attributes;
}

// Fills the attributes in three steps: style from the document, size in project units, then the
// pixel rectangle. Each step relies on the one before, since the logical height needs the size and
// the measuring font needs the logical height. An entity that is null or has no nodes in its first
// part ends the work after the size, leaving the caller's rectangle and position as they were.
void CMapDisplay::ExtractFontFromEntity(const CLyrDoc* document, const CEntity* entity, CFontAttributes& attributes)
{
    CTextAttributes text = DefaultTextAttributes();
    CString value, second;
    bool inRectangle = false;
    if (document && entity) {
        if (entity->GetTypeKey() == kPostedText)
            document->GetPostTextAttributes(entity, value, text, second, inRectangle);
        else if (entity->GetTypeKey() == kDrawnText)
            document->GetSDOAnnotationTextAttributes(entity, value, text, second, inRectangle);
    }

    attributes.SetUseRect(inRectangle ? 1 : 0);
    attributes.SetFontName(text.GetFaceName());
    attributes.SetCharSet(text.GetCharSet());
    attributes.SetAngle(text.GetAngle());
    attributes.SetTextColor(text.GetTextColor());
    attributes.SetBackgroundColor(text.GetBackgroundColor());
    attributes.SetBorderColor(text.GetBorderColor());
    attributes.SetBold(text.IsBold());
    attributes.SetItalic(text.IsItalic());
    attributes.SetUnderline(text.IsUnderline());
    // The entity's codes differ from those of the font bar: 0 stays 0, 2 stays 2 and 6 becomes 1.
    // Any other code leaves the alignment the caller passed in.
    switch (text.GetHorzAlignment()) {
    case 0: attributes.SetHorzAlignment(kLeft); break;
    case 2: attributes.SetHorzAlignment(kRight); break;
    case 6: attributes.SetHorzAlignment(kCentre); break;
    default: break;
    }
    // The vertical codes are a different set: here 8 means bottom, and 6 again becomes the middle.
    switch (text.GetVertAlignment()) {
    case 0: attributes.SetVertAlignment(kTop); break;
    case 6: attributes.SetVertAlignment(1); break;
    case 8: attributes.SetVertAlignment(kBottom); break;
    default: break;
    }

    // The size: as it stands on a display without a length unit; otherwise in feet, rounded
    // up past a half, in a feet project, else in metres.
    const CTCoordSys* system = GetDisplaySystem();
    if (!system || system->getUnitsType() == mpDecimalDegrees) {
        attributes.SetSize(text.GetHeight());
        attributes.SetSizeUnits(0);
    } else {
        const double metres = CTLengthUnit(static_cast<mpMapSizeUnits>(text.GetUnits())).lengthInMeters(text.GetHeight());
        if (CORVDataInitializer::GetUnitsObject()->DepthProjectIsFeet()) {
            double feet = metres * 39.37 / 12.0;
            // Rounding hides conversion residue: 30.48 metres give 99.9998 feet, which becomes
            // 100. A fraction of a half or less is kept, so 10.17 stays 10.17.
            if (feet - std::floor(feet) > 0.5)
                feet = std::floor(feet) + 1.0;
            attributes.SetSize(feet);
            attributes.SetSizeUnits(mpFeet);
        } else {
            attributes.SetSize(metres);
            attributes.SetSizeUnits(mpMeters);
        }
    }
    attributes.SetLogicalHeight(
        GetFontHeightLogical(attributes.GetSize(), static_cast<mpMapSizeUnits>(attributes.GetSizeUnits())));

    // Where the text stands on the map window, from the nodes of its first part.
    if (!entity || entity->NodeCount(0) == 0)
        return;
    CRect rect;
    // The nodes of turned point text are not used as its box; only the first serves, as the point
    // the alignment refers to.
    if (text.GetAngle() != 0 && !inRectangle) {
        // A turned point text: its unturned extent placed at the first node by alignment.
        CSize extent(0, 0);
        // Without a device context the extent stays 0 by 0 and the rectangle shrinks to the node's
        // pixel.
        if (CDC* dc = GetOcxDC()) {
            const LOGFONT logFont = FontOf(attributes);
            CFont font;
            font.CreateFontIndirect(&logFont);
            CFont* old = dc->SelectObject(&font);
            extent = dc->GetTextExtent(value);
            dc->SelectObject(old);
            ReleaseOcxDC(dc);
        }
        const CNode* first = entity->GetNode(0, 0);
        long px = 0, py = 0;
        MapToPixel(first->GetX(), first->GetY(), px, py);
        long left = px, top = py;
        // For a node at pixel 200 and text 60 wide, the left edge is 140 when aligned right, 170
        // when centred and 200 when aligned left.
        if (attributes.GetHorzAlignment() == kRight)
            left = px - extent.cx;
        else if (attributes.GetHorzAlignment() == kCentre)
            left = px - extent.cx / 2;
        if (attributes.GetVertAlignment() == kBottom)
            top = py - extent.cy;
        else if (attributes.GetVertAlignment() == 1)
            top = py - extent.cy / 2;
        rect = CRect(left, top, left + extent.cx, top + extent.cy);
    } else {
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int i = 0; i < entity->NodeCount(0); ++i) {
            const CNode* node = entity->GetNode(i, 0);
            // The first node sets all four limits, so the initial zeros never count as a
            // coordinate.
            if (i == 0) {
                minX = maxX = node->GetX();
                minY = maxY = node->GetY();
            }
            minX = std::min(minX, node->GetX());
            maxX = std::max(maxX, node->GetX());
            minY = std::min(minY, node->GetY());
            maxY = std::max(maxY, node->GetY());
        }
        long left = 0, top = 0, right = 0, bottom = 0;
        // Map y grows upwards and pixel y downwards, so the largest y gives the top edge.
        MapToPixel(minX, maxY, left, top);
        MapToPixel(maxX, minY, right, bottom);
        rect = CRect(left, top, right, bottom);
    }
    attributes.SetTextRect(rect.left, rect.top, rect.right, rect.bottom);
    attributes.SetWidth(rect.Width());
    attributes.SetHeight(rect.Height());
    attributes.SetPosition(rect.left, rect.top);
}

void CMapDisplay::ActivateEntity(CEntity* entity, const CLyrDoc* document, CMapScale*)
{
    if (!entity)
        return;
    CString text;
    if (entity->GetTypeKey() == kPostedText) {
        entity->GetAttrValue("Text", text);
    } else if (entity->GetTypeKey() == kDrawnText) {
        // If the shape is missing or is not a CSDOText, the text stays empty and the control still
        // opens.
        if (const auto* shape = dynamic_cast<const CSDOText*>(entity->GetSDO()))
            text = shape->GetText();
    } else {
        return;
    }
    // One control at a time: an open one is closed before the new one opens.
    CloseTextControl();
    // This is a reference to the shared attributes, so activating a text also replaces what the
    // font bar works from.
    CFontAttributes& attributes = *GetFontAttributes();
    ExtractFontFromEntity(document, entity, attributes);
    int left = 0, top = 0, right = 0, bottom = 0;
    attributes.GetTextRect(left, top, right, bottom);
    auto control = std::make_unique<CMPTextControl>();
    control->ShowControl(CPoint(left, top), GetMapWnd(), 1.0, attributes, text);
    control->SetText(text);
    SetTextControl(std::move(control));
}

// Returns 1 only if every entity is a text and all share the font of the first. A null or empty
// list, a null entity or one of another kind gives 0. On 0 the attributes may already hold the
// first text's font, and anyBox covers only the entities looked at so far.
int CMapDisplay::CheckForTextUniformity(const CEntities* entities, const CLyrDoc* document,
                                        CFontAttributes& attributes, bool& anyBox)
{
    anyBox = false;
    if (!entities || entities->IsEmpty())
        return 0;
    bool first = true;
    for (const CEntity* entity : *entities) {
        if (!entity || !IsText(*entity))
            return 0;
        // A fresh object for each entity keeps alignment codes that extraction skips from carrying
        // over from the previous text.
        CFontAttributes these;
        ExtractFontFromEntity(document, entity, these);
        // Checked before the fonts are compared, so a boxed text counts even when its font ends
        // the search.
        if (these.GetUseRect())
            anyBox = true;
        if (first) {
            attributes = these;
            first = false;
        } else if (!these.IsSameFont(attributes)) {
            return 0;
        }
    }
    return 1;
}

void CMapDisplay::UpdateDrawingAttributesDialog()
{
    // The cast gives null when the main window is missing or of another class; the bar and the
    // defaults then stay as they are.
    auto* bar = dynamic_cast<CPlenairFrame*>(AfxGetMainWnd());
    if (!bar)
        return;
    // The loop below can only switch this state on, so a state left from an earlier selection has
    // to be cleared here.
    bar->SetIndeterminate(false);

    CSDOPolygon sample;
    sample.SetLineDesc(m_DefaultSDOLine);
    sample.SetFillDesc(&m_DefaultSDOFill);
    const CEntities* selected = GetSelectedEntities();
    if (!selected || selected->IsEmpty()) {
        bar->SetDrawAttr(&sample, sdoPolygon, true, false);
        return;
    }

    const CSDO* shown = nullptr;
    bool second = false;
    for (const CEntity* entity : *selected) {
        // Becomes indeterminate once an entity follows one whose shape was shown, even if the
        // later entity has no shape. Entities without a shape at the start of the selection do not
        // count: one of them followed by a single shape stays determinate.
        if (second && shown)
            bar->SetIndeterminate(true);
        second = true;
        if (const CSDO* shape = entity ? entity->GetSDO() : nullptr) {
            // Each shape overwrites the one before in the bar, so the last in selection order is
            // what remains visible.
            bar->SetDrawAttr(shape, shape->GetType(), true, false);
            shown = shape;
        }
    }
    if (!shown) {
        // Entities are selected but none has a shape: the defaults are shown with type sdoNone,
        // unlike the sdoPolygon used for an empty selection.
        bar->SetDrawAttr(&sample, sdoNone, true, false);
        return;
    }

    // The last shape shown is the template of the next one of its kind. Shapes without a
    // fill (lines) leave the default fill as it is.
    const CSDOLineDesc& line = shown->GetLineDesc();
    const CSDOFillDesc* fill = shown->GetFillDesc();
    // Text has its own default line and fill, so selecting a text does not alter the defaults of
    // the other shapes.
    if (shown->GetType() == sdoText) {
        SetDefaultSDOText(line, fill ? *fill : m_DefaultSDOFillText);
        return;
    }
    SetDefaultSDO(line, fill ? *fill : m_DefaultSDOFill);
    // Units and arrowheads are remembered per kind, on top of the common line and fill. If the
    // type code and the actual class disagree, the cast gives null and the earlier defaults stay.
    switch (shown->GetType()) {
    case sdoCircle:
        if (const auto* circle = dynamic_cast<const CSDOCircle*>(shown)) {
            m_DefaultRadiusUnits = static_cast<mpMapSizeUnits>(circle->GetRadiusUnits());
            m_DefaultCircleAreaUnits = circle->GetAreaUnits();
        }
        break;
    case sdoRectangle:
        if (const auto* rectangle = dynamic_cast<const CSDORectangle*>(shown)) {
            m_DefaultHeightWidthUnits = static_cast<mpMapSizeUnits>(rectangle->GetHeightWidthUnits());
            m_DefaultRectangleAreaUnits = rectangle->GetAreaUnits();
        }
        break;
    case sdoEllipse:
        // An ellipse keeps separate units for height and width, where a rectangle has one unit for
        // both.
        if (const auto* ellipse = dynamic_cast<const CSDOEllipse*>(shown)) {
            m_DefaultEllipseHeightUnits = static_cast<mpMapSizeUnits>(ellipse->GetHeightUnits());
            m_DefaultEllipseWidthUnits = static_cast<mpMapSizeUnits>(ellipse->GetWidthUnits());
            m_DefaultEllipseAreaUnits = ellipse->GetAreaUnits();
        }
        break;
    case sdoLine:
        if (const auto* stroke = dynamic_cast<const CSDOLine*>(shown)) {
            m_DefaultArrowheadStyle = static_cast<SDOArrowheadStyle>(stroke->GetArrowheadStyle());
            m_DefaultArrowheadDesc = stroke->GetArrowheadDesc();
        }
        break;
    default:
        break;
    }
}
