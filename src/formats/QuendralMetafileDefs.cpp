/*
 * Holds the metafile's name tables and turns an enum value, an index or an RGB colour into the
 * word to write. Names are fetched through one range-checked lookup that answers the empty string
 * for a bad index. Colours take an extra step: the constructor loads the colour table into the
 * palette, whose nearest-entry search then yields an index into the colour names. The tables, the
 * enums in the header and the palette therefore have to keep the same order.
 */
#include "formats/QuendralMetafileDefs.h"

#include <cstdlib>
#include <vector>

// Plot units use only the first two entries, so these must stay in front.
const char* const CQuendralMetafileDefs::m_astrUnits[4] = {"INCHES", "CENTIMETERS", "FEET", "METERS"};
const char* const CQuendralMetafileDefs::m_astrJustifications[9] = {"BL", "BC", "BR", "CL", "CC",
                                                                     "CR", "TL", "TC", "TR"};
const char* const CQuendralMetafileDefs::m_astrFonts[3] = {"DRAFT", "NLQ", "LETTER"};
// Runs parallel to m_cColors: entry 12 is RED here and 0x0000FF there. A colour added or moved in
// one table must change in the other and in the enum.
const char* const CQuendralMetafileDefs::m_astrColors[20] = {
    "BLACK", "DARKBLUE", "BLUE",   "DARKGREY", "DARKGREEN", "GREEN",  "LIGHTGREEN", "LIGHTBLUE", "MAROON",      "PURPLE",
    "BROWN", "LIGHTGREY", "RED",   "PINK",     "YELLOW",    "ORANGE", "SALMON",     "VIOLET",    "LIGHTYELLOW", "WHITE"};
// Windows colour values: red in the low byte, then green, then blue.
const unsigned long CQuendralMetafileDefs::m_cColors[20] = {
    0x000000, 0x800000, 0xFF0000, 0x808080, 0x008000, 0x00FF00, 0x80FF80, 0xFFFF00, 0x000080, 0xFF00FF,
    0x008080, 0xC0C0C0, 0x0000FF, 0x8080FF, 0x00FFFF, 0x0080FF, 0x808000, 0x800080, 0x80FFFF, 0xFFFFFF};
const char* const CQuendralMetafileDefs::m_astrSymbols[3] = {"QUENDRAL", "CALCOMP", "WELLTYPE"};
const char* const CQuendralMetafileDefs::m_astrLineStyles[2] = {"SOLID", "DASHED"};
// The index is one less than the width written: WIDTH1 is 0 and gives "1".
const char* const CQuendralMetafileDefs::m_astrLineWidths[3] = {"1", "2", "3"};
const char* const CQuendralMetafileDefs::m_astrWellTypes[10] = {"OILWELL", "DRY", "OIL&ABN", "G&O&ABN", "GAS",
                                                                "LOCATION", "GAS&ABN", "GAS&OIL", "ABN", "DRY&ABN"};
const char* const CQuendralMetafileDefs::m_astrQuendralSymbols[15] = {
    "HOURGLAS", "Y", "ARROWUP", "X", "DIAMOND", "BOXSMALL", "XTOPPED", "VERTLINE",
    "STAR",     "ASTERISK", "Z", "CROSS", "TRIANGLE", "BARROW", "ARROWHED"};
// Agrees with the Quendral table up to index 12; only 13 and 14 differ, SQUARE and OCTAGON in
// place of BARROW and ARROWHED.
const char* const CQuendralMetafileDefs::m_astrCalcompSymbols[15] = {
    "HOURGLAS", "Y", "ARROWUP", "X", "DIAMOND", "BOXSMALL", "XTOPPED", "VERTLINE",
    "STAR",     "ASTERISK", "Z", "CROSS", "TRIANGLE", "SQUARE", "OCTAGON"};

namespace {

// The array size comes from the table itself, so the default count covers all of it, and a count
// larger than the table cannot read past its end.
template <size_t N>
CString Lookup(const char* const (&table)[N], int index, int count = static_cast<int>(N))
{
    // count only narrows the table (the plot units are the first two of the units).
    if (index < 0 || index >= count || index >= static_cast<int>(N))
        return CString();
    return CString(table[index]);
}

} // namespace

// LOGPALETTE already contains one entry, so room is added for only 19 more. The entries go in by
// table index, which is what lets a palette index serve directly as a colour name index.
CQuendralMetafileDefs::CQuendralMetafileDefs()
{
    // A logical palette record holds its entries after the header.
    std::vector<unsigned char> record(sizeof(LOGPALETTE) + (NumColors() - 1) * sizeof(PALETTEENTRY));
    auto* palette = new (record.data()) LOGPALETTE;
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(NumColors());
    for (int i = 0; i < NumColors(); ++i) {
        const unsigned long colour = GetColor(i);
        PALETTEENTRY& entry = palette->palPalEntry[i];
        // ORANGE, 0x0080FF, splits into red 0xFF, green 0x80 and blue 0x00.
        entry.peRed = static_cast<BYTE>(colour & 0xFF);
        entry.peGreen = static_cast<BYTE>((colour >> 8) & 0xFF);
        entry.peBlue = static_cast<BYTE>((colour >> 16) & 0xFF);
        entry.peFlags = 0;
    }
    // The palette keeps its own copy of the entries, so the record may go when the constructor
    // ends.
    CreatePalette(palette);
}

