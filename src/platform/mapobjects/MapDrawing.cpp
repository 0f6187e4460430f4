// Drawing of map layers, image layers and shapes for the map control.
//
// Renderer and symbol objects are read once per layer and turned into drawing passes; the
// features come straight from the files through OGR, limited to the visible rectangle, and
// vertices that fall on the pixel of the vertex before them are left out.
#include "platform/mapobjects/MapDrawing.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/FeatureCache.h"
#include "platform/mapobjects/GeoDataset.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoFeatureRenderer.h"
#include "platform/mapobjects/MoImageLayer.h"
#include "platform/mapobjects/MoRendererObjects.h"
#include "platform/mapobjects/OgrShapes.h"
#include "platform/mapobjects/ReadHandles.h"
#include "platform/mapobjects/ShapeStore.h"

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <map>
#include <unordered_map>
#include <memory>
#include <utility>
#include <vector>

namespace mo::draw {
namespace {

// Symbol style codes of the map objects.
constexpr int kMarkerSymbol = 0;
// These three codes say what is drawn, and KindOfShapeType gives the one that suits a layer. The
// four marker codes and two fill codes below share the number range 0 to 3, so a style number
// means nothing until the kind is known.
constexpr int kLineSymbol = 1;
constexpr int kFillSymbol = 2;
constexpr int kCircleMarker = 0;
constexpr int kSquareMarker = 1;
constexpr int kTriangleMarker = 2;
constexpr int kCrossMarker = 3;
constexpr int kSolidFill = 0;
constexpr int kTransparentFill = 1;

// --- Reading automation properties --------------------------------------------------------
struct Value
{
    // Holds the result of one property read. It is initialised before anything else because Get
    // clears it before each read, and clearing reads the type tag.
    VARIANT v;
    Value() { VariantInit(&v); }
    ~Value() { VariantClear(&v); }
    // The variant may own a string or an object reference, and the destructor releases it. A
    // copied Value would release the same one twice, so passing by reference is the only way to
    // hand it on.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    // Both kinds of nothing count as not given, so the readers below answer with their fallback
    // instead of converting them to 0 or false.
    bool Empty() const { return v.vt == VT_EMPTY || v.vt == VT_NULL; }
    // Converts into a second variant, so the stored value keeps its own type and can be read again
    // in another way. The scalar results here and in the next two readers own nothing and need no
    // clearing.
    bool AsBool(bool fallback) const
    {
        VARIANT c;
        VariantInit(&c);
        if (Empty() || FAILED(VariantChangeType(&c, &v, 0, VT_BOOL)))
            return fallback;
        return c.boolVal != VARIANT_FALSE;
    }
    long AsLong(long fallback) const
    {
        VARIANT c;
        VariantInit(&c);
        if (Empty() || FAILED(VariantChangeType(&c, &v, 0, VT_I4)))
            return fallback;
        return c.lVal;
    }
    double AsDouble(double fallback) const
    {
        VARIANT c;
        VariantInit(&c);
        if (Empty() || FAILED(VariantChangeType(&c, &v, 0, VT_R8)))
            return fallback;
        return c.dblVal;
    }
    std::string AsText() const
    {
        if (Empty())
            return {};
        VARIANT c;
        VariantInit(&c);
        if (FAILED(VariantChangeType(&c, &v, 0, VT_BSTR)))
            return {};
        // The text is copied out before the converted variant is cleared, since clearing frees the
        // string it points into. Unlike the scalar readers, this one owns its converted value.
        std::string text = BSTRToText(c.bstrVal).GetString();
        VariantClear(&c);
        return text;
    }
    // The pointer is borrowed: no reference is added, so it lasts only while this Value keeps its
    // content. Calling Get again with the same Value releases it, which is why nested reads below
    // use separate Values.
    IDispatch* AsObject() const { return v.vt == VT_DISPATCH ? v.pdispVal : nullptr; }
};

// Reads a property by its dispatch id. An index of 0 or more goes along as one long argument, and
// a negative index means no argument. Failure is not reported: the caller finds an empty Value and
// its own fallback applies.
void Get(IDispatch* object, DISPID dispid, Value& out, long index = -1)
{
    // Cleared even when there is no object, so a reused Value never shows the result of the read
    // before it.
    VariantClear(&out.v);
    if (!object)
        return;
    VARIANT arg;
    VariantInit(&arg);
    DISPPARAMS params{};
    if (index >= 0) {
        arg.vt = VT_I4;
        arg.lVal = index;
        params.rgvarg = &arg;
        params.cArgs = 1;
    }
    EXCEPINFO info{};
    // A failed call may have left something in the result, so it is cleared to make failure look
    // the same as an absent property.
    if (FAILED(object->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &out.v, &info, nullptr)))
        VariantClear(&out.v);
}

// An empty name stands for no object as well as for an object that is not one of our own classes.
// AddPasses relies on this to decide which renderers to ask for the feature renderer interface.
std::string ClassOf(IDispatch* object)
{
    const CMoDispatchObject* mo = CMoDispatchObject::FromDispatch(object);
    return mo ? mo->ClassName() : std::string();
}

// --- Styles ------------------------------------------------------------------------------
struct Style
{
    int kind = kFillSymbol;
    COLORREF color = RGB(128, 128, 128);
    // Read according to kind: a pen style for lines, a figure code for markers, and a fill or
    // hatch code for polygons.
    int style = 0;
    // Pixels: the width of a line, the full width of a marker (halved to a radius when drawn), or
    // the outline width of a polygon.
    int size = 1;
    COLORREF outlineColor = RGB(0, 0, 0);
    bool outline = true;
    // Built by Make from the fields above, so a field changed afterwards has no effect until Make
    // runs again. They are held by the Style, which must therefore outlive the time they are
    // selected in a device context.
    std::unique_ptr<CPen> pen;
    std::unique_ptr<CBrush> brush;

