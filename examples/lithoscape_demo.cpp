// A small host of the library, one job per subcommand:
//
//   lithoscape_demo create FOLDER NAME [--epsg CODE] [--overwrite] [FILE...]
//                                                  make a layer with well and fault groups,
//                                                  filled from CSV/GeoJSON
//   lithoscape_demo list LAYER                     print a layer and its object groups
//   lithoscape_demo search LAYER GROUP [--where FIELD=VALUE] [--box XMIN YMIN XMAX YMAX]
//   lithoscape_demo append LAYER GROUP SHAPEFILE [--s_srs SYSTEM]
//                                                  add the objects of a shapefile set to a group
//   lithoscape_demo reproject LAYER --epsg CODE    change a layer's coordinate system
//   lithoscape_demo draw LAYER PICTURE.png [--size WIDTHxHEIGHT] [--section FILE]
//                                                  draw a layer through a map display, with
//                                                  a cross section's line over it
//
// Each subcommand takes --help, --verbose (the library's messages as they come) and -q (no
// progress). Errors are one line on standard error and a non-zero exit; the library's
// questions get their safe answer.
#include "display/MapDisplay.h"
#include "display/MapDisplayHost.h"
#include "display/MapWnd.h"
#include "frame/BuildInfo.h"
#include "frame/Lithoscape.h"
#include "frame/StatLayerTypes.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "platform/com/DispatchDriver.h"
#include "platform/components/SectionObjects.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableXchg.h"
#include "siblings/entivel/TextAttributes.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "tools/ArbitraryLineOfSection.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kUsage =
    "usage: lithoscape_demo COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  create FOLDER NAME [--epsg CODE] [--overwrite] [FILE...]\n"
    "                                    make a layer NAME under FOLDER with a well group and a\n"
    "                                    fault group, filled from CSV or GeoJSON files\n"
    "  list LAYER                        print the layer in folder LAYER and its object groups\n"
    "  search LAYER GROUP [--where FIELD=VALUE] [--box XMIN YMIN XMAX YMAX]\n"
    "                                    print the objects of a group matching an attribute\n"
    "                                    value and/or lying in a rectangle\n"
    "  append LAYER GROUP SHAPEFILE [--s_srs SYSTEM]\n"
    "                                    add the objects of a shapefile set to a group\n"
    "  reproject LAYER --epsg CODE       change the layer's coordinate system to EPSG:CODE and\n"
    "                                    reproject its data\n"
    "  draw LAYER PICTURE.png [--size WIDTHxHEIGHT] [--section FILE]\n"
    "                                    draw the layer through a map display into a PNG picture\n"
    "\n"
    "Each command takes --help, --verbose (show the library's messages) and -q (no progress).\n"
    "CODE is a number or EPSG:NUMBER; options may be written --option=VALUE.\n";

const char* const kCreateHelp =
    "usage: lithoscape_demo create FOLDER NAME [--epsg CODE] [--overwrite] [FILE...]\n"
    "Makes the layer NAME (type \"Well Data\", system EPSG:CODE, default 32615) in a new folder\n"
    "under FOLDER, with the object groups Wells (points) and Faults (lines), each with the\n"
    "attributes Name and Depth (wells also Status, drawn as standard well symbols with their\n"
    "name beside them), and fills them with the points and lines of the files (CSV with\n"
    "X and Y columns, or GeoJSON; coordinates in the layer's system). A file that cannot be\n"
    "read makes no layer. An existing layer of that name is replaced only with --overwrite.\n"
    "Names longer than 40 bytes are cut to fit the Name attribute, with a warning.\n";
const char* const kSearchHelp =
    "usage: lithoscape_demo search LAYER GROUP [--where FIELD=VALUE] [--box XMIN YMIN XMAX YMAX]\n"
    "Prints the objects of the object group GROUP whose attribute FIELD is VALUE and/or which\n"
    "lie in the rectangle; without either, every object.\n";
const char* const kAppendHelp =
    "usage: lithoscape_demo append LAYER GROUP SHAPEFILE [--s_srs SYSTEM]\n"
    "Adds the objects of the shapefile set SHAPEFILE (.shp with its .shx and .dbf) to the object\n"
    "group GROUP: points to a point group, lines to a line group, with their Name and Depth\n"
    "attributes. Coordinates are moved from the set's system (its .prj, or SYSTEM: EPSG:CODE,\n"
    "WKT or a PROJ string) into the layer's; a set without one is taken in the layer's system,\n"
    "with a warning. A file that cannot be read leaves the layer as it was.\n";
const char* const kDrawHelp =
    "usage: lithoscape_demo draw LAYER PICTURE.png [--size WIDTHxHEIGHT] [--section FILE]\n"
    "Opens the layer in folder LAYER read-only, shows it in a map display of WIDTH by HEIGHT\n"
    "pixels (default 800x600) in the layer's coordinate system, fitted to every object group\n"
    "with a margin, and writes what the display draws to the PNG file PICTURE.png.\n"
    "--section FILE draws a cross section's line over the map: FILE (GeoJSON or any vector\n"
    "file GDAL reads) holds one feature per item of the section, its \"Type\" property\n"
    "\"2400-200\" for the section's line or \"2400-202\" for a well projected onto it, and\n"
    "the properties \"Cross Section Name\", \"Project Name\", \"Machine Name\" (wells also\n"
    "\"Well ID\" and \"Orthogonal\"), with coordinates in the file's coordinate system (a\n"
    "GeoJSON file without \"crs\" is in WGS 84), or in the layer's for a file without one.\n";
const char* const kListHelp =
    "usage: lithoscape_demo list LAYER\n"
    "Opens the layer in folder LAYER read-only and prints its attributes and object groups.\n";
