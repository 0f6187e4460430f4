/*
 * Turns a layer's entities, drawing objects and texts into fixed-column text records and reports
 * the groups that were left out. WriteEntityTypeHeader stores the mapped codes and the name, and
 * the shape writer repeats the B record from them before each entity, so the type header has to
 * come first. Shapes and drawing outlines are transformed in place and then packed into C records
 * by WriteLine. B records of major code 300 can carry a land-grid description, read through one
 * record set that is opened on first need and requeried when the polygon changes.
 */
#include "formats/LayerExportOrvantaCDF.h"

#include "formats/LayerExportShapes.h"
#include "frame/Edition.h"
#include "frame/Utilities.h"
#include "layerdocs/LyrDoc.h"
#include "platform/mfc/Exception.h"
#include "platform/win/Shell.h"
#include "platform/win/UIService.h"
#include "platform/win/WholeFileReplace.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/murrow/TwCongressGridSet.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/SDO.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kNotExportedSuffix = "_not_exported.txt";

// Right-aligns text in width characters; a longer text widens its column.
void AppendPadded(std::string& line, const char* text, std::size_t width)
{
    const std::size_t length = std::strlen(text);
    // The test also keeps the unsigned subtraction from wrapping when the text is longer than its
    // column.
    if (length < width)
        line.append(width - length, ' ');
    line += text;
}

// CreateBRecord's %Ns formats pad short text but do not shorten long text, so an uncut value would
// push the columns after it to the right.
CString CutToColumns(const CString& text, int width)
{
    return text.GetLength() > width ? text.Left(width) : text;
}

} // namespace

CLayerExportOrvantaCDF::CLayerExportOrvantaCDF() = default;

CLayerExportOrvantaCDF::~CLayerExportOrvantaCDF()
{
    // Closes the set while it still exists; the unique_ptr member deletes it only after this body
    // has run.
    if (m_pCongressSet && m_pCongressSet->IsOpen())
        m_pCongressSet->Close();
}

bool CLayerExportOrvantaCDF::WriteFileHeader()
{
    return true;
}

bool CLayerExportOrvantaCDF::WriteLayerHeader()
{
    return true;
}

// Rewrites the codes in place, and only for major 2500: 2500-104 becomes 0-200, while 300-12
// passes through unchanged with true. A 2500 code without a case returns false and leaves both
// arguments as they were.
bool CLayerExportOrvantaCDF::MapEntityType(unsigned short& major, unsigned short& minor)
{
    if (major != 2500)
        return true;
    switch (minor) {
    case 107: major = 0; minor = 402; return true;
    case 100:
    case 101:
    case 102:
    case 106: major = 0; minor = 100; return true;
    case 104: major = 0; minor = 200; return true;
    default: return false;
    }
}

bool CLayerExportOrvantaCDF::IsFormatInEdition() const
{
    return Edition::HasExchangeExport();
}

bool CLayerExportOrvantaCDF::CanExportEntity(const CEntityDesc& desc)
{
    unsigned short major = EntityTypeMajor(desc.GetTypeKey());
    unsigned short minor = EntityTypeMinor(desc.GetTypeKey());
    // Annotation types the format has no codes for would be written under four-digit codes.
    if (major == 2500 && !MapEntityType(major, minor))
        return false;
    // Mapped annotation types arrive here with major 0 and pass. 999 passes too, but 1000 would
    // overflow the three columns a B record has for the major code.
    if (major >= 1000)
        return false;
    return ExportableEntity(desc);
}

bool CLayerExportOrvantaCDF::WriteEntityTypeHeader(const CEntityDesc& desc)
{
    // WriteEntity builds its B records from these members, so they must hold the mapped codes, not
    // the layer's own.
    m_nMajor = EntityTypeMajor(desc.GetTypeKey());
    m_nMinor = EntityTypeMinor(desc.GetTypeKey());
    m_strTypeName = desc.GetName();
    MapEntityType(m_nMajor, m_nMinor);
    return WriteString(CreateBRecord(m_nMajor, m_nMinor, m_strTypeName));
}

