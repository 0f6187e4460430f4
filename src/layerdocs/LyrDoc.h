// CLyrDoc: the in-memory form of one layer folder. This part holds the layer file's middle
// section: the tagged sheet list with one record per object group, and the choice of the
// sheet class of each group.
#pragma once

#include "layerdocs/LayerAttributes.h"
#include "layerdocs/ReadOnlyLayerStatus.h"
#include "sheets/SheetTypes.h"
#include "siblings/entivel/EntityCorrections.h"

#include <map>
#include <memory>
#include <vector>

class CArchive;
class CArcObjectsLayerInfo;
class CDataConnection;
class CLyrDocReference;
class CSheet;
class CTExtents;
class COleDispatchDriver;
struct tagDPNT2D;

/// Access level of a layer document: -1 closed, 0 none, 1 layer file read, 2 data read,
/// 3 layer file write, 4 data write, 5 exclusive.
enum mpLayerAccess : int
{
    mpLayerClosed = -1,
    mpLayerNone = 0,
    mpLayerVslRead = 1,
    mpLayerRead = 2,
    mpLayerVslWrite = 3,
    mpLayerWrite = 4,
    mpLayerExclusive = 5,
};

/// A layer document. Documents are made by the document manager only.
class CLyrDoc
{
public:
    /// Per entity type the entity corrections of the layer (owned), with a flag telling that
    /// they were read from a whole record.
    class CEntityCorrectionsMap
    {
    public:
        CEntityCorrectionsMap() = default;
        virtual ~CEntityCorrectionsMap() = default;
        CEntityCorrectionsMap(const CEntityCorrectionsMap&) = delete;
        CEntityCorrectionsMap& operator=(const CEntityCorrectionsMap&) = delete;

        /// Record: reserved u32 (written 1), count (u32 written, read signed), then per entry
        /// the entity type id (u32) and the corrections' own record. Reading empties the map
        /// first and sets the read flag after the last entry.
        virtual void Serialize(CArchive& ar);

        /// The corrections of the type (owned by the map), null when none.
        CEntityCorrections* Lookup(DWORD typeId) const;
        /// Stores corrections under their type, replacing (and deleting) an earlier entry.
        void SetAt(DWORD typeId, std::unique_ptr<CEntityCorrections> corrections);
        void RemoveAll() { m_map.clear(); }
        int GetCount() const { return static_cast<int>(m_map.size()); }
        bool IsRead() const { return m_bRead; }
        void SetRead(bool read) { m_bRead = read; }

    private:
        std::map<DWORD, std::unique_ptr<CEntityCorrections>> m_map;
        bool m_bRead = false;
    };

    virtual ~CLyrDoc();
    CLyrDoc(const CLyrDoc&) = delete;
    CLyrDoc& operator=(const CLyrDoc&) = delete;

    /// The tag that opens the sheet list, and the list version this build writes.
    static constexpr DWORD kSheetListTag = 0xBEEFBEEF;
    static DWORD CurrentSheetListVersion();

    /// The attribute record (owned by the document).
    CLayerAttributes& GetAttributes() { return m_Attributes; }
    const CLayerAttributes& GetAttributes() const { return m_Attributes; }
    CString GetLayerName() const { return m_Attributes.GetLayerName(); }
    CString GetDataPath() const { return m_Attributes.GetDataPath(); }
    mpLayerAccess GetLayerAccess() const { return m_nLevel; }
    const CReadOnlyLayerStatus& GetReadOnlyStatus() const { return m_ReadOnlyStatus; }
    CEntityCorrectionsMap& GetEntityCorrectionsMap() { return m_EntityCorrections; }
    /// The current reference (not owned), null when none.
    CLyrDocReference* GetCurReference() const { return m_pCurReference; }
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    /// Object groups whose sheet records could not be read at the last load (their names).
    /// They are not in the document; the layer file as it was read is kept beside it, and a
    /// store is refused when no such copy could be made.
    const std::vector<CString>& GetDroppedGroups() const { return m_DroppedGroups; }
    /// The copy of the layer file kept when groups were dropped; empty when none.
    CString GetKeptLayerFile() const { return m_strKeptLayerFile; }