    void Make()
    {
        pen = std::make_unique<CPen>();
        brush = std::make_unique<CBrush>();
        switch (kind) {
        case kLineSymbol:
            // Style numbers 0 to 4 pass straight through as pen styles and others become solid.
            // The width is raised to at least 1, so a size of 0 or below still draws a line.
            pen->CreatePen(style >= 0 && style <= 4 ? style : PS_SOLID, std::max(1, size), color);
            brush->CreateStockObject(NULL_BRUSH);
            break;
        case kMarkerSymbol:
            // A marker without an outline still gets a pen, in the fill colour, so its edge pixels
            // are painted and it stays as large as an outlined one. Polygons without an outline
            // get the null pen instead.
            if (outline)
                pen->CreatePen(PS_SOLID, 1, outlineColor);
            else
                pen->CreatePen(PS_SOLID, 1, color);
            brush->CreateSolidBrush(color);
            break;
        default:
            if (outline)
                pen->CreatePen(PS_SOLID, std::max(1, size), outlineColor);
            else
                pen->CreateStockObject(NULL_PEN);
            // Style 0 fills with the colour, 1 and anything above 7 leave the inside empty, and 2
            // to 7 become the hatch indexes 0 to 5; style 5, for example, gives hatch 3.
            if (style == kSolidFill)
                brush->CreateSolidBrush(color);
            else if (style == kTransparentFill || style > 7)
                brush->CreateStockObject(NULL_BRUSH);
            else
                brush->CreateHatchBrush(style - 2, color); // horizontal, vertical, two diagonals, crosses
            break;
        }
    }
};

// Types other than points and lines are treated as areas, so rectangles and polygons share the
// fill symbol.
int KindOfShapeType(long shapeType)
{
    switch (shapeType) {
    case moShapeTypePoint:
        return kMarkerSymbol;
    case moShapeTypeLine:
        return kLineSymbol;
    default:
        return kFillSymbol;
    }
}

// Turns a symbol object into a Style with its pen and brush made. A null symbol gives the grey
// default for the kind asked for, so callers need no check and never get a null result.
std::unique_ptr<Style> ReadStyle(IDispatch* symbol, int kind)
{
    auto style = std::make_unique<Style>();
    style->kind = kind;
    // The default marker size of 7 gives a radius of 3 when it is halved for drawing.
    style->size = kind == kMarkerSymbol ? 7 : 1;
    if (symbol) {
        Value value;
        Get(symbol, 2, value);
        // The symbol's own kind replaces the one the layer suggests, so a line symbol on a polygon
        // layer draws outlines only. The kind passed in still decides the default size above.
        style->kind = static_cast<int>(value.AsLong(kind));
        Get(symbol, 1, value);
        style->color = static_cast<COLORREF>(value.AsLong(static_cast<long>(style->color)));
        Get(symbol, 7, value);
        style->style = static_cast<int>(value.AsLong(0));
        Get(symbol, 6, value);
        style->size = static_cast<int>(value.AsLong(style->size));
        Get(symbol, 3, value);
        style->outlineColor = static_cast<COLORREF>(value.AsLong(0));
        Get(symbol, 4, value);
        style->outline = value.AsBool(true);
    }
    // Has to come last, because the pen and brush are made from the values just read.
    style->Make();
    return style;
}

// Taken from the first text symbol of a label renderer. The colour and height are defaults for the
// pass: DrawFeatureLabel replaces them when fields of the feature supply their own.
struct TextStyle
{
    COLORREF color = RGB(0, 0, 0);
    std::string face = "DejaVu Sans";
    double height = 0.0; // map units; 0: 12 pixels
    int horizontal = 2;  // 0 left, 1 right, 2 centre: where the point lies on the text
    int vertical = 2;    // 0 top, 1 bottom, 2 centre, 3 baseline
};

// --- Passes ---------------------------------------------------------------------------------
struct Pass
{
    // Selects which members of the pass carry meaning and how DrawMapLayer runs it. Single,
    // ValueMap and ClassBreaks pick a Style through StyleOf; Label and Custom have drawing
    // functions of their own.
    enum class Kind
    {
        Single,
        ValueMap,
        ClassBreaks,
        Label,
        Custom,
    };
    Kind kind = Kind::Single;
    std::string field;
    // Filled in by DrawMapLayer once the layer is open. It stays -1 when the renderer names no
    // field or the layer has no such field, and each reader of the pass checks for that.
    int fieldIndex = -1;
    std::unique_ptr<Style> single;
    // Keyed by the text of the value. The comparison is exact, so a key has to match the text OGR
    // gives for the field, including its case and number format.
    std::map<std::string, std::unique_ptr<Style>> values;
    std::unique_ptr<Style> fallback; // null: values not listed are not drawn
    // Upper limits of the classes, taken in the order the renderer lists them. breakStyles has one
    // entry more, for values above the last limit.
    std::vector<double> breaks;
    std::vector<std::unique_ptr<Style>> breakStyles;
    TextStyle text;
    // Labels: the field naming each label's text symbol and the field holding its height in
    // map units (empty when the renderer names none), and the colours of the symbols.
    std::string symbolField;
    std::string heightField;
    int symbolFieldIndex = -1;
    int heightFieldIndex = -1;
    std::vector<COLORREF> symbolColors;
    // A renderer object that draws the features itself, with the fields it reads.
    IMoFeatureRenderer* custom = nullptr;
    DispatchRef customHolder; // the reference that keeps custom alive
    std::vector<std::string> customFields;
    // This list and customFieldIsNumber run parallel to customFields, with -1 for a field the
    // layer lacks. customNames and customColumns leave such fields out, so their positions can
    // differ from those here.
    std::vector<int> customFieldIndexes;
    std::vector<bool> customFieldIsNumber;
    // The fields of the layer among them, and the column of each in the layer's feature cache.
    std::vector<std::string> customNames;
    std::vector<int> customColumns;
};

// A renderer object of a renderer component, which draws the features itself.
bool AddCustomPass(IDispatch* renderer, std::vector<Pass>& passes)
{
    void* side = nullptr;
    // A null renderer, a refused interface and a null interface pointer all mean that this is no
    // custom renderer, and the caller goes on to the built-in kinds.
    if (!renderer || FAILED(renderer->QueryInterface(IID_IMoFeatureRenderer, &side)) || !side)
        return false;
    Pass pass;
    pass.kind = Pass::Kind::Custom;
    pass.custom = static_cast<IMoFeatureRenderer*>(side);
    pass.customHolder = DispatchRef(renderer, false); // takes the reference QueryInterface added
    pass.custom->FeatureFields().swap(pass.customFields);
    passes.push_back(std::move(pass));
    return true;
}

// Appends the passes of one renderer in drawing order. A group adds the passes of its members one
// after another, so a later member is painted over the earlier ones.
void AddPasses(IDispatch* renderer, int kind, std::vector<Pass>& passes, int depth = 0)
{
    const std::string cls = ClassOf(renderer);
    Value value;
    // The depth limit ends the recursion when a group contains itself. Groups at depths 0 to 7 are
    // opened; one at depth 8 falls through to the last branch and draws with the default symbol.
    if (cls == "GroupRenderer" && depth < 8) {
        auto* group = CMoDispatchObject::As<CMoGroupRendererObject>(renderer);
        for (const DispatchRef& member : group->Members())
            AddPasses(member.Get(), kind, passes, depth + 1);
        return;
    }
    // Only objects without a class name of ours are asked. A missing renderer has an empty name
    // too, but AddCustomPass declines it and it ends in the single-symbol branch.
    if (cls.empty() && AddCustomPass(renderer, passes))
        return;
    Pass pass;
    if (cls == "ValueMapRenderer") {
        pass.kind = Pass::Kind::ValueMap;
        Get(renderer, 1, value);
        pass.field = value.AsText();
        Get(renderer, 7, value);
        const long count = value.AsLong(0);
        for (long i = 0; i < count; ++i) {
            Get(renderer, 4, value, i);
            const std::string key = value.AsText();
            Value symbol;
            Get(renderer, 5, symbol, i);
            // A value listed twice keeps the symbol of its last entry, because the assignment
            // replaces the earlier Style.
            pass.values[key] = ReadStyle(symbol.AsObject(), kind);
        }
        Get(renderer, 2, value);
        // A property that cannot be read counts as true, so unlisted values are drawn unless the
        // renderer plainly turns the default symbol off.
        if (value.AsBool(true)) {
            Value symbol;
            Get(renderer, 6, symbol);
            pass.fallback = ReadStyle(symbol.AsObject(), kind);
        }
    } else if (cls == "ClassBreaksRenderer") {
        pass.kind = Pass::Kind::ClassBreaks;
        Get(renderer, 1, value);
        pass.field = value.AsText();
        Get(renderer, 2, value);
        const long count = value.AsLong(0);
        for (long i = 0; i < count; ++i) {
            Get(renderer, 3, value, i);
            pass.breaks.push_back(value.AsDouble(0.0));
        }
        // Runs to count inclusive: three breaks need four symbols. With no breaks a single symbol
        // is read and serves every value; a negative count reads none, and StyleOf then draws
        // nothing.
        for (long i = 0; i <= count; ++i) {
            Value symbol;
            Get(renderer, 4, symbol, i);
            pass.breakStyles.push_back(ReadStyle(symbol.AsObject(), kind));
        }
    } else if (cls == "LabelRenderer") {
        pass.kind = Pass::Kind::Label;
        Get(renderer, 1, value);
        pass.field = value.AsText();
        Value symbol;
        Get(renderer, 17, symbol, 0);
        // The text symbol is borrowed from the Value named symbol, so the reads below go into
        // value and leave it alone.
        if (IDispatch* text = symbol.AsObject()) {
            Get(text, 1, value);
            pass.text.color = static_cast<COLORREF>(value.AsLong(0));
            Get(text, 2, value);
            // An empty font name keeps the default face instead of asking for a font without a
            // name.
            if (!value.AsText().empty())
                pass.text.face = value.AsText();
            Get(text, 3, value);
            pass.text.height = value.AsDouble(0.0);
            Get(text, 6, value);
            pass.text.horizontal = static_cast<int>(value.AsLong(2));
            Get(text, 7, value);
            pass.text.vertical = static_cast<int>(value.AsLong(2));
        }
        Get(renderer, 3, value);
        pass.symbolField = value.AsText();
        Get(renderer, 8, value);
        pass.heightField = value.AsText();
        Get(renderer, 16, value);
        // The count comes from the renderer object and drives both the loop and the size of the
        // list, so it is held between 0 and 4096.
        const long symbols = std::clamp(value.AsLong(0), 0L, 4096L);
        for (long i = 0; i < symbols; ++i) {
            Value indexed;
            Get(renderer, 17, indexed, i);
            // Declared inside the loop so that it starts empty for each symbol. An entry is pushed
            // even when the symbol is missing, with the label's own colour, because the feature's
            // symbol index is used directly as a position in this list.
            Value color;
            if (IDispatch* text = indexed.AsObject())
                Get(text, 1, color);
            pass.symbolColors.push_back(static_cast<COLORREF>(color.AsLong(static_cast<long>(pass.text.color))));
        }
    } else {
        // No renderer, or a symbol put as the renderer: one symbol for every feature.
        pass.single = ReadStyle(cls == "Symbol" ? renderer : nullptr, kind);
    }
    // A pass owns its styles through unique pointers and can only be moved. The Style objects stay
    // at their addresses when the vector grows, which Batch needs because it compares them by
    // address.
    passes.push_back(std::move(pass));
}

// --- Geometry to pixels ---------------------------------------------------------------------
struct PixelRings
{
    // Points of several rings lie one after another, and counts holds the length of each: counts
    // of 4 and 3 mean points 0 to 3 and then 4 to 6. The counts must add up to the number of
    // points, since PolyPolygon walks both lists together.
    std::vector<POINT> points;
    std::vector<INT> counts;
    // Empties the lists but keeps their memory, so one PixelRings can serve a whole layer without
    // allocating for each feature.
    void Clear()
    {
        points.clear();
        counts.clear();
    }
};

// Rounds to the nearest pixel. Shapes sharing a map vertex get the same pixel for it, so
// neighbouring polygons meet without a gap.
POINT ToPixel(const ViewTransform& view, double x, double y)
{
    return POINT{static_cast<LONG>(std::lround(view.X(x))), static_cast<LONG>(std::lround(view.Y(y)))};
}

void AddRing(OGRGeometryH ring, const ViewTransform& view, PixelRings& rings, bool closed)
{
    const int n = OGR_G_GetPointCount(ring);
    // Marks where this ring begins. The test for repeated pixels must not look back into the ring
    // before it, and a ring that turns out too short is cut off from here.
    const size_t start = rings.points.size();
    // Along a level line, vertices at pixel positions 10.2, 10.4 and 11.6 round to 10, 10 and 12,
    // and the second is skipped. Only neighbours are compared, so the closing vertex of a ring
    // stays although it equals the first.
    for (int i = 0; i < n; ++i) {
        const POINT p = ToPixel(view, OGR_G_GetX(ring, i), OGR_G_GetY(ring, i));
        if (rings.points.size() > start && rings.points.back().x == p.x && rings.points.back().y == p.y)
            continue; // below one pixel
        rings.points.push_back(p);
    }
    const size_t count = rings.points.size() - start;
    // An area needs three points and a line two. A shorter ring is taken back out, and no count is
    // stored for it; a polygon that shrinks to one pixel is therefore not drawn at all.
    if (count < (closed ? 3u : 2u)) {
        rings.points.resize(start);
        return;
    }
    rings.counts.push_back(static_cast<INT>(count));
}

// The figure of a marker drawn as a polygon: small circles and triangles; false for the
// other markers.
bool MarkerPolygon(POINT p, const Style& style, std::vector<POINT>& out)
{
    // Appends to the list instead of replacing it, so Batch can collect many markers for one call.
    // The radius is at least 1, which keeps markers of size 0 or 1 visible.
    const LONG r = std::max(1, style.size / 2);
    if (style.style == kTriangleMarker) {
        out.insert(out.end(), {POINT{p.x, p.y - r}, POINT{p.x + r, p.y + r}, POINT{p.x - r, p.y + r}});
        return true;
    }
    // Unknown style codes are treated as circles, as they are in DrawMarker. A radius up to 4
    // means sizes up to 9; larger circles return false and are drawn as ellipses.
    if ((style.style == kCircleMarker || style.style > kCrossMarker || style.style < 0) && r <= 4) {
        // Small circles as the polygon of their pixels' outline: the same pixels at a
        // fraction of the cost of a curve.
        const LONG a = r, b = (r + 1) / 2;
        // An octagon: for a radius of 3, a is 3 and b is 2, so the top edge runs from x - 2 to x +
        // 3 at y - 3. The extra 1 on the right and bottom matches the bounds DrawMarker gives to
        // Rectangle and Ellipse.
        out.insert(out.end(), {POINT{p.x - b, p.y - a}, POINT{p.x + b + 1, p.y - a}, POINT{p.x + a + 1, p.y - b},
                               POINT{p.x + a + 1, p.y + b + 1}, POINT{p.x + b + 1, p.y + a + 1},
                               POINT{p.x - b, p.y + a + 1}, POINT{p.x - a, p.y + b + 1}, POINT{p.x - a, p.y - b}});
        return true;
    }
    return false;
}

// Draws with the pen and brush already selected in the device context, so the caller must have
// selected those of the same style. The cross is the exception and brings its own pen.
void DrawMarker(CDC& dc, POINT p, const Style& style)
{
    const int r = std::max(1, style.size / 2);
    std::vector<POINT> figure;
    if (MarkerPolygon(p, style, figure)) {
        dc.Polygon(figure.data(), static_cast<int>(figure.size()));
        return;
    }
    switch (style.style) {
    case kSquareMarker:
        dc.Rectangle(p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
        break;
    case kCrossMarker: {
        // The cross has no inside to fill, and the style's pen may carry the outline colour, so a
        // pen in the symbol's own colour is made for it.
        CPen pen(PS_SOLID, 1, style.color);
        CPen* old = dc.SelectObject(&pen);
        dc.MoveTo(p.x - r, p.y);
        // LineTo stops before its end point, so the end is put one pixel further to make both arms
        // equally long.
        dc.LineTo(p.x + r + 1, p.y);
        dc.MoveTo(p.x, p.y - r);
        dc.LineTo(p.x, p.y + r + 1);
        // The pen is destroyed at the end of this block and must not be selected in the device
        // context by then.
        dc.SelectObject(old);
        break;
    }
    case kCircleMarker:
    default:
        dc.Ellipse(p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
        break;
    }
}

// Features of one symbol drawn one after another are gathered and painted as a few large
// paths: a surface paints one large figure much faster than many small ones, and a path over
// a small part of the picture faster than one over all of it, so the figures are sorted
// into tiles of the picture first. Figures are joined with the non-zero rule, so overlapping
// markers and polygons do not cancel out and holes (rings the other way round) stay holes.
// The figures are painted when the symbol changes, so the drawing order between symbols is
// kept, and every kMostFigures figures, so the buffers stay small.
class Batch
{
public:
    explicit Batch(CDC& dc) : m_dc(dc) {}
    // Paints what is still waiting. The styles used must therefore outlive the batch; in
    // DrawMapLayer they belong to the passes, which do.
    ~Batch() { Flush(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Has to be called before figures are added, since Flush paints nothing without a style.
    // Styles are told apart by address, so two equal styles still cause a flush between them.
    void Use(const Style& style)
    {
        if (m_style != &style)
            Flush();
        m_style = &style;
    }
    void AddMarker(POINT centre) { TileAt(centre).markers.push_back(centre); Added(); }
    /// Adds the rings or parts just made (all of one feature) as one figure.
    void AddRings(const PixelRings& rings)
    {
        // Happens when every ring fell below the smallest size in AddRing; without this check,
        // taking the first point would read from an empty list.
        if (rings.counts.empty())
            return;
        // The first point alone chooses the tile, even for a figure that reaches into others. That
        // affects how large the path is, not what is painted, because painting is not clipped to
        // the tile.
        Tile& tile = TileAt(rings.points.front());
        tile.points.insert(tile.points.end(), rings.points.begin(), rings.points.end());
        tile.counts.insert(tile.counts.end(), rings.counts.begin(), rings.counts.end());
        Added();
    }
    void Flush()
    {
        if (!m_style || m_figures == 0) {
            m_style = nullptr;
            return;
        }
        CPen* oldPen = m_dc.SelectObject(m_style->pen.get());
        CBrush* oldBrush = m_dc.SelectObject(m_style->brush.get());
        const int oldFillMode = m_dc.SetPolyFillMode(WINDING);
        std::vector<POINT> figures;
        std::vector<INT> sizes;
        // Tiles in the order of their columns, then rows.
        std::sort(m_tiles.begin(), m_tiles.end(), [](const Tile& a, const Tile& b) {
            return std::pair(a.column, a.row) < std::pair(b.column, b.row);
        });
        for (const Tile& tile : m_tiles) {
            m_dc.BeginPath();
            // Markers that are polygons go to the path in one call.
            figures.clear();
            sizes.clear();
            // Small circles and triangles are gathered for one call. Squares and large circles are
            // added by DrawMarker, whose calls go into the open path instead of onto the picture.
            for (POINT centre : tile.markers) {
                const size_t before = figures.size();
                if (MarkerPolygon(centre, *m_style, figures))
                    sizes.push_back(static_cast<INT>(figures.size() - before));
                else
                    DrawMarker(m_dc, centre, *m_style);
            }
            if (!sizes.empty())
                m_dc.PolyPolygon(figures.data(), sizes.data(), static_cast<int>(sizes.size()));
            if (m_style->kind == kLineSymbol) {
                // Start of the current line within the tile's points; it moves on by the length of
                // each line drawn.
                size_t at = 0;
                for (INT count : tile.counts) {
                    m_dc.Polyline(tile.points.data() + at, count);
                    at += static_cast<size_t>(count);
                }
            } else if (!tile.counts.empty()) {
                m_dc.PolyPolygon(tile.points.data(), tile.counts.data(), static_cast<int>(tile.counts.size()));
            }
            m_dc.EndPath();
            // Lines are only stroked. Filling would close each open line and paint its inside.
            if (m_style->kind == kLineSymbol)
                m_dc.StrokePath();
            else
                m_dc.StrokeAndFillPath();
        }
        // The old objects and fill mode go back in before the batch lets go of the style, so the
        // device context is left as it was found.
        m_dc.SetPolyFillMode(oldFillMode);
        m_dc.SelectObject(oldBrush);
        m_dc.SelectObject(oldPen);
        m_tiles.clear();
        m_index.clear();
        m_figures = 0;
        // Forgetting the style makes the next Use set it again. Added, which flushes in the middle
        // of a run of one symbol, has to put it back itself.
        m_style = nullptr;
    }

private:
    struct Tile
    {
        LONG column = 0;
        LONG row = 0;
        std::vector<POINT> markers;
        std::vector<POINT> points;
        std::vector<INT> counts;
    };
    static constexpr int kMostFigures = 250000;
    static constexpr int kTileShift = 7; // tiles of 128 x 128 pixels

    Tile& TileAt(POINT p)
    {
        // The shift rounds downwards: x = 300 falls in column 2, and x = -1 in column -1 instead
        // of sharing column 0 with the visible pixels beside it.
        const LONG column = p.x >> kTileShift, row = p.y >> kTileShift;
        // Both numbers pass through an unsigned 32-bit type first. A row of -1 would otherwise
        // fill the upper half with ones and hide the column; this way column 1 and row -1 give
        // 0x00000001FFFFFFFF.
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32) |
            static_cast<std::uint32_t>(row);
        // The size before the push is the place the new tile is about to take. An existing key
        // leaves the stored place as it is.
        auto [it, added] = m_index.try_emplace(key, m_tiles.size());
        if (added)
            m_tiles.push_back(Tile{column, row, {}, {}, {}});
        // The reference is good only until the next call, because a new tile can make the vector
        // move its elements.
        return m_tiles[it->second];
    }
    void Added()
    {
        if (++m_figures < kMostFigures)
            return;
        // Flush drops the current style, but the caller is still adding figures of it and will not
        // call Use again for the next part, so it is kept here and restored.
        const Style* style = m_style;
        Flush();
        m_style = style;
    }

    CDC& m_dc;
    // Borrowed from the pass; null means no symbol has been chosen since the last flush.
    const Style* m_style = nullptr;
    std::vector<Tile> m_tiles;
    std::unordered_map<std::uint64_t, size_t> m_index; // tile column and row to its place in m_tiles
    int m_figures = 0;
};

// Adds one geometry to the batch, calling itself for the members of collections. The rings
// argument is only working space, and AddRings copies out of it before it is used again.
void DrawGeometry(CDC& dc, OGRGeometryH geometry, const Style& style, const ViewTransform& view, PixelRings& rings,
                  Batch& batch)
{
    // Flattening removes the height and measure variants of a type, so a 3D polygon takes the same
    // branch as a flat one.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (type == wkbPoint && style.style == kCrossMarker && style.kind == kMarkerSymbol) {
        batch.Flush(); // a cross is two lines in the symbol's colour, not a figure
        DrawMarker(dc, ToPixel(view, OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0)), style);
        return;
    }
    batch.Use(style);
    switch (type) {
    case wkbPoint:
        batch.AddMarker(ToPixel(view, OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0)));
        break;
    case wkbLineString:
        rings.Clear();
        AddRing(geometry, view, rings, false);
        batch.AddRings(rings);
        break;
    // Outer ring and holes go in as one figure. Added separately, a hole would be filled as an
    // area of its own.
    case wkbPolygon:
        rings.Clear();
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            AddRing(OGR_G_GetGeometryRef(geometry, i), view, rings, true);
        batch.AddRings(rings);
        break;
    case wkbMultiPolygon:
        rings.Clear();
        for (int p = 0; p < OGR_G_GetGeometryCount(geometry); ++p) {
            OGRGeometryH polygon = OGR_G_GetGeometryRef(geometry, p);
            for (int i = 0; i < OGR_G_GetGeometryCount(polygon); ++i)
                AddRing(OGR_G_GetGeometryRef(polygon, i), view, rings, true);
        }
        batch.AddRings(rings);
        break;
    // Each member goes through the whole function again, so crosses in a multipoint still take the
    // direct way at the top. The style is unchanged, and calling Use again for it causes no flush.
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbGeometryCollection:
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            DrawGeometry(dc, OGR_G_GetGeometryRef(geometry, i), style, view, rings, batch);
        break;
    // Types not listed above, such as curves, draw nothing.
    default:
        break;
    }
}

// Picks the style for one feature; null means the feature is not drawn. The result still belongs
// to the pass.
const Style* StyleOf(const Pass& pass, OGRFeatureH feature)
{
    switch (pass.kind) {
    case Pass::Kind::Single:
        return pass.single.get();
    case Pass::Kind::ValueMap: {
        // When the layer lacks the field no value can be looked up, so every feature gets the
        // default symbol, or none when that is turned off.
        if (pass.fieldIndex < 0)
            return pass.fallback.get();
        auto it = pass.values.find(OGR_F_GetFieldAsString(feature, pass.fieldIndex));
        return it != pass.values.end() ? it->second.get() : pass.fallback.get();
    }
    case Pass::Kind::ClassBreaks: {
        if (pass.fieldIndex < 0 || pass.breakStyles.empty())
            return nullptr;
        const double v = OGR_F_GetFieldAsDouble(feature, pass.fieldIndex);
        size_t i = 0;
        // A limit belongs to the class below it. With breaks 10 and 20, the value 10 takes style
        // 0, 10.5 takes style 1 and 25 takes style 2. The min below keeps the index within the
        // styles.
        while (i < pass.breaks.size() && v > pass.breaks[i])
            ++i;
        return pass.breakStyles[std::min(i, pass.breakStyles.size() - 1)].get();
    }
    default:
        return nullptr;
    }
}

void DrawLabel(CDC& dc, const Pass& pass, OGRFeatureH feature, OGRGeometryH geometry, const ViewTransform& view,
               CFont& font)
{
    if (pass.fieldIndex < 0 || !OGR_F_IsFieldSetAndNotNull(feature, pass.fieldIndex))
        return;
    // The text belongs to OGR and may be overwritten by the next string read from the feature, so
    // it is used up before anything else is read.
    const char* text = OGR_F_GetFieldAsString(feature, pass.fieldIndex);
    const int length = static_cast<int>(std::strlen(text));
    if (length == 0)
        return;
    OGREnvelope envelope;
    OGR_G_GetEnvelope(geometry, &envelope);
    // The label is placed at the centre of the bounding box. For a curved or hollow shape this
    // point can lie outside the shape itself.
    const POINT p = ToPixel(view, (envelope.MinX + envelope.MaxX) / 2.0, (envelope.MinY + envelope.MaxY) / 2.0);
    CFont* old = dc.SelectObject(&font);
    const CSize size = dc.GetTextExtent(text, length);
    // With the point at x = 100 and a text 40 pixels wide, the text starts at 100, 60 or 80 for
    // the settings 0, 1 and anything else.
    const int x = pass.text.horizontal == 0 ? p.x : pass.text.horizontal == 1 ? p.x - size.cx : p.x - size.cx / 2;
    int y = p.y - size.cy / 2;
    if (pass.text.vertical == 0)
        y = p.y;
    else if (pass.text.vertical == 1)
        y = p.y - size.cy;
    else if (pass.text.vertical == 3) {
        TEXTMETRIC metrics{};
        dc.GetTextMetrics(&metrics);
        // Text is placed by its top edge, so going up by the ascent puts the baseline on the
        // point.
        y = p.y - metrics.tmAscent;
    }
    dc.TextOut(x, y, text, length);
    dc.SelectObject(old);
}

// A label whose colour (by its symbol index) and height come from fields of its feature.
void DrawFeatureLabel(CDC& dc, const Pass& pass, OGRFeatureH feature, OGRGeometryH geometry, const ViewTransform& view)
{
    double height = pass.text.height;
    if (pass.heightFieldIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, pass.heightFieldIndex))
        height = OGR_F_GetFieldAsDouble(feature, pass.heightFieldIndex);
    COLORREF color = pass.text.color;
    if (pass.symbolFieldIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, pass.symbolFieldIndex)) {
        // An index outside the list, like a field without a value, keeps the colour of the pass.
        const long index = static_cast<long>(OGR_F_GetFieldAsInteger64(feature, pass.symbolFieldIndex));
        if (index >= 0 && static_cast<size_t>(index) < pass.symbolColors.size())
            color = pass.symbolColors[static_cast<size_t>(index)];
    }
    // The height is in map units and scale is pixels per unit: a height of 50 at a scale of 0.4
    // gives 20 pixels. Zero or negative heights fall back to 12 pixels.
    const double pixelsWide = height > 0.0 ? height * view.scale : 12.0;
    // Limited to 1 to 2000 pixels, because the height comes from the data and the zoom and could
    // otherwise round to 0 or become enormous.
    const int pixels = static_cast<int>(std::clamp(std::lround(pixelsWide), 1L, 2000L));
    CFont font;
    // A negative height asks for the height of the characters without the internal leading, the
    // same convention the shared font in DrawMapLayer uses.
    font.CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, pass.text.face.c_str());
    const COLORREF old = dc.SetTextColor(color);
    DrawLabel(dc, pass, feature, geometry, view, font);
    dc.SetTextColor(old);
}

