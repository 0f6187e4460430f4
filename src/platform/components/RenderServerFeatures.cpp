// Drawing a layer's features with the renderer components: grid meshes, record-based pies,
// class lists, value maps, fault decorations and contour labels.
#include "platform/components/RenderServerObjects.h"

#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace render_servers {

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
    const long kind = symbol->Long(kSymbolKind, -1, ctx.drawing);
    if (kind == 2) {
        const std::string& text = ctx.record.Text(symbol->Text(kSymbolTextField, ctx.drawing));
        if (text.empty())
            return;
        double number = 0.0;
        if (symbol->Has(kSymbolNumberFormat) && ctx.record.Number(symbol->Text(kSymbolTextField), number))
            if (std::optional<std::string> formatted = symbol->NumberText(number)) {
                DrawSymbolText(ctx, symbol, *formatted, Pixel(ctx, Anchor(shape)));
                return;
            }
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
        const auto [picture, size] = PointPictureOf(ctx, symbol, kind);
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
    const std::string& text = ctx.record.Text(symbol->Text(kSymbolTextField, ctx.drawing));
    if (text.empty())
        return true;
    const int height = PointLabelGap(ctx, symbol);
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
    const std::string& field = map->Text(2, ctx.drawing);
    if (field.empty())
        return -1;
    double number = 0.0;
    if (!textKeys && ctx.record.Number(field, number)) {
        for (const auto& entry : map->Entries()) {
            if (!entry.number)
                continue;
            const double key = *entry.number;
            if (entry.key.vt == VT_R8 ? std::fabs(key - number) <= 1e-9 * std::max(1.0, std::fabs(key))
                                      : AsLong(key) && AsLong(key) == AsLong(std::round(number)))
                return AsLong(entry.value).value_or(-1);
        }
        return -1;
    }
    // The records of a drawing hold few different keys: each is looked up once.
    const std::string& text = ctx.record.Text(field);
    if (const std::optional<long> kept = map->KeptLookUp(text, ctx.drawing))
        return *kept;
    long index = -1;
    for (const auto& entry : map->Entries())
        if (strcasecmp(entry.text.c_str(), text.c_str()) == 0) {
            index = AsLong(entry.value).value_or(-1);
            break;
        }
    map->KeepLookUp(text, index, ctx.drawing);
    return index;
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
    // Every node shown in the drawing, with its value where the mesh has values (nodes without
    // one are left out then).
    auto eachShownNode = [&](auto&& draw) {
        for (long row = 1; row <= mesh.rows; ++row)
            for (long column = 1; column <= mesh.columns; ++column) {
                double value = 0.0;
                POINT p{};
                if ((!values || valueAt(column, row, value)) && shownAt(column, row, p))
                    draw(p, value);
            }
    };
    // Spectrum colours of node values, when the spectrum is used: the value of a node is put
    // in a record of its own under the spectrum's field.
    const CServerObject* spectrum = Long(11, 0) != 0 ? Find(2) : nullptr;
    const std::string spectrumField = spectrum ? spectrum->Text(1) : std::string();
    mo::FeatureRecord nodeRecord;
    const PaintContext atNode{ctx.dc, ctx.view, ctx.kind, nodeRecord, this, ctx.drawing};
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
                eachShownNode([&](POINT p, double) {
                    ctx.dc.MoveTo(p.x - half, p.y);
                    ctx.dc.LineTo(p.x + half + 1, p.y);
                    ctx.dc.MoveTo(p.x, p.y - half);
                    ctx.dc.LineTo(p.x, p.y + half + 1);
                });
            }
            ctx.dc.SelectObject(oldPen);
        }
    } else if (mode == 2) {
        if (const CServerObject* marker = Find(4)) {
            const std::optional<COLORREF> own = ColorOf(marker->Find(kSymbolColor), ctx);
            eachShownNode([&](POINT p, double value) {
                const std::optional<COLORREF> colour = values ? spectral(value) : std::nullopt;
                DrawMarker(ctx, marker, p, colour ? colour : own);
            });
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
    const PaintContext ctx{dc, view, m_layerKind, record, this, DrawingNumber()};
    switch (m_kind) {
    case Kind::Default: {
        const CServerObject* symbol = Find(5);
        if (!symbol) {
            PaintPlain(ctx, shape);
            return;
        }
        PaintSymbol(ctx, symbol, shape);
        if (ctx.kind != 0 && Find(7) && Find(7)->Has(6)) {
            PaintContext points{dc, view, 0, record, this, ctx.drawing};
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
        if (symbol && ctx.kind == 0 && symbol->Long(kSymbolKind, -1, ctx.drawing) == kKindText &&
            DrawPointLabel(ctx, symbol, shape))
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

} // namespace render_servers
