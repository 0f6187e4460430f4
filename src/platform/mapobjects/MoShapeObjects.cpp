// Automation objects of the map-object shapes.
#include "platform/mapobjects/MoShapeObjects.h"

#include "platform/com/SafeArray.h"

#include <cmath>

namespace mo {

namespace {

// Lets automation clients read and change shapes through numbered members. Each object works on a
// Shape held by shared pointer, and the Parts and Points objects taken from a line or polygon hold
// that same Shape, so an edit through them changes the line or polygon itself. Points, extents and
// centroids are handed out as new shapes instead, and changing those leaves the source alone. A
// shape object's Call first offers the request to CallCommon, which answers the DISPID below, and
// then goes through its own numbers.
constexpr DISPID kShapeTypeId = 100;

// Indexes count from 0: with a size of 3 the values 0 to 2 pass, while -1 and 3 throw. On an empty
// collection every index throws.
size_t IndexArg(const Args& args, UINT position, size_t size, const char* what)
{
    const long index = args.Long(position);
    if (index < 0 || static_cast<size_t>(index) >= size)
        throw Error(kErrBadIndex, std::string(what) + ": index " + std::to_string(index) + " out of range");
    return static_cast<size_t>(index);
}

// Never returns null, so callers dereference the result at once. It is the argument's own shape
// and not a copy.
std::shared_ptr<Shape> ShapeArg(const Args& args, UINT position, const char* what)
{
    auto shape = ShapeOf(args.Object(position));
    if (!shape)
        throw Error(kErrInvalidArg, std::string(what) + ": the argument is not a shape");
    return shape;
}

// The point is returned by value, so what Points.Add and Points.Set store is no longer tied to the
// Point object passed in.
Point PointArg(const Args& args, UINT position, const char* what)
{
    auto shape = ShapeArg(args, position, what);
    if (shape->Type() != moShapeTypePoint)
        throw Error(kErrInvalidArg, std::string(what) + ": the argument is not a point");
    return shape->GetPoint();
}

// Wraps the values in a new Rectangle object; a client that moves the edges of an Extent does not
// change the shape it came from.
void ReturnRect(VARIANT* result, const Rect& rect)
{
    ReturnNewObject(result, NewShapeObject(std::make_shared<Shape>(Shape::MakeRectangle(rect))));
}

// Gives the shape classes' constructors a shape that is never null. One passed in stays shared
// with its other holders, and its type is not converted to the one asked for.
std::shared_ptr<Shape> OwnShape(std::shared_ptr<Shape> shape, long type)
{
    if (!shape)
        shape = std::make_shared<Shape>(type);
    // A rectangle without parts has no corners yet, so it gets those of a default Rect. One that
    // already has parts keeps its corners.
    if (type == moShapeTypeRectangle && shape->Type() == moShapeTypeRectangle && shape->Parts().empty())
        shape->SetRect(Rect{});
    return shape;
}

// Copies between the vertices and VT_R8 arrays passed by reference.
SAFEARRAY* ArrayArg(const Args& args, UINT position)
{
    // Three forms are taken: an array by reference, an array by value, and a reference to a
    // VARIANT that holds an array. The elements have to be VT_R8 in each, because Coordinates
    // reads and writes them as double without converting. The caller's own array is returned,
    // which is how GetCoordinates can fill it.
    VARIANT& raw = args.Raw(position);
    SAFEARRAY* array = nullptr;
    if (raw.vt == (VT_BYREF | VT_ARRAY | VT_R8) && raw.pparray)
        array = *raw.pparray;
    else if (raw.vt == (VT_ARRAY | VT_R8))
        array = raw.parray;
    else if (raw.vt == (VT_BYREF | VT_VARIANT) && raw.pvarVal && raw.pvarVal->vt == (VT_ARRAY | VT_R8))
        array = raw.pvarVal->parray;
    // Also reached when the form is right but the array pointer is null. The position tells the
    // caller which argument was refused.
    if (!array)
        throw InvokeFailure{DISP_E_TYPEMISMATCH, position};
    return array;
}

LONG ArrayLength(SAFEARRAY* array)
{
    // With these start values the length is 0 if the bounds cannot be read. Both bounds are
    // inclusive: 0 to 4 and 1 to 5 are each 5 elements.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    return upper - lower + 1;
}

// Serves PutCoordinates and GetCoordinates with one array per coordinate, in the order x, y, z, m.
void Coordinates(Points& points, const Args& args, bool put)
{
    if (args.Count() != 2 && args.Count() != 4)
        throw Error(kErrInvalidArg, "Coordinates: give x and y, or x, y, z and m");
    // All arguments are resolved before any coordinate is read or written, so one of the wrong
    // type leaves points and arrays as they were.
    SAFEARRAY* arrays[4] = {};
    for (UINT i = 0; i < args.Count(); ++i)
        arrays[i] = ArrayArg(args, i);
    if (put) {
        // A collection that holds points gets new coordinates for them (the arrays may be
        // longer); an empty one gets one point per array element.
        const LONG count = points.empty() ? ArrayLength(arrays[0]) : static_cast<LONG>(points.size());
        // With 3 points held, arrays of 5 set those 3 and their last two elements are ignored,
        // while an array of 2 throws. With no points held, an x array of 4 asks for at least 4
        // elements in the others too.
        for (UINT i = 0; i < args.Count(); ++i)
            if (ArrayLength(arrays[i]) < count)
                throw Error(kErrInvalidArg, "PutCoordinates: an array is shorter than the point count");
        // The new vertices are built aside, so a throw up to here leaves the collection unchanged.
        // They start as default points: when only x and y are given, the old z and m are not
        // carried over. The max keeps a negative count from turning into a huge size.
        Points replaced(static_cast<size_t>(std::max<LONG>(count, 0)));
        for (UINT i = 0; i < args.Count(); ++i) {
            double* data = nullptr;
            // The pointer leads to the first element whatever the lower bound is, so k counts from
            // 0 for arrays that start at 1 as well. The array stays locked until
            // SafeArrayUnaccessData.
            SafeArrayAccessData(arrays[i], reinterpret_cast<void**>(&data));
            for (LONG k = 0; k < count; ++k) {
                Point& p = replaced[static_cast<size_t>(k)];
                (i == 0 ? p.x : i == 1 ? p.y : i == 2 ? p.z : p.m) = data[k];
            }
            SafeArrayUnaccessData(arrays[i]);
        }
        points = std::move(replaced);
        return;
    }
    for (UINT i = 0; i < args.Count(); ++i) {
        // A longer array is accepted; its elements past the point count are not touched.
        if (ArrayLength(arrays[i]) < static_cast<LONG>(points.size()))
            throw Error(kErrInvalidArg, "GetCoordinates: an array is shorter than the point count");
        double* data = nullptr;
        SafeArrayAccessData(arrays[i], reinterpret_cast<void**>(&data));
        for (size_t k = 0; k < points.size(); ++k) {
            const Point& p = points[k];
            data[k] = i == 0 ? p.x : i == 1 ? p.y : i == 2 ? p.z : p.m;
        }
        SafeArrayUnaccessData(arrays[i]);
    }
}

} // namespace

// Picks the object class by the shape's type; types other than point, line and rectangle become a
// Polygon object. The new object shares the shape it is given. A null shape gives null.
IDispatch* NewShapeObject(std::shared_ptr<Shape> shape)
{
    if (!shape)
        return nullptr;
    switch (shape->Type()) {
    case moShapeTypePoint: return new CMoPointObject(std::move(shape));
    case moShapeTypeLine: return new CMoLineObject(std::move(shape));
    case moShapeTypeRectangle: return new CMoRectangleObject(std::move(shape));
    default: return new CMoPolygonObject(std::move(shape));
    }
}

// Null tells the caller that the object is not one of the shape classes; ShapeArg turns that into
// an error.
std::shared_ptr<Shape> ShapeOf(IDispatch* dispatch)
{
    auto* object = CMoDispatchObject::As<CMoShapeObject>(dispatch);
    return object ? object->GetShape() : nullptr;
}

// True means the request is answered and the caller must return; false sends it on to the class's
// own switch. Only reading is handled, so a put of ShapeType ends in NoMember there.
bool CMoShapeObject::CallCommon(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    if (dispid == kShapeTypeId && IsGet(flags)) {
        ReturnLong(result, m_shape->Type());
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Point
// ---------------------------------------------------------------------------
CMoPointObject::CMoPointObject(std::shared_ptr<Shape> shape) : CMoShapeObject(OwnShape(std::move(shape), moShapeTypePoint))
{
    // A new Point gets a vertex at once, so the GetPoint at the start of Call has one to read. A
    // shape that already holds a vertex is left as it is.
    if (m_shape->Parts().empty())
        m_shape->SetPoint(Point{});
}

const std::vector<MemberName>& CMoPointObject::Names() const
{
    static const std::vector<MemberName> names = {{"X", 1}, {"Y", 2}, {"Z", 3}, {"Measure", 4}, {"DistanceTo", 6},
                                                  {"SetXYZM", 14}, {"GetXYZM", 15}, {"ShapeType", kShapeTypeId}};
    return names;
}

void CMoPointObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    if (CallCommon(dispid, flags, args, result))
        return;
    // This is a copy of the vertex; a change reaches the shape only through SetPoint.
    Point p = m_shape->GetPoint();
    switch (dispid) {
    case 1: case 2: case 3: case 4: {
        // Refers to one coordinate of the copy, so a put changes that one and SetPoint writes the
        // other three back as they were.
        double& value = dispid == 1 ? p.x : dispid == 2 ? p.y : dispid == 3 ? p.z : p.m;
        if (IsPut(flags)) {
            value = args.PutDouble();
            m_shape->SetPoint(p);
        } else {
            ReturnDouble(result, value);
        }
        return;
    }
    case 6:
        args.Expect(1, 1);
        ReturnDouble(result, m_shape->DistanceTo(*ShapeArg(args, 0, "DistanceTo")));
        return;
    case 14:
        args.Expect(2, 4);
        p.x = args.Double(0);
        p.y = args.Double(1);
        // An omitted z or m is set to 0 and does not keep its old value: a point with z 3 has z 0
        // after SetXYZM(5, 7).
        p.z = args.Has(2) ? args.Double(2) : 0.0;
        p.m = args.Has(3) ? args.Double(3) : 0.0;
        m_shape->SetPoint(p);
        return;
    case 15: {
        args.Expect(2, 4);
        const double values[4] = {p.x, p.y, p.z, p.m};
        // Fills as many targets as were passed, in the order x, y, z, m. A target may be a double
        // or a VARIANT by reference; anything else cannot take the value back and is a type
        // mismatch.
        for (UINT i = 0; i < args.Count(); ++i) {
            VARIANT& out = args.Raw(i);
            if (out.vt == (VT_BYREF | VT_R8) && out.pdblVal)
                *out.pdblVal = values[i];
            else if (out.vt == (VT_BYREF | VT_VARIANT) && out.pvarVal)
                ReturnDouble(out.pvarVal, values[i]);
            else
                throw InvokeFailure{DISP_E_TYPEMISMATCH, i};
        }
        return;
    }
    default:
        NoMember();
    }
}

// ---------------------------------------------------------------------------
// Points and Parts
// ---------------------------------------------------------------------------
CMoPointsObject::CMoPointsObject() : m_shape(std::make_shared<Shape>(moShapeTypeLine))
{
    // A collection made on its own has a private shape, and this empty part is where its points
    // go.
    m_shape->Parts().emplace_back();
}

// Makes a view of one part of a shape owned together with others: adding a point here adds a
// vertex to the line or polygon.
CMoPointsObject::CMoPointsObject(std::shared_ptr<Shape> shape, size_t part) : m_shape(std::move(shape)), m_part(part) {}

Points& CMoPointsObject::Data()
{
    // Parts.Remove on the same shape can shorten the list while this object lives, so the index is
    // tested on each use. The part is known by its position alone: with three parts, after
    // Remove(0) the object made for part 1 shows what was part 2.
    if (m_part >= m_shape->Parts().size())
        throw Error(kErrFail, "Points: the part no longer exists");
    return m_shape->Parts()[m_part];
}

const std::vector<MemberName>& CMoPointsObject::Names() const
{
    static const std::vector<MemberName> names = {{"Count", 1}, {"Item", 4}, {"Add", 5}, {"Remove", 6}, {"Set", 7},
                                                  {"PutCoordinates", 18}, {"GetCoordinates", 19}};
    return names;
}

void CMoPointsObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    // Runs before the switch, so even Count throws once the part is gone.
    Points& points = Data();
    switch (dispid) {
    case 1:
        ReturnLong(result, static_cast<long>(points.size()));
        return;
    case 0:
    case 4: {
        args.Expect(1, 1);
        // The point is copied out. To change a vertex, a client edits the returned Point and puts
        // it back with Set.
        const Point p = points[IndexArg(args, 0, points.size(), "Points.Item")];
        ReturnNewObject(result, new CMoPointObject(std::make_shared<Shape>(Shape::MakePoint(p.x, p.y, p.z, p.m))));
        return;
    }
    case 5:
        args.Expect(1, 1);
        points.push_back(PointArg(args, 0, "Points.Add"));
        return;
    case 6:
        args.Expect(1, 1);
        // Later points move down by one, so a client that removes several by index should go from
        // the end to the start.
        points.erase(points.begin() + static_cast<long>(IndexArg(args, 0, points.size(), "Points.Remove")));
        return;
    case 7: {
        args.Expect(2, 2);
        // The index is checked first, and both arguments are resolved before the vertex is
        // overwritten, so a refused call changes nothing.
        const size_t index = IndexArg(args, 0, points.size(), "Points.Set");
        points[index] = PointArg(args, 1, "Points.Set");
        return;
    }
    case 18:
    case 19:
        Coordinates(points, args, dispid == 18);
        return;
    default:
        NoMember();
    }
}

const std::vector<MemberName>& CMoPartsObject::Names() const
{
    static const std::vector<MemberName> names = {{"Count", 1}, {"Add", 2}, {"Remove", 4}, {"Item", 6}};
    return names;
}

void CMoPartsObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    auto& parts = m_shape->Parts();
    switch (dispid) {
    case 1:
        ReturnLong(result, static_cast<long>(parts.size()));
        return;
    case 2: {
        args.Expect(1, 1);
        auto* points = CMoDispatchObject::As<CMoPointsObject>(args.Object(0));
        if (!points)
            throw Error(kErrInvalidArg, "Parts.Add: the argument is not a Points collection");
        // The vertices are copied: points added to that collection afterwards do not appear in
        // this shape. To edit the new part, a client takes it with Item.
        parts.push_back(points->Data());
        return;
    }
    case 4:
        args.Expect(1, 1);
        // The parts behind it move down by one, which also changes what Points objects taken
        // earlier refer to.
        parts.erase(parts.begin() + static_cast<long>(IndexArg(args, 0, parts.size(), "Parts.Remove")));
        return;
    case 0:
    case 6:
        args.Expect(1, 1);
        // Hands out a view of the part with the shared shape, unlike Points.Item, which hands out
        // a copy.
        ReturnNewObject(result, new CMoPointsObject(m_shape, IndexArg(args, 0, parts.size(), "Parts.Item")));
        return;
    default:
        NoMember();
    }
}

