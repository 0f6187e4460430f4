// The renderer components. Every object is a recording dispatch object (its calls are logged,
// its puts kept); the roles below give each object its sub-objects and methods, and the
// top-level renderer objects draw a layer's features from what they were given.
#include "platform/components/RenderServers.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/components/NumberFormat.h"
#include "platform/components/SymbolDispids.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoFeatureRenderer.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <strings.h>

namespace {

using namespace symbol_dispids;

// Like the painters below, kept until the process ends.
std::mutex& GridResolverLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

RenderGridResolver& GridResolver()
{
    static auto* resolver = new RenderGridResolver;
    return *resolver;
}

// The mesh of a grid handle; false when no grid answers to it.
bool ResolveGrid(long handle, RenderGridMesh& mesh)
{
    RenderGridResolver resolver;
    {
        std::lock_guard<std::mutex> guard(GridResolverLock());
        resolver = GridResolver();
    }
    return handle != 0 && resolver && resolver(handle, mesh) && mesh.position;
}

// Painters of drawing objects, by token.
struct PainterEntry
{
    std::string folder;
    long typeKey = 0;
    DrawingObjectPainter painter;
};

// The table outlives every sheet, even sheets of documents destroyed at process exit.
std::mutex& PainterLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<long, PainterEntry>& Painters()
{
    static auto* painters = new std::map<long, PainterEntry>;
    return *painters;
}

// A folder as one spelling: the canonical absolute path without a trailing separator.
std::string FolderKey(std::string folder)
{
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    std::string key = (error ? std::filesystem::path(folder) : path).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// The painter last registered for a folder and type; empty when none.
DrawingObjectPainter PainterOf(const std::string& folder, long typeKey)
{
    const std::string key = FolderKey(folder);
    std::lock_guard<std::mutex> guard(PainterLock());
    for (auto it = Painters().rbegin(); it != Painters().rend(); ++it)
        if (it->second.typeKey == typeKey && it->second.folder == key)
            return it->second.painter;
    return {};
}

bool NumberOf(const VARIANT& value, double& number);

// A number as a long, cut toward zero; none for a number that is not one or lies beyond the
// range of long. Values come from hosts and records: no cast may meet one it cannot hold.
std::optional<long> AsLong(double value)
{
    constexpr double kLowest = static_cast<double>(std::numeric_limits<long>::min()); // -2^63, exact
    if (!(value >= kLowest && value < -kLowest))
        return std::nullopt;
    return static_cast<long>(value);
}

// The "TypeKey" of an entity description's automation object; 0 when it has none.
long TypeKeyOf(const VARIANT& value)
{
    if (value.vt != VT_DISPATCH || !value.pdispVal)
        return 0;
    DISPID dispid = DISPID_UNKNOWN;
    std::u16string name = u"TypeKey";
    LPOLESTR names[] = {name.data()};
    if (FAILED(value.pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid)))
        return 0;
    DISPPARAMS none{};
    COleVariant result;
    EXCEPINFO info{};
    if (FAILED(value.pdispVal->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr)))
        return 0;
    double number = 0.0;
    return NumberOf(result, number) ? AsLong(number).value_or(0) : 0;
}

// What an object is in a component's tree.
enum class Role
{
    Renderer,        // a top-level component
    Factory,         // "Faldrin.RendererFactory"
    Symbol,          // a symbol object (class item, text symbol, marker)
    Line,
    Paint,           // a fill, or the body of a line
    Colors,          // a colour source
    Numbers,         // a number or integer source
    Condition,       // a condition or a switch object
    List,            // a class list or symbol collection
    ValueMap,        // a value map or symbol-library key map
    FieldSpectrum,
    Label,           // a contour label object
    Decoration,      // a fault decoration
    Font,            // an OLE font
    Open,            // anything: unknown gets hand out further open objects
};

// Which component a top-level object is.
enum class Kind
{
    None,
    Default,
    ClassBreaks,
    Contour,
    Fault,
    Grid,
    SymbolLibrary,
    AnnotationText,
    AnnotationObject,
    PostedText,
    Thematic,
    Pie,
    FactoryMade,
};

// Value-map modes and condition codes the library writes. Conditions on numbers (0x80000000)
// are 0x80000002 above the first value (alone: above the missing value -99999), 0x80000012 from
// the first up to below the second, 0x8000000A from the first up to the second, 0x8000000C
// from the first up to the second in steps of the step value; 0x80000007 holds for values other than the first;
// 0x20000002 compares text.
constexpr long kModeConstant = 1;
constexpr long kModeField = 0x40000001;
constexpr long kModeFieldDefault = 0x10000001;
constexpr long kModeSpectrum = 0x1000002;
constexpr long kModeSpectrumInterpolated = 0x1000003;
constexpr long kModeFieldSpectrum = 0x20000002;
constexpr long kCodeAboveFirst = static_cast<long>(static_cast<std::int32_t>(0x80000002u));
constexpr long kCodeInRange = static_cast<long>(static_cast<std::int32_t>(0x80000012u));
constexpr long kCodeInLastRange = static_cast<long>(static_cast<std::int32_t>(0x8000000Au));
constexpr long kCodeLevels = static_cast<long>(static_cast<std::int32_t>(0x8000000Cu));
constexpr long kCodeNotFirst = static_cast<long>(static_cast<std::int32_t>(0x80000007u));
constexpr long kCodeTextEquals = 0x20000002;
constexpr long kUnset = -99999;
constexpr long kNone = 0x40000000;

// The unit of a symbol's sizes (its size map and text height), put by name "SizeUnits":
// 6 points and 7 pixels on the output, 0 decimal degrees (lengths turned into degrees at the
// equator's length of a degree), anything else (or nothing) the display's map units.
constexpr DISPID kSymbolSizeUnits = 40;
constexpr long kSizeInPoints = 6;
constexpr long kSizeInPixels = 7;
constexpr long kSizeInDegrees = 0;

struct KindInfo
{
    const char* progId;
    Kind kind;
    std::map<DISPID, Role> children;
    std::vector<std::pair<const char*, DISPID>> names;
    DISPID transform;    // method (six BSTR) -> I4; 0 when none
    DISPID directory;    // method (BSTR)
    DISPID displaySystem; // method (three BSTR) -> I4; 0 when none
};

