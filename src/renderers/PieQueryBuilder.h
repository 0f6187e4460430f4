// CPieQueryBuilder: the database side of a pie definition's queries.
#pragma once

#include "platform/mfc/String.h"

#include <memory>

class CEntities;
class CEntityDesc;
class CEntityMgr;
class CORVFieldAliasSet;

/// The project's field aliases and the entity type of highlighted wells, each opened on first
/// use and kept for the next query. It is not part of a pie definition's settings: a copied
/// definition starts with an empty builder of its own.
class CPieQueryBuilder
{
public:
    CPieQueryBuilder();
    ~CPieQueryBuilder();
    /// A new builder: nothing opened yet.
    CPieQueryBuilder(const CPieQueryBuilder&);
    /// Keeps what this builder opened.
    CPieQueryBuilder& operator=(const CPieQueryBuilder&) { return *this; }

    /// The alias the data factory's field aliases give for a table and field (any case); ""
    /// when none. A database failure is reported and answers "".
    CString GetFieldAlias(const char* table, const char* field);
    /// Appends one well entity (its "Well ID" and one node in display coordinates) per record
    /// of query (well id, x, y in database coordinates), restricted to the project's area of
    /// interest when it has one.
    void CreateHighlights(CString query, CEntities& entities);

private:
    std::unique_ptr<CORVFieldAliasSet> m_pAliasRecordset;
    std::unique_ptr<CEntityMgr> m_pHighlightEntityMgr;
    std::unique_ptr<CEntityDesc> m_pHighlightEntityDesc; ///< made by the manager; goes before it
};