CQuendralMetafileDefs::~CQuendralMetafileDefs() = default;

CString CQuendralMetafileDefs::GetPlotUnitsName(Units units) const
{
    // The cast selects the int overload; without it this function would call itself without end.
    return GetPlotUnitsName(static_cast<int>(units));
}
CString CQuendralMetafileDefs::GetPlotUnitsName(int index) const
{
    // FEET is 2, which is not below the count of 2, so it gives the empty string although the
    // table has a name there.
    return Lookup(m_astrUnits, index, NumPlotUnits());
}
CString CQuendralMetafileDefs::GetMapUnitsName(Units units) const { return Lookup(m_astrUnits, units); }
CString CQuendralMetafileDefs::GetMapUnitsName(int index) const { return Lookup(m_astrUnits, index); }
CString CQuendralMetafileDefs::GetJustificationsName(Justifications justification) const
{
    return Lookup(m_astrJustifications, justification);
}
CString CQuendralMetafileDefs::GetJustificationsName(int index) const { return Lookup(m_astrJustifications, index); }
CString CQuendralMetafileDefs::GetFontsName(Fonts font) const { return Lookup(m_astrFonts, font); }
CString CQuendralMetafileDefs::GetFontsName(int index) const { return Lookup(m_astrFonts, index); }
CString CQuendralMetafileDefs::GetColorsName(Colors color) const { return Lookup(m_astrColors, color); }
CString CQuendralMetafileDefs::GetColorsName(int index) const { return Lookup(m_astrColors, index); }
// The argument's type decides the meaning: an int 2 is an index and gives BLUE, while an unsigned
// long 2 is an almost black colour and gives BLACK. A failed palette search arrives as -1 and ends
// as the empty string.
CString CQuendralMetafileDefs::GetColorsName(unsigned long color) const
{
    return Lookup(m_astrColors, NearestColorIndex(color));
}
CString CQuendralMetafileDefs::GetSymbolsName(Symbols symbols) const { return Lookup(m_astrSymbols, symbols); }
CString CQuendralMetafileDefs::GetSymbolsName(int index) const { return Lookup(m_astrSymbols, index); }
CString CQuendralMetafileDefs::GetLineStylesName(LineStyles style) const { return Lookup(m_astrLineStyles, style); }
CString CQuendralMetafileDefs::GetLineStylesName(int index) const { return Lookup(m_astrLineStyles, index); }
CString CQuendralMetafileDefs::GetLineWidthsName(LineWidths width) const { return Lookup(m_astrLineWidths, width); }
CString CQuendralMetafileDefs::GetLineWidthsName(int index) const { return Lookup(m_astrLineWidths, index); }
CString CQuendralMetafileDefs::GetWellTypesName(WellTypes type) const { return Lookup(m_astrWellTypes, type); }
CString CQuendralMetafileDefs::GetWellTypesName(int index) const { return Lookup(m_astrWellTypes, index); }
CString CQuendralMetafileDefs::GetQuendralSymbolsName(QuendralSymbols symbol) const
{
    return Lookup(m_astrQuendralSymbols, symbol);
}
CString CQuendralMetafileDefs::GetQuendralSymbolsName(int index) const { return Lookup(m_astrQuendralSymbols, index); }
CString CQuendralMetafileDefs::GetCalcompSymbolsName(CalcompSymbols symbol) const
{
    return Lookup(m_astrCalcompSymbols, symbol);
}
CString CQuendralMetafileDefs::GetCalcompSymbolsName(int index) const { return Lookup(m_astrCalcompSymbols, index); }

// As with the plot units, the cast is what reaches the int form instead of recursing.
unsigned long CQuendralMetafileDefs::GetColor(Colors color) const { return GetColor(static_cast<int>(color)); }
unsigned long CQuendralMetafileDefs::GetColor(int index) const
{
    // The 0 for a bad index equals the value of BLACK, so a caller cannot tell the two apart.
    if (index < 0 || index >= NumColors())
        return 0;
    return m_cColors[index];
}

int CQuendralMetafileDefs::NearestColorIndex(unsigned long color) const
{
    const UINT index = GetNearestPaletteIndex(static_cast<COLORREF>(color));
    // CLR_INVALID reports a failed search; as -1 it falls outside every table, so the lookups
    // reject it.
    return index == CLR_INVALID ? -1 : static_cast<int>(index);
}
