// Automation objects of the map-object data side.
#include "platform/mapobjects/MoDataObjects.h"

#include "platform/com/Bstr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/OleDateTime.h"
#include "platform/mapobjects/MoShapeObjects.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>

namespace mo {

namespace {

// Exposes the map engine's connections, layers, record sets and table descriptions to automation
// callers, with a class for each engine object. A class pairs a table of member names and numbers
// with a Call switch on those numbers, which reads the arguments, runs the engine and writes the
// result VARIANT. A layer hands out record sets, a record set its field collection, and that
// collection its fields, and the last three share one engine record set, so moving its cursor
// changes what existing field objects read. Field values cross the border through ValueToVariant
// and VariantToValue. Failures leave as Error or InvokeFailure exceptions.
constexpr DISPID kShapeTypeId = 100;
// ArcSDE settings of a data connection kept apart from the Database text.
constexpr DISPID kInstanceId = 101;
constexpr DISPID kDatabaseNameId = 102;

// Despite its name it writes no result: it is a guard that read-only members run before they
// answer. It throws only for a pure put.
void ReturnReadOnly(WORD flags)
{
    // A put flag together with a get flag passes as a read. DISPATCH_PROPERTYPUT (4) alone throws,
    // while DISPATCH_METHOD | DISPATCH_PROPERTYGET (3) goes through.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 && (flags & DISPATCH_PROPERTYGET) == 0)
        throw InvokeFailure{CTL_E_SETNOTSUPPORTED};
}

// The text in what is the member name that starts the error message, so the script author sees
// which search refused the argument. The returned pointer keeps the shape alive while the search
// runs.
std::shared_ptr<Shape> SearchShapeArg(const Args& args, UINT position, const char* what)
{
    auto shape = ShapeOf(args.Object(position));
    if (!shape)
        throw Error(kErrInvalidArg, std::string(what) + ": the search shape is not a map-object shape");
    return shape;
}

// A left out, Empty or Null argument becomes an empty string instead of a conversion error, which
// lets a search be called without a filter text.
std::string OptionalText(const Args& args, UINT position)
{
    if (!args.Has(position))
        return std::string();
    const VARIANT& v = args.At(position);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL)
        return std::string();
    return args.Text(position);
}

} // namespace

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------
void ValueToVariant(const Value& value, VARIANT* result)
{
    // A caller that wants no return value passes no result, so there is nothing to convert.
    if (!result)
        return;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The engine's "no value" becomes Null, not Empty. Clearing first releases a string or
            // object the result may still hold before its type is overwritten.
            if constexpr (std::is_same_v<T, std::monostate>) {
                VariantClear(result);
                result->vt = VT_NULL;
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                ReturnLong(result, v);
            } else if constexpr (std::is_same_v<T, double>) {
                ReturnDouble(result, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                ReturnText(result, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                ReturnBool(result, v);
            } else {
                // The shape is copied before it is wrapped, so a caller that changes the returned
                // object does not change the value held by the engine. A null shape pointer gives
                // a null object.
                ReturnNewObject(result, v ? NewShapeObject(std::make_shared<Shape>(*v)) : nullptr);
            }
        },
        value);
}