// What a renderer object is told of the view its features are drawn in.
FeatureView FeatureViewOf(const ViewTransform& view)
{
    FeatureView featureView;
    featureView.left = view.left;
    featureView.top = view.top;
    featureView.scale = view.scale;
    featureView.offsetX = view.offsetX;
    featureView.offsetY = view.offsetY;
    return featureView;
}

// Hands every visible feature with the fields it asked for to a renderer object.
void DrawCustomPass(CDC& dc, const Pass& pass, OGRLayerH layer, int kind, long shapeType, const ViewTransform& view)
{
    const FeatureView featureView = FeatureViewOf(view);
    pass.custom->BeginFeatures(dc, kind, featureView);
    // The view's rectangle is in another system than the features of a renderer that moves
    // them itself.
    const bool everyFeature = pass.custom->TransformsFeatures();
    if (everyFeature)
        OGR_L_SetSpatialFilter(layer, nullptr);
    OGR_L_ResetReading(layer);
    // Every feature sets the same fields: one record serves them all.
    FeatureRecord record;
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) {
            for (size_t i = 0; i < pass.customFields.size(); ++i) {
                const int index = pass.customFieldIndexes[i];
                // A field the layer lacks is never set, so the record says it does not have it.
                // This is different from a null value, which is set below.
                if (index < 0)
                    continue;
                FeatureRecord::Value value;
                // A null is stored as well. The record is reused, and leaving the field out would
                // show the value of the feature before.
                value.isNull = !OGR_F_IsFieldSetAndNotNull(feature, index);
                if (!value.isNull) {
                    value.isNumber = pass.customFieldIsNumber[i];
                    value.number = value.isNumber ? OGR_F_GetFieldAsDouble(feature, index) : 0.0;
                    // The text is kept for numbers too, so a renderer can ask for either form of
                    // the same field.
                    value.text = OGR_F_GetFieldAsString(feature, index);
                }
                record.Set(pass.customFields[i], std::move(value));
            }
            const Shape shape = detail::FromOgr(OGRGeometry::FromHandle(geometry), shapeType);
            if (!shape.IsEmpty())
                pass.custom->DrawFeature(dc, shape, record, featureView);
        }
        // The caller owns each feature OGR returns. The geometry belongs to the feature and goes
        // with it, so this comes after the drawing.
        OGR_F_Destroy(feature);
    }
    pass.custom->EndFeatures(dc);
    // Later passes on this layer expect the view's filter. If none was set because the whole layer
    // is visible, setting it here still finds the same features.
    if (everyFeature)
        OGR_L_SetSpatialFilterRect(layer, view.visible.left, view.visible.bottom, view.visible.right, view.visible.top);
}