const std::vector<KindInfo>& Kinds()
{
    static const std::vector<KindInfo> kinds = {
        {"Faldrin.Renderer", Kind::Default, {{5, Role::Symbol}, {7, Role::Symbol}},
         {{"SpectrumFlag", 1}, {"Spline", 2}, {"PartialField", 3}, {"RenderType", 4}, {"Symbol", 5},
          {"ShapeType", 6}, {"PointSymbol", 7}, {"EntityFlag", 8}, {"SetRenderTransform", 9},
          {"SetDataDirectory", 10}, {"SetDisplayCoordSys", 12}},
         9, 10, 12},
        {"ClassBreaksRender.Renderer", Kind::ClassBreaks, {{2, Role::List}},
         {{"RenderType", 1}, {"Classes", 2}, {"ShapeType", 3}, {"Spline", 4}, {"SetRenderTransform", 5},
          {"SetDataDirectory", 6}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         5, 6, 51},
        {"ContourRender.Renderer", Kind::Contour, {{2, Role::List}, {3, Role::Label}, {4, Role::Label}},
         {{"RenderType", 1}, {"Classes", 2}, {"RegularLabels", 3}, {"IndexLabels", 4}, {"ShapeType", 5},
          {"Spline", 6}, {"SetRenderTransform", 7}, {"SetDataDirectory", 8}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         7, 8, 51},
        {"FaultRender.Renderer", Kind::Fault,
         {{2, Role::Symbol}, {3, Role::List}, {4, Role::Decoration}, {5, Role::Decoration}, {6, Role::Decoration}},
         {{"RenderType", 1}, {"FaultSymbol", 2}, {"Classes", 3}, {"NormalDecoration", 4},
          {"ReverseDecoration", 5}, {"OtherDecoration", 6}, {"ShapeType", 7}, {"Spline", 8}, {"EntityFlag", 9},
          {"SetRenderTransform", 10}, {"SetDataDirectory", 11}, {"SetDisplayCoordSys", 51}},
         10, 11, 51},
        {"GridRender.Renderer", Kind::Grid,
         {{2, Role::Colors}, {3, Role::Symbol}, {4, Role::Symbol}, {5, Role::Symbol}, {6, Role::Symbol},
          {7, Role::Symbol}},
         {{"RenderType", 1}, {"SpectrumColors", 2}, {"LineSymbol", 3}, {"MarkerSymbol", 4}, {"ValueLabel", 5},
          {"Grid", 8}, {"SpectrumDisplay", 9}, {"DisplayOn", 10}, {"UseSpectrum", 11}, {"LabelFlag", 12},
          {"DisplayMode", 15}, {"FixedSize", 20}, {"ShapeType", 24}, {"SetDataDirectory", 25}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         0, 25, 51},
        {"SymbolLibraryRender.Renderer", Kind::SymbolLibrary, {{4, Role::ValueMap}, {5, Role::List}},
         {{"RenderType", 1}, {"SymbolSize", 2}, {"ReplacementColor", 3}, {"KeyMap", 4}, {"Symbols", 5},
          {"ShapeType", 6}, {"EntityFlag", 7}, {"SetRenderTransform", 8}, {"SetDataDirectory", 9}, {"SetDisplayCoordSys", 51}},
         8, 9, 51},
        {"AnnotationTextRender.Renderer", Kind::AnnotationText, {{2, Role::Symbol}},
         {{"RenderType", 1}, {"TextSymbol", 2}, {"ShapeType", 3}, {"SetRenderTransform", 4},
          {"SetDataDirectory", 5}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         4, 5, 51},
        {"AnnotationObjectRender.Renderer", Kind::AnnotationObject, {},
         {{"RenderType", 1}, {"ShapeType", 2}, {"SetRenderTransform", 3}, {"SetDataDirectory", 4}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}}, 3, 4, 51},
        {"PostedTextRender.Renderer", Kind::PostedText, {{2, Role::List}, {3, Role::ValueMap}},
         {{"RenderType", 1}, {"Symbols", 2}, {"ValueMap", 3}, {"ShapeType", 4}, {"SetRenderTransform", 5},
          {"SetDataDirectory", 6}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         5, 6, 51},
        {"ThematicRender.Renderer", Kind::Thematic,
         {{2, Role::FieldSpectrum}, {3, Role::ValueMap}, {4, Role::List}},
         {{"RenderType", 1}, {"FieldSpectrum", 2}, {"ValueMap", 3}, {"Symbols", 4}, {"ShapeType", 5},
          {"Spline", 6}, {"SetRenderTransform", 7}, {"SetDataDirectory", 8}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         7, 8, 51},
        {"Faldrin.PieRenderer", Kind::Pie, {{8, Role::List}},
         {{"SizingMode", 1}, {"PieStyle", 2}, {"Size", 3}, {"StartAngle", 4}, {"EndAngle", 5}, {"RenderType", 6},
          {"ShapeType", 7}, {"WedgeSymbols", 8}, {"FurtherFlag", 9}, {"SetDataDirectory", 10},
          {"SetRenderTransform", 11}},
         11, 10, 0},
    };
    return kinds;
}

// The renderers the factory makes (they have no ProgID of their own).
const KindInfo& FactoryMadeInfo()
{
    static const KindInfo info{"Faldrin.FactoryRenderer", Kind::FactoryMade, {},
                               {{"Type", 101}, {"ExtendedSetup", 102}, {"SetDisplayCoordSys", 103}},
                               9, 10, 12};
    return info;
}

// Sub-objects of each role, by DISPID.
std::map<DISPID, Role> ChildrenOf(Role role)
{
    switch (role) {
    case Role::Symbol:
        return {{15, Role::Condition}, {16, Role::Numbers}, {17, Role::Numbers}, {18, Role::Paint},
                {19, Role::Line}, {20, Role::Condition}, {22, Role::Condition}, {23, Role::Condition},
                {24, Role::Colors}, {25, Role::Numbers}, {kSymbolColor, Role::Colors}, {27, Role::Numbers},
                {28, Role::Numbers}, {29, Role::Numbers}, {30, Role::Numbers}, {31, Role::Numbers},
                {32, Role::Numbers}, {33, Role::Numbers}};
    case Role::Line:
        return {{2, Role::Paint}, {4, Role::Numbers}};
    case Role::Paint:
        return {{3, Role::Colors}, {4, Role::Colors}, {5, Role::Numbers}};
    case Role::Label:
        return {{2, Role::Symbol}, {3, Role::Numbers}};
    case Role::Decoration:
        return {{3, Role::Numbers}, {4, Role::Numbers}, {5, Role::Symbol}, {6, Role::Symbol}};
    default:
        return {};
    }
}

std::string TextOf(const VARIANT& value)
{
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return {};
    COleVariant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        return {};
    return text.GetText().str();
}

bool NumberOf(const VARIANT& value, double& number)
{
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return false;
    COleVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_R8)))
        return false;
    number = converted.dblVal;
    return true;
}

void Return(VARIANT* result, const COleVariant& value)
{
    if (result)
        VariantCopy(result, &value);
}

class CServerObject;

// The pictures of symbols, read once for a drawing by file name (a file that cannot be read is
// kept as null), and deleted when the drawing ends.
class PictureCache
{
public:
    PictureCache() = default;
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;
    ~PictureCache() { Clear(); }

    HENHMETAFILE Get(const std::string& file)
    {
        auto [it, added] = m_pictures.try_emplace(file, nullptr);
        if (added)
            it->second = GetEnhMetaFile(file.c_str());
        return it->second;
    }
    void Clear()
    {
        for (const auto& [file, picture] : m_pictures)
            if (picture)
                DeleteEnhMetaFile(picture);
        m_pictures.clear();
    }

private:
    std::map<std::string, HENHMETAFILE> m_pictures;
};

// What drawing one feature needs.
struct PaintContext
{
    CDC& dc;
    const mo::FeatureView& view;
    int kind; // 0 points, 1 lines, 2 areas
    const mo::FeatureRecord& record;
    const CServerObject* top; // the top-level component drawing
};

class CServerObject final : public CRecordingDispatch, public mo::IMoFeatureRenderer
{
public:
    using Shape = mo::Shape;

    CServerObject(const char* className, Role role, const KindInfo* info) : CRecordingDispatch(className), m_role(role)
    {
        m_kind = info ? info->kind : Kind::None;
        m_children = info ? info->children : ChildrenOf(role);
        if (role == Role::Open)
            SetAcceptAnyName(true);
        if (info)
            for (const auto& [name, dispid] : info->names)
                DefineName(name, dispid);
        if (role == Role::Symbol)
            DefineName("SizeUnits", kSymbolSizeUnits);
        for (const auto& entry : m_children)
            ServeChild(entry.first, true);
        SetupMethods(info);
    }

    // --- Tree access (drawing reads, never makes) -------------------------------------------
    const CServerObject* Find(DISPID dispid) const
    {
        auto it = m_made.find(dispid);
        return it == m_made.end() ? nullptr : it->second;
    }
    long Long(DISPID dispid, long fallback) const
    {
        double number = 0.0;
        return NumberOf(GetProperty(dispid), number) ? AsLong(std::round(number)).value_or(fallback) : fallback;
    }
    double Double(DISPID dispid, double fallback) const
    {
        double number = 0.0;
        return NumberOf(GetProperty(dispid), number) ? number : fallback;
    }
    std::string Text(DISPID dispid) const { return TextOf(GetProperty(dispid)); }
    bool Has(DISPID dispid) const { return HasProperty(dispid); }
    /// A number by the object's number format (DISPID 5 of text symbols); none without one or
    /// when the format is refused (reported once per format).
    std::optional<std::string> NumberText(double value) const
    {
        return m_numberFormat.Format(Text(kSymbolNumberFormat), value);
    }

    struct Entry
    {
        COleVariant key;
        std::string text;             // the key as text, converted once for every feature
        std::optional<double> number; // the key as a number; none when it is not one
        double value = 0.0;
        double high = 0.0; // field-spectrum ranges
    };
    const std::vector<Entry>& Entries() const { return m_entries; }
    /// The entries with numeric keys as (key, value), sorted: the stops of a colour spectrum.
    const std::vector<std::pair<double, double>>& Stops() const { return m_stops; }
    const std::vector<CServerObject*>& Items() const { return m_items; }
    Role GetRole() const { return m_role; }
    Kind GetKind() const { return m_kind; }

    // --- IUnknown ---------------------------------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == mo::IID_IMoFeatureRenderer && (m_role == Role::Renderer || m_kind == Kind::Pie)) {
            *object = static_cast<mo::IMoFeatureRenderer*>(this);
            AddRef();
            return S_OK;
        }
        return CRecordingDispatch::QueryInterface(riid, object);
    }
    using CRecordingDispatch::QueryInterface;

    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override
    {
        // Open objects hand out a further open object for every get they hold nothing for.
        if (m_role == Role::Open && (flags & DISPATCH_PROPERTYGET) &&
            !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && (!params || params->cArgs == 0) &&
            !HasProperty(dispid) && !m_children.count(dispid)) {
            m_children[dispid] = Role::Open;
            ServeChild(dispid, false);
        }
        return CRecordingDispatch::Invoke(dispid, riid, lcid, flags, params, result, excepInfo, argErr);
    }

    // --- IMoFeatureRenderer ---------------------------------------------------------------------
    std::vector<std::string> FeatureFields() override;
    void BeginFeatures(CDC&, int kind, const mo::FeatureView& view) override
    {
        m_layerKind = kind;
        m_view = view;
        m_pictures.Clear();
    }
    void DrawFeature(CDC& dc, const Shape& shape, const mo::FeatureRecord& record,
                     const mo::FeatureView& view) override;
    void EndFeatures(CDC& dc) override
    {
        DrawDrawingObjects(dc);
        m_pictures.Clear();
    }
    /// The picture in a file, read at its first use in the current drawing; null when the
    /// file cannot be read.
    HENHMETAFILE Picture(const std::string& file) const { return m_pictures.Get(file); }

    /// The render type a factory made this renderer for.
    short m_factoryType = 0;
    /// The entity type of the description a factory-made renderer was set up with.
    long m_typeKey = 0;

    /// Annotation objects (factory-made renderers of render type 18) draw the drawing objects
    /// their folder keeps for their entity type, after the layer's features.
    static constexpr short kAnnotationObjects = 18;
    bool DrawsDrawingObjects() const { return m_kind == Kind::FactoryMade && m_factoryType == kAnnotationObjects; }
    void DrawDrawingObjects(CDC& dc)
    {
        if (!DrawsDrawingObjects())
            return;
        const DrawingObjectPainter painter = PainterOf(Text(1000), m_typeKey);
        if (!painter)
            return;
        const mo::FeatureView view = m_view;
        painter(dc, [this, &view](double x, double y, POINT& pixel) {
            if (m_transform && !m_transform->Transform(1, &x, &y))
                return false;
            const double px = view.X(x), py = view.Y(y);
            if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e9 || std::fabs(py) > 1e9)
                return false;
            pixel = POINT{static_cast<LONG>(std::lround(px)), static_cast<LONG>(std::lround(py))};
            return true;
        });
    }