// ---------------------------------------------------------------------------
// Line and Polygon
// ---------------------------------------------------------------------------
CMoLineObject::CMoLineObject(std::shared_ptr<Shape> shape) : CMoShapeObject(OwnShape(std::move(shape), moShapeTypeLine)) {}

const std::vector<MemberName>& CMoLineObject::Names() const
{
    static const std::vector<MemberName> names = {{"Extent", 1},     {"Parts", 2},      {"Length", 3},
                                                  {"DistanceTo", 7}, {"Intersects", 8}, {"ShapeType", kShapeTypeId}};
    return names;
}

void CMoLineObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    if (CallCommon(dispid, flags, args, result))
        return;
    switch (dispid) {
    case 1: ReturnRect(result, m_shape->Extent()); return;
    // The Parts object shares this line's shape and keeps it alive even after the Line object is
    // released.
    case 2: ReturnNewObject(result, new CMoPartsObject(m_shape)); return;
    case 3: ReturnDouble(result, m_shape->Length()); return;
    case 7:
        args.Expect(1, 1);
        // The shared pointer from ShapeArg is a temporary that lives to the end of the full
        // expression, so the dereferenced shape stays valid during the call.
        ReturnDouble(result, m_shape->DistanceTo(*ShapeArg(args, 0, "DistanceTo")));
        return;
    case 8:
        args.Expect(1, 1);
        ReturnBool(result, m_shape->Intersects(*ShapeArg(args, 0, "Intersects")));
        return;
    default: NoMember();
    }
}