const char* const kReprojectHelp =
    "usage: lithoscape_demo reproject LAYER --epsg CODE\n"
    "Changes the storage coordinate system of the layer in folder LAYER to EPSG:CODE and\n"
    "reprojects every object group; on failure the layer keeps its system and data.\n";

// One clear line on standard error and the exit status of a failure.
int Error(const std::string& message)
{
    std::fprintf(stderr, "lithoscape_demo: %s\n", message.c_str());
    return 1;
}

// A command line that cannot be run: one line naming the fault and where the help is.
int UsageError(const std::string& message, const char* command)
{
    std::fprintf(stderr, "lithoscape_demo: %s (see lithoscape_demo %s--help)\n", message.c_str(), command);
    return 2;
}

// Options every command takes: --verbose shows the library's messages as they come, -q keeps
// progress off the terminal.
bool g_verbose = false;
bool g_quiet = false;

// How the command line answers the library's questions: nothing is shown but with --verbose,
// and every question gets its safe choice (No, Cancel, Abort), except the one destructive
// answer the user allowed on the command line.
class CCommandLineUI final : public IUserInterface
{
public:
    CCommandLineUI() : m_previous(AfxSetUserInterface(this)) {}
    ~CCommandLineUI() override { AfxSetUserInterface(m_previous); }
    CCommandLineUI(const CCommandLineUI&) = delete;
    CCommandLineUI& operator=(const CCommandLineUI&) = delete;

    /// Lets the library overwrite an existing layer when it asks.
    void AllowOverwrite() { m_overwrite = true; }
    /// The last line of the last message the library gave, empty when none.
    std::string LastMessage() const { return m_last; }

    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override
    {
        const int answer = Answer(request);
        std::string text = request.text.GetString();
        while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
            text.erase(0, 1);
        // The last line of a box is its reason ("... is truncated or damaged.").
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        m_last = text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
        if (g_verbose) {
            std::string button;
            for (const MessageButton& b : request.buttons)
                if (b.id == answer)
                    button = b.text.GetString();
            std::fprintf(stderr, "[%s] %s -> %s\n", request.caption.GetString(), request.text.GetString(),
                         button.c_str());
        }
        return {answer, request.checked};
    }
    void RunModalDialog(CDialog& dialog) override { m_dialogs.RunModalDialog(dialog); }

private:
    int Answer(const MessageBoxRequest& request) const
    {
        auto offers = [&request](int id) {
            for (const MessageButton& button : request.buttons)
                if (button.id == id)
                    return true;
            return false;
        };
        if (m_overwrite && offers(IDYES) && request.text.Find("Is it OK to overwrite") >= 0)
            return IDYES;
        for (int safe : {IDNO, IDCANCEL, IDABORT})
            if (offers(safe))
                return safe;
        return request.defaultId ? request.defaultId : IDOK;
    }

    IUserInterface* m_previous;
    CDefaultUserInterface m_dialogs;
    bool m_overwrite = false;
    std::string m_last;
};

CCommandLineUI* g_ui = nullptr;

// Why the library failed: its own text, or, where it only says it told the user, the last
// line of what it would have shown.
std::string Reason(const CORVException& failure)
{
    const std::string text = failure.GetMessageText().GetString();
    const std::string shown = g_ui ? g_ui->LastMessage() : std::string();
    if (!shown.empty() && (text.empty() || text.find("shown to the user") != std::string::npos))
        return shown;
    return text;
}

bool WantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

// Takes "--NAME VALUE" or "--NAME=VALUE" out of args into value; given tells whether it was
// there. False with a message when the option has no value.
bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value, bool& given,
                std::string& message)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind(name + "=", 0) == 0) {
            value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
        } else if (args[i] == name) {
            if (i + 1 >= args.size()) {
                message = name + " needs a value";
                return false;
            }
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        } else {
            continue;
        }
        if (value.empty()) {
            message = name + " needs a value";
            return false;
        }
        given = true;
        return true;
    }
    return true;
}

// Takes a flag ("--overwrite") out of args; true when it was there.
bool TakeFlag(std::vector<std::string>& args, const char* name)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

// Columns a character takes on a terminal: none for combining marks, two for wide (East
// Asian) characters, one for the rest.
int CharacterColumns(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B)
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// Reads the UTF-8 character at text[i] into c and moves i past it; false (moving i one byte)
// for a byte that does not start a valid sequence.
bool NextUtf8(const std::string& text, size_t& i, char32_t& c)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    c = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    for (int k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    valid = valid && !(length == 2 && c < 0x80) && !(length == 3 && c < 0x800) && !(length == 4 && c < 0x10000) &&
            !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
    i += valid ? length : 1;
    return valid;
}

bool IsUtf8(const std::string& text)
{
    char32_t c = 0;
    for (size_t i = 0; i < text.size();)
        if (!NextUtf8(text, i, c))
            return false;
    return true;
}

// The text padded with spaces to at least width columns as a terminal shows it; a byte that
// is not UTF-8 counts as one column.
std::string PadToWidth(const std::string& text, int width)
{
    int columns = 0;
    char32_t c = 0;
    for (size_t i = 0; i < text.size();)
        columns += NextUtf8(text, i, c) ? CharacterColumns(c) : 1;
    return text + std::string(static_cast<size_t>(std::max(0, width - columns)), ' ');
}

// Takes "--epsg CODE" out of args (also "--epsg=CODE" and "EPSG:CODE", as GDAL and PROJ write
// it); false with a message when CODE is not a positive number.
bool TakeEpsg(std::vector<std::string>& args, int& code, bool& given, std::string& message)
{
    std::string text;
    if (!TakeOption(args, "--epsg", text, given, message))
        return false;
    if (!given)
        return true;
    if (text.size() > 5 && (text.compare(0, 5, "EPSG:") == 0 || text.compare(0, 5, "epsg:") == 0))
        text.erase(0, 5);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value <= 0 || value > 999999) {
        message = "not an EPSG code: " + text;
        return false;
    }
    code = static_cast<int>(value);
    return true;
}

