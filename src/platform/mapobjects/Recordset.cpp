// Record set of the map-object engine.
#include "platform/mapobjects/Recordset.h"

#include "platform/mapobjects/OgrShapes.h"
#include "platform/mapobjects/ShapeStore.h"

#include <strings.h>

#include <cmath>
#include <limits>

namespace mo {

struct Recordset::Impl
{
    std::unique_ptr<OGRFeature> current;   // the current record, or the record being added
    std::int64_t currentFid = -1;
    // Records are read without their shapes until the walk asks for one: most walks read
    // fields only, and the main file is then never touched. A walk that asked for a shape
    // reads whole records from then on.
    bool whole = true;                     // current carries its shape
    bool wantsShapes = false;
    // A walk that reads fields only takes each record's table bytes, which the store reads in
    // blocks, and decodes its fields from them: no driver feature is made for the record
    // unless a field needs the driver's conversions, its shape is asked for or it is edited.
    std::vector<char> raw;                 // the current record's table bytes, while rawOnly
    bool rawOnly = false;                  // the current record is held by its bytes only

    bool HasRecord() const { return current || rawOnly; }

    // The current record as a driver feature, read now when it was held by its bytes only;
    // null when there is none.
    OGRFeature* Feature(const detail::ShapeStore& store)
    {
        if (rawOnly) {
            current = store.Read(currentFid, false);
            whole = false;
            rawOnly = false;
        }
        return current.get();
    }