// The precisions fill the codes with zeros: 120 and 7 give "B12000070", followed by the name. Only
// major 300 goes on to the land grid, and only while m_nLandGrid is set.
CString CLayerExportOrvantaCDF::CreateBRecord(unsigned short major, unsigned short minor, const CString& name)
{
    CString record;
    record.Format("B%.3u%.4u0%s", static_cast<unsigned>(major), static_cast<unsigned>(minor), name.GetString());
    if (!m_nLandGrid || major != 300)
        return record;
    CTwCongressGridSet* grid = GetCongressRecordset();
    if (!grid)
        return record;
    // A polygon without a land-grid row has a blank description.
    const bool row = grid->IsOpen() && !grid->IsEOF();
    auto member = [row](const CString& value, int width) { return row ? CutToColumns(value, width) : CString(); };
    // Each field is both cut and padded, so the description takes 31 characters
    // (4+3+3+5+1+5+1+3+3+3) after the nine of the code part, with or without a row. The CStrings
    // returned by member live until the whole call ends, which keeps their GetString pointers
    // valid.
    record.Format("B%.3u%.4u0%4s%3s%3s%5s%1s%5s%1s%3s%3s%3s", 300u, static_cast<unsigned>(minor),
                  member(grid->m_strMeridian, 4).GetString(), member(grid->m_strQuarter, 3).GetString(),
                  member(grid->m_strLot, 3).GetString(), member(grid->m_strTownship, 5).GetString(),
                  member(grid->m_strTownshipDir, 1).GetString(), member(grid->m_strRange, 5).GetString(),
                  member(grid->m_strRangeDir, 1).GetString(), member(grid->m_strSection, 3).GetString(), "   ",
                  "   ");
    return record;
}

CTwCongressGridSet* CLayerExportOrvantaCDF::GetCongressRecordset()
{
    const long polygonId = GetPolygonId();
    try {
        if (!m_pCongressSet) {
            const CLyrDoc* doc = GetLyrDoc();
            CDatabase* database = nullptr;
            // Without a type id of 3, a project that is not KV and a factory with a database, the
            // lookup is switched off for the life of this object, so the test is not repeated for
            // each polygon.
            if (doc && doc->GetLayerTypeId() == 3 && !COVProjectInfo::IsKVProject())
                if (CORVDataFactory* factory = CORVDataInitializer::GetDataFactory())
                    database = factory->GetDatabase();
            if (!database) {
                m_nLandGrid = 0;
                return nullptr;
            }
            auto grid = std::make_unique<CTwCongressGridSet>(database);
            grid->m_strFilter.Format("\"POLYGON ID\" = %d", static_cast<int>(polygonId));
            grid->Open(CRecordset::AFX_DB_USE_DEFAULT_TYPE, nullptr, CRecordset::none);
            // The member takes over the set only once Open has succeeded; if Open throws, the
            // local pointer frees it and the member stays empty.
            m_pCongressSet = std::move(grid);
            m_nLastPolygonId = polygonId;
        } else if (polygonId != m_nLastPolygonId) {
            // MFC applies m_strFilter again on Requery, so the open set serves the next polygon.
            // Further calls for the same polygon skip the query.
            m_pCongressSet->m_strFilter.Format("\"POLYGON ID\" = %d", static_cast<int>(polygonId));
            m_pCongressSet->Requery();
            m_nLastPolygonId = polygonId;
        }
    } catch (CException* e) {
        // MFC exceptions caught by pointer are released with Delete. A database error costs only
        // the description: this record and later ones fall back to the plain form with the name.
        e->Delete();
        m_pCongressSet.reset();
        m_nLandGrid = 0;
        return nullptr;
    }
    return m_pCongressSet.get();
}

// --- Points ------------------------------------------------------------------------------------------------------

void CLayerExportOrvantaCDF::AppendPoint(std::string& record, const char* pen, double x, double y) const
{
    std::string number;
    record += pen;
    AppendCoordinate(number, y);
    AppendPadded(record, number.c_str(), 15);
    // AppendCoordinate adds to the string it is given, so y has to be cleared out before x is
    // formatted.
    number.clear();
    AppendCoordinate(number, x);
    AppendPadded(record, number.c_str(), 15);
}