bool MakeSystem(int code, CTCoordSys& system, std::string& message)
{
    if (system.initFromEPSG(code) != 0) {
        message = "unknown coordinate system EPSG:" + std::to_string(code);
        return false;
    }
    return true;
}

void PrintLayer(const CLyrDoc& document)
{
    const CLayerAttributes& attributes = document.GetAttributes();
    std::printf("Layer          %s\n", document.GetLayerName().GetString());
    std::printf("  folder       %s\n", document.GetLayerPath().GetString());
    std::printf("  type         %u (%s)\n", document.GetLayerTypeId(),
                CStatLayerTypes::GetLayerTypes().GetNameFromId(document.GetLayerTypeId()).GetString());
    std::printf("  description  %s\n", document.GetLayerDescription().GetString());
    std::printf("  created      %s by %s\n", document.GetCreatedDate().Format("%Y-%m-%d %H:%M:%S").GetString(),
                document.GetCreatedBy().GetString());
    std::printf("  modified     %s by %s\n", document.GetModifiedDate().Format("%Y-%m-%d %H:%M:%S").GetString(),
                document.GetModifiedBy().GetString());
    std::printf("  coordinates  %s\n", document.GetCoordSys() ? document.GetCoordSys()->getName().GetString() : "none");
    std::printf("  release      %s build %u\n", attributes.GetReleaseNumber().GetString(), document.GetBuildNumber());
    std::printf("  object groups: %u\n", document.GetObjectGroupCount());
    for (WORD i = 0; i < document.GetObjectGroupCount(); ++i) {
        const CObjectGroupData* group = document.GetObjectGroup(i);
        const CEntityDesc* desc = group->GetEntityDesc();
        std::printf("    %u. %-20s type %u-%u  %s\n", i + 1, group->GetGroupName().GetString(),
                    desc ? desc->GetTypeKey() >> 16 : 0, desc ? desc->GetTypeKey() & 0xFFFF : 0,
                    desc ? desc->GetDescription().GetString() : "");
    }
}

// Width of the Name attribute of the groups the host makes.
constexpr size_t kNameBytes = 40;

// The posting style of the wells' name labels: render id 1, 9 points, dark grey, set to the
// right of the well (left edge, middle) in every record.
constexpr int kWellLabelId = 1;
constexpr long kWellLabelJustification = 0 | (6 << 16);

// Adds a group of a point or line type with a small attribute table. Wells are drawn with the
// standard well symbol of their status (the well-symbol library "Default", keyed by the field
// Status; a well without one takes the library's symbol of an unknown status) and labelled
// with their name (a posted text: the fields Text, RenderId and JustAlign of each record).
bool AddGroup(CLyrDoc& document, WORD major, WORD minor, const char* name, const char* description, int geometry)
{
    CEntityDesc desc(MakeEntityTypeKey(major, minor), name, description, geometry);
    auto* table = new CTableDesc;
    table->AddField(CFieldDesc("Name", 8, static_cast<int>(kNameBytes)));
    table->AddField(CFieldDesc("Depth", 5, 12, 2));
    if (geometry != mpLine) {
        table->AddField(CFieldDesc("Status", 8, 20));
        table->AddField(CFieldDesc("Text", 8, 40));
        table->AddField(CFieldDesc("RenderId", 3, 4));
        table->AddField(CFieldDesc("JustAlign", 3, 9));
    }
    desc.SetTableDesc(table);
    desc.SetSearchStatus(TRUE);
    desc.AddRendererSupport(1); // drawn with the type's default symbol
    if (geometry == mpLine) {
        CLineDesc line(0, 0x0000C0, 2);
        desc.GetDefaultSymbol()->SetLineDesc(&line);
    } else {
        CPtSymLibrary wells;
        wells.SetLibraryName("Default");
        wells.SetKeyColumn("Status");
        wells.SetSize(12.0);
        wells.SetSizeUnits(mpPoints);
        desc.GetDefaultSymbol()->SetCenterPtSymDesc(&wells);
        CTextAttributes text;
        text.SetHeight(9.0);
        text.SetUnits(mpPoints);
        text.SetTextColor(0x303030);
        CPostTextDesc label(kWellLabelId, "Well names");
        label.SetTextAttributes(&text);
        CRenderPostText labels;
        labels.Add(label);
        desc.SetRenderDesc(labels);
    }
    return document.CreateObjectGroup(stDefault, &desc, name, 1, true);
}

// The positions of the fields the host writes in a group's records (-1 for one the group does
// not have), found once per group rather than by name for every object.
struct WrittenFields
{
    explicit WrittenFields(const CTableXchg& row)
        : name(row.GetFieldIndex("Name")), depth(row.GetFieldIndex("Depth")), status(row.GetFieldIndex("Status")),
          text(row.GetFieldIndex("Text")), renderId(row.GetFieldIndex("RenderId")),
          justAlign(row.GetFieldIndex("JustAlign"))
    {
    }
    int name, depth, status, text, renderId, justAlign;
};

// Fills a well's record: its status and its name label.
void DescribeWell(CTableXchg& row, const WrittenFields& fields, const std::string& name, const std::string& status)
{
    row.SetFieldData(fields.status, status.c_str());
    row.SetFieldData(fields.text, name.c_str());
    row.SetFieldData(fields.renderId, static_cast<long>(kWellLabelId));
    row.SetFieldData(fields.justAlign, kWellLabelJustification);
}

// One object read from a file: a point or a line, with its name and depth.
struct Feature
{
    bool line = false;
    std::vector<XYZPt> points;
    std::string name;
    std::string status; // of a well
    double depth = 0;
    bool hasDepth = false;
};

