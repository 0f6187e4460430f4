// A small host of the library, one job per subcommand:
//
//   lithoscape_demo create FOLDER NAME [--epsg CODE] [FILE...]  make a layer with well and fault
//                                                                 groups, filled from CSV/GeoJSON
//   lithoscape_demo list LAYER                     print a layer and its object groups
//   lithoscape_demo search LAYER GROUP [--where FIELD=VALUE] [--box XMIN YMIN XMAX YMAX]
//   lithoscape_demo append LAYER GROUP SHAPEFILE   add the objects of a shapefile set to a group
//   lithoscape_demo reproject LAYER --epsg CODE    change a layer's coordinate system
//   lithoscape_demo draw LAYER PICTURE.png [--size WIDTHxHEIGHT]  draw a layer through a map display
//
// Each subcommand takes --help. Errors are one line on standard error and a non-zero exit.
#include "display/MapDisplay.h"
#include "display/MapMessages.h"
#include "display/MapWnd.h"
#include "frame/BuildInfo.h"
#include "frame/Lithoscape.h"
#include "frame/StatLayerTypes.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "platform/com/DispatchDriver.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/MapScale.h"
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

#include <gdal.h>
#include <ogr_api.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kUsage =
    "usage: lithoscape_demo COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  create FOLDER NAME [--epsg CODE] [FILE...]\n"
    "                                    make a layer NAME under FOLDER with a well group and a\n"
    "                                    fault group, filled from CSV or GeoJSON files\n"
    "  list LAYER                        print the layer in folder LAYER and its object groups\n"
    "  search LAYER GROUP [--where FIELD=VALUE] [--box XMIN YMIN XMAX YMAX]\n"
    "                                    print the objects of a group matching an attribute\n"
    "                                    value and/or lying in a rectangle\n"
    "  append LAYER GROUP SHAPEFILE      add the objects of a shapefile set to a group\n"
    "  reproject LAYER --epsg CODE       change the layer's coordinate system to EPSG:CODE and\n"
    "                                    reproject its data\n"
    "  draw LAYER PICTURE.png [--size WIDTHxHEIGHT]\n"
    "                                    draw the layer through a map display into a PNG picture\n"
    "\n"
    "Each command takes --help.\n";

const char* const kCreateHelp =
    "usage: lithoscape_demo create FOLDER NAME [--epsg CODE] [FILE...]\n"
    "Makes the layer NAME (type \"Well Data\", system EPSG:CODE, default 32615) in a new folder\n"
    "under FOLDER, with the object groups Wells (points) and Faults (lines), each with the\n"
    "attributes Name and Depth (wells also Status, drawn as standard well symbols with their\n"
    "name beside them), and fills them with the points and lines of the files (CSV with\n"
    "X and Y columns, or GeoJSON; coordinates in the layer's system). A file that cannot be\n"
    "read makes no layer.\n";
const char* const kSearchHelp =
    "usage: lithoscape_demo search LAYER GROUP [--where FIELD=VALUE] [--box XMIN YMIN XMAX YMAX]\n"
    "Prints the objects of the object group GROUP whose attribute FIELD is VALUE and/or which\n"
    "lie in the rectangle; without either, every object.\n";
const char* const kAppendHelp =
    "usage: lithoscape_demo append LAYER GROUP SHAPEFILE\n"
    "Adds the objects of the shapefile set SHAPEFILE (.shp with its .shx and .dbf; coordinates\n"
    "in the layer's system) to the object group GROUP: points to a point group, lines to a line\n"
    "group, with their Name and Depth attributes. A file that cannot be read leaves the layer as\n"
    "it was.\n";
const char* const kDrawHelp =
    "usage: lithoscape_demo draw LAYER PICTURE.png [--size WIDTHxHEIGHT]\n"
    "Opens the layer in folder LAYER read-only, shows it in a map display of WIDTH by HEIGHT\n"
    "pixels (default 800x600) in the layer's coordinate system, and writes what the display\n"
    "draws to the PNG file PICTURE.png.\n";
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

bool WantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

// Takes "--epsg CODE" out of args; false with a message when CODE is not a positive number.
bool TakeEpsg(std::vector<std::string>& args, int& code, bool& given, std::string& message)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--epsg")
            continue;
        if (i + 1 >= args.size()) {
            message = "--epsg needs a code";
            return false;
        }
        const std::string& text = args[i + 1];
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value <= 0 || value > 999999) {
            message = "not an EPSG code: " + text;
            return false;
        }
        code = static_cast<int>(value);
        given = true;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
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
    table->AddField(CFieldDesc("Name", 8, 40));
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