CMoPolygonObject::CMoPolygonObject(std::shared_ptr<Shape> shape)
    : CMoShapeObject(OwnShape(std::move(shape), moShapeTypePolygon))
{
}

const std::vector<MemberName>& CMoPolygonObject::Names() const
{
    static const std::vector<MemberName> names = {{"Extent", 1},    {"Parts", 2},      {"Centroid", 3},
                                                  {"Area", 4},      {"Perimeter", 5},  {"IsPointIn", 7},
                                                  {"Intersects", 8}, {"DistanceTo", 9}, {"ShapeType", kShapeTypeId}};
    return names;
}

void CMoPolygonObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    if (CallCommon(dispid, flags, args, result))
        return;
    switch (dispid) {
    case 1: ReturnRect(result, m_shape->Extent()); return;
    case 2: ReturnNewObject(result, new CMoPartsObject(m_shape)); return;
    case 3: {
        // The centroid is worked out on each read and given x and y only; it is a new Point that
        // does not follow later changes of the polygon.
        const Point c = m_shape->Centroid();
        ReturnNewObject(result, new CMoPointObject(std::make_shared<Shape>(Shape::MakePoint(c.x, c.y))));
        return;
    }
    case 4: ReturnDouble(result, m_shape->Area()); return;
    // The perimeter comes from the same Length() that Line answers as its length.
    case 5: ReturnDouble(result, m_shape->Length()); return;
    case 7: {
        args.Expect(1, 1);
        // Only x and y take part in the test; z and measure of the point are ignored.
        const Point p = PointArg(args, 0, "IsPointIn");
        ReturnBool(result, m_shape->ContainsPoint(p.x, p.y));
        return;
    }
    case 8:
        args.Expect(1, 1);
        ReturnBool(result, m_shape->Intersects(*ShapeArg(args, 0, "Intersects")));
        return;
    case 9:
        args.Expect(1, 1);
        ReturnDouble(result, m_shape->DistanceTo(*ShapeArg(args, 0, "DistanceTo")));
        return;
    default: NoMember();
    }
}

