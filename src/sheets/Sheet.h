// CSheet: the store of one object group's entities and the fixed virtual interface through
// which the rest of the library drives every kind of sheet.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "sheets/SheetAccessException.h"
#include "sheets/SheetDocument.h"
#include "sheets/SheetTypes.h"
#include "siblings/cobrant/MapSizeUnits.h"
#include "siblings/entivel/SheetInterface.h"
#include "siblings/trelloc/XYZPt.h"

#include <cfloat>
#include <map>
#include <memory>
#include <vector>

struct IDispatch;
class CArchive;
class CDataConnection;
class CEIDShPtr;
class CEntities;
class CEntity;
class CEntityCorrections;
class CEntityDesc;
class CFastShapeFile;
class CLyrDoc;
class CMapChangedIDs;
class CMapDisplay;
class CMapFieldToValueMap;
class CMapStringToOb;
class CMoFields;
class CMoGeoDataset;
class CMoMapLayer;
class CMoRecordset;
class CMoRecordsetEx;
class CMoShapeExt;
struct FieldExchangePlan;
class CNode;
class COleVariant;
class COleDateTime;
class CQuickTrans;
struct CDrawContext;
class CRenderer;
class CMapStringToString;
class CSymbolDesc;
class CTCoordSys;
class CTExtents;
class CTTransform;
class CTableXchg;
class CTwoPtPolyDataList;
class CUpdateCoordsysDlg;
class CWnd;
class CXYZPts;
struct SIVRenderData;

/// The base of all sheets. By itself it is the sheet of every entity type without a store of
/// its own: a shapefile set in the layer's data folder. The layer document creates, owns and
/// deletes sheets; everything else drives them through the virtual operations below, whose
/// order subclasses rely on.
class CSheet : public CObject, public CSheetInterface
{
    DECLARE_SERIAL(CSheet)
public:
    /// Schema of the shared part of the sheet record this build writes.
    static int CurrentRecordSchema();

    /// A closed sheet with empty extents, no description, no document and record schema 5.
    CSheet();
    ~CSheet() override;
    CSheet(const CSheet&) = delete;
    CSheet& operator=(const CSheet&) = delete;

    // --- Files ------------------------------------------------------------------------
    /// Closes the store and finishes the append writer; true when nothing failed.
    virtual bool CloseFiles();
    /// Points the sheet at the data files in folder; true when they were found.
    virtual bool ReferenceDataFiles(CString& folder);