// Shows "label n/total" on a terminal while a long job runs.
class Progress
{
public:
    Progress(const char* label, size_t total)
        : m_label(label), m_total(total), m_shown(!g_quiet && isatty(2) && total >= 100)
    {
    }
    ~Progress()
    {
        if (m_shown)
            std::fprintf(stderr, "\r%*s\r", 60, "");
    }
    void Step(size_t done)
    {
        if (m_shown && (done % 50 == 0 || done == m_total))
            std::fprintf(stderr, "\r%s %zu/%zu", m_label, done, m_total);
    }

private:
    const char* m_label;
    size_t m_total;
    bool m_shown;
};

// Moves points from a file's coordinate system into the layer's. Without a target nothing
// moves; a file without a system of its own is taken in the layer's, with a warning.
class CInputSystem
{
public:
    CInputSystem(const CTCoordSys* target, const std::string& sourceOverride)
        : m_target(target), m_override(sourceOverride)
    {
    }
    ~CInputSystem()
    {
        if (m_transform)
            OCTDestroyCoordinateTransformation(m_transform);
    }
    CInputSystem(const CInputSystem&) = delete;
    CInputSystem& operator=(const CInputSystem&) = delete;

    /// Prepares the move from the layer's system of the file (or the override); false with a
    /// message when a system cannot be understood or the move cannot be made.
    bool Prepare(const std::string& path, OGRLayerH layer, std::string& message)
    {
        if (!m_target || m_transform)
            return true;
        OGRSpatialReferenceH source = nullptr;
        OGRSpatialReferenceH owned = nullptr;
        if (!m_override.empty()) {
            owned = OSRNewSpatialReference(nullptr);
            if (OSRSetFromUserInput(owned, m_override.c_str()) != OGRERR_NONE) {
                OSRDestroySpatialReference(owned);
                message = "not a coordinate system: " + m_override;
                return false;
            }
            source = owned;
        } else {
            source = OGR_L_GetSpatialRef(layer);
        }
        if (!source) {
            if (!m_warned)
                std::fprintf(stderr, "lithoscape_demo: warning: %s has no coordinate system; its coordinates are "
                                     "taken in the layer's (%s)\n",
                             path.c_str(), m_target->getName().GetString());
            m_warned = true;
            return true;
        }
        OGRSpatialReferenceH target = OSRNewSpatialReference(nullptr);
        bool ok = OSRSetFromUserInput(target, m_target->getDefinition().GetString()) == OGRERR_NONE;
        if (ok && !OSRIsSame(source, target)) {
            // Easting first, northing second, whatever the systems' official axis order.
            OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
            OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
            m_transform = OCTNewCoordinateTransformation(source, target);
            ok = m_transform != nullptr;
        }
        OSRDestroySpatialReference(target);
        if (owned)
            OSRDestroySpatialReference(owned);
        if (!ok)
            message = "cannot move the coordinates of " + path + " into the layer's system " +
                      m_target->getName().GetString();
        return ok;
    }
    /// Moves the points in place; false when one cannot be moved.
    bool Move(std::vector<XYZPt>& points) const
    {
        for (XYZPt& p : points)
            if (m_transform && !OCTTransform(m_transform, 1, &p.x, &p.y, &p.z))
                return false;
        return true;
    }

private:
    const CTCoordSys* m_target;
    std::string m_override;
    OGRCoordinateTransformationH m_transform = nullptr;
    bool m_warned = false;
};

