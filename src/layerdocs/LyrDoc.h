// CLyrDoc: the in-memory form of one layer folder: its attribute record with the ordered object
// groups, one sheet per group, its access level, and the reading and writing of its layer file.
#pragma once

#include "layerdocs/AutoUnloadWarningDialog.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/LayerAttributes.h"
#include "layerdocs/MapEntityIDs.h"
#include "layerdocs/MessageLoggerHolder.h"
#include "layerdocs/ReadAccessDeniedDlg.h"
#include "layerdocs/ReadOnlyLayerStatus.h"
#include "layerdocs/SDOInterfaceMO.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinSock.h"
#include "sheets/SheetDocument.h"
#include "sheets/SheetTypes.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/sorvik/DirectoryLocker.h"
#include "siblings/trelloc/XYZPt.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class CArchive;
class CArcObjectsLayerInfo;
class CDrainageEllipseFactoryMessenger;
class CPieFactoryHost;
class COleDispatchDriver;
class CDataConnection;
class CEntities;
class CGridEntity;
class CListEntityDescs;
class CMapFieldToValueMap;
class CMapStringToOb;
class CMessageLogger;
class CMoRecordsetEx;
class CTextAttributes;
class CXYZPts;
struct SIVRenderData;
class CTExtents;
class CWnd;
class CEntity;
class CException;
class CFailedList;
class CFile;
class CLyrDocReference;
class CNode;
class COverPostingCorrections;
class CSheet;
class CStringArray;
class CStringList;
class CTCoordSys;
class CTLengthUnit;
class CTwoPtPolyData;
class CTwoPtPolyDataList;
class CLayerDisplay;
struct tagDRECT;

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
/// A layer document. Documents are made by the document manager only (CLyrDocMgr), one per
/// layer folder in a process, and shared by every CLyrDocReference on that folder.
class CLyrDoc : public ISheetDocument
{
    friend class CLyrDocMgr;
    friend class CLyrDocReference;
    friend class CLyrDocInstance;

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
        /// Removes (and deletes) the corrections of the type, if any.
        void RemoveKey(DWORD typeId) { m_map.erase(typeId); }
        /// The entity type ids of the entries, ascending.
        std::vector<DWORD> GetTypeIds() const
        {
            std::vector<DWORD> ids;
            for (const auto& entry : m_map)
                ids.push_back(entry.first);
            return ids;
        }
        int GetCount() const { return static_cast<int>(m_map.size()); }
        bool IsRead() const { return m_bRead; }
        void SetRead(bool read) { m_bRead = read; }

