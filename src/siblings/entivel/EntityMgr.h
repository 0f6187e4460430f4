// The entity manager: the catalogue of entity types a mapping project uses, and the maker
// of entities.
#pragma once

#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"

#include <memory>
#include <utility>
#include <vector>

/// Gives access to the catalogue of entity descriptions. The catalogue is read once per
/// process from "EntityCatalogue.xml" in the data folder: $LITHOSCAPE_DATA_DIR when set,
/// else the installed data folder or the one the library was built with. Managers are
/// cheap; all share the catalogue.
class CEntityMgr
{
public:
    /// With load non-zero the catalogue is read at once; otherwise on first use.
    explicit CEntityMgr(int load = 1);
    virtual ~CEntityMgr() = default;
    CEntityMgr(const CEntityMgr&) = delete;
    CEntityMgr& operator=(const CEntityMgr&) = delete;

    /// Deletes a manager made with new.
    void Delete() { delete this; }

    /// A new entity of the description's type; the caller owns it (release with Delete).
    /// Null for a null description.
    [[nodiscard]] CEntity* NewEntity(const CEntityDesc* desc) const;
    /// The catalogue's description of the type; not owned; null for an unknown type.
    const CEntityDesc* LookupEntityDesc(DWORD typeKey) const;
    /// A copy of the catalogue's description of the type, owned by the caller (release with
    /// CEntityDesc::Delete); null for an unknown type.
    [[nodiscard]] CEntityDesc* CopyEntityDesc(DWORD typeKey) const;
    /// The number of catalogue types and the description at index (not owned).
    int GetEntityDescCount() const;
    const CEntityDesc* GetEntityDescAt(int index) const;
    /// True when the catalogue was read; otherwise GetLoadError tells why.
    bool IsLoaded() const;
    CString GetLoadError() const;

    /// Fields every entity carries: "UniqueId", "TypeId", "Override", "CustomClr" (Long).
    static const CTableDesc m_BaseObjectTable;
    /// Fields every node carries (none at present; node attributes come from the type).
    static const CTableDesc m_BaseNodeTable;

    /// The data folder: the product's data folder (COVDirectoryInfo::DataDirectory).
    static CString GetDataDirectory();
    /// Reads a catalogue file into descriptions. False with a message naming the file and the
    /// fault; nothing is returned then.
    struct CatalogueEntry
    {
        std::unique_ptr<CEntityDesc> desc;
        std::vector<CString> correctionKey;
        /// Default import mappings: source column, attribute long name.
        std::vector<std::pair<CString, CString>> importMappings;
    };
    static bool ReadCatalogue(const char* path, std::vector<CatalogueEntry>& entries, CString& error);
    /// Attribute long names whose values make the key text of the type's corrections (empty
    /// for a type without a key).
    static std::vector<CString> GetCorrectionKeyAttributes(DWORD typeKey);
    /// The type's default import mappings (source column, attribute long name) in catalogue
    /// order; empty for a type without them.
    static std::vector<std::pair<CString, CString>> GetDefaultImportMappings(DWORD typeKey);
    /// Reads the process catalogue again from the data folder (after the folder changed).
    /// Set-up and tests only: no other thread may use the catalogue meanwhile.
    static void ReloadCatalogue();
};