private:
    ~CServerObject() override
    {
        for (auto& [dispid, child] : m_made)
            child->Release();
        for (CServerObject* item : m_items)
            item->Release();
    }

    /// Gets of dispid answer its sub-object (made on the first); puts fail when refusePuts.
    void ServeChild(DISPID dispid, bool refusePuts)
    {
        OnCall(dispid, [this, dispid, refusePuts](CRecordingDispatch&, const Call& call, DISPPARAMS*, VARIANT* result,
                                                  EXCEPINFO*) -> HRESULT {
            if (refusePuts && (call.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
                return DISP_E_MEMBERNOTFOUND;
            IDispatch* child = Child(dispid);
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = child;
                child->AddRef();
            }
            return S_OK;
        });
    }

    CServerObject* Child(DISPID dispid)
    {
        auto it = m_made.find(dispid);
        if (it != m_made.end())
            return it->second;
        const Role role = m_children.count(dispid) ? m_children[dispid] : Role::Open;
        CString name = ClassName();
        name.AppendFormat(".%ld", static_cast<long>(dispid));
        auto* child = new CServerObject(name, role, nullptr);
        m_made[dispid] = child;
        return child;
    }

    void SetupMethods(const KindInfo* info);
    void CollectFields(std::set<std::string>& fields) const;
    /// Draws the nodes, lines and labels of the grid of the grid property, or of the mesh the
    /// record defines; false when there is neither.
    bool DrawGridMesh(const PaintContext& ctx, const Shape& shape) const;
    /// The pixel of a map point, through the render-time transform when there is one.
    bool ToPixel(const PaintContext& ctx, double x, double y, POINT& pixel) const
    {
        if (m_transform && !m_transform->Transform(1, &x, &y))
            return false;
        pixel = POINT{static_cast<LONG>(std::lround(ctx.view.X(x))), static_cast<LONG>(std::lround(ctx.view.Y(y)))};
        return true;
    }
    /// Makes the render-time transform from the kept records; false when either system's
    /// WKT is not understood.
    bool MakeTransform()
    {
        m_transform.reset();
        OGRSpatialReference storage;
        OGRSpatialReference display;
        if (storage.importFromWkt(m_transformRecords[1].c_str()) != OGRERR_NONE ||
            display.importFromWkt(m_transformRecords[4].c_str()) != OGRERR_NONE)
            return false;
        storage.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        display.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        m_transform.reset(OGRCreateCoordinateTransformation(&storage, &display));
        return m_transform != nullptr;
    }

public:
    bool TransformsFeatures() override { return m_transform != nullptr; }

private:
    struct TransformDeleter
    {
        void operator()(OGRCoordinateTransformation* transform) const
        {
            OGRCoordinateTransformation::DestroyCT(transform);
        }
    };
    std::vector<std::string> m_transformRecords;
    std::unique_ptr<OGRCoordinateTransformation, TransformDeleter> m_transform;

    Role m_role;
    Kind m_kind = Kind::None;
    int m_layerKind = 0;
    mo::FeatureView m_view;
    std::map<DISPID, Role> m_children;
    std::map<DISPID, CServerObject*> m_made; // owned references
    std::vector<CServerObject*> m_items;     // list items, owned references
    std::vector<Entry> m_entries;            // map entries
    mutable PictureCache m_pictures;         // of the current drawing
    mutable CNumberFormatCheck m_numberFormat; // the last number format checked
    std::vector<std::pair<double, double>> m_stops; // follows m_entries: see Stops()

    /// Adds an entry (its key converted here, once) and answers its index.
    HRESULT AddEntry(Entry entry, VARIANT* result)
    {
        entry.text = TextOf(entry.key);
        double number = 0.0;
        if (NumberOf(entry.key, number)) {
            entry.number = number;
            const std::pair<double, double> stop{number, entry.value};
            m_stops.insert(std::upper_bound(m_stops.begin(), m_stops.end(), stop), stop);
        }
        m_entries.push_back(std::move(entry));
        Return(result, COleVariant(static_cast<long>(m_entries.size() - 1)));
        return S_OK;
    }
    /// An entry with the key and value of a call's first two arguments (further ones are not
    /// drawn with).
    static Entry Keyed(const Call& call)
    {
        Entry entry;
        if (call.args.size() >= 1)
            entry.key = call.args[0];
        if (call.args.size() >= 2)
            NumberOf(call.args[1], entry.value);
        return entry;
    }
    void ClearEntries()
    {
        m_entries.clear();
        m_stops.clear();
    }
};

// A method that only answers a value.
CRecordingDispatch::Handler Answer(const COleVariant& value)
{
    return [value](CRecordingDispatch&, const CRecordingDispatch::Call&, DISPPARAMS*, VARIANT* result,
                   EXCEPINFO*) -> HRESULT {
        Return(result, value);
        return S_OK;
    };
}

void CServerObject::SetupMethods(const KindInfo* info)
{
    using Call = CRecordingDispatch::Call;
    auto method = [this](DISPID dispid, std::function<HRESULT(const Call&, VARIANT*)> body) {
        OnCall(dispid, [body](CRecordingDispatch&, const Call& call, DISPPARAMS*, VARIANT* result,
                              EXCEPINFO*) -> HRESULT { return body(call, result); });
    };
    // The pie component answers any name (its wedge symbols are reached by many), but draws
    // and keeps its transform and folder as every top-level component does.
    if (m_role == Role::Renderer || m_kind == Kind::Pie) {
        // Members the group renderer and the sheets look up by name.
        DefineName("GetORVRenderer", 100);
        method(100, [this](const Call&, VARIANT* result) {
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = this;
                AddRef();
            }
            return S_OK;
        });
        if (info && info->transform)
            method(info->transform, [this](const Call& call, VARIANT* result) {
                // Storage name, WKT and unit, then the display system's: kept for drawing.
                long code = 0;
                m_transformRecords.clear();
                for (const COleVariant& arg : call.args)
                    m_transformRecords.push_back(TextOf(arg));
                if (m_transformRecords.size() != 6 || !MakeTransform())
                    code = 1;
                Return(result, COleVariant(code));
                return S_OK;
            });
        if (info && info->displaySystem)
            OnCall(info->displaySystem, Answer(COleVariant(0L)));
        if (info && info->directory)
            method(info->directory, [this](const Call& call, VARIANT*) {
                if (!call.args.empty())
                    SetProperty(1000, call.args[0]); // the data folder, kept for drawing
                return S_OK;
            });
        if (m_kind == Kind::FactoryMade) {
            method(101, [this](const Call&, VARIANT* result) {
                if (result) {
                    result->vt = VT_I2;
                    result->iVal = m_factoryType;
                }
                return S_OK;
            });
            method(102, [this](const Call& call, VARIANT* result) {
                if (const long typeKey = call.args.empty() ? 0 : TypeKeyOf(call.args[0]))
                    m_typeKey = typeKey;
                if (result) {
                    result->vt = VT_BOOL;
                    result->boolVal = call.args.size() == 2 ? VARIANT_TRUE : VARIANT_FALSE;
                }
                return S_OK;
            });
            OnCall(103, Answer(COleVariant(0L)));
            // Set-up with the entity description and the render type: the renderer is ready.
            method(11, [this](const Call& call, VARIANT* result) {
                if (call.args.size() == 2) {
                    double type = 0.0;
                    if (NumberOf(call.args[1], type))
                        m_factoryType = static_cast<short>(type);
                    m_typeKey = TypeKeyOf(call.args[0]);
                }
                if (result) {
                    result->vt = VT_BOOL;
                    result->boolVal = call.args.size() == 2 ? VARIANT_TRUE : VARIANT_FALSE;
                }
                return S_OK;
            });
        }
        return;
    }
    switch (m_role) {
    case Role::Factory:
        DefineName("CreateRenderer", 1);
        method(1, [](const Call& call, VARIANT* result) {
            auto* made = new CServerObject(FactoryMadeInfo().progId, Role::Renderer, &FactoryMadeInfo());
            double type = 0.0;
            if (call.args.size() >= 2 && NumberOf(call.args[1], type))
                made->m_factoryType = static_cast<short>(type);
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = made;
            } else {
                made->Release();
            }
            return S_OK;
        });
        break;
    case Role::List:
        method(1, [this](const Call&, VARIANT* result) {
            Return(result, COleVariant(static_cast<long>(m_items.size())));
            return S_OK;
        });
        method(2, [this](const Call&, VARIANT* result) {
            CString name = ClassName();
            name.AppendFormat("[%ld]", static_cast<long>(m_items.size()));
            m_items.push_back(new CServerObject(name, Role::Symbol, nullptr));
            Return(result, COleVariant(static_cast<long>(m_items.size() - 1)));
            return S_OK;
        });
        method(0, [this](const Call& call, VARIANT* result) {
            double index = -1.0;
            if (call.args.empty() || !NumberOf(call.args[0], index) || index < 0 ||
                index >= static_cast<double>(m_items.size()))
                return DISP_E_BADINDEX;
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = m_items[static_cast<size_t>(index)];
                result->pdispVal->AddRef();
            }
            return S_OK;
        });
        break;
    case Role::Colors:
    case Role::Numbers:
    case Role::ValueMap:
    case Role::FieldSpectrum: {
        auto clearMethod = [this, &method](DISPID dispid) {
            method(dispid, [this](const Call&, VARIANT*) {
                ClearEntries();
                return S_OK;
            });
        };
        auto addMethod = [this, &method](DISPID dispid, Entry (*make)(const Call&)) {
            method(dispid, [this, make](const Call& call, VARIANT* result) { return AddEntry(make(call), result); });
        };
        if (m_role == Role::Colors || m_role == Role::Numbers) {
            clearMethod(m_role == Role::Colors ? 11 : 7);
            addMethod(m_role == Role::Colors ? 9 : 5, &Keyed);
        } else if (m_role == Role::ValueMap) {
            clearMethod(6);
            // 4 text keys, 5 whole-number keys, 7 text keys with a further value, 8 keys that are
            // not whole numbers (kept as doubles, so 1.2 and 1.7 are two classes).
            for (DISPID add : {4, 5, 7, 8})
                addMethod(add, &Keyed);
        } else {
            clearMethod(6);
            // A numeric range (low, high, colour) or a text value (text, colour, further value).
            addMethod(3, [](const Call& call) {
                Entry entry;
                if (call.args.size() >= 3) {
                    entry.key = call.args[0];
                    NumberOf(call.args[1], entry.high);
                    NumberOf(call.args[2], entry.value);
                }
                return entry;
            });
            addMethod(4, [](const Call& call) { return call.args.size() >= 2 ? Keyed(call) : Entry{}; });
        }
        break;
    }
    case Role::Paint:
        // The size of an 8 x 8 pattern.
        OnCall(7, Answer(COleVariant(1L)));
        break;
    case Role::Font:
        for (const auto& [name, dispid] : std::vector<std::pair<const char*, DISPID>>{
                 {"Name", 0}, {"Size", 2}, {"Bold", 3}, {"Italic", 4}, {"Underline", 5}, {"Strikethrough", 6},
                 {"Weight", 7}, {"Charset", 8}})
            DefineName(name, dispid);
        break;
    default:
        break;
    }
}

// --- Reading values per feature -------------------------------------------------------------------

bool IsColor(double value)
{
    const long color = AsLong(value).value_or(kUnset);
    return color != kUnset && color != kNone && color >= 0 && color <= 0xFFFFFF;
}

// A colour from a field spectrum of the top-level component (thematic classes coloured by a
// second scale).
std::optional<COLORREF> FieldSpectrumColor(const PaintContext& ctx)
{
    const CServerObject* spectrum = ctx.top ? ctx.top->Find(2) : nullptr;
    if (!spectrum || spectrum->GetRole() != Role::FieldSpectrum)
        return std::nullopt;
    const std::string field = spectrum->Text(1);
    const bool textKeyed = spectrum->Long(2, 0) != 0;
    for (const CServerObject::Entry& entry : spectrum->Entries()) {
        if (textKeyed) {
            if (strcasecmp(entry.text.c_str(), ctx.record.Text(field).c_str()) == 0 && IsColor(entry.value))
                return static_cast<COLORREF>(entry.value);
            continue;
        }
        double value = 0.0;
        if (ctx.record.Number(field, value) && entry.number && value >= *entry.number && value <= entry.high &&
            IsColor(entry.value))
            return static_cast<COLORREF>(entry.value);
    }
    return std::nullopt;
}