// ---------------------------------------------------------------------------
// Rectangle
// ---------------------------------------------------------------------------
CMoRectangleObject::CMoRectangleObject(std::shared_ptr<Shape> shape)
    : CMoShapeObject(OwnShape(std::move(shape), moShapeTypeRectangle))
{
}

const std::vector<MemberName>& CMoRectangleObject::Names() const
{
    static const std::vector<MemberName> names = {
        {"Left", 1},       {"Right", 2},       {"Top", 3},         {"Bottom", 4},       {"Width", 5},
        {"Height", 6},     {"Center", 7},      {"ScaleRectangle", 12}, {"Union", 13},   {"Offset", 15},
        {"IsPointIn", 18}, {"DistanceTo", 19}, {"Intersect", 20},  {"Intersects", 21},  {"Extent", 24},
        {"ShapeType", kShapeTypeId}};
    return names;
}

void CMoRectangleObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    if (CallCommon(dispid, flags, args, result))
        return;
    // The cases below work on this copy, so each one that changes an edge has to end with SetRect.
    Rect rect = m_shape->GetRect();
    switch (dispid) {
    case 1: case 2: case 3: case 4: {
        // The DISPIDs run left, right, top, bottom, whereas Rect is initialised as left, top,
        // right, bottom; keep the two orders apart when adding cases.
        double& edge = dispid == 1 ? rect.left : dispid == 2 ? rect.right : dispid == 3 ? rect.top : rect.bottom;
        if (IsPut(flags)) {
            edge = args.PutDouble();
            m_shape->SetRect(rect);
        } else {
            ReturnDouble(result, edge);
        }
        return;
    }
    case 5: ReturnDouble(result, rect.Width()); return;
    case 6: ReturnDouble(result, rect.Height()); return;
    case 7:
        // The midpoint of opposite edges: left 2 and right 10 give x 6. It is a new Point, so
        // moving it does not move the rectangle.
        ReturnNewObject(result, new CMoPointObject(std::make_shared<Shape>(
                                    Shape::MakePoint((rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0))));
        return;
    case 12:
        args.Expect(1, 1);
        rect.Scale(args.Double(0));
        m_shape->SetRect(rect);
        return;
    case 13:
        args.Expect(1, 1);
        // The result replaces this rectangle and the argument is only read. Its type is not
        // checked, so GetRect is asked of whatever shape was passed.
        rect.Union(ShapeArg(args, 0, "Union")->GetRect());
        m_shape->SetRect(rect);
        return;
    case 15:
        args.Expect(2, 2);
        // Both edges of an axis move by the same amount, which keeps width and height: left 2 and
        // right 10 offset by 3 become 5 and 13.
        rect.left += args.Double(0);
        rect.right += args.Double(0);
        rect.top += args.Double(1);
        rect.bottom += args.Double(1);
        m_shape->SetRect(rect);
        return;
    case 18: {
        args.Expect(1, 1);
        const Point p = PointArg(args, 0, "IsPointIn");
        ReturnBool(result, rect.Contains(p.x, p.y));
        return;
    }
    case 19:
        args.Expect(1, 1);
        ReturnDouble(result, m_shape->DistanceTo(*ShapeArg(args, 0, "DistanceTo")));
        return;
    case 20: {
        args.Expect(1, 2);
        auto other = ShapeArg(args, 0, "Intersect");
        // Two rectangles are intersected from their edges alone; other shapes go through
        // Shape::Intersection further down.
        if (other->Type() == moShapeTypeRectangle) {
            const Rect o = other->GetRect();
            // Y grows upwards here, so the lower top and the higher bottom bound the common part.
            // Left 0, top 10, right 10, bottom 0 with 5, 15, 20, 5 gives 5, 10, 10, 5. With the
            // other's left at 12 the result would have left 12 beyond right 10, which is how
            // rectangles that lie apart show.
            const Rect common{std::max(rect.left, o.left), std::min(rect.top, o.top), std::min(rect.right, o.right),
                              std::max(rect.bottom, o.bottom)};
            if (common.IsEmpty())
                ReturnNewObject(result, nullptr);
            else
                ReturnRect(result, common);
            return;
        }
        Shape common = m_shape->Intersection(*other);
        // No common area is answered with a null object, as for two rectangles. Otherwise the
        // object's class follows the type of the result, so it need not be a Rectangle.
        ReturnNewObject(result, common.IsEmpty() ? nullptr : NewShapeObject(std::make_shared<Shape>(std::move(common))));
        return;
    }
    case 21:
        args.Expect(1, 1);
        ReturnBool(result, m_shape->Intersects(*ShapeArg(args, 0, "Intersects")));
        return;
    case 24:
        // Answers a separate rectangle with the same edges, not this object again, so changing it
        // has no effect here.
        ReturnRect(result, rect);
        return;
    default: NoMember();
    }
}

} // namespace mo