// Fills a well's record: its status and its name label.
void DescribeWell(CTableXchg& row, const std::string& name, const std::string& status)
{
    row.SetFieldData("Status", status.c_str());
    row.SetFieldData("Text", name.c_str());
    row.SetFieldData("RenderId", static_cast<long>(kWellLabelId));
    row.SetFieldData("JustAlign", kWellLabelJustification);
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
    Progress(const char* label, size_t total) : m_label(label), m_total(total), m_shown(isatty(2) && total >= 100) {}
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

// Reads every point and line of a vector file through GDAL into features; false with a
// message naming the file and the fault. Nothing is kept from a file that fails.
bool ReadFeatures(const std::string& path, std::vector<Feature>& features, std::string& message)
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
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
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
            const int name = OGR_F_GetFieldIndex(feature, "Name");
            if (name >= 0 && OGR_F_IsFieldSetAndNotNull(feature, name))
                f.name = OGR_F_GetFieldAsString(feature, name);
            const int status = OGR_F_GetFieldIndex(feature, "Status");
            if (status >= 0 && OGR_F_IsFieldSetAndNotNull(feature, status))
                f.status = OGR_F_GetFieldAsString(feature, status);
            const int depth = OGR_F_GetFieldIndex(feature, "Depth");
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
    features.insert(features.end(), read.begin(), read.end());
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
        message = "cannot open the layer " + folder + ": " + failure.GetMessageText().GetString();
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
    for (const Feature& f : features) {
        CObjectGroupData* group = f.line ? faults : wells;
        if (!group) {
            message = std::string("the group takes no ") + (f.line ? "lines" : "points");
            return written;
        }
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(group->GetEntityDesc()));
        if (!entity) {
            message = "cannot make an object of group " + std::string(group->GetGroupName().GetString());
            return written;
        }
        if (CTableXchg* row = entity->GetTableXchg()) {
            row->SetFieldData("Name", f.name.c_str());
            if (f.hasDepth)
                row->SetFieldData("Depth", f.depth);
            if (!f.line)
                DescribeWell(*row, f.name, f.status);
        }
        if (document.AddEntity(entity.get(), f.points.data(), static_cast<long>(f.points.size())) == 0) {
            message = "the layer refused object " + std::to_string(written + 1);
            return written;
        }
        progress.Step(++written);
    }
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
    if (!TakeEpsg(args, code, given, message))
        return UsageError(message, "create ");
    if (args.size() < 2)
        return UsageError("create needs a folder and a layer name", "create ");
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
        return Error("cannot create the layer: " + std::string(failure.GetMessageText().GetString()));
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
        return Error("cannot open the layer " + args[0] + ": " + failure.GetMessageText().GetString());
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
    const CNode* first = entity.GetNode(0);
    std::printf("%6ld  %-16s %10s  %.2f %.2f  (%d nodes)\n", static_cast<long>(entity.GetFeatureId()), name.GetString(),
                depth.GetString(), first ? first->GetX() : 0.0, first ? first->GetY() : 0.0, entity.NodeCount());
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
        return Error("cannot open the layer " + rest[0] + ": " + failure.GetMessageText().GetString());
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
    if (args.size() != 3)
        return UsageError("append needs a layer folder, a group name and a shapefile", "append ");
    const std::filesystem::path source(args[2]);
    if (source.extension() != ".shp")
        return Error(args[2] + " is not a shapefile (.shp)");
    std::vector<Feature> features;
    std::string message;
    // Everything is read before the layer is touched: a bad file leaves it as it was.
    if (!ReadFeatures(args[2], features, message))
        return Error(message);

    // The group is checked on a read-only open: opening for writing already stores the layer.
    bool lines = false;
    {
        CLyrDocReference reader;
        CORVException failure;
        if (!reader.Open(args[0].c_str(), 0, &failure, 1))
            return Error("cannot open the layer " + args[0] + ": " + failure.GetMessageText().GetString());
        CObjectGroupData* group = FindGroup(*reader.GetLyrDoc(), args[1], message);
        if (!group)
            return Error(message);
        lines = group->GetEntityDesc()->GetGeometryType() == 1;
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

// The host side of a map display: a window that answers the display's questions and hands
// the map control's drawing events to the display, as the application does.
class CDrawingHost : public CMapControlEvents
{
public:
    CDrawingHost(int width, int height)
    {
        m_Window.SetHandler([this](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_MAP_GET_PAINT_SCALE)
                return MapMessage::ScaleReply(&m_Scale);
            if (message == WM_MAP_DEFERRED_REFRESH && m_pDisplay) {
                m_pDisplay->RefreshAll(true);
                return 0;
            }
            return wnd.DefWindowProc(message, wParam, lParam);
        });
        m_Window.CreateHost("Map", nullptr, RECT{0, 0, width, height});
        m_View.SetHostWnd(&m_Window);
    }
    ~CDrawingHost() override { m_Window.DestroyWindow(); }

    CMapDisplay& MakeDisplay(const CTCoordSys* system)
    {
        m_pDisplay = std::make_unique<CMapDisplay>(&m_View, &m_Window, 1, WS_CHILD | WS_VISIBLE);
        if (system) {
            m_pDisplay->SetDisplaySystem(system);
            m_Scale.IdMapCoordSys(*system);
        }
        if (CMapWnd* map = m_pDisplay->GetMapWnd())
            map->SetEventSink(this);
        return *m_pDisplay;
    }
    void DropDisplay() { m_pDisplay.reset(); }

    void BeforeLayerDraw(short index, HDC hDC) override
    {
        m_pDisplay->OnBeforeLayerDraw(index, Handle(hDC), &m_Scale);
    }
    void AfterLayerDraw(short index, bool canceled, HDC hDC) override
    {
        m_pDisplay->OnAfterLayerDraw(index, canceled ? 1 : 0, Handle(hDC), &m_Scale);
        m_pDisplay->RenderNonMoSheets(index, Handle(hDC), &m_Scale);
    }
    void BeforeTrackingLayerDraw(HDC hDC) override { m_pDisplay->OnBeforeTrackingLayerDraw(hDC, 1); }
    void AfterTrackingLayerDraw(HDC hDC) override { m_pDisplay->OnAfterTrackingLayerDraw(hDC); }

private:
    static long Handle(HDC hdc) { return static_cast<long>(reinterpret_cast<intptr_t>(hdc)); }

    CHostWnd m_Window;
    CPagePlenairView m_View;
    CMapScale m_Scale;
    std::unique_ptr<CMapDisplay> m_pDisplay;
};