std::optional<COLORREF> ColorOf(const CServerObject* colors, const PaintContext& ctx)
{
    if (!colors)
        return std::nullopt;
    const long mode = colors->Long(7, kModeConstant);
    const auto& entries = colors->Entries();
    if (mode == kModeFieldSpectrum) {
        // Values the field spectrum does not list keep the symbol's own colour.
        if (const std::optional<COLORREF> spectral = FieldSpectrumColor(ctx))
            return spectral;
        if (entries.empty() || !IsColor(entries.front().value))
            return std::nullopt;
        return static_cast<COLORREF>(entries.front().value);
    }
    const std::string field = colors->Text(1);
    if (mode == kModeSpectrum || mode == kModeSpectrumInterpolated) {
        double value = 0.0;
        if (entries.empty() || !ctx.record.Number(field, value))
            return std::nullopt;
        const auto& stops = colors->Stops();
        if (stops.empty())
            return std::nullopt;
        double color = 0.0;
        if (value < stops.front().first)
            color = colors->Has(2) ? colors->Double(2, stops.front().second) : stops.front().second;
        else if (value > stops.back().first)
            color = colors->Has(3) ? colors->Double(3, stops.back().second) : stops.back().second;
        else {
            size_t i = 0;
            while (i + 1 < stops.size() && stops[i + 1].first <= value)
                ++i;
            color = stops[i].second;
            if (mode == kModeSpectrumInterpolated && i + 1 < stops.size() && IsColor(stops[i].second) &&
                IsColor(stops[i + 1].second)) {
                const double t = (value - stops[i].first) / (stops[i + 1].first - stops[i].first);
                const auto a = static_cast<COLORREF>(stops[i].second);
                const auto b = static_cast<COLORREF>(stops[i + 1].second);
                auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
                return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                           mix(GetBValue(a), GetBValue(b)));
            }
        }
        return IsColor(color) ? std::optional<COLORREF>(static_cast<COLORREF>(color)) : std::nullopt;
    }
    if ((mode == kModeField || mode == kModeFieldDefault || mode == kNone) && !field.empty()) {
        double value = 0.0;
        if (ctx.record.Number(field, value) && IsColor(value))
            return static_cast<COLORREF>(value);
    }
    if (entries.empty() || !IsColor(entries.front().value))
        return std::nullopt;
    return static_cast<COLORREF>(entries.front().value);
}

std::optional<double> NumberFrom(const CServerObject* numbers, const PaintContext& ctx)
{
    if (!numbers)
        return std::nullopt;
    const long mode = numbers->Long(3, kModeConstant);
    const std::string field = numbers->Text(1);
    if ((mode == kModeField || mode == kModeFieldDefault) && !field.empty()) {
        double value = 0.0;
        if (ctx.record.Number(field, value) && value != kUnset)
            return value;
    }
    if (numbers->Entries().empty())
        return std::nullopt;
    return numbers->Entries().front().value;
}

bool Matches(const CServerObject* condition, const PaintContext& ctx)
{
    if (!condition)
        return true;
    const long code = condition->Long(kConditionCode, 0);
    const std::string field = condition->Text(kConditionField);
    if (code == 0 || code == 1 || field.empty())
        return true;
    if (code == kCodeTextEquals)
        return strcasecmp(ctx.record.Text(field).c_str(), condition->Text(kConditionFirst).c_str()) == 0;
    double value = 0.0;
    const bool has = ctx.record.Number(field, value);
    const double first = condition->Double(kConditionFirst, 0.0);
    const double second = condition->Double(kConditionSecond, 0.0);
    switch (code) {
    case kCodeAboveFirst:
        return has && value > first;
    case kCodeInRange:
        return has && value >= first && value < second;
    case kCodeInLastRange:
        return has && value >= first && value <= second;
    case kCodeLevels: {
        if (!has || value < first || value > second)
            return false;
        const double step = condition->Double(kConditionStep, 0.0);
        if (step <= 0.0)
            return value == first;
        const double steps = (value - first) / step;
        return std::fabs(steps - std::round(steps)) < 1e-6;
    }
    case kCodeNotFirst:
        return has && value != first;
    default:
        return true;
    }
}

// --- Painting ---------------------------------------------------------------------------------------

int ToPixels(double mapLength, const PaintContext& ctx, int fallback, int low, int high)
{
    if (!(mapLength > 0.0))
        return fallback;
    const double pixels = mapLength * ctx.view.scale;
    if (std::isnan(pixels))
        return fallback;
    return static_cast<int>(std::lround(std::clamp(pixels, static_cast<double>(low), static_cast<double>(high))));
}

// Metres in a degree of latitude on the WGS 84 ellipsoid at latitude degrees: the
// north-south length that one degree of a geographic display shows there.
double MeridianDegreeMeters(double latitude)
{
    constexpr double a = 6378137.0, e2 = 0.00669437999014, pi = 3.14159265358979323846;
    const double s = std::sin(std::clamp(latitude, -90.0, 90.0) * pi / 180.0);
    return a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5) * pi / 180.0;
}

// The pixels a symbol's size (or text height) covers, by the symbol's size unit: points at
// the output's resolution, pixels as they are, map units through the view's scale. Degrees
// that the library measured at the equator are measured at the latitude of the view's centre,
// so that a symbol keeps its length on a geographic display wherever the map is.
int SymbolPixels(const PaintContext& ctx, const CServerObject* symbol, double size, int fallback, int low, int high)
{
    if (size <= 0.0)
        return fallback;
    double pixels = size * ctx.view.scale;
    switch (symbol->Long(kSymbolSizeUnits, -1)) {
    case kSizeInPoints: {
        const int dpi = ctx.dc.GetDeviceCaps(LOGPIXELSY);
        pixels = size * (dpi > 0 ? dpi : 96) / 72.0;
        break;
    }
    case kSizeInPixels:
        pixels = size;
        break;
    case kSizeInDegrees: {
        RECT box{};
        ctx.dc.GetClipBox(&box);
        const double centreY = ctx.view.top - ((box.top + box.bottom) / 2.0 - ctx.view.offsetY) / ctx.view.scale;
        constexpr double kEquatorDegreeMeters = 111319.49079327357;
        pixels *= kEquatorDegreeMeters / MeridianDegreeMeters(centreY);
        break;
    }
    default:
        break;
    }
    return std::clamp(static_cast<int>(std::lround(pixels)), low, high);
}

POINT Pixel(const PaintContext& ctx, const mo::Point& p)
{
    return POINT{static_cast<LONG>(std::lround(ctx.view.X(p.x))), static_cast<LONG>(std::lround(ctx.view.Y(p.y)))};
}

// The pen of a line object; false for no line.
bool MakePen(const CServerObject* line, const PaintContext& ctx, CPen& pen, std::optional<COLORREF> color = {})
{
    if (!line)
        return false;
    const long style = line->Long(kLineStyle, 0);
    if (style == PS_NULL)
        return false;
    const CServerObject* paint = line->Find(kLineBody);
    if (!color)
        color = ColorOf(paint ? paint->Find(3) : nullptr, ctx);
    if (!color)
        return false;
    const std::optional<double> width = NumberFrom(line->Find(kLineWidth), ctx);
    const int pixels = std::clamp(static_cast<int>(std::lround(width.value_or(1.0))), 1, 64);
    pen.CreatePen(style >= 0 && style <= 4 ? static_cast<int>(style) : PS_SOLID, pixels, *color);
    return true;
}

// The brush of a fill object; false for no fill.
bool MakeBrush(const CServerObject* fill, const PaintContext& ctx, CBrush& brush, std::optional<COLORREF> color = {})
{
    if (!fill)
        return false;
    const long kind = fill->Long(kFillStyle, 0);
    if (kind == 1)
        return false;
    if (!color)
        color = ColorOf(fill->Find(kFillFore), ctx);
    if (!color)
        return false;
    if (kind == 2)
        brush.CreateHatchBrush(static_cast<int>(std::clamp(fill->Long(kFillHatch, 0), 0L, 5L)), *color);
    else
        brush.CreateSolidBrush(*color);
    return true;
}

void DrawParts(const PaintContext& ctx, const mo::Shape& shape, CPen* pen, CBrush* brush)
{
    std::vector<POINT> points;
    std::vector<INT> counts;
    for (const mo::Points& part : shape.Parts()) {
        if (part.empty())
            continue;
        for (const mo::Point& p : part)
            points.push_back(Pixel(ctx, p));
        counts.push_back(static_cast<INT>(part.size()));
    }
    if (points.empty())
        return;
    CPen* oldPen = pen ? ctx.dc.SelectObject(pen) : nullptr;
    CGdiObject* oldNullPen = pen ? nullptr : ctx.dc.SelectStockObject(NULL_PEN);
    if (ctx.kind == 2 && brush) {
        CBrush* oldBrush = ctx.dc.SelectObject(brush);
        ctx.dc.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()));
        ctx.dc.SelectObject(oldBrush);
    } else if (pen) {
        std::vector<POINT> ring;
        const POINT* run = points.data();
        for (INT count : counts) {
            if (ctx.kind == 2) {
                ring.assign(run, run + count);
                ring.push_back(ring.front()); // rings close
                ctx.dc.Polyline(ring.data(), static_cast<int>(ring.size()));
            } else {
                ctx.dc.Polyline(run, static_cast<int>(count));
            }
            run += count;
        }
    }
    if (oldPen)
        ctx.dc.SelectObject(oldPen);
    if (oldNullPen)
        ctx.dc.SelectObject(oldNullPen);
}

// Where a point symbol or a text goes on a shape.
mo::Point Anchor(const mo::Shape& shape)
{
    if (shape.Parts().empty() || shape.Parts().front().empty())
        return {};
    if (shape.Type() == 21)
        return shape.Parts().front().front();
    return shape.Centroid();
}