// The type of the VARIANT picks the kind of engine value. The field type matters for dates alone;
// fitting other values to the field is left to the engine.
Value VariantToValue(const VARIANT& source, long fieldType)
{
    // Only a by-reference value is copied out of what it points at.
    VARIANT copy;
    // VARIANT has no destructor, so the throws written in this switch clear the copy by hand
    // first. For a value passed directly the copy stays Empty and clearing it does nothing.
    VariantInit(&copy);
    if (source.vt & VT_BYREF)
        VariantCopyInd(&copy, &source);
    const VARIANT& value = source.vt & VT_BYREF ? copy : source;
    Value out;
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        out = std::monostate{};
        break;
    // Integers of up to 32 bits share one signed 32-bit form. An unsigned value above 2147483647,
    // such as 3000000000, cannot be held and is refused as an overflow instead of turning
    // negative.
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_INT: case VT_UI4: case VT_UINT: {
        VARIANT c;
        VariantInit(&c);
        if (FAILED(VariantChangeType(&c, &value, 0, VT_I4))) {
            VariantClear(&copy);
            throw InvokeFailure{DISP_E_OVERFLOW};
        }
        out = static_cast<std::int32_t>(c.lVal);
        break;
    }
    // 64-bit integers join the floating-point types because the engine's integer is 32 bits wide.
    // A double holds them exactly up to 2^53, so 9007199254740993 arrives as 9007199254740992.
    case VT_R4:
    case VT_R8:
    case VT_I8:
    case VT_UI8: {
        VARIANT c;
        VariantInit(&c);
        VariantChangeType(&c, &value, 0, VT_R8);
        out = c.dblVal;
        break;
    }
    case VT_BOOL:
        out = value.boolVal != VARIANT_FALSE;
        break;
    case VT_DATE:
        // An automation date is a double counting days from 30 December 1899, with the time as the
        // fraction: 2.5 is noon on 1 January 1900. A field of another type gets the date as text,
        // since the bare number would mean nothing there.
        if (fieldType == moDate) {
            out = value.date;   // an automation date; the engine stores its day
        } else {
            out = VariantText(value);
        }
        break;
    case VT_DISPATCH: {
        auto shape = ShapeOf(value.pdispVal);
        // A null object pointer is let through as a null shape, which empties the field. An object
        // that is there but is no shape is a type mismatch.
        if (!shape && value.pdispVal) {
            VariantClear(&copy);
            throw InvokeFailure{DISP_E_TYPEMISMATCH};
        }
        out = shape;
        break;
    }
    // Strings land here, as do types without a case of their own, such as currency and decimal;
    // all are stored as text.
    default:
        out = VariantText(value);
        break;
    }
    VariantClear(&copy);
    return out;
}

// The result shares ownership of the engine's record set, so it stays usable after the caller
// releases the automation object. A Fields object made by a Recordset leads to the same record set
// as its maker.
std::shared_ptr<Recordset> RecordsetBehind(IDispatch* dispatch)
{
    if (const auto* records = CMoDispatchObject::As<CMoRecordsetObject>(dispatch))
        return records->Engine();
    if (const auto* fields = CMoDispatchObject::As<CMoFieldsObject>(dispatch))
        return fields->Engine();
    return nullptr;
}

// Call this only from inside a catch handler. It rethrows the current exception to find its type,
// and a bare throw with no exception in flight ends the process.
void ThrowAsMemberFailure(const char* className)
{
    // The same codes and texts as CMoDispatchObject::Invoke hands the driver.
    HRESULT hr = DISP_E_EXCEPTION;
    // E_FAIL stands for exceptions that carry no code of their own; only an Error replaces it.
    SCODE scode = E_FAIL;
    std::string description;
    // The order of the handlers matters: std::bad_alloc is a std::exception, so it must be caught
    // before the general handler or it would be reported as a plain failure with a text.
    try {
        throw;
    } catch (const InvokeFailure& failure) {
        hr = failure.hr;
    } catch (const Error& error) {
        scode = static_cast<SCODE>(error.Code());
        description = error.what();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        description = error.what();
    }
    EXCEPINFO info = EXCEPINFO();
    // Details are filled in only for DISP_E_EXCEPTION. An Error from a layer gives that result
    // with the error's code and the source "MapObjects2.MapLayer"; an InvokeFailure with
    // DISP_E_OVERFLOW passes on just its result code and a zeroed record.
    if (hr == DISP_E_EXCEPTION) {
        info.scode = scode;
        info.bstrSource = TextToBSTR(std::string_view(std::string("MapObjects2.") + className));
        info.bstrDescription = TextToBSTR(std::string_view(description));
    }
    AfxThrowInvokeFailure(hr, info);
}

