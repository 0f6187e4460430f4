// Automation objects of the map-object data side: DataConnection, GeoDataset, MapLayer,
// Recordset, Fields, Field, TableDesc and Statistics, each over its engine object.
//
// DISPIDs (the members the library calls keep the numbers it calls them by):
//   DataConnection  1 Connected, 2 Database, 3 Server, 4 User, 5 Password, 8 ConnectError,
//                   11 Connect, 12 Disconnect, 13 FindGeoDataset(name),
//                   14 AddGeoDataset(name, shapeType, tableDesc, hasZ, hasMeasure),
//                   15 DeleteGeoDataset(name)
//   GeoDataset      1 Name, 2 HasZ, 3 HasMeasure, 4 AllowSharing, 100 ShapeType
//   MapLayer        1 Name, 2 Tag, 3 Visible, 4 Extent, 5 Records, 7 GeoDataset, 10 Renderer,
//                   12 Valid, 14 CoordinateSystem, 17 FilterShape, 18 FilterOperator,
//                   19 FilterExpression, 21 FilterMode, 22 SearchExpression(text),
//                   25 SearchByDistance(shape, distance, text), 26 SearchShape(shape, method,
//                   text), 27 BuildIndex(force), 100 ShapeType
//   Recordset       1 Fields, 2 EOF, 3 Count, 5 Updatable, 6 TableDesc, 7 AutoFlush, 8 EditMode,
//                   9 MoveFirst, 10 MoveNext, 12 CalculateStatistics(field), 13 Delete, 14 Edit,
//                   15 AddNew, 16 Update, 17 CancelUpdate, 18 StopEditing
//   Fields          0 and 2 Item(name or index), 1 Count
//   Field           0 and 4 Value, 1 Name, 2 Type, 3 ValueAsString
//   TableDesc       1 FieldCount, 3 FieldName(i), 4 FieldType(i), 5 FieldPrecision(i),
//                   6 FieldLength(i), 7 FieldScale(i)
//   Statistics      1 Max, 2 Min, 3 Mean, 4 StdDev, 5 Sum, 6 Count
#pragma once

#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/MoDispatchObject.h"