void DrawMarker(const PaintContext& ctx, const CServerObject* symbol, POINT p, std::optional<COLORREF> color)
{
    const int size = SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 7, 3, 200);
    const int half = size / 2;
    CPen pen;
    CBrush brush;
    const bool hasPen = MakePen(symbol->Find(kSymbolLine), ctx, pen);
    const bool hasBrush = MakeBrush(symbol->Find(kSymbolFill), ctx, brush, color);
    if (!hasPen && !hasBrush) {
        if (!color)
            return; // a marker without any colour is not seen
        brush.CreateSolidBrush(*color);
    }
    CPen* oldPen = hasPen ? ctx.dc.SelectObject(&pen) : nullptr;
    CGdiObject* oldNullPen = hasPen ? nullptr : ctx.dc.SelectStockObject(NULL_PEN);
    CBrush* oldBrush = (hasBrush || !hasPen) ? ctx.dc.SelectObject(&brush) : nullptr;
    CGdiObject* oldNullBrush = oldBrush ? nullptr : ctx.dc.SelectStockObject(NULL_BRUSH);
    // Marker codes of the components: squares, triangles and crosses by their families,
    // circles for the rest.
    switch (symbol->Long(kSymbolMarkerStyle, 5)) {
    case 2:
    case 10:
    case 12: {
        ctx.dc.Rectangle(p.x - half, p.y - half, p.x + half + 1, p.y + half + 1);
        break;
    }
    case 3:
    case 11: {
        const POINT triangle[3] = {{p.x, p.y - half}, {p.x + half, p.y + half}, {p.x - half, p.y + half}};
        ctx.dc.Polygon(triangle, 3);
        break;
    }
    case 4:
    case 13: {
        CPen crossPen(PS_SOLID, 1, color.value_or(RGB(0, 0, 0)));
        CPen* before = ctx.dc.SelectObject(&crossPen);
        ctx.dc.MoveTo(p.x - half, p.y);
        ctx.dc.LineTo(p.x + half + 1, p.y);
        ctx.dc.MoveTo(p.x, p.y - half);
        ctx.dc.LineTo(p.x, p.y + half + 1);
        ctx.dc.SelectObject(before);
        break;
    }
    default:
        ctx.dc.Ellipse(p.x - half, p.y - half, p.x + half + 1, p.y + half + 1);
        break;
    }
    if (oldBrush)
        ctx.dc.SelectObject(oldBrush);
    if (oldNullBrush)
        ctx.dc.SelectObject(oldNullBrush);
    if (oldPen)
        ctx.dc.SelectObject(oldPen);
    if (oldNullPen)
        ctx.dc.SelectObject(oldNullPen);
}

// Text justification codes as the text attributes hold them: the low word the horizontal
// code, the high word the vertical one.
constexpr long kJustifyLeft = 0, kJustifyRight = 2, kJustifyCentre = 6;
constexpr long kJustifyTop = 0, kJustifyMiddle = 6, kJustifyBottom = 8;

// The justification of a text symbol's record (its justification field); none when the symbol
// names no field or the record holds no number there.
std::optional<long> JustificationOf(const PaintContext& ctx, const CServerObject* symbol)
{
    const std::string field = symbol->Text(kSymbolJustField);
    double value = 0.0;
    if (field.empty() || !ctx.record.Number(field, value))
        return std::nullopt;
    const std::optional<long> code = AsLong(value);
    if (!code)
        return std::nullopt;
    return static_cast<long>(static_cast<std::uint32_t>(*code));
}

// Draws a text at p. A justification places the text's left edge, right edge or middle and its
// top, bottom or middle at p (rotating with the text); without one, or with codes outside those
// lists, the text is centred on its baseline.
void DrawSymbolText(const PaintContext& ctx, const CServerObject* symbol, const std::string& text, POINT p,
                    std::optional<long> justification = std::nullopt)
{
    if (text.empty())
        return;
    std::optional<COLORREF> color = ColorOf(symbol->Find(kSymbolColor), ctx);
    // Contour and fault labels carry their text colour in their fill.
    if (!symbol->Find(kSymbolColor))
        if (const CServerObject* fill = symbol->Find(kSymbolFill))
            color = ColorOf(fill->Find(kFillFore), ctx);
    const double height = NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0);
    // A record's own height is a map length; the symbol's unit is that of its default height.
    const CServerObject* heights = symbol->Find(kSymbolSize);
    double recordHeight = 0.0;
    const bool heightOfRecord = heights && !heights->Text(1).empty() &&
                                ctx.record.Number(heights->Text(1), recordHeight) && recordHeight == height;
    const double rotation = NumberFrom(symbol->Find(kSymbolRotation), ctx).value_or(0.0);
    std::string face;
    const std::string faceField = symbol->Text(kSymbolFontField);
    if (!faceField.empty())
        face = ctx.record.Text(faceField);
    double fontSize = 0.0;
    // Held as a COleVariant: a plain VARIANT copy of the answer would give the font's
    // reference back twice.
    const COleVariant fontValue = symbol->GetProperty(12);
    if (fontValue.vt == VT_DISPATCH && fontValue.pdispVal)
        if (CRecordingDispatch* font = CRecordingDispatch::FromIDispatch(fontValue.pdispVal)) {
            if (face.empty())
                face = TextOf(font->GetProperty(0));
            NumberOf(font->GetProperty(2), fontSize);
        }
    if (face.empty())
        face = "DejaVu Sans";
    const int pixels = height > 0.0 ? (heightOfRecord ? ToPixels(height, ctx, 12, 1, 512)
                                                      : SymbolPixels(ctx, symbol, height, 12, 1, 512))
                                    : (fontSize > 0.0 ? static_cast<int>(std::lround(fontSize * 96.0 / 72.0)) : 12);
    // Effects per record: 1 bold, 2 italic, 4 underline, 8 strike-out.
    const long effects = AsLong(NumberFrom(symbol->Find(kSymbolFontStyle), ctx).value_or(0.0)).value_or(0);
    CFont font;
    font.CreateFont(-pixels, 0, static_cast<int>(std::lround(rotation * 10.0)), 0, (effects & 1) ? 700 : 400,
                    (effects & 2) ? 1 : 0, (effects & 4) ? 1 : 0, (effects & 8) ? 1 : 0, 0, 0, 0, 0, 0, face.c_str());
    CFont* oldFont = ctx.dc.SelectObject(&font);
    const COLORREF oldColor = ctx.dc.SetTextColor(color.value_or(RGB(0, 0, 0)));
    const int oldMode = ctx.dc.SetBkMode(TRANSPARENT);
    if (!justification)
        justification = JustificationOf(ctx, symbol);
    UINT horizontal = TA_CENTER;
    UINT vertical = TA_BASELINE;
    bool middle = false;
    if (justification) {
        const long across = *justification & 0xFFFF;
        const long down = (*justification >> 16) & 0xFFFF;
        horizontal = across == kJustifyLeft ? TA_LEFT : across == kJustifyRight ? TA_RIGHT : TA_CENTER;
        if (down == kJustifyTop)
            vertical = TA_TOP;
        else if (down == kJustifyBottom)
            vertical = TA_BOTTOM;
        else if (down == kJustifyMiddle) {
            vertical = TA_TOP;
            middle = true;
        }
    }
    const UINT oldAlign = ctx.dc.SetTextAlign(horizontal | vertical);
    if (middle) {
        TEXTMETRIC metrics{};
        ctx.dc.GetTextMetrics(&metrics);
        const LONG textHeight = metrics.tmHeight > 0 ? metrics.tmHeight : pixels;
        // The top edge half a text height above p, along the text's own up direction.
        const double angle = rotation * 3.14159265358979323846 / 180.0;
        p.x -= static_cast<LONG>(std::lround(std::sin(angle) * textHeight / 2.0));
        p.y -= static_cast<LONG>(std::lround(std::cos(angle) * textHeight / 2.0));
    }
    // A text whose rectangle condition holds gets its background and border (level texts).
    const CServerObject* rect = symbol->Find(kSymbolRectCondition);
    if (rect && rect->Long(kConditionCode, 0) != 0 && !rect->Text(kConditionField).empty() && Matches(rect, ctx) &&
        rotation == 0.0) {
        const CSize extent = ctx.dc.GetTextExtent(text.c_str(), static_cast<int>(text.size()));
        const LONG left = horizontal == TA_LEFT ? p.x : horizontal == TA_RIGHT ? p.x - extent.cx : p.x - extent.cx / 2;
        const LONG top = vertical == TA_TOP ? p.y : vertical == TA_BOTTOM ? p.y - extent.cy : p.y - extent.cy;
        const LONG bottom = vertical == TA_BASELINE ? p.y + extent.cy / 4 : top + extent.cy;
        const RECT box{left - 2, top, left + extent.cx + 2, bottom + 2};
        const CServerObject* fill = symbol->Find(kSymbolFill);
        if (const std::optional<COLORREF> background = ColorOf(fill ? fill->Find(kFillFore) : nullptr, ctx))
            ctx.dc.FillSolidRect(&box, *background);
        const CServerObject* line = symbol->Find(kSymbolLine);
        const CServerObject* body = line ? line->Find(kLineBody) : nullptr;
        if (const std::optional<COLORREF> border = ColorOf(body ? body->Find(3) : nullptr, ctx)) {
            CBrush frame(*border);
            ctx.dc.FrameRect(&box, &frame);
        }
    }
    ctx.dc.TextOut(p.x, p.y, text.c_str(), static_cast<int>(text.size()));
    ctx.dc.SetTextAlign(oldAlign);
    ctx.dc.SetBkMode(oldMode);
    ctx.dc.SetTextColor(oldColor);
    ctx.dc.SelectObject(oldFont);
}

// An 8 x 8 pattern fill (paint kind 3 with its rows): the fore colour where a row's bit is
// set (bit 7 the leftmost pixel, rows and columns counted on the device), the back colour,
// when there is one, elsewhere inside the rings. False when the paint is no pattern.
bool DrawPatternFill(const PaintContext& ctx, const CServerObject* fill, const mo::Shape& shape,
                     std::optional<COLORREF> color)
{
    if (!fill || fill->Long(kFillStyle, 0) != 3)
        return false;
    int rows[8] = {};
    bool any = false;
    for (const auto& call : fill->CallsTo(9)) {
        double row = 0.0;
        double bits = 0.0;
        if ((call.flags & DISPATCH_PROPERTYPUT) && call.args.size() == 2 && NumberOf(call.args[0], row) &&
            NumberOf(call.args[1], bits) && row >= 0.0 && row < 8.0) {
            rows[static_cast<int>(row)] = static_cast<int>(AsLong(bits).value_or(0) & 0xFF);
            any = true;
        }
    }
    const std::optional<COLORREF> fore = color ? color : ColorOf(fill->Find(kFillFore), ctx);
    if (!any || !fore)
        return false;
    std::vector<POINT> points;
    std::vector<INT> counts;
    for (const mo::Points& part : shape.Parts()) {
        if (part.size() < 3)
            continue;
        for (const mo::Point& p : part)
            points.push_back(Pixel(ctx, p));
        counts.push_back(static_cast<INT>(part.size()));
    }
    CRgn region;
    if (counts.empty() ||
        !region.CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int>(counts.size()), ALTERNATE))
        return true;
    if (const std::optional<COLORREF> back = ColorOf(fill->Find(kFillBack), ctx)) {
        CBrush brush(*back);
        ctx.dc.FillRgn(&region, &brush);
    }
    RECT box{};
    region.GetRgnBox(&box);
    for (LONG y = box.top; y < box.bottom; ++y) {
        const int bits = rows[y & 7];
        if (bits == 0)
            continue;
        for (LONG x = box.left; x < box.right; ++x)
            if (((bits >> (7 - (x & 7))) & 1) && region.PtInRegion(x, y))
                ctx.dc.SetPixel(x, y, *fore);
    }
    return true;
}