    private:
        std::map<DWORD, std::unique_ptr<CEntityCorrections>> m_map;
        bool m_bRead = false;
    };

    /// Stores a writable layer file, closes the sheets and lets go of the access manager.
    virtual ~CLyrDoc();
    CLyrDoc(const CLyrDoc&) = delete;
    CLyrDoc& operator=(const CLyrDoc&) = delete;

    /// The tag that opens the sheet list, and the list version this build writes.
    static constexpr DWORD kSheetListTag = 0xBEEFBEEF;
    static DWORD CurrentSheetListVersion();

    // --- Layer file ------------------------------------------------------------------------
    /// Writes the layer file ("Layer.vsl", or its check-out copy) by replacing it whole: the new
    /// content goes to a temporary file beside it, which is flushed to disk and renamed over
    /// the old one, so the old file stays intact until the new one is complete. False (after
    /// telling the user) when the file could not be written; the modified flag then stays set.
    /// While stores are deferred no layer file is written.
    BOOL Store();
    /// Marks the layer file changed and stores it now when the document may write it.
    void StoreChangedSheetSettings() override;
    /// Reads a layer file into doc without messages for damaged files (the open may still ask
    /// about a file another process writes). doc is not owned. False when not read.
    static BOOL LoadQuiet(const char* layerFile, CLyrDoc* doc);
    /// Reads the attribute record of a layer file up to flag into attributes.
    static BOOL LoadAttributes(const char* layerFile, CLayerAttributes& attributes, PartialFlag flag);
    /// Reads the layer type id (and the attribute schema, when schema is not null) from the
    /// first 8 bytes of a layer file. False, after telling the user, when they cannot be read.
    static BOOL GetType(const char* layerFile, DWORD& typeId, DWORD* schema = nullptr);
    /// True when folder holds a layer file.
    static BOOL IsLayer(const char* folder);
    /// True when the layer-type table holds the name.
    static BOOL IsValidLayerTypeName(const char* name);
    /// Checks the layer and data files of folder for existence and permissions. ok receives 1
    /// when all is well, else 0; the result lists the problems, one per line.
    static CString ValidateFiles(const char* folder, int& ok);
    /// Opens path into file with flags, trying 5 more times 200 ms apart; a file that another
    /// program holds is then offered to the user with Retry and Cancel. False, after telling
    /// the user, when the file could not be opened.
    static BOOL EnsureOpenFile(CFile& file, const char* path, UINT flags);
    /// Asks the user whether to try again to open fileName. Returns 888 (Retry) or 2 (Cancel).
    static int DisplayRetryCancelDialog(const char* caption, const char* text, const char* fileName);
    /// Tells the user about a failure on path: the context, the path and, when e (may be null)
    /// gives one, its message.
    static void DisplayExceptionMessage(CException* e, const char* caption, const char* context, const char* path);
    /// Every group's sheet drops its data connection.
    void DisconnectSheets();

    // --- Kind of layer and access ---------------------------------------------------------------
    /// Layer types whose sheets keep no shapefile set (4).
    BOOL NotShapeFileBased() const { return GetLayerTypeId() == 4; }
    /// Layer types whose sheets project themselves into the display's system (4, 15, 17, 25,
    /// 26, 29).
    BOOL IsAutoProjected() const { return IsAutoProjectedType(GetLayerTypeId()); }
    BOOL IsReadOnlyPermanent() const { return IsAutoProjectedType(GetLayerTypeId()); }
    static bool IsAutoProjectedType(DWORD typeId);
    BOOL HaveVslReadAccess() const { return m_nLevel >= mpLayerVslRead; }
    BOOL HaveMOReadAccess() const { return m_nLevel >= mpLayerRead && m_nLevel != mpLayerExclusive; }
    BOOL HaveVslWriteAccess() const { return m_nLevel >= mpLayerVslWrite; }
    BOOL HaveMOWriteAccess() const { return m_nLevel == mpLayerWrite; }
    BOOL HaveFastShapeAccess() const { return m_nLevel == mpLayerExclusive; }
    mpLayerAccess GetLayerAccess() const { return m_nLevel; }
    /// True while the document waits for read access (opened unloaded).
    BOOL IsLayerFrozen() const { return m_nFrozenLevel != mpLayerClosed; }
    /// The level to return to when the wait ends; -1 when not frozen.
    mpLayerAccess GetFrozenLevel() const { return m_nFrozenLevel; }
    /// The access manager's cookie of the layer; 0 when not connected.
    DWORD GetLayerCookie() const { return m_dwCookie; }
    /// The other holders of the layer at the access manager, as pairs user, machine.
    int GetLayerInUseNames(CStringArray& names, int reserved = 0);
    /// True when another client holds the layer.
    BOOL IsLayerInUse() const;
    /// Blocks the layer for others at the access manager (exclusive: also for readers); true
    /// when blocked.
    bool BlockLayer(bool exclusive);
    /// Ends a block.
    void UnblockLayer();
    /// 0 not blocked, 1 blocked, 2 blocked exclusively.
    int GetBlockState() const { return m_nBlockState; }
    /// Freezes the document: remembers its level and drops to level 1. A frozen document is
    /// left alone.
    void Suspend();
    /// The access manager took this layer's grants while the process did not answer (it was
    /// stopped or hung for longer than the lease): drops to level 1 without writing anything,
    /// since another client may be writing the layer now. The layer file stays marked as
    /// changed for the next write grant; a frozen document will not return above level 1.
    void AccessTaken();
    /// Thaws a frozen document: reloads the layer file and returns to the remembered level.
    /// An audit file of an interrupted check-out in the layer folder is offered to the user
    /// for recovery first; when it is not resolved the user is told, the document stays
    /// frozen and the result is false. True when not frozen or when the reload and the level
    /// change worked; false when either failed (the document is then no longer frozen).
    bool Resume();
    /// Marks the layer read-only (or not) for the reason; user and time are taken now. The
    /// status reaches the file with the next store.
    void SetReadOnlyStatus(bool readOnly, const CString& reason);
    /// The layer's pooled data connection to its data folder, made on first use (not owned;
    /// null when none can be had).
    CDataConnection* GetDataConnection() override;

    // --- Check-out ----------------------------------------------------------------------------
    /// Copies the layer folder to the local check-out folder (made when missing) and works on
    /// that copy from then on; both audit files record the check-out. A folder still holding
    /// another check-out that was not finished is refused. Every failure is shown; false then,
    /// and the document stays on the server folder. True at once when already checked out.
    bool CheckOutLayer(CString& folder);
    /// Copies the check-out folder back to the server folder while the server layer is blocked
    /// (all or nothing) and records the save time; the layer stays checked out. True at once
    /// when not checked out.
    bool SaveLayerCheckOutEdits(CString folder);
    /// Copies the check-out folder back to the server folder (as SaveLayerCheckOutEdits), then
    /// ends the check-out: the local files and the server's audit file go and the sheets return
    /// to the server folder. A failed copy leaves the layer checked out. True at once when not
    /// checked out.
    bool CheckInLayer(CString& folder);
    /// Throws the local copy away (asking first with ask) and reloads the layer from the server.
    /// False when the user declines or any step fails (each failure is shown). True at once when
    /// not checked out.
    bool CancelCheckOutLayer(CString& folder, bool ask);
    /// Whether the destination has room for the entries of source (half of them for a move);
    /// yes when the free space cannot be determined.
    static bool EnoughRoomToCopyLayer(const char* source, const char* destination, bool move);
    bool IsCheckedOut() const { return m_Attributes.IsCheckedOut(); }
    /// False when the first group's sheet keeps its data on a network share ("\\server\...");
    /// true otherwise, also without groups or sheets.
    bool IsLocal() const;

    // --- Access-manager notices -------------------------------------------------------------
    /// Shows text in the document's modeless read-denied notice (registered with the access
    /// manager for the layer's cookie), replacing any notice shown before. When the window
    /// cannot be made the document holds no notice.
    void ShowReadAccessDeniedDialog(const CString& text);
    /// Shows text in the document's modeless auto-unload notice, replacing any shown before.
    void ShowAutoUnloadWarningDialog(const CString& text);
    /// Destroys the read-denied notice, if any.
    void DestroyReadAccessDeniedDialog();
    /// Destroys the auto-unload notice, if any.
    void DestroyAutoUnloadWarningDialog();
    /// The notices the document holds (owned by the document), null when none.
    CReadAccessDeniedDlg* GetReadAccessDeniedDialog() const { return m_pReadAccessDeniedDlg.get(); }
    CAutoUnloadWarningDialog* GetAutoUnloadWarningDialog() const { return m_pAutoUnloadWarningDlg.get(); }

    // --- Accessors ---------------------------------------------------------------------------
    /// The attribute record (owned by the document).
    CLayerAttributes& GetAttributes() { return m_Attributes; }
    const CLayerAttributes& GetAttributes() const { return m_Attributes; }
    const CReadOnlyLayerStatus& GetReadOnlyStatus() const { return m_ReadOnlyStatus; }
    CEntityCorrectionsMap& GetEntityCorrectionsMap() { return m_EntityCorrections; }
    /// The current reference (not owned), null when none.
    CLyrDocReference* GetCurReference() const { return m_pCurReference; }
    void SetCurReference(CLyrDocReference* reference) { m_pCurReference = reference; }
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
    /// The displays that show the layer (owned by the document).
    CDisplayReferences* GetDisplayReferences() const override { return m_pDisplayReferences.get(); }
    /// Asks every display to stop editing this layer.
    void StopEditingThisLayer() { m_pDisplayReferences->StopEditing(); }
    /// Shows the layer in display (not owned): unless the access manager reports the layer
    /// unloaded, or it is frozen or its display layers are let go, first sets up its renderers
    /// for the display's coordinate system; then adds the display to the display references.
    void RegisterDisplay(CLayerDisplay* display);
    /// Takes display out of the display references when it is there.
    void UnregisterDisplay(CLayerDisplay* display);
    int GetHonorUserDeletedPosts() const { return m_nRemoveDeletedPosts; }
    int GetHonorUserMovedPosts() const { return m_nRetainMovedPosts; }
    int GetHonorUserManuallyAddedPosts() const { return m_nRetainAddedPosts; }
    void SetRemoveDeletedPosts(int value) { m_nRemoveDeletedPosts = value; }
    void SetRetainMovedPosts(int value) { m_nRetainMovedPosts = value; }
    void SetRetainAddedPosts(int value) { m_nRetainAddedPosts = value; }
    /// 1 when the data folder is not the layer folder.
    int GetDataFolderDiffers() const { return m_bDataFolderDiffers; }
    /// The text form of this document object's unique id.
    CString GetInstance() const { return m_strInstance; }
    /// False while frozen, else whether the displays hold the layer's map layers.
    BOOL IsLayerReferenced() const { return IsLayerFrozen() ? FALSE : m_bDisplaysReferenced; }

    DWORD GetLayerTypeId() const { return m_Attributes.GetLayerTypeId(); }
    /// Sets the layer type id (not stored).
    void SetLayerTypeId(DWORD id);
    CString GetLayerName() const { return m_Attributes.GetLayerName(); }

    // --- Message logger of batch work ---------------------------------------------------
    /// The document's logger (the document keeps ownership), null when there is none.
    CMessageLogger* GetMessageLogger() const { return m_MessageLogger.Get(); }
    /// The document takes ownership of logger and deletes the one it held; the logger it
    /// holds already changes nothing. False, changing nothing, for a logger that another
    /// document or a reference owns.
    bool SetMessageLogger(CMessageLogger* logger);
    /// Deletes the document's logger; the document has none afterwards.
    void ClearMessageLogger();
    CString GetArchivePath() const { return m_Attributes.GetArchivePath(); }
    CString GetLayerPath() const override { return m_Attributes.GetLayerPath(); }
    /// The drainage ellipse sheet of the group 10-104 as the host reaches its factory; null
    /// when the layer has no such group or its sheet is of another kind.
    CDrainageEllipseFactoryMessenger* GetDrainageFactoryMessengerFromObjectGroup();
    /// The pies sheet of the group 10-103 as the host reaches its pie definition; null when
    /// the layer has no such group or its sheet is of another kind.
    CPieFactoryHost* GetPieFactoryHost();
    CString GetDataPath() const { return m_Attributes.GetDataPath(); }
    CString GetLayerDescription() const { return m_Attributes.GetLayerDescription(); }
    CString GetCreatedBy() const { return m_Attributes.GetCreatedBy(); }
    CTime GetCreatedDate() const { return m_Attributes.GetCreatedDate(); }
    CString GetModifiedBy() const { return m_Attributes.GetModifiedBy(); }
    CTime GetModifiedDate() const { return m_Attributes.GetModifiedDate(); }
    WORD GetBuildNumber() const { return m_Attributes.GetBuildNumber(); }
    BOOL GetEnabled() const { return m_Attributes.GetEnabled(); }
    DWORD GetMaptipEntityID() const { return m_Attributes.GetMaptipEntityID(); }
    DWORD GetLiveLayerStatus() const { return m_Attributes.GetLiveLayerStatus(); }
    BOOL GetPrintNoVisibleCondition() const { return m_Attributes.GetPrintNoVisibleCondition(); }
    /// The modification fields; the document is not stored.
    void SetModifiedBy(const char* user) { m_Attributes.SetModifiedBy(user); }
    void SetModifiedDate(const CTime& date) { m_Attributes.SetModifiedDate(date); }
    /// Setters that store the document afterwards.
    void SetLayerDescription(const char* text);
    void SetEnabled(BOOL enabled);
    void SetMaptipEntityID(DWORD id);
    void SetLiveLayerStatus(DWORD status);
    void SetPrintNoVisibleCondition(BOOL print);
    void SetMigratedFromMPS97() { m_Attributes.SetMigratedFromMPS97(); }

    BOOL GetObjectGroupExists(const char* name) const { return m_Attributes.GetObjectGroupExists(name); }
    BOOL GetObjectGroupExists(DWORD typeId) const { return m_Attributes.GetObjectGroupExists(typeId); }
    CObjectGroupData* GetObjectGroup(const char* name) const { return m_Attributes.GetObjectGroup(name); }
    CObjectGroupData* GetObjectGroup(DWORD typeId) const { return m_Attributes.GetObjectGroup(typeId); }
    /// The group at index; an index outside the list throws CInvalidArgException.
    CObjectGroupData* GetObjectGroup(WORD index) const { return m_Attributes.GetObjectGroup(index); }
    WORD GetObjectGroupCount() const { return m_Attributes.GetObjectGroupCount(); }
    /// ORs bits into the group's modified bits and marks the groups as changed; bit 0x2
    /// re-renders the group. Stores the document.
    void SetObjectGroupModified(CObjectGroupData* group, DWORD bits);
    /// Stores the document after the group order changed.
    void UpdateGroupOrder();
    /// Moves a group in the drawing order: position 0 is the top, 65535 the bottom. Every
    /// display rebuilds its map layers; the order reaches the layer file with the next store
    /// (UpdateGroupOrder stores at once). Nothing happens for a group that is not listed.
    void MoveObjectGroupTo(CObjectGroupData* group, WORD position);
    void MoveObjectGroupTo(const char* name, WORD position) { MoveObjectGroupTo(GetObjectGroup(name), position); }
    void MoveObjectGroupTo(DWORD typeId, WORD position) { MoveObjectGroupTo(GetObjectGroup(typeId), position); }
    void MoveObjectGroupToTop(CObjectGroupData* group) { MoveObjectGroupTo(group, 0); }
    void MoveObjectGroupToTop(const char* name) { MoveObjectGroupTo(GetObjectGroup(name), 0); }
    void MoveObjectGroupToTop(DWORD typeId) { MoveObjectGroupTo(GetObjectGroup(typeId), 0); }
    void MoveObjectGroupToBottom(CObjectGroupData* group) { MoveObjectGroupTo(group, 65535); }
    void MoveObjectGroupToBottom(const char* name) { MoveObjectGroupTo(GetObjectGroup(name), 65535); }
    void MoveObjectGroupToBottom(DWORD typeId) { MoveObjectGroupTo(GetObjectGroup(typeId), 65535); }
    /// Re-renders the group of the id on the displays; nothing when no group has that id.
    void ReRender(DWORD groupId);
    /// Appends to descs a copy of the group description of every entity type of entities that
    /// has a group here, unless descs already holds one of that type.
    void AddUniqueDescriptors(const CEntities& entities, CListEntityDescs& descs) const;
    /// Refills the description list of entities (null: nothing) with AddUniqueDescriptors.
    void PopulateListEntityDescs(CEntities* entities) const;

    // --- Over-posting corrections -------------------------------------------------------------
    /// Reads "OverPostingCorrections.dat" of the layer folder once (an empty set when absent).
    void LoadPostingCorrections();
    /// Writes the corrections the posting options keep, deleting the file when none remain.
    void StorePostingCorrections();
    /// Records the posts (entities of type 402) of entities as deleted.
    void AddDeletedPostsToOverpostingCorrections(CEntities& entities);
    /// Records the posts of entities as moved, keeping a copy of each.
    void AddMovedPostsToOverpostingCorrections(CEntities& entities);
    /// A post added again is no longer a deleted post.
    void RemoveAddedPostFromDeletedPostOverpostingCorrections(const CEntity* entity);
    /// The layer's over-posting corrections (owned by the document), null until the layer was
    /// first made writable through a reference.
    COverPostingCorrections* GetPostingCorrections() const override { return m_pPostingCorrections.get(); }
    /// Puts corrections (may be null) in place of the document's and hands the old ones back
    /// to the caller, who decides what becomes of them.
    [[nodiscard]] std::unique_ptr<COverPostingCorrections>
    SetPostingCorrections(std::unique_ptr<COverPostingCorrections> corrections);

    // --- Object groups ------------------------------------------------------------------------
    /// Adds an object group of sheet type with a copy of desc (not owned) named name, with its
    /// sheet and files, at its place in the group order (atEnd: after the other groups unless
    /// it belongs to the leading text run). Needs level 3 or more. Non-zero on success.
    int CreateObjectGroup(SheetType type, CEntityDesc* desc, const char* name, int atEnd, bool aoiIndependent,
                          CArcObjectsLayerInfo* arcInfo = nullptr);
    /// False for the sheet types this edition of the library does not offer (pies, drainage
    /// ellipses and ArcGIS layers in the earlier edition): such groups are neither made nor read.
    static bool EditionHasSheetType(SheetType type);
    /// Gives the ArcGIS sheet of the group with entity type key 10-105 a copy of info; 0 when
    /// the layer has no such group or its sheet is not an ArcGIS sheet, else 1.
    int SetArcObjectsLayerInfo(const CArcObjectsLayerInfo& info);
    /// Adds the ArcGIS group (entity type 10-105) described by info, named name, at its place
    /// in the group order. Raster, CAD and layer-file layers are file layers: their sheet is
    /// independent of the area of interest and takes its extents from the view component.
    /// Non-zero on success; needs level 3 or more.
    int CreateArcObjectsObjectGroup(CEntityDesc* desc, const CArcObjectsLayerInfo& info, const char* name, int atEnd);
    /// The ArcGIS layer of the group 10-105 as the view component reports it. Each of these
    /// answers false, an empty name or nothing at all when the layer has no ArcGIS group, and
    /// false or an empty name when the component cannot answer (no component, a failed call);
    /// none shows a message of its own.
    /// The names of the layer's children under the child path (empty: the top level); true
    /// only when at least one came back. children is emptied first when the layer is there.
    bool GetArcObjectsLayerChildren(const char* child, CStringArray& children);
    CString GetArcObjectsLayerName();
    bool GetArcObjectsChildVisible(const char* child);
    /// Shows or hides a child; false when the component refused (it reports that itself).
    bool SetArcObjectsChildVisible(const char* child, bool visible);
    bool GetArcObjectsChildValid(const char* child);
    /// The first group with a sheet whose description has the type id (not owned), else null.
    CObjectGroupData* FindObjectGroupData(DWORD groupId) const;
    /// Deletes the group of that id (0: every group, first to last, stopping at the first
    /// failure) with its sheet and, when they lie in the layer folder, its data files; then
    /// recomputes the layer extents and stores the layer file. 0 done, -2 level below 3, -3 no
    /// such group, -4 the layer file could not be stored, -5 stored but the group's data files could
    /// not be closed or deleted.
    long DeleteObjectGroup(DWORD groupId);
    /// Deletes every group whose sheet has that object-group name (any case) and stores the
    /// layer file. 0 done; 1 when no group has the name or the level is below 3; 2 when the
    /// groups are gone but a sheet's files could not be closed or deleted or the layer file
    /// could not be stored.
    int DeleteCADImageGroup(CString& name);
    /// The first group with a sheet whose object-group name is name (any case), else null.
    CObjectGroupData* FindObjectGroupData(const char* name) const;
    /// The description of the group (not owned); for the grid-node types 20-310 and 2100-301
    /// the node description of the grid sheet of 20-400 or 2100-100. Null when missing.
    const CEntityDesc* GetConstEntityDesc(DWORD groupId) const;
    /// The sheet's object count; -1 when the group is missing.
    long GetObjectCount(DWORD groupId) const;
    /// True below level 2 or without groups; false for a missing group; else whether some
    /// record of the group carries the render id.
    bool ExistEntitiesForThisRenderId(DWORD groupId, WORD renderId) const;
    /// True below level 2 or without groups; false for a missing group; else whether the
    /// group's store holds records.
    bool ExistRecordsInSheet(DWORD groupId) const;
    /// The unit type of the display coordinate system; 71 (map units) without one.
    int GetDisplayUnits() const;
    /// "class-type-name" of desc made fit for a file name; empty for null.
    static CString MakeObjectGroupNameFor3DSystem(const CEntityDesc* desc);
    /// Takes over what the edited record marks as modified (description, user, date, enabled,
    /// map-tip id, visibility conditions, group descriptions and order, coordinate system)
    /// and stores the layer file unless the coordinate system changed.
    void SetAttributes(CLayerAttributes& edited);
    /// Gives the first group of desc's type a copy of desc (CObjectGroupData::SetEntityDesc
    /// with allowUpdate). 0 for null, a missing group, or a multi-sheet type with fewer than
    /// two groups. desc is not owned.
    int SetEntityDesc(CEntityDesc* desc, int allowUpdate);
    /// True when the group exists or was made from the description of that id in descs.
    bool EnsureObjectGroupExists(DWORD groupId, CListEntityDescs& descs);
    /// Every group's sheet sets up its renderers for system (may be null).
    void SetupRenderers(const CTCoordSys* system);
    /// Installs the well thematics in the descriptions of the well groups (types 2000-4, 2000-5
    /// and 2000-10 with point geometry): well symbols by "Well Status" and, where wells carry an
    /// "Operator", colours of the ten operators with the most wells. Nothing below level 3.
    void SetupSpecialThematicRendering();
    /// Operators by number of wells, largest first, equal numbers by operator text; "NULL"
    /// and "Other" are left out.
    static std::vector<std::pair<CString, long>> RankOperators(const std::map<CString, long>& wellsPerOperator);
    /// Appends each group's sheet (not owned) in group order, unless the document is frozen or
    /// the displays let go of the layer.
    void AddLayerOrderedSheets(std::vector<CSheet*>& sheets) const;

    // --- Copying objects into the layer -----------------------------------------------------
    /// Copies the objects of the shapefile set at source (folder and base name), whose system
    /// is sourceSys, into a new group of desc, with a progress dialog the user may cancel;
    /// clipMode and extents as CSheet::CopyObjects. True when the objects were copied, shown
    /// and the layer file stored; a failure or cancel deletes the new group again. Needs write
    /// access.
    bool CopyObjects(CEntityDesc* desc, const CString& source, const CTCoordSys* sourceSys, CMapStringToOb* fieldMap,
                     int clipMode, CTExtents* extents);
    /// Appends every object of sourceGroup (another layer's group, not owned) to this layer's
    /// group of desc's type, made when missing; polygons of two points go to the two-point
    /// group. Needs exactly write access (not exclusive). True when the copy succeeded.
    bool AppendObjectGroup(CEntityDesc* desc, CObjectGroupData* sourceGroup, CMapStringToOb* fieldMap,
                           CMapFieldToValueMap* valueMap, int clipMode, CTExtents* extents, CWnd* parent);
    /// Tells the group's sheet that objects are about to be copied into it.
    void PrepareCopyObjects(DWORD groupId);
    /// Tells the group's sheet that the copy into it ended.
    void EndCopyObjects(DWORD groupId);
    /// The same for the group of desc's type; nothing for null.
    void PrepareCopyObjects(const CEntityDesc* desc);
    void EndCopyObjects(const CEntityDesc* desc);
    /// The layer's entity definition manager (owned by the document), made on first use.
    CEntityMgr* GetEntityDefMgr();

    // --- Entity writes ----------------------------------------------------------------------
    // Every write needs level 3 or more; below it the failure value comes back at once and
    // nothing changes. The entities stay the caller's; the lists passed in are reordered by
    // type, then feature id. Each entity goes to the first group of its type.
    /// Writes entity (not owned) with the coordinates points (count of them) and the optional
    /// values into its group; a polygon of two points goes to the two-point polygons instead.
    /// The unique id written, 0 when nothing was written.
    unsigned long AddEntity(CEntity* entity, const XYZPt* points, long count, const double* values = nullptr);
    /// Posts a copy of the metafile (the handle stays the caller's) at point in the posted-image
    /// group groupId. The unique id written, 0 when nothing was written or the group is no
    /// posted-image group.
    unsigned long AddPostedImage(DWORD groupId, HENHMETAFILE metafile, XYZPt point, const char* wellId,
                                 double imageWidth, double imageHeight, double insertHeight,
                                 const CStringArray* names = nullptr, const CStringArray* values = nullptr);
    /// Writes the entities, one sheet batch per group. The number written; -1 below level 3.
    long AddEntities(CEntities& entities);
    /// A run of writes through the document (any number of AddEntity and AddEntities calls):
    /// every sheet of the layer keeps its spatial index until the run ends, then each sheet
    /// whose records changed rebuilds it once. Records written during the run are on disk as
    /// each write returns; the index files are absent until the end, never stale.
    class CWriteBatch
    {
    public:
        explicit CWriteBatch(CLyrDoc& document);
        ~CWriteBatch();
        CWriteBatch(const CWriteBatch&) = delete;
        CWriteBatch& operator=(const CWriteBatch&) = delete;

    private:
        CLyrDoc& m_document;
        std::vector<CSheet*> m_sheets;
    };
    /// Writes entity (not owned) into the group of groupId. The sheet's result, 0 on failure.
    unsigned long AddObjectGroupEntity(DWORD groupId, CEntity* entity);
    /// Rewrites the stored records of the entities; with movedPosts the moved posts are
    /// recorded first. The number rewritten; -1 below level 3.
    long UpdateEntities(CEntities& entities, bool movedPosts);
    /// Deletes the records of the entities (posted texts are hidden instead); a group left
    /// without objects is deleted with its files. With deletedPosts the deleted posts are
    /// recorded first. The number of records deleted or hidden; -1 below level 3.
    long DeleteEntities(CEntities& entities, bool deletedPosts);
    /// The grid entity of the layer's surface grid mesh (20-400), linked to the mesh; the
    /// caller owns it. Null below level 2, without such a group or when it cannot be read.
    [[nodiscard]] CGridEntity* GetZGrid();
    /// Stores the mesh that grid (linked to the layer's own mesh) describes, growing the layer
    /// extents. False below level 3, without a mesh group or when the sheet refused.
    bool SetZGrid(CGridEntity& grid);
    /// Checks whether entities can become entities of target; problems receives one text per
    /// reason they cannot. False with no problem when they already are all of that type.
    bool PrepareToChangeEntitiesType(CEntities* entities, const CEntityDesc* target, CStringList& problems);
    /// Writes a copy of each entity as an entity of target (its group is made when missing),
    /// two-point polygons into the two-point group, and deletes the source entities that were
    /// written. created receives the new entities (the caller owns them). True when every
    /// entity was written; false, after telling the user when the group or an entity could not
    /// be made, otherwise.
    bool ChangeEntitiesType(CEntities* entities, const CEntityDesc* target, CEntities* created);
    /// Called when the host has filled the layer: brings the entity corrections in step with
    /// the groups and tells the user about posted images outside the area of interest.
    void LayerComplete();
    /// Removes the own colour of every record of the groups that draw through an enabled
    /// render description. 1 when a record changed; 0 otherwise or below level 4.
    int ClearCustomColors();

    // --- Extents --------------------------------------------------------------------------------
    /// The layer extents in the storage system, rebuilt from the sheets when invalid and the
    /// sheets are readable (a rebuilt set is stored when the document may write its layer file).
    /// Non-zero when valid.
    int GetExtents(XYZPt& min, XYZPt& max) const;
    bool GetExtents(tagDRECT& rect) const;
    bool GetExtents(CTExtents& extents) const;
    /// The rectangle form while displays hold the layer, else the extents saved when they let go.
    bool GetDereferencedExtents(tagDRECT& rect) const;
    /// The extents of the sheet of the group with that id.
    bool GetExtentsObjectGroup(DWORD typeId, XYZPt& min, XYZPt& max) const;
    /// The area of interest the layer belongs to (first part of its name), empty when none.
    CString GetLayerAOI() const;
    /// The extents of the layer's area of interest (or of the project) in the layer's system.
    bool GetAOIExtents(CTExtents& extents) const override;

    // --- Coordinate systems -----------------------------------------------------------------
    /// The storage system (owned by the attribute record), null when none.
    const CTCoordSys* GetCoordSys() const { return m_Attributes.GetCoordSys(); }
    const CTLengthUnit* GetLengthUnit() const;
    /// The unit type of the storage system; 71 (map units) when there is none.
    int GetMapSizeUnit() const;
    /// Whether every sheet can be shown in system without reprojection.
    bool CanDisplayInCoordSys(const CTCoordSys& system) const;
    /// The display system of an auto-projected layer (the storage system otherwise); null when none.
    const CTCoordSys* GetDisplayCoordSys() const;
    /// Gives the sheets of an auto-projected layer their display system.
    bool SetDisplayCoordSys(const CTCoordSys* system);
    /// Changes the storage system and reprojects every sheet. 0 on success; 0xFFFFFFFF below
    /// level 4 or while a display shows the layer; else the code of the failure. All or
    /// nothing: on failure the layer keeps its old system, data and extents. The change is
    /// journalled ("CoordSysChange.txt"): a change cut short by a crash is finished or undone
    /// by the next open or change, which tell the user which. On success "Layer.prj" names the
    /// new system at once.
    DWORD SetCoordSys(const CTCoordSys& system);

    // --- Visibility conditions ----------------------------------------------------------------
    int SetMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value);
    int SetMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value);
    void RemoveMinVisibleCondition(mpVisTarget target);
    void RemoveMaxVisibleCondition(mpVisTarget target);
    BOOL IsVisible(mpVisTarget target, double scale) const { return m_Attributes.IsVisible(target, scale); }
    BOOL IsValidScaleType(mpDisplayScale kind) const { return m_Attributes.IsValidScaleType(kind); }
    void GetMinVisibleCondition(mpVisTarget target, mpDisplayScale& kind, double& value) const
    {
        m_Attributes.GetMinVisibleCondition(target, kind, value);
    }
    void GetMaxVisibleCondition(mpVisTarget target, mpDisplayScale& kind, double& value) const
    {
        m_Attributes.GetMaxVisibleCondition(target, kind, value);
    }
    BOOL ValidateMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value) const
    {
        return m_Attributes.ValidateMinVisibleCondition(target, kind, value);
    }
    BOOL ValidateMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value) const
    {
        return m_Attributes.ValidateMaxVisibleCondition(target, kind, value);
    }

    // --- Sheet list (kept for loads that dropped groups) ---------------------------------------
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

    // --- What the sheets' queries ask of their document ------------------------------------------
    /// The layer name in the form users read it.
    CString GetDisplayName() const override;
    /// The corrections of an entity type (owned by the document): the stored ones, new empty
    /// ones for a corrected type, else null.
    CEntityCorrections* GetEntityCorrections(DWORD typeId) override;
    /// Takes corrections (null: nothing) as the set of their entity type, deleting the set held
    /// before unless it is the same object. The document owns them from then on.
    void SetEntityCorrections(CEntityCorrections* corrections);
    /// Lets every set of corrections drop what its users no longer want.
    void ClearUnwantedCorrections();
    /// True when the layer has a group of deviated wells (2000-5).
    bool HasDeviatedWells() const override;
    /// A search shape of the points: one point a point (21), more than two whose last equals
    /// the first a polygon (23), otherwise a line (22); type receives the code. Null when it
    /// cannot be made. Release it with ClearSearchObject and the same type.
    [[nodiscard]] static COleDispatchDriver* CreateSearchObject(const tagDPNT2D* points, long count, short& type);
    /// Deletes a search shape of CreateSearchObject (null or another type: nothing).
    static void ClearSearchObject(COleDispatchDriver* shape, short type);
    /// The 3D form: the last point closes a polygon when X, Y and Z equal the first's.
    [[nodiscard]] static COleDispatchDriver* CreateSearchObject(const tagDPNT3D* points, long count, short& type);

    // --- Searches, collections and statistics ---------------------------------------------------
    // Every question needs level 2 or more; below it, or for a missing group, the answer is 0 or
    // null. Found entities are appended to the caller's list.
    /// Searches, in group order, every sheet with an enabled render description within distance
    /// of the shape of the points; the number found.
    long SearchByDistance(CEntities& found, tagDPNT2D* points, long count, double distance, const char* expression);
    /// Searches every sheet with an enabled render description by the shape of the points.
    long SearchShape(CEntities& found, tagDPNT2D* points, long count, short method, const char* expression,
                     bool unused);
    /// Distance search of one group, when its sheet has an enabled render description.
    long SearchByDistanceByEntityID(DWORD groupId, CEntities& found, tagDPNT2D* points, long count, double distance,
                                    const char* expression);
    /// Shape search of one group, whatever its render descriptions.
    long SearchShapeByEntityID(DWORD groupId, CEntities& found, tagDPNT2D* points, long count, short method,
                               const char* expression);
    long SearchExpressionByEntityID(DWORD groupId, CEntities& found, const char* expression);
    /// Empties found (from level 2 on) and collects every entity of the group.
    long CollectByType(CEntities& found, DWORD groupId);
    /// The points of a post of the posted-text group, reprojected into target (may be null:
    /// the layer's system). 0, with the list emptied, when the reprojection fails.
    long CollectXYZPosting(CXYZPts& points, long postId, const CTCoordSys* target);
    /// As above with the post id of the entity's "PostId".
    long CollectXYZPosting(CXYZPts& points, CEntity& entity, const CTCoordSys* target);
    /// The points of a numeric field of the group (for the well summary 2000-200 also of
    /// 2000-1, 2000-3 (choice non-zero) or 2000-4, and 2000-10), reprojected into target.
    long CollectXYZField(CXYZPts& points, DWORD groupId, CString field, const CTCoordSys* target, int choice);
    /// The sheet's histogram of field; tells the user and answers 0 below level 2 or for a
    /// missing group.
    int GetHistogramData(DWORD groupId, const char* field, double lower, double upper, unsigned binCount, int* bins,
                         unsigned& missing, unsigned& outOfRange);
    /// The sheet's statistics of field; tells the user and answers 0 below level 2 or for a
    /// missing group.
    int GetStatistics(DWORD groupId, const char* field, double* min, double* max, long* count, double* stdDev);
    /// A new record set (caller owns it) of the records a thematic renderer colours by field.
    [[nodiscard]] CMoRecordsetEx* GetThematicRecords(DWORD groupId, const char* field);

    /// The layer's drawing-object store (owned by the document; never null once initialised).
    CSDOInterfaceMO* GetSDOInterface() const { return m_pSDOInterface.get(); }

    // --- Text attributes -----------------------------------------------------------------------------
    // For the text editor of the map display: the entity's text, its text attributes and whether
    // it is laid out in a rectangle. False for an entity of another type, or when a field the
    // text needs is missing; heights are in the units of the layer's coordinate system.
    /// Posted texts (402): the record's values over the post style's attributes; second
    /// receives the posting name.
    bool GetPostTextAttributes(const CEntity* entity, CString& text, CTextAttributes& attributes, CString& second,
                               bool& inRectangle) const;
    /// Annotation texts (403): the record's values or their defaults; the attributes are set
    /// also when the answer is false. second is not touched.
    bool GetAnnotationTextAttributes(const CEntity* entity, CString& text, CTextAttributes& attributes,
                                     CString& second, bool& inRectangle) const;
    /// Drawn annotation texts (2500-107) carrying a text drawing object. second is not touched.
    bool GetSDOAnnotationTextAttributes(const CEntity* entity, CString& text, CTextAttributes& attributes,
                                        CString& second, bool& inRectangle) const;

    // --- 3D render data -----------------------------------------------------------------------------
    /// A new record (caller frees it with DeleteIVRenderData), all zero but the blank value.
    [[nodiscard]] static SIVRenderData* NewIVRenderData();
    /// Frees the spectrum array (when its count is not 0) and the record; null is ignored.
    static void DeleteIVRenderData(SIVRenderData* data);
    void DetermineIVGeometryType(DWORD groupId, SIVRenderData* data);
    /// The group's sheet fills data; the vertex, part and colour arrays become the caller's.
    void FillIVRenderData(DWORD groupId, SIVRenderData* data);

    // --- Entity ids ------------------------------------------------------------------------------
    /// The entity-id maps of the object groups, by group id (the entity type id of the group).
    /// Owns its maps; a map lives as long as the document, also after its group was deleted.
    class CMapOGEntityIDs
    {
    public:
        CMapOGEntityIDs() = default;
        virtual ~CMapOGEntityIDs();
        CMapOGEntityIDs(const CMapOGEntityIDs&) = delete;
        CMapOGEntityIDs& operator=(const CMapOGEntityIDs&) = delete;

        /// The map of the group, made empty on first request. Owned by this object.
        CMapEntityIDs* GetAt(DWORD groupId);
        /// The map of the group, null when none was made yet.
        CMapEntityIDs* Lookup(DWORD groupId) const;
        int GetCount() const { return static_cast<int>(m_map.size()); }
        /// Deletes every map.
        void RemoveAll() { m_map.clear(); }

    private:
        std::map<DWORD, std::unique_ptr<CMapEntityIDs>> m_map;
    };

    /// The entity-id map of the object group groupId, made empty when there is none yet (not
    /// owned by the caller; never null).
    CMapEntityIDs* GetEntityIDs(DWORD groupId);
    /// The entity-id map of the sheet's entity type; null for a null sheet or a sheet without
    /// entity description.
    CMapEntityIDs* GetEntityIDs(const CSheet* sheet) override;
    /// The lowest deleted feature id of the group: the smallest key of its map when negative,
    /// else 0 (also for a group without entries).
    long GetLowestDelID(DWORD groupId) override;