// Takes "--size WIDTHxHEIGHT" out of args; false with a message for a size that is not two
// numbers from 16 to 8192.
bool TakeSize(std::vector<std::string>& args, int& width, int& height, std::string& message)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--size")
            continue;
        if (i + 1 >= args.size()) {
            message = "--size needs WIDTHxHEIGHT";
            return false;
        }
        int w = 0, h = 0;
        char extra = 0;
        if (std::sscanf(args[i + 1].c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 8192 ||
            h > 8192) {
            message = "not a picture size from 16x16 to 8192x8192: " + args[i + 1];
            return false;
        }
        width = w;
        height = h;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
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
    if (args.size() != 2)
        return UsageError("draw needs a layer folder and a PNG file", "draw ");
    CLyrDocReference reference;
    CORVException failure;
    if (!reference.Open(args[0].c_str(), 0, &failure, 1)) {
        return Error("cannot open the layer " + args[0] + ": " + failure.GetMessageText().GetString());
    }
    CLyrDoc& document = *reference.GetLyrDoc();
    CDrawingHost host(width, height);
    CMapDisplay& display = host.MakeDisplay(document.GetCoordSys());
    display.SetBackColor(0xFFFFFF);
    display.InsertLayer(&document, nullptr);
    display.RefreshAll(true);
    const bool saved = ::SaveWindowPng(display.GetMapWnd()->GetSafeHwnd(), args[1].c_str()) != FALSE;
    const int sheets = display.GetLayerCount();
    display.RemoveLayer(&document);
    host.DropDisplay();
    if (!saved)
        return Error("cannot write the picture " + args[1]);
    std::printf("%s: %d object groups drawn into %dx%d pixels\n", args[1].c_str(), sheets, width, height);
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

    InitLithoscape();
    const int status = run(std::move(args));
    TermLithoscape();
    return status;
}
