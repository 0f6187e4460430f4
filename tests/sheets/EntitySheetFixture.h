// A plain sheet with its own record conversion on a real shapefile set in a temporary folder,
// with a document that keeps the entity-id maps, for the tests of entity writes and records.
#pragma once

#include "SheetFixture.h"

#include "layerdocs/MapEntityIDs.h"
#include "sheets/MapChangedIDs.h"
#include "sheets/MoShapeExt.h"
#include "siblings/entivel/TableXchg.h"

#include <memory>
#include <string>
#include <vector>

/// A plain sheet that records the changed-id maps it hands to the document.
class PlainSheet : public CSheet
{
public:
    void RenumberFeatureIDs(CMapChangedIDs& changed) override
    {
        renumbered.push_back(changed);
        CSheet::RenumberFeatureIDs(changed);
    }
    CMoRecordsetEx* Records() { return m_pRecordset.get(); }
    long LowestDeletedID() const { return m_nLowestDelID; }

    std::vector<CMapChangedIDs> renumbered;
};

/// One object group of a description on a plain sheet open in a mode.
struct EntityGroup : SheetGroup<PlainSheet>
{
    explicit EntityGroup(DWORD typeKey, mpSheetAccess mode = mpSheetWrite) : SheetGroup(typeKey, mode) {}
    EntityGroup(std::unique_ptr<CEntityDesc> description, mpSheetAccess mode)
        : SheetGroup(std::move(description), mode)
    {
    }

    /// A new entity of the group's description (caller owns it).
    CEntity* New() const { return CEntityMgr().NewEntity(desc.get()); }
    /// A new entity with one node per point, in part 0.
    CEntity* New(std::initializer_list<XYZPt> nodes) const
    {
        CEntity* entity = New();
        for (const XYZPt& p : nodes)
            entity->AddNode(p.x, p.y, p.z, 0);
        return entity;
    }
    /// The group's entity-id map in the document.
    CMapEntityIDs& Ids() { return *doc.GetEntityIDs(desc->GetTypeKey()); }
    std::vector<long> IdKeys()
    {
        std::vector<long> keys;
        for (const auto& entry : Ids())
            keys.push_back(entry.first);
        return keys;
    }
    /// The value of a Long field of every record, in record order, through a new record set.
    std::vector<long> Column(const char* field)
    {
        std::vector<long> values;
        std::unique_ptr<CMoRecordsetEx> records(sheet.GetNewRecordSet(nullptr));
        if (!records || !records->m_lpDispatch)
            return values;
        for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
            long value = 0;
            records->GetValue(field, value);
            values.push_back(value);
        }
        return values;
    }
    /// Every visible entity of the sheet, made by its own record conversion.
    void Collect(CEntities& entities) { sheet.CollectEntities(entities, nullptr); }
};

/// The feature ids of a list, in list order.
inline std::vector<long> FeatureIds(const CEntities& entities)
{
    std::vector<long> ids;
    for (CEntity* entity : entities)
        ids.push_back(entity->GetFeatureId());
    return ids;
}

/// A node's field of the given name as a double (NaN when it has none).
inline double NodeValue(const CNode* node, const char* field)
{
    double value = std::numeric_limits<double>::quiet_NaN();
    if (node && node->GetTableXchg())
        node->GetTableXchg()->GetFieldData(field, value);
    return value;
}
