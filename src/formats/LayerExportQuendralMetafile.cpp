/*
 * Writes a layer as comma-separated text lines: a METAFILE line with units, scale and corner, an
 * IMAGE line for each entity type, then SYMBOL, LINE, POLYGON and TEXT entries. SetMetafileData
 * picks the units, scale and font that the header names and the conversions rely on, so it belongs
 * before the header is written. Points pass through ToOutputCoordinates, which changes them in
 * place, while symbol and text sizes are converted separately and divided by the scale. Shapes and
 * drawing objects share the same line and fill writers, and colours become names through
 * QuendralColors.
 */
#include "formats/LayerExportQuendralMetafile.h"

#include "formats/LayerExportShapes.h"
#include "layerdocs/LyrDoc.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/trelloc/SDO.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Marks "no colour of its own". Zero cannot do this because it is itself a colour value, black.
constexpr unsigned long kNoOwnColour = 0xFFFFFFFF;
constexpr double kFeetPerMetre = 3.28084;
// Larger parts are written by WriteFilledPart as an outline only, without a POLYGON entry.
constexpr std::size_t kMaxPolygonPoints = 1000;

CString Upper(const char* text)
{
    CString upper(text ? text : "");
    upper.MakeUpper();
    return upper;
}

// The search is case-sensitive, so the callers pass text that has been through Upper and words in
// capitals.
bool Contains(const CString& text, const char* word)
{
    return text.Find(word) >= 0;
}

// The characters a short (8.3) file name may hold besides letters and digits.
bool IsShortNameChar(unsigned char c)
{
    // The unsigned parameter matters: isalnum is undefined for negative values, which bytes above
    // 127 would be as plain char.
    return std::isalnum(c) || std::strchr("$%'-_@~`!(){}^#&", c) != nullptr;
}

// The well types of free-text well statuses, in the order they are tested.
struct WellTypeKeys
{
    const char* code;
    std::initializer_list<const char*> keys;
};

// Keys are compared with the whole status in capitals, so they must be written in capitals. Groups
// are tried from top to bottom, and a key entered in two groups would count only for the upper
// one.
const WellTypeKeys kWellTypeKeys[] = {
    {"OILWELL", {"OIL", "2OILWO", "2 OIL", "M-O", "OIL-WO", "O-INA", "INA-O", "O", "OIL FL", "OIL PU"}},
    {"GAS", {"GAS", "2 GASWO", "2GASWO", "GAS-WO", "G-INA", "M-G", "A&W-G", "F-G", "F-G-3Z", "F-G-4Z", "F-G2Z", "FG",
             "FG2", "FG3", "FG4", "FLG", "FMG", "G", "GM", "WP-G"}},
    {"GAS&OIL", {"O&G", "GAS&OIL", "MOG", "B", "OIL,G", "OIL, G"}},
    {"GAS&ABN", {"GAS-AB", "G,P&A", "G, P&A", "TA-G", "AGW", "A-RE-G", "AG", "AGZ", "AKG", "GS2", "S-CYC-", "S-G",
                 "S-G-1", "S-G-2Z", "S-G-4Z", "S-G-I-", "SGS"}},
    {"OIL&ABN", {"OIL-AB", "O,P&A", "O, P&A", "OP&A", "O P&A", "O&C", "AOW", "ABO", "TA-O", "OIL AB"}},
    {"G&O&ABN", {"TA-OG"}},
    {"DRY", {"DRY",    "DRY HOLE", "DRY HO", "SWD",    "PLUGGE", "D",      "A&RE-U", "A&W",    "A&W-U",  "A-2Z",
             "A-3Z",   "A-AIR-",   "A-B",    "A-CYC",  "A-G-I",  "A-G-I-", "A-G-SG", "A-IND-", "A-LPG",  "A-LPG-",
             "A-OB",   "A-R-LP",   "A-RE",   "A-RE-U", "A-RE-W", "A-RECM", "A-ST-I", "A-SVT-", "A-TRAI", "A-U-CY",
             "A-U-OB", "A-UND",    "A-UND-", "A-UNK",  "A-W-D-", "A-W-SR", "A-W-Z",  "A-Z",    "AIR AB", "AK",
             "ARE",    "AS",       "LOC J",  "LOC J&", "RRA",    "RRC",    "RRI",    "SRI"}},
    {"ABN", {"ABND", "ABAND", "SUS", "T", "TA", "T&A", "TAW", "ABN"}},
    {"DRY&ABN",
     {"D&A", "DAA", "P&A", "J&A", "D&A-O", "D&A-G", "D&A-OG", "D&A-AW", "D&AWG", "D&AWO", "D&AW", "J", "U"}},
};