// Reads every point and line of a vector file through GDAL into features, moved into the
// target system when one is given; false with a message naming the file and the fault.
// Nothing is kept from a file that fails.
bool ReadFeatures(const std::string& path, std::vector<Feature>& features, std::string& message,
                  CInputSystem* systems = nullptr)
{
    GDALAllRegister();
    // A CSV file gives its points by X and Y columns (or a WKT column).
    const char* options[] = {"X_POSSIBLE_NAMES=X,Easting,Longitude,Lon", "Y_POSSIBLE_NAMES=Y,Northing,Latitude,Lat",
                             "GEOM_POSSIBLE_NAMES=WKT,Geometry", "KEEP_GEOM_COLUMNS=NO", nullptr};
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options, nullptr);
    CPLPopErrorHandler();
    if (!dataset) {
        message = "cannot read " + path + ": " +
                  (CPLGetLastErrorMsg()[0] ? CPLGetLastErrorMsg() : "not a vector file GDAL knows");
        return false;
    }
    std::vector<Feature> read;
    for (int l = 0; l < GDALDatasetGetLayerCount(dataset); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, l);
        if (systems && !systems->Prepare(path, layer, message)) {
            GDALClose(dataset);
            return false;
        }
        OGR_L_ResetReading(layer);
        const std::string label = "reading " + std::filesystem::path(path).filename().string();
        Progress progress(label.c_str(), static_cast<size_t>(std::max<GIntBig>(0, OGR_L_GetFeatureCount(layer, FALSE))));
        size_t done = 0;
        // The fields read, found once per layer rather than by name for every feature.
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        const int name = OGR_FD_GetFieldIndex(definition, "Name");
        const int status = OGR_FD_GetFieldIndex(definition, "Status");
        const int depth = OGR_FD_GetFieldIndex(definition, "Depth");
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            progress.Step(++done);
            const long id = static_cast<long>(OGR_F_GetFID(feature));
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            Feature f;
            const OGRwkbGeometryType type = geometry ? wkbFlatten(OGR_G_GetGeometryType(geometry)) : wkbUnknown;
            if (type == wkbPoint || type == wkbLineString) {
                f.line = type == wkbLineString;
                for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
                    f.points.push_back({OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i), OGR_G_GetZ(geometry, i)});
            }
            if (f.points.empty() || (f.line && f.points.size() < 2)) {
                OGR_F_Destroy(feature);
                GDALClose(dataset);
                message = path + ": feature " + std::to_string(id) +
                          " is not a point or a line (or has no coordinates)";
                return false;
            }
            if (systems && !systems->Move(f.points)) {
                OGR_F_Destroy(feature);
                GDALClose(dataset);
                message = path + ": feature " + std::to_string(id) + " lies outside the layer's coordinate system";
                return false;
            }
            if (name >= 0 && OGR_F_IsFieldSetAndNotNull(feature, name))
                f.name = OGR_F_GetFieldAsString(feature, name);
            if (status >= 0 && OGR_F_IsFieldSetAndNotNull(feature, status))
                f.status = OGR_F_GetFieldAsString(feature, status);
            if (depth >= 0 && OGR_F_IsFieldSetAndNotNull(feature, depth)) {
                f.depth = OGR_F_GetFieldAsDouble(feature, depth);
                f.hasDepth = true;
            }
            OGR_F_Destroy(feature);
            read.push_back(std::move(f));
        }
    }
    const bool failed = CPLGetLastErrorType() >= CE_Failure;
    GDALClose(dataset);
    if (failed) {
        message = "cannot read " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    if (read.empty()) {
        message = path + " holds no points or lines";
        return false;
    }
    features.insert(features.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

// The object group of the layer named name, or null with a message.
// The object group of the layer named name: its full name ("10-1-Wells") or the name after its
// type ("Wells"). Null with a message when there is none.
CObjectGroupData* FindGroup(const CLyrDoc& document, const std::string& name, std::string& message)
{
    for (WORD i = 0; i < document.GetObjectGroupCount(); ++i) {
        CObjectGroupData* group = document.GetObjectGroup(i);
        if (!group || !group->GetEntityDesc())
            continue;
        const std::string full = group->GetGroupName().GetString();
        if (full == name || (full.size() > name.size() + 1 && full.ends_with("-" + name)))
            return group;
    }
    message = "the layer has no object group " + name;
    return nullptr;
}

// Opens the layer in folder for writing; false with a message.
bool OpenForWriting(CLyrDocReference& reference, const std::string& folder, std::string& message)
{
    CORVException failure;
    if (!reference.Open(folder.c_str(), 0, &failure, 0)) {
        message = "cannot open the layer " + folder + ": " + Reason(failure);
        return false;
    }
    if (!reference.SetLayerStatus(mpLayerWrite)) {
        message = "the layer " + folder + " cannot be written now (another user or program holds it)";
        return false;
    }
    return true;
}

// Writes the features into groups: points to wells, lines to faults. The number written.
size_t WriteFeatures(CLyrDoc& document, const std::vector<Feature>& features, CObjectGroupData* wells,
                     CObjectGroupData* faults, std::string& message)
{
    Progress progress("writing objects", features.size());
    size_t written = 0;
    size_t cut = 0;
    std::string firstCut;
    // Says once, at the end, which names did not fit.
    struct CutReport
    {
        const size_t& count;
        const std::string& first;
        ~CutReport()
        {
            if (count > 0)
                std::fprintf(stderr,
                             "lithoscape_demo: warning: %zu name%s longer than %zu bytes cut to fit the Name "
                             "attribute (the first: \"%s\")\n",
                             count, count == 1 ? " was" : "s were", kNameBytes, first.c_str());
        }
    } report{cut, firstCut};
    // The objects go to the layer in batches: each batch is on disk when AddEntities returns,
    // and the spatial index is brought up to date once, when the run of batches ends.
    constexpr int kBatchObjects = 10000;
    CLyrDoc::CWriteBatch run(document);
    CEntities batch(1);
    const auto writeBatch = [&]() {
        const int count = batch.GetCount();
        const long added = count > 0 ? document.AddEntities(batch) : 0;
        batch.Clear();
        if (added != count) {
            message = "the layer refused " + std::to_string(count - std::max(added, 0L)) + " of objects " +
                      std::to_string(written + 1) + " to " + std::to_string(written + static_cast<size_t>(count));
            written += static_cast<size_t>(std::max(added, 0L));
            return false;
        }
        written += static_cast<size_t>(count);
        progress.Step(written);
        return true;
    };
    // Every object of a group is made from the group's description, with one record layout.
    std::optional<WrittenFields> wellFields, faultFields;
    for (const Feature& f : features) {
        CObjectGroupData* group = f.line ? faults : wells;
        if (!group) {
            if (!writeBatch())
                return written;
            message = std::string("the group takes no ") + (f.line ? "lines" : "points");
            return written;
        }
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(group->GetEntityDesc()));
        if (!entity) {
            if (!writeBatch())
                return written;
            message = "cannot make an object of group " + std::string(group->GetGroupName().GetString());
            return written;
        }
        if (CTableXchg* row = entity->GetTableXchg()) {
            std::optional<WrittenFields>& fields = group == wells ? wellFields : faultFields;
            if (!fields)
                fields.emplace(*row);
            std::string name = f.name;
            if (name.size() > kNameBytes) {
                // Cut at a character boundary, never inside a UTF-8 sequence.
                size_t end = kNameBytes;
                while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
                    --end;
                if (cut++ == 0)
                    firstCut = name;
                name.resize(end);
            }
            row->SetFieldData(fields->name, name.c_str());
            if (f.hasDepth)
                row->SetFieldData(fields->depth, f.depth);
            if (!f.line)
                DescribeWell(*row, *fields, name, f.status);
        }
        for (const XYZPt& p : f.points)
            entity->AddNode(p.x, p.y, p.z);
        batch.AddTail(entity.release());
        if (batch.GetCount() >= kBatchObjects && !writeBatch())
            return written;
    }
    writeBatch();
    return written;
}

int Create(std::vector<std::string> args)
{
    if (WantsHelp(args)) {
        std::fputs(kCreateHelp, stdout);
        return 0;
    }
    int code = 32615;
    bool given = false;
    std::string message;
    const bool overwrite = TakeFlag(args, "--overwrite");
    if (!TakeEpsg(args, code, given, message))
        return UsageError(message, "create ");
    if (args.size() < 2)
        return UsageError("create needs a folder and a layer name", "create ");
    // A bad name is refused before anything is made.
    if (!IsUtf8(args[1]))
        return UsageError("the layer name is not UTF-8 text", "create ");
    if (args[1].size() > static_cast<size_t>(CLayerNameHelper::kMaxNameLength))
        return UsageError("the layer name is longer than " + std::to_string(CLayerNameHelper::kMaxNameLength) + " bytes", "create ");
    const std::filesystem::path existing = std::filesystem::path(args[0]) / args[1] / "Layer.vsl";
    if (!overwrite && std::filesystem::exists(existing))
        return Error("the layer " + (std::filesystem::path(args[0]) / args[1]).string() +
                     " exists; add --overwrite to replace it");
    if (overwrite && g_ui)
        g_ui->AllowOverwrite();
    CTCoordSys system;
    if (!MakeSystem(code, system, message))
        return Error(message);
    // Every file is read before the layer is made: a bad file makes no layer.
    std::vector<Feature> features;
    for (size_t i = 2; i < args.size(); ++i)
        if (!ReadFeatures(args[i], features, message))
            return Error(message);
    std::error_code error;
    std::filesystem::create_directories(args[0], error);
    if (error)
        return Error("cannot make the folder " + args[0] + ": " + error.message());

    CLyrDocReference reference;
    CORVException failure;
    if (!reference.Create(args[0].c_str(), "", args[1].c_str(), "Well Data", system, nullptr, &failure))
        return Error("cannot create the layer: " + std::string(Reason(failure)));
    CLyrDoc& document = *reference.GetLyrDoc();
    document.GetAttributes().SetLayerDescription("Wells and faults");
    if (!AddGroup(document, 10, 1, "Wells", "Well locations", 0) ||
        !AddGroup(document, 10, 2, "Faults", "Fault traces", 1))
        return Error("cannot add the object groups: their data files could not be made");
    const size_t written = WriteFeatures(document, features, FindGroup(document, "Wells", message),
                                         FindGroup(document, "Faults", message), message);
    if (written != features.size())
        return Error(message);
    std::printf("%s\n", document.GetLayerPath().GetString());
    return 0;
}

int List(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::fputs(kListHelp, stdout);
        return 0;
    }
    if (args.size() != 1)
        return UsageError("list needs a layer folder", "list ");
    CLyrDocReference reader;
    CORVException failure;
    if (!reader.Open(args[0].c_str(), 0, &failure, 1))
        return Error("cannot open the layer " + args[0] + ": " + Reason(failure));
    PrintLayer(*reader.GetLyrDoc());
    return 0;
}