    // Makes the current record whole before its shape is read or the record is changed.
    void MakeWhole(const detail::ShapeStore& store)
    {
        if (rawOnly) {
            current = store.Read(currentFid, true);
            whole = true;
            rawOnly = false;
            return;
        }
        if (whole || !current || currentFid < 0)
            return;
        if (auto read = store.Read(currentFid, true))
            current = std::move(read);
        whole = true;
    }
};

Recordset::Recordset(std::shared_ptr<detail::ShapeStore> store, std::optional<std::vector<std::int64_t>> selection)
    : m_store(std::move(store)), m_impl(std::make_unique<Impl>()), m_selection(std::move(selection))
{
    if (!m_store)
        throw Error(kErrFail, "Recordset: no geo dataset");
    m_generation = m_store->Generation();
    Load();
}

Recordset::~Recordset() = default;

// A selection made before the set was packed follows its records to their new ids.
void Recordset::Resync() const
{
    if (m_generation == m_store->Generation())
        return;
    if (m_selection) {
        std::vector<std::int64_t> moved;
        moved.reserve(m_selection->size());
        for (std::int64_t fid : *m_selection) {
            const std::int64_t now = m_store->Remap(fid, m_generation);
            if (now >= 0)
                moved.push_back(now);
        }
        *m_selection = std::move(moved);
    }
    m_generation = m_store->Generation();
}

std::int64_t Recordset::Size() const
{
    return m_selection ? static_cast<std::int64_t>(m_selection->size()) : m_store->RecordCount();
}

std::int64_t Recordset::FidAt(std::int64_t cursor) const
{
    if (m_selection)
        return (*m_selection)[static_cast<size_t>(cursor)];
    return m_store->FidOfPosition(cursor + 1);
}

// Makes the record at the cursor current, stepping over records deleted in this session.
void Recordset::Load()
{
    Resync();
    m_impl->current.reset();
    m_impl->currentFid = -1;
    m_impl->rawOnly = false;
    const std::int64_t size = Size();
    while (m_cursor < size) {
        const std::int64_t fid = FidAt(m_cursor);
        if (!m_store->IsDeleted(fid)) {
            const bool whole = m_impl->wantsShapes || m_editMode != moEditNone;
            // A record the table holds unmarked is there for the driver too; any other is left
            // to the driver to read or refuse.
            if (!whole && m_store->ReadRawRecord(fid, m_impl->raw) && !m_impl->raw.empty() && m_impl->raw[0] == ' ') {
                m_impl->rawOnly = true;
                m_impl->whole = false;
                m_impl->currentFid = fid;
                return;
            }
            m_impl->current = m_store->Read(fid, whole);
            m_impl->whole = whole;
            if (m_impl->current) {
                m_impl->currentFid = fid;
                return;
            }
        }
        ++m_cursor;
    }
}

bool Recordset::IsEOF() const
{
    return !m_impl->HasRecord() && m_editMode != moEditAdd;
}

long Recordset::Count() const
{
    Resync();
    if (!m_selection)
        return static_cast<long>(m_store->LiveCount());
    long count = 0;
    for (std::int64_t fid : *m_selection)
        if (!m_store->IsDeleted(fid))
            ++count;
    return count;
}

void Recordset::MoveFirst()
{
    m_editMode = moEditNone;
    m_cursor = 0;
    m_impl->wantsShapes = false;
    Load();
}

void Recordset::MoveNext()
{
    if (m_editMode == moEditAdd)
        m_editMode = moEditNone;
    if (m_impl->currentFid < 0 && m_cursor >= Size())
        return;
    ++m_cursor;
    Load();
}

long Recordset::Position() const
{
    if (m_impl->currentFid < 0)
        return 0;
    return static_cast<long>(m_store->PositionOfFid(m_impl->currentFid));
}

const TableDesc& Recordset::GetTableDesc() const
{
    return m_store->Table();
}

long Recordset::FieldCount() const
{
    return m_store->Table().FieldCount() + 2;
}

long Recordset::FieldIndex(const std::string& name) const
{
    const int index = m_store->FieldIndex(name);
    if (index >= 0)
        return index;
    const long tableCount = m_store->Table().FieldCount();
    if (strcasecmp(name.c_str(), "FeatureId") == 0)
        return tableCount;
    if (strcasecmp(name.c_str(), "Shape") == 0)
        return tableCount + 1;
    return -1;
}

std::string Recordset::FieldName(long index) const
{
    const long tableCount = m_store->Table().FieldCount();
    if (index == tableCount)
        return "FeatureId";
    if (index == tableCount + 1)
        return "Shape";
    return m_store->Table().Field(index).name;
}

long Recordset::FieldType(long index) const
{
    const long tableCount = m_store->Table().FieldCount();
    if (index == tableCount)
        return moLong;
    if (index == tableCount + 1)
        return moNone;
    return m_store->Table().Field(index).type;
}

Value Recordset::GetValue(long index) const
{
    if (!m_impl->HasRecord())
        throw Error(kErrFail, "Field value: there is no current record");
    const long tableCount = m_store->Table().FieldCount();
    if (index >= 0 && index < tableCount) {
        Value value;
        if (m_impl->rawOnly && m_store->GetRawField(m_impl->raw, static_cast<int>(index), value))
            return value;
        const OGRFeature* feature = m_impl->Feature(*m_store);
        if (!feature)
            throw Error(kErrFail, "Field value: the current record cannot be read");
        return m_store->GetField(*feature, static_cast<int>(index));
    }
    if (index == tableCount)
        return static_cast<std::int32_t>(m_impl->currentFid < 0 ? 0 : m_store->PositionOfFid(m_impl->currentFid));
    if (index == tableCount + 1) {
        m_impl->wantsShapes = true;
        m_impl->MakeWhole(*m_store);
        if (!m_impl->current)
            throw Error(kErrFail, "Field value: the current record cannot be read");
        const OGRGeometry* geometry = m_impl->current->GetGeometryRef();
        if (!geometry)
            return std::monostate{};
        auto shape = std::make_shared<Shape>(detail::FromOgr(geometry, m_store->ShapeType()));
        // OGR leaves out the measures of a record that holds only "no data" ones, and those of
        // every record of a 3D set it takes for one without measures: the format gives such
        // records measures, which are then missing, never 0.
        if ((m_store->HasM() || m_store->FileCarriesMeasures()) && !geometry->IsMeasured())
            for (Points& part : shape->Parts())
                for (Point& p : part)
                    p.m = kMissingMeasure;
        return shape;
    }
    throw Error(kErrBadIndex, "Field value: field index " + std::to_string(index) + " out of range");
}

std::string Recordset::GetValueAsString(long index) const
{
    if (!m_impl->HasRecord())
        throw Error(kErrFail, "Field value: there is no current record");
    const long tableCount = m_store->Table().FieldCount();
    if (index >= 0 && index < tableCount) {
        const OGRFeature* feature = m_impl->Feature(*m_store);
        if (!feature)
            throw Error(kErrFail, "Field value: the current record cannot be read");
        return m_store->GetFieldText(*feature, static_cast<int>(index));
    }
    if (index == tableCount)
        return std::to_string(Position());
    if (index == tableCount + 1) {
        m_impl->MakeWhole(*m_store);
        if (!m_impl->current)
            throw Error(kErrFail, "Field value: the current record cannot be read");
        return m_impl->current->GetGeometryRef() ? "Shape" : "";
    }
    throw Error(kErrBadIndex, "Field value: field index " + std::to_string(index) + " out of range");
}

void Recordset::SetValue(long index, const Value& value)
{
    if (m_editMode == moEditNone || !m_impl->current)
        throw Error(kErrFail, "Field value: the record is not being edited (call Edit or AddNew first)");
    m_impl->MakeWhole(*m_store);
    const long tableCount = m_store->Table().FieldCount();
    if (index >= 0 && index < tableCount) {
        m_store->SetField(*m_impl->current, static_cast<int>(index), value);
        return;
    }
    if (index == tableCount + 1) {
        if (std::holds_alternative<std::monostate>(value)) {
            m_impl->current->SetGeometryDirectly(nullptr);
            return;
        }
        auto* shape = std::get_if<std::shared_ptr<Shape>>(&value);
        if (!shape || !*shape)
            throw Error(kErrTypeMismatch, "Field 'Shape': the value is not a shape");
        long type = (*shape)->Type();
        if (type == moShapeTypeRectangle)
            type = moShapeTypePolygon;
        if (type != m_store->ShapeType())
            throw Error(kErrTypeMismatch, "Field 'Shape': shape type " + std::to_string((*shape)->Type()) +
                                              " does not fit a set of shape type " + std::to_string(m_store->ShapeType()));
        Shape stored = **shape;
        if (stored.Type() == moShapeTypeRectangle) {
            Shape polygon(moShapeTypePolygon);
            polygon.Parts() = stored.Parts();
            stored = polygon;
        }
        auto geometry = detail::ToOgr(stored, m_store->HasZ(), m_store->HasM());
        m_impl->current->SetGeometryDirectly(geometry.release());
        return;
    }
    if (index == tableCount)
        throw Error(kErrFail, "Field 'FeatureId' is read-only");
    throw Error(kErrBadIndex, "Field value: field index " + std::to_string(index) + " out of range");
}

bool Recordset::Updatable() const
{
    return m_store->Updatable();
}

void Recordset::Edit()
{
    if (!m_store->Updatable())
        throw Error(kErrAccessDenied, "Edit: the record set is not updatable");
    if (m_editMode == moEditAdd)
        CancelUpdate();
    // Without a current record (before the walk starts or after its end) records become
    // editable as the walk reaches them.
    m_editMode = moEditInProgress;
    m_impl->MakeWhole(*m_store);
}

void Recordset::AddNew()
{
    if (!m_store->Updatable())
        throw Error(kErrAccessDenied, "AddNew: the record set is not updatable");
    m_impl->current = std::make_unique<OGRFeature>(m_store->Definition());
    m_impl->currentFid = -1;
    m_impl->rawOnly = false;
    m_impl->whole = true;
    m_editMode = moEditAdd;
}

void Recordset::Update()
{
    if (m_editMode == moEditNone)
        throw Error(kErrFail, "Update: no record is being edited (call Edit or AddNew first)");
    if (!m_impl->current)
        throw Error(kErrFail, "Update: there is no current record");
    if (m_editMode == moEditAdd) {
        m_store->Append(*m_impl->current, !m_autoFlush);
        m_impl->currentFid = m_impl->current->GetFID();
        if (m_selection)
            m_selection->push_back(m_impl->currentFid);
        // The new record becomes the current one of the walk.
        m_cursor = m_selection ? static_cast<std::int64_t>(m_selection->size()) - 1
                               : m_store->PositionOfFid(m_impl->currentFid) - 1;
    } else {
        m_impl->MakeWhole(*m_store);
        m_store->Rewrite(*m_impl->current);
    }
    m_editMode = moEditNone;
    if (m_autoFlush)
        m_store->Flush();
}

void Recordset::CancelUpdate()
{
    if (m_editMode == moEditAdd) {
        m_editMode = moEditNone;
        Load();
        return;
    }
    m_editMode = moEditNone;
    if (m_impl->currentFid >= 0) {
        m_impl->current = m_store->Read(m_impl->currentFid);
        m_impl->whole = true;
        m_impl->rawOnly = false;
    }
}

void Recordset::Delete()
{
    if (m_editMode == moEditAdd)
        throw Error(kErrFail, "Delete: the new record was not written (call Update or CancelUpdate)");
    if (m_impl->currentFid < 0)
        throw Error(kErrFail, "Delete: there is no current record");
    // The deleted record can no longer be read: its shape is taken now.
    m_impl->MakeWhole(*m_store);
    m_store->Delete(m_impl->currentFid);
    // The deleted record stays current until the walk moves on; its values can still be read.
    if (m_autoFlush)
        m_store->Flush();
}

void Recordset::StopEditing()
{
    // A record that was edited but not updated is dropped.
    if (m_editMode == moEditAdd) {
        m_editMode = moEditNone;
        m_impl->current.reset();
    }
    m_editMode = moEditNone;
    const std::int64_t fid = m_impl->currentFid;
    m_store->Commit();
    // Stay on the same record, now at its packed position; a deleted current record leaves
    // the walk at the record that followed it.
    if (m_generation != m_store->Generation()) {
        const int oldGeneration = m_generation;
        Resync();
        if (fid < 0) {
            m_cursor = Size();
            Load();
            return;
        }
        if (m_selection) {
            const std::int64_t now = m_store->Remap(fid, oldGeneration);
            m_cursor = 0;
            while (now >= 0 && m_cursor < Size() && FidAt(m_cursor) != now)
                ++m_cursor;
            if (now < 0)
                m_cursor = Size();
        } else {
            m_cursor = m_store->RemapForward(fid, oldGeneration);
        }
        Load();
    }
}

Statistics Recordset::CalculateStatistics(const std::string& field) const
{
    const int index = m_store->FieldIndex(field);
    long type = index >= 0 ? m_store->Table().Field(index).type : moNone;
    const bool featureId = index < 0 && strcasecmp(field.c_str(), "FeatureId") == 0;
    if (index < 0 && !featureId)
        throw Error(kErrNotFound, "CalculateStatistics: no field named '" + field + "'");
    if (!featureId && type != moLong && type != moDouble)
        throw Error(kErrTypeMismatch, "CalculateStatistics: field '" + field + "' is not numeric");
    Resync();
    std::vector<double> values;
    const std::int64_t size = Size();
    const int ogrIndex = featureId ? -1 : m_store->Native()[static_cast<size_t>(index)].ogrIndex;
    for (std::int64_t cursor = 0; cursor < size; ++cursor) {
        const std::int64_t fid = FidAt(cursor);
        if (m_store->IsDeleted(fid))
            continue;
        if (featureId) {
            values.push_back(static_cast<double>(m_store->PositionOfFid(fid)));
            continue;
        }
        auto feature = m_store->Read(fid, false);
        if (!feature || !feature->IsFieldSetAndNotNull(ogrIndex))
            continue;
        values.push_back(feature->GetFieldAsDouble(ogrIndex));
    }
    Statistics stats;
    stats.count = static_cast<long>(values.size());
    if (values.empty())
        return stats;
    stats.minimum = std::numeric_limits<double>::max();
    stats.maximum = -std::numeric_limits<double>::max();
    for (double v : values) {
        stats.sum += v;
        stats.minimum = std::min(stats.minimum, v);
        stats.maximum = std::max(stats.maximum, v);
    }
    stats.mean = stats.sum / static_cast<double>(values.size());
    if (values.size() > 1) {
        double squares = 0.0;
        for (double v : values)
            squares += (v - stats.mean) * (v - stats.mean);
        stats.stdDev = std::sqrt(squares / static_cast<double>(values.size() - 1));
    }
    return stats;
}

} // namespace mo
