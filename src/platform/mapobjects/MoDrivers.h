// Dispatch drivers of the MapObjects 2 objects: typed members over COleDispatchDriver, each
// calling its member by DISPID. The objects behind them are this folder's automation
// objects (see MoDataObjects.h, MoShapeObjects.h and MoRendererObjects.h for the DISPIDs).
#pragma once

#include "platform/com/DispatchDriver.h"

namespace mo::drivers {

/// Calls a member through IDispatch::Invoke with at most one argument, for the members a
/// record walk calls for every record and field: no argument list is built on the heap.
/// The result (when result is not null) is converted to vt unless vt is VT_VARIANT;
/// failures throw exactly as COleDispatchDriver::InvokeHelper does (COleException* or
/// COleDispatchException*).
void Invoke(LPDISPATCH dispatch, DISPID dispid, WORD flags, const VARIANT* argument, VARTYPE vt, VARIANT* result);
/// A boolean property (TRUE or FALSE); FALSE without an object.
BOOL GetBool(LPDISPATCH dispatch, DISPID dispid);
/// A VARIANT property; the caller owns the result. VT_EMPTY without an object.
VARIANT GetVariant(LPDISPATCH dispatch, DISPID dispid);
/// A method without arguments or result; nothing without an object.
void CallMethod(LPDISPATCH dispatch, DISPID dispid);
/// A method with one VARIANT argument returning an object; the caller owns the reference.
LPDISPATCH GetObjectOf(LPDISPATCH dispatch, DISPID dispid, const VARIANT& argument);

} // namespace mo::drivers

/// Declares the three constructors every driver has.
#define LITHOSCAPE_MO_DRIVER(Class)                                                 \
    Class() = default;                                                              \
    explicit Class(LPDISPATCH dispatch, BOOL autoRelease = TRUE)                    \
        : COleDispatchDriver(dispatch, autoRelease) {}                              \
    Class(const Class& other) = default;                                            \
    Class& operator=(const Class& other) = default;

