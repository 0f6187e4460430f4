// Folder-private: which record field each field of an attribute row is exchanged with, found
// once for a record set's field collection and a row layout, and reused for every record.
#pragma once

#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/String.h"

#include <memory>
#include <vector>

class CTableDesc;
class CTableXchg;

struct FieldExchangePlan
{
    struct Entry
    {
        CString name;        // the row field's name
        CString longName;    // and its long name, which the object table is searched by
        int type = 0;        // the row field's type
        CString column;      // the record's field it goes to; empty when none
        std::unique_ptr<CMoField> field;   // that field's object; null when the set has none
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
    std::vector<Entry> entries;
};