// ---------------------------------------------------------------------------
// DataConnection
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoDataConnectionObject::Names() const
{
    // The table is built on the first call and then shared by all objects of the class. A number
    // listed here needs a matching case in Call, or the name resolves and the call then fails as
    // an unknown member.
    static const std::vector<MemberName> names = {
        {"Connected", 1},       {"Database", 2},       {"Server", 3},          {"User", 4},
        {"Password", 5},        {"ConnectError", 8},   {"Connect", 11},        {"Disconnect", 12},
        {"FindGeoDataset", 13}, {"AddGeoDataset", 14}, {"DeleteGeoDataset", 15},
        {"Instance", kInstanceId}, {"DatabaseName", kDatabaseNameId}};
    return names;
}

void CMoDataConnectionObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1: ReturnReadOnly(flags); ReturnBool(result, m_connection.Connected()); return;
    case 2:
        if (IsPut(flags))
            m_connection.SetDatabase(args.PutText());
        else
            ReturnText(result, m_connection.Database());
        return;
    case 3: case 4: case 5: case kInstanceId: case kDatabaseNameId: {
        // Each ArcSDE setting is a value of its own.
        using Setter = void (DataConnection::*)(const std::string&);
        using Getter = const std::string& (DataConnection::*)() const;
        // The last branch of both chains stands for DatabaseName without testing for it, which
        // holds because the case labels admit just these five numbers. A new setting needs its own
        // link in both chains, or it would read and write DatabaseName.
        Setter set = dispid == 3 ? &DataConnection::SetServer : dispid == 4 ? &DataConnection::SetUser
                   : dispid == 5 ? &DataConnection::SetPassword : dispid == kInstanceId ? &DataConnection::SetInstance
                   : &DataConnection::SetDatabaseName;
        Getter get = dispid == 3 ? &DataConnection::Server : dispid == 4 ? &DataConnection::User
                   : dispid == 5 ? &DataConnection::Password : dispid == kInstanceId ? &DataConnection::Instance
                   : &DataConnection::DatabaseName;
        if (IsPut(flags))
            (m_connection.*set)(args.PutText());
        else
            ReturnText(result, (m_connection.*get)());
        return;
    }
    case 8: ReturnReadOnly(flags); ReturnLong(result, m_connection.ConnectError()); return;
    case 11: ReturnBool(result, m_connection.Connect()); return;
    case 12: m_connection.Disconnect(); return;
    case 13: {
        args.Expect(1, 1);
        auto found = m_connection.FindGeoDataset(args.Text(0));
        // A name that is not found answers a null object, not an error, so scripts test the result
        // for Nothing.
        ReturnNewObject(result, found ? new CMoGeoDatasetObject(found) : nullptr);
        return;
    }
    case 14: {
        args.Expect(3, 5);
        // The table must be one of this library's own TableDesc objects, because the engine needs
        // the description inside it. The check comes before the engine is called, so a wrong
        // object adds nothing.
        auto* table = CMoDispatchObject::As<CMoTableDescObject>(args.Object(2));
        if (!table)
            throw Error(kErrInvalidArg, "AddGeoDataset: the table description is not a MapObjects2.TableDesc");
        // The two flags may be left out and then count as false. Has is asked first, so an absent
        // argument is never read.
        const bool hasZ = args.Has(3) && args.Bool(3);
        const bool hasM = args.Has(4) && args.Bool(4);
        auto added = m_connection.AddGeoDataset(args.Text(0), args.Long(1), table->Engine(), hasZ, hasM);
        ReturnNewObject(result, added ? new CMoGeoDatasetObject(added) : nullptr);
        return;
    }
    case 15:
        args.Expect(1, 1);
        ReturnBool(result, m_connection.DeleteGeoDataset(args.Text(0)));
        return;
    default:
        NoMember();
    }
}