// Returns the number of points given, 0 for an empty part and -1 when the write fails. The
// repeated closing point is not counted.
long CLayerExportOrvantaCDF::WriteLine(bool closed, const double* xy, std::size_t count, bool continuation)
{
    if (count == 0)
        return 0;
    m_record.clear();
    if (count == 1) {
        AppendPoint(m_record, "CD", xy[0], xy[1]);
        m_record += "\r\n";
        return WriteRaw(m_record.data(), m_record.size()) ? 1 : -1;
    }
    m_record += 'C';
    int fields = 0;
    auto add = [&](const char* pen, double x, double y) {
        // Starts a new C record before an eighth point. A closed ring of seven points has eight
        // fields with its closing point, so it takes two records, the second holding one point.
        if (fields == 7) {
            m_record += "\r\n";
            m_record += 'C';
            fields = 0;
        }
        AppendPoint(m_record, pen, x, y);
        ++fields;
    };
    // Only the first point of a continuation part gets "U"; the other points, and the closing one,
    // get "D". The second part of a shape therefore starts with "CU".
    for (std::size_t i = 0; i < count; ++i)
        add(i == 0 ? (continuation ? "U" : "D") : "D", xy[2 * i], xy[2 * i + 1]);
    if (closed)
        add("D", xy[0], xy[1]);
    m_record += "\r\n";
    return WriteRaw(m_record.data(), m_record.size()) ? static_cast<long>(count) : -1;
}

bool CLayerExportOrvantaCDF::WriteEntity(IDispatch* shape, const CEntitySymDesc&, const CString&,
                                         mpGeometryTypes geometry, unsigned long, bool isPartial)
{
    // Repeated for each entity because the land-grid description depends on the current polygon,
    // not only on the entity type.
    WriteString(CreateBRecord(m_nMajor, m_nMinor, m_strTypeName));
    if (geometry != mpPoint && geometry != mpLine && geometry != mpPolygon)
        return true;
    ExportShapeParts& parts = m_parts;
    if (!ReadExportShape(shape, parts))
        return true;
    // All parts are transformed before the first is written, so a failed transformation leaves no
    // points of the shape in the file.
    for (std::size_t p = 0; p < parts.count; ++p)
        if (!TransformPoints(parts.Part(p).data(), parts.Points(p)))
            return false;

    if (geometry == mpPoint) {
        if (parts.count == 0 || parts.Points(0) == 0)
            return true;
        return WriteLine(false, parts.Part(0).data(), 1, false) >= 0;
    }
    for (std::size_t p = 0; p < parts.count; ++p) {
        const std::size_t count = parts.Points(p);
        if (geometry == mpPolygon && count == 0)
            continue;
        // A partial polygon keeps its first part open, so no edge is drawn from its last point
        // back to its first; its other parts are still closed.
        const bool closed = geometry == mpPolygon && !(isPartial && p == 0);
        if (WriteLine(closed, parts.Part(p).data(), count, p > 0) < 0)
            return false;
    }
    return true;
}

bool CLayerExportOrvantaCDF::WriteEntity(const CSDO* object)
{
    if (!object)
        return false;
    const int kind = object->GetType();
    if (!DrawingObjectOutline(*object, m_points))
        return false;
    const std::size_t count = m_points.size() / 2;
    if (count == 0)
        return true;
    if (!TransformPoints(m_points.data(), count))
        return false;
    // Every outline except a line's is closed by repeating its first point.
    return WriteLine(kind != sdoLine, m_points.data(), count, false) >= 0;
}

// --- Texts ------------------------------------------------------------------------------------------------------------

const char* CLayerExportOrvantaCDF::JustificationCode(long justification)
{
    // The order must match the cell numbers from JustificationCell; a negative cell falls back to
    // "LB".
    static const char* const kCodes[9] = {"LT", "LC", "LB", "RT", "RC", "RB", "CT", "CC", "CB"};
    const int cell = JustificationCell(justification);
    return cell < 0 ? "LB" : kCodes[cell];
}

