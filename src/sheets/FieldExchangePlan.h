// Folder-private: which record field each field of an attribute row is exchanged with, found
// once for a record set's field collection and a row layout, and reused for every record.
#pragma once

#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/String.h"

#include <memory>
#include <vector>

class CTableDesc;
class CTableXchg;
namespace mo {
class Recordset;
}

struct FieldExchangePlan
{
    struct Entry
    {
        CString name;        // the row field's name
        CString longName;    // and its long name, which the object table is searched by
        int type = 0;        // the row field's type
        CString column;      // the record's field it goes to; empty when none
        std::unique_ptr<CMoField> field;   // that field's object; null when the set has none
        long engineIndex = -1;   // the field's index in the engine's record, when it is reached
    };

    FieldExchangePlan() = default;
    FieldExchangePlan(const FieldExchangePlan&) = delete;
    FieldExchangePlan& operator=(const FieldExchangePlan&) = delete;
    ~FieldExchangePlan()
    {
        if (fields)
            fields->Release();
    }

    /// True when the plan was made for this field collection, object table and row layout.
    bool Fits(const CMoFields& collection, const CTableDesc* objectTable, const CTableXchg& row) const;

    LPDISPATCH fields = nullptr;   // the collection the plan is for, held so it stays the same
    const CTableDesc* table = nullptr;
    // The engine behind the collection when this library made it: values written to records
    // go to it directly, with no call through the field objects.
    std::shared_ptr<mo::Recordset> engine;
    std::vector<Entry> entries;
};
