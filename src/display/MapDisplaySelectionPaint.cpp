// Painting of the selection, the highlights and the handles of shapes straight onto the map
// window, outside the map control's own painting.
#include "display/MapDisplay.h"

#include "display/LayerReferences.h"
#include "display/MapWnd.h"
#include "renderers/QuickTrans.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/VisibilityMap.h"
#include "display/PermanentEntitiesList.h"
#include "frame/Edition.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/trelloc/RotatedEllipse.h"
#include "tools/PointToolStrategies.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Paints the selection, its nodes, the highlights, a dragged copy of the selection and the frames
// of frozen layers on the map window. Each painter takes the window's context through
// CPaintContext, sets pens and brushes, and walks its entities; DrawByKind sends an entity to the
// primitive for its shape. EntityPixel turns nodes into pixels and adds the drag offset that
// DrawMovedEntities stores. In the earlier edition several primitives also rebuild the entity's
// hit region while drawing. In the painters that walk entities, a result of 0 means the painting
// was broken off.
constexpr COLORREF kRed = 0x0000FF;
// A COLORREF holds blue, green and red from high byte to low, so 0x00C800 is green at 200 with no
// red or blue.
constexpr COLORREF kGreen = 0x00C800;
constexpr COLORREF kNodeFrameRed = 0x0000C8;
constexpr COLORREF kMagenta = 0xFF00FF;
constexpr long kAnchoredTextAlign = 0x60006;

// The map window's context with the pen and brush it had; both go back, and the context is
// released, on every way out of a painter.
class CPaintContext
{
public:
    explicit CPaintContext(const CMapDisplay& display) : m_Display(display), m_pDC(display.GetOcxDC())
    {
        if (m_pDC) {
            // Selecting a stock object is how the present pen and brush are learned, as
            // SelectStockObject returns the one it replaces. Both are put straight back, so the
            // painter starts with the context unchanged.
            m_pOldPen = m_pDC->SelectStockObject(BLACK_PEN);
            m_pOldBrush = m_pDC->SelectStockObject(HOLLOW_BRUSH);
            m_pDC->SelectObject(m_pOldPen);
            m_pDC->SelectObject(m_pOldBrush);
        }
    }
    ~CPaintContext()
    {
        if (!m_pDC)
            return;
        // The context must let go of a painter's own pen and brush before it is released, and this
        // puts back what the constructor found.
        m_pDC->SelectObject(m_pOldPen);
        m_pDC->SelectObject(m_pOldBrush);
        if (m_nOldRop)
            m_pDC->SetROP2(m_nOldRop);
        m_Display.ReleaseOcxDC(m_pDC);
    }
    // A copy would restore and release the same context a second time.
    CPaintContext(const CPaintContext&) = delete;
    CPaintContext& operator=(const CPaintContext&) = delete;

    CDC* DC() const { return m_pDC; }
    // Needs a context, so painters call it only after testing DC(). Only the first mode replaced
    // is remembered, so several calls still end with the original one.
    void SetROP2(int mode)
    {
        const int old = m_pDC->SetROP2(mode);
        if (!m_nOldRop)
            m_nOldRop = old;
    }

private:
    const CMapDisplay& m_Display;
    CDC* m_pDC = nullptr;
    CGdiObject* m_pOldPen = nullptr;
    CGdiObject* m_pOldBrush = nullptr;
    // Zero means the mode was never changed: the GDI drawing modes start at 1.
    int m_nOldRop = 0;
};

bool IsFaultType(DWORD key)
{
    return key == MakeEntityTypeKey(2300, 100) || key == MakeEntityTypeKey(2300, 200) ||
           key == MakeEntityTypeKey(2300, 201);
}

// True only when the JustAlign field could be read and holds exactly this value. Text without
// table data counts as not anchored.
bool IsAnchoredText(const CEntity& entity)
{
    long align = 0;
    return entity.GetTableXchg() && entity.GetTableXchg()->GetFieldData("JustAlign", align) > 0 &&
           align == kAnchoredTextAlign;
}

// The earlier edition gives each entity it draws in place (not a moved copy) a hit region: the
// outline widened to the proximity radius, with the inside of a closed outline.
void BuildRegion(CDC* dc, CEntity* entity, const std::vector<POINT>& pixels, UINT width, bool moving)
{
    if (!Edition::IsEarlier() || moving)
        return;
    // Purged even when there are no pixels, so an entity that has lost its outline does not keep
    // an old hit region.
    entity->PurgeRegions();
    if (!pixels.empty())
        CMapDisplay::CreateExpandedRegion(dc, pixels.data(), static_cast<int>(pixels.size()), width,
                                          entity->GetRegion());
}

// Turns an offset about the origin and cuts the result towards zero to whole pixels. The handles
// pass the negative of the map angle, because pixel y grows downwards. For the corner (3, -3) at
// -45 degrees, x comes to 0 and y to -4.24, giving (0, -4).
POINT Rotated(double x, double y, double radians)
{
    return POINT{static_cast<LONG>(x * std::cos(radians) - y * std::sin(radians)),
                 static_cast<LONG>(y * std::cos(radians) + x * std::sin(radians))};
}

} // namespace