    // --- Record in the layer file ------------------------------------------------------
    /// Stores or loads the shared part of the sheet record (the archive's direction decides).
    /// desc is the object group's description (not owned; kept when loading); folder is where
    /// the sheet's files live now (used when loading: it replaces the stored data folder).
    /// Returns 1; 0 from a subclass makes the loading document drop the group. Archive errors
    /// are thrown to the caller.
    virtual int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder);
    /// The base name of the files of a new group of that kind and description.
    virtual CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name);
    /// Takes the folder and group name and a copy of coordSys (may be null: no system).
    /// Returns 0, keeping no system and the previous SheetType, when coordSys is not
    /// initialised; otherwise stores type and returns 1.
    virtual int Create(const char* folder, const char* groupName, const CTCoordSys* const coordSys, SheetType type);
    /// Draws a sheet that the map control does not draw; a map-object sheet draws nothing.
    virtual void Render(const CDrawContext& context);
    /// The same drawing given as its parts: a context of dc, trans and sizeUnits. The display
    /// is not used.
    void Render(HDC dc, CMapDisplay* display, CQuickTrans* trans, mpMapSizeUnits sizeUnits);

    // --- Entities ---------------------------------------------------------------------
    virtual long CollectEntities(CEntities& entities, CMoRecordsetEx* records);
    virtual unsigned long AddEntity(CEntity* entity);
    virtual long AddEntities(CEntities* entities);
    virtual short DeleteEntities(CEntities& entities);
    virtual int UpdateEntities(CEntities* entities);
    virtual int HideEntities(CEntities* entities);
    virtual bool MakeEntityFromRecord(CMoShapeExt& shape, CMoFields& fields, CEntity* entity);
    virtual void RenumberFeatureIDs(CMapChangedIDs& changed);
    virtual void MapEntityID(const CEIDShPtr& id, long oldFeatureId);
    /// Recomputes stored geometry for a new description; the base accepts and returns 1.
    virtual int ApplyGeometryChanges(CEntityDesc* newDesc);
    /// Keeps the old geometry settings inside newDesc after a declined update; the base keeps nothing.
    virtual void RetainGeometrySettings(CEntityDesc* newDesc);
    virtual long GetNextID();
    virtual long GetNextFeatureID();
    /// Writes an entity whose coordinates are given apart from its nodes (count points, with
    /// optional values); the entity's unique id, 0 when nothing was written.
    unsigned long AddEntityXYZ(CEntity* entity, const XYZPt* points, long count, const double* values);
    /// Removes every record's own colour; 1 when a record changed.
    int ClearCustomColors();

    // --- Records, shapes and entity ids -------------------------------------------------------
    /// Copies every field of row into the record's fields (toRecord non-zero) or from them.
    /// Fields the record does not have are skipped. A missing number in a row goes to the
    /// record as its stored missing value; a zero date read from the record leaves the row's
    /// date without value.
    void ExchangeFields(CMoFields& fields, CTableXchg* row, int toRecord);
    /// A new map-object shape of the entity's nodes, widening the sheet's extents; for a
    /// polygon the entity's "IsPartial" tells whether its first ring was open. The caller owns
    /// the result; null when no shape can be made.
    [[nodiscard]] std::unique_ptr<CMoShapeExt> MakeMOShape(CEntity* entity);
    /// Adds the nodes of shape to entity; zValue is the z of every node of a type with one Z
    /// attribute. Returns the number of nodes added.
    long ShapeToNodes(CMoShapeExt& shape, CEntity* entity, double zValue);
    /// Fills entity from a record: its fields, its shared entity id (from the document's map
    /// when the record's feature id is there, else entered in it) and its nodes from shape
    /// (not owned; held by wrapper for the call). False without shape or without nodes.
    bool MakeEntityFromShape(IDispatch* shape, CMoShapeExt& wrapper, CMoFields& fields, CEntity* entity);
    /// Appends (DataPtX, DataPtY, value) of every visible record of the post whose "Text" is a
    /// number and whose data point is set; returns the number of points the list then holds.
    long CollectXYZPosting(CXYZPts& points, long postId);
    /// Lowers the lowest deleted id to the document's for the sheet's entity type.
    void UpdateLowestDelID();
    /// Makes the record set and its fields again over the map layer's records.
    void RefreshRecordset();
    /// Derives the shape type, the field-role flags and the Z attribute names from the
    /// description; flags are only ever set here.
    void SetupFieldRoles();
    /// The single-instance rule of unique entity types. True when the entity may be written;
    /// when the user chose to overwrite, existing receives the entities of the sheet, to be
    /// deleted once the new one is written.
    bool CheckUniqueType(CEntities& existing);
    /// The number of records the last DeleteEntities deleted, without the 16-bit limit of its
    /// result (which stops at 32767).
    long GetLastDeleteCount() const { return m_nLastDeleteCount; }

    // --- Searches -----------------------------------------------------------------------
    virtual long SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count,
                                  double distance, const char* expression);
    virtual long SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                             const char* expression);
    virtual long SearchExpression(CEntities& found, const char* expression);
    virtual long CollectXYZField(CXYZPts& points, const char* field);

    // --- Drawing ------------------------------------------------------------------------
    /// The sheet's map layer as a dispatch interface (not AddRef'd); null while closed.
    virtual IDispatch* GetMapLayerDispatch();
    /// True for sheets the map control draws through their map layer.
    virtual bool IsMOSheet();
    virtual int SetupRenderers(const CTCoordSys* const display);
    virtual bool HasEnabledRenderDescs();
    virtual bool DrawBehind();
    /// Makes, sets up and adds to the group renderer a component of the renderer factory for
    /// a render description; 1 when it joined the group.
    int SetupFactoryRenderer(const CSymbolDesc* renderDesc, const CEntityDesc* entityDesc, int renderType,
                             const CTCoordSys* display);
    /// Hands the extended set-up to the last group member of that render type; 1 when it
    /// accepted.
    int ExtendedRendererSetup(const CSymbolDesc* renderDesc, const CEntityDesc* entityDesc, int renderType,
                              const CTCoordSys* display);
    /// Record counts per text value of a field.
    using CountMap = std::map<CString, long>;
    /// Counts the records by well status (and operator) for the well thematics; 1 when the
    /// records were counted. Field names are the record set's column names; wellMap (may be
    /// null) receives well id to operator. A refusal changes no count.
    int SetupSpecialThematicRendering(const char* statusField, CountMap* statusCounts, int useOperator,
                                      const char* operatorField, CountMap* operatorCounts,
                                      CMapStringToString* wellMap);
    /// The renderer a plain sheet makes for a render type; null for the types the renderer
    /// factory serves (IsFactoryRenderType) and for a type whose class no module registered.
    [[nodiscard]] static std::unique_ptr<CRenderer> MakeRenderer(int renderType, const CEntityDesc* desc);
    /// The render types whose renderers the renderer factory makes: 13, 19, 20, 21, 23, 25.
    static bool IsFactoryRenderType(int renderType);
    /// The renderers made by the last SetupRenderers, in the order of their descriptions.
    const std::vector<std::unique_ptr<CRenderer>>& GetRenderers() const { return m_Renderers; }

    // --- Statistics and extents ------------------------------------------------------------
    virtual bool GetStatistics(const char* field, double* min, double* max, long* count, double* stdDev);
    /// A new record set of the records to colour by field; caller owns it; null on failure.
    virtual CMoRecordsetEx* GetThematicRecords(const char* field);
    virtual int GetExtents(XYZPt& min, XYZPt& max);
    virtual long RecreateExtents();
    virtual int BuildIndex(int force, int deleteFirst);
    virtual long GetObjectCount() const;

    // --- Coordinate systems ------------------------------------------------------------------
    /// True for sheets that project themselves into the display's system; the base: false.
    virtual bool IsAutoProjected() const;
    virtual unsigned long SetDisplayCoords(const CTCoordSys* display);
    /// The display coordinate system held (owned by the sheet), or null.
    virtual CTCoordSys* GetDisplayCoords();
    virtual unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog);
    /// A new record set of the records matching expression (all when null); caller owns it.
    virtual CMoRecordsetEx* GetNewRecordSet(const char* expression) const;
    virtual bool CopyObjects(const CString& source, const CTCoordSys* sourceSys, CMapStringToOb* fieldMap,
                             CMapFieldToValueMap* valueMap, int clipMode, const CTExtents* clip,
                             CUpdateCoordsysDlg* dialog, CWnd* progress, CTwoPtPolyDataList* twoPointPolys,
                             CSheet* sourceSheet);
    /// Changes of the data source's attribute mapping the user must be told about; empty: none.
    virtual CString CheckMetadataChanges();

    // --- Store ----------------------------------------------------------------------------
    virtual bool CreateFiles(CEntityDesc* desc);
    /// Opens, switches or closes the store for mode; error (may be null) receives the reason.
    virtual bool AccessFiles(mpSheetAccess mode, CSheetAccessException* error);
    /// The mode the store is open in.
    virtual mpSheetAccess GetSheetAccess();
    virtual bool DeleteFiles();
    /// Drops a live connection to an outside data source; nothing to do for a shapefile store.
    virtual void Disconnect();
    virtual CDataConnection* GetDataConnection(CSheetAccessException* error);
    virtual bool CreateObjectFiles();
    virtual bool SetupMOObjects(CSheetAccessException* error);
    virtual bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error);
    virtual bool CloseObjectFiles();
    virtual long GrowExtentsByShape(IDispatch* shape, short shapeType);

    // --- 3D render data ------------------------------------------------------------------
    virtual void DetermineIVGeometryType(SIVRenderData* data);
    virtual void FillIVSymbolData(SIVRenderData* data);
    virtual void FillIVGeometry(SIVRenderData* data, CMoRecordsetEx* records);
    virtual void FillIVColors(SIVRenderData* data);
    virtual long FillIVShapeData(IDispatch* shape, short shapeType, bool partial, long recordId, CNode* scratch,
                                 double z, double top, double bottom, SIVRenderData* data);
    /// Fills data from the records: geometry type, symbol colours, vertices and parts, then
    /// colours by part or spectrum. Nothing without a description; stops when there is nothing
    /// to show.
    void FillIVRenderData(SIVRenderData* data);
    /// A new map layer on the store; caller owns it; null on failure.
    virtual CMoMapLayer* GetNewMapLayer() const;
    virtual long GetHighFeatureID();
    /// The description of the nodes of a grid mesh (not owned); null for sheets that hold none.
    virtual const CEntityDesc* GetGridNodeEntityDesc() const { return nullptr; }

    // --- Coordinate updates and copies ---------------------------------------------------------
    virtual unsigned long BeginCoordUpdate(const CTCoordSys* oldSys, const CTCoordSys* newSys);
    virtual unsigned long UpdateRecordCoords();
    virtual void EndCoordUpdate();
    /// Called by the document before objects are copied into this sheet; nothing in the base.
    virtual void PrepareCopyObjects();
    /// Called by the document after objects were copied into this sheet; nothing in the base.
    virtual void EndCopyObjects();
    virtual bool CopyToDestination(IDispatch* shape, bool systemsDiffer, bool clipNeeded, int clipMode,
                                   CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap,
                                   CTwoPtPolyDataList* twoPointPolys, CSheet* sourceSheet);
    virtual bool CopyFields(CMapStringToOb* fieldMap, CMapFieldToValueMap* valueMap);
    /// Readies the copy of source records into this sheet: the system-field values, the
    /// destination's system fields and the source's fields and table. False (after telling the
    /// user) when one is missing.
    bool PrepareCopy(CMoRecordset& source, bool sourceHasZ, bool sourceHasMeasure);
    /// Turns the source shape into the shape to store (transformed and clipped as set up);
    /// shape then holds the new shape. 0 failure, 1 new shape, 2 dropped as partly outside, 3
    /// wholly inside (a point moved in place), 4 wholly outside, 5 unchanged, 6 a new polygon
    /// of one part with two points.
    short Copy(CMoShapeExt& shape, int clipMode);
    /// After a record's shape moved between systems: its data and justification points follow
    /// the working transform, its lengths the length units. 0 or the transform's code.
    unsigned long UpdateDependentFields(double x0, double y0);
    /// The first steps of filling a copied record: the next unique id is taken and the
    /// destination's own fields are preset to their empty values. Needs a running copy.
    void PresetCopyFields();
    /// The value and destination name of a source field of a copy: the value map may replace
    /// the value; the field map names the destination (none: the same name); a text for a
    /// mapped field is cut to fit it and a Boolean true becomes 1. False when the field map
    /// sends the field nowhere.
    static bool MapCopyValue(const CString& name, COleVariant& value, CMapStringToOb* fieldMap,
                             CMapFieldToValueMap* valueMap, CString& destination);
    /// The point a record's dependent fields are converted from: a grid's first node ("OriginX"
    /// and "OriginY", or the first vertex of a grid outline), else (0, 0).
    void GetReferencePoint(IDispatch* shape, CMoFields& fields, double& x0, double& y0) const;

    /// Sets transform up from source to target; differ tells whether points change at all
    /// (false for equal or equivalent systems). Returns 0, 247 when a system is missing or not
    /// initialised, the compatibility answer when the systems cannot be transformed (after
    /// telling the user), or the transform's own code.
    static unsigned long SetupTransform(const CTCoordSys* source, const CTCoordSys* target, CTTransform& transform,
                                        bool& differ);
    /// True for the kinds of sheet whose records can be moved to another system (0 and 1).
    static bool CanTransformSheetType(SheetType type);
    /// CanTransformSheetType for this sheet's kind.
    bool CanTransformCoords() const;
    virtual void GetDateValue(CMoFields& fields, const char* field, COleDateTime& value);
    virtual void SetDateValue(CMoFields& fields, const char* field, const COleDateTime& value);

    // --- CSheetInterface -------------------------------------------------------------------------
    /// True when record sets see every record, false when they follow the area of interest.
    bool IsAOIIndependent() const override { return m_bAOIIndependent; }

    // --- Non-virtual members ----------------------------------------------------------------------
    /// Copy of the object-group name.
    CString GetGroupName() const { return m_strObjectGroupName; }
    /// The data folder and the object-group name joined, without extension.
    void MakeFilePath(CString& path) const;
    /// The next unique id without advancing it.
    long GetLastID() const { return m_nNextUniqueID; }
    bool HasGridFields() const { return m_bGridFields; }
    bool HasOriginFields() const { return m_bOriginFields; }
    bool HasDataPtFields() const { return m_bDataPtFields; }
    bool HasFaultDragField() const { return m_bFaultDragField; }
    bool HasJustPtFields() const { return m_bJustPtFields; }
    /// Position of id in ids (first match); -1 when absent or ids is empty.
    static short IndexOfID(const std::vector<DWORD>& ids, DWORD id);

    // --- Store ------------------------------------------------------------------------------------
    /// Finishes and closes the append writer; when it appended records, the set's spatial-index
    /// files are deleted (they no longer match the records).
    void CloseFastShapeFile();
    /// Replaces each character that cannot stand in a file name (. \ / : * ? " < > |) with '_'.
    static void MakeValidFileName(CString& name);
    /// The mode last accepted by AccessFiles (entity writes append through the writer in 3).
    mpSheetAccess GetWriteMode() const { return m_WriteMode; }
    /// Open edit scopes; while not 0 the spatial index is not rebuilt after each write.
    short GetExclusiveOpenCount() const { return m_nExclusiveOpenCount; }
    /// Opens an edit scope around a batch of writes.
    void RaiseExclusiveOpenCount();
    /// Closes an edit scope; the count never goes below 0.
    void LowerExclusiveOpenCount();
    /// Rebuilds the spatial index when records changed and no edit scope is open.
    void RebuildIndexIfDirty();
    /// True when the open record set holds records.
    bool ExistRecords();
    /// The next unique id handed out by GetNextID.
    void SetNextUniqueID(long id) { m_nNextUniqueID = id; }

    // --- Queries ------------------------------------------------------------------------------------
    /// Counts the visible records of a numeric field into binCount equal bins between lower and
    /// upper (a value equal to upper lands in the last bin); missing receives the records
    /// holding the stored missing number, outOfRange those outside the bounds. Returns 1, or 0
    /// when bins is null, binCount is 0, no record set can be made or the field is not Long or
    /// Double.
    int GetHistogramData(const char* field, double lower, double upper, unsigned binCount, int* bins,
                         unsigned& missing, unsigned& outOfRange);
    /// True when some record (hidden ones too) carries the render id.
    bool ExistEntitiesForThisRenderId(WORD renderId);
    /// Puts a new wrapper of shapeType (21, 22, 23) into holder and, with create non-zero, a new
    /// map-object shape into it. 0 (holder empty) for another type or when creation fails.
    int CreateMOShape(CMoShapeExt& holder, short shapeType, int create);
    /// Empties holder, releasing its shape.
    void ReleaseMOShape(CMoShapeExt& holder, short shapeType);
    /// True when the current record of records is hidden: its "Override" has the bit of value 4
    /// set (an unset value counts as 0).
    static bool IsHiddenRecord(CMoRecordsetEx& records);

    /// The map-object shape type of an entity geometry: 21 point; 22 line (1, 3, 4); 23
    /// polygon (2, 5 to 8); 0 for any other.
    static long ShapeTypeOfGeometry(int geometry);

    /// The sheet's document (not owned), null for a sheet without one.
    ISheetDocument* GetDocument() const { return m_pLyrDoc; }
    void SetDocument(ISheetDocument* document) { m_pLyrDoc = document; }
    void SetAOIIndependent(bool independent) { m_bAOIIndependent = independent; }
    SheetType GetSheetType() const { return m_SheetType; }
    void SetSheetType(SheetType type) { m_SheetType = type; }
    CString GetDataFolder() const { return m_strDataFolder; }
    /// The description of the group's entities (not owned), null when none.
    CEntityDesc* GetEntityDesc() const { return m_pEntityDesc; }
    /// The storage coordinate system (owned by the sheet), null when none.
    const CTCoordSys* GetCoordSys() const { return m_pCoordSys.get(); }
    bool HasZ() const { return m_bHasZ; }
    bool HasMeasure() const { return m_bHasMeasure; }
    CString GetMeasureFieldName() const { return m_strMeasureField; }
    /// Schema of the record last loaded or stored.
    int GetRecordSchema() const { return m_nRecordSchema; }
    bool GetRecomputeAfterLoad() const { return m_bRecomputeAfterLoad; }
    long GetLowestDeletedID() const { return m_nLowestDelID; }
    /// The stored extents (minimum and maximum corners).
    const XYZPt& GetMinPt() const { return m_MinPt; }
    const XYZPt& GetMaxPt() const { return m_MaxPt; }
    /// True when the map display has not drawn the sheet since its last entity write.
    bool IsChangedSinceDrawn() const { return m_bChangedSinceDrawn; }
    void SetChangedSinceDrawn(bool changed) { m_bChangedSinceDrawn = changed; }
    /// The map-object group renderer made with the sheet (not AddRef'd); null when the
    /// map-object components could not make it.
    IDispatch* GetGroupRendererDispatch() const { return m_pGroupRenderer; }

    /// Gives a sheet that has no record yet the base fields of its group, so that the
    /// document can write a record for every group. Touches no file.
    void SetRecordFields(const char* folder, const char* groupName, SheetType type, CEntityDesc* desc);

    /// Expires when the sheet is destroyed: holders of a plain pointer to the sheet that may
    /// outlive it (copies of object groups handed to scripts) check it before use.
    std::weak_ptr<const void> GetLifetimeToken() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);