// ---------------------------------------------------------------------------
// GeoDataset
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoGeoDatasetObject::Names() const
{
    static const std::vector<MemberName> names = {
        {"Name", 1}, {"HasZ", 2}, {"HasMeasure", 3}, {"AllowSharing", 4}, {"ShapeType", kShapeTypeId}};
    return names;
}

void CMoGeoDatasetObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1: ReturnReadOnly(flags); ReturnText(result, m_geoDataset->Name()); return;
    case 2: ReturnReadOnly(flags); ReturnBool(result, m_geoDataset->HasZ()); return;
    case 3: ReturnReadOnly(flags); ReturnBool(result, m_geoDataset->HasMeasure()); return;
    case 4:
        // The one member here that can be written; the others describe the data set and refuse a
        // put.
        if (IsPut(flags))
            m_geoDataset->SetAllowSharing(args.PutBool());
        else
            ReturnBool(result, m_geoDataset->AllowSharing());
        return;
    case kShapeTypeId: ReturnReadOnly(flags); ReturnLong(result, m_geoDataset->ShapeType()); return;
    default: NoMember();
    }
}

// ---------------------------------------------------------------------------
// Coordinate system
// ---------------------------------------------------------------------------
CMoCoordSysObject* CMoCoordSysObject::FromWkt(const std::string& wkt)
{
    OGRSpatialReference system;
    // Empty text is turned away before OGR sees it, and text OGR cannot interpret gives null as
    // well, so a caller handles one outcome for both.
    if (wkt.empty() || system.SetFromUserInput(wkt.c_str()) != OGRERR_NONE)
        return nullptr;
    char* text = nullptr;
    // OGR allocates the text and the caller must release it with CPLFree, on failure too. It is
    // copied into a string before the release.
    if (system.exportToWkt(&text) != OGRERR_NONE) {
        CPLFree(text);
        return nullptr;
    }
    std::string description = text;
    CPLFree(text);
    // The name belongs to the local system object, so it has to be copied into the new object
    // before this function returns. A system without a name gets an empty one.
    const char* name = system.GetName();
    return new CMoCoordSysObject(name ? name : "", std::move(description), system.IsProjected() != 0);
}

const std::vector<MemberName>& CMoCoordSysObject::Names() const
{
    static const std::vector<MemberName> names = {{"Name", 1}, {"ReturnDescription", 2}};
    return names;
}

void CMoCoordSysObject::Call(DISPID dispid, WORD flags, const Args&, VARIANT* result)
{
    switch (dispid) {
    case 1: ReturnReadOnly(flags); ReturnText(result, m_name); return;
    case 2: ReturnText(result, m_description); return;
    default: NoMember();
    }
}

// ---------------------------------------------------------------------------
// MapLayer
// ---------------------------------------------------------------------------
CMoMapLayerObject::CMoMapLayerObject()
{
    // A VARIANT starts with undefined contents. Without this, the first put or the destructor
    // would try to release whatever the random type and pointer seem to describe.
    VariantInit(&m_coordinateSystem);
    VariantInit(&m_filterShape);
}

CMoMapLayerObject::~CMoMapLayerObject()
{
    // Releases the object references or strings that the two held values own; the other members
    // clean up after themselves.
    VariantClear(&m_coordinateSystem);
    VariantClear(&m_filterShape);
}

IDispatch* CMoMapLayerObject::CoordinateSystemOfSet() const
{
    // A layer that was given no coordinate system answers its set's own, from the .prj file.
    const auto dataset = m_layer.GetGeoDataset();
    if (!dataset)
        return nullptr;
    // The file carries the data set's name and lies in its folder: "roads" in C:\data is looked up
    // as C:\data\roads.prj. It is opened anew on each request, so a changed file shows at the next
    // read.
    std::ifstream file(std::filesystem::path(dataset->Folder()) / (dataset->Name() + ".prj"), std::ios::binary);
    if (!file)
        return nullptr;
    std::stringstream text;
    // An empty file inserts no characters, leaves the text empty and so ends as null in FromWkt.
    text << file.rdbuf();
    return CMoCoordSysObject::FromWkt(text.str());
}