bool IsIntegerType(OGRFieldType type) { return type == OFTInteger || type == OFTInteger64; }
bool IsNumberType(OGRFieldType type) { return IsIntegerType(type) || type == OFTReal; }

// The column of a layer field in the cache, added when no pass read it before.
int ColumnOf(FeatureCache& cache, int index, OGRFieldType type)
{
    // Passes reading the same field share one column, so its values are decoded once. Each row has
    // one cell per column, so the columns have to be complete before reading starts; DrawMapLayer
    // settles them for all passes first.
    const auto it = std::find(cache.indexes.begin(), cache.indexes.end(), index);
    if (it != cache.indexes.end())
        return static_cast<int>(it - cache.indexes.begin());
    // The three lists are parallel and must grow together.
    cache.indexes.push_back(index);
    cache.isNumber.push_back(IsNumberType(type));
    cache.isInteger.push_back(IsIntegerType(type));
    return static_cast<int>(cache.indexes.size() - 1);
}

// Hands the cached features to a renderer object, each with the fields it asked for, as they
// are read.
void DrawCachedPass(CDC& dc, const Pass& pass, FeatureCache& cache, int kind, const ViewTransform& view)
{
    const FeatureView featureView = FeatureViewOf(view);
    pass.custom->BeginFeatures(dc, kind, featureView);
    FeatureRecord record;
    // The features a chunk keeps as bare points are handed over in one point shape, its
    // vertex set to each in turn (renderer objects keep no shape past DrawFeature).
    Shape point(moShapeTypePoint);
    // Exactly one part with one vertex, because the loop writes straight to that place.
    point.Parts().assign(1, Points(1));
    const size_t columns = cache.indexes.size();
    // A row was written by the reader that read it, on another processor: the rows a few
    // features ahead are fetched into this one's cache while the features before them draw.
    constexpr size_t kRowsAhead = 4;
    const size_t rowBytes = columns * sizeof(FeatureRecord::Cell);
    for (size_t c = 0; const FeatureChunk* chunk = cache.ChunkAt(c); ++c)
        for (size_t i = 0; i < chunk->Size(); ++i) {
            // The last four rows of a chunk have nothing four places ahead, and the address would
            // lie past its end.
            if (i + kRowsAhead < chunk->Size()) {
                const char* ahead = reinterpret_cast<const char*>(chunk->values.data() + (i + kRowsAhead) * columns);
                // Steps of 64 bytes cover a whole row: six columns of 16 bytes make 96 bytes and
                // take two fetches.
                for (size_t offset = 0; offset < rowBytes; offset += 64)
                    __builtin_prefetch(ahead + offset);
            }
            // Binding copies no values: the record points at row i, which starts at cell i times
            // columns, and at the chunk's texts. What it returns is tied to this row until the
            // next Bind.
            record.Bind(pass.customNames, pass.customColumns, chunk->values.data() + i * columns, chunk->texts.data());
            // A chunk without shapes holds its features as points, one for each row, so i serves
            // both lists.
            if (chunk->shapes.empty())
                point.Parts()[0][0] = chunk->points[i];
            pass.custom->DrawFeature(dc, chunk->shapes.empty() ? point : chunk->shapes[i], record, featureView);
        }
    pass.custom->EndFeatures(dc);
}

} // namespace