public:
protected:
    /// Makes the extents empty: minima DBL_MAX, maxima -DBL_MAX.
    void EmptyExtents();
    /// Takes the extents from a map-object rectangle (owned and released here); 0 when there is none.
    long TakeExtentsOf(IDispatch* extent);
    /// Recomputes the shape type, Z attribute names and field-role flags from the description.
    void TakeEntityDesc(CEntityDesc* desc);
    /// Releases the reusable map-object shape of a copy or coordinate update, if any.
    void ReleaseReusableShape();
    /// Writes the extents into the box of the set's .shp and .shx headers, closing and
    /// reopening the store around it; false (after telling the user) when a file could not be
    /// written or the store not reopened, or when the store is not open for writing.
    bool WriteExtentsToHeaders();
    /// Reprojects the records one by one through the record set (UpdateRecordCoords), for
    /// sets the whole-set rewrite cannot take. A failure leaves the records already moved.
    unsigned long UpdateCoordsByRecord(const CTCoordSys* newSys, CUpdateCoordsysDlg* dialog);

    /// A shape of the sheet's type from count (x, y, z) points and optional measure values,
    /// widening the extents; caller owns it; null when none can be made.
    [[nodiscard]] std::unique_ptr<CMoShapeExt> MakeMOShapeXYZ(CEntity* entity, const XYZPt* points, long count,
                                                              const double* values);
    /// The feature id the next appended record takes, without handing it out.
    long PeekNextFeatureID();
    /// Widens the z range by the entity's Z attributes.
    void WidenZRange(const CEntity* entity);
    /// Appends one record of shape and the entity's fields through the record set; exceptions
    /// of the map objects pass to the caller.
    void AppendRecord(CMoShapeExt& shape, CEntity* entity);
    /// Writes row's fields into the record being edited through the plan's engine, as
    /// ExchangeFields does through the field objects.
    void WriteFieldsDirect(FieldExchangePlan& plan, CMoFields& fields, const CTableXchg& row);
    /// Appends one record through the record set, ending the edit unless the store is held
    /// exclusively. False when the map objects failed: the edit is abandoned and the failure
    /// reported.
    bool AppendRecordReported(CMoShapeExt& shape, CEntity* entity, bool stopEditing);
    /// The unique id an entity is written with: its own, else the next one; a plain sheet's
    /// "UniqueId" field receives it.
    DWORD AssignUniqueId(CEntity& entity);
    /// Widens the extents by the box of the records the append writer holds.
    void GrowExtentsByWriterBox();
    /// Takes over an entity whose record was written: its feature and unique ids (the feature
    /// id entered in the document's map when mapId), its colour and Z values; corrections, when
    /// given, learn of the addition.
    void TakeWrittenEntity(CEntity& entity, long featureId, DWORD uniqueId, CEntityCorrections* corrections,
                           bool mapId);
    /// Deletes the entities the single-instance rule let the new one replace.
    void DeleteReplaced(CEntities& replaced);
    /// For an entity that cannot hold several parts: appends the parts after the first of the
    /// current record's stored shape (fields are the record's) to shape, so that an update
    /// keeps the parts the entity could not take.
    void KeepStoredParts(CMoShapeExt& shape, const CEntity& entity, CMoFields& fields);

    /// Record sets over the part of the layer that the search shape meets by method (6 taken as
    /// 5); an empty record set when they do not meet or the map objects fail. Caller owns it.
    [[nodiscard]] CMoRecordsetEx* SearchClipped(IDispatch* searchShape, short method, const char* expression) const;
    /// Whether distance and shape searches may look at this sheet.
    bool IsSearchable() const;
    /// Turns a search result into entities by the collector of the sheet's entity type.
    long CollectSearchResult(CEntities& found, CMoRecordsetEx& records, tagDPNT2D* points, long count);
    /// Posted numbers: visible records whose post is enabled, each inserted at the head of found.
    long CollectPostedNumbers(CEntities& found, CMoRecordsetEx& records);
    /// Area polygons: the smallest one, or with points the polygons up to the smallest that
    /// holds every point.
    long CollectSmallestArea(CEntities& found, CMoRecordsetEx& records, tagDPNT2D* points, long count);
    /// The type of the field of that name in the description's object table (names compared
    /// without regard to case); 0 when there is no such field.
    int ObjectFieldType(const char* field) const;
    /// Tells the user about an unexpected failure of a query.
    static void ReportQueryException(const char* text);

    // The spectrum list shared by the 3D render data builds (one build runs at a time).
    /// Makes the spectrum list afresh and empty.
    static void ResetIVSpectrum();
    /// True while the spectrum list exists; with entries, only when it holds some.
    static bool HasIVSpectrum(bool withEntries = false);
    /// Appends every datum of the description's spectrum to the list, when the list exists.
    static void AppendIVSpectrum(const class CSymbolDesc& desc);

    long m_nLowestDelID = 0;
    CString m_strDataFolder;
    CString m_strObjectGroupName;
    CEntityDesc* m_pEntityDesc = nullptr; // not owned: the object group owns it
    SheetType m_SheetType = stDefault;
    bool m_bHasZ = false;
    bool m_bHasMeasure = false;
    CString m_strMeasureField;
    bool m_bAOIIndependent = true;
    // The open map objects of the store; all null while it is closed.
    std::unique_ptr<CMoGeoDataset> m_pGeoDataset;
    std::unique_ptr<CMoMapLayer> m_pMapLayer;
    std::unique_ptr<CMoRecordsetEx> m_pRecordset;
    std::unique_ptr<CMoFields> m_pFields;
    // Which record field each row field goes to, found once for the record set's fields.
    std::unique_ptr<FieldExchangePlan> m_pFieldPlan;
    IDispatch* m_pGroupRenderer = nullptr; // owned reference
    std::vector<std::unique_ptr<CRenderer>> m_Renderers;
    std::unique_ptr<CTCoordSys> m_pCoordSys;
    std::unique_ptr<CTCoordSys> m_pDisplayCoordSys;
    XYZPt m_MinPt{DBL_MAX, DBL_MAX, DBL_MAX};
    XYZPt m_MaxPt{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    long m_nNextUniqueID = 0;
    long m_nNextFeatureID = 0;
    bool m_bRecomputeAfterLoad = true;
    int m_nRecordSchema = 5;
    int m_bRecordsChanged = 0;
    mpSheetAccess m_WriteMode = mpSheetNone;
    mpSheetAccess m_OpenMode = mpSheetNone;
    ISheetDocument* m_pLyrDoc = nullptr;  // not owned
    std::unique_ptr<CFastShapeFile> m_pFastShapeFile; // only in exclusive mode
    // The append writer added records since the set's spatial index was last built (closing
    // the writer deletes the index files); the next lower open mode builds it again.
    bool m_bAppendedUnindexed = false;
    CEntityCorrections* m_pEntityCorrections = nullptr; // not owned
    bool m_bChangedSinceDrawn = false;
    short m_nExclusiveOpenCount = 0;
    bool m_bLocalFolder = true;

    /// State of a copy into the sheet or of a coordinate update.
    struct CopyState
    {
        int operation = 0;                   // 0 none, 1 copy prepared, 2 coordinate update
        IDispatch* currentShape = nullptr;   // not owned
        IDispatch* reusableShape = nullptr;  // owned reference
        long reusableShapeType = 0;
        std::unique_ptr<CTTransform> transform;
        const CTCoordSys* oldSys = nullptr;  // not owned
        const CTCoordSys* newSys = nullptr;  // not owned
        bool transformNeeded = false;
        bool unitsDiffer = false;
        const CTExtents* clip = nullptr;     // not owned
    };
    CopyState m_Copy;
    std::unique_ptr<struct SheetCopyWork> m_pCopyWork; // while a copy runs

    // Z attribute names: short names of Z kinds 1, 2 and 4, then their long names.
    CString m_strZShortName1, m_strZShortName2, m_strZShortName4;
    CString m_strZName1, m_strZName2, m_strZName4;
    long m_nShapeType = 0;  // a GeoCode, 0 none
    long m_nZType = 0;
    bool m_bGridFields = false;
    bool m_bOriginFields = false;
    bool m_bDataPtFields = false;
    bool m_bFaultDragField = false;
    bool m_bJustPtFields = false;
    long m_nLastDeleteCount = 0;
};
