// The objects of the renderer components and what their sources share: RenderServers.cpp makes
// the objects and serves their calls, RenderServerPainting.cpp reads values per feature and
// paints symbols, RenderServerFeatures.cpp draws a layer's features (grids, pies, classes).
#pragma once

#include "platform/com/RecordingDispatch.h"
#include "platform/components/NumberFormat.h"
#include "platform/components/RenderServers.h"
#include "platform/components/SymbolDispids.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoFeatureRenderer.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace render_servers {

using namespace symbol_dispids;

bool NumberOf(const VARIANT& value, double& number);
std::string TextOf(const VARIANT& value);
// A number as a long, cut toward zero; none for a number that is not one or lies beyond the
// range of long. Values come from hosts and records: no cast may meet one it cannot hold.
std::optional<long> AsLong(double value);
void Return(VARIANT* result, const COleVariant& value);
// The mesh of a grid handle; false when no grid answers to it.
bool ResolveGrid(long handle, RenderGridMesh& mesh);
// The painter last registered for a folder and type; empty when none.
DrawingObjectPainter PainterOf(const std::string& folder, long typeKey);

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

// Sub-objects of each role, by DISPID.
std::map<DISPID, Role> ChildrenOf(Role role);

class CServerObject;

// A drawing of a layer reads the same properties of the same objects for every feature: they
// are converted once per drawing. BeginDrawing numbers the drawing that starts on this thread,
// EndDrawing ends it; DrawingNumber is 0 outside a drawing, where properties are read afresh.
void BeginDrawing();
void EndDrawing();
unsigned DrawingNumber();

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
    unsigned drawing;         // DrawingNumber() of the thread drawing the feature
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
    // The reads below keep what they read for the rest of the drawing running on this thread.
    // A feature's painting passes that drawing's number (PaintContext::drawing), which saves
    // asking the thread for it at every read; kThisThread asks.
    static constexpr unsigned kThisThread = ~0u;
    const CServerObject* Find(DISPID dispid) const
    {
        auto it = m_made.find(dispid);
        return it == m_made.end() ? nullptr : it->second;
    }
    long Long(DISPID dispid, long fallback, unsigned drawing = kThisThread) const
    {
        const Property& property = ReadNumber(dispid, drawing);
        return property.isNumber > 0 && property.isLong ? property.rounded : fallback;
    }
    double Double(DISPID dispid, double fallback, unsigned drawing = kThisThread) const
    {
        const Property& property = ReadNumber(dispid, drawing);
        return property.isNumber > 0 ? property.number : fallback;
    }
    /// The property as text. The text stays in place for as long as the object lives (a later
    /// read of the property puts its text there again).
    const std::string& Text(DISPID dispid, unsigned drawing = kThisThread) const
    {
        Property& property = Slot(dispid, drawing);
        if (!property.textRead) {
            property.text = TextOf(GetProperty(dispid));
            property.textRead = true;
        }
        return property.text;
    }
    bool Has(DISPID dispid, unsigned drawing = kThisThread) const
    {
        Property& property = Slot(dispid, drawing);
        if (property.has < 0)
            property.has = HasProperty(dispid) ? 1 : 0;
        return property.has > 0;
    }
    /// The symbol index a value map gave a text key earlier in the current drawing; none when
    /// it was not looked up yet (or outside a drawing).
    std::optional<long> KeptLookUp(const std::string& text, unsigned drawing = kThisThread) const
    {
        if (drawing == kThisThread)
            drawing = DrawingNumber();
        if (drawing == 0 || m_lookUps.drawing != drawing)
            return std::nullopt;
        // Keys are a few short words (Oil, Gas, Dry), compared here byte by byte: a call to
        // the library's compare costs more than comparing them.
        for (const auto& [key, index] : m_lookUps.found) {
            if (key.size() != text.size())
                continue;
            size_t i = 0;
            while (i < key.size() && key[i] == text[i])
                ++i;
            if (i == key.size())
                return index;
        }
        return std::nullopt;
    }
    void KeepLookUp(const std::string& text, long index, unsigned drawing = kThisThread) const
    {
        if (drawing == kThisThread)
            drawing = DrawingNumber();
        if (drawing == 0)
            return;
        if (m_lookUps.drawing != drawing)
            m_lookUps = LookUps{drawing, {}};
        constexpr size_t kMostKept = 32;
        if (m_lookUps.found.size() < kMostKept)
            m_lookUps.found.emplace_back(text, index);
    }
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
        const HRESULT hr = CRecordingDispatch::Invoke(dispid, riid, lcid, flags, params, result, excepInfo, argErr);
        // Puts and methods may change what the object holds.
        if (flags & ~DISPATCH_PROPERTYGET)
            ForgetProperties();
        return hr;
    }

    // --- IMoFeatureRenderer ---------------------------------------------------------------------
    std::vector<std::string> FeatureFields() override;
    void BeginFeatures(CDC&, int kind, const mo::FeatureView& view) override
    {
        BeginDrawing();
        m_layerKind = kind;
        m_view = view;
        m_pictures.Clear();
        ClearFonts();
    }
    void DrawFeature(CDC& dc, const Shape& shape, const mo::FeatureRecord& record,
                     const mo::FeatureView& view) override;
    void EndFeatures(CDC& dc) override
    {
        DrawDrawingObjects(dc);
        m_pictures.Clear();
        ClearFonts();
        EndDrawing();
    }
    /// The face and size of a text symbol's OLE font (its property 12; empty and 0 without
    /// one), read once per drawing.
    struct OleFont
    {
        unsigned drawing = 0;
        std::string face;
        double size = 0.0;
    };
    const OleFont& Font() const
    {
        const unsigned drawing = DrawingNumber();
        if (drawing != 0 && m_oleFont.drawing == drawing)
            return m_oleFont;
        m_oleFont = OleFont{drawing, {}, 0.0};
        // Held as a COleVariant: a plain VARIANT copy of the answer would give the font's
        // reference back twice.
        const COleVariant value = GetProperty(12);
        if (value.vt == VT_DISPATCH && value.pdispVal)
            if (CRecordingDispatch* font = CRecordingDispatch::FromIDispatch(value.pdispVal)) {
                m_oleFont.face = TextOf(font->GetProperty(0));
                NumberOf(font->GetProperty(2), m_oleFont.size);
            }
        return m_oleFont;
    }
    /// A font texts of the current drawing are drawn with, made at its first use in the
    /// drawing (of a top-level component), with its text height once measured.
    struct DrawnFont
    {
        CFont font;
        bool measured = false;
        LONG height = 0;
    };
    DrawnFont& FontFor(int pixels, int escapement, long effects, const std::string& face) const
    {
        // Texts mostly come in runs of one font: the last one is looked at first.
        FontKey key{pixels, escapement, effects & 15, face};
        if (m_lastFont && m_lastFont->first == key)
            return m_lastFont->second;
        auto [it, added] = m_fonts.try_emplace(std::move(key));
        if (added)
            it->second.font.CreateFont(-pixels, 0, escapement, 0, (effects & 1) ? 700 : 400, (effects & 2) ? 1 : 0,
                                       (effects & 4) ? 1 : 0, (effects & 8) ? 1 : 0, 0, 0, 0, 0, 0, face.c_str());
        m_lastFont = &*it;
        return it->second;
    }
    /// What a text symbol draws its texts with: colour, rotation, height in pixels, the gap a
    /// point label keeps from its point, and the font.
    struct TextLook
    {
        std::optional<COLORREF> color;
        double rotation = 0.0;
        int pixels = 12;
        int gap = 12;
        DrawnFont* font = nullptr;
        std::optional<bool> framed; // whether the text gets its rectangle, when no record changes it
    };
    /// What a symbol's look kept for a drawing was worked out for (drawing 0: nothing yet).
    struct KeptFor
    {
        unsigned drawing = 0;
        const CServerObject* top = nullptr; // whose drawing: fonts and pictures are that component's
        const std::vector<std::string>* fields = nullptr; // the bound records' field names
        double scale = 0.0;
    };
    /// A text symbol's look as the first text of a drawing worked it out, kept for the rest of
    /// the drawing when no record changes its font (fixed); its colour holds for every record
    /// only when colorFixed.
    struct KeptTextLook
    {
        KeptFor made;
        bool fixed = false;
        bool colorFixed = false;
        TextLook look;
    };
    KeptTextLook& KeptLook() const { return m_textLook; }
    /// A picture symbol's picture (null when its file cannot be read) and size in pixels as
    /// its first point of a drawing worked them out; the size is kept for the rest of the
    /// drawing when no record changes it (sizeFixed).
    struct KeptPointPicture
    {
        KeptFor made;
        HENHMETAFILE picture = nullptr;
        bool sizeFixed = false;
        int size = 0;
    };
    KeptPointPicture& KeptPicture() const { return m_pointPicture; }
    /// The vertical resolution of the device a drawing draws on, asked once per drawing.
    int LogPixelsY(CDC& dc) const
    {
        const unsigned drawing = DrawingNumber();
        if (drawing == 0 || m_logPixels.first != drawing)
            m_logPixels = {drawing, dc.GetDeviceCaps(LOGPIXELSY)};
        return m_logPixels.second;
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
    using FontKey = std::tuple<int, int, long, std::string>; // pixels, escapement, effects, face
    mutable std::map<FontKey, DrawnFont> m_fonts;            // of the current drawing
    mutable std::pair<const FontKey, DrawnFont>* m_lastFont = nullptr; // the last one asked for
    void ClearFonts()
    {
        m_lastFont = nullptr;
        m_fonts.clear();
    }
    mutable OleFont m_oleFont;
    mutable KeptTextLook m_textLook;
    mutable KeptPointPicture m_pointPicture;
    mutable std::pair<unsigned, int> m_logPixels{0, 0}; // the drawing it was asked in, the answer
    mutable CNumberFormatCheck m_numberFormat; // the last number format checked

    /// A property as drawing reads it, each form converted at its first use in a drawing (see
    /// DrawingNumber) and kept for the rest of it.
    struct Property
    {
        unsigned drawing = 0; // the drawing it was read in
        signed char has = -1; // -1 not asked yet
        signed char isNumber = -1;
        bool textRead = false;
        bool isLong = false; // the number rounded fits a long: rounded holds it
        long rounded = 0;
        double number = 0.0;
        std::string text;
    };
    static constexpr DISPID kKeptSlots = 64; // DISPIDs below this are kept in a flat table
    mutable std::vector<Property> m_kept;
    mutable std::map<DISPID, Property> m_keptMore;
    /// The kept property of dispid in the current drawing, its forms forgotten when they were
    /// read for an earlier one; outside a drawing every read is afresh. Slots stay in place.
    /// Drawing reads every property of a feature here: the slot kept for the drawing is found
    /// inline, everything else in SlotAfresh.
    Property& Slot(DISPID dispid, unsigned drawing) const
    {
        if (drawing != kThisThread && drawing != 0 && dispid >= 0 && dispid < kKeptSlots && !m_kept.empty()) {
            Property& slot = m_kept[static_cast<size_t>(dispid)];
            if (slot.drawing == drawing)
                return slot;
        }
        return SlotAfresh(dispid, drawing);
    }
    Property& SlotAfresh(DISPID dispid, unsigned drawing) const;
    const Property& ReadNumber(DISPID dispid, unsigned drawing) const
    {
        Property& property = Slot(dispid, drawing);
        if (property.isNumber < 0)
            ConvertNumber(dispid, property);
        return property;
    }
    /// Reads the property as a number into its slot.
    void ConvertNumber(DISPID dispid, Property& property) const;
    struct LookUps
    {
        unsigned drawing = 0;
        std::vector<std::pair<std::string, long>> found;
    };
    mutable LookUps m_lookUps; // see KeptLookUp
    void ForgetProperties() const
    {
        m_lookUps.drawing = 0;
        m_textLook.made.drawing = 0;
        m_pointPicture.made.drawing = 0;
        for (Property& property : m_kept)
            property.drawing = 0;
        for (auto& [dispid, property] : m_keptMore)
            property.drawing = 0;
    }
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

// --- Reading values per feature (RenderServerPainting.cpp) ---------------------------------------

bool IsColor(double value);
std::optional<COLORREF> ColorOf(const CServerObject* colors, const PaintContext& ctx);
std::optional<double> NumberFrom(const CServerObject* numbers, const PaintContext& ctx);
bool Matches(const CServerObject* condition, const PaintContext& ctx);

// --- Painting (RenderServerPainting.cpp) ------------------------------------------------------------

// Text justification codes as the text attributes hold them: the low word the horizontal
// code, the high word the vertical one.
constexpr long kJustifyLeft = 0, kJustifyRight = 2, kJustifyCentre = 6;
constexpr long kJustifyTop = 0, kJustifyMiddle = 6, kJustifyBottom = 8;

int ToPixels(double mapLength, const PaintContext& ctx, int fallback, int low, int high);
int SymbolPixels(const PaintContext& ctx, const CServerObject* symbol, double size, int fallback, int low, int high);
POINT Pixel(const PaintContext& ctx, const mo::Point& p);
// The pen of a line object; false for no line.
bool MakePen(const CServerObject* line, const PaintContext& ctx, CPen& pen, std::optional<COLORREF> color = {});
// The brush of a fill object; false for no fill.
bool MakeBrush(const CServerObject* fill, const PaintContext& ctx, CBrush& brush, std::optional<COLORREF> color = {});
void DrawParts(const PaintContext& ctx, const mo::Shape& shape, CPen* pen, CBrush* brush);
// Where a point symbol or a text goes on a shape.
mo::Point Anchor(const mo::Shape& shape);
void DrawMarker(const PaintContext& ctx, const CServerObject* symbol, POINT p, std::optional<COLORREF> color);
// The picture a point symbol of kind draws the record's points with, and its size in pixels;
// no picture (the points get markers) for a kind other than pictures or a file that cannot be read.
struct PointPicture
{
    HENHMETAFILE picture;
    int size;
};
PointPicture PointPictureOf(const PaintContext& ctx, const CServerObject* symbol, long kind);
std::optional<long> JustificationOf(const PaintContext& ctx, const CServerObject* symbol);
// The gap in pixels a point label keeps from its point: one text height.
int PointLabelGap(const PaintContext& ctx, const CServerObject* symbol);
void DrawSymbolText(const PaintContext& ctx, const CServerObject* symbol, const std::string& text, POINT p,
                    std::optional<long> justification = std::nullopt);
bool DrawPatternFill(const PaintContext& ctx, const CServerObject* fill, const mo::Shape& shape,
                     std::optional<COLORREF> color);

} // namespace render_servers
