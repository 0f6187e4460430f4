// CLayerExportQuendralMetafile: writes a layer as a comma-separated plotter metafile.
#pragma once

#include "formats/LayerExport.h"
#include "formats/LayerExportShapes.h"
#include "formats/QuendralMetafileDefs.h"

#include <string>

class CLineDesc;

/// The plotter metafile: a METAFILE header line with title, units and scale, an IMAGE line
/// opening each entity type, then SYMBOL, LINE, POLYGON, XY and TEXT lines. Coordinates are
/// in the output system, in feet for plots in inches and in metres for plots in
/// centimetres; symbol and text sizes are divided by the plot scale.
class CLayerExportQuendralMetafile : public CLayerExport
{
public:
    CLayerExportQuendralMetafile();
    ~CLayerExportQuendralMetafile() override;

    /// Plot scale denominator (a scale below 1 is refused and the old one kept), plot units
    /// ("INCHES" when the text contains it, else "CENTIMETERS"), map units and font, each
    /// chosen by the words the upper-cased text contains.
    void SetMetafileData(int scale, const char* plotUnits, const char* mapUnits, const char* font);

    int GetScale() const { return m_nScale; }
    const CString& GetPlotUnits() const { return m_strPlotUnits; }
    const CString& GetMapUnits() const { return m_strMapUnits; }
    const CString& GetFont() const { return m_strFont; }

    bool WriteFileHeader() override;
    bool WriteLayerHeader() override;
    bool WriteEntityTypeHeader(const CEntityDesc& desc) override;
    bool WriteEntity(const CSDO* object) override;
    bool WriteEntity(IDispatch* shape, const CEntitySymDesc& symbology, const CString& wellStatus,
                     mpGeometryTypes geometry, unsigned long colour, bool isPartial) override;
    bool WriteTextEntity(double x, double y, const char* text, long justification, double height, double rotation,
                         unsigned long colour, unsigned long parentCode) override;

    /// The metafile's well type of a free-text well status ("LOCATION" when none matches).
    static void GetQRVSymbolCode(const CString& wellStatus, CString& code);
    /// The plot title of an output path: the file name's short (8.3) form, without extension.
    static CString MakePlotTitle(const CString& outputPath);
    /// The metafile text of a text: at most 30 characters, line feeds as blanks, carriage
    /// returns removed, each single quote doubled.
    static CString MakeMetafileText(const char* text);
    /// The justification name of a justification value.
    static const char* JustificationName(long justification);

private:
    struct LineAttributes
    {
        const char* style = "SOLID";
        const char* dash1 = "0.0";
        const char* dash2 = "0.0";
        const char* width = "2";
        bool solid = true;
    };
    LineAttributes MakeLineAttributes(const CLineDesc* line) const;
    /// Writes one part: 1 point a SYMBOL,LOCATION line, more a LINE line and its XY lines
    /// (the first again when closed). Points are x, y pairs in the output system. Returns the
    /// number of points, 0 for none.
    long WriteLine(bool closed, const double* xy, std::size_t count, const char* colour, const LineAttributes& line);
    /// A filled polygon (3 to 1000 points): the POLYGON line, its XY lines and the first again.
    bool WritePolygon(const double* xy, std::size_t count, const char* colour, const char* fill);
    /// Closed outline, with the filled polygon first when there is a fill.
    bool WriteFilledPart(const double* xy, std::size_t count, const CString& outline, const CString& fill,
                         const LineAttributes& line);
    void AppendXY(double x, double y);
    /// Transforms the points in place into plot coordinates; false when one did not.
    bool ToOutputCoordinates(double* xy, std::size_t count) const override;
    double ConvSymHeight(double size, int units) const;
    double GetPostTextHeight(double height) const;
    CString QuendralColors(unsigned long defaultColour, unsigned long ownColour) const;

    CQuendralMetafileDefs m_Defs;
    int m_nScale = 1;
    CString m_strPlotUnits = "INCHES";
    CString m_strMapUnits = "INCHES";
    CString m_strFont = "LETTER";
    bool m_bCentimeters = false;
    std::string m_line; // scratch for the lines being written
    std::vector<double> m_points;
    ExportShapeParts m_parts; // a record's shape, reused from record to record
};