const std::vector<MemberName>& CMoMapLayerObject::Names() const
{
    static const std::vector<MemberName> names = {
        {"Name", 1},           {"Tag", 2},
        {"Visible", 3},        {"Extent", 4},
        {"Records", 5},        {"GeoDataset", 7},
        {"Renderer", 10},      {"Valid", 12},
        {"CoordinateSystem", 14}, {"FilterShape", 17},
        {"FilterOperator", 18}, {"FilterExpression", 19},
        {"FilterMode", 21},    {"SearchExpression", 22},
        {"SearchByDistance", 25}, {"SearchShape", 26},
        {"BuildIndex", 27},    {"ShapeType", kShapeTypeId}};
    return names;
}

void CMoMapLayerObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1:
        if (IsPut(flags))
            m_layer.SetName(args.PutText());
        else
            ReturnText(result, m_layer.Name());
        return;
    case 2:
        if (IsPut(flags))
            m_layer.SetTag(args.PutText());
        else
            ReturnText(result, m_layer.Tag());
        return;
    case 3:
        if (IsPut(flags))
            m_layer.SetVisible(args.PutBool());
        else
            ReturnBool(result, m_layer.Visible());
        return;
    case 4:
        ReturnReadOnly(flags);
        // The rectangle is made for this read. Changing the returned object does not move the
        // layer's extent.
        ReturnNewObject(result, NewShapeObject(std::make_shared<Shape>(Shape::MakeRectangle(m_layer.Extent()))));
        return;
    case 5:
        ReturnReadOnly(flags);
        // Each read makes a new Recordset object. The cached Fields object belongs to that
        // wrapper, so callers looping over records do better to keep one Recordset than to ask the
        // layer again.
        ReturnNewObject(result, new CMoRecordsetObject(m_layer.Records()));
        return;
    case 7:
        if (IsPut(flags)) {
            IDispatch* object = args.PutObject();
            auto* geoDataset = CMoDispatchObject::As<CMoGeoDatasetObject>(object);
            // A null object is allowed and takes the data set away from the layer. A foreign
            // object is refused before anything changes, so the layer keeps its former data set.
            if (object && !geoDataset)
                throw Error(kErrInvalidArg, "GeoDataset: the object is not a geo dataset of a data connection");
            m_layer.SetGeoDataset(geoDataset ? geoDataset->Engine() : nullptr);
            // The engine works with the data set, while the automation object is kept beside it so
            // that a later read returns the very object the caller put. Both must change together.
            m_geoDataset = DispatchRef(object, true);
        } else {
            ReturnObject(result, m_geoDataset.Get());
        }
        return;
    case 10:
        // The renderer is only stored and returned. Its type is not checked and the engine layer
        // is not told of it.
        if (IsPut(flags))
            m_renderer = DispatchRef(args.PutObject(), true);
        else
            ReturnObject(result, m_renderer.Get());
        return;
    case 12: ReturnReadOnly(flags); ReturnBool(result, m_layer.Valid()); return;
    case 14:
        if (IsPut(flags)) {
            // VariantCopyInd follows a by-reference value, so what is held does not point into the
            // caller's variable, which may be gone by the next read.
            VariantCopyInd(&m_coordinateSystem, &args.PutValue());
        } else if (result) {
            // Empty means that no system was given. Putting Empty brings back the answer from the
            // .prj file, whereas a put Null or Nothing is held and returned as it is.
            if (m_coordinateSystem.vt == VT_EMPTY)
                ReturnNewObject(result, CoordinateSystemOfSet());
            else
                VariantCopy(result, &m_coordinateSystem);
        }
        return;
    case 17:
        if (IsPut(flags)) {
            const VARIANT& value = args.PutValue();
            // Empty, Null and Nothing all switch the filter off, so scripts can use whichever
            // their language offers.
            if (value.vt == VT_EMPTY || value.vt == VT_NULL || (value.vt == VT_DISPATCH && !value.pdispVal)) {
                m_layer.SetFilterShape(std::nullopt);
            } else {
                auto shape = ShapeOf(args.PutObject());
                if (!shape)
                    throw Error(kErrInvalidArg, "FilterShape: the value is not a map-object shape");
                m_layer.SetFilterShape(*shape);
            }
            // Stored last, after the shape was accepted: a refused value leaves both the engine's
            // filter and the value read back as they were.
            VariantCopyInd(&m_filterShape, &value);
        } else if (result) {
            VariantCopy(result, &m_filterShape);
        }
        return;
    case 18:
        if (IsPut(flags))
            m_layer.SetFilterOperator(args.PutLong());
        else
            ReturnLong(result, m_layer.FilterOperator());
        return;
    case 19:
        if (IsPut(flags))
            m_layer.SetFilterExpression(args.PutText());
        else
            ReturnText(result, m_layer.FilterExpression());
        return;
    case 21:
        if (IsPut(flags))
            m_layer.SetFilterMode(args.PutLong());
        else
            ReturnLong(result, m_layer.FilterMode());
        return;
    case 22:
        // The argument itself is required, but it may be Empty or Null, which OptionalText turns
        // into an empty expression.
        args.Expect(1, 1);
        ReturnNewObject(result, new CMoRecordsetObject(m_layer.SearchExpression(OptionalText(args, 0))));
        return;
    case 25: {
        args.Expect(2, 3);
        auto shape = SearchShapeArg(args, 0, "SearchByDistance");
        ReturnNewObject(result, new CMoRecordsetObject(m_layer.SearchByDistance(*shape, args.Double(1), OptionalText(args, 2))));
        return;
    }
    case 26: {
        args.Expect(2, 3);
        auto shape = SearchShapeArg(args, 0, "SearchShape");
        ReturnNewObject(result, new CMoRecordsetObject(m_layer.SearchShape(*shape, args.Long(1), OptionalText(args, 2))));
        return;
    }
    case 27:
        args.Expect(0, 1);
        // Without an argument the index is not forced.
        ReturnBool(result, m_layer.BuildIndex(args.Has(0) && args.Bool(0)));
        return;
    case kShapeTypeId: ReturnReadOnly(flags); ReturnLong(result, m_layer.ShapeType()); return;
    default: NoMember();
    }
}

