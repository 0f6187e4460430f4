// The text of posted texts, annotation texts and drawn annotation texts with their text
// attributes, as the map display's text editor needs them.
#include "layerdocs/LyrDoc.h"

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/entivel/TextAttributes.h"
#include "siblings/trelloc/SDO.h"

namespace {

constexpr DWORD kPostedTextTypeKey = 402;
constexpr DWORD kAnnotationTextType = 403;
constexpr DWORD kDrawnTextType = MakeEntityTypeKey(2500, 107);
// The largest signed 32-bit value, which cannot be a colour in the 0x00BBGGRR form.
constexpr long kUnsetColour = 2147483647;
constexpr int kPostedTextRender = 12;
constexpr int kNoLineStyle = 5;

// A colour field: the unset value and, where allowed, a missing field mean "none" (-1).
// Answers false when the field must be present and is not.
bool ReadColour(const CTableXchg& row, const char* field, COLORREF& colour, bool missingIsNone)
{
    long value = 0;
    // The result has three cases: above zero a value was read, zero means the field does not
    // exist, and below zero the field is there but null.
    const int read = row.GetFieldData(field, value);
    if (read > 0) {
        // As a COLORREF, -1 is 0xFFFFFFFF, which no RGB colour can equal.
        colour = value == kUnsetColour ? static_cast<COLORREF>(-1) : static_cast<COLORREF>(value);
        return true;
    }
    if (read == 0) {
        if (missingIsNone) {
            colour = static_cast<COLORREF>(-1);
            return true;
        }
        return false;
    }
    return true; // null: the value stays as it was
}

} // namespace

int CLyrDoc::LayerUnitsType() const
{
    // A layer without a coordinate system counts as measured in map units.
    const CTCoordSys* system = GetCoordSys();
    return system ? static_cast<int>(system->getUnitsType()) : static_cast<int>(mpMapUnits);
}

bool CLyrDoc::GetPostTextAttributes(const CEntity* entity, CString& text, CTextAttributes& attributes,
                                    CString& postingName, bool& inRectangle) const
{
    if (!entity || entity->GetTypeID() != kPostedTextTypeKey)
        return false;
    const CTableXchg* row = entity->GetTableXchg();
    if (!row)
        return false;
    // Read before the required fields, so inRectangle may have changed even when the answer is
    // false. The same goes for text below.
    row->GetFieldData("UseRect", inRectangle);

    double height = 0.0;
    int angle = 0;
    long alignment = 0;
    long style = 0;
    COLORREF textColour = 0, fillColour = 0, borderColour = 0;
    BYTE charSet = 1;
    CString face;
    long postId = 0;
    // Two kinds of test are chained here: "> 0" demands a value, while "!= 0" only demands that
    // the field exists. A null Height therefore passes, but a null PostId does not. The first
    // failure stops the reading.
    bool ok = row->GetFieldData("Text", text) > 0;
    ok = ok && row->GetFieldData("PostId", postId) > 0;
    ok = ok && row->GetFieldData("JustAlign", alignment) != 0;
    ok = ok && row->GetFieldData("Height", height) != 0;
    if (ok) {
        // The fraction is cut off towards zero: 44.9 becomes 44, and -0.5 becomes 0, which below
        // counts as no angle given.
        double rotation = 0.0;
        const int read = row->GetFieldData("Rotation", rotation);
        ok = read != 0;
        if (read > 0)
            angle = static_cast<int>(rotation);
    }
    if (ok) {
        long value = 0;
        ok = row->GetFieldData("CustomClr", value) > 0;
        if (ok)
            textColour = value == kUnsetColour ? static_cast<COLORREF>(-1) : static_cast<COLORREF>(value);
    }
    if (!ok)
        return false;
    // From here on the fields are optional; a missing one leaves the posting's own setting in
    // force.
    row->GetFieldData("FontName", face);
    if (row->GetFieldData("FontStyle", style) <= 0)
        style = 0;
    ReadColour(*row, "Fill", fillColour, true);
    ReadColour(*row, "Border", borderColour, true);
    // The field is read as a double and narrowed to a byte. The starting value 1 means that the
    // record gives no character set.
    double charSetValue = 0.0;
    if (row->GetFieldData("Charset", charSetValue) > 0)
        charSet = static_cast<BYTE>(static_cast<int>(charSetValue));

    const CEntityDesc* desc = GetConstEntityDesc(kPostedTextTypeKey);
    const auto* render =
        desc ? dynamic_cast<const CRenderPostText*>(desc->GetRenderDesc(static_cast<mpRenderType>(kPostedTextRender)))
             : nullptr;
    // Only the low 16 bits of PostId select the posting: 65538 is 0x10002 and finds posting 2.
    const CPostTextDesc* post = render ? render->Find(static_cast<int>(postId & 0xFFFF)) : nullptr;
    if (!post || !post->GetTextAttributes())
        return false;
    // The caller's attributes are first touched here, so each false return above leaves them as
    // they were.
    postingName = post->GetPostingName();
    attributes = *post->GetTextAttributes();
    // The record overrides the style only where it gives something.
    if (height != 0.0) {
        // Height and units change together: the record's height is in layer units, while the
        // posting's own height keeps the units it came with.
        attributes.SetHeight(height);
        attributes.SetUnits(LayerUnitsType());
    }
    // Zero stands for "not given", so a posting drawn at angle 30 keeps it when the record says 0.
    // Alignment and style follow the same rule.
    if (angle != 0)
        attributes.SetAngle(angle);
    if (alignment != 0)
        attributes.SetAlignment(static_cast<DWORD>(alignment));
    if (!face.IsEmpty())
        attributes.SetFaceName(face);
    if (textColour != static_cast<COLORREF>(-1))
        attributes.SetTextColor(textColour);
    if (fillColour != static_cast<COLORREF>(-1))
        attributes.SetBackgroundColor(fillColour);
    if (borderColour != static_cast<COLORREF>(-1))
        attributes.SetBorderColor(borderColour);
    if (style != 0)
        attributes.SetStyle(static_cast<int>(style));
    if (charSet != 1)
        attributes.SetCharSet(charSet);
    return true;
}

