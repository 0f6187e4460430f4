/*
 * Runs a text entry box as a child edit window, or as a stored string when there is no parent
 * window. The rectangle form of ShowControl wraps text to a fixed box; the point form leaves lines
 * unwrapped and sizes the box to the text. Both reach Open, which calls Close first, and Close
 * saves the window's text before destroying it. Lines breaks the text for GetStringArray,
 * GetWordWrappedText and the measuring, with the font built from the attributes and scale.
 */
#include "siblings/plenair/MPTextControl.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;

// Splits text at line breaks ("\r\n", "\n" or "\r").
std::vector<CString> SplitLines(const CString& text)
{
    std::vector<CString> lines;
    CString line;
    const char* s = text.GetString();
    for (int i = 0; i < text.GetLength(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            lines.push_back(line);
            line.Empty();
            // Skips the second half of a pair, so "a\r\nb" gives two lines, not three with an
            // empty one between.
            if (s[i] == '\r' && i + 1 < text.GetLength() && s[i + 1] == '\n')
                ++i;
        } else {
            line += s[i];
        }
    }
    // The rest is added even when empty: "a\n" gives "a" and an empty line, and empty text gives
    // one empty line, so the result has at least one entry.
    lines.push_back(line);
    return lines;
}

} // namespace

CMPTextControl::CMPTextControl() = default;

void CMPTextControl::Log(const char* call)
{
    m_CallLog.emplace_back(call);
}

CMPTextControl::~CMPTextControl()
{
    Close();
}

BOOL CMPTextControl::Open(const RECT& rect, CWnd* parent)
{
    // Saves what was typed in an earlier edit window to m_strText, which the new window then
    // starts with.
    Close();
    m_Rect = rect;
    m_pParent = parent;
    m_bVisible = true;
    if (!parent || !parent->GetSafeHwnd())
        return TRUE; // nothing to show in; the control still holds its text
    auto edit = std::make_unique<CWnd>();
    if (!edit->Create("EDIT", m_strText.GetString(), kEditStyle, rect, parent, 0))
        return FALSE;
    m_pEdit = std::move(edit);
    return TRUE;
}