/// A Recordset.
class CMoRecordset : public COleDispatchDriver
{
public:
    // An attached driver releases its object when destroyed unless autoRelease is FALSE, so with
    // the default it takes over the caller's reference. Object getters such as GetFields return
    // such a reference, which can be handed straight to a driver; pass FALSE for a pointer that is
    // only borrowed.
    LITHOSCAPE_MO_DRIVER(CMoRecordset)
    LPDISPATCH GetFields() { return GetObject(1); }
    // Without an object this is FALSE, the same answer as for a record set not yet at its end, so
    // a loop until EOF must start from an attached driver.
    BOOL GetEOF() { return mo::drivers::GetBool(m_lpDispatch, 2); }
    // The VT must match both the member and the C++ type of v, as GetProperty writes the result
    // through an address. v starts at 0 so that it is defined even if nothing is written.
    long GetCount() { long v = 0; GetProperty(3, VT_I4, &v); return v; }
    BOOL GetUpdatable() { BOOL v = FALSE; GetProperty(5, VT_BOOL, &v); return v; }
    LPDISPATCH GetTableDesc() { return GetObject(6); }
    BOOL GetAutoFlush() { BOOL v = FALSE; GetProperty(7, VT_BOOL, &v); return v; }
    void SetAutoFlush(BOOL value) { SetProperty(7, VT_BOOL, value); }
    long GetEditMode() { long v = 0; GetProperty(8, VT_I4, &v); return v; }
    // Goes through mo::drivers, as MoveNext does: without an object no call is made, but a failed
    // call still throws.
    void MoveFirst() { mo::drivers::CallMethod(m_lpDispatch, 9); }
    void MoveNext() { mo::drivers::CallMethod(m_lpDispatch, 10); }
    /// Statistics object of a numeric field; the caller owns the reference.
    LPDISPATCH CalculateStatistics(LPCTSTR field)
    {
        LPDISPATCH v = nullptr;
        InvokeHelper(12, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_BSTR, field);
        return v;
    }
    // The editing methods from here to StopEditing differ only in DISPID, 13 to 18. A swapped
    // number would still compile and would run a different operation.
    void Delete() { InvokeHelper<void>(13, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    void Edit() { InvokeHelper<void>(14, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    void AddNew() { InvokeHelper<void>(15, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    void Update() { InvokeHelper<void>(16, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    void CancelUpdate() { InvokeHelper<void>(17, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    void StopEditing() { InvokeHelper<void>(18, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }

protected:
    // Adds no reference: the one delivered with the result passes to the caller, who must release
    // it or attach it to a driver. v stays null when the member yields no object.
    LPDISPATCH GetObject(DISPID dispid) { LPDISPATCH v = nullptr; GetProperty(dispid, VT_DISPATCH, &v); return v; }
};

/// The Fields collection of a record set.
class CMoFields : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoFields)
    long GetCount() { long v = 0; GetProperty(1, VT_I4, &v); return v; }
    /// The Field of a name (VT_BSTR) or index; the caller owns the reference.
    LPDISPATCH Item(const VARIANT& key) { return mo::drivers::GetObjectOf(m_lpDispatch, 2, key); }
};

/// One Field.
class CMoField : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoField)
    CString GetName() { CString v; GetProperty(1, VT_BSTR, &v); return v; }
    long GetType() { long v = 0; GetProperty(2, VT_I4, &v); return v; }
    // The CString holds its own text, so unlike GetValue there is nothing for the caller to clear.
    CString GetValueAsString() { CString v; GetProperty(3, VT_BSTR, &v); return v; }
    /// The value (DISPID 4); the caller owns the VARIANT.
    VARIANT GetValue() { return mo::drivers::GetVariant(m_lpDispatch, 4); }
    // Goes through SetProperty, since mo::drivers::Invoke sets up no named put argument. The
    // caller keeps its VARIANT and still has to clear it.
    void SetValue(const VARIANT& value) { SetProperty(4, VT_VARIANT, value); }
    /// The default member (DISPID 0): the same value.
    VARIANT GetDefaultValue() { return mo::drivers::GetVariant(m_lpDispatch, 0); }
    // DISPID 0 is automation's DISPID_VALUE, the member meant when none is named.
    void SetDefaultValue(const VARIANT& value) { SetProperty(0, VT_VARIANT, value); }
};

/// A TableDesc.
class CMoTableDesc : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoTableDesc)
    short GetFieldCount() { short v = 0; GetProperty(1, VT_I2, &v); return v; }
    // The count travels as a VT_I2, which caps it at 32767.
    void SetFieldCount(short count) { SetProperty(1, VT_I2, count); }
    // An indexed property: the field index travels as an ordinary argument alongside
    // DISPATCH_PROPERTYGET.
    CString GetFieldName(short index) { CString v; InvokeHelper(3, DISPATCH_PROPERTYGET, VT_BSTR, &v, VTS_I2, index); return v; }
    // The VTS strings are adjacent literals joined into one description, so no comma belongs
    // between them. The put value comes last and ends up at rgvarg[0]: for index 2 and name NAME,
    // rgvarg holds NAME, then 2, so Args::PutValue reads NAME and Args::At(0) reads 2.
    void SetFieldName(short index, LPCTSTR name) { InvokeHelper<void>(3, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I2 VTS_BSTR, index, name); }
    // Type, precision, length and scale share GetIndexed and SetIndexed and are told apart only by
    // DISPIDs 4 to 7.
    long GetFieldType(short index) { return GetIndexed(4, index); }
    void SetFieldType(short index, long value) { SetIndexed(4, index, value); }
    long GetFieldPrecision(short index) { return GetIndexed(5, index); }
    void SetFieldPrecision(short index, long value) { SetIndexed(5, index, value); }
    long GetFieldLength(short index) { return GetIndexed(6, index); }
    void SetFieldLength(short index, long value) { SetIndexed(6, index, value); }
    long GetFieldScale(short index) { return GetIndexed(7, index); }
    void SetFieldScale(short index, long value) { SetIndexed(7, index, value); }

private:
    long GetIndexed(DISPID dispid, short index) { long v = 0; InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_I2, index); return v; }
    // The value must follow the index, as in SetFieldName, because the last argument is the one
    // taken as the put value.
    void SetIndexed(DISPID dispid, short index, long value) { InvokeHelper<void>(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I2 VTS_I4, index, value); }
};

/// Statistics of a field.
class CMoStatistics : public COleDispatchDriver
{
public:
    // Attach the object that CMoRecordset::CalculateStatistics returns; the default autoRelease
    // then drops its reference.
    LITHOSCAPE_MO_DRIVER(CMoStatistics)
    double GetMax() { return Get(1); }
    double GetMin() { return Get(2); }
    double GetMean() { return Get(3); }
    double GetStdDev() { return Get(4); }
    double GetSum() { return Get(5); }
    // The count is a VT_I4, so it cannot share Get, which reads a VT_R8 into a double.
    long GetCount() { long v = 0; GetProperty(6, VT_I4, &v); return v; }

private:
    double Get(DISPID dispid) { double v = 0; GetProperty(dispid, VT_R8, &v); return v; }
};

/// A MapLayer.
class CMoMapLayer : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoMapLayer)
    CString GetName() { CString v; GetProperty(1, VT_BSTR, &v); return v; }
    void SetName(LPCTSTR name) { SetProperty(1, VT_BSTR, name); }
    CString GetTag() { CString v; GetProperty(2, VT_BSTR, &v); return v; }
    void SetTag(LPCTSTR tag) { SetProperty(2, VT_BSTR, tag); }
    BOOL GetVisible() { BOOL v = FALSE; GetProperty(3, VT_BOOL, &v); return v; }
    void SetVisible(BOOL visible) { SetProperty(3, VT_BOOL, visible); }
    // The caller receives a reference through GetObject; ignoring the return value leaks it.
    LPDISPATCH GetExtent() { return GetObject(4); }
    LPDISPATCH GetRecords() { return GetObject(5); }
    LPDISPATCH GetGeoDataset() { return GetObject(7); }
    // The pointer is lent for the call; the caller keeps its own reference and must still release
    // it.
    void SetGeoDataset(LPDISPATCH geoDataset) { SetProperty(7, VT_DISPATCH, geoDataset); }
    LPDISPATCH GetRenderer() { return GetObject(10); }
    void SetRenderer(LPDISPATCH renderer) { SetProperty(10, VT_DISPATCH, renderer); }
    BOOL GetValid() { BOOL v = FALSE; GetProperty(12, VT_BOOL, &v); return v; }
    // VariantInit makes v a valid VT_EMPTY should nothing be written. The caller owns the returned
    // VARIANT and must clear it.
    VARIANT GetCoordinateSystem() { VARIANT v; VariantInit(&v); GetProperty(14, VT_VARIANT, &v); return v; }
    void SetCoordinateSystem(const VARIANT& value) { SetProperty(14, VT_VARIANT, value); }
    void SetFilterShape(const VARIANT& shape) { SetProperty(17, VT_VARIANT, shape); }
    void SetFilterOperator(long method) { SetProperty(18, VT_I4, method); }
    void SetFilterExpression(LPCTSTR expression) { SetProperty(19, VT_BSTR, expression); }
    // DISPID 21, not the 20 that the run 17, 18, 19 above would suggest.
    void SetFilterMode(long mode) { SetProperty(21, VT_I4, mode); }
    LPDISPATCH SearchExpression(LPCTSTR expression)
    {
        LPDISPATCH v = nullptr;
        // v stays null when the method hands back no object, so callers need to test it before
        // use.
        InvokeHelper(22, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_BSTR, expression);
        return v;
    }
    LPDISPATCH SearchByDistance(LPDISPATCH shape, double distance, LPCTSTR expression)
    {
        LPDISPATCH v = nullptr;
        // The descriptors must follow the order and types of the arguments: an object for shape, a
        // VT_R8 for distance, text for expression. InvokeHelper interprets the arguments by them.
        InvokeHelper(25, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_DISPATCH VTS_R8 VTS_BSTR, shape, distance, expression);
        return v;
    }
    LPDISPATCH SearchShape(LPDISPATCH shape, long method, LPCTSTR expression)
    {
        LPDISPATCH v = nullptr;
        InvokeHelper(26, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_DISPATCH VTS_I4 VTS_BSTR, shape, method, expression);
        return v;
    }
    BOOL BuildIndex(BOOL force)
    {
        BOOL v = FALSE;
        InvokeHelper(27, DISPATCH_METHOD, VT_BOOL, &v, VTS_BOOL, force);
        return v;
    }

private:
    LPDISPATCH GetObject(DISPID dispid) { LPDISPATCH v = nullptr; GetProperty(dispid, VT_DISPATCH, &v); return v; }
};

/// A DataConnection.
class CMoDataConnection : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoDataConnection)
    BOOL GetConnected() { BOOL v = FALSE; GetProperty(1, VT_BOOL, &v); return v; }
    CString GetDatabase() { CString v; GetProperty(2, VT_BSTR, &v); return v; }
    void SetDatabase(LPCTSTR folder) { SetProperty(2, VT_BSTR, folder); }
    CString GetUser() { CString v; GetProperty(4, VT_BSTR, &v); return v; }
    // The text properties take DISPIDs 2, 4 and 5; this driver does not use 3.
    void SetUser(LPCTSTR user) { SetProperty(4, VT_BSTR, user); }
    CString GetPassword() { CString v; GetProperty(5, VT_BSTR, &v); return v; }
    void SetPassword(LPCTSTR password) { SetProperty(5, VT_BSTR, password); }
    // The closing nullptr says the method takes no arguments. The outcome comes back as a BOOL, so
    // it must be tested even when nothing is thrown.
    BOOL Connect() { BOOL v = FALSE; InvokeHelper(11, DISPATCH_METHOD, VT_BOOL, &v, nullptr); return v; }
    void Disconnect() { InvokeHelper<void>(12, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    LPDISPATCH FindGeoDataset(LPCTSTR name)
    {
        LPDISPATCH v = nullptr;
        InvokeHelper(13, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_BSTR, name);
        return v;
    }
    LPDISPATCH AddGeoDataset(LPCTSTR name, long shapeType, LPDISPATCH tableDesc, const VARIANT& hasZ, const VARIANT& hasMeasure)
    {
        LPDISPATCH v = nullptr;
        // With five arguments rgvarg is filled backwards: name sits at rgvarg[4] and hasMeasure at
        // rgvarg[0], and Args::At(0) finds name again through 5 - 1 - 0 = 4. A VARIANT argument
        // can be marked missing as VT_ERROR with DISP_E_PARAMNOTFOUND, which Args::Has reports as
        // absent.
        InvokeHelper(14, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_BSTR VTS_I4 VTS_DISPATCH VTS_VARIANT VTS_VARIANT, name,
                     shapeType, tableDesc, hasZ, hasMeasure);
        return v;
    }
    BOOL DeleteGeoDataset(LPCTSTR name)
    {
        BOOL v = FALSE;
        InvokeHelper(15, DISPATCH_METHOD, VT_BOOL, &v, VTS_BSTR, name);
        return v;
    }
};

/// A GeoDataset.
class CMoGeoDataset : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoGeoDataset)
    CString GetName() { CString v; GetProperty(1, VT_BSTR, &v); return v; }
    BOOL GetAllowSharing() { BOOL v = FALSE; GetProperty(4, VT_BOOL, &v); return v; }
    void SetAllowSharing(BOOL allow) { SetProperty(4, VT_BOOL, allow); }
};