// ---------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------
CPoint CMapDisplay::EntityPixel(double x, double y) const
{
    // The offset is anchor minus cursor, so x takes it away. For y the sign turns, because pixels
    // count down while the map counts up. Painters that call MapToPixel directly do not get this
    // shift.
    if (IsMovingObject()) {
        x -= m_dMoveOffsetX;
        y += m_dMoveOffsetY;
    }
    long px = 0, py = 0;
    MapToPixel(x, y, px, py);
    return CPoint(px, py);
}

// Says whether a short line has shrunk to one pixel at the present scale, where a polyline would
// hardly show and the painters draw a dot instead. Only lines of 2 to 4 nodes are tested; a line
// of 5 is drawn as a line even if all its nodes share a pixel.
bool CMapDisplay::DegenerateLine(const CEntity& entity) const
{
    const int n = entity.NodeCount(0);
    if (n < 2 || n > 4)
        return false;
    const CPoint first = EntityPixel(entity.GetNode(0)->GetX(), entity.GetNode(0)->GetY());
    for (int i = 1; i < n; ++i)
        if (EntityPixel(entity.GetNode(i)->GetX(), entity.GetNode(i)->GetY()) != first)
            return false;
    return true;
}

// Joins the extents of the selected entities into one pixel rectangle. It goes through MapToPixel,
// so the drag offset is not in it. Callers make sure first that there is a selection.
CRect CMapDisplay::SelectionPixelRect() const
{
    // Starts inside out, with top at the lowest and bottom at the highest value, so the first
    // entity's extents replace all four.
    double top = -DBL_MAX, bottom = DBL_MAX, right = -DBL_MAX, left = DBL_MAX;
    for (const CEntity* entity : *GetSelectedEntities())
        if (entity)
            entity->GrowExtents(top, bottom, right, left, 1, nullptr, 0);
    const tagDRECT box{left, top, right, bottom};
    CRect pixels;
    MapToPixel(&box, pixels);
    // Mapping may leave top and bottom the wrong way round, as the two y axes run in opposite
    // directions.
    pixels.NormalizeRect();
    return pixels;
}

int CMapDisplay::DrawEntity_Point(CDC* dc, CEntity* entity, int extraRadius)
{
    const CNode* node = entity->GetNode(0);
    if (!node)
        return 1;
    const CPoint p = EntityPixel(node->GetX(), node->GetY());
    // The highlights pass 3 for a point, giving a radius of 6 so that the ring shows outside the
    // selection's radius of 3.
    const int r = 3 + extraRadius;
    dc->Ellipse(p.x - r, p.y - r, p.x + r, p.y + r);
    return 1;
}

// Gives the outline in pixels with repeats among inner nodes taken out. The first and last nodes
// are kept whatever their place, so a closed outline still closes. Nodes falling on pixels A, A,
// B, B, B give A, B, B.
std::vector<POINT> CMapDisplay::EntityPixels(const CEntity& entity) const
{
    const int n = entity.NodeCount(0);
    std::vector<POINT> kept;
    for (int i = 0; i < n; ++i) {
        const CPoint p = EntityPixel(entity.GetNode(i)->GetX(), entity.GetNode(i)->GetY());
        // Inner nodes on the pixel kept last are drawn once.
        if (i != 0 && i != n - 1 && !kept.empty() && kept.back().x == p.x && kept.back().y == p.y)
            continue;
        kept.push_back(p);
    }
    return kept;
}

int CMapDisplay::DrawEntity_Line(CDC* dc, CEntity* entity)
{
    const std::vector<POINT> kept = EntityPixels(*entity);
    if (!kept.empty())
        dc->Polyline(kept.data(), static_cast<int>(kept.size()));
    // Called with an empty outline too, which clears the old region in the earlier edition.
    BuildRegion(dc, entity, kept, GetProximityRadius(), IsMovingObject());
    return 1;
}

int CMapDisplay::DrawEntity_Polygon(CDC* dc, CEntity* entity)
{
    DrawEntity_Line(dc, entity);
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    const DWORD key = entity->GetTypeKey();
    // Handles are for an entity at rest: DrawEntity_Handles does not follow the drag offset, so
    // they would stay behind a moving one.
    if (!IsMovingObject() && CEntityDesc::IsResizeType(key) && entity->GetExtents(minX, minY, maxX, maxY))
        DrawEntity_Handles(dc, tagDRECT{minX, maxY, maxX, minY}, kRed, CEntityDesc::IsFixedAspectRatioType(key));
    return 1;
}

int CMapDisplay::DrawEntity_Text(CDC* dc, CEntity* entity)
{
    // Box-aligned text carries its anchor as node 0: the outline is drawn without it.
    std::vector<POINT> pixels;
    if (IsAnchoredText(*entity)) {
        // Lives for this block only, so the outline has to be read before the block ends.
        CTextNodesSetAside anchor(entity);
        pixels = EntityPixels(*entity);
    } else {
        pixels = EntityPixels(*entity);
    }
    if (!pixels.empty())
        dc->Polyline(pixels.data(), static_cast<int>(pixels.size()));
    BuildRegion(dc, entity, pixels, GetProximityRadius(), IsMovingObject());
    return 1;
}

