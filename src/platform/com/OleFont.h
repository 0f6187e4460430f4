// OLE font objects: the font description FONTDESC, the dispatch font object that renderer
// components receive, and MFC's CFontHolder that makes and holds one.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

/// Members of a font object, as the standard font dispatch interface numbers them.
inline constexpr DISPID DISPID_FONT_NAME = 0;
inline constexpr DISPID DISPID_FONT_SIZE = 2;
inline constexpr DISPID DISPID_FONT_BOLD = 3;
inline constexpr DISPID DISPID_FONT_ITALIC = 4;
inline constexpr DISPID DISPID_FONT_UNDER = 5;
inline constexpr DISPID DISPID_FONT_STRIKE = 6;
inline constexpr DISPID DISPID_FONT_WEIGHT = 7;
inline constexpr DISPID DISPID_FONT_CHARSET = 8;

/// A currency value: a 64-bit count of ten-thousandths (font sizes in points).
union CY
{
    LONGLONG int64;
};

/// What a new font object is made of. The face name is UTF-8 here.
struct FONTDESC
{
    UINT cbSizeofstruct = sizeof(FONTDESC);
    const char* lpstrName = nullptr;
    CY cySize{};
    SHORT sWeight = 400;
    SHORT sCharset = 0;
    BOOL fItalic = FALSE;
    BOOL fUnderline = FALSE;
    BOOL fStrikethrough = FALSE;
};

/// The values of a font object, as read through its dispatch interface.
struct OleFontInfo
{
    CString face;
    double points = 0.0;
    int weight = 400;
    int charset = 0;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

/// A new font object made from desc (null desc: "Arial", 12 points, normal). Its properties
/// are the standard font members above (Size answers the points as a double) and can be read
/// and put through IDispatch. The caller owns the one reference.
[[nodiscard]] IDispatch* OleCreateFontDispatch(const FONTDESC* desc);
/// Reads a font object's members through its dispatch interface; false when font is null
/// or a member cannot be read.
bool ReadOleFont(IDispatch* font, OleFontInfo& info);

/// Holds one font object. InitializeFont makes it (replacing an earlier one).
class CFontHolder
{
public:
    /// notify is accepted for the MFC form and not used.
    explicit CFontHolder(void* notify = nullptr);
    CFontHolder(const CFontHolder&) = delete;
    CFontHolder& operator=(const CFontHolder&) = delete;
    ~CFontHolder();

    /// Makes the font from desc; with no desc the ambient font is copied when given, else the
    /// default font is made.
    void InitializeFont(const FONTDESC* desc = nullptr, LPDISPATCH ambient = nullptr);
    /// The font object with a reference added for the caller; null before InitializeFont.
    [[nodiscard]] LPDISPATCH GetFontDispatch();
    /// Drops the font object.
    void ReleaseFont();

    /// The held font object (not AddRef'd); null before InitializeFont.
    IDispatch* m_pFont = nullptr;
};
