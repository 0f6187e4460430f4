// Record set of the map-object engine: a walk over the records of a shapefile set, or over
// those a search selected, with field access and the editing calls.
#pragma once

#include "platform/mapobjects/MoGeometry.h"
#include "platform/mapobjects/TableDesc.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mo {

namespace detail {
class ShapeStore;
}

/// A record set. Positions (the "FeatureId" field) are 1-based record numbers of the set's
/// files; see ShapeStore for how they behave while records are deleted and after
/// StopEditing. Besides the table fields, the field list ends with "FeatureId" (Long, the
/// position) and "Shape" (the record's shape).
///
/// Editing: Edit makes the current record editable, AddNew starts a new record; field writes
/// go into that record until Update writes it (or CancelUpdate drops it). Delete removes the
/// current record at once; it keeps its position until StopEditing, which ends the editing
/// session: deleted records are packed away, later records move up, and the files are
/// flushed. With AutoFlush (the default) every Update is written to the files at once.
class Recordset
{
public:
    /// A walk over every record (selection empty) or over the selected record ids.
    Recordset(std::shared_ptr<detail::ShapeStore> store, std::optional<std::vector<std::int64_t>> selection);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // --- Walk -------------------------------------------------------------
    /// True when the walk is past its last record (also for an empty set).
    bool IsEOF() const;
    /// Number of records of the set (deleted ones not counted).
    long Count() const;
    void MoveFirst();
    void MoveNext();
    /// Position of the current record; 0 at EOF.
    long Position() const;

    // --- Table ------------------------------------------------------------
    /// The table description (table fields only).
    const TableDesc& GetTableDesc() const;
    /// Fields: table fields, then "FeatureId" and "Shape".
    long FieldCount() const;
    /// Field index of a name (case-insensitive); -1 when absent.
    long FieldIndex(const std::string& name) const;
    std::string FieldName(long index) const;
    long FieldType(long index) const;
    /// The value of a field of the current record; throws at EOF.
    Value GetValue(long index) const;
    /// The text of a field of the current record.
    std::string GetValueAsString(long index) const;
    /// Writes a field of the record being edited; throws when no record is being edited.
    void SetValue(long index, const Value& value);

    // --- Editing ----------------------------------------------------------
    bool Updatable() const;
    bool AutoFlush() const { return m_autoFlush; }
    void SetAutoFlush(bool autoFlush) { m_autoFlush = autoFlush; }
    long EditMode() const { return m_editMode; }
    void Edit();
    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();
    void StopEditing();

    // --- Statistics -------------------------------------------------------
    /// Statistics of a numeric field over the set's records; blank values are left out.
    /// Throws for a missing or non-numeric field.
    Statistics CalculateStatistics(const std::string& field) const;

    /// The shapefile set behind the record set.
    const std::shared_ptr<detail::ShapeStore>& Store() const { return m_store; }

private:
    struct Impl;
    void Load();
    void Resync() const;
    std::int64_t FidAt(std::int64_t cursor) const;
    std::int64_t Size() const;

    std::shared_ptr<detail::ShapeStore> m_store;
    std::unique_ptr<Impl> m_impl;
    mutable std::optional<std::vector<std::int64_t>> m_selection;
    mutable int m_generation = 0;
    std::int64_t m_cursor = 0;
    bool m_autoFlush = true;
    long m_editMode = moEditNone;
};

} // namespace mo