// Draws the circle from its centre and a radius turned into pixels; without a map window the
// radius is 0. The moving argument decides on the handle, while IsMovingObject decides on the hit
// region.
int CMapDisplay::DrawEntity_AnnotationObjectCircle(CDC* dc, CEntity* entity, bool moving)
{
    const auto* circle = dynamic_cast<const CSDOCircle*>(entity->GetSDO());
    if (!circle)
        return 1;
    SDOPt centre = circle->GetCenterPoint();
    const CPoint c = EntityPixel(centre.x, centre.y);
    const auto r = static_cast<int>(std::lround(m_pMapWnd ? m_pMapWnd->MapToPixelLengthCached(circle->GetRadius()) : 0));
    dc->Ellipse(c.x - r, c.y - r, c.x + r, c.y + r);
    if (!moving)
        DrawMoveHandle(dc, centre);
    if (Edition::IsEarlier() && !IsMovingObject()) {
        entity->PurgeRegions();
        // The region is the disc itself: CreateCircleExpandedRegion uses neither the context nor
        // the proximity radius it is given.
        CreateCircleExpandedRegion(dc, c, r, entity->GetRegion(), GetProximityRadius());
    }
    return 1;
}

// Draws an upright ellipse directly and a turned one as curves, both from half the width and
// height in pixels. At rest it adds the move handle, the rotate handle and the eight resize
// handles, all turned by the same angle.
int CMapDisplay::DrawEntity_AnnotationObjectEllipse(CDC* dc, CEntity* entity, bool moving)
{
    auto* ellipse = dynamic_cast<CSDOEllipse*>(entity->GetSDO());
    if (!ellipse || !m_pMapWnd)
        return 1;
    SDOPt centre = ellipse->GetCenterPoint();
    const CPoint c = EntityPixel(centre.x, centre.y);
    const auto h = static_cast<int>(std::lround(m_pMapWnd->MapToPixelLengthCached(ellipse->GetHeight() / 2.0)));
    const auto w = static_cast<int>(std::lround(m_pMapWnd->MapToPixelLengthCached(ellipse->GetWidth() / 2.0)));
    const int rotation = ellipse->GetRotation();
    if (rotation == 0) {
        dc->Ellipse(c.x - w, c.y - h, c.x + w, c.y + h);
    } else {
        // Thirteen points make four joined curves: one start point and three more for each curve.
        POINT bezier[13];
        CreateRotatedEllipse(RECT{c.x - w, c.y - h, c.x + w, c.y + h}, rotation, c, bezier);
        dc->BeginPath();
        dc->PolyBezier(bezier, 13);
        dc->EndPath();
        // Strokes with the pen now in the context and fills nothing, like the upright ellipse
        // under a hollow brush.
        dc->StrokePath();
    }
    if (!moving) {
        DrawMoveHandleRotated(dc, centre, rotation);
        DrawRotateHandle(dc, ellipse);
        const double W = ellipse->GetWidth(), H = ellipse->GetHeight();
        // In map units with top above bottom, as the handles are turned in the map before they
        // become pixels.
        const tagDRECT box{centre.x - W / 2.0, centre.y + H / 2.0, centre.x + W / 2.0, centre.y - H / 2.0};
        DrawEntity_HandlesRotated(dc, box, kRed, false, rotation, &centre);
    }
    return 1;
}

int CMapDisplay::DrawEntity_AnnotationObjectRectangle(CDC* dc, CEntity* entity, bool moving)
{
    const auto* rectangle = dynamic_cast<const CSDORectangle*>(entity->GetSDO());
    if (!rectangle || !m_pMapWnd)
        return 1;
    SDOPt centre = rectangle->GetCenterPoint();
    const CPoint c = EntityPixel(centre.x, centre.y);
    const auto w = static_cast<int>(std::lround(m_pMapWnd->MapToPixelLengthCached(rectangle->GetWidth() / 2.0)));
    const auto h = static_cast<int>(std::lround(m_pMapWnd->MapToPixelLengthCached(rectangle->GetHeight() / 2.0)));
    dc->Rectangle(c.x - w, c.y + h, c.x + w, c.y - h);
    if (!moving) {
        DrawMoveHandle(dc, centre);
        const double W = rectangle->GetWidth(), H = rectangle->GetHeight();
        DrawEntity_Handles(dc, tagDRECT{centre.x - W / 2.0, centre.y + H / 2.0, centre.x + W / 2.0, centre.y - H / 2.0},
                           kRed, false);
    }
    return 1;
}

// Needs an entity with an annotation object, which DrawByKind has tested before it comes here.
int CMapDisplay::DrawEntity_AnnotationObjectLine(CDC* dc, CEntity* entity)
{
    const CSDO* sdo = entity->GetSDO();
    std::vector<POINT> pixels;
    for (const SDOPt& p : sdo->GetPointList())
        pixels.push_back(EntityPixel(p.x, p.y));
    if (!pixels.empty())
        dc->Polyline(pixels.data(), static_cast<int>(pixels.size()));
    BuildRegion(dc, entity, pixels, GetProximityRadius(), IsMovingObject());
    return 1;
}