// A search condition on a field of the group, built from the user's field and value: the field
// must be one of the group's, a text value is quoted, any other must be a number. Empty with a
// message otherwise.
std::string Condition(const CEntityDesc& desc, const std::string& where, std::string& message)
{
    const size_t equals = where.find('=');
    if (equals == std::string::npos || equals == 0) {
        message = "--where needs FIELD=VALUE";
        return {};
    }
    const std::string field = where.substr(0, equals);
    const std::string value = where.substr(equals + 1);
    const CTableDesc* table = desc.GetTableDesc();
    const CFieldDesc* fieldDesc = table ? table->GetField(field.c_str()) : nullptr;
    if (!fieldDesc) {
        message = "the group has no attribute " + field;
        return {};
    }
    const std::string column = fieldDesc->GetName().GetString();
    if (fieldDesc->GetType() == 8) {
        std::string quoted = "'";
        for (char c : value) {
            quoted += c;
            if (c == '\'')
                quoted += '\'';
        }
        return column + " = " + quoted + "'";
    }
    char* end = nullptr;
    std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') {
        message = "attribute " + field + " takes numbers, not " + value;
        return {};
    }
    return column + " = " + value;
}

bool ParseNumbers(const std::vector<std::string>& texts, size_t first, size_t count, double* values)
{
    if (first + count > texts.size())
        return false;
    for (size_t i = 0; i < count; ++i) {
        char* end = nullptr;
        values[i] = std::strtod(texts[first + i].c_str(), &end);
        if (texts[first + i].empty() || *end != '\0')
            return false;
    }
    return true;
}

void PrintEntity(const CEntity& entity)
{
    CString name;
    CString depth;
    if (const CTableXchg* row = entity.GetTableXchg()) {
        row->GetFieldDataAsStr("Name", name);
        row->GetFieldDataAsStr("Depth", depth);
    }
    // A depth never set reads as the "no value" mark of the store (beyond 1e38): show nothing.
    if (std::strtod(depth.GetString(), nullptr) > 1e38)
        depth.Empty();
    const CNode* first = entity.GetNode(0);
    std::printf("%6ld  %s %10s  %.2f %.2f  (%d nodes)\n", static_cast<long>(entity.GetFeatureId()),
                PadToWidth(name.GetString(), 16).c_str(), depth.GetString(), first ? first->GetX() : 0.0,
                first ? first->GetY() : 0.0, entity.NodeCount());
}