/// A Point.
class CMoPoint : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoPoint)
    double GetX() { double v = 0; GetProperty(1, VT_R8, &v); return v; }
    void SetX(double x) { SetProperty(1, VT_R8, x); }
    double GetY() { double v = 0; GetProperty(2, VT_R8, &v); return v; }
    void SetY(double y) { SetProperty(2, VT_R8, y); }
    double GetZ() { double v = 0; GetProperty(3, VT_R8, &v); return v; }
    void SetZ(double z) { SetProperty(3, VT_R8, z); }
    double GetMeasure() { double v = 0; GetProperty(4, VT_R8, &v); return v; }
    void SetMeasure(double m) { SetProperty(4, VT_R8, m); }
    // DistanceTo has a different DISPID in each shape driver: 6 for a point, 7 for a line and 9
    // for a polygon, so the call cannot be copied between them unchanged.
    double DistanceTo(LPDISPATCH shape) { double v = 0; InvokeHelper(6, DISPATCH_METHOD, VT_R8, &v, VTS_DISPATCH, shape); return v; }
    void SetXYZM(double x, double y, double z, double m)
    {
        // Sets all four values in one Invoke, where the separate setters would need four.
        InvokeHelper<void>(14, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_R8 VTS_R8 VTS_R8 VTS_R8, x, y, z, m);
    }
    void GetXYZM(double* x, double* y, double* z, double* m)
    {
        // VTS_PR8 passes the addresses by reference, so the object writes straight into the
        // caller's doubles. All four pointers must be valid for the duration of the call.
        InvokeHelper<void>(15, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PR8 VTS_PR8 VTS_PR8 VTS_PR8, x, y, z, m);
    }
};