BOOL CMPTextControl::ShowControl(const RECT& rect, CWnd* parent, double scale, const CFontAttributes& attributes)
{
    CString call;
    call.Format("ShowControl rect (%ld, %ld, %ld, %ld)", static_cast<long>(rect.left), static_cast<long>(rect.top),
                static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    Log(call.GetString());
    m_Attributes = attributes;
    // A zero, negative or NaN scale fails the test and becomes 1.
    m_dScale = scale > 0.0 ? scale : 1.0;
    m_bWordWrap = true;
    return Open(rect, parent);
}

BOOL CMPTextControl::ShowControl(const POINT& point, CWnd* parent, double scale, const CFontAttributes& attributes,
                                 const CString& text)
{
    CString call;
    call.Format("ShowControl point (%ld, %ld) %s", static_cast<long>(point.x), static_cast<long>(point.y),
                text.GetString());
    Log(call.GetString());
    Close(); // an open edit window hands its text back first; the new text replaces it
    m_Attributes = attributes;
    m_dScale = scale > 0.0 ? scale : 1.0;
    m_bWordWrap = false;
    m_strText = text;
    // The size depends on the text, so the window opens with an empty rectangle that supplies only
    // the top left corner.
    const RECT at{point.x, point.y, point.x, point.y};
    if (!Open(at, parent))
        return FALSE;
    // Must follow Open, which sets the corner in m_Rect that the measured width and height are
    // added to.
    m_Rect = ClientTextRect();
    if (m_pEdit)
        m_pEdit->MoveWindow(&m_Rect, FALSE);
    return TRUE;
}

void CMPTextControl::HideControl()
{
    Log("HideControl");
    Close();
}

void CMPTextControl::Close()
{
    if (m_pEdit) {
        // Has to come before DestroyWindow, because GetText reads from the window while it exists.
        m_strText = GetText();
        if (m_pEdit->GetSafeHwnd())
            m_pEdit->DestroyWindow();
        m_pEdit.reset();
    }
    m_bVisible = false;
}

void CMPTextControl::SetText(const CString& text)
{
    Log(("SetText " + text).GetString());
    m_strText = text;
    if (m_pEdit && m_pEdit->GetSafeHwnd())
        m_pEdit->SetWindowText(text.GetString());
}

CString CMPTextControl::GetText() const
{
    // While the edit window lives, its text wins over m_strText, which does not follow the user's
    // typing.
    if (m_pEdit && m_pEdit->GetSafeHwnd()) {
        CString text;
        m_pEdit->GetWindowText(text);
        return text;
    }
    return m_strText;
}

void CMPTextControl::SetFontAttributes(const CFontAttributes& attributes)
{
    Log("SetFontAttributes");
    m_Attributes = attributes;
}

int CMPTextControl::FontHeight() const
{
    // The sign is dropped before scaling: a logical height of -12 at scale 1.5 gives 18. The
    // result is at least 1, since GDI takes height 0 as a request for its default size.
    const int height = static_cast<int>(std::lround(std::abs(m_Attributes.GetLogicalHeight()) * m_dScale));
    return std::max(height, 1);
}

void CMPTextControl::GetTextFont(LOGFONT& font) const
{
    font = LOGFONT{};
    // A negative height makes GDI match the character height instead of the cell height.
    font.lfHeight = -FontHeight();
    font.lfWeight = m_Attributes.GetBold() ? FW_BOLD : FW_NORMAL;
    font.lfItalic = static_cast<BYTE>(m_Attributes.GetItalic() ? 1 : 0);
    font.lfUnderline = static_cast<BYTE>(m_Attributes.GetUnderline() ? 1 : 0);
    font.lfCharSet = m_Attributes.GetCharSet();
    // GDI counts these angles in tenths of a degree, so 45 becomes 450.
    font.lfEscapement = font.lfOrientation = m_Attributes.GetAngle() * 10;
    const CString face = m_Attributes.GetFontName();
    // Copies at most LF_FACESIZE - 1 characters; the structure was zeroed above, so a longer name
    // is cut but still terminated.
    std::strncpy(font.lfFaceName, face.GetString(), LF_FACESIZE - 1);
}

std::vector<CString> CMPTextControl::Lines() const
{
    const std::vector<CString> paragraphs = SplitLines(GetText());
    if (!m_bWordWrap)
        return paragraphs;

    CDC measure;
    measure.CreateCompatibleDC(nullptr);
    LOGFONT logFont;
    GetTextFont(logFont);
    // Text is measured unrotated, since wrapping compares widths along the line.
    logFont.lfEscapement = logFont.lfOrientation = 0;
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* old = measure.SelectObject(&font);
    const int width = std::max<int>(m_Rect.Width(), 1);

    // Greedy wrapping at spaces; a word wider than the box stands on a line of its own.
    std::vector<CString> lines;
    for (const CString& paragraph : paragraphs) {
        CString line;
        int start = 0;
        const int length = paragraph.GetLength();
        // The test includes length so that an empty paragraph runs once and yields an empty line.
        // For "a b" the words start at 0 and 2, and start 4 ends the loop.
        while (start <= length) {
            int end = paragraph.Find(' ', start);
            if (end < 0)
                end = length;
            const CString word = paragraph.Mid(start, end - start);
            const CString candidate = line.IsEmpty() ? word : line + " " + word;
            // If "one two" fits and "one two three" does not, "one two" is stored and "three"
            // begins the next line. The empty check keeps an overlong word from pushing an empty
            // line before it.
            if (!line.IsEmpty() && measure.GetTextExtent(candidate).cx > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            start = end + 1;
        }
        lines.push_back(line);
    }
    // The font must be out of the device context before its destructor deletes the GDI object.
    measure.SelectObject(old);
    return lines;
}

std::vector<CString> CMPTextControl::GetStringArray() const
{
    return Lines();
}

CString CMPTextControl::GetWordWrappedText() const
{
    CString text;
    const std::vector<CString> lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    return text;
}

CRect CMPTextControl::GetTextRect() const
{
    // The result is in screen coordinates with a live parent window, otherwise it stays in client
    // coordinates.
    CRect rect = ClientTextRect();
    if (m_pParent && m_pParent->GetSafeHwnd())
        m_pParent->ClientToScreen(&rect);
    return rect;
}

CRect CMPTextControl::ClientTextRect() const
{
    // A wrapped box keeps the rectangle it was given, even when its lines need more height.
    if (m_bWordWrap)
        return m_Rect;
    CDC measure;
    measure.CreateCompatibleDC(nullptr);
    LOGFONT logFont;
    GetTextFont(logFont);
    logFont.lfEscapement = logFont.lfOrientation = 0;
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* old = measure.SelectObject(&font);
    int width = 0;
    int height = 0;
    for (const CString& line : Lines()) {
        // An empty string has no extent, so a space stands in to give blank lines their height.
        const CSize size = measure.GetTextExtent(line.IsEmpty() ? CString(" ") : line);
        width = std::max<int>(width, size.cx);
        height += size.cy;
    }
    measure.SelectObject(old);
    return CRect(m_Rect.left, m_Rect.top, m_Rect.left + width, m_Rect.top + height);
}
