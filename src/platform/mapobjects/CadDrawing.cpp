// CAD drawings read through GDAL's DXF, DWG ("CAD") and DGN drivers. The features of one kind
// are copied once into a read-only shapefile set in a folder private to the process, keyed by
// the drawing's path, size and time, so that record sets, layers and drawing work on them as on
// any other set.
#include "platform/mapobjects/CadDrawing.h"

#include "platform/mapobjects/ShapeStore.h"

#include <ogr_featurestyle.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mo {

namespace {

struct PrefixEntry
{
    const char* prefix;
    CadKind kind;
};
// Matching ignores case, and none of the prefixes begins another, so the order of the entries does
// not affect the result.
constexpr PrefixEntry kPrefixes[] = {
    {"[CADArea]", CadKind::Area},
    {"[CADLine]", CadKind::Line},
    {"[CADPoint]", CadKind::Point},
    {"[CADText]", CadKind::Text},
};

// Works byte by byte and keeps the length, which SplitCadDatabase relies on when it cuts the
// original string at a lowered prefix's size. The lambda takes an unsigned char because
// std::tolower is undefined for negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The process's folder of converted drawings, removed when the process ends.
class CacheFolder
{
public:
    CacheFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lithoscape-cad-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. If it
        // fails, m_path stays empty, and OpenCadGeoDataset reports that as an error.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CacheFolder()
    {
        if (!m_path.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

CacheFolder& Cache()
{
    // Made on the first call, so a process that opens no drawing makes no folder. Initialisation
    // of a local static is thread-safe.
    static CacheFolder folder;
    return folder;
}

// Held across the check for a set, its conversion and its opening, so that two threads cannot
// write the same set and none opens one that is half written.
std::mutex g_convertMutex;

// The CAD colour number of a style colour: the basic colours of the CAD palette.
long CadColorOf(const std::string& hex)
{
    struct Entry
    {
        const char* rgb;
        long number;
    };
    static const Entry table[] = {{"ff0000", 1}, {"ffff00", 2}, {"00ff00", 3}, {"00ffff", 4}, {"0000ff", 5},
                                  {"ff00ff", 6}, {"ffffff", 7}, {"000000", 7}, {"808080", 8}, {"c0c0c0", 9},
                                  {"414141", 8}};
    const std::string rgb = Lower(hex.substr(0, 6));
    for (const Entry& entry : table)
        if (rgb == entry.rgb)
            return entry.number;
    // Colours outside the table get the same number as features without a style colour.
    return 256;
}

// The first colour ("c:#rrggbb" or "fc:#rrggbb") of a feature's style string.
long StyleColor(const char* style)
{
    if (!style)
        return 256;
    const std::string text = style;
    // The pattern is also the tail of "fc:#", so one search finds both forms. In "PEN(c:#ff0000)"
    // it is found at 4, the six digits start at 7, and the result is 1.
    size_t at = text.find("c:#");
    if (at == std::string::npos || at + 9 > text.size())
        return 256;
    return CadColorOf(text.substr(at + 3, 6));
}

// A number of the style string ("s:2.5g", "a:30"); fallback when absent.
double StyleNumber(const char* style, const char* key, double fallback)
{
    if (!style)
        return fallback;
    const std::string text = style;
    const std::string pattern = std::string(key) + ":";
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
        // A letter before the match means it is the end of a longer key, so the search goes on.
        if (at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1])))
            continue;
        char* end = nullptr;
        // strtod stops at the unit, so "s:2.5g" gives 2.5 and the "g" is ignored. When nothing can
        // be parsed, end does not move and the next match is tried.
        const double value = std::strtod(text.c_str() + at + pattern.size(), &end);
        if (end != text.c_str() + at + pattern.size())
            return value;
    }
    return fallback;
}

