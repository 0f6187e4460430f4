// CFontAttributes: the font and layout of a text as the font bar and the text editor hold it.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

class CArchive;

/// Font bar values: alignment, style switches, colours, face, heights, character set and
/// the pixel geometry of the text being edited. Colours 0xFFFFFFFF mean none (background,
/// border).
class CFontAttributes
{
public:
    CFontAttributes() = default;

    /// 0 left, 1 centre, 2 right.
    int GetHorzAlignment() const { return m_nHorzAlign; }
    void SetHorzAlignment(int align) { m_nHorzAlign = align; }
    /// 0 top, 1 centre, 2 bottom.
    int GetVertAlignment() const { return m_nVertAlign; }
    void SetVertAlignment(int align) { m_nVertAlign = align; }
    int GetBold() const { return m_nBold; }
    void SetBold(int on) { m_nBold = on ? 1 : 0; }
    int GetItalic() const { return m_nItalic; }
    void SetItalic(int on) { m_nItalic = on ? 1 : 0; }
    int GetUnderline() const { return m_nUnderline; }
    void SetUnderline(int on) { m_nUnderline = on ? 1 : 0; }
    /// Clears bold, italic and underline.
    void SetNormal() { m_nBold = m_nItalic = m_nUnderline = 0; }
    DWORD GetTextColor() const { return m_crText; }
    void SetTextColor(DWORD color) { m_crText = color; }
    DWORD GetBackgroundColor() const { return m_crBackground; }
    void SetBackgroundColor(DWORD color) { m_crBackground = color; }
    DWORD GetBorderColor() const { return m_crBorder; }
    void SetBorderColor(DWORD color) { m_crBorder = color; }
    CString GetFontName() const { return m_strFontName; }
    void SetFontName(const char* name) { m_strFontName = name; }
    /// Font height in logical units of the map window.
    int GetLogicalHeight() const { return m_nLogicalHeight; }
    void SetLogicalHeight(int height) { m_nLogicalHeight = height; }
    BYTE GetCharSet() const { return m_nCharSet; }
    void SetCharSet(BYTE charSet) { m_nCharSet = charSet; }
    /// Text height in GetSizeUnits (mpMapSizeUnits: 0 none, 1 feet, 2 meters).
    double GetSize() const { return m_dSize; }
    void SetSize(double size) { m_dSize = size; }
    int GetSizeUnits() const { return m_nSizeUnits; }
    void SetSizeUnits(int units) { m_nSizeUnits = units; }
    /// Pixel rectangle of the text.
    void GetTextRect(int& left, int& top, int& right, int& bottom) const
    {
        left = m_nRectLeft; top = m_nRectTop; right = m_nRectRight; bottom = m_nRectBottom;
    }
    void SetTextRect(int left, int top, int right, int bottom)
    {
        m_nRectLeft = left; m_nRectTop = top; m_nRectRight = right; m_nRectBottom = bottom;
    }
    int GetWidth() const { return m_nWidth; }
    void SetWidth(int width) { m_nWidth = width; }
    int GetHeight() const { return m_nHeight; }
    void SetHeight(int height) { m_nHeight = height; }
    /// 1 when the text fills a box (word-wrapped), 0 for point text.
    int GetUseRect() const { return m_nUseRect; }
    void SetUseRect(int on) { m_nUseRect = on ? 1 : 0; }
    int GetAngle() const { return m_nAngle; }
    void SetAngle(int angle) { m_nAngle = angle; }
    /// Pixel position of the text control's top-left corner.
    void GetPosition(int& x, int& y) const { x = m_nPosX; y = m_nPosY; }
    void SetPosition(int x, int y) { m_nPosX = x; m_nPosY = y; }
    /// Pixel anchor point of the text.
    void GetAnchor(int& x, int& y) const { x = m_nAnchorX; y = m_nAnchorY; }
    void SetAnchor(int x, int y) { m_nAnchorX = x; m_nAnchorY = y; }

    /// Writes or reads every value.
    void Serialize(CArchive& ar);
    bool operator==(const CFontAttributes& other) const = default;
    /// Whether two texts share one font: alignment, style, colours, face, heights, size and
    /// its units, character set and angle agree (the text's geometry and use-rectangle flag
    /// are not compared).
    bool IsSameFont(const CFontAttributes& other) const
    {
        return m_nHorzAlign == other.m_nHorzAlign && m_nVertAlign == other.m_nVertAlign && m_nBold == other.m_nBold &&
               m_nItalic == other.m_nItalic && m_nUnderline == other.m_nUnderline && m_crText == other.m_crText &&
               m_crBackground == other.m_crBackground && m_crBorder == other.m_crBorder &&
               m_strFontName == other.m_strFontName && m_nLogicalHeight == other.m_nLogicalHeight &&
               m_nCharSet == other.m_nCharSet && m_dSize == other.m_dSize && m_nSizeUnits == other.m_nSizeUnits &&
               m_nAngle == other.m_nAngle;
    }

private:
    int m_nHorzAlign = 0;
    int m_nVertAlign = 0;
    int m_nBold = 0;
    int m_nItalic = 0;
    int m_nUnderline = 0;
    DWORD m_crText = 0;
    DWORD m_crBackground = 0xFFFFFFFF;
    DWORD m_crBorder = 0xFFFFFFFF;
    CString m_strFontName = "Arial";
    int m_nLogicalHeight = 10;
    BYTE m_nCharSet = 1;
    double m_dSize = 100.0;
    int m_nSizeUnits = 0;
    int m_nRectLeft = 0, m_nRectTop = 0, m_nRectRight = 0, m_nRectBottom = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nUseRect = 0;
    int m_nAngle = 0;
    int m_nPosX = 0, m_nPosY = 0;
    int m_nAnchorX = 0, m_nAnchorY = 0;
};