// --- Grid meshes ------------------------------------------------------------------------------------

// The grid definition fields of a grid record: the first node is the first vertex of its shape.
constexpr const char* kGridFields[] = {"StartRow", "StartCol", "NumRows", "NumCols", "RowSpace", "ColSpace",
                                       "Rotation"};

// The mesh a grid record defines by its fields; false when it defines none.
bool MeshOfRecord(const PaintContext& ctx, const mo::Shape& shape, RenderGridMesh& mesh)
{
    // Counts and spacings are needed; start numbers and rotation have defaults.
    double values[7] = {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 7; ++i)
        if (!ctx.record.Number(kGridFields[i], values[i]) && i >= 2 && i <= 5)
            return false;
    if (shape.Parts().empty() || shape.Parts().front().empty() || !(values[2] >= 1) || !(values[3] >= 1) ||
        !(values[2] * values[3] <= 4.0e6))
        return false;
    const mo::Point origin = shape.Parts().front().front();
    const double rowSpace = values[4], columnSpace = values[5];
    const double angle = values[6] * 3.14159265358979323846 / 180.0;
    mesh.columns = static_cast<long>(values[3]);
    mesh.rows = static_cast<long>(values[2]);
    // Node numbers here count from 1 at the record's start row and column.
    mesh.position = [=](double column, double row, double& x, double& y) {
        const double u = (column - 1.0) * columnSpace;
        const double v = (row - 1.0) * rowSpace;
        x = origin.x + u * std::cos(angle) - v * std::sin(angle);
        y = origin.y + u * std::sin(angle) + v * std::cos(angle);
    };
    mesh.value = nullptr;
    return true;
}