// Puts the comma in front, so a line starts with its keyword and has no comma at its end.
void AppendField(std::string& line, const char* text)
{
    line += ',';
    line += text;
}

} // namespace

CLayerExportQuendralMetafile::CLayerExportQuendralMetafile() = default;
CLayerExportQuendralMetafile::~CLayerExportQuendralMetafile() = default;

void CLayerExportQuendralMetafile::SetMetafileData(int scale, const char* plotUnits, const char* mapUnits,
                                                   const char* font)
{
    // A scale denominator below 1 would divide every size by zero or turn it over.
    if (scale >= 1)
        m_nScale = scale;

    // Plot units without the word "INCHES", null among them, mean centimetres. m_bCentimeters also
    // decides whether ToOutputCoordinates and the size conversions produce metres or feet.
    const CString plot = Upper(plotUnits);
    m_bCentimeters = !Contains(plot, "INCHES");
    m_strPlotUnits = m_bCentimeters ? "CENTIMETERS" : "INCHES";

    // Looks for a word anywhere in the text, whatever its case: "US survey feet" gives FEET. Null
    // or unknown text ends as METERS, and the font below ends as LETTER in the same way.
    const CString map = Upper(mapUnits);
    if (Contains(map, "INCHES"))
        m_strMapUnits = "INCHES";
    else if (Contains(map, "FEET"))
        m_strMapUnits = "FEET";
    else if (Contains(map, "CENTIMETERS"))
        m_strMapUnits = "CENTIMETERS";
    else
        m_strMapUnits = "METERS";

    const CString letters = Upper(font);
    if (Contains(letters, "DRAFT"))
        m_strFont = "DRAFT";
    else if (Contains(letters, "NLQ"))
        m_strFont = "NLQ";
    else
        m_strFont = "LETTER";
}

// --- Texts and codes ----------------------------------------------------------------------------------

void CLayerExportQuendralMetafile::GetQRVSymbolCode(const CString& wellStatus, CString& code)
{
    // Nothing is trimmed and no part of a word counts: "oil-wo" gives OILWELL, but "oil well" is
    // in no group and becomes LOCATION.
    CString status = wellStatus;
    status.MakeUpper();
    for (const WellTypeKeys& group : kWellTypeKeys)
        for (const char* key : group.keys)
            if (status == key) {
                code = group.code;
                return;
            }
    code = "LOCATION";
}

CString CLayerExportQuendralMetafile::MakePlotTitle(const CString& outputPath)
{
    const std::string path = outputPath.GetString();
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);

    // A name that already fits the 8.3 form keeps its own case, so "map1.txt" gives "map1". The
    // extension is checked as well, because a long one alone makes the whole name a long one.
    bool fits = !base.empty() && base.size() <= 8 && extension.size() <= 3;
    for (unsigned char c : base + extension)
        fits = fits && IsShortNameChar(c);
    if (fits)
        return CString(base.c_str());

    // The short form the file system gives a long name: its first six valid characters,
    // upper-cased, and "~1".
    std::string shortBase;
    // Invalid characters are dropped before counting to six: "north field map.txt" gives
    // "NORTHF~1". The ending is fixed and the disk is not asked, so names with the same first six
    // valid characters get the same title.
    for (unsigned char c : base) {
        if (shortBase.size() == 6)
            break;
        if (IsShortNameChar(c))
            shortBase += static_cast<char>(std::toupper(c));
    }
    return CString((shortBase + "~1").c_str());
}

CString CLayerExportQuendralMetafile::MakeMetafileText(const char* text)
{
    // At most 30 characters, never cutting a UTF-8 character in half.
    const std::string whole = text ? text : "";
    size_t end = 0;
    for (int characters = 0; end < whole.size() && characters < 30; ++characters) {
        ++end;
        // UTF-8 continuation bytes have the form 10xxxxxx. They are taken along with their lead
        // byte, so a two-byte letter counts as one of the 30 characters.
        while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80)
            ++end;
    }
    std::string cut;
    // Replacements come after the cut, so a doubled quote is not split. The result can therefore
    // exceed 30 characters, and a dropped carriage return has still used up one of them.
    for (char c : whole.substr(0, end)) {
        if (c == '\n')
            cut += ' ';
        else if (c == '\r')
            continue;
        else if (c == '\'')
            cut += "''"; // a quote inside the quoted field is written twice
        else
            cut += c;
    }
    return CString(cut.c_str());
}