/// A Points collection.
class CMoPoints : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoPoints)
    long GetCount() { long v = 0; GetProperty(1, VT_I4, &v); return v; }
    LPDISPATCH Item(const VARIANT& index)
    {
        LPDISPATCH v = nullptr;
        // Takes the index as a VARIANT, unlike Remove, which takes a plain VT_I4. Member numbers
        // also differ between collections: Item is 4 here, 6 in CMoParts and 2 in CMoFields.
        InvokeHelper(4, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_VARIANT, index);
        return v;
    }
    void Add(LPDISPATCH point) { InvokeHelper<void>(5, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH, point); }
    void Remove(long index) { InvokeHelper<void>(6, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4, index); }
};

/// The Parts of a line or polygon.
class CMoParts : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoParts)
    long GetCount() { long v = 0; GetProperty(1, VT_I4, &v); return v; }
    // DISPID 2 here but 5 in CMoPoints, although both are Add with one object argument.
    void Add(LPDISPATCH points) { InvokeHelper<void>(2, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH, points); }
    void Remove(long index) { InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4, index); }
    LPDISPATCH Item(const VARIANT& index)
    {
        LPDISPATCH v = nullptr;
        // DISPID 6 is Item in this collection but Remove in CMoPoints, so a pointer attached to
        // the wrong driver would reach a different member.
        InvokeHelper(6, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_VARIANT, index);
        return v;
    }
};