size_t CharacterCount(const std::string& text)
{
    size_t count = 0;
    // Counts UTF-8 characters by leaving out continuation bytes, which have the form 10xxxxxx: "é"
    // is the two bytes C3 A9 and counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

// Which kind a feature of the drawing belongs to.
CadKind KindOf(const OGRGeometry* geometry, bool hasText)
{
    if (!geometry)
        return CadKind::None;
    // wkbFlatten drops the Z and M variants, so 2D and 3D geometries share the cases. Text matters
    // for single points only; a multipoint stays a point even if its feature has text.
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
        return hasText ? CadKind::Text : CadKind::Point;
    case wkbMultiPoint:
        return CadKind::Point;
    case wkbLineString:
    case wkbMultiLineString:
    case wkbCircularString:
    case wkbCompoundCurve:
    case wkbMultiCurve:
        return CadKind::Line;
    case wkbPolygon:
    case wkbMultiPolygon:
    case wkbCurvePolygon:
    case wkbMultiSurface:
    case wkbPolyhedralSurface:
    case wkbTIN:
        return CadKind::Area;
    default:
        return CadKind::None;
    }
}

// Collects the features of geometry collections one by one.
void CollectParts(const OGRGeometry* geometry, std::vector<const OGRGeometry*>& parts)
{
    if (!geometry)
        return;
    if (wkbFlatten(geometry->getGeometryType()) == wkbGeometryCollection) {
        for (const OGRGeometry* part : *geometry->toGeometryCollection())
            CollectParts(part, parts);
        return;
    }
    parts.push_back(geometry);
}

long ShapeTypeOf(CadKind kind)
{
    switch (kind) {
    case CadKind::Area: return moShapeTypePolygon;
    case CadKind::Point: return moShapeTypePoint;
    // Text is a line here too, since Convert stores each text as its base line.
    default: return moShapeTypeLine;
    }
}

const char* KindTag(CadKind kind)
{
    switch (kind) {
    case CadKind::Area: return "area";
    case CadKind::Line: return "line";
    case CadKind::Point: return "point";
    case CadKind::Text: return "text";
    default: return "none";
    }
}

// Writes the features of one kind to a new set. The caller must hold g_convertMutex and remove the
// files left behind when this throws.
void Convert(CadKind kind, const std::string& drawing, const std::string& folder, const std::string& set)
{
    const char* drivers[] = {"DXF", "CAD", "DGN", nullptr};
    std::unique_ptr<GDALDataset> source;
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        // Clears any earlier message, so that the one added to the exception comes from this Open.
        CPLErrorReset();
        source.reset(GDALDataset::Open(drawing.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
        if (!source)
            throw Error(kErrFail, "the CAD drawing " + drawing + " cannot be read" +
                                      (*CPLGetLastErrorMsg() ? std::string(": ") + CPLGetLastErrorMsg() : std::string()));
    }
    TableDesc table;
    table.Add({"LAYER", moString, 0, 254, 0});
    table.Add({"Color", moLong, 9, 0, 0});
    if (kind == CadKind::Text)
        table.Add({"Text", moString, 0, 254, 0});
    {
        // The inner block ends the store's life before the files are made read-only.
        auto store = detail::ShapeStore::Create(folder, set, ShapeTypeOf(kind), table, false, false);
        OGRFeatureDefn* definition = store->Layer()->GetLayerDefn();
        for (OGRLayer* layer : source->GetLayers()) {
            layer->ResetReading();
            // GetFieldIndex gives -1 for a missing field; the layer then becomes "0", and no
            // feature of this layer counts as text.
            const int layerField = layer->GetLayerDefn()->GetFieldIndex("Layer");
            const int textField = layer->GetLayerDefn()->GetFieldIndex("Text");
            for (auto& feature : *layer) {
                const bool hasText = textField >= 0 && feature->IsFieldSetAndNotNull(textField);
                const char* style = feature->GetStyleString();
                std::vector<const OGRGeometry*> parts;
                CollectParts(feature->GetGeometryRef(), parts);
                for (const OGRGeometry* part : parts) {
                    // Tested per part, so one feature may give several records, all with its layer
                    // and colour, or none.
                    if (KindOf(part, hasText) != kind)
                        continue;
                    OGRFeature out(definition);
                    out.SetField("LAYER", layerField >= 0 ? feature->GetFieldAsString(layerField) : "0");
                    out.SetField("Color", static_cast<int>(StyleColor(style)));
                    std::unique_ptr<OGRGeometry> geometry;
                    if (kind == CadKind::Text) {
                        // textField is valid here, because KindOf returns Text only when hasText
                        // is true.
                        const std::string text = feature->GetFieldAsString(textField);
                        out.SetField("Text", text.c_str());
                        // The text's base line: its length is the width the text takes, two
                        // thirds of its height per character.
                        const OGRPoint* anchor = part->toPoint();
                        const double height = std::fabs(StyleNumber(style, "s", 1.0));
                        const double angle = StyleNumber(style, "a", 0.0) * M_PI / 180.0;
                        // For "Hall" at (10, 20) with "s:3g" and "a:90", the length is 4 * 3 / 1.5
                        // = 8 and the line runs to (10, 28). The line thus carries position, angle
                        // and size together.
                        const double length = static_cast<double>(CharacterCount(text)) * height / 1.5;
                        auto line = std::make_unique<OGRLineString>();
                        line->addPoint(anchor->getX(), anchor->getY());
                        line->addPoint(anchor->getX() + length * std::cos(angle), anchor->getY() + length * std::sin(angle));
                        geometry = std::move(line);
                    } else {
                        // Curves become line segments, as shapefiles have no arcs. Both the linear
                        // geometry and the clone are new objects, owned by the unique_ptr.
                        OGRGeometry* linear = part->getLinearGeometry();
                        geometry.reset(linear ? linear : part->clone());
                    }
                    geometry->flattenTo2D();
                    // The feature takes ownership, hence the release.
                    out.SetGeometryDirectly(geometry.release());
                    store->Append(out);
                }
            }
        }
        store->Commit();
    }
    // Read-only from now on: the store opens such sets for reading only.
    for (const char* extension : {".shp", ".shx", ".dbf"})
        ::chmod(detail::ShapeStore::PathOf(folder, set, extension).c_str(), 0444);
}

} // namespace

