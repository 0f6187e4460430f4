// CTextAttributes: how a text is drawn (face, height and its unit, angle, alignment, style,
// colours, character set).
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

class CArchive;

/// Colour value meaning "no colour" (no background, no border).
inline constexpr COLORREF ENTIVEL_NO_COLOR = 0xFFFFFFFF;

/// Text attributes of posted and annotation texts. Alignment is one 32-bit value: the low
/// word the horizontal code (0 left, 2 right, 6 centre), the high word the vertical code
/// (0 top, 6 centre, 8 bottom). Style flags: 1 bold, 2 italic, 4 underline, 8 strike-out.
class CTextAttributes
{
public:
    enum StyleFlags : int { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

    CTextAttributes() = default;

    CString GetFaceName() const { return m_strFaceName; }
    void SetFaceName(const char* face) { m_strFaceName = face; }
    /// Text height in GetUnits.
    double GetHeight() const { return m_dHeight; }
    void SetHeight(double height) { m_dHeight = height; }
    /// mpMapSizeUnits code of the height.
    int GetUnits() const { return m_nUnits; }
    void SetUnits(int units) { m_nUnits = units; }
    /// Angle in whole degrees, counter-clockwise.
    int GetAngle() const { return m_nAngle; }
    void SetAngle(int angle) { m_nAngle = angle; }
    DWORD GetAlignment() const { return m_dwAlignment; }
    void SetAlignment(DWORD alignment) { m_dwAlignment = alignment; }
    WORD GetHorzAlignment() const { return static_cast<WORD>(m_dwAlignment & 0xFFFF); }
    WORD GetVertAlignment() const { return static_cast<WORD>(m_dwAlignment >> 16); }
    int GetStyle() const { return m_nStyle; }
    void SetStyle(int flags) { m_nStyle = flags; }
    bool IsBold() const { return (m_nStyle & Bold) != 0; }
    bool IsItalic() const { return (m_nStyle & Italic) != 0; }
    bool IsUnderline() const { return (m_nStyle & Underline) != 0; }
    bool IsStrikeOut() const { return (m_nStyle & StrikeOut) != 0; }
    COLORREF GetTextColor() const { return m_crText; }
    void SetTextColor(COLORREF color) { m_crText = color; }
    /// Background colour; ENTIVEL_NO_COLOR for none.
    COLORREF GetBackgroundColor() const { return m_crBackground; }
    void SetBackgroundColor(COLORREF color) { m_crBackground = color; }
    /// Border colour; ENTIVEL_NO_COLOR for none.
    COLORREF GetBorderColor() const { return m_crBorder; }
    void SetBorderColor(COLORREF color) { m_crBorder = color; }
    /// Character set as a LOGFONT holds it (1 the default set).
    BYTE GetCharSet() const { return m_nCharSet; }
    void SetCharSet(BYTE charSet) { m_nCharSet = charSet; }
    /// Placement option handed to renderers with the text (0 after construction).
    int GetPlacement() const { return m_nPlacement; }
    void SetPlacement(int placement) { m_nPlacement = placement; }

    /// Writes or reads the record: version byte, face, height, units, angle, alignment,
    /// style, the three colours, character set, placement.
    void Serialize(CArchive& ar);

    bool operator==(const CTextAttributes& other) const = default;

private:
    CString m_strFaceName;
    double m_dHeight = 0.0;
    int m_nUnits = 2;
    int m_nAngle = 0;
    DWORD m_dwAlignment = 0;
    int m_nStyle = 0;
    COLORREF m_crText = 0;
    COLORREF m_crBackground = ENTIVEL_NO_COLOR;
    COLORREF m_crBorder = ENTIVEL_NO_COLOR;
    BYTE m_nCharSet = 1;
    int m_nPlacement = 0;
};