int Search(std::vector<std::string> args)
{
    if (WantsHelp(args)) {
        std::fputs(kSearchHelp, stdout);
        return 0;
    }
    std::string where;
    bool boxed = false;
    double box[4] = {0, 0, 0, 0};
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--where") {
            if (i + 1 >= args.size())
                return UsageError("--where needs FIELD=VALUE", "search ");
            where = args[++i];
        } else if (args[i] == "--box") {
            if (!ParseNumbers(args, i + 1, 4, box) || box[0] > box[2] || box[1] > box[3])
                return UsageError("--box needs XMIN YMIN XMAX YMAX, minimum before maximum", "search ");
            boxed = true;
            i += 4;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2)
        return UsageError("search needs a layer folder and a group name", "search ");

    CLyrDocReference reader;
    CORVException failure;
    if (!reader.Open(rest[0].c_str(), 0, &failure, 1))
        return Error("cannot open the layer " + rest[0] + ": " + Reason(failure));
    std::string message;
    CObjectGroupData* group = FindGroup(*reader.GetLyrDoc(), rest[1], message);
    if (!group)
        return Error(message);
    std::string expression;
    if (!where.empty()) {
        expression = Condition(*group->GetEntityDesc(), where, message);
        if (expression.empty())
            return Error(message);
    }
    CSheet* sheet = group->GetSheet();
    if (!sheet)
        return Error("the data of group " + rest[1] + " cannot be read");

    CEntities found(1);
    long count = 0;
    if (boxed) {
        const tagDPNT2D corners[5] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}, {box[0], box[1]}};
        short type = 0;
        COleDispatchDriver* shape = CLyrDoc::CreateSearchObject(corners, 5, type);
        if (!shape)
            return Error("cannot make the search rectangle");
        // 6: objects inside the rectangle or crossing its edge.
        count = sheet->SearchShape(shape->m_lpDispatch, found, nullptr, 0, 6,
                                   expression.empty() ? nullptr : expression.c_str());
        CLyrDoc::ClearSearchObject(shape, type);
    } else if (!expression.empty()) {
        count = sheet->SearchExpression(found, expression.c_str());
    } else {
        count = sheet->CollectEntities(found, nullptr);
    }
    if (count < 0)
        return Error("the search of group " + rest[1] + " failed");
    for (const CEntity* entity : found)
        PrintEntity(*entity);
    std::printf("%d object%s found\n", found.GetCount(), found.GetCount() == 1 ? "" : "s");
    return 0;
}

int Append(std::vector<std::string> args)
{
    if (WantsHelp(args)) {
        std::fputs(kAppendHelp, stdout);
        return 0;
    }
    std::string sourceSystem;
    bool sourceGiven = false;
    std::string message;
    if (!TakeOption(args, "--s_srs", sourceSystem, sourceGiven, message))
        return UsageError(message, "append ");
    if (args.size() != 3)
        return UsageError("append needs a layer folder, a group name and a shapefile", "append ");
    const std::filesystem::path source(args[2]);
    if (source.extension() != ".shp")
        return Error(args[2] + " is not a shapefile (.shp)");

    // Everything is read and checked on a read-only open before the layer is written: a bad
    // file leaves it as it was (opening for writing already stores the layer).
    std::vector<Feature> features;
    bool lines = false;
    {
        CLyrDocReference reader;
        CORVException failure;
        if (!reader.Open(args[0].c_str(), 0, &failure, 1))
            return Error("cannot open the layer " + args[0] + ": " + Reason(failure));
        CObjectGroupData* group = FindGroup(*reader.GetLyrDoc(), args[1], message);
        if (!group)
            return Error(message);
        lines = group->GetEntityDesc()->GetGeometryType() == 1;
        CInputSystem systems(reader.GetLyrDoc()->GetCoordSys(), sourceSystem);
        if (!ReadFeatures(args[2], features, message, &systems))
            return Error(message);
        for (const Feature& f : features)
            if (f.line != lines)
                return Error(args[2] + " holds " + (f.line ? "lines" : "points") + "; group " + args[1] +
                             " takes " + (lines ? "lines" : "points"));
    }
    CLyrDocReference reference;
    if (!OpenForWriting(reference, args[0], message))
        return Error(message);
    CLyrDoc& document = *reference.GetLyrDoc();
    CObjectGroupData* group = FindGroup(document, args[1], message);
    if (!group)
        return Error(message);
    const size_t written = WriteFeatures(document, features, lines ? nullptr : group, lines ? group : nullptr, message);
    if (written != features.size())
        return Error(message + " (" + std::to_string(written) + " of " + std::to_string(features.size()) +
                     " objects were added)");
    std::printf("added %zu objects to %s\n", written, args[1].c_str());
    return 0;
}

int Reproject(std::vector<std::string> args)
{
    if (WantsHelp(args)) {
        std::fputs(kReprojectHelp, stdout);
        return 0;
    }
    int code = 0;
    bool given = false;
    std::string message;
    if (!TakeEpsg(args, code, given, message))
        return UsageError(message, "reproject ");
    if (!given || args.size() != 1)
        return UsageError("reproject needs a layer folder and --epsg CODE", "reproject ");
    CTCoordSys system;
    if (!MakeSystem(code, system, message))
        return Error(message);
    CLyrDocReference reference;
    if (!OpenForWriting(reference, args[0], message))
        return Error(message);
    const DWORD result = reference.GetLyrDoc()->SetCoordSys(system);
    if (result != 0) {
        char code_text[16];
        std::snprintf(code_text, sizeof code_text, "%#lx", static_cast<unsigned long>(result));
        return Error("cannot change the coordinate system (failure " + std::string(code_text) +
                     "); the layer was left as it was");
    }
    std::printf("%s is now in %s\n", args[0].c_str(), system.getName().GetString());
    return 0;
}

// Takes "--size WIDTHxHEIGHT" out of args; false with a message for a size that is not two
// numbers from 16 to 8192.
bool TakeSize(std::vector<std::string>& args, int& width, int& height, std::string& message)
{
    std::string text;
    bool given = false;
    if (!TakeOption(args, "--size", text, given, message))
        return false;
    if (!given)
        return true;
    int w = 0, h = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192) {
        message = "not a picture size from 16x16 to 8192x8192: " + text;
        return false;
    }
    width = w;
    height = h;
    return true;
}