// Returns false only when the layer's file cannot be read, with the reason in error. An object
// that is not a map layer, or one without data, counts as drawn.
bool DrawMapLayer(CDC& dc, IDispatch* layerDispatch, const ViewTransform& view, std::string& error)
{
    auto* layerObject = CMoDispatchObject::As<CMoMapLayerObject>(layerDispatch);
    if (!layerObject)
        return true;
    std::shared_ptr<GeoDataset> dataset = layerObject->Engine().GetGeoDataset();
    if (!dataset)
        return true; // nothing to draw
    const std::string path = detail::ShapeStore::PathOf(dataset->Folder(), dataset->Name(), ".shp");
    GDALAllRegister();
    // A handle kept from an earlier drawing, or opened while the set was opened, when the files
    // are still the ones it was opened on.
    const detail::ReadLease source = detail::ReadHandles::Process().Lease(path);
    // The layer belongs to the leased handle and is not closed here. The handle may have served an
    // earlier drawing, so the ignored fields and the filter are set afresh below, whatever they
    // were.
    OGRLayerH layer = source.Layer();
    if (!layer) {
        error = "Layer \"" + layerObject->Engine().Name() + "\" could not be drawn: \"" + path + "\" cannot be read";
        return false;
    }

    std::vector<Pass> passes;
    Value renderer;
    Get(layerDispatch, 10, renderer);
    AddPasses(renderer.AsObject(), KindOfShapeType(dataset->ShapeType()), passes);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    // Shared by the custom passes: the first that needs it starts the reading, and the others go
    // through the same features without reading the files again.
    FeatureCache cache;
    for (Pass& pass : passes)
    {
        if (!pass.field.empty())
            pass.fieldIndex = OGR_FD_GetFieldIndex(definition, pass.field.c_str());
        if (!pass.symbolField.empty())
            pass.symbolFieldIndex = OGR_FD_GetFieldIndex(definition, pass.symbolField.c_str());
        if (!pass.heightField.empty())
            pass.heightFieldIndex = OGR_FD_GetFieldIndex(definition, pass.heightField.c_str());
        for (const std::string& name : pass.customFields) {
            const int index = OGR_FD_GetFieldIndex(definition, name.c_str());
            // A missing field is noted as text so that the lists stay parallel to customFields;
            // its type is never used, as no column is made for it.
            const OGRFieldType type = index < 0 ? OFTString : OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, index));
            pass.customFieldIndexes.push_back(index);
            pass.customFieldIsNumber.push_back(IsNumberType(type));
            if (index >= 0) {
                pass.customNames.push_back(name);
                pass.customColumns.push_back(ColumnOf(cache, index, type));
            }
        }
    }

    // Only the fields the renderers read are decoded. Renderers name fields in any case, as
    // OGR finds them.
    std::vector<std::string> ignored;
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
        const std::string name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i));
        const auto same = [&](const std::string& field) { return strcasecmp(field.c_str(), name.c_str()) == 0; };
        if (std::none_of(passes.begin(), passes.end(), [&](const Pass& pass) {
                return same(pass.field) || same(pass.symbolField) || same(pass.heightField) ||
                       std::any_of(pass.customFields.begin(), pass.customFields.end(), same);
            }))
            ignored.push_back(name);
    }
    // These pointers lead into the strings of ignored, which must not change while they are in
    // use.
    std::vector<const char*> ignoredNames;
    for (const std::string& name : ignored)
        ignoredNames.push_back(name.c_str());
    // The list ends with a null pointer instead of having a length. Ignored fields stay in the
    // layer's definition, so the field indexes found above still hold.
    ignoredNames.push_back(nullptr);
    OGR_L_SetIgnoredFields(layer, ignoredNames.data());
    // A view that takes in the whole layer needs no filter: reading the spatial index and
    // testing every feature against the view would find every feature anyway.
    OGREnvelope whole;
    // The FALSE asks for the extent only if it is cheap to get. When it is not known, the view
    // filter is used.
    const bool extentKnown = OGR_L_GetExtent(layer, &whole, FALSE) == OGRERR_NONE;
    const bool wholeLayer = extentKnown && whole.MinX >= view.visible.left && whole.MaxX <= view.visible.right &&
                            whole.MinY >= view.visible.bottom && whole.MaxY <= view.visible.top;
    // Both branches set the filter, since a reused handle may still carry the one from its last
    // view.
    if (wholeLayer)
        OGR_L_SetSpatialFilter(layer, nullptr);
    else
        OGR_L_SetSpatialFilterRect(layer, view.visible.left, view.visible.bottom, view.visible.right, view.visible.top);
    // A layer with nothing in the view is not read. The headers bound every record a reader
    // of the files sees (the record count and the extent are written together), except while
    // records this process rewrote in place wait for the headers of their session.
    const std::shared_ptr<detail::ShapeStore>& store = dataset->Store();
    const bool headersHold = store && !store->RewritesPending();
    // A count that OGR cannot give cheaply is negative and does not pass for empty. The extent
    // tests are strict, so a layer that just touches the edge of the view is still read.
    const bool nothingInView =
        headersHold && (OGR_L_GetFeatureCount(layer, FALSE) == 0 ||
                        (extentKnown && (whole.MinX > view.visible.right || whole.MaxX < view.visible.left ||
                                         whole.MinY > view.visible.top || whole.MaxY < view.visible.bottom)));
    // A whole shapefile is read by several readers at once, each on a handle of its own.
    const char* driver = GDALGetDriverShortName(GDALGetDatasetDriver(source.Handle()));
    const bool shapefile = driver && strcmp(driver, "ESRI Shapefile") == 0;
    // Gives each of these readers the path to open and the same fields to leave out.
    const LayerSource wholeSource{path, ignored};
    PixelRings rings;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const int layerKind = KindOfShapeType(dataset->ShapeType());
    for (const Pass& pass : passes) {
        if (pass.kind == Pass::Kind::Custom && !pass.custom->TransformsFeatures()) {
            // The second argument that is null or not decides the way of reading: without a
            // source, the features come through the layer handle with its filter. With nothing in
            // view no reading starts, yet the pass still gets its begin and end calls.
            if (!cache.Started() && !nothingInView)
                cache.StartReading(layer, dataset->ShapeType(), wholeLayer && shapefile ? &wholeSource : nullptr);
            DrawCachedPass(dc, pass, cache, layerKind, view);
            continue;
        }
        // The passes below read the layer themselves.
        cache.Finish();
        if (pass.kind == Pass::Kind::Custom) {
            DrawCustomPass(dc, pass, layer, layerKind, dataset->ShapeType(), view);
            continue;
        }
        CFont font;
        if (pass.kind == Pass::Kind::Label) {
            const int pixels = pass.text.height > 0.0 ? std::max(1, static_cast<int>(std::lround(pass.text.height * view.scale))) : 12;
            font.CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, pass.text.face.c_str());
            dc.SetTextColor(pass.text.color);
        }
        // One batch for each pass, finished before the next begins, so the passes are painted one
        // over the other in their order.
        Batch batch(dc);
        // The pass before may have read to the end, and each pass goes through the features from
        // the first.
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = nothingInView ? nullptr : OGR_L_GetNextFeature(layer)) {
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            if (geometry) {
                // Only labels steered by fields need a font made for each feature; the others
                // share the one made above.
                if (pass.kind == Pass::Kind::Label && (pass.symbolFieldIndex >= 0 || pass.heightFieldIndex >= 0))
                    DrawFeatureLabel(dc, pass, feature, geometry, view);
                else if (pass.kind == Pass::Kind::Label)
                    DrawLabel(dc, pass, feature, geometry, view, font);
                else if (const Style* style = StyleOf(pass, feature))
                    DrawGeometry(dc, geometry, *style, view, rings, batch);
            }
            OGR_F_Destroy(feature);
        }
        batch.Flush();
    }
    cache.Finish();
    dc.SetBkMode(oldMode);
    return true;
}