// ---------------------------------------------------------------------------
// Recordset, Fields, Field
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoRecordsetObject::Names() const
{
    static const std::vector<MemberName> names = {
        {"Fields", 1},      {"EOF", 2},      {"Count", 3},          {"Updatable", 5},  {"TableDesc", 6},
        {"AutoFlush", 7},   {"EditMode", 8}, {"MoveFirst", 9},      {"MoveNext", 10},  {"CalculateStatistics", 12},
        {"Delete", 13},     {"Edit", 14},    {"AddNew", 15},        {"Update", 16},    {"CancelUpdate", 17},
        {"StopEditing", 18}};
    return names;
}

void CMoRecordsetObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1:
        ReturnReadOnly(flags);
        // The collection is made on first use and kept, so its caches of fields and names survive
        // from record to record. It holds the engine's record set and not this object, which
        // avoids a reference cycle that would keep both alive.
        if (!m_fields)
            m_fields = DispatchRef(new CMoFieldsObject(m_records), false);
        ReturnObject(result, m_fields.Get());
        return;
    case 2: ReturnReadOnly(flags); ReturnBool(result, m_records->IsEOF()); return;
    case 3: ReturnReadOnly(flags); ReturnLong(result, m_records->Count()); return;
    case 5: ReturnReadOnly(flags); ReturnBool(result, m_records->Updatable()); return;
    case 6: ReturnReadOnly(flags); ReturnNewObject(result, new CMoTableDescObject(m_records->GetTableDesc())); return;
    case 7:
        if (IsPut(flags))
            m_records->SetAutoFlush(args.PutBool());
        else
            ReturnBool(result, m_records->AutoFlush());
        return;
    case 8: ReturnReadOnly(flags); ReturnLong(result, m_records->EditMode()); return;
    case 9: m_records->MoveFirst(); return;
    // Field objects already handed out need no refresh after a move: they read through the same
    // engine record set and show the new record at once.
    case 10: m_records->MoveNext(); return;
    case 12:
        args.Expect(1, 1);
        ReturnNewObject(result, new CMoStatisticsObject(m_records->CalculateStatistics(args.Text(0))));
        return;
    case 13: m_records->Delete(); return;
    case 14: m_records->Edit(); return;
    case 15: m_records->AddNew(); return;
    case 16: m_records->Update(); return;
    case 17: m_records->CancelUpdate(); return;
    case 18: m_records->StopEditing(); return;
    default: NoMember();
    }
}