/// A Line.
class CMoLine : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoLine)
    LPDISPATCH GetExtent() { LPDISPATCH v = nullptr; GetProperty(1, VT_DISPATCH, &v); return v; }
    LPDISPATCH GetParts() { LPDISPATCH v = nullptr; GetProperty(2, VT_DISPATCH, &v); return v; }
    double GetLength() { double v = 0; GetProperty(3, VT_R8, &v); return v; }
    double DistanceTo(LPDISPATCH shape) { double v = 0; InvokeHelper(7, DISPATCH_METHOD, VT_R8, &v, VTS_DISPATCH, shape); return v; }
};

/// A Polygon.
class CMoPolygon : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoPolygon)
    LPDISPATCH GetExtent() { LPDISPATCH v = nullptr; GetProperty(1, VT_DISPATCH, &v); return v; }
    LPDISPATCH GetParts() { LPDISPATCH v = nullptr; GetProperty(2, VT_DISPATCH, &v); return v; }
    // Extent, parts and centroid each hand over a reference to release; area and perimeter are
    // plain numbers.
    LPDISPATCH GetCentroid() { LPDISPATCH v = nullptr; GetProperty(3, VT_DISPATCH, &v); return v; }
    double GetArea() { double v = 0; GetProperty(4, VT_R8, &v); return v; }
    double GetPerimeter() { double v = 0; GetProperty(5, VT_R8, &v); return v; }
    BOOL IsPointIn(LPDISPATCH point) { BOOL v = FALSE; InvokeHelper(7, DISPATCH_METHOD, VT_BOOL, &v, VTS_DISPATCH, point); return v; }
    double DistanceTo(LPDISPATCH shape) { double v = 0; InvokeHelper(9, DISPATCH_METHOD, VT_R8, &v, VTS_DISPATCH, shape); return v; }
};