bool DrawImageLayer(CDC& dc, IDispatch* layerDispatch, const ViewTransform& view, std::string& error)
{
    auto* image = CMoDispatchObject::As<CMoImageLayerObject>(layerDispatch);
    if (!image || !image->Valid())
        return true;
    GDALAllRegister();
    // Opened anew for each drawing, so every way out of this function after this point has to
    // close it.
    GDALDatasetH dataset = GDALOpenEx(image->File().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset) {
        error = "Image layer \"" + image->Name() + "\" could not be drawn: \"" + image->File() + "\" cannot be read";
        return false;
    }
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);
    const Rect& extent = image->Extent();
    // Map units covered by one source pixel, from the layer's extent and the raster's size.
    const double unitX = extent.Width() / width;
    const double unitY = extent.Height() / height;
    // Pixel counts are taken into range before they become integers: a view far from the
    // image, or zoomed far in, gives numbers no integer holds.
    auto sourcePixel = [](double value, int low, int high) {
        // A NaN would pass through clamp unchanged, and turning it into an integer is undefined.
        // Both edges then become the low limit, which makes the range empty, and the function
        // leaves below.
        return std::isnan(value) ? low : static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
    };
    // The part of the image that is visible, in whole source pixels.
    const int x0 = sourcePixel(std::floor((view.visible.left - extent.left) / unitX), 0, width);
    // The left edge is rounded down and the right edge up, so partly visible pixels are included.
    // With 10 units per pixel and a view from 25 to 61 past the image's left edge, columns 2 up to
    // but not including 7 are used.
    const int x1 = sourcePixel(std::ceil((view.visible.right - extent.left) / unitX), 0, width);
    // Rows are counted from the top of the image while map y grows upwards, so the differences are
    // taken from the top edge.
    const int y0 = sourcePixel(std::floor((extent.top - view.visible.top) / unitY), 0, height);
    const int y1 = sourcePixel(std::ceil((extent.top - view.visible.bottom) / unitY), 0, height);
    // Written as not greater than zero so that a NaN unit, which fails every comparison, leaves
    // here as well.
    if (!(unitX > 0) || !(unitY > 0) || x1 <= x0 || y1 <= y0) {
        GDALClose(dataset);
        return true;
    }
    const double left = view.X(extent.left + x0 * unitX);
    const double top = view.Y(extent.top - y0 * unitY);
    const double right = view.X(extent.left + x1 * unitX);
    const double bottom = view.Y(extent.top - y1 * unitY);
    constexpr double kMostPixels = 64.0 * 1024 * 1024;
    // Tested while the corners are still doubles, because ToPixel turns them into integers and a
    // value far out of range would not survive that.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) ||
        std::fabs(left) > kMostPixels || std::fabs(top) > kMostPixels || std::fabs(right) > kMostPixels ||
        std::fabs(bottom) > kMostPixels) {
        GDALClose(dataset);
        return true;
    }
    POINT topLeft = ToPixel(view, extent.left + x0 * unitX, extent.top - y0 * unitY);
    const POINT bottomRight = ToPixel(view, extent.left + x1 * unitX, extent.top - y1 * unitY);
    int w = bottomRight.x - topLeft.x;
    int h = bottomRight.y - topLeft.y;
    // Stops an empty or turned-round target and one too large to buffer. The product is made in 64
    // bits, since two int sizes can overflow.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 64LL * 1024 * 1024) {
        GDALClose(dataset);
        return true;
    }

    // Only what the device shows is read and copied: zoomed far in, the cells of the visible
    // part can cover far more pixels than the device has.
    int shownLeft = topLeft.x, shownTop = topLeft.y, shownRight = topLeft.x + w, shownBottom = topLeft.y + h;
    RECT clip{0, 0, 0, 0};
    // If the clip box is empty or cannot be had, the whole visible part of the image is used.
    if (dc.GetClipBox(&clip) != ERROR && clip.right > clip.left && clip.bottom > clip.top) {
        shownLeft = std::max<int>(shownLeft, clip.left);
        shownTop = std::max<int>(shownTop, clip.top);
        shownRight = std::min<int>(shownRight, clip.right);
        shownBottom = std::min<int>(shownBottom, clip.bottom);
    }
    if (shownRight <= shownLeft || shownBottom <= shownTop) {
        GDALClose(dataset);
        return true;
    }
    // The size and corner before clipping are kept, because the ratio of source to device pixels
    // below is that of the unclipped part.
    const int fullWidth = w;
    const int fullHeight = h;
    const POINT fullTopLeft = topLeft;
    const int sw = shownRight - shownLeft;
    const int sh = shownBottom - shownTop;
    // The shown part's window in the image, in fractional source pixels; GDAL reads it
    // resampled to the shown size.
    GDALRasterIOExtraArg window;
    INIT_RASTERIO_EXTRA_ARG(window);
    window.bFloatingPointWindowValidity = TRUE;
    // Source columns 2 to 7 over 500 pixels starting at -50, clipped at 0, give an offset of 2 +
    // 50 * 5 / 500 = 2.5; the remaining 450 pixels give a width of 4.5, which ends at 7 again.
    window.dfXOff = x0 + static_cast<double>(shownLeft - fullTopLeft.x) * (x1 - x0) / fullWidth;
    window.dfYOff = y0 + static_cast<double>(shownTop - fullTopLeft.y) * (y1 - y0) / fullHeight;
    window.dfXSize = static_cast<double>(sw) * (x1 - x0) / fullWidth;
    window.dfYSize = static_cast<double>(sh) * (y1 - y0) / fullHeight;
    // GDAL also takes a window in whole pixels, which has to enclose the fractional one. It is at
    // least one pixel wide and high and stays inside the visible part.
    const int rx0 = std::clamp(static_cast<int>(std::floor(window.dfXOff)), x0, x1 - 1);
    const int ry0 = std::clamp(static_cast<int>(std::floor(window.dfYOff)), y0, y1 - 1);
    const int rx1 = std::clamp(static_cast<int>(std::ceil(window.dfXOff + window.dfXSize)), rx0 + 1, x1);
    const int ry1 = std::clamp(static_cast<int>(std::ceil(window.dfYOff + window.dfYSize)), ry0 + 1, y1);
    // Rounding in the sums above could push the fractional window slightly past the whole-pixel
    // one, so its size is cut back to end there.
    window.dfXSize = std::min(window.dfXSize, static_cast<double>(rx1) - window.dfXOff);
    window.dfYSize = std::min(window.dfYSize, static_cast<double>(ry1) - window.dfYOff);
    if (sw == fullWidth && sh == fullHeight)
        window.bFloatingPointWindowValidity = FALSE; // the whole visible part, as before
    // From here on, w, h and topLeft describe the clipped part; the buffers and the copy at the
    // end use these sizes.
    w = sw;
    h = sh;
    topLeft = POINT{shownLeft, shownTop};

    const int bands = GDALGetRasterCount(dataset);
    std::vector<GByte> buffer(static_cast<size_t>(w) * h * 3);
    CPLErr status = CE_None;
    const int readX = window.bFloatingPointWindowValidity ? rx0 : x0;
    const int readY = window.bFloatingPointWindowValidity ? ry0 : y0;
    const int readWidth = window.bFloatingPointWindowValidity ? rx1 - rx0 : x1 - x0;
    const int readHeight = window.bFloatingPointWindowValidity ? ry1 - ry0 : y1 - y0;
    // The first three bands are taken as red, green and blue. The spacings 3, 3 * w and 1 make
    // GDAL write them interleaved, three bytes for each pixel and row after row.
    if (bands >= 3) {
        int bandList[3] = {1, 2, 3};
        status = GDALDatasetRasterIOEx(dataset, GF_Read, readX, readY, readWidth, readHeight, buffer.data(), w, h,
                                       GDT_Byte, 3, bandList, 3, 3 * w, 1, &window);
    } else if (bands >= 1) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        std::vector<GByte> grey(static_cast<size_t>(w) * h);
        status = GDALRasterIOEx(band, GF_Read, readX, readY, readWidth, readHeight, grey.data(), w, h, GDT_Byte, 0, 0,
                                &window);
        GDALColorTableH table = GDALGetRasterColorTable(band);
        // With a colour table the values are indexes, which must not be blended; the window leaves
        // GDAL at its default of taking the nearest pixel. Indexes beyond the table are shown as
        // grey.
        for (size_t i = 0; i < grey.size(); ++i) {
            GByte rgb[3] = {grey[i], grey[i], grey[i]};
            if (table && grey[i] < GDALGetColorEntryCount(table)) {
                const GDALColorEntry* entry = GDALGetColorEntry(table, grey[i]);
                rgb[0] = static_cast<GByte>(entry->c1);
                rgb[1] = static_cast<GByte>(entry->c2);
                rgb[2] = static_cast<GByte>(entry->c3);
            }
            std::copy(rgb, rgb + 3, buffer.begin() + static_cast<long>(i * 3));
        }
    }
    // The colour table belongs to the dataset, so closing waits until it has been used. The read
    // status is looked at only afterwards, so a failed read closes the dataset too.
    GDALClose(dataset);
    if (status != CE_None) {
        error = "Image layer \"" + image->Name() + "\" could not be drawn: \"" + image->File() + "\" cannot be read";
        return false;
    }

    std::vector<DWORD> pixels(static_cast<size_t>(w) * h);
    // Rows of a one-bit bitmap are padded to 16 bits: a width of 16 takes 2 bytes and a width of
    // 17 takes 4.
    const int maskStride = ((w + 15) / 16) * 2;
    std::vector<BYTE> mask(static_cast<size_t>(maskStride) * h, 0);
    const COLORREF key = static_cast<COLORREF>(image->TransparentColor());
    bool anyTransparent = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const GByte* rgb = &buffer[(static_cast<size_t>(y) * w + x) * 3];
            // The bitmap's pixels have blue in the lowest byte, while a COLORREF has red there, so
            // the comparison with the key colour builds its own value.
            pixels[static_cast<size_t>(y) * w + x] = (DWORD(rgb[0]) << 16) | (DWORD(rgb[1]) << 8) | rgb[2];
            const bool keyed = image->Transparent() && RGB(rgb[0], rgb[1], rgb[2]) == key;
            anyTransparent |= keyed;
            // A set bit marks a pixel to be copied, with the leftmost pixel in the highest bit: x
            // = 10 is bit 0x20 of byte 1. The key colour leaves its bit clear.
            if (!keyed)
                mask[static_cast<size_t>(y) * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    CBitmap bitmap;
    bitmap.CreateBitmap(w, h, 1, 32, pixels.data());
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(&bitmap);
    // The mask is only used if some pixel really has the key colour; otherwise the plain copy
    // gives the same picture for less work.
    if (anyTransparent) {
        CBitmap maskBitmap;
        maskBitmap.CreateBitmap(w, h, 1, 1, mask.data());
        dc.MaskBlt(topLeft.x, topLeft.y, w, h, &memory, 0, 0, maskBitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
    } else {
        dc.BitBlt(topLeft.x, topLeft.y, w, h, &memory, 0, 0, SRCCOPY);
    }
    // The bitmap is taken out of the memory context first, because one that is still selected
    // cannot be deleted.
    memory.SelectObject(old);
    return true;
}

// Draws a single shape at once, without a batch. A null symbol gives the default style for the
// shape's type.
void DrawShape(CDC& dc, const Shape& shape, IDispatch* symbol, const ViewTransform& view)
{
    const long type = shape.Type();
    const int kind = type == moShapeTypePoint ? kMarkerSymbol : type == moShapeTypeLine ? kLineSymbol : kFillSymbol;
    std::unique_ptr<Style> style = ReadStyle(symbol, kind);
    CPen* oldPen = dc.SelectObject(style->pen.get());
    CBrush* oldBrush = dc.SelectObject(style->brush.get());
    if (type == moShapeTypePoint) {
        const Point p = shape.GetPoint();
        DrawMarker(dc, ToPixel(view, p.x, p.y), *style);
    } else {
        std::vector<POINT> points;
        std::vector<INT> counts;
        std::vector<Points> parts = shape.Parts();
        // A rectangle, or a shape without parts, is drawn by the corners of its rectangle.
        // PolyPolygon closes the figure itself, so the first corner is not repeated.
        if (type == moShapeTypeRectangle || parts.empty()) {
            const Rect r = shape.GetRect();
            parts = {Points{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}};
        }
        for (const Points& part : parts) {
            for (const Point& p : part)
                points.push_back(ToPixel(view, p.x, p.y));
            counts.push_back(static_cast<INT>(part.size()));
        }
        // The shape's type decides between open lines and filled areas here, whatever kind the
        // symbol itself has.
        if (kind == kLineSymbol) {
            size_t at = 0;
            for (INT count : counts) {
                dc.Polyline(points.data() + at, count);
                at += static_cast<size_t>(count);
            }
        } else if (!points.empty()) {
            dc.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()));
        }
    }
    // The style's pen and brush are freed when this function ends, so they must be out of the
    // device context before that.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

} // namespace mo::draw