bool CLayerExportOrvantaCDF::WriteTextEntity(double x, double y, const char* text, long justification,
                                             double height, double rotation, unsigned long,
                                             unsigned long parentCode)
{
    rotation = NonNegativeRotation(rotation);
    double xy[2] = {x, y};
    if (!TransformPoints(xy, 1))
        return false;
    std::string body;
    // A text is one record, so line breaks cannot stay in it: "A\r\nB" becomes "A B". A null text
    // gives an empty body.
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '\n')
            body += ' ';
        else if (*c != '\r')
            body += *c;
    }
    // The code names the unit the height is written in. Feet and relative heights keep their
    // value, and heights in other units are converted to metres to agree with "M".
    const char* unitCode = "M";
    if (const CTLengthUnit* unit = GetLayerCoordSys().getUnitLengthPtr()) {
        const int type = unit->getType();
        if (type == mpFeet || type == mpUSSurveyFeet)
            unitCode = "F";
        else if (unit->isRelative())
            unitCode = "R";
        else if (!unit->isMeters())
            height = unit->lengthInMeters(height);
    }

    // Both numbers are written cut to integers; a value that is not a number or does not fit
    // an integer has no record form.
    const auto fitsInteger = [](double value) {
        // Converting a double outside the int range is undefined in C++, so the check comes before
        // the casts. It compares the cut value, so 2147483647.9 still passes.
        return std::isfinite(value) && std::trunc(value) >= static_cast<double>(std::numeric_limits<int>::min()) &&
               std::trunc(value) <= static_cast<double>(std::numeric_limits<int>::max());
    };
    if (!fitsInteger(height) || !fitsInteger(rotation))
        return RefuseText();

    // The high 16 bits hold the major code and the low 16 the minor: 0x00640005 is 100-5 and gives
    // "B10000050". Parents with a major of 1000 or more get no B record, but the text is still
    // written.
    const unsigned short parentMajor = static_cast<unsigned short>(parentCode >> 16);
    if (parentCode != 0 && parentMajor < 1000)
        WriteString(CreateBRecord(parentMajor, static_cast<unsigned short>(parentCode & 0xFFFF), CString()));

    m_record.clear();
    AppendPoint(m_record, "D", xy[0], xy[1]);
    char tail[64];
    // The widths are minimums. Feet, height 120.7, rotation 45, "LB" and a six-byte body give "F
    // 120 45HLB  6". Even with three integers of eleven characters the result is 37 long, well
    // within the buffer.
    std::snprintf(tail, sizeof tail, "%1s%5d%3dH%2s%3d", unitCode, static_cast<int>(std::trunc(height)),
                  static_cast<int>(std::trunc(rotation)), JustificationCode(justification),
                  static_cast<int>(body.size()));
    m_record += tail;
    m_record += body;
    return WriteString(m_record.c_str());
}

// --- The list of groups not exported -----------------------------------------------------------------------------------

CString CLayerExportOrvantaCDF::MakeNotExportedPath(const CString& outputPath)
{
    const std::string path = outputPath.GetString();
    const size_t slash = path.find_last_of("/\\");
    // For "out.v2/layer" the last dot belongs to the folder, so the result is
    // "out.v2/layer_not_exported.txt"; "out/layer.cdf" loses its ".cdf" first.
    const size_t dot = path.find_last_of('.');
    // Only a dot inside the file's own name starts its extension.
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return CString(((extension ? path.substr(0, dot) : path) + kNotExportedSuffix).c_str());
}

void CLayerExportOrvantaCDF::WriteNotExportedList(CStringArray& list)
{
    if (list.IsEmpty())
        return;
    const CString path = MakeNotExportedPath(GetOutputFilename());
    std::string content = "Unable to export the following due to major codes longer\r\nthan the three characters "
                          "supported by the CDF format\r\nand/or the entity type is not supported by the CDF "
                          "format:\r\n\r\n";
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        content += list.GetAt(i).GetString();
        content += "\r\n";
    }
    content += "\r\n\r\nNOTE:\r\nTo export these entity types, you will need to select the pertinent objects\r\nand "
               "change the entity type to an appropriate entity type that uses a major\r\ncode with three or fewer "
               "digits.";
    int error = 0;
    if (!ReplaceFileWhole(path, content.data(), content.size(), &error)) {
        CString text;
        text.Format("Error writing not exported entity types to the log file %s", path.GetString());
        SafeMessageBox(text, "Error!", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CString question;
    question.Format("Not all of the objects on the layer could be exported.\nA list of these objects has been created "
                    "in the file\n%s\n\nWould you like to view the list in Notepad?",
                    path.GetString());
    if (SafeMessageBox(question, "Warning!", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The list is handed to the desktop's viewer as one argument; no command line is built.
    const auto result = reinterpret_cast<INT_PTR>(ShellOpenDocument(nullptr, path, SW_SHOWNORMAL));
    // Follows the ShellExecute convention, where values above 32 mean success.
    if (result <= 32) {
        CString text = "Error! Cannot view file using Notepad: ";
        text += path;
        SafeMessageBox(text, "Error!", MB_OKCANCEL | MB_ICONEXCLAMATION);
    }
}