const char* CLayerExportQuendralMetafile::JustificationName(long justification)
{
    // Lists the cells in the numbering of JustificationCell, the same order as the CDF exporter's
    // table; a negative cell falls back to "BL".
    static const char* const kNames[9] = {"TL", "CL", "BL", "TR", "CR", "BR", "TC", "CC", "BC"};
    const int cell = JustificationCell(justification);
    return cell < 0 ? "BL" : kNames[cell];
}

CString CLayerExportQuendralMetafile::QuendralColors(unsigned long defaultColour, unsigned long ownColour) const
{
    // An entity's own colour wins over the default, even when it is 0.
    return m_Defs.GetColorsName(ownColour != kNoOwnColour ? ownColour : defaultColour);
}

// --- Sizes and coordinates ----------------------------------------------------------------------------

double CLayerExportQuendralMetafile::ConvSymHeight(double size, int units) const
{
    // Goes through metres first so that one factor serves all size units. The division needs a
    // scale other than zero, and SetMetafileData stores only values from 1 up.
    double metres = CTLengthUnit(static_cast<mpMapSizeUnits>(units)).lengthInMeters(size);
    if (!m_bCentimeters)
        metres *= kFeetPerMetre;
    return metres / m_nScale;
}

double CLayerExportQuendralMetafile::GetPostTextHeight(double height) const
{
    // A layer system without a length unit has its heights taken as metres. At a scale of 1000, a
    // height of 100 m gives 0.1 for a centimetre plot and 0.328084 for an inch plot.
    double metres = height;
    if (const CTLengthUnit* unit = GetLayerCoordSys().getUnitLengthPtr())
        metres = unit->lengthInMeters(height);
    if (!m_bCentimeters)
        metres *= kFeetPerMetre;
    return metres / m_nScale;
}

// Changes xy in place and must run once per point, since a second call would transform and scale
// it again.
bool CLayerExportQuendralMetafile::ToOutputCoordinates(double* xy, std::size_t count) const
{
    if (!TransformPoints(xy, count))
        return false;
    // Without an output unit there is nothing to convert from, so the transformed values stand.
    const CTLengthUnit* unit = GetOutputLengthUnit();
    if (!unit)
        return true;
    const int type = unit->getType();
    // Skips the scaling when the output unit already suits the plot. Survey and Clarke feet count
    // as feet here and are not adjusted for their small differences.
    if (m_bCentimeters ? type == mpMeters : (type == mpFeet || type == mpUSSurveyFeet || type == mpClarkeFeet))
        return true;
    // Centimetre plots end in metres and inch plots in feet. With metres as the output unit, a
    // coordinate of 100 becomes 328.084 for an inch plot.
    double factor = unit->isMeters() ? 1.0 : unit->getMetersPerUnit();
    if (!m_bCentimeters)
        factor *= kFeetPerMetre;
    for (std::size_t i = 0; i < 2 * count; ++i)
        xy[i] *= factor;
    return true;
}

void CLayerExportQuendralMetafile::AppendXY(double x, double y)
{
    m_line += "XY,";
    AppendCoordinate(m_line, x);
    m_line += ',';
    AppendCoordinate(m_line, y);
    m_line += "\r\n";
}

// --- Header lines -------------------------------------------------------------------------------------------

bool CLayerExportQuendralMetafile::WriteFileHeader()
{
    CLyrDoc* doc = GetLyrDoc();
    if (!doc)
        return false;
    const CString title = MakePlotTitle(GetOutputFilename());
    XYZPt min, max;
    // The origin is passed through the same conversion as a real corner, so the header is in the
    // units of the XY lines. DBL_MAX in the minimum marks extents that hold no point yet.
    double corner[2] = {0.0, 0.0};
    // A layer without extents has its corner at the origin of its system.
    if (doc->GetExtents(min, max) && min.x != DBL_MAX && min.y != DBL_MAX) {
        corner[0] = min.x;
        corner[1] = min.y;
    }
    if (!ToOutputCoordinates(corner, 1))
        return false;
    std::string x, y;
    AppendCoordinate(x, corner[0]);
    AppendCoordinate(y, corner[1]);
    CString line;
    line.Format("METAFILE,%s,%s,%s,%u,%s,%s", title.GetString(), m_strPlotUnits.GetString(),
                m_strMapUnits.GetString(), static_cast<unsigned>(m_nScale), x.c_str(), y.c_str());
    return WriteString(line);
}