int CMapDisplay::DrawEntity_AnnotationObjectPolygon(CDC* dc, CEntity* entity)
{
    const CSDO* sdo = entity->GetSDO();
    std::vector<POINT> pixels;
    for (const SDOPt& p : sdo->GetPointList())
        pixels.push_back(EntityPixel(p.x, p.y));
    if (pixels.empty())
        return 1;
    // Polygon joins the last point to the first by itself, so an open polygon has to go through
    // Polyline to stay open. Text boxes take the closing branch.
    if (sdo->GetType() == sdoPolygon && !sdo->IsClosed())
        dc->Polyline(pixels.data(), static_cast<int>(pixels.size()));
    else
        dc->Polygon(pixels.data(), static_cast<int>(pixels.size()));
    BuildRegion(dc, entity, pixels, GetProximityRadius(), IsMovingObject());
    return 1;
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------
void CMapDisplay::DrawEntity_Handles(CDC* dc, const tagDRECT& rectangle, DWORD fillColour, bool fixedAspect)
{
    CRect r;
    MapToPixel(&rectangle, r);
    CPen dotted(PS_DOT, 0, COLORREF(0x000000));
    CPen solid(PS_SOLID, 0, COLORREF(0x000000));
    CBrush fill(fillColour);
    CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    CPen* oldPen = dc->SelectObject(&dotted);
    const POINT outline[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    dc->Polyline(outline, 5);
    dc->SelectObject(&solid);
    std::vector<POINT> centres = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
    if (!fixedAspect) {
        centres.push_back({r.left + (r.right - r.left) / 2, r.top});
        centres.push_back({r.right, r.top + (r.bottom - r.top) / 2});
        centres.push_back({r.left + (r.right - r.left) / 2, r.bottom});
        centres.push_back({r.left, r.top + (r.bottom - r.top) / 2});
    }
    for (const POINT& c : centres) {
        // Six pixels square about the centre. FillRect colours it and Rectangle adds the black
        // outline, its inside left alone by the hollow brush.
        const CRect box(c.x - 3, c.y - 3, c.x + 3, c.y + 3);
        dc->FillRect(&box, &fill);
        dc->Rectangle(&box);
    }
    // The pens and the brush are destroyed on return, so the context must have its own back before
    // that.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

// Does the work of DrawEntity_Handles for a box turned about a centre. The eight places are turned
// in map units and then mapped, so the frame agrees with the turned ellipse. Without a centre the
// middle of the rectangle is used.
void CMapDisplay::DrawEntity_HandlesRotated(CDC* dc, const tagDRECT& rectangle, DWORD fillColour, bool fixedAspect,
                                            int angle, SDOPt* centre)
{
    const SDOPt c = centre ? *centre : SDOPt{(rectangle.left + rectangle.right) / 2, (rectangle.top + rectangle.bottom) / 2};
    const double radians = angle * std::numbers::pi / 180.0;
    // Corners come first, in ring order, and the side middles after them. The outline can then
    // join the first four, and a fixed aspect just stops the handle loop at 4.
    const SDOPt relative[8] = {{rectangle.left, rectangle.top},     {rectangle.right, rectangle.top},
                               {rectangle.right, rectangle.bottom}, {rectangle.left, rectangle.bottom},
                               {c.x, rectangle.top},                {rectangle.right, c.y},
                               {c.x, rectangle.bottom},             {rectangle.left, c.y}};
    CPoint pixels[8];
    for (int i = 0; i < 8; ++i) {
        const double x = relative[i].x - c.x, y = relative[i].y - c.y;
        // Map y grows upwards, so a positive angle turns anticlockwise. At 90 degrees a place 2 to
        // the right of the centre goes to 2 above it.
        pixels[i] = EntityPixel(c.x + x * std::cos(radians) - y * std::sin(radians),
                                c.y + y * std::cos(radians) + x * std::sin(radians));
    }
    CPen dotted(PS_DOT, 0, COLORREF(0x000000));
    CPen solid(PS_SOLID, 0, COLORREF(0x000000));
    CBrush fill(fillColour);
    CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    CPen* oldPen = dc->SelectObject(&dotted);
    const POINT outline[5] = {pixels[0], pixels[1], pixels[2], pixels[3], pixels[0]};
    dc->Polyline(outline, 5);
    dc->SelectObject(&solid);
    dc->SelectObject(&fill);
    for (int i = 0; i < (fixedAspect ? 4 : 8); ++i) {
        POINT box[4];
        const double corners[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
        for (int k = 0; k < 4; ++k) {
            // The small squares are turned in pixels, where y runs down, so the angle changes sign
            // to turn the same way as the box.
            const POINT r = Rotated(corners[k][0], corners[k][1], -radians);
            box[k] = POINT{pixels[i].x + r.x, pixels[i].y + r.y};
        }
        dc->Polygon(box, 4);
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

// Marks the point by which a shape is moved with a red square of six pixels, outline included. The
// Rectangle call uses the brush already in the context.
void CMapDisplay::DrawMoveHandle(CDC* dc, SDOPt& point)
{
    CPen red(PS_SOLID, 0, kRed);
    CBrush fill(kRed);
    CPen* oldPen = dc->SelectObject(&red);
    const CPoint p = EntityPixel(point.x, point.y);
    const CRect box(p.x - 3, p.y - 3, p.x + 3, p.y + 3);
    dc->FillRect(&box, &fill);
    dc->Rectangle(&box);
    dc->SelectObject(oldPen);
}

void CMapDisplay::DrawMoveHandleRotated(CDC* dc, SDOPt& point, int angle)
{
    CPen red(PS_SOLID, 0, kRed);
    CBrush fill(kRed);
    CPen* oldPen = dc->SelectObject(&red);
    // Polygon fills with the selected brush, so the red one is selected here, where the upright
    // handle uses FillRect.
    CBrush* oldBrush = dc->SelectObject(&fill);
    const CPoint p = EntityPixel(point.x, point.y);
    const double radians = -angle * std::numbers::pi / 180.0;
    POINT box[4];
    const double corners[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
    for (int k = 0; k < 4; ++k) {
        const POINT r = Rotated(corners[k][0], corners[k][1], radians);
        box[k] = POINT{p.x + r.x, p.y + r.y};
    }
    dc->Polygon(box, 4);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

// Draws a line from the ellipse's top side to its rotate handle, ending in a white circle of
// radius 5. Without a handle point nothing is drawn.
void CMapDisplay::DrawRotateHandle(CDC* dc, CSDOEllipse* ellipse)
{
    CGdiObject* oldBrush = dc->SelectStockObject(WHITE_BRUSH);
    const double a = ellipse->GetRotation() * std::numbers::pi / 180.0;
    const double h = ellipse->GetHeight() / 2.0;
    const SDOPt c = ellipse->GetCenterPoint();
    // The middle of the ellipse's (rotated) top side.
    const CPoint base = EntityPixel(c.x - h * std::sin(a), c.y + h * std::cos(a));
    SDOPt handle;
    if (ellipse->GetRotateHandlePoint(handle)) {
        const CPoint p = EntityPixel(handle.x, handle.y);
        dc->MoveTo(base.x, base.y);
        dc->LineTo(p.x, p.y);
        dc->Ellipse(p.x - 5, p.y - 5, p.x + 5, p.y + 5);
    }
    dc->SelectObject(oldBrush);
}

// ---------------------------------------------------------------------------
// Painters
// ---------------------------------------------------------------------------
int CMapDisplay::DrawByKind(CDC* dc, CEntity* entity, bool moving, bool& painted)
{
    painted = true;
    if (const CSDO* sdo = entity->GetSDO()) {
        switch (sdo->GetType()) {
        case sdoCircle:
            return DrawEntity_AnnotationObjectCircle(dc, entity, moving);
        case sdoEllipse:
            return DrawEntity_AnnotationObjectEllipse(dc, entity, moving);
        case sdoLine:
            return DrawEntity_AnnotationObjectLine(dc, entity);
        case sdoPolygon:
        case sdoText:
            return DrawEntity_AnnotationObjectPolygon(dc, entity);
        case sdoRectangle:
            return DrawEntity_AnnotationObjectRectangle(dc, entity, moving);
        default:
            return 1; // counted, nothing to paint
        }
    }
    switch (entity->GetGeometryType()) {
    case mpPoint:
        return DrawEntity_Point(dc, entity, 0);
    case mpLine:
    case mpLineSet:
    case mpLineMarker:
        if (DegenerateLine(*entity)) {
            const CPoint p = EntityPixel(entity->GetNode(0)->GetX(), entity->GetNode(0)->GetY());
            // Goes through DrawPoint, which takes a context of its own, so the colour is green
            // whatever brush the painter has selected.
            DrawPoint(p.x, p.y, kGreen);
            return 1;
        }
        return DrawEntity_Line(dc, entity);
    case mpPolygon:
    case mpImage:
        return DrawEntity_Polygon(dc, entity);
    case mpText:
        return DrawEntity_Text(dc, entity);
    default:
        painted = false;
        return 1;
    }
}

// Draws either the nodes or the entities, never both, by the node edit mode.
int CMapDisplay::DrawSelection()
{
    return g_nNodeEditMode ? DrawSelectedNodes() : DrawSelectedEntities();
}

// Draws the entries with the selection or pick pen, then a green dotted frame around them when
// more than one was painted. The Esc key is looked at after each entity, and breaking off leaves
// out the frame.
int CMapDisplay::DrawSelectedEntities()
{
    const CEntities* selection = GetSelectedEntities();
    if (!selection || selection->IsEmpty())
        return 1;
    CWaitCursor wait;
    CPaintContext paint(*this);
    CDC* dc = paint.DC();
    if (!dc)
        return 1;
    const CEntity* pick = m_pPickEntity;
    CPen selPen(PS_SOLID, 2, GetEntitySelColor());
    CPen pickPen(PS_SOLID, 2, GetEntityPickColor());
    CBrush selBrush(GetEntitySelColor());
    CBrush pickBrush(GetEntityPickColor());
    dc->SelectObject(&selPen);
    dc->SelectStockObject(HOLLOW_BRUSH);
    int counted = 0;
    for (CEntity* entity : *selection) {
        if (!entity)
            continue;
        // The pick's own entry is the pick; other entries only when they share its non-zero id.
        const bool isPick = pick && (entity == pick || (entity->GetTypeKey() == pick->GetTypeKey() &&
                                                        pick->GetUniqueId() != 0 &&
                                                        entity->GetUniqueId() == pick->GetUniqueId()));
        // Points, and plain lines shrunk to one pixel, are drawn here as dots and not through
        // DrawByKind.
        const bool point = !entity->GetSDO() && (entity->GetGeometryType() == mpPoint ||
                                                 (entity->GetGeometryType() == mpLine && DegenerateLine(*entity)));
        if (!point || entity->GetGeometryType() != mpPoint)
            dc->SelectObject(isPick ? &pickPen : &selPen);
        bool painted = false;
        int result = 1;
        if (point) {
            dc->SelectObject(isPick ? &pickBrush : &selBrush);
            if (entity->GetGeometryType() == mpPoint) {
                result = DrawEntity_Point(dc, entity, 0);
            } else {
                const CPoint p = EntityPixel(entity->GetNode(0)->GetX(), entity->GetNode(0)->GetY());
                DrawPoint(p.x, p.y, kGreen);
            }
            // The brush must be hollow again, or the next outline would be filled.
            dc->SelectStockObject(HOLLOW_BRUSH);
            painted = true;
        } else {
            result = DrawByKind(dc, entity, false, painted);
        }
        if (painted)
            ++counted;
        if (result == 0 || HitEscKey())
            return 0;
    }
    // A single entity needs no frame, its own outline shows where it is.
    if (counted > 1) {
        CPen frame(PS_DOT, 0, kGreen);
        dc->SelectObject(&frame);
        dc->SelectStockObject(HOLLOW_BRUSH);
        dc->Rectangle(SelectionPixelRect());
        // The frame pen ends with this block, so another pen takes its place in the context first.
        dc->SelectObject(&selPen);
    }
    return 1;
}

// Draws a circle at each node of the types that show nodes, then a dotted red frame around the
// whole selection. In the earlier edition it also renews the hit regions, as DrawSelectedEntities
// is not called in this mode.
int CMapDisplay::DrawSelectedNodes()
{
    const CEntities* selection = GetSelectedEntities();
    if (!selection || selection->IsEmpty())
        return 1;
    CPaintContext paint(*this);
    CDC* dc = paint.DC();
    if (!dc)
        return 1;
    CBrush selected(GetNodeSelColor());
    CBrush active(GetNodeActiveColor());
    dc->SelectObject(&selected);
    CWaitCursor wait;
    for (CEntity* entity : *selection) {
        if (!entity)
            continue;
        if (Edition::IsEarlier() && !IsMovingObject()) {
            // Purged for annotation objects as well, though only the other entities get a new
            // region here.
            entity->PurgeRegions();
            if (!entity->GetSDO())
                BuildRegion(dc, entity, EntityPixels(*entity), GetProximityRadius(), false);
        }
        if (!CEntityDesc::HasDisplayableNodes(entity->GetTypeKey()))
            continue;
        const bool fault = IsFaultType(entity->GetTypeKey());
        CPoint first;
        for (int i = 0; i < entity->NodeCount(0); ++i) {
            const CNode* node = entity->GetNode(i);
            const CPoint p = EntityPixel(node->GetX(), node->GetY());
            if (i == 0)
                first = p;
            // The active colour is for selected nodes of a fault type; a selected node of another
            // type looks the same as an unselected one.
            dc->SelectObject(node->IsSelected() && fault ? &active : &selected);
            // A closed line's last node repeats its first: one circle there.
            if (!(i > 0 && i == entity->NodeCount(0) - 1 && p == first))
                dc->Ellipse(p.x - 4, p.y - 4, p.x + 4, p.y + 4);
            dc->SelectObject(&selected);
        }
        if (HitEscKey())
            return 0;
    }
    CPen frame(PS_DOT, 0, kNodeFrameRed);
    CPen* oldPen = dc->SelectObject(&frame);
    dc->SelectStockObject(HOLLOW_BRUSH);
    dc->Rectangle(SelectionPixelRect());
    // Takes the frame pen out of the context before it is destroyed on return.
    dc->SelectObject(oldPen);
    return 1;
}

// Joins the first nodes of the selected entities with a dotted line, in the order of the
// selection.
int CMapDisplay::DrawEntitiesConnected()
{
    const CEntities* selection = GetSelectedEntities();
    CPaintContext paint(*this);
    CDC* dc = paint.DC();
    if (!dc || !selection || selection->IsEmpty())
        return 1;
    CPen dotted(PS_DOT, 0, COLORREF(0x000000));
    dc->SelectObject(&dotted);
    dc->SelectStockObject(HOLLOW_BRUSH);
    bool first = true;
    for (const CEntity* entity : *selection) {
        const CNode* node = entity ? entity->GetNode(0) : nullptr;
        if (!node)
            continue;
        const CPoint p = EntityPixel(node->GetX(), node->GetY());
        if (first)
            dc->MoveTo(p.x, p.y);
        else
            dc->LineTo(p.x, p.y);
        // Cleared only once a node was used, so entities without one at the head of the list do
        // not take the place of the starting point.
        first = false;
    }
    return 1;
}

int CMapDisplay::DrawHighlightedEntities()
{
    CPaintContext paint(*this);
    CDC* dc = paint.DC();
    if (!dc || !m_pHighlights)
        return 1;
    CPen pen(PS_SOLID, 2, GetHighlightColor());
    CBrush brush(GetHighlightColor());
    dc->SelectObject(&pen);
    dc->SelectStockObject(HOLLOW_BRUSH);
    for (CEntity* entity : *m_pHighlights->GetEntities()) {
        if (!entity)
            continue;
        // Annotation objects are not painted here.
        if (!entity->GetSDO()) {
            switch (entity->GetGeometryType()) {
            case mpPoint:
                dc->SelectObject(&brush);
                // Three pixels larger than a selected point, so both marks can be seen on one
                // entity.
                DrawEntity_Point(dc, entity, 3);
                dc->SelectStockObject(HOLLOW_BRUSH);
                break;
            case mpLine:
                if (DegenerateLine(*entity)) {
                    dc->SelectObject(&brush);
                    DrawEntity_Point(dc, entity, 0);
                    dc->SelectStockObject(HOLLOW_BRUSH);
                } else {
                    DrawEntity_Line(dc, entity);
                }
                break;
            case mpPolygon:
            case mpImage:
                DrawEntity_Polygon(dc, entity);
                break;
            case mpLineSet:
            case mpLineMarker:
            case mpText:
                // Line sets and line markers share the text path. It draws them as a plain
                // outline, unless the entity carries the anchored alignment.
                DrawEntity_Text(dc, entity);
                break;
            default:
                break;
            }
        }
        if (HitEscKey())
            return 0;
    }
    return 1;
}

// Draws one entity with the pen its caller has selected; pointBrush fills only the dots. Unlike
// DrawHighlightedEntities it passes annotation objects on to DrawByKind, so these are drawn with
// their handles. The hollow brush is put back after a dot for the next entity.
int CMapDisplay::DrawOneHighlight(CDC* dc, CEntity* entity, CBrush& pointBrush)
{
    if (!entity || !dc)
        return 1;
    if (!entity->GetSDO() && entity->GetGeometryType() == mpPoint) {
        dc->SelectObject(&pointBrush);
        DrawEntity_Point(dc, entity, 3);
        dc->SelectStockObject(HOLLOW_BRUSH);
        return 1;
    }
    if (!entity->GetSDO() && entity->GetGeometryType() == mpLine && DegenerateLine(*entity)) {
        dc->SelectObject(&pointBrush);
        DrawEntity_Point(dc, entity, 0);
        dc->SelectStockObject(HOLLOW_BRUSH);
        return 1;
    }
    bool painted = false;
    return DrawByKind(dc, entity, false, painted);
}

int CMapDisplay::DrawMoreHighlights()
{
    CPaintContext paint(*this);
    CDC* dc = paint.DC();
    if (!dc)
        return 1;
    CPen pen(PS_SOLID, 2, GetHighlightColor());
    CBrush brush(GetHighlightColor());
    CPen focus(PS_DASHDOT, 0, kMagenta);
    dc->SelectObject(&pen);
    dc->SelectStockObject(HOLLOW_BRUSH);
    for (CEntity* entity : *m_pMoreHighlights)
        if (DrawOneHighlight(dc, entity, brush) == 0 || HitEscKey())
            return 0;
    // The focus entity is drawn last, so its magenta line lies over the other highlights.
    if (m_pMoreHighlightEntity) {
        dc->SelectObject(&focus);
        const int result = DrawOneHighlight(dc, m_pMoreHighlightEntity.get(), brush);
        dc->SelectObject(&pen);
        if (result == 0)
            return 0;
    }
    return 1;
}

// Draws the selection shifted by the way from the anchor to the cursor. In XOR mode a second
// drawing at the same place restores the screen, so calling it again with the same point removes
// the copy.
int CMapDisplay::DrawMovedEntities(CPoint point)
{
    const CEntities* selection = GetSelectedEntities();
    if (!selection || selection->IsEmpty())
        return 1;
    const double perPixel = PixelToMapLengthD(1.0);
    // Stored in the display because EntityPixel reads it from there. With the anchor at (100, 50),
    // the cursor at (130, 40) and 2 map units to a pixel, the offsets are -60 and 20, which puts
    // each node 60 to the right and 20 up.
    m_dMoveOffsetX = (m_ptAnchor.x - point.x) * perPixel;
    m_dMoveOffsetY = (m_ptAnchor.y - point.y) * perPixel;
    CPaintContext paint(*this);
    CDC* dc = paint.DC();
    if (!dc)
        return 1;
    CPen white(PS_SOLID, 1, COLORREF(0xFFFFFF));
    dc->SelectObject(&white);
    paint.SetROP2(R2_XORPEN);
    dc->SelectStockObject(HOLLOW_BRUSH);
    for (CEntity* entity : *selection) {
        if (!entity)
            continue;
        bool painted = false;
        // A plain line shrunk to a pixel is drawn on this context, where the XOR mode is set;
        // DrawByKind would send it to DrawPoint, which takes its own.
        const int result = !entity->GetSDO() && entity->GetGeometryType() == mpLine && DegenerateLine(*entity)
                               ? DrawEntity_Point(dc, entity, 0)
                               : DrawByKind(dc, entity, true, painted);
        if (result == 0)
            return 0;
    }
    return 1;
}

// Draws a filled dot of radius 3 at a window pixel, outlined with whatever pen its own context
// comes with.
void CMapDisplay::DrawPoint(long x, long y, DWORD colour)
{
    CPaintContext paint(*this);
    if (CDC* dc = paint.DC()) {
        CBrush brush(colour);
        CBrush* old = dc->SelectObject(&brush);
        dc->Ellipse(x - 3, y - 3, x + 3, y + 3);
        dc->SelectObject(old);
    }
}

// ---------------------------------------------------------------------------
// Frozen layers
// ---------------------------------------------------------------------------
int CMapDisplay::IsLayerFrozen(const CLyrDoc* layer) const
{
    return layer && layer->IsLayerFrozen() ? 1 : 0;
}

// An unknown name, or a display without layer references, counts as not frozen.
int CMapDisplay::IsLayerFrozen(CString& name) const
{
    const CLyrDoc* layer = m_pLayerReferences ? m_pLayerReferences->FindLayer(name.GetString()) : nullptr;
    return IsLayerFrozen(layer);
}

int CMapDisplay::DrawFrozenLayers()
{
    CPaintContext paint(*this);
    return paint.DC() ? DrawFrozenLayers(paint.DC()) : 1;
}

int CMapDisplay::DrawFrozenLayers(HDC hdc)
{
    CDC dc;
    if (!dc.Attach(hdc))
        return 1;
    const int result = DrawFrozenLayers(&dc);
    // The context belongs to the caller. Without Detach, the CDC would delete it on leaving.
    dc.Detach();
    return result;
}

int CMapDisplay::DrawFrozenLayers(CDC* dc)
{
    if (!dc || !m_pLayerReferences)
        return 1;
    // Gathers the label rectangles of the layers drawn so far and is shared by the whole walk. It
    // must exist, though empty, before DrawFrozenLayer can test and combine it.
    CRgn labels;
    labels.CreateRectRgn(0, 0, 0, 0);
    CQuickTrans trans;
    GetQuickTransSafe(trans);
    for (POSITION pos = m_pLayerReferences->GetFirstLayer(false); pos;) {
        CLyrDoc* layer = m_pLayerReferences->GetNextLayer(pos, false);
        if (!layer || (m_pVisibilityMap && !m_pVisibilityMap->GetVisible(layer->GetLayerName())))
            continue;
        // The result is left unused: a layer without extents is passed over and the walk goes on.
        DrawFrozenLayer(dc, &trans, layer, labels);
    }
    return 1;
}

// Draws a hatched grey frame around the layer's extents and its name inside the lower right
// corner, then adds the name's rectangle to labels. It returns 0, with nothing drawn, when the
// layer has no extents.
int CMapDisplay::DrawFrozenLayer(CDC* dc, CQuickTrans* trans, CLyrDoc* layer, CRgn& labels)
{
    tagDRECT extents;
    if (!dc || !trans || !layer || !layer->GetDereferencedExtents(extents))
        return 0;
    LOGBRUSH hatch;
    hatch.lbStyle = BS_HATCHED;
    hatch.lbColor = 0xC0C0C0;
    hatch.lbHatch = HS_CROSS;
    CPen frame(PS_GEOMETRIC | PS_INSIDEFRAME, 8, &hatch);
    CPen* oldPen = dc->SelectObject(&frame);
    CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    CGdiObject* oldFont = dc->SelectStockObject(SYSTEM_FONT);
    const COLORREF oldColour = dc->SetTextColor(0xC0C0C0);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // Makes the position given to TextOut the lower right corner of the text, which is where the
    // label rectangle is measured from.
    const UINT oldAlign = dc->SetTextAlign(TA_RIGHT | TA_BOTTOM);

    double dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    trans->WorldToDevice(extents.left, extents.top, dx1, dy1);
    trans->WorldToDevice(extents.right, extents.bottom, dx2, dy2);
    const auto x1 = static_cast<int>(dx1), y1 = static_cast<int>(dy1);
    const auto x2 = static_cast<int>(dx2), y2 = static_cast<int>(dy2);
    dc->Rectangle(x1, y1, x2, y2);

    const CString name = layer->GetLayerName();
    const CSize size = dc->GetTextExtent(name);
    // Ten pixels in from the corner. For a corner at (500, 400) and a name of 60 by 16 the label
    // is (430, 374) to (490, 390); a second one of that size moves up by 18 to end at 372.
    CRect label(x2 - 10 - size.cx, y2 - 10 - size.cy, x2 - 10, y2 - 10);
    // Names of layers that share a corner go up one above the other.
    while (labels.RectInRegion(&label))
        label.OffsetRect(0, -(size.cy + 2));
    dc->TextOut(label.right, label.bottom, name.GetString(), name.GetLength());
    CRgn taken;
    taken.CreateRectRgnIndirect(&label);
    // Recorded after the label has found its final place, so later names keep clear of where it
    // was really drawn.
    labels.CombineRgn(&labels, &taken, RGN_OR);

    dc->SetTextAlign(oldAlign);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    dc->SelectObject(oldFont);
    dc->SelectObject(oldBrush);
    // The hatched pen must be out of the context before it is destroyed on return.
    dc->SelectObject(oldPen);
    return 1;
}