// Sets folder only when a prefix matches, and takes it from the original string so that its case
// is kept: "[cadtext]/Plans" gives Text and "/Plans".
CadKind SplitCadDatabase(const std::string& database, std::string& folder)
{
    const std::string lowered = Lower(database);
    for (const PrefixEntry& entry : kPrefixes) {
        const std::string prefix = Lower(entry.prefix);
        if (lowered.compare(0, prefix.size(), prefix) == 0) {
            folder = database.substr(prefix.size());
            return entry.kind;
        }
    }
    return CadKind::None;
}

// Looks at the name alone, in any case; the file need not exist.
bool IsCadDrawingName(const std::string& name)
{
    const std::string extension = Lower(fs::path(name).extension().string());
    return extension == ".dxf" || extension == ".dwg" || extension == ".dgn";
}

// Returns null when the arguments name no regular file, but throws when a file is there and cannot
// be converted.
std::shared_ptr<GeoDataset> OpenCadGeoDataset(CadKind kind, const std::string& folder, const std::string& name)
{
    // The name must be a single path component, so that it cannot lead out of the folder.
    if (kind == CadKind::None || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return nullptr;
    const std::string drawing = (fs::path(folder) / name).string();
    struct stat info{};
    if (::stat(drawing.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const std::string& cache = Cache().Path();
    if (cache.empty())
        throw Error(kErrFail, "the CAD drawing " + drawing + " cannot be read: no folder for its features");
    std::error_code ec;
    // Different spellings of one path, such as through a symbolic link, share a set this way.
    const std::string canonical = fs::weakly_canonical(drawing, ec).string();
    char key[64];
    // The longest tag has 5 characters and each number at most 16 hex digits, so with separators
    // the key takes 56 characters and fits. A drawing that is saved again gets a new key through
    // its size or time; the older set stays until the cache folder is removed.
    std::snprintf(key, sizeof key, "%s_%016zx_%llx_%llx", KindTag(kind), std::hash<std::string>{}(canonical),
                  static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull + info.st_mtim.tv_nsec);
    const std::string set = key;
    std::lock_guard<std::mutex> lock(g_convertMutex);
    if (!detail::ShapeStore::Exists(cache, set)) {
        try {
            Convert(kind, drawing, cache, set);
        } catch (...) {
            // A partial set left here could pass the Exists check on the next call and be opened
            // as complete. Files that were never written are skipped without an error.
            for (const char* extension : {".shp", ".shx", ".dbf", ".cpg", ".prj", ".qix"}) {
                std::error_code removeError;
                fs::remove(detail::ShapeStore::PathOf(cache, set, extension), removeError);
            }
            throw;
        }
    }
    auto store = detail::ShapeStore::Open(cache, set);
    return store ? std::make_shared<GeoDataset>(std::move(store)) : nullptr;
}

} // namespace mo