bool CLayerExportQuendralMetafile::WriteLayerHeader()
{
    return true;
}

bool CLayerExportQuendralMetafile::WriteEntityTypeHeader(const CEntityDesc& desc)
{
    CString line;
    // The codes run together with at least four digits each: 300 and 12 give "IMAGE,03000012".
    line.Format("IMAGE,%.4u%.4u", static_cast<unsigned>(EntityTypeMajor(desc.GetTypeKey())),
                static_cast<unsigned>(EntityTypeMinor(desc.GetTypeKey())));
    return WriteString(line);
}

// --- Lines and polygons ---------------------------------------------------------------------------------------

CLayerExportQuendralMetafile::LineAttributes CLayerExportQuendralMetafile::MakeLineAttributes(const CLineDesc* line) const
{
    LineAttributes attributes;
    // Style 0 is the solid line and keeps the default attributes, as does a null description.
    // Every other style is written as the same dashed line.
    if (line && line->GetStyle() != 0) {
        attributes.style = "DASHED";
        attributes.solid = false;
        const bool inches = m_strMapUnits == "INCHES";
        attributes.dash1 = inches ? "0.75" : "0.25";
        attributes.dash2 = inches ? "0.5" : "0.2";
    }
    if (line) {
        const int weight = line->GetWeight();
        // The format is given three widths: weights up to 1 become "1", 2 stays "2" and anything
        // heavier becomes "3".
        attributes.width = weight <= 1 ? "1" : (weight == 2 ? "2" : "3");
    }
    return attributes;
}

// Returns the number of points given, without the closing repeat, 0 for an empty part and -1 when
// the write fails.
long CLayerExportQuendralMetafile::WriteLine(bool closed, const double* xy, std::size_t count, const char* colour,
                                             const LineAttributes& line)
{
    if (count == 0)
        return 0;
    m_line.clear();
    // One point makes no line, so it is written as a location symbol. The two empty fields before
    // the colour stand for size and angle and keep the colour in the place WriteEntity gives it.
    if (count == 1) {
        m_line += "SYMBOL,LOCATION,";
        AppendCoordinate(m_line, xy[0]);
        m_line += ',';
        AppendCoordinate(m_line, xy[1]);
        m_line += ",WELLTYPE,,,";
        m_line += colour;
        m_line += "\r\n";
    } else {
        m_line += "LINE";
        AppendField(m_line, line.style);
        AppendField(m_line, line.dash1);
        AppendField(m_line, line.dash2);
        AppendField(m_line, line.width);
        AppendField(m_line, colour);
        m_line += "\r\n";
        for (std::size_t i = 0; i < count; ++i)
            AppendXY(xy[2 * i], xy[2 * i + 1]);
        if (closed)
            AppendXY(xy[0], xy[1]);
    }
    return WriteRaw(m_line.data(), m_line.size()) ? static_cast<long>(count) : -1;
}

// Needs at least one point, because the ring is closed by reading the first pair without a test;
// WriteFilledPart passes three or more.
bool CLayerExportQuendralMetafile::WritePolygon(const double* xy, std::size_t count, const char* colour,
                                                const char* fill)
{
    m_line.clear();
    m_line += "POLYGON";
    AppendField(m_line, colour);
    AppendField(m_line, fill);
    m_line += "\r\n";
    for (std::size_t i = 0; i < count; ++i)
        AppendXY(xy[2 * i], xy[2 * i + 1]);
    AppendXY(xy[0], xy[1]);
    return WriteRaw(m_line.data(), m_line.size());
}

