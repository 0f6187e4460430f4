// Lists of the distinct entity types and geometries of a set of entities.
#pragma once

#include "platform/win/WinTypes.h"

#include <vector>

class CEntities;
class CEntityMgr;

/// Distinct entity type ids, in order of first appearance.
class CListEntityIDs : public std::vector<DWORD>
{
public:
    /// Empties the list, then adds the type id of every entity once.
    void FillWithUniqueIds(const CEntities& entities);
    /// Empties the list, then adds every catalogue type whose entities cannot change type.
    void FillWithInvalidIds(const CEntityMgr& mgr);
    bool Contains(DWORD typeKey) const;
};

/// Distinct geometry codes (mpGeometryTypes), in order of first appearance.
class CListGeometryTypes : public std::vector<int>
{
public:
    void FillWithUniqueGeometryTypes(const CEntities& entities);
    bool Contains(int geometry) const;
};
