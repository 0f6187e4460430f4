// CQuendralMetafileDefs: the vocabulary of the comma-separated plotter metafile (units,
// justifications, fonts, colours, symbol sets, symbols, line styles and widths, well types)
// and the 20-colour palette that names the metafile colour nearest to any RGB colour.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"

/// The metafile's names and colours. An object is a logical palette of the 20 metafile
/// colours (in table order); the name tables are shared by every object.
class CQuendralMetafileDefs : public CPalette
{
public:
    enum Units { INCHES, CENTIMETERS, FEET, METERS };
    enum Justifications { BL, BC, BR, CL, CC, CR, TL, TC, TR };
    enum Fonts { DRAFT, NLQ, LETTER };
    enum Colors
    {
        BLACK, DARKBLUE, BLUE, DARKGREY, DARKGREEN, GREEN, LIGHTGREEN, LIGHTBLUE, MAROON, PURPLE,
        BROWN, LIGHTGREY, RED, PINK, YELLOW, ORANGE, SALMON, VIOLET, LIGHTYELLOW, WHITE
    };
    enum Symbols { QUENDRAL, CALCOMP, WELLTYPE };
    enum LineStyles { SOLID, DASHED };
    enum LineWidths { WIDTH1, WIDTH2, WIDTH3 };
    enum WellTypes { OILWELL, DRY, OIL_ABN, G_O_ABN, GAS, LOCATION, GAS_ABN, GAS_OIL, ABN, DRY_ABN };
    enum QuendralSymbols
    {
        Q_HOURGLAS, Q_Y, Q_ARROWUP, Q_X, Q_DIAMOND, Q_BOXSMALL, Q_XTOPPED, Q_VERTLINE, Q_STAR, Q_ASTERISK,
        Q_Z, Q_CROSS, Q_TRIANGLE, Q_BARROW, Q_ARROWHED
    };
    enum CalcompSymbols
    {
        C_HOURGLAS, C_Y, C_ARROWUP, C_X, C_DIAMOND, C_BOXSMALL, C_XTOPPED, C_VERTLINE, C_STAR, C_ASTERISK,
        C_Z, C_CROSS, C_TRIANGLE, C_SQUARE, C_OCTAGON
    };

    static const char* const m_astrUnits[4];
    static const char* const m_astrJustifications[9];
    static const char* const m_astrFonts[3];
    static const char* const m_astrColors[20];
    static const unsigned long m_cColors[20];
    static const char* const m_astrSymbols[3];
    static const char* const m_astrLineStyles[2];
    static const char* const m_astrLineWidths[3];
    static const char* const m_astrWellTypes[10];
    static const char* const m_astrQuendralSymbols[15];
    static const char* const m_astrCalcompSymbols[15];

    /// Builds the palette of the 20 colours.
    CQuendralMetafileDefs();
    ~CQuendralMetafileDefs() override;
    CQuendralMetafileDefs(const CQuendralMetafileDefs&) = delete;
    CQuendralMetafileDefs& operator=(const CQuendralMetafileDefs&) = delete;

    int NumPlotUnits() const { return 2; }
    int NumMapUnits() const { return 4; }
    int NumJustifcations() const { return 9; }
    int NumFonts() const { return 3; }
    int NumColors() const { return 20; }
    int NumSymbols() const { return 3; }
    int NumLineStyles() const { return 2; }
    int NumLineWidths() const { return 3; }
    int NumWellTypes() const { return 10; }
    int NumQuendralSymbols() const { return 15; }
    int NumCalcompSymbols() const { return 15; }

    // Name lookups: the int forms answer the empty string outside the valid indexes.
    /// Only "INCHES" and "CENTIMETERS" are plot units: the enum form answers the empty string
    /// for FEET and METERS.
    CString GetPlotUnitsName(Units units) const;
    CString GetPlotUnitsName(int index) const;
    CString GetMapUnitsName(Units units) const;
    CString GetMapUnitsName(int index) const;
    CString GetJustificationsName(Justifications justification) const;
    CString GetJustificationsName(int index) const;
    CString GetFontsName(Fonts font) const;
    CString GetFontsName(int index) const;
    CString GetColorsName(Colors color) const;
    CString GetColorsName(int index) const;
    /// The name of the palette entry nearest to the RGB colour (red in the low byte).
    CString GetColorsName(unsigned long color) const;
    CString GetSymbolsName(Symbols symbols) const;
    CString GetSymbolsName(int index) const;
    CString GetLineStylesName(LineStyles style) const;
    CString GetLineStylesName(int index) const;
    CString GetLineWidthsName(LineWidths width) const;
    CString GetLineWidthsName(int index) const;
    CString GetWellTypesName(WellTypes type) const;
    CString GetWellTypesName(int index) const;
    CString GetQuendralSymbolsName(QuendralSymbols symbol) const;
    CString GetQuendralSymbolsName(int index) const;
    CString GetCalcompSymbolsName(CalcompSymbols symbol) const;
    CString GetCalcompSymbolsName(int index) const;

    /// The colour value of an index; the int form answers 0 (black) outside 0 to 19.
    unsigned long GetColor(Colors color) const;
    unsigned long GetColor(int index) const;

    /// The palette index nearest to the colour (the palette's nearest-index rule).
    int NearestColorIndex(unsigned long color) const;
};