bool CLayerExportQuendralMetafile::WriteFilledPart(const double* xy, std::size_t count, const CString& outline,
                                                   const CString& fill, const LineAttributes& line)
{
    // An empty fill name means no fill. Parts of fewer than 3 or more than 1000 points also get
    // just the outline.
    if (!fill.IsEmpty() && count >= 3 && count <= kMaxPolygonPoints) {
        // Only a solid line of width "2" lends its colour to the POLYGON entry; for other lines
        // the fill colour is used in both fields. The LINE entry that follows carries the outline
        // colour in either case.
        const bool outlineColour = line.solid && std::strcmp(line.width, "2") == 0;
        if (!WritePolygon(xy, count, outlineColour ? outline.GetString() : fill.GetString(), fill))
            return false;
    }
    return WriteLine(true, xy, count, outline, line) >= 0;
}

// --- Entities ------------------------------------------------------------------------------------------------------

bool CLayerExportQuendralMetafile::WriteEntity(IDispatch* shape, const CEntitySymDesc& symbology,
                                               const CString& wellStatus, mpGeometryTypes geometry,
                                               unsigned long colour, bool /*isPartial*/)
{
    const CLineDesc* lineDesc = symbology.GetLineDesc();
    const LineAttributes line = MakeLineAttributes(lineDesc);
    const unsigned long lineColour = lineDesc ? lineDesc->GetColor() : symbology.GetDefaultColor();

    if (geometry != mpPoint && geometry != mpLine && geometry != mpPolygon)
        return true;
    ExportShapeParts& parts = m_parts;
    if (!ReadExportShape(shape, parts))
        return true;
    // Converting every part first means that a failure returns before anything of this entity has
    // been written.
    for (std::size_t p = 0; p < parts.count; ++p)
        if (!ToOutputCoordinates(parts.Part(p).data(), parts.Points(p)))
            return false;

    if (geometry == mpPoint) {
        if (parts.count == 0 || parts.Points(0) == 0)
            return true;
        const CPtSymDesc* centre = symbology.GetCenterPtSymDesc();
        const double size = centre ? ConvSymHeight(centre->GetSize(), centre->GetSizeUnits())
                                   : ConvSymHeight(symbology.GetSize(), symbology.GetSizeUnits());
        CString set = "WELLTYPE", symbol = "LOCATION";
        // A well status takes precedence over the marker style. Without either, or with a marker
        // style outside 1 to 9, the symbol stays LOCATION from the WELLTYPE set; styles 6 to 9 all
        // become TRIANGLE.
        if (!wellStatus.IsEmpty()) {
            GetQRVSymbolCode(wellStatus, symbol);
        } else if (centre && centre->GetType() == mpPtSymMarker) {
            const int style = static_cast<const CMarkerDesc*>(centre)->GetStyle();
            if (style == 1) {
                set = "CALCOMP";
                symbol = "SQUARE";
            } else if (style >= 2 && style <= 9) {
                set = "QUENDRAL";
                symbol = style == 2 ? "DIAMOND" : style == 3 ? "ARROWHED" : style == 4 ? "CROSS" : style == 5 ? "X" : "TRIANGLE";
            }
        }
        unsigned long symbolColour = symbology.GetDefaultColor();
        if (centre) {
            // Only metafile and library symbols can ask for the default colour to replace theirs,
            // and the type test has to come before each cast. Other centre symbols use 0 as the
            // default; the entity's own colour still overrides it in QuendralColors.
            bool replace = false;
            if (centre->GetType() == mpPtSymMetafile)
                replace = static_cast<const CWMFSymDesc*>(centre)->GetDoReplaceColor() != FALSE;
            else if (centre->GetType() == mpPtSymLibrary)
                replace = static_cast<const CPtSymLibrary*>(centre)->GetDoReplaceColor() != FALSE;
            if (!replace)
                symbolColour = 0;
        }
        const double* at = parts.Part(0).data();
        m_line.clear();
        m_line += "SYMBOL,";
        m_line += symbol.GetString();
        m_line += ',';
        AppendCoordinate(m_line, at[0]);
        m_line += ',';
        AppendCoordinate(m_line, at[1]);
        AppendField(m_line, set);
        m_line += ',';
        AppendFixed(m_line, size, 6);
        m_line += ",0.0,";
        m_line += QuendralColors(symbolColour, colour).GetString();
        m_line += "\r\n";
        return WriteRaw(m_line.data(), m_line.size());
    }

    if (geometry == mpLine) {
        const CString name = QuendralColors(lineColour, colour);
        // Each part becomes a LINE entry of its own, so no stroke joins the end of one part to the
        // start of the next.
        for (std::size_t p = 0; p < parts.count; ++p)
            if (WriteLine(false, parts.Part(p).data(), parts.Points(p), name, line) < 0)
                return false;
        return true;
    }

    // A polygon: filled parts first as POLYGON, then every outline as a closed LINE.
    CString fill, outline;
    const CFillDesc* fillDesc = symbology.GetFillDesc();
    if (fillDesc && fillDesc->GetType() != 0) {
        // With a fill, the entity's own colour goes to the fill, and the outline keeps the line's
        // colour or BLACK. Without a fill, the own colour goes to the outline.
        fill = QuendralColors(fillDesc->GetForeColor(), colour);
        outline = lineDesc ? QuendralColors(lineDesc->GetColor(), kNoOwnColour) : CString("BLACK");
    } else {
        outline = QuendralColors(lineDesc ? lineDesc->GetColor() : kNoOwnColour, colour);
    }
    // Each part's fill and outline are written before the next part begins.
    for (std::size_t p = 0; p < parts.count; ++p) {
        if (parts.Points(p) == 0)
            continue;
        if (!WriteFilledPart(parts.Part(p).data(), parts.Points(p), outline, fill, line))
            return false;
    }
    return true;
}