const std::vector<MemberName>& CMoFieldsObject::Names() const
{
    static const std::vector<MemberName> names = {{"Item", 2}, {"Count", 1}};
    return names;
}

void CMoFieldsObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1: ReturnReadOnly(flags); ReturnLong(result, m_records->FieldCount()); return;
    // Number 0 is the automation default member, so Fields("NAME") and Fields.Item("NAME") come to
    // the same place.
    case 0:
    case 2: {
        args.Expect(1, 1);
        const size_t fieldCount = static_cast<size_t>(m_records->FieldCount());
        // The cache must match the field count before it is indexed below. When the count has
        // changed, old positions may mean other fields, so both the field objects and the resolved
        // names are dropped.
        if (m_fields.size() != fieldCount) {
            m_fields.assign(fieldCount, DispatchRef());
            m_names.clear();
        }
        const VARIANT& key = args.At(0);
        long index = -1;
        // A string is looked up as a name, even one made of digits; other types are converted to a
        // position counted from zero. With 4 fields, 0 to 3 are valid and 4 is an error.
        if (key.vt == VT_BSTR) {
            index = IndexOfName(key.bstrVal);
        } else {
            index = args.Long(0);
            if (index < 0 || index >= static_cast<long>(fieldCount))
                throw Error(kErrBadIndex, "Fields: field index " + std::to_string(index) + " out of range");
        }
        DispatchRef& field = m_fields[static_cast<size_t>(index)];
        if (!field)
            field = DispatchRef(new CMoFieldObject(m_records, index), false);
        ReturnObject(result, field.Get());
        return;
    }
    default: NoMember();
    }
}

// Looks among the spellings already seen before asking the engine. A match here is exact, so
// "Name" and "NAME" take an entry each, even where both lead to the same field.
long CMoFieldsObject::IndexOfName(BSTR key)
{
    const std::u16string_view name = BSTRView(key);
    const size_t count = m_names.size();
    for (size_t k = 0; k < count; ++k) {
        // The search runs once round the list from the expected place. With 3 names and m_nextName
        // at 2 it tries 2, then 0, then 1.
        size_t i = m_nextName + k;
        if (i >= count)
            i -= count;
        const std::u16string& known = m_names[i].name;
        if (known.size() == name.size() && std::memcmp(known.data(), name.data(), name.size() * sizeof(char16_t)) == 0) {
            // The next search starts behind this hit, wrapping to 0 at the end, so callers who
            // repeat their order match on the first comparison. The stored start stays below the
            // number of names, which the single subtraction above relies on.
            m_nextName = i + 1 < count ? i + 1 : 0;
            return m_names[i].index;
        }
    }
    const std::string text = Utf16ToUtf8(name);
    const long index = m_records->FieldIndex(text);
    // A miss is not remembered: the engine is asked again each time, and the list stays unchanged.
    if (index < 0)
        throw Error(kErrNotFound, "Fields: no field named '" + text + "'");
    // Spellings are few; a caller that makes up names without end only costs a new start.
    constexpr size_t kMostNames = 256;
    if (count >= kMostNames)
        m_names.clear();
    m_names.push_back(ResolvedName{std::u16string(name), index});
    // A new name goes to the end, which in a first pass over the fields is where the round closes.
    // The next record then starts with the first name again.
    m_nextName = 0;
    return index;
}