protected:
    /// A document without access-manager connection (level -1), as quiet loads use.
    CLyrDoc();
    /// A document for the layer file layerFile, connected to the access manager.
    explicit CLyrDoc(const char* layerFile);

    /// Sets every field to its start value; with a path, connects the layer to the access manager.
    void Init(const char* layerFile);
    /// The group's sheet sets up its renderers again and the displays redraw; only while
    /// displays show the layer.
    void ReRender(CObjectGroupData* group);
    /// Opens the layer: read access, the layer file, then level 1 (2 with readOnly).
    bool Open(const char* layerFile, int allowUnloaded, int readOnly);
    /// Reads the layer file.
    bool Load(const char* layerFile);
    /// Defers stores: no layer file is written until FlushVsl.
    void CacheVsl() { m_bStoreDeferred = true; }
    /// Ends deferred stores and stores; false when stores were not deferred.
    BOOL FlushVsl();
    bool IsStoreDeferred() const { return m_bStoreDeferred; }
    void DeleteSheets();
    void Reinitialize();

    /// Prepares the folder of a new layer (see CLyrDocReference::Create). folder and inUseText
    /// are filled for the caller; 0 on success, else a result code.
    static DWORD CreateLayerFolder(const char* parentPath, const char* relativeBase, const char* layerName,
                                   CString& folder, CString& inUseText);
    /// Fills a new document and brings it to level 2 without writing its layer file.
    int Create(const char* layerName, const char* layerFile, const char* dataFolder, DWORD typeId,
               const CTCoordSys& coordSys);

    // --- Access levels ----------------------------------------------------------------------
    /// Moves the document to level; with askPermission the access manager is asked first.
    /// False when the change was not made (the level then stays).
    bool SetLayerAccess(mpLayerAccess level, bool askPermission);
    static mpSheetAccess MakeSheetAccessMode(mpLayerAccess level);
    static WORD MakeNASrvAccessMode(mpLayerAccess level);
    bool GetReadAccess(int canGoOn, int showNotice);
    bool GetWriteAccess();
    bool GetAccessPermission(mpLayerAccess level);
    bool SetSheetAccess(mpSheetAccess oldMode, mpSheetAccess newMode);
    /// Every sheet finishes and closes its append writer.
    void CloseFastShapeFiles();
    /// Every sheet still in exclusive mode takes up a new append writer (after a refused change
    /// that had closed the writers).
    void ReopenFastShapeFiles();
    /// Removes the groups of failed (their sheets closed) under a block and stores the layer.
    /// False when the layer could not be blocked.
    bool DeleteFailedGroups(const CFailedList& failed);
    void LockLayerDir();
    void ReferenceDisplayLayers();
    void DereferenceDisplayLayers();
    int GetReadOnlyOverride() const { return m_nReadOnlyOverride; }
    void SetReadOnlyOverride(int value) { m_nReadOnlyOverride = value; }

    // --- Extents (protected part) ----------------------------------------------------------------
    void ResetExtents();
    bool InvalidExtents() const;
    void RecreateExtents() const;
    /// Tells the user about changes of the sheets' underlying data, storing the layer first
    /// when the document may write it.
    void CheckForMetadataChanges();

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
    [[nodiscard]] virtual CSheet* CreateSheetObject(DWORD typeKey, SheetType type, bool independence,
                                                    CArcObjectsLayerInfo* arcInfo);

    /// The name of the class CreateSheetObject chooses for the group, and whether that class
    /// writes a prefix of its own before the shared sheet record.
    static const char* SheetClassName(DWORD typeKey, SheetType type, bool* hasPrefix = nullptr);

    /// The sheet of the group of that id (not owned), else null.
    CSheet* FindObjectGroup(DWORD groupId) const;
    CSheet* FindObjectGroup(const char* name) const;
    /// Writes a two-point polygon standing for the type typeName; the unique id, 0 on failure.
    unsigned long AddTwoPtPolygon(CString typeName, XYZPt first, XYZPt second);
    /// Writes a two-point polygon of two nodes. The new entity, owned by the caller, also when
    /// the sheet did not write it; null when the two-point group cannot be had.
    [[nodiscard]] CEntity* AddTwoPtPolygon(CString typeName, const CNode* first, const CNode* second);
    [[nodiscard]] CEntity* AddTwoPtPolygon(const CTwoPtPolyData& record);
    /// Writes every record of the list, in order.
    void AddTwoPtPolygonList(const CTwoPtPolyDataList& list);
    /// Grows the layer extents by the extents the sheet reports.
    void GrowExtentsBySheet(CSheet& sheet);

    /// Moves collected points from the layer's system into target (null or equal: nothing);
    /// false, with the list emptied, when they cannot be moved.
    bool ReprojectCollected(CXYZPts& points, const CTCoordSys* target) const;
    /// The unit type of the layer's coordinate system; 71 (map units) without one.
    int LayerUnitsType() const;
    /// Suppresses messages of loads that must stay quiet.
    void SetQuietLoad(bool quiet) { m_bQuietLoad = quiet; }

    CEntityCorrectionsMap m_EntityCorrections;
    std::unique_ptr<COverPostingCorrections> m_pPostingCorrections;
    int m_nRemoveDeletedPosts = 1;
    int m_nRetainMovedPosts = 1;
    int m_nRetainAddedPosts = 1;
    int m_nReadOnlyOverride = 0;
    CLayerAttributes m_Attributes;
    CLyrDocReference* m_pCurReference = nullptr; // not owned
    std::unique_ptr<CDirectoryLocker> m_pDirectoryLocker;
    CDataConnection* m_pDataConnection = nullptr; // one reference held from the pool
    int m_bDataFolderDiffers = 0;
    mpLayerAccess m_nLevel = mpLayerClosed;
    mpLayerAccess m_nFrozenLevel = mpLayerClosed;
    /// SetLayerAccess after the grants were taken: nothing is written on the way down.
    bool m_bAccessTaken = false;
    bool m_bDisplaysReferenced = true;
    std::unique_ptr<CTExtents> m_pSavedExtents;
    std::unique_ptr<CDisplayReferences> m_pDisplayReferences;
    int m_nBlockState = 0;
    DWORD m_dwCookie = 0;
    WSAEVENT m_hAccessEvent = nullptr;
    bool m_bStoreDeferred = false;
    CReadOnlyLayerStatus m_ReadOnlyStatus;
    BOOL m_bModified = FALSE;
    // Groups were deleted during a level change: the layer file is written once the new
    // level allows it.
    bool m_bStoreAfterLevelChange = false;
    CString m_strInstance;
    std::unique_ptr<CReadAccessDeniedDlg> m_pReadAccessDeniedDlg;
    std::unique_ptr<CAutoUnloadWarningDialog> m_pAutoUnloadWarningDlg;
    CMapOGEntityIDs m_MapOGEntityIDs;
    // The drawing-object store, made with the document and deleted after its sheets.
    std::unique_ptr<CSDOInterfaceMO> m_pSDOInterface;
    // The host's logger, handed over by the reference the document was made for.
    CMessageLoggerHolder m_MessageLogger;

