// CExternalSheet: the sheet of a shapefile set that exists outside the library's own making.
#pragma once

#include "sheets/Sheet.h"

/// The library reads and writes the set's records through the base like any shapefile sheet,
/// but never creates its files, names its group after the set alone and leaves the numbering
/// of ids to the data source. The sheet record starts with a prefix of its own: version 1 and
/// a reserved value (two 32-bit integers), then the base record.
class CExternalSheet : public CSheet
{
    DECLARE_SERIAL(CExternalSheet)
public:
    /// Version of the record prefix this build writes.
    static constexpr int kPrefixVersion = 1;

    CExternalSheet();
    ~CExternalSheet() override;

    /// The prefix, then the base record. A prefix of another version leaves the reserved value
    /// 0. A loaded sheet counts as unchanged.
    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    /// The given name alone, made a valid file name; no class-type prefix.
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    /// The next unique id: one above the data source's highest feature id, or, while the sheet
    /// is held exclusively, one above the last id handed out. An id once handed out is never
    /// handed out again by this sheet.
    long GetNextID() override;
    /// Takes the description and its field roles, Z and measure settings; creates no file.
    bool CreateFiles(CEntityDesc* desc) override;

    /// Lowers by one the unique id of every other entity of the list that has the removed
    /// entity's type and a unique id above removedId.
    static void RenumberUniqueIds(CEntities& entities, const CEntity* removed, DWORD removedId);

    int GetIdSource() const { return m_nIdSource; }
    int GetReserved() const { return m_nReserved; }

private:
    int m_nIdSource = 1;  // 1: ids come from the data source
    int m_nReserved = 0;  // kept in the record, used by nothing else
};