    /// Asks the user to confirm a change of an entity description that updates stored
    /// coordinates of the group of typeId; true to go on. document may be null.
    static bool ConfirmGeometryUpdate(CLyrDoc* document, const CString& question, DWORD typeId);
    /// Makes sure the document may rewrite the group's data for a coordinate update: level 4
    /// or above, else exclusive access through the current reference. Tells the user when it
    /// cannot be had; false then. document may be null (no access).
    static bool ObtainGeometryUpdateAccess(CLyrDoc* document);

    // --- What the sheets ask of their document ---------------------------------------------------
    /// True at level 3 or above: the layer file may be written.
    BOOL HaveVslWriteAccess() const { return m_nLevel >= mpLayerVslWrite; }
    /// Writes the layer file; false when it was not written.
    BOOL Store();
    /// The layer's pooled data connection to its data folder, made on first use (not owned;
    /// null when none can be had).
    CDataConnection* GetDataConnection();
    /// The extents of the layer's area of interest (or of the project) in the layer's system.
    bool GetAOIExtents(CTExtents& extents) const;
    /// The layer name in the form users read it.
    CString GetDisplayName() const;
    /// The corrections of an entity type (owned by the document): the stored ones, new empty
    /// ones for a corrected type, else null.
    CEntityCorrections* GetEntityCorrections(DWORD typeId);
    /// True when the layer has a group of deviated wells (2000-5).
    bool HasDeviatedWells() const;
    /// A search shape of the points: one point a point (21), more than two whose last equals
    /// the first a polygon (23), otherwise a line (22); type receives the code. Null when it
    /// cannot be made. Release it with ClearSearchObject and the same type.
    [[nodiscard]] static COleDispatchDriver* CreateSearchObject(const tagDPNT2D* points, long count, short& type);
    /// Deletes a search shape of CreateSearchObject (null or another type: nothing).
    static void ClearSearchObject(COleDispatchDriver* shape, short type);

protected:
    /// A closed document (level -1) with an empty attribute record.
    CLyrDoc();

    /// Writes (storing archive) or reads (loading archive) the sheet list: the tag 0xBEEFBEEF,
    /// the list version, one record per object group and the read-only status. Storing writes a
    /// record for every group (a group without a sheet gets one first). Loading makes each
    /// group's sheet with CreateSheetObject; a group whose record fails is left out, remembered
    /// in GetDroppedGroups, and the file read is kept beside the layer file. Returns 1 when
    /// every record was written or read, else 0. Archive and file errors are thrown.
    int SerializeSheets(CArchive& ar);

    /// A new sheet for a group of entity type typeKey and sheet type (caller owns it), with
    /// independence as its area-of-interest independence and this document as its document.
    /// arcInfo (may be null) describes the ArcGIS layer of sheet type 11.
    [[nodiscard]] CSheet* CreateSheetObject(DWORD typeKey, SheetType type, bool independence,
                                            CArcObjectsLayerInfo* arcInfo);

    /// The name of the class CreateSheetObject chooses for the group, and whether that class
    /// writes a prefix of its own before the shared sheet record.
    static const char* SheetClassName(DWORD typeKey, SheetType type, bool* hasPrefix = nullptr);

    /// Suppresses messages of loads that must stay quiet.
    void SetQuietLoad(bool quiet) { m_bQuietLoad = quiet; }

    CEntityCorrectionsMap m_EntityCorrections;
    CLayerAttributes m_Attributes;
    CLyrDocReference* m_pCurReference = nullptr; // not owned
    mpLayerAccess m_nLevel = mpLayerClosed;
    CReadOnlyLayerStatus m_ReadOnlyStatus;
    BOOL m_bModified = FALSE;
    CDataConnection* m_pDataConnection = nullptr; // one reference held from the pool

private:
    void KeepLayerFileOfDroppedGroups(const CString& filePath);

    std::vector<CString> m_DroppedGroups;
    CString m_strKeptLayerFile;
    bool m_bStoreRefused = false;
    bool m_bQuietLoad = false;
};
