// The exporters' tables and line writers: the metafile's names and nearest colours, the
// metafile settings, well-status codes, justification codes of both formats, the plot title,
// metafile texts, the list file's name, and records written from drawing objects.
#include "formats/LayerExportOrvantaCDF.h"
#include "formats/LayerExportQuendralMetafile.h"
#include "formats/QuendralMetafileDefs.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/trelloc/SDO.h"
#include "support/ForkedRun.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace layer_export_tables_test {

namespace {

CTCoordSys Utm15()
{
    CTCoordSys system;
    system.initFromEPSG(32615);
    return system;
}

// Splits at CR LF and drops the separators: "A\r\nB\r\n" gives A and B, with start ending at 6,
// the size of the text. A rest without CR LF is not returned but fails the check below. Empty text
// gives an empty list and passes.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

// Exporters whose lines go to memory, with points in UTM 15 written in the same system.
template <class Base>
class Writer : public Base
{
public:
    // The points' system and the output system are the same, so coordinates are not moved and the
    // tests can compare plain numbers. The members belong to a template base and are found through
    // this->. EXPECT is used because an ASSERT cannot return from a constructor.
    Writer()
    {
        this->SetOutputCoordSys(Utm15());
        EXPECT_TRUE(this->OpenOutputBuffer(Utm15()));
    }
    std::vector<std::string> Written() const { return Lines(this->GetOutputBuffer()); }
};

} // namespace