// A value as a grid label: the symbol's number format, or up to six significant digits.
std::string GridLabel(const CServerObject* symbol, double value)
{
    if (std::optional<std::string> text = symbol->NumberText(value))
        return *text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// --- Record-based pies ----------------------------------------------------------------------------

// A size from a wedge's size map for a value: the map's constant, or the value placed on the
// scale between its two entries (linear, by square root so that areas follow the value, or
// logarithmic), kept within the minimum and maximum sizes of limits.
double ScaledSize(const CServerObject* sizes, const CServerObject* limits, double value)
{
    if (!sizes || sizes->Entries().empty())
        return 0.0;
    const auto& entries = sizes->Entries();
    const long mode = sizes->Long(3, kModeConstant);
    double size = entries.front().value;
    if (mode != kModeConstant && entries.size() >= 2 && entries[0].number && entries[1].number &&
        *entries[1].number != *entries[0].number) {
        const double low = *entries[0].number, high = *entries[1].number;
        double t = (value - low) / (high - low);
        if (mode == 5)
            t = std::sqrt(std::max(t, 0.0));
        else if (mode == 4)
            t = low > 0.0 && high > 0.0 && value > 0.0 ? std::log(value / low) / std::log(high / low) : 0.0;
        size = entries[0].value + (entries[1].value - entries[0].value) * std::max(t, 0.0);
    }
    if (limits && limits->Entries().size() >= 2) {
        const auto& bounds = limits->Entries();
        if (bounds[0].number && bounds[1].number && *bounds[1].number > *bounds[0].number)
            size = std::clamp(size, *bounds[0].number, *bounds[1].number);
    }
    return size;
}

// The point of a wedge's edge at an angle in degrees clockwise from 12 o'clock, far out from
// the centre: arcs take only its direction.
POINT EdgeDirection(POINT centre, double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    return POINT{centre.x + static_cast<LONG>(std::lround(10000.0 * std::sin(a))),
                 centre.y - static_cast<LONG>(std::lround(10000.0 * std::cos(a)))};
}

// A pie at a record: one wedge per wedge symbol whose field holds a positive value, each
// taking its share of the record's total between the start and end angles (degrees clockwise
// from 12 o'clock), in symbol order, filled and outlined as its symbol says. With the common
// scale the pie's diameter comes from the total, with each wedge's own scale every wedge has the
// diameter of its own value, otherwise every pie has the constant size.
void DrawRecordPie(const PaintContext& ctx, const CServerObject* pie, const mo::Shape& shape)
{
    const CServerObject* list = pie->Find(8);
    if (!list)
        return;
    struct Piece
    {
        const CServerObject* symbol;
        double value;
    };
    std::vector<Piece> pieces;
    double total = 0.0;
    for (const CServerObject* item : list->Items()) {
        const CServerObject* field = item->Find(32);
        double value = 0.0;
        if (!field || field->Text(1).empty() || !ctx.record.Number(field->Text(1), value) || !(value > 0.0) ||
            !std::isfinite(value))
            continue;
        pieces.push_back({item, value});
        total += value;
    }
    if (pieces.empty())
        return;
    const long sizing = pie->Long(1, 1);
    double span = pie->Double(5, 360.0) - pie->Double(4, 0.0);
    if (span <= 0.0)
        span += 360.0;
    span = std::min(span, 360.0);
    const POINT centre = Pixel(ctx, Anchor(shape));
    double start = pie->Double(4, 0.0);
    const int oldDirection = ctx.dc.SetArcDirection(AD_COUNTERCLOCKWISE);
    for (const Piece& piece : pieces) {
        const double sweep = span * piece.value / total;
        const double diameter = ScaledSize(piece.symbol->Find(30), piece.symbol->Find(31),
                                           sizing == 3 ? piece.value : total);
        const int radius = std::clamp(static_cast<int>(std::lround(diameter * ctx.view.scale / 2.0)), 0, 4000);
        if (radius < 1 || sweep < 0.01) {
            start += sweep;
            continue;
        }
        CPen pen;
        CBrush brush;
        const bool hasPen = MakePen(piece.symbol->Find(kSymbolLine), ctx, pen);
        const bool hasBrush = MakeBrush(piece.symbol->Find(kSymbolFill), ctx, brush);
        CGdiObject* oldPen = hasPen ? ctx.dc.SelectObject(&pen) : ctx.dc.SelectStockObject(NULL_PEN);
        CGdiObject* oldBrush = hasBrush ? ctx.dc.SelectObject(&brush) : ctx.dc.SelectStockObject(HOLLOW_BRUSH);
        // Clockwise from start to start + sweep is counter-clockwise from the far edge back.
        const POINT from = EdgeDirection(centre, start + sweep);
        const POINT to = EdgeDirection(centre, start);
        if (sweep >= 360.0)
            ctx.dc.Ellipse(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
        else
            ctx.dc.Pie(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius, from.x, from.y,
                       to.x, to.y);
        ctx.dc.SelectObject(oldBrush);
        ctx.dc.SelectObject(oldPen);
        start += sweep;
    }
    ctx.dc.SetArcDirection(oldDirection);
}

// Draws a feature with one symbol object; color (when given) replaces the symbol's colours.
void PaintSymbol(const PaintContext& ctx, const CServerObject* symbol, const mo::Shape& shape,
                 std::optional<COLORREF> color = {})
{
    if (!symbol)
        return;
    const long kind = symbol->Long(kSymbolKind, -1);
    if (kind == 2) {
        std::string text = ctx.record.Text(symbol->Text(kSymbolTextField));
        if (text.empty())
            return;
        double number = 0.0;
        if (symbol->Has(kSymbolNumberFormat) && ctx.record.Number(symbol->Text(kSymbolTextField), number))
            if (std::optional<std::string> formatted = symbol->NumberText(number))
                text = *formatted;
        DrawSymbolText(ctx, symbol, text, Pixel(ctx, Anchor(shape)));
        return;
    }
    if (kind == 1) {
        const long character = symbol->Long(kSymbolMarkerStyle, 'x');
        DrawSymbolText(ctx, symbol, std::string(1, static_cast<char>(character)), Pixel(ctx, Anchor(shape)));
        return;
    }
    if (ctx.kind == 0) {
        // Pictures are enhanced metafiles played into the symbol's square; a picture that
        // cannot be read is drawn as a marker of its replacement colour.
        HENHMETAFILE picture = kind == 4 ? ctx.top->Picture(symbol->Text(kSymbolPicture)) : nullptr;
        const int size =
            SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 12, 3, 200);
        for (const mo::Points& part : shape.Parts())
            for (const mo::Point& p : part) {
                const POINT at = Pixel(ctx, p);
                if (picture) {
                    const RECT box{at.x - size / 2, at.y - size / 2, at.x + (size + 1) / 2, at.y + (size + 1) / 2};
                    PlayEnhMetaFile(ctx.dc.GetSafeHdc(), picture, &box);
                } else {
                    DrawMarker(ctx, symbol, at, color ? color : ColorOf(symbol->Find(kSymbolReplacementColor), ctx));
                }
            }
        return;
    }
    CPen pen;
    CBrush brush;
    const bool hasPen = MakePen(symbol->Find(kSymbolLine), ctx, pen, ctx.kind == 1 ? color : std::nullopt);
    if (ctx.kind == 2 && DrawPatternFill(ctx, symbol->Find(kSymbolFill), shape, color)) {
        if (hasPen)
            DrawParts(ctx, shape, &pen, nullptr);
        return;
    }
    const bool hasBrush = ctx.kind == 2 && MakeBrush(symbol->Find(kSymbolFill), ctx, brush, color);
    DrawParts(ctx, shape, hasPen ? &pen : nullptr, hasBrush ? &brush : nullptr);
}

// A posted text at a point whose record sets it at the side of its point (left or right edge,
// middle) labels that point: it keeps a gap of one text height from it, so that it stays clear
// of the point's symbol. True when it was drawn so.
bool DrawPointLabel(const PaintContext& ctx, const CServerObject* symbol, const mo::Shape& shape)
{
    const std::optional<long> justification = JustificationOf(ctx, symbol);
    if (!justification)
        return false;
    const long across = *justification & 0xFFFF;
    const long down = (*justification >> 16) & 0xFFFF;
    if (down != kJustifyMiddle || (across != kJustifyLeft && across != kJustifyRight))
        return false;
    const std::string text = ctx.record.Text(symbol->Text(kSymbolTextField));
    if (text.empty())
        return true;
    const int height = SymbolPixels(ctx, symbol, NumberFrom(symbol->Find(kSymbolSize), ctx).value_or(0.0), 12, 1, 512);
    POINT at = Pixel(ctx, Anchor(shape));
    at.x += across == kJustifyLeft ? height : -height;
    DrawSymbolText(ctx, symbol, text, at, *justification);
    return true;
}

// A plain symbol for renderers that were given nothing to draw with.
void PaintPlain(const PaintContext& ctx, const mo::Shape& shape)
{
    CPen pen(PS_SOLID, 1, RGB(64, 64, 64));
    CBrush brush(RGB(192, 192, 192));
    if (ctx.kind == 0) {
        CPen* oldPen = ctx.dc.SelectObject(&pen);
        CBrush* oldBrush = ctx.dc.SelectObject(&brush);
        for (const mo::Points& part : shape.Parts())
            for (const mo::Point& p : part) {
                const POINT px = Pixel(ctx, p);
                ctx.dc.Ellipse(px.x - 3, px.y - 3, px.x + 4, px.y + 4);
            }
        ctx.dc.SelectObject(oldBrush);
        ctx.dc.SelectObject(oldPen);
        return;
    }
    DrawParts(ctx, shape, &pen, &brush);
}

// The item of a list at an index; null outside it.
const CServerObject* ItemAt(const CServerObject* list, long index)
{
    if (!list || index < 0 || index >= static_cast<long>(list->Items().size()))
        return nullptr;
    return list->Items()[static_cast<size_t>(index)];
}

// The symbol index a value map gives the record; -1 when none.
long LookUp(const CServerObject* map, const PaintContext& ctx, bool textKeys)
{
    if (!map)
        return -1;
    const std::string field = map->Text(2);
    if (field.empty())
        return -1;
    const std::string text = ctx.record.Text(field);
    double number = 0.0;
    const bool numeric = !textKeys && ctx.record.Number(field, number);
    for (const auto& entry : map->Entries()) {
        if (numeric) {
            if (!entry.number)
                continue;
            const double key = *entry.number;
            if (entry.key.vt == VT_R8 ? std::fabs(key - number) <= 1e-9 * std::max(1.0, std::fabs(key))
                                      : AsLong(key) && AsLong(key) == AsLong(std::round(number)))
                return AsLong(entry.value).value_or(-1);
        } else if (strcasecmp(entry.text.c_str(), text.c_str()) == 0) {
            return AsLong(entry.value).value_or(-1);
        }
    }
    return -1;
}

// The class of a record: the last class whose condition holds; a class without a condition
// takes the records no condition holds for.
const CServerObject* ClassOf(const CServerObject* list, const PaintContext& ctx)
{
    if (!list)
        return nullptr;
    const CServerObject* chosen = nullptr;
    const CServerObject* fallback = nullptr;
    for (const CServerObject* item : list->Items()) {
        const CServerObject* condition = item->Find(kSymbolCondition);
        const bool conditioned =
            condition && condition->Long(kConditionCode, 0) != 0 && !condition->Text(kConditionField).empty();
        if (!conditioned) {
            if (!fallback)
                fallback = item;
        } else if (Matches(condition, ctx)) {
            chosen = item;
        }
    }
    return chosen ? chosen : fallback;
}

// Decorations of a fault line: ticks (normal faults) or teeth (reverse faults) every spacing
// along the line, size long, on its right side.
void DrawDecorations(const PaintContext& ctx, const CServerObject* decoration, const CServerObject* item,
                     const mo::Shape& shape)
{
    if (!decoration || ctx.kind != 1)
        return;
    const double spacing = NumberFrom(decoration->Find(4), ctx).value_or(0.0) * ctx.view.scale;
    const double size = NumberFrom(decoration->Find(3), ctx).value_or(0.0) * ctx.view.scale;
    if (spacing < 2.0 || size < 1.0)
        return;
    const CServerObject* symbol = decoration->Find(6);
    const CServerObject* line =
        symbol && symbol->Find(kSymbolLine) ? symbol->Find(kSymbolLine) : (item ? item->Find(kSymbolLine) : nullptr);
    const CServerObject* body = line ? line->Find(kLineBody) : nullptr;
    const std::optional<COLORREF> color = ColorOf(body ? body->Find(3) : nullptr, ctx);
    if (!color)
        return;
    const bool teeth = decoration->Long(7, 0) == 1;
    CPen pen(PS_SOLID, 1, *color);
    CBrush brush(*color);
    CPen* oldPen = ctx.dc.SelectObject(&pen);
    CBrush* oldBrush = ctx.dc.SelectObject(&brush);
    for (const mo::Points& part : shape.Parts()) {
        double carried = spacing / 2.0; // the first decoration half a spacing in
        for (size_t i = 1; i < part.size(); ++i) {
            const double x0 = ctx.view.X(part[i - 1].x), y0 = ctx.view.Y(part[i - 1].y);
            const double x1 = ctx.view.X(part[i].x), y1 = ctx.view.Y(part[i].y);
            const double length = std::hypot(x1 - x0, y1 - y0);
            if (length <= 0.0)
                continue;
            const double dx = (x1 - x0) / length, dy = (y1 - y0) / length;
            double at = carried;
            for (; at <= length; at += spacing) {
                const double px = x0 + dx * at, py = y0 + dy * at;
                // The right side of the direction of travel, in device space (y down).
                const double nx = -dy, ny = dx;
                if (teeth) {
                    const POINT tooth[3] = {
                        {static_cast<LONG>(std::lround(px - dx * size / 2)), static_cast<LONG>(std::lround(py - dy * size / 2))},
                        {static_cast<LONG>(std::lround(px + dx * size / 2)), static_cast<LONG>(std::lround(py + dy * size / 2))},
                        {static_cast<LONG>(std::lround(px + nx * size)), static_cast<LONG>(std::lround(py + ny * size))}};
                    ctx.dc.Polygon(tooth, 3);
                } else {
                    ctx.dc.MoveTo(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
                    ctx.dc.LineTo(static_cast<int>(std::lround(px + nx * size)), static_cast<int>(std::lround(py + ny * size)));
                }
            }
            carried = at - length;
        }
    }
    ctx.dc.SelectObject(oldBrush);
    ctx.dc.SelectObject(oldPen);
}

// Labels of contour lines: the value of the line at its middle vertex.
void DrawContourLabel(const PaintContext& ctx, const CServerObject* label, const mo::Shape& shape)
{
    const CServerObject* text = label ? label->Find(2) : nullptr;
    if (!text || !Matches(text->Find(20), ctx))
        return;
    const mo::Points* longest = nullptr;
    for (const mo::Points& part : shape.Parts())
        if (!longest || part.size() > longest->size())
            longest = &part;
    if (!longest || longest->empty())
        return;
    PaintSymbol(ctx, text, mo::Shape::MakePoint((*longest)[longest->size() / 2].x, (*longest)[longest->size() / 2].y));
}

bool CServerObject::DrawGridMesh(const PaintContext& ctx, const Shape& shape) const
{
    RenderGridMesh mesh;
    if (!ResolveGrid(Long(8, 0), mesh) && !MeshOfRecord(ctx, shape, mesh))
        return false;
    const bool values = static_cast<bool>(mesh.value);
    auto valueAt = [&](long column, long row, double& value) {
        return values && mesh.value(column, row, value) && std::fabs(value) < 3.0e38;
    };
    auto pixelAt = [&](long column, long row, POINT& pixel) {
        double x = 0.0, y = 0.0;
        mesh.position(static_cast<double>(column), static_cast<double>(row), x, y);
        return ToPixel(ctx, x, y, pixel);
    };
    // Large meshes: only what reaches the drawing (with room for markers and labels) is drawn.
    RECT clip{};
    const bool clipped = ctx.dc.GetClipBox(&clip) != ERROR && clip.right > clip.left && clip.bottom > clip.top;
    constexpr LONG kMargin = 200;
    auto reaches = [&](POINT a, POINT b) {
        return !clipped || !(std::max(a.x, b.x) < clip.left - kMargin || std::min(a.x, b.x) > clip.right + kMargin ||
                             std::max(a.y, b.y) < clip.top - kMargin || std::min(a.y, b.y) > clip.bottom + kMargin);
    };
    auto shownAt = [&](long column, long row, POINT& pixel) { return pixelAt(column, row, pixel) && reaches(pixel, pixel); };
    // Spectrum colours of node values, when the spectrum is used: the value of a node is put
    // in a record of its own under the spectrum's field.
    const CServerObject* spectrum = Long(11, 0) != 0 ? Find(2) : nullptr;
    const std::string spectrumField = spectrum ? spectrum->Text(1) : std::string();
    mo::FeatureRecord nodeRecord;
    const PaintContext atNode{ctx.dc, ctx.view, ctx.kind, nodeRecord, this};
    auto spectral = [&](double value) -> std::optional<COLORREF> {
        if (!spectrum)
            return std::nullopt;
        mo::FeatureRecord::Value entry;
        entry.isNull = false;
        entry.isNumber = true;
        entry.number = value;
        nodeRecord.Set(spectrumField, entry);
        return ColorOf(spectrum, atNode);
    };

    const long mode = Long(15, 0);
    if (mode == 1 || mode == 3) {
        const CServerObject* symbol = Find(3);
        CPen pen;
        if (symbol && MakePen(symbol->Find(kSymbolLine), ctx, pen)) {
            CPen* oldPen = ctx.dc.SelectObject(&pen);
            if (mode == 1) {
                // Lines along the rows and the columns; a segment touching a blank node is
                // left out, and with the spectrum each takes the colour of its mean value.
                auto segment = [&](long c0, long r0, long c1, long r1) {
                    double v0 = 0.0, v1 = 0.0;
                    if (values && (!valueAt(c0, r0, v0) || !valueAt(c1, r1, v1)))
                        return;
                    POINT a{}, b{};
                    if (!pixelAt(c0, r0, a) || !pixelAt(c1, r1, b) || !reaches(a, b))
                        return;
                    CPen coloured;
                    CPen* before = nullptr;
                    if (const std::optional<COLORREF> colour = values ? spectral((v0 + v1) / 2.0) : std::nullopt)
                        if (MakePen(symbol->Find(kSymbolLine), ctx, coloured, colour))
                            before = ctx.dc.SelectObject(&coloured);
                    ctx.dc.MoveTo(a.x, a.y);
                    ctx.dc.LineTo(b.x, b.y);
                    if (before)
                        ctx.dc.SelectObject(before);
                };
                for (long row = 1; row <= mesh.rows; ++row)
                    for (long column = 1; column < mesh.columns; ++column)
                        segment(column, row, column + 1, row);
                for (long column = 1; column <= mesh.columns; ++column)
                    for (long row = 1; row < mesh.rows; ++row)
                        segment(column, row, column, row + 1);
            } else {
                // A cross of the fixed size at every node.
                const int half = std::max(1, ToPixels(Double(20, 0.0), ctx, 6, 2, 400) / 2);
                for (long row = 1; row <= mesh.rows; ++row)
                    for (long column = 1; column <= mesh.columns; ++column) {
                        double value = 0.0;
                        POINT p{};
                        if ((values && !valueAt(column, row, value)) || !shownAt(column, row, p))
                            continue;
                        ctx.dc.MoveTo(p.x - half, p.y);
                        ctx.dc.LineTo(p.x + half + 1, p.y);
                        ctx.dc.MoveTo(p.x, p.y - half);
                        ctx.dc.LineTo(p.x, p.y + half + 1);
                    }
            }
            ctx.dc.SelectObject(oldPen);
        }
    } else if (mode == 2) {
        if (const CServerObject* marker = Find(4)) {
            const std::optional<COLORREF> own = ColorOf(marker->Find(kSymbolColor), ctx);
            for (long row = 1; row <= mesh.rows; ++row)
                for (long column = 1; column <= mesh.columns; ++column) {
                    double value = 0.0;
                    POINT p{};
                    if ((values && !valueAt(column, row, value)) || !shownAt(column, row, p))
                        continue;
                    const std::optional<COLORREF> colour = values ? spectral(value) : std::nullopt;
                    DrawMarker(ctx, marker, p, colour ? colour : own);
                }
        }
    }

    // Labels on every node, or on every n-th column and m-th row the two label options give.
    const long columnStep = Long(12, 1) != 0 ? 1 : std::max(1L, Long(16, 1));
    const long rowStep = Long(12, 1) != 0 ? 1 : std::max(1L, Long(17, 1));
    const CServerObject* valueLabel = Find(5);
    if (values && valueLabel && valueLabel->Long(kSymbolKind, -1) == kKindText) {
        const std::optional<long> justification = Has(19) ? std::optional<long>(Long(19, 0)) : std::nullopt;
        for (long row = 1; row <= mesh.rows; row += rowStep)
            for (long column = 1; column <= mesh.columns; column += columnStep) {
                double value = 0.0;
                POINT p{};
                if (valueAt(column, row, value) && shownAt(column, row, p))
                    DrawSymbolText(ctx, valueLabel, GridLabel(valueLabel, value), p, justification);
            }
    }
    // The switchable labels: row numbers beside the first column, column numbers by the first row.
    const double startRow = values ? 1.0 : [&] {
        double start = 1.0;
        ctx.record.Number("StartRow", start);
        return start;
    }();
    const double startColumn = values ? 1.0 : [&] {
        double start = 1.0;
        ctx.record.Number("StartCol", start);
        return start;
    }();
    const CServerObject* rowLabel = Long(13, 0) != 0 ? Find(7) : nullptr;
    if (rowLabel && rowLabel->Long(kSymbolKind, -1) == kKindText)
        for (long row = 1; row <= mesh.rows; row += rowStep) {
            POINT p{};
            if (shownAt(1, row, p))
                DrawSymbolText(ctx, rowLabel, GridLabel(rowLabel, startRow + row - 1), POINT{p.x - 4, p.y},
                               kJustifyRight | (kJustifyMiddle << 16));
        }
    const CServerObject* columnLabel = Long(14, 0) != 0 ? Find(6) : nullptr;
    if (columnLabel && columnLabel->Long(kSymbolKind, -1) == kKindText)
        for (long column = 1; column <= mesh.columns; column += columnStep) {
            POINT p{};
            if (shownAt(column, 1, p))
                DrawSymbolText(ctx, columnLabel, GridLabel(columnLabel, startColumn + column - 1),
                               POINT{p.x, p.y + 4}, kJustifyCentre | (kJustifyTop << 16));
        }
    return true;
}

std::vector<std::string> CServerObject::FeatureFields()
{
    std::set<std::string> fields{"CustomClr"};
    if (m_kind == Kind::Grid)
        fields.insert(std::begin(kGridFields), std::end(kGridFields));
    CollectFields(fields);
    return {fields.begin(), fields.end()};
}

void CServerObject::CollectFields(std::set<std::string>& fields) const
{
    auto add = [&fields](const std::string& name) {
        if (!name.empty())
            fields.insert(name);
    };
    switch (m_role) {
    case Role::Colors:
    case Role::Numbers:
    case Role::Condition:
    case Role::FieldSpectrum:
        add(Text(1));
        break;
    case Role::ValueMap:
        add(Text(2));
        break;
    case Role::Symbol:
        add(Text(2));
        add(Text(3));
        add(Text(4));
        break;
    default:
        break;
    }
    for (const auto& [dispid, child] : m_made)
        child->CollectFields(fields);
    for (const CServerObject* item : m_items)
        item->CollectFields(fields);
}

void CServerObject::DrawFeature(CDC& dc, const Shape& stored, const mo::FeatureRecord& record,
                                const mo::FeatureView& view)
{
    // With a render-time transform the feature is moved into the display's system first.
    Shape moved;
    if (m_transform) {
        moved = stored;
        for (mo::Points& part : moved.Parts())
            for (mo::Point& p : part)
                if (!m_transform->Transform(1, &p.x, &p.y))
                    return;
    }
    const Shape& shape = m_transform ? moved : stored;
    const PaintContext ctx{dc, view, m_layerKind, record, this};
    switch (m_kind) {
    case Kind::Default: {
        const CServerObject* symbol = Find(5);
        if (!symbol) {
            PaintPlain(ctx, shape);
            return;
        }
        PaintSymbol(ctx, symbol, shape);
        if (ctx.kind != 0 && Find(7) && Find(7)->Has(6)) {
            PaintContext points{dc, view, 0, record, this};
            PaintSymbol(points, Find(7), shape);
        }
        return;
    }
    case Kind::ClassBreaks:
    case Kind::Contour:
    case Kind::Fault: {
        const CServerObject* list = Find(m_kind == Kind::Fault ? 3 : 2);
        if (m_kind == Kind::Fault && Find(2))
            PaintSymbol(ctx, Find(2), shape);
        if (const CServerObject* item = ClassOf(list, ctx)) {
            PaintSymbol(ctx, item, shape);
            if (m_kind == Kind::Fault) {
                // The normal, reverse and other classes have the decorations 4, 5 and 6.
                const auto& items = list->Items();
                const long position = static_cast<long>(std::find(items.begin(), items.end(), item) - items.begin());
                if (position < 3)
                    DrawDecorations(ctx, Find(4 + position), item, shape);
            }
        }
        if (m_kind == Kind::Contour) {
            DrawContourLabel(ctx, Find(4), shape);
            DrawContourLabel(ctx, Find(3), shape);
        }
        return;
    }
    case Kind::Grid: {
        if (Has(10) && Long(10, 1) == 0)
            return;
        if (DrawGridMesh(ctx, stored))
            return;
        std::optional<COLORREF> color;
        if (Long(11, 0) != 0)
            color = ColorOf(Find(2), ctx);
        const CServerObject* symbol = Long(15, 1) == 2 ? Find(4) : Find(3);
        if (symbol)
            PaintSymbol(ctx, symbol, shape, color);
        else
            PaintPlain(ctx, shape);
        return;
    }
    case Kind::SymbolLibrary: {
        const long index = LookUp(Find(4), ctx, true);
        const CServerObject* list = Find(5);
        const CServerObject* symbol = ItemAt(list, index);
        if (!symbol && list && !list->Items().empty() && index < 0)
            symbol = list->Items().back(); // the library's default symbol
        PaintSymbol(ctx, symbol, shape);
        return;
    }
    case Kind::PostedText: {
        const CServerObject* symbol = ItemAt(Find(2), LookUp(Find(3), ctx, false));
        if (symbol && ctx.kind == 0 && symbol->Long(kSymbolKind, -1) == kKindText && DrawPointLabel(ctx, symbol, shape))
            return;
        PaintSymbol(ctx, symbol, shape);
        return;
    }
    case Kind::Thematic: {
        const CServerObject* map = Find(3);
        const bool textKeys = map && map->Long(1, 8) == 8;
        const CServerObject* list = Find(4);
        const CServerObject* symbol = ItemAt(list, LookUp(map, ctx, textKeys));
        if (!symbol && list && !list->Items().empty())
            symbol = list->Items().back(); // the symbol of all other values
        PaintSymbol(ctx, symbol, shape);
        return;
    }
    case Kind::AnnotationText:
        PaintSymbol(ctx, Find(2), shape);
        return;
    case Kind::Pie:
        DrawRecordPie(ctx, this, shape);
        return;
    case Kind::FactoryMade:
        if (DrawsDrawingObjects())
            return; // the objects are drawn from their store, not from the layer's records
        PaintPlain(ctx, shape);
        return;
    default:
        PaintPlain(ctx, shape);
        return;
    }
}

const KindInfo* InfoOf(const std::string& progId)
{
    for (const KindInfo& info : Kinds())
        if (strcasecmp(info.progId, progId.c_str()) == 0)
            return &info;
    return nullptr;
}

} // namespace

const std::vector<std::string>& RenderServerProgIds()
{
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> all;
        for (const KindInfo& info : Kinds())
            all.emplace_back(info.progId);
        all.emplace_back("Faldrin.RendererFactory");
        all.emplace_back("StdFont");
        return all;
    }();
    return ids;
}