const std::vector<MemberName>& CMoFieldObject::Names() const
{
    static const std::vector<MemberName> names = {{"Value", 4}, {"Name", 1}, {"Type", 2}, {"ValueAsString", 3}};
    return names;
}

void CMoFieldObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 0:
    case 4:
        // The field's type is fetched for each put because a date is stored as a number in a date
        // field and as text elsewhere.
        if (IsPut(flags))
            m_records->SetValue(m_index, VariantToValue(args.PutValue(), m_records->FieldType(m_index)));
        else
            ValueToVariant(m_records->GetValue(m_index), result);
        return;
    case 1: ReturnReadOnly(flags); ReturnText(result, m_records->FieldName(m_index)); return;
    case 2: ReturnReadOnly(flags); ReturnLong(result, m_records->FieldType(m_index)); return;
    case 3: ReturnReadOnly(flags); ReturnText(result, m_records->GetValueAsString(m_index)); return;
    default: NoMember();
    }
}

// ---------------------------------------------------------------------------
// TableDesc and Statistics
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoTableDescObject::Names() const
{
    static const std::vector<MemberName> names = {{"FieldCount", 1},     {"FieldName", 3},   {"FieldType", 4},
                                                  {"FieldPrecision", 5}, {"FieldLength", 6}, {"FieldScale", 7}};
    return names;
}

void CMoTableDescObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    if (dispid == 1) {
        if (IsPut(flags))
            m_table.SetFieldCount(args.PutLong());
        else
            ReturnShort(result, static_cast<short>(m_table.FieldCount()));
        return;
    }
    // Number 2 is not in use, and 0 is no default member here. This check also guarantees that the
    // choices below see only 3 to 7.
    if (dispid < 3 || dispid > 7)
        NoMember();
    args.Expect(1, 1);
    // This is a reference into the table held by this object, so a put changes the description
    // that AddGeoDataset later reads from it.
    FieldDesc& field = m_table.Field(args.Long(0));
    if (dispid == 3) {
        if (IsPut(flags))
            field.name = args.PutText();
        else
            ReturnText(result, field.name);
        return;
    }
    // The four numeric attributes share one path through a reference to the chosen one. Name was
    // handled above, so the last branch can only be 7, the scale.
    long& number = dispid == 4 ? field.type : dispid == 5 ? field.precision : dispid == 6 ? field.length : field.scale;
    if (IsPut(flags))
        number = args.PutLong();
    else
        ReturnLong(result, number);
}

const std::vector<MemberName>& CMoStatisticsObject::Names() const
{
    static const std::vector<MemberName> names = {{"Max", 1}, {"Min", 2}, {"Mean", 3},
                                                  {"StdDev", 4}, {"Sum", 5}, {"Count", 6}};
    return names;
}

void CMoStatisticsObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    // Guards all members at once, ahead of the switch, so a put with an unknown number is also
    // reported as not settable. The figures are a copy taken when the statistics were calculated,
    // and later edits of the records do not change them.
    ReturnReadOnly(flags);
    switch (dispid) {
    case 1: ReturnDouble(result, m_stats.maximum); return;
    case 2: ReturnDouble(result, m_stats.minimum); return;
    case 3: ReturnDouble(result, m_stats.mean); return;
    case 4: ReturnDouble(result, m_stats.stdDev); return;
    case 5: ReturnDouble(result, m_stats.sum); return;
    case 6: ReturnLong(result, m_stats.count); return;
    default: NoMember();
    }
}

} // namespace mo
