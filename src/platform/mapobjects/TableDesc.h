// Table description of the map-object engine: the field list of a geo dataset's table.
#pragma once

#include "platform/mapobjects/MoTypes.h"

#include <string>
#include <vector>

namespace mo {

/// One field of a table description.
struct FieldDesc
{
    std::string name;
    long type = moNone;   ///< FieldTypeCode
    long precision = 0;   ///< width of a number
    long length = 0;      ///< length of a text
    long scale = 0;       ///< decimals of a double
};

/// The field list that AddGeoDataset creates a table from, and that a record set reports.
class TableDesc
{
public:
    /// Number of fields.
    long FieldCount() const { return static_cast<long>(m_fields.size()); }
    /// Sets the number of fields; new fields are empty, surplus ones are dropped.
    void SetFieldCount(long count)
    {
        if (count < 0)
            throw Error(kErrInvalidArg, "TableDesc: negative field count");
        m_fields.resize(static_cast<size_t>(count));
    }
    /// The field at a 0-based index; throws kErrBadIndex outside the list.
    FieldDesc& Field(long index) { return m_fields.at(Check(index)); }
    const FieldDesc& Field(long index) const { return m_fields.at(Check(index)); }
    /// Appends a field.
    void Add(FieldDesc field) { m_fields.push_back(std::move(field)); }
    const std::vector<FieldDesc>& Fields() const { return m_fields; }

private:
    size_t Check(long index) const
    {
        if (index < 0 || index >= FieldCount())
            throw Error(kErrBadIndex, "TableDesc: field index " + std::to_string(index) + " out of range");
        return static_cast<size_t>(index);
    }
    std::vector<FieldDesc> m_fields;
};

/// Statistics of a numeric field over the records of a record set.
struct Statistics
{
    long count = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double stdDev = 0.0;   ///< sample standard deviation; 0 below two values
    double sum = 0.0;
};

} // namespace mo