private:
    /// The group with its sheet and files, or null.
    [[nodiscard]] CObjectGroupData* CreateObjectGroupFiles(SheetType type, CEntityDesc* desc, const char* name,
                                                           bool aoiIndependent, CArcObjectsLayerInfo* arcInfo);
    /// Inserts a new group at its place in the group order.
    void AddNewObjectGroup(CObjectGroupData* group, int atEnd);
    /// Lets the displays show a new group; true when they could.
    bool DisplayObjectGroup(CObjectGroupData* group);
    /// Writes the layer file to target through a temporary file beside it.
    bool ReplaceLayerFile(const CString& target);
    /// Writes "Layer.prj" of the folder when the storage system's text differs from the file's.
    void WriteProjectionFile(const CString& folder) const;
    bool LoadFile(const char* layerFile, bool quiet);
    /// Where the open and access paths write their messages instead of showing them: the
    /// document's logger when it has a file, else (current edition only) the process's
    /// logger when it has one; null when messages are shown.
    CMessageLogger* LogFile() const;
    /// Reads "EntityCorrections.dat" of the layer folder into the corrections map (emptied
    /// first); a missing file leaves it empty, a damaged one is reported.
    void LoadEntityCorrections();
    /// Replaces "EntityCorrections.dat" with the corrections map, or deletes it when the map is
    /// empty; a failure is reported and leaves the old file.
    void SaveEntityCorrections();
    /// True when folder holds the audit file of a check-out.
    static bool HasCheckOutAuditFile(const char* folder);
    /// Repairs an interrupted check-out found when opening the layer of folder; false when the
    /// layer must not be opened.
    bool RecoverInterruptedCheckOut(const CString& folder);
    /// Settles a change of the coordinate system that a crash cut short, as the journal in the
    /// folder of the layer file and the layer file itself say: the groups go back to the old
    /// system while the layer file names it, and the copies are dropped once it names the new
    /// one; "Layer.prj" follows and the user is told which. With the sheets open the document is
    /// stored first and the sheets let go of their files while they are restored. False when
    /// the layer must not be used (a change still under way, or one that could not be undone).
    bool SettleCoordSysChange();
    /// The folder of the layer file that stores are written to.
    CString GetLayerFileFolder() const;
    /// Every sheet lets go of its files; false when one could not.
    bool CloseSheetFiles();
    /// Every sheet refers to the data files in folder; false when one could not.
    bool ReferenceSheetDataFiles(const CString& folder);
    /// Copies the check-out folder over the server folder under a block of the server layer,
    /// all or nothing; shows why and answers false when the layer is in use, cannot be blocked
    /// or the copy failed. cancelled names the operation in the messages.
    bool CopyCheckOutToServer(const CString& checkOutFolder, const char* cancelled);

    void KeepLayerFileOfDroppedGroups(const CString& filePath);
    /// Removes group (owned by the list) with its sheet; false when its data files could not
    /// be closed or deleted.
    bool DoDeleteObjectGroup(CObjectGroupData* group);
    /// The group of two-point polygons, made at the end of the group list when missing.
    CObjectGroupData* TwoPtPolyGroup();
    /// The node form of AddTwoPtPolygon; written receives the sheet's result.
    [[nodiscard]] CEntity* WriteTwoPtPolygon(const CString& typeName, const CNode& first, const CNode& second,
                                             unsigned long& written);
    /// Whether the sheet's data files lie in the layer folder, where deleting a group may
    /// delete them.
    bool DataFilesInLayerFolder(const CSheet& sheet) const;

    std::unique_ptr<CEntityMgr> m_pEntityMgr;

    std::vector<CString> m_DroppedGroups;
    CString m_strKeptLayerFile;
    bool m_bStoreRefused = false;
    bool m_bQuietLoad = false;
};
