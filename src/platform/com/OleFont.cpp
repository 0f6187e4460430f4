/*
 * Makes font objects that are reached through IDispatch, reads such objects back into plain
 * values, and keeps one alive in a holder. A FONTDESC becomes a property-bag object in
 * OleCreateFontDispatch, and ReadOleFont fetches the same members by DISPID. CFontHolder joins the
 * two: it copies an ambient font by reading it and building a new object from the values, so the
 * held font is separate from the ambient one.
 */
#include "platform/com/OleFont.h"

#include "platform/com/DispatchDriver.h"
#include "platform/com/RecordingDispatch.h"

IDispatch* OleCreateFontDispatch(const FONTDESC* desc)
{
    FONTDESC fallback;
    fallback.lpstrName = "Arial";
    // Sizes count ten-thousandths of a point, so 120000 / 10000 is 12 points.
    fallback.cySize.int64 = 120000;
    const FONTDESC& d = desc ? *desc : fallback;

    CRecordingDispatch* font = CRecordingDispatch::Create("Font");
    font->DefineName("Name", DISPID_FONT_NAME)
        .DefineName("Size", DISPID_FONT_SIZE)
        .DefineName("Bold", DISPID_FONT_BOLD)
        .DefineName("Italic", DISPID_FONT_ITALIC)
        .DefineName("Underline", DISPID_FONT_UNDER)
        .DefineName("Strikethrough", DISPID_FONT_STRIKE)
        .DefineName("Weight", DISPID_FONT_WEIGHT)
        .DefineName("Charset", DISPID_FONT_CHARSET);
    // A description without a face name gives an empty name; "Arial" is used only when desc itself
    // is null.
    font->SetProperty(DISPID_FONT_NAME, COleVariant(d.lpstrName ? d.lpstrName : ""));
    font->SetProperty(DISPID_FONT_SIZE, COleVariant(static_cast<double>(d.cySize.int64) / 10000.0));
    // FONTDESC has no bold flag, so Bold is derived from the weight: 700 gives true, 400 gives
    // false.
    font->SetProperty(DISPID_FONT_BOLD, COleVariant(d.sWeight >= 600));
    font->SetProperty(DISPID_FONT_ITALIC, COleVariant(d.fItalic != FALSE));
    font->SetProperty(DISPID_FONT_UNDER, COleVariant(d.fUnderline != FALSE));
    font->SetProperty(DISPID_FONT_STRIKE, COleVariant(d.fStrikethrough != FALSE));
    font->SetProperty(DISPID_FONT_WEIGHT, COleVariant(static_cast<short>(d.sWeight)));
    font->SetProperty(DISPID_FONT_CHARSET, COleVariant(static_cast<short>(d.sCharset)));
    return font;
}

bool ReadOleFont(IDispatch* font, OleFontInfo& info)
{
    if (font == nullptr)
        return false;
    // FALSE turns off auto-release: the reference belongs to the caller, and the driver must not
    // drop it on leaving.
    COleDispatchDriver driver(font, FALSE);
    try {
        // Values are collected in a local and assigned to info only after the last read succeeds,
        // so a failure halfway leaves info unchanged.
        OleFontInfo read;
        BOOL flag = FALSE;
        driver.GetProperty(DISPID_FONT_NAME, VT_BSTR, &read.face);
        driver.GetProperty(DISPID_FONT_SIZE, VT_R8, &read.points);
        driver.GetProperty(DISPID_FONT_WEIGHT, VT_I4, &read.weight);
        driver.GetProperty(DISPID_FONT_CHARSET, VT_I4, &read.charset);
        driver.GetProperty(DISPID_FONT_ITALIC, VT_BOOL, &flag);
        read.italic = flag != FALSE;
        driver.GetProperty(DISPID_FONT_UNDER, VT_BOOL, &flag);
        read.underline = flag != FALSE;
        driver.GetProperty(DISPID_FONT_STRIKE, VT_BOOL, &flag);
        read.strikethrough = flag != FALSE;
        info = read;
        return true;
    } catch (COleException* e) {
        // The exception arrives as a pointer and has to be released by whoever catches it.
        // Exceptions of types other than these two pass on to the caller.
        e->Delete();
    } catch (COleDispatchException* e) {
        e->Delete();
    }
    return false;
}

CFontHolder::CFontHolder(void*) {}

CFontHolder::~CFontHolder()
{
    ReleaseFont();
}

void CFontHolder::InitializeFont(const FONTDESC* desc, LPDISPATCH ambient)
{
    // Runs before ambient is read, so a caller passing the currently held font needs a reference
    // of its own.
    ReleaseFont();
    if (desc == nullptr && ambient != nullptr) {
        OleFontInfo info;
        if (ReadOleFont(ambient, info)) {
            FONTDESC copy;
            // Borrows the buffer of info.face, which stays alive until the new font has been made.
            copy.lpstrName = info.face.GetString();
            // Adding 0.5 rounds to the nearest unit, so a product of 97499.9999 for 9.75 points
            // becomes 97500 and not 97499.
            copy.cySize.int64 = static_cast<LONGLONG>(info.points * 10000.0 + 0.5);
            copy.sWeight = static_cast<SHORT>(info.weight);
            copy.sCharset = static_cast<SHORT>(info.charset);
            copy.fItalic = info.italic;
            copy.fUnderline = info.underline;
            copy.fStrikethrough = info.strikethrough;
            m_pFont = OleCreateFontDispatch(&copy);
            return;
        }
    }
    // Also reached when the ambient font could not be read; desc is null then and the default font
    // results.
    m_pFont = OleCreateFontDispatch(desc);
}

LPDISPATCH CFontHolder::GetFontDispatch()
{
    if (m_pFont)
        m_pFont->AddRef();
    return m_pFont;
}

void CFontHolder::ReleaseFont()
{
    if (m_pFont) {
        m_pFont->Release();
        // Clearing the pointer makes repeated calls harmless, including the one from the
        // destructor.
        m_pFont = nullptr;
    }
}