IDispatch* CreateRenderServer(const std::string& progId)
{
    if (strcasecmp(progId.c_str(), "Faldrin.RendererFactory") == 0)
        return new CServerObject("Faldrin.RendererFactory", Role::Factory, nullptr);
    if (strcasecmp(progId.c_str(), "StdFont") == 0)
        return new CServerObject("StdFont", Role::Font, nullptr);
    const KindInfo* info = InfoOf(progId);
    if (!info)
        return nullptr;
    return new CServerObject(info->progId, info->kind == Kind::Pie ? Role::Open : Role::Renderer, info);
}

void RegisterRenderServers()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        for (const std::string& progId : RenderServerProgIds())
            if (!IsProgIDRegistered(progId.c_str()))
                RegisterProgID(progId.c_str(),
                               std::function<IUnknown*()>([progId]() -> IUnknown* { return CreateRenderServer(progId); }));
    });
}

void SetRenderGridResolver(RenderGridResolver resolver)
{
    std::lock_guard<std::mutex> guard(GridResolverLock());
    GridResolver() = std::move(resolver);
}

long RegisterDrawingObjectPainter(const std::string& folder, long typeKey, DrawingObjectPainter painter)
{
    static long last = 0;
    const std::string key = FolderKey(folder);
    std::lock_guard<std::mutex> guard(PainterLock());
    // One painter per folder and type: the newest replaces any other.
    for (auto it = Painters().begin(); it != Painters().end();)
        it = it->second.folder == key && it->second.typeKey == typeKey ? Painters().erase(it) : std::next(it);
    const long token = ++last;
    Painters()[token] = PainterEntry{key, typeKey, std::move(painter)};
    return token;
}

void UnregisterDrawingObjectPainter(long token)
{
    std::lock_guard<std::mutex> guard(PainterLock());
    Painters().erase(token);
}