// Shows every object group of the layer whole, with a margin of 5% of the larger side on
// each side so that symbols at the edges are not cut.
void FitEveryGroup(const CLyrDoc& document, CMapDisplay& display)
{
    bool any = false;
    XYZPt low{}, high{};
    for (WORD i = 0; i < document.GetObjectGroupCount(); ++i) {
        const CObjectGroupData* group = document.GetObjectGroup(i);
        XYZPt min{}, max{};
        if (!group || !group->GetEntityDesc() ||
            !document.GetExtentsObjectGroup(group->GetEntityDesc()->GetTypeKey(), min, max) || min.x > max.x ||
            min.y > max.y)
            continue;
        if (!any) {
            low = min;
            high = max;
        } else {
            low = {std::min(low.x, min.x), std::min(low.y, min.y), 0};
            high = {std::max(high.x, max.x), std::max(high.y, max.y), 0};
        }
        any = true;
    }
    if (!any)
        return;
    double margin = 0.05 * std::max(high.x - low.x, high.y - low.y);
    if (margin <= 0)
        margin = 1.0; // one object: a little room around it
    display.FullExtent(high.y + margin, low.y - margin, high.x + margin, low.x - margin, nullptr);
}

int Draw(std::vector<std::string> args)
{
    if (WantsHelp(args)) {
        std::fputs(kDrawHelp, stdout);
        return 0;
    }
    int width = 800, height = 600;
    std::string message;
    if (!TakeSize(args, width, height, message))
        return UsageError(message, "draw ");
    std::string sectionFile;
    bool sectionGiven = false;
    if (!TakeOption(args, "--section", sectionFile, sectionGiven, message))
        return UsageError(message, "draw ");
    if (args.size() != 2)
        return UsageError("draw needs a layer folder and a PNG file", "draw ");
    std::vector<sectrix::SectionItem> items;
    std::string sectionSystem;
    if (sectionGiven) {
        CString error;
        if (!sectrix::ReadSectionItems(sectionFile.c_str(), items, error, &sectionSystem))
            return Error(error.GetString());
    }
    // Sections come in the project's display system: here the one their file names, if any.
    if (CTCoordSys system; !sectionSystem.empty() && system.init(sectionSystem.c_str()) == 0) {
        COVProjectSettings project = COVProjectInfo::GetSettings();
        project.displayCoordSys = system;
        COVProjectInfo::SetProject(project);
    }
    CLyrDocReference reference;
    CORVException failure;
    if (!reference.Open(args[0].c_str(), 0, &failure, 1)) {
        return Error("cannot open the layer " + args[0] + ": " + Reason(failure));
    }
    CLyrDoc& document = *reference.GetLyrDoc();
    CMapDisplayHost host(width, height);
    CMapDisplay& display = host.MakeDisplay(document.GetCoordSys());
    CMapWnd* map = display.GetMapWnd();
    {
        // The paints that inserting the layer and fitting the view ask for are skipped; the
        // map is drawn once, at the end of the set-up.
        CMapWnd::CDeferControlRedraw setUp(map);
        setUp.PreventRedrawOnExit();
        display.InsertLayer(&document, nullptr);
        FitEveryGroup(document, display);
    }

    // The section comes as the cross-section product hands it over: a collection of items
    // read through their dispatch interfaces.
    CArbitraryLineOfSectionList sections;
    bool sectionFound = false;
    if (sectionGiven) {
        IDispatch* collection = sectrix::CreateSectionCollection(std::move(items));
        auto line = std::make_unique<CArbitraryLineOfSection>();
        sectionFound = line->Init(collection, false, &display);
        collection->Release();
        if (!sectionFound) {
            display.RemoveLayer(&document);
            host.DropDisplay();
            return Error("the section file " + sectionFile + " holds no line of section with points");
        }
        sections.Set(line.release());
        display.SetArbitraryLineOfSectionList(&sections);
    }
    bool saved = false;
    if (sectionFound) {
        display.RefreshAll(true);
        display.DrawArbitraryLinesOfSection();
        saved = ::SaveWindowPng(display.GetMapWnd()->GetSafeHwnd(), args[1].c_str()) != FALSE;
        display.SetArbitraryLineOfSectionList(nullptr);
    } else {
        saved = map && ::SaveWindowPng(map->GetSafeHwnd(), args[1].c_str());
    }
    const int sheets = display.GetLayerCount();
    display.RemoveLayer(&document);
    host.DropDisplay();
    if (!saved)
        return Error("cannot write the picture " + args[1]);
    std::printf("%s: %d object groups drawn into %dx%d pixels\n", args[1].c_str(), sheets, width, height);
    if (sectionFound)
        std::printf("%s: line of section \"%s\" drawn\n", args[1].c_str(), sections.GetAt(0)->ToString().GetString());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("lithoscape_demo (Lithoscape %s)\n", LITHOSCAPE_VERSION_STRING);
        return 0;
    }
    int (*run)(std::vector<std::string>) = nullptr;
    if (command == "create")
        run = &Create;
    else if (command == "list")
        run = [](std::vector<std::string> a) { return List(a); };
    else if (command == "search")
        run = &Search;
    else if (command == "append")
        run = &Append;
    else if (command == "reproject")
        run = &Reproject;
    else if (command == "draw")
        run = &Draw;
    else
        return UsageError("unknown command: " + std::string(command), "");

    g_verbose = TakeFlag(args, "--verbose");
    g_quiet = TakeFlag(args, "-q") || TakeFlag(args, "--quiet");
    InitLithoscape();
    int status = 0;
    {
        CCommandLineUI ui;
        g_ui = &ui;
        status = run(std::move(args));
        g_ui = nullptr;
    }
    TermLithoscape();
    return status;
}