namespace mo {

// --- Feature records of renderer objects -----------------------------------------------------
static_assert(sizeof(FeatureRecord::Cell) == 16);

// Packs a value into a cell, with its text appended to the shared texts. The cell keeps an offset
// instead of a pointer, because the texts may move in memory as they grow.
FeatureRecord::Cell FeatureRecord::CellOf(const Value& value, std::string& texts)
{
    Cell cell;
    if (value.isNull)
        return cell;
    cell.kind = value.isNumber ? Cell::kNumber : Cell::kText;
    cell.number = value.isNumber ? value.number : 0.0;
    cell.text = static_cast<std::uint32_t>(texts.size());
    // The terminating zero is stored too, so a text can be read from its offset alone. With 12
    // bytes present, "Oak" gets offset 12 and the texts grow to 16.
    texts.append(value.text.c_str(), value.text.size() + 1);
    return cell;
}

// The counterpart of CellOf, making a value with strings of its own that no longer depends on the
// texts.
FeatureRecord::Value FeatureRecord::ValueOf(const Cell& cell, const char* texts)
{
    Value value;
    value.isNull = cell.kind == Cell::kNull;
    value.isNumber = cell.kind == Cell::kInteger || cell.kind == Cell::kNumber;
    if (cell.kind == Cell::kInteger) {
        // An integer cell carries no text, so it is written out here. A 64-bit integer takes at
        // most 20 characters with its sign, so 24 are enough.
        char digits[24];
        value.number = static_cast<double>(cell.integer);
        value.text.assign(digits, std::to_chars(digits, digits + sizeof digits, cell.integer).ptr);
    } else if (!value.isNull) {
        value.number = value.isNumber ? cell.number : 0.0;
        value.text = texts + cell.text;
    }
    return value;
}

int FeatureRecord::Position(const std::string& field) const
{
    // Every feature asks for its fields in the same order, often for one field twice in a
    // row: the one after the last found is looked at first, then that one again.
    const size_t count = m_resolved.size();
    // After a hit at place 2 of 5, the next look goes to 3 and then to 2. With an empty list the
    // value of last wraps round to a huge number, but it is not used then.
    const size_t next = m_nextResolved < count ? m_nextResolved : 0;
    const size_t last = next ? next - 1 : count - 1;
    // Records where to look next time, although the function is const. A single record can
    // therefore not be read from two threads at once.
    const auto found = [&](size_t at) {
        m_nextResolved = at + 1 < count ? at + 1 : 0;
        return m_resolved[at].position;
    };
    if (count > 0) {
        if (m_resolved[next].field == field)
            return found(next);
        if (m_resolved[last].field == field)
            return found(last);
        for (size_t i = 0; i < count; ++i)
            if (i != next && i != last && m_resolved[i].field == field)
                return found(i);
    }
    // The whole list is searched for the exact name before case is ignored, so if two fields
    // differ only in case, each is still found by its own spelling.
    const std::vector<std::string>& names = *m_names;
    int position = -1;
    for (size_t i = 0; i < names.size() && position < 0; ++i)
        if (names[i] == field)
            position = static_cast<int>(i);
    for (size_t i = 0; i < names.size() && position < 0; ++i)
        if (strcasecmp(names[i].c_str(), field.c_str()) == 0)
            position = static_cast<int>(i);
    // A name that was not found is remembered as well, with -1, which spares the full search for
    // every further feature. Past 32 names the answers stay right but are searched for each time.
    constexpr size_t kMostResolved = 32;
    if (m_resolved.size() < kMostResolved)
        m_resolved.push_back(Resolved{field, position});
    return position;
}

const FeatureRecord::Value* FeatureRecord::Own(const std::string& field) const
{
    // Used while the record holds values of its own instead of a bound row. The exact name is
    // tried first, and the result points into the map.
    auto it = m_values.find(field);
    if (it == m_values.end()) {
        // Field names of shapefile tables compare without regard to case.
        for (auto i = m_values.begin(); i != m_values.end(); ++i)
            if (strcasecmp(i->first.c_str(), field.c_str()) == 0)
                return &i->second;
        return nullptr;
    }
    return &it->second;
}

// Says whether the field exists, not whether it holds something: a field whose value is null still
// counts.
bool FeatureRecord::Has(const std::string& field) const { return m_row ? Position(field) >= 0 : Own(field) != nullptr; }

// Returns empty text for a missing field and for a null alike. For a bound row the reference leads
// to a string kept for the field, which is overwritten when the field is read from a later row.
const std::string& FeatureRecord::Text(const std::string& field) const
{
    static const std::string none;
    if (!m_row) {
        const Value* value = Own(field);
        return value && !value->isNull ? value->text : none;
    }
    const int position = Position(field);
    if (position < 0)
        return none;
    // Two steps: the position among the names gives the column, and the column gives the cell.
    // They differ when several passes share the cache and add columns of their own.
    const Cell& cell = m_row[(*m_columns)[static_cast<size_t>(position)]];
    if (cell.kind == Cell::kNull)
        return none;
    Made& made = m_texts[static_cast<size_t>(position)];
    // The string is made once for each binding, so asking again for the same row costs nothing
    // more. Assigning to the old string lets its memory be used again.
    if (made.binding != m_binding) {
        made.binding = m_binding;
        if (cell.kind == Cell::kInteger) {
            char digits[24];
            made.text.assign(digits, std::to_chars(digits, digits + sizeof digits, cell.integer).ptr);
        } else {
            made.text.assign(m_rowTexts + cell.text);
        }
    }
    return made.text;
}

// Returns false for a missing field, a null, and text that does not begin with a number; the
// caller's variable is then left unchanged.
bool FeatureRecord::Number(const std::string& field, double& number) const
{
    const char* text = nullptr;
    if (!m_row) {
        const Value* value = Own(field);
        if (!value || value->isNull)
            return false;
        if (value->isNumber) {
            number = value->number;
            return true;
        }
        text = value->text.c_str();
    } else {
        const int position = Position(field);
        if (position < 0)
            return false;
        const Cell& cell = m_row[(*m_columns)[static_cast<size_t>(position)]];
        switch (cell.kind) {
        case Cell::kNull:
            return false;
        case Cell::kInteger:
            number = static_cast<double>(cell.integer);
            return true;
        case Cell::kNumber:
            number = cell.number;
            return true;
        case Cell::kText:
            text = m_rowTexts + cell.text;
            break;
        }
    }
    char* end = nullptr;
    // Text that starts with a number is accepted and the rest ignored, so "12 m" gives 12. If
    // nothing could be read, as with "abc" or an empty text, the end pointer stays at the start.
    const double parsed = std::strtod(text, &end);
    if (end == text)
        return false;
    number = parsed;
    return true;
}

} // namespace mo