// Reads an annotation text entirely from its record; there is no posting description to fall back
// on, and the unnamed string receives nothing.
bool CLyrDoc::GetAnnotationTextAttributes(const CEntity* entity, CString& text, CTextAttributes& attributes,
                                          CString&, bool& inRectangle) const
{
    if (!entity || entity->GetTypeID() != kAnnotationTextType)
        return false;
    double height = 0.0;
    int angle = 0;
    long alignment = 0;
    long style = 0;
    COLORREF textColour = 0, fillColour = 0, borderColour = 0;
    BYTE charSet = 1;
    CString face;
    bool ok = false;

    if (const CTableXchg* row = entity->GetTableXchg()) {
        // The lambda lets the first unmet demand end the reading without leaving the method. Text,
        // FontStyle, CustomClr, FontName and Border need a value; JustAlign, Height, Rotation and
        // Fill may be null but not missing; only Charset may be absent.
        ok = [&] {
            if (row->GetFieldData("Text", text) <= 0 || row->GetFieldData("FontStyle", style) <= 0)
                return false;
            long value = 0;
            const int colour = row->GetFieldData("CustomClr", value);
            if (colour > 0 && value != kUnsetColour)
                textColour = static_cast<COLORREF>(value);
            else if (colour > 0)
                textColour = static_cast<COLORREF>(-1);
            else
                return false;
            if (row->GetFieldData("JustAlign", alignment) == 0)
                return false;
            if (row->GetFieldData("FontName", face) <= 0)
                return false;
            double charSetValue = 0.0;
            if (row->GetFieldData("Charset", charSetValue) > 0)
                charSet = static_cast<BYTE>(static_cast<int>(charSetValue));
            if (row->GetFieldData("Height", height) == 0)
                return false;
            double rotation = 0.0;
            const int read = row->GetFieldData("Rotation", rotation);
            if (read == 0)
                return false;
            if (read > 0)
                angle = static_cast<int>(rotation);
            if (row->GetFieldData("Border", value) > 0)
                borderColour = value == kUnsetColour ? static_cast<COLORREF>(-1) : static_cast<COLORREF>(value);
            else
                return false;
            const int fill = row->GetFieldData("Fill", value);
            if (fill == 0)
                return false;
            if (fill > 0)
                fillColour = value == kUnsetColour ? static_cast<COLORREF>(-1) : static_cast<COLORREF>(value);
            return true;
        }();
        // Outside the lambda, so it is read even when a required field failed.
        row->GetFieldData("UseRect", inRectangle);
    }

    // The attributes are set even when the answer is false, and fields not reached then have their
    // starting values. If FontName is missing, style, text colour and alignment are from the
    // record, but the height is 0.0 and the character set 1.
    attributes.SetUnits(LayerUnitsType());
    attributes.SetAngle(angle);
    attributes.SetFaceName(face);
    attributes.SetStyle(static_cast<int>(style));
    attributes.SetAlignment(static_cast<DWORD>(alignment));
    // Here -1 is passed on as "none", whereas GetPostTextAttributes skips it to keep the posting's
    // colour.
    attributes.SetTextColor(textColour);
    attributes.SetHeight(height);
    attributes.SetBackgroundColor(fillColour);
    attributes.SetBorderColor(borderColour);
    attributes.SetCharSet(charSet);
    return ok;
}

bool CLyrDoc::GetSDOAnnotationTextAttributes(const CEntity* entity, CString& text, CTextAttributes& attributes,
                                             CString&, bool& inRectangle) const
{
    if (!entity || entity->GetTypeID() != kDrawnTextType)
        return false;
    // The cast gives null both for an entity without a drawing object and for one of another kind.
    // Up to this point no output has been written.
    const auto* object = dynamic_cast<const CSDOText*>(entity->GetSDO());
    if (!object)
        return false;
    const CSDOFontDesc& font = object->GetFontDesc();
    // Text and attributes come from the drawing object itself, not from the table record, so no
    // field can be missing and the answer from here on is true.
    text = object->GetText();
    inRectangle = font.m_nPlacement == 1;
    attributes.SetUnits(LayerUnitsType());
    attributes.SetAngle(object->GetRotation());
    attributes.SetFaceName(font.m_strFaceName);
    attributes.SetStyle(font.m_nStyle);
    attributes.SetAlignment(font.m_dwAlignment);
    attributes.SetHeight(object->GetHeight());
    attributes.SetCharSet(font.m_nCharSet);
    attributes.SetTextColor(font.m_Color);
    const CSDOLineDesc& line = object->GetLineDesc();
    // The line description has a colour even when no line is drawn, so the style is checked first:
    // style 5 gives -1 whatever the colour.
    attributes.SetBorderColor(line.m_nStyle == kNoLineStyle ? static_cast<COLORREF>(-1) : line.m_Color);
    const CSDOFillDesc* fill = object->GetFillDesc();
    // A missing fill description and one that is not filled both give -1, so the fore colour
    // counts only for a real fill.
    attributes.SetBackgroundColor(fill && fill->IsFilled() ? fill->m_ForeColor : static_cast<COLORREF>(-1));
    return true;
}