bool CLayerExportQuendralMetafile::WriteEntity(const CSDO* object)
{
    if (!object)
        return false;
    const CSDOLineDesc& objectLine = object->GetLineDesc();
    // Repacked as a line description so that drawing objects get their dashes and widths by the
    // same rules as entities.
    const CLineDesc lineDesc(objectLine.m_nStyle, objectLine.m_Color, objectLine.m_nWidth);
    const LineAttributes line = MakeLineAttributes(&lineDesc);
    const CString outline = QuendralColors(objectLine.m_Color, kNoOwnColour);

    const int kind = object->GetType();
    if (!DrawingObjectOutline(*object, m_points))
        return false;
    const std::size_t count = m_points.size() / 2;
    if (!ToOutputCoordinates(m_points.data(), count))
        return false;
    // A line has no inside, so it leaves before the fill is looked at; the other kinds are written
    // as one closed part.
    if (kind == sdoLine)
        return WriteLine(false, m_points.data(), count, outline, line) >= 0;

    const CSDOFillDesc* fillDesc = object->GetFillDesc();
    const CString fill = fillDesc && fillDesc->IsFilled() ? QuendralColors(fillDesc->m_ForeColor, kNoOwnColour) : CString();
    if (count == 0)
        return true;
    return WriteFilledPart(m_points.data(), count, outline, fill, line);
}

bool CLayerExportQuendralMetafile::WriteTextEntity(double x, double y, const char* text, long justification,
                                                   double height, double rotation, unsigned long colour,
                                                   unsigned long /*parentCode*/)
{
    const double plotHeight = GetPostTextHeight(height);
    // Characters are two thirds as wide as they are high: a plot height of 0.3 gives a width of
    // 0.2.
    const double width = plotHeight * 2.0 / 3.0;
    rotation = NonNegativeRotation(rotation);
    // NaN or infinity has no usable form in a numeric field, so such a text is refused before any
    // of its line is built.
    if (!std::isfinite(plotHeight) || !std::isfinite(width) || !std::isfinite(rotation))
        return RefuseText();
    double xy[2] = {x, y};
    if (!ToOutputCoordinates(xy, 1))
        return false;

    m_line = "TEXT,'";
    m_line += MakeMetafileText(text).GetString();
    m_line += "',";
    AppendCoordinate(m_line, xy[0]);
    m_line += ',';
    AppendCoordinate(m_line, xy[1]);
    m_line += ',';
    AppendFixed(m_line, plotHeight, 6);
    m_line += ',';
    AppendFixed(m_line, width, 6);
    m_line += ',';
    AppendFixed(m_line, rotation, 6);
    AppendField(m_line, JustificationName(justification));
    m_line += ",0.0";
    AppendField(m_line, m_strFont);
    AppendField(m_line, QuendralColors(colour, kNoOwnColour));
    // The entry goes out without a line end, as the header lines do; blocks sent through WriteRaw
    // carry their own "\r\n".
    return WriteString(m_line.c_str());
}