/// A Rectangle.
class CMoRectangle : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoRectangle)
    double GetLeft() { return Get(1); }
    // The edges are numbered left, right, top, bottom as DISPIDs 1 to 4, not in order around the
    // rectangle.
    void SetLeft(double v) { SetProperty(1, VT_R8, v); }
    double GetRight() { return Get(2); }
    void SetRight(double v) { SetProperty(2, VT_R8, v); }
    double GetTop() { return Get(3); }
    void SetTop(double v) { SetProperty(3, VT_R8, v); }
    double GetBottom() { return Get(4); }
    void SetBottom(double v) { SetProperty(4, VT_R8, v); }
    double GetWidth() { return Get(5); }
    // Width and height have no setters in this driver; size changes go through the edges or
    // ScaleRectangle.
    double GetHeight() { return Get(6); }
    LPDISPATCH GetCenter() { LPDISPATCH v = nullptr; GetProperty(7, VT_DISPATCH, &v); return v; }
    void ScaleRectangle(double factor) { InvokeHelper<void>(12, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_R8, factor); }
    // Returns nothing, whereas Intersect hands back an object that the caller must release.
    void Union(LPDISPATCH shape) { InvokeHelper<void>(13, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_DISPATCH, shape); }
    void Offset(double dx, double dy) { InvokeHelper<void>(15, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_R8 VTS_R8, dx, dy); }
    /// The common part with a shape, or null when they do not meet.
    LPDISPATCH Intersect(LPDISPATCH shape, const VARIANT& extent)
    {
        LPDISPATCH v = nullptr;
        // extent travels as a VARIANT while shape is a plain object pointer; the method expects
        // them in this order.
        InvokeHelper(20, DISPATCH_METHOD, VT_DISPATCH, &v, VTS_DISPATCH VTS_VARIANT, shape, extent);
        return v;
    }
    LPDISPATCH GetExtent() { LPDISPATCH v = nullptr; GetProperty(24, VT_DISPATCH, &v); return v; }

private:
    double Get(DISPID dispid) { double v = 0; GetProperty(dispid, VT_R8, &v); return v; }
};

/// A GroupRenderer.
class CMoGroupRenderer : public COleDispatchDriver
{
public:
    LITHOSCAPE_MO_DRIVER(CMoGroupRenderer)
    short GetCount() { short v = 0; GetProperty(2, VT_I2, &v); return v; }
    short Add(LPDISPATCH renderer) { short v = 0; InvokeHelper(3, DISPATCH_METHOD, VT_I2, &v, VTS_DISPATCH, renderer); return v; }
    void Remove(short index) { InvokeHelper<void>(4, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I2, index); }
    LPDISPATCH GetRenderer(short index)
    {
        LPDISPATCH v = nullptr;
        // An indexed property, so the flag is DISPATCH_PROPERTYGET although an argument is passed;
        // the caller owns the returned reference.
        InvokeHelper(5, DISPATCH_PROPERTYGET, VT_DISPATCH, &v, VTS_I2, index);
        return v;
    }
};

#undef LITHOSCAPE_MO_DRIVER