TEST(CQuendralMetafileDefs, NameLookupsAnswerTheirTablesAndNothingOutside)
{
    const CQuendralMetafileDefs defs;
    struct Case
    {
        CString actual;
        const char* expected;
    };
    // Each table is asked inside its range and just past its end, which has to give an empty name.
    // FEET and METERS are names for map units and lie outside the table of plot units, so they
    // give nothing there.
    const Case cases[] = {
        {defs.GetPlotUnitsName(0), "INCHES"},
        {defs.GetPlotUnitsName(1), "CENTIMETERS"},
        {defs.GetPlotUnitsName(2), ""},
        {defs.GetPlotUnitsName(CQuendralMetafileDefs::FEET), ""},
        {defs.GetPlotUnitsName(CQuendralMetafileDefs::METERS), ""},
        {defs.GetMapUnitsName(2), "FEET"},
        {defs.GetMapUnitsName(4), ""},
        {defs.GetMapUnitsName(-1), ""},
        {defs.GetJustificationsName(8), "TR"},
        {defs.GetJustificationsName(9), ""},
        {defs.GetFontsName(CQuendralMetafileDefs::NLQ), "NLQ"},
        {defs.GetFontsName(3), ""},
        {defs.GetColorsName(19), "WHITE"},
        {defs.GetColorsName(20), ""},
        {defs.GetColorsName(CQuendralMetafileDefs::SALMON), "SALMON"},
        {defs.GetSymbolsName(2), "WELLTYPE"},
        {defs.GetLineStylesName(1), "DASHED"},
        {defs.GetLineWidthsName(2), "3"},
        {defs.GetLineWidthsName(3), ""},
        {defs.GetWellTypesName(3), "G&O&ABN"},
        {defs.GetWellTypesName(10), ""},
        {defs.GetQuendralSymbolsName(0), "HOURGLAS"},
        {defs.GetQuendralSymbolsName(14), "ARROWHED"},
        {defs.GetQuendralSymbolsName(15), ""},
        {defs.GetCalcompSymbolsName(13), "SQUARE"},
        {defs.GetCalcompSymbolsName(14), "OCTAGON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
    // An index past the end gives 0 and not an error, so the value alone does not tell a caller
    // that the index was wrong.
    EXPECT_EQ(defs.GetColor(20), 0u);
    // Colours hold red in the lowest byte, so 0x0080FF is red 255, green 128 and blue 0.
    EXPECT_EQ(defs.GetColor(CQuendralMetafileDefs::ORANGE), 0x0080FFu);
    EXPECT_EQ(defs.NumJustifcations(), 9);
    EXPECT_EQ(defs.NumPlotUnits(), 2);
}

TEST(CQuendralMetafileDefs, PaletteHoldsTheTwentyColoursAndNamesTheNearest)
{
    const CQuendralMetafileDefs defs;
    ASSERT_EQ(defs.GetEntryCount(), 20u);
    // The array has room for exactly the 20 entries asked for, which is why the count is asserted
    // before the entries are fetched.
    PALETTEENTRY entries[20];
    ASSERT_EQ(defs.GetPaletteEntries(0, 20, entries), 20u);
    for (int i = 0; i < 20; ++i) {
        // The palette and the colour table must agree entry by entry, since a position in one is
        // used as an index in the other. The colour is taken apart from the lowest byte upwards:
        // red, green, blue.
        const unsigned long colour = defs.GetColor(i);
        EXPECT_EQ(entries[i].peRed, colour & 0xFF) << i;
        EXPECT_EQ(entries[i].peGreen, (colour >> 8) & 0xFF) << i;
        EXPECT_EQ(entries[i].peBlue, (colour >> 16) & 0xFF) << i;
        EXPECT_EQ(entries[i].peFlags, 0) << i;
    }
    struct Case
    {
        // The type chooses the lookup: GetColorsName takes an int as an index into the table and
        // an unsigned long as a colour whose nearest name is wanted. As an int, these values would
        // be far outside the table.
        unsigned long rgb;
        const char* name;
    };
    // None of these is meant to be an exact hit; each is a little off the colour whose name is
    // expected, so a lookup by equality would fail.
    const Case cases[] = {
        {RGB(0, 0, 254), "BLUE"},   {RGB(1, 1, 1), "BLACK"},       {RGB(250, 5, 5), "RED"},
        {RGB(130, 130, 0), "BROWN"}, {RGB(200, 200, 190), "LIGHTGREY"}, {RGB(255, 255, 140), "LIGHTYELLOW"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defs.GetColorsName(c.rgb), c.name) << std::hex << c.rgb;
}

TEST(CLayerExportQuendralMetafile, SettingsAreChosenByTheWordsTheirTextsContain)
{
    struct Case
    {
        int scale;
        const char* plot;
        const char* map;
        const char* font;
        int expectedScale;
        const char* expectedPlot;
        const char* expectedMap;
        const char* expectedFont;
    };
    // A word counts wherever it stands and in either case. Inches win over feet when both occur,
    // and "centimeters" is not taken for meters although it contains that word. Text without a
    // known word, empty or null, gives centimetres for the plot, metres for the map and the letter
    // font.
    const Case cases[] = {
        {2000, "inches", "Feet", "nlq", 2000, "INCHES", "FEET", "NLQ"},
        {500, "cm", "centimeters", "Draft quality", 500, "CENTIMETERS", "CENTIMETERS", "DRAFT"},
        {10, "Plot in INCHES", "metres", "", 10, "INCHES", "METERS", "LETTER"},
        {0, "inches", "inches and feet", "letter", 1, "INCHES", "INCHES", "LETTER"},
        {-5, nullptr, nullptr, nullptr, 1, "CENTIMETERS", "METERS", "LETTER"},
    };
    for (const Case& c : cases) {
        // A new exporter for each case, so a scale below 1 shows the initial value 1 and not the
        // scale of the case before.
        CLayerExportQuendralMetafile exporter;
        exporter.SetMetafileData(c.scale, c.plot, c.map, c.font);
        EXPECT_EQ(exporter.GetScale(), c.expectedScale) << c.scale;
        EXPECT_EQ(exporter.GetPlotUnits(), c.expectedPlot);
        EXPECT_EQ(exporter.GetMapUnits(), c.expectedMap);
        EXPECT_EQ(exporter.GetFont(), c.expectedFont);
    }
    CLayerExportQuendralMetafile kept;
    kept.SetMetafileData(2500, "inches", "feet", "draft");
    kept.SetMetafileData(0, "inches", "feet", "draft");
    EXPECT_EQ(kept.GetScale(), 2500) << "a scale below 1 keeps the old one";
}

TEST(CLayerExportQuendralMetafile, WellStatusesGiveWellTypesByWholeUpperCasedText)
{
    // Upper and lower case are equal, but blanks are not trimmed: "oil" is an oil well, while "
    // OIL" and "OIL " match nothing. Text that matches nothing, the empty text included, gives
    // LOCATION.
    const std::pair<const char*, const char*> cases[] = {
        {" OIL", "LOCATION"}, {"oil", "OILWELL"}, {"u", "DRY&ABN"},     {"Oil, G", "GAS&OIL"}, {"ta-og", "G&O&ABN"},
        {"G", "GAS"},         {"P&A", "DRY&ABN"}, {"A-Z", "DRY"},       {"ABN", "ABN"},        {"O P&A", "OIL&ABN"},
        {"S-G", "GAS&ABN"},   {"OIL ", "LOCATION"}, {"", "LOCATION"}, {"producing", "LOCATION"},
    };
    for (const auto& [status, code] : cases) {
        // The result starts with a text that no case expects, so a status for which nothing is
        // assigned would be noticed.
        CString result = "unchanged";
        CLayerExportQuendralMetafile::GetQRVSymbolCode(status, result);
        EXPECT_EQ(result, code) << '"' << status << '"';
    }
}

TEST(LayerExport, JustificationCodesOfBothFormats)
{
    struct Case
    {
        long horizontal;
        long vertical;
        const char* metafile;
        const char* cdf;
    };
    // Horizontal 0, 2 and 6 mean left, right and centre; vertical 0, 6 and 8 mean top, centre and
    // bottom. As soon as one half is another value, the whole code falls back to bottom left, even
    // if the other half is known.
    const Case cases[] = {
        {0, 0, "TL", "LT"}, {0, 6, "CL", "LC"}, {0, 8, "BL", "LB"}, {0, 3, "BL", "LB"},
        {2, 0, "TR", "RT"}, {2, 6, "CR", "RC"}, {2, 8, "BR", "RB"}, {2, 1, "BL", "LB"},
        {6, 0, "TC", "CT"}, {6, 6, "CC", "CC"}, {6, 8, "BC", "CB"}, {6, 9, "BL", "LB"},
        {1, 0, "BL", "LB"}, {1, 6, "BL", "LB"}, {1, 8, "BL", "LB"},
    };
    for (const Case& c : cases) {
        // The vertical part goes into the upper 16 bits: horizontal 6 and vertical 8 make 0x80006.
        // The metafile writes the vertical letter first, BC, and the exchange format the
        // horizontal one, CB.
        const long justification = (c.vertical << 16) | c.horizontal;
        EXPECT_STREQ(CLayerExportQuendralMetafile::JustificationName(justification), c.metafile)
            << c.horizontal << "/" << c.vertical;
        EXPECT_STREQ(CLayerExportOrvantaCDF::JustificationCode(justification), c.cdf) << c.horizontal << "/"
                                                                                     << c.vertical;
    }
}

TEST(CLayerExportQuendralMetafile, PlotTitleIsTheShortFormOfTheOutputName)
{
    // A name of up to eight characters with an extension of up to three stays as it is. Otherwise
    // blanks, dots and the plus sign are dropped, the rest is upper-cased, and its first six
    // characters get ~1: "Field Export" gives FIELDE~1. "plot.meta" is shortened just because of
    // its four-letter extension. Both kinds of slash end the folder part.
    const std::pair<const char*, const char*> cases[] = {
        {"/maps/export.qmf", "export"},       {"/maps/Field Export.qmf", "FIELDE~1"},
        {"/maps/longername.qmf", "LONGER~1"}, {"/maps/a.b.c", "AB~1"},
        {"/maps/WELLS", "WELLS"},             {"C:\\maps\\plot.meta", "PLOT~1"},
        {"/maps/my+plot.qmf", "MYPLOT~1"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(CLayerExportQuendralMetafile::MakePlotTitle(path), title) << path;
}

TEST(CLayerExportQuendralMetafile, TextsKeepThirtyWholeCharactersAndDoubleTheirQuotes)
{
    // The limit counts characters, not bytes: é takes two bytes in UTF-8, and a cut by bytes would
    // keep half as many. A line break would end the record, so CR LF becomes one blank. The text
    // stands between single quotes in its record, hence the doubled quote.
    const std::pair<const char*, const char*> cases[] = {
        {"short", "short"},
        {"123456789012345678901234567890123", "123456789012345678901234567890"},
        {"line one\r\nline two", "line one line two"},
        {"O'Brien", "O''Brien"},
        {"ééééééééééééééééééééééééééééééé", "éééééééééééééééééééééééééééééé"},
    };
    for (const auto& [text, written] : cases)
        EXPECT_EQ(CLayerExportQuendralMetafile::MakeMetafileText(text), written) << text;
}

TEST(CLayerExportOrvantaCDF, ListFileDropsOnlyTheOutputFilesOwnExtension)
{
    EXPECT_EQ(CLayerExportOrvantaCDF::MakeNotExportedPath("/data/run.2/field.cdf"),
              "/data/run.2/field_not_exported.txt");
    // The name has no extension, but the folder has a dot. Searching the whole path for the last
    // dot would cut inside the folder and give "/data/run_not_exported.txt".
    EXPECT_EQ(CLayerExportOrvantaCDF::MakeNotExportedPath("/data/run.2/field"), "/data/run.2/field_not_exported.txt");
    EXPECT_EQ(CLayerExportOrvantaCDF::MakeNotExportedPath("field.v2.cdf"), "field.v2_not_exported.txt");
}

TEST(CLayerExportOrvantaCDF, MajorCodesOfFourDigitsAndUnmappedAnnotationsAreRefused)
{
    struct Case
    {
        WORD major;
        WORD minor;
        bool exported;
    };
    // The type record has three digits for the major code, so 999 fits and 1200 does not. 2500 has
    // four digits as well and passes for those annotation types that are mapped to a code of their
    // own. Low codes are not accepted as such: 10-1 and 20-400 are refused.
    const Case cases[] = {{999, 1, true},    {1200, 5, false}, {2500, 100, true}, {2500, 107, true},
                          {2500, 103, false}, {2500, 105, false}, {10, 1, false},  {20, 400, false}};
    for (const Case& c : cases) {
        CEntityDesc desc(MakeEntityTypeKey(c.major, c.minor), "Type", "", mpPoint);
        desc.SetTableDesc(new CTableDesc("T"));
        CLayerExportOrvantaCDF exporter;
        EXPECT_EQ(exporter.CanExportEntity(desc), c.exported) << c.major << "-" << c.minor;
    }
}

TEST(CLayerExportOrvantaCDF, EntityTypeRecordsMapAnnotationTypes)
{
    struct Case
    {
        WORD major;
        WORD minor;
        const char* name;
        const char* record;
    };
    // An ordinary type is written as three digits of major code, at least four of minor code and a
    // 0: 45-12 gives 045, 0012, 0. In the last case 123456 % 65536 is 57920, whose five digits
    // make the record one character longer instead of being cut. Annotation types have fixed codes
    // in place of their numbers.
    const Case cases[] = {
        {45, 12, "Faults", "B04500120Faults"},
        {2500, 107, "Annotation Text", "B00004020Annotation Text"},
        {2500, 101, "Annotation Ellipse", "B00001000Annotation Ellipse"},
        {2500, 104, "Annotation Line", "B00002000Annotation Line"},
        {7, 123456 % 65536, "Wide", "B007579200Wide"},
    };
    for (const Case& c : cases) {
        // A new writer for each case, so the buffer holds the one record of that case.
        Writer<CLayerExportOrvantaCDF> writer;
        CEntityDesc desc(MakeEntityTypeKey(c.major, c.minor), c.name, "", mpPoint);
        ASSERT_TRUE(writer.WriteEntityTypeHeader(desc));
        EXPECT_EQ(writer.Written(), std::vector<std::string>{c.record});
    }
}

TEST(CLayerExportOrvantaCDF, LinesTakeSevenPointsPerRecord)
{
    auto line = [](int points) {
        CSDOLine object;
        for (int i = 0; i < points; ++i)
            object.AddPoint(500000 + i, 4000000 + i);
        // Each line gets its own writer. With a shared one the records of the earlier lines would
        // be counted too.
        Writer<CLayerExportOrvantaCDF> writer;
        EXPECT_TRUE(writer.WriteEntity(&object));
        return writer.Written();
    };
    const auto seven = line(7);
    ASSERT_EQ(seven.size(), 1u);
    // A point takes 31 characters: its letter and two numbers of 15. With the C that opens the
    // record, seven points give 1 + 7 * 31 = 218.
    EXPECT_EQ(seven[0].size(), 1u + 7 * 31);
    EXPECT_EQ(seven[0].substr(0, 32), "CD     4000000.00      500000.00");
    const auto eight = line(8);
    ASSERT_EQ(eight.size(), 2u);
    // The eighth point opens a second record with its own C and is not a repetition of the
    // seventh, so a reader has to join the records without dropping a point.
    EXPECT_EQ(eight[1], "CD     4000007.00      500007.00");
    const auto one = line(1);
    EXPECT_EQ(one, std::vector<std::string>{"CD     4000000.00      500000.00"});
}

TEST(CLayerExportOrvantaCDF, CircleGivesOneHundredTwentyPointsClosedInEighteenRecords)
{
    CSDOCircle circle;
    circle.SetPointList({{500000, 4000000}});
    circle.SetRadius(50);
    Writer<CLayerExportOrvantaCDF> writer;
    ASSERT_TRUE(writer.WriteEntity(&circle));
    const auto records = writer.Written();
    // The 120 points and the repeated first one make 121. Seventeen full records take 17 * 7 =
    // 119, and the eighteenth takes the remaining two.
    ASSERT_EQ(records.size(), 18u);
    for (size_t i = 0; i < 17; ++i)
        EXPECT_EQ(records[i].size(), 1u + 7 * 31) << i;
    EXPECT_EQ(records[17].size(), 1u + 2 * 31);
    // Position 32 is behind the C and the first point of the last record, so this compares the
    // very last point with the very first one, in the 31 characters as written.
    EXPECT_EQ(records[17].substr(32), records[0].substr(1, 31)) << "the ring ends on its first point";
    EXPECT_EQ(records[17].substr(32, 1), "D");
}

TEST(CLayerExportOrvantaCDF, TextRecordsCutHeightAndRotationAndKeepTheWholeText)
{
    Writer<CLayerExportOrvantaCDF> writer;
    // Height and rotation are cut, not rounded: 12.7 gives 12, and -30.5 is first turned to 329.5
    // and then gives 329. The line break becomes one blank, and the length 40 is counted after
    // that. Unlike in the metafile, the text is not shortened to 30 characters.
    ASSERT_TRUE(writer.WriteTextEntity(500000, 4000000, "Thirty-one characters long text\r\nand more", 0x80006, 12.7,
                                       -30.5, 0xFFFFFFFF, 0));
    // A parent type puts its type record, without a name, in front of the text. A positive
    // rotation is not brought into one turn, so 720 is written as it is.
    ASSERT_TRUE(writer.WriteTextEntity(500000, 4000000, "Child", 0, 3.0, 720.0, 0, MakeEntityTypeKey(45, 12)));
    // The parent 1200-1 has no type record in this format. The text is not lost for that: it is
    // written without one.
    ASSERT_TRUE(writer.WriteTextEntity(500000, 4000000, "Orphan", 0, 3.0, 0.0, 0, MakeEntityTypeKey(1200, 1)));
    const std::vector<std::string> expected = {
        "D     4000000.00      500000.00M   12329HCB 40Thirty-one characters long text and more",
        "B04500120",
        "D     4000000.00      500000.00M    3720HLT  5Child",
        "D     4000000.00      500000.00M    3  0HLT  6Orphan",
    };
    EXPECT_EQ(writer.Written(), expected);
}

// Rotations and heights a layer's records may hold: a negative rotation of any size takes one
// step to its turn from 0 to 360 (the writers once added 360 until it was not negative, for
// ever at -inf and for days at -4e13); what has no number form in the record is left out and
// counted. Both writers run in a forked child first, so a hang fails the test instead of
// stopping the suite.
TEST(CLayerExportWriters, HostileRotationsAndHeightsEndAtOnceAndUnwritableTextsAreCounted)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double height;
        double rotation;
        const char* metafile; // the TEXT line, or null when the text is left out
        const char* cdf;      // the text record, or null when the text is left out
    };
    // A negative rotation is brought up by whole turns: 4e13 leaves 40 over 360, so -4e13 becomes
    // 320. Adding 360 to -1e-300 gives exactly 360 in a double, which is why that row expects 360
    // and not 0. The metafile numbers are the input times 3.28084, and its text width is two
    // thirds of the height.
    const Case cases[] = {
        {3.0, -90.0, "TEXT,'T',328.08,656.17,9.842520,6.561680,270.000000,TL,0.0,LETTER,BLACK",
         "D         200.00         100.00M    3270HLT  1T"},
        {3.0, -720.0, "TEXT,'T',328.08,656.17,9.842520,6.561680,0.000000,TL,0.0,LETTER,BLACK",
         "D         200.00         100.00M    3  0HLT  1T"},
        {3.0, -1e-300, "TEXT,'T',328.08,656.17,9.842520,6.561680,360.000000,TL,0.0,LETTER,BLACK",
         "D         200.00         100.00M    3360HLT  1T"},
        {3.0, -4e13, "TEXT,'T',328.08,656.17,9.842520,6.561680,320.000000,TL,0.0,LETTER,BLACK",
         "D         200.00         100.00M    3320HLT  1T"},
        {3.0, -1e300, "TEXT,'T',328.08,656.17,9.842520,6.561680,0.000000,TL,0.0,LETTER,BLACK",
         "D         200.00         100.00M    3  0HLT  1T"},
        {3.0, 720.0, "TEXT,'T',328.08,656.17,9.842520,6.561680,720.000000,TL,0.0,LETTER,BLACK",
         "D         200.00         100.00M    3720HLT  1T"},
        {3.0, -inf, nullptr, nullptr},
        {3.0, inf, nullptr, nullptr},
        {3.0, nan, nullptr, nullptr},
        // Numbers for the metafile; beyond the integers of the exchange record.
        {3.0, 3e9, "TEXT,'T',328.08,656.17,9.842520,6.561680,3000000000.000000,TL,0.0,LETTER,BLACK", nullptr},
        {-1e12, 0.0, "TEXT,'T',328.08,656.17,-3280840000000.000000,-2187226666666.666748,0.000000,TL,0.0,LETTER,BLACK",
         nullptr},
        {nan, 0.0, nullptr, nullptr},
        {inf, 0.0, nullptr, nullptr},
    };
    // One lambda serves both writers. The results are ignored because the forked runs answer a
    // single question, whether the calls come to an end; the values are checked afterwards in this
    // process.
    const auto write = [&](auto& writer) {
        for (const Case& c : cases)
            writer.WriteTextEntity(100, 200, "T", 0, c.height, c.rotation, 0, MakeEntityTypeKey(45, 12));
        return 0;
    };
    const auto metafileRun = [&] {
        Writer<CLayerExportQuendralMetafile> writer;
        return write(writer);
    };
    const auto cdfRun = [&] {
        Writer<CLayerExportOrvantaCDF> writer;
        return write(writer);
    };
    // Both forked runs have to pass before the direct calls below, which have no time limit.
    ASSERT_TRUE(RunForked(metafileRun, std::chrono::seconds(10)).finished) << "the metafile writer hangs";
    ASSERT_TRUE(RunForked(cdfRun, std::chrono::seconds(10)).finished) << "the CDF writer hangs";

    // Each writer is kept for all cases, so the final comparison also shows that a refused text
    // leaves no part of a line between its neighbours.
    Writer<CLayerExportQuendralMetafile> metafile;
    Writer<CLayerExportOrvantaCDF> cdf;
    std::vector<std::string> metafileExpected, cdfExpected;
    int metafileRefused = 0, cdfRefused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << ", rotation " << c.rotation);
        EXPECT_EQ(metafile.WriteTextEntity(100, 200, "T", 0, c.height, c.rotation, 0, 0), c.metafile != nullptr);
        // The parent's type record comes only with a text that is written.
        EXPECT_EQ(cdf.WriteTextEntity(100, 200, "T", 0, c.height, c.rotation, 0, MakeEntityTypeKey(45, 12)),
                  c.cdf != nullptr);
        // The null entries of the table decide both the expected lines and the expected count, so
        // a new case needs no other change. With the present table the metafile refuses 5 texts
        // and the exchange format 7.
        if (c.metafile)
            metafileExpected.push_back(c.metafile);
        else
            ++metafileRefused;
        if (c.cdf) {
            // Each written text counts for two lines here, its parent's type record and the text.
            // After a refused one neither may appear.
            cdfExpected.push_back("B04500120");
            cdfExpected.push_back(c.cdf);
        } else {
            ++cdfRefused;
        }
    }
    EXPECT_EQ(metafile.Written(), metafileExpected);
    EXPECT_EQ(cdf.Written(), cdfExpected);
    EXPECT_EQ(metafile.GetUnwritableTextCount(), metafileRefused);
    EXPECT_EQ(cdf.GetUnwritableTextCount(), cdfRefused);
}

TEST(CLayerExportQuendralMetafile, RecordsOfDrawingObjectsAndTexts)
{
    Writer<CLayerExportQuendralMetafile> writer;
    // The scale divides text heights, so 250 with scale 100 is written as 2.5. With metres as map
    // units the coordinates stay as they are.
    writer.SetMetafileData(100, "centimeters", "meters", "nlq");
    CSDORectangle box;
    // The point is the centre of the rectangle. Width 20 and height 10 reach 10 and 5 to each
    // side, so the corners lie at 90 and 110 and at 195 and 205.
    box.SetPointList({{100, 200}});
    box.SetWidth(20);
    box.SetHeight(10);
    CSDOLineDesc dashed;
    dashed.m_nStyle = 1;
    dashed.m_nWidth = 2;
    dashed.m_Color = RGB(255, 0, 0);
    box.SetLineDesc(dashed);
    CSDOFillDesc fill;
    fill.m_nType = 1;
    fill.m_ForeColor = RGB(0, 0, 250);
    // With a fill, the rectangle is written twice: first as a POLYGON in the fill colour, then as
    // a LINE in its own style and colour, each with the full closed ring. The blue 250 is not in
    // the palette and gets the nearest name.
    box.SetFillDesc(&fill);
    ASSERT_TRUE(writer.WriteEntity(&box));
    CSDOLine single;
    // A line of one point has no length to draw, so it is written as a SYMBOL record at that
    // point.
    single.AddPoint(5, 6);
    ASSERT_TRUE(writer.WriteEntity(&single));
    CSDOText text;
    // The refusal must leave the buffer untouched, since the lines expected below have nothing for
    // this object.
    EXPECT_FALSE(writer.WriteEntity(&text)) << "texts go through WriteTextEntity";
    // Alignment 6 has 0 in its upper half, so it means top and centred, TC. The rotation -90 is
    // written as 270, and the width 1.666667 is two thirds of the height 2.5.
    ASSERT_TRUE(writer.WriteTextEntity(100, 200, "Label", 6, 250.0, -90.0, RGB(0, 128, 0), 0));
    const std::vector<std::string> expected = {
        "POLYGON,BLUE,BLUE",
        "XY,110.00,205.00",
        "XY,90.00,205.00",
        "XY,90.00,195.00",
        "XY,110.00,195.00",
        "XY,110.00,205.00",
        "LINE,DASHED,0.25,0.2,2,RED",
        "XY,110.00,205.00",
        "XY,90.00,205.00",
        "XY,90.00,195.00",
        "XY,110.00,195.00",
        "XY,110.00,205.00",
        "SYMBOL,LOCATION,5.00,6.00,WELLTYPE,,,BLACK",
        "TEXT,'Label',100.00,200.00,2.500000,1.666667,270.000000,TC,0.0,NLQ,DARKGREEN",
    };
    EXPECT_EQ(writer.Written(), expected);
}

} // namespace layer_export_tables_test