namespace mo {

/// "MapObjects2.DataConnection". User and password are kept in memory only.
class CMoDataConnectionObject final : public CMoDispatchObject
{
public:
    const char* ClassName() const override { return "DataConnection"; }
    DataConnection& Engine() { return m_connection; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    DataConnection m_connection;
};

/// A geo dataset found or added through a data connection.
class CMoGeoDatasetObject final : public CMoDispatchObject
{
public:
    explicit CMoGeoDatasetObject(std::shared_ptr<GeoDataset> geoDataset) : m_geoDataset(std::move(geoDataset)) {}
    const char* ClassName() const override { return "GeoDataset"; }
    const std::shared_ptr<GeoDataset>& Engine() const { return m_geoDataset; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::shared_ptr<GeoDataset> m_geoDataset;
};

/// A coordinate system of a map layer ("ProjCoordSys" or "GeoCoordSys"), made from the WKT
/// text of its set's .prj file: "Name" (the system's name) and "ReturnDescription" (its
/// well-known text in the OGC WKT1 form).
class CMoCoordSysObject final : public CMoDispatchObject
{
public:
    /// Null when the text names no coordinate system.
    [[nodiscard]] static CMoCoordSysObject* FromWkt(const std::string& wkt);
    const char* ClassName() const override { return m_projected ? "ProjCoordSys" : "GeoCoordSys"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    CMoCoordSysObject(std::string name, std::string description, bool projected)
        : m_name(std::move(name)), m_description(std::move(description)), m_projected(projected) {}
    std::string m_name;
    std::string m_description;
    bool m_projected = false;
};

/// "MapObjects2.MapLayer". The renderer and the coordinate system are held for the callers
/// that set them.
class CMoMapLayerObject final : public CMoDispatchObject
{
public:
    CMoMapLayerObject();
    const char* ClassName() const override { return "MapLayer"; }
    MapLayer& Engine() { return m_layer; }

protected:
    ~CMoMapLayerObject() override;
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    /// A new object for the system named by the set's .prj file (caller owns it), null when none.
    [[nodiscard]] IDispatch* CoordinateSystemOfSet() const;
    MapLayer m_layer;
    DispatchRef m_geoDataset;
    DispatchRef m_renderer;
    VARIANT m_coordinateSystem;
    VARIANT m_filterShape;
};

/// A record set of a map layer.
class CMoRecordsetObject final : public CMoDispatchObject
{
public:
    explicit CMoRecordsetObject(std::shared_ptr<Recordset> records)
        : CMoDispatchObject(false), m_records(std::move(records)) {}
    const char* ClassName() const override { return "Recordset"; }
    const std::shared_ptr<Recordset>& Engine() const { return m_records; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::shared_ptr<Recordset> m_records;
    DispatchRef m_fields;
};

/// The field collection of a record set; it follows the record set's current record.
class CMoFieldsObject final : public CMoDispatchObject
{
public:
    explicit CMoFieldsObject(std::shared_ptr<Recordset> records)
        : CMoDispatchObject(false), m_records(std::move(records)) {}
    const char* ClassName() const override { return "Fields"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    /// The index of a field name (case-insensitive); throws for a name the set does not hold.
    long IndexOfName(BSTR name);

public:
    const std::shared_ptr<Recordset>& Engine() const { return m_records; }

private:
    std::shared_ptr<Recordset> m_records;
    // One Field object per field, made on first request: a field always reads the current
    // record, so the same object serves every request.
    std::vector<DispatchRef> m_fields;
    // Names already resolved, as the callers spelt them. Callers ask for the same few names
    // in the same order for every record, so the search starts after the last one found.
    struct ResolvedName
    {
        std::u16string name;
        long index;
    };
    std::vector<ResolvedName> m_names;
    size_t m_nextName = 0;
};

/// One field of a record set; its value is that of the record set's current record.
class CMoFieldObject final : public CMoDispatchObject
{
public:
    CMoFieldObject(std::shared_ptr<Recordset> records, long index)
        : CMoDispatchObject(false), m_records(std::move(records)), m_index(index) {}
    const char* ClassName() const override { return "Field"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::shared_ptr<Recordset> m_records;
    long m_index;
};

/// "MapObjects2.TableDesc".
class CMoTableDescObject final : public CMoDispatchObject
{
public:
    CMoTableDescObject() = default;
    explicit CMoTableDescObject(TableDesc table) : m_table(std::move(table)) {}
    const char* ClassName() const override { return "TableDesc"; }
    const TableDesc& Engine() const { return m_table; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    TableDesc m_table;
};

/// Statistics of a numeric field.
class CMoStatisticsObject final : public CMoDispatchObject
{
public:
    explicit CMoStatisticsObject(const Statistics& stats) : m_stats(stats) {}
    const char* ClassName() const override { return "Statistics"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    Statistics m_stats;
};

/// Converts between engine values and VARIANTs (shapes become shape objects).
void ValueToVariant(const Value& value, VARIANT* result);
Value VariantToValue(const VARIANT& value, long fieldType);

/// The record set behind a Recordset or Fields object of this stand-in; null for any other
/// object. Callers that write many records reach it once instead of per record and field.
std::shared_ptr<Recordset> RecordsetBehind(IDispatch* dispatch);

/// Throws what the dispatch driver throws when a member of an object of className fails with
/// the exception being handled (an Error, an InvokeFailure or another std::exception): calls
/// made on the engine directly fail as the same calls made through the object do.
[[noreturn]] void ThrowAsMemberFailure(const char* className);

/// Runs work on an engine as a member of an object of className would run.
template <class Work>
void CallAsMember(const char* className, Work&& work)
{
    try {
        work();
    } catch (const std::exception&) {
        ThrowAsMemberFailure(className);
    } catch (const InvokeFailure&) {
        ThrowAsMemberFailure(className);
    }
}

} // namespace mo
