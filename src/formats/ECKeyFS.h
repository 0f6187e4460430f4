// CECKeyFS: the key text of an entity correction, read from a record of a shapefile's table.
#pragma once

#include "siblings/entivel/EntityCorrections.h"

#include <vector>

class CEntityDesc;
class CShapeDataInterface;

/// A copy of the corrections' key definition with the table's short column name of each key
/// attribute, in the key's order, so that a record read from the table finds its correction.
class CECKeyFS : public CEntityCorrectionKey
{
public:
    /// description is not owned; without it the key has no column names and finds nothing.
    CECKeyFS(const CEntityCorrectionKey& key, const CEntityDesc* description);
    ~CECKeyFS() override = default;

    /// The key text of record: the texts of the key columns in order, joined by one "~".
    /// False with an empty text when there is no record or no column, or the record lacks a
    /// key column.
    bool GetKeyString(CString& text, CShapeDataInterface* record) const;
    using CEntityCorrectionKey::GetKeyString;

    const std::vector<CString>& GetShortNames() const { return m_ShortNames; }

private:
    std::vector<CString> m_ShortNames;
};
