// Entity descriptions: one entity type with its geometry, attribute tables, visibility
// conditions and render descriptions.
#pragma once

#include "platform/com/Unknown.h"

#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/entivel/ScaleDependent.h"
#include "siblings/entivel/SymbolDesc.h"
#include "siblings/entivel/TableDesc.h"

#include <map>
#include <memory>
#include <vector>

class CArchive;
class CEntitySymDesc;
class CMapScale;
class CRenderPostedImage;
class CTExtents;

/// Traits of an entity type, kept per type in the catalogue and answered by the static tests
/// of CEntityDesc.
enum EntityTypeTraits : DWORD
{
    etClosed = 0x0001,            ///< shapes of the type are closed rings
    etCorrected = 0x0002,         ///< users' corrections (moves, resizes) of single entities are kept
    etUnique = 0x0004,            ///< at most one entity of the type per layer
    etMultiSheet = 0x0008,        ///< a layer may hold several object groups of the type
    etSearchable = 0x0010,        ///< found by distance and shape searches
    etResize = 0x0020,            ///< entities are resized through handles
    etFixedAspect = 0x0040,       ///< resizing keeps the aspect ratio
    etEditableNodes = 0x0080,     ///< nodes may be moved, erased and broken
    etDisplayableNodes = 0x0100,  ///< nodes are drawn when selected
    etSnapTarget = 0x0200,        ///< a valid target for snapping
    etNodesFromDesc = 0x0400,     ///< node geometry follows settings of the description
    etNoTypeChange = 0x0800,      ///< entities cannot change to or from the type
    etMultiPart = 0x1000,         ///< entities may have several parts
};

/// One entity type. Owned by whoever made or copied it; released with Delete.
class CEntityDesc
{
public:
    CEntityDesc() = default;
    CEntityDesc(DWORD typeKey, const char* name, const char* description, int geometry);
    CEntityDesc(const CEntityDesc& other);
    CEntityDesc& operator=(const CEntityDesc& other);
    virtual ~CEntityDesc();

    /// Deletes a description made by this library.
    virtual void Delete() { delete this; }
    /// A copy; the caller owns it.
    [[nodiscard]] virtual CEntityDesc* CopyVirtual() const { return new CEntityDesc(*this); }

    /// The description's automation object (read-only members TypeKey, Name, Description,
    /// GeometryType, ZType, FieldCount and FieldName), made on first use; with addRef the
    /// caller holds a reference and releases it. The object outlives the description only as
    /// an empty shell whose members fail.
    LPDISPATCH GetIDispatch(BOOL addRef) const;

    // --- Identity ------------------------------------------------------------
    DWORD GetTypeKey() const { return m_TypeKey; }
    void SetTypeKey(DWORD key) { m_TypeKey = key; }
    CString GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }
    CString GetDescription() const { return m_strDescription; }
    void SetDescription(const char* text) { m_strDescription = text; }
    /// The ArcSDE connection settings of a group whose records live on an ArcSDE server; null
    /// for every other group. Owned by the description; copies carry their own.
    CSDEConnectionInfo* GetSDEConnectionInfo() const { return m_pSDEConnectionInfo.get(); }
    void SetSDEConnectionInfo(const CSDEConnectionInfo* settings)
    {
        m_pSDEConnectionInfo = settings ? std::make_unique<CSDEConnectionInfo>(*settings) : nullptr;
    }
    /// mpGeometryTypes code.
    int GetGeometryType() const { return m_nGeometry; }
    void SetGeometryType(int geometry) { m_nGeometry = geometry; }
    /// mpZTypes code.
    int GetZType() const { return m_nZType; }
    void SetZType(int type) { m_nZType = type; }
    /// Long name of the Z attribute of kind 1, 2 or 4; empty when none.
    CString GetZName(int kind) const;
    void SetZName(int kind, const char* name);
    /// Traits of this description (copied from the catalogue when made from it).
    DWORD GetTraits() const { return m_dwTraits; }
    void SetTraits(DWORD traits) { m_dwTraits = traits; }

    // --- Tables --------------------------------------------------------------
    /// The object (attribute) table; null when the type has none. Owned by the description.
    const CTableDesc* GetTableDesc() const { return m_pObjectTable.get(); }
    CTableDesc* GetTableDesc() { return m_pObjectTable.get(); }
    /// Replaces the object table (the description takes ownership; null removes it).
    void SetTableDesc(CTableDesc* table) { m_pObjectTable.reset(table); }
    /// The table of node attributes; null when nodes carry no fields.
    const CTableDesc* GetNodeTableDesc() const { return m_pNodeTable.get(); }
    void SetNodeTableDesc(CTableDesc* table) { m_pNodeTable.reset(table); }
    /// The column name of the field whose long name (or, with flag non-zero, column name) is
    /// given, ignoring case; empty when the object table has no such field.
    CString GetShortAttributeName(const char* longName, int flag = 1) const;
    /// Long names of the object table's fields, in field order.
    std::vector<CString> GetFieldLongNameList() const;
    /// Takes field layout from a table read from a store: fields missing from the table are
    /// dropped, new fields appended, changed types or widths taken. True when anything changed.
    bool UpdateFieldsFromTableDesc(const CTableDesc& table);
    /// Whether entities have a measure value per node; gives the node field holding it.
    bool GetMeasureInfo(CString& fieldName) const;
    void SetMeasureInfo(bool hasMeasure, const char* fieldName);

    // --- Render descriptions -------------------------------------------------
    int GetRenderDescCount() const { return static_cast<int>(m_RenderDescs.size()); }
    /// The render description at index, null outside the list. Not owned.
    const CSymbolDesc* GetRenderDesc(int index) const;
    CSymbolDesc* GetRenderDesc(int index);
    /// The render description of the type, null when absent. Not owned.
    const CSymbolDesc* GetRenderDesc(mpRenderType type) const;
    CSymbolDesc* GetRenderDesc(mpRenderType type);
    /// Render type of the description at index; mpRenderNone outside the list.
    int GetRenderDescType(int index) const;
    /// Keeps a copy of desc, replacing the description of the same type or appending it.
    void SetRenderDesc(const CSymbolDesc& desc);
    /// Removes the description of the type; false when there was none.
    bool RemoveRenderDesc(int type);
    /// Adds a fresh description of the type (CSymbolDesc::Create) when there is none.
    void AddRendererSupport(int type);
    /// Switches the description of the type on or off; false when there is none.
    bool EnableRendering(int type, bool enable);
    /// Whether every attribute that an enabled render description draws by (a contour's Z
    /// column, the class-breaks and thematic fields, the pie wedges' fields) is a field of the
    /// object table (column or long name, any case). False, changing nothing, when one is
    /// missing. extents may be null: which attributes a description needs does not depend on
    /// the map it is drawn on.
    bool ValidateRenderingFields(const CTExtents* extents = nullptr) const;
    /// Gives a point, line or polygon type the render descriptions that draw by its attributes
    /// and that the user sets up later: a thematic description when the object table has a
    /// field, a class-breaks description when it has a number field. Each is added switched
    /// off and only when the type has none of its kind, so nothing drawn changes. Returns the
    /// number of descriptions added.
    int AddDynamicRenderingDescriptors();

    /// The symbol of the default render description (type 1); null without one. Not owned.
    const CEntitySymDesc* GetDefaultSymbol() const;
    CEntitySymDesc* GetDefaultSymbol();
    /// The posted-image render description (type 7); null without one. Not owned.
    const CRenderPostedImage* GetPostedImageRenderDesc() const;
    CRenderPostedImage* GetPostedImageRenderDesc();

    // --- Display settings ----------------------------------------------------
    CScaleDependent& GetScaleDependent() { return m_Vis; }
    const CScaleDependent& GetScaleDependent() const { return m_Vis; }
    BOOL IsEntityVisible(double scale) const { return m_Vis.IsLayerVisible(scale); }
    BOOL IsTextVisible(double scale) const { return m_Vis.IsTextVisible(scale); }
    /// Visibility setters (value first, then the mpDisplayScale kind); 0 when refused.
    BOOL SetMinVisibleParms(double value, int kind) { return m_Vis.SetMinVisParms(kind, value); }
    BOOL SetMaxVisibleParms(double value, int kind) { return m_Vis.SetMaxVisParms(kind, value); }
    BOOL SetMinTextVisibleParms(double value, int kind) { return m_Vis.SetMinTextVisParms(kind, value); }
    BOOL SetMaxTextVisibleParms(double value, int kind) { return m_Vis.SetMaxTextVisParms(kind, value); }
    void RemoveMinVisibleCond() { m_Vis.RemoveMinVisCond(); }
    void RemoveMaxVisibleCond() { m_Vis.RemoveMaxVisCond(); }
    void RemoveMinTextVisibleCond() { m_Vis.RemoveMinTextCond(); }
    void RemoveMaxTextVisibleCond() { m_Vis.RemoveMaxTextCond(); }
    /// The entity flag handed to the renderer components (meaning is the description's own);
    /// not stored with the description.
    BOOL GetEntityFlag() const { return m_bEntityFlag; }
    void SetEntityFlag(BOOL flag) { m_bEntityFlag = flag ? TRUE : FALSE; }
    BOOL IsMapTipOn() const { return m_bMapTip; }
    void SetMapTipStatus(BOOL on) { m_bMapTip = on ? TRUE : FALSE; }
    /// The search switch: entities of this description take part in searches.
    BOOL IsSearchOn() const { return m_bSearch; }
    void SetSearchStatus(BOOL on) { m_bSearch = on ? TRUE : FALSE; }
    bool DrawBehind() const { return m_bDrawBehind; }
    /// The display switch: 0 hides the type's entities at every scale. Not part of the
    /// record: a description made or read afresh is shown.
    int GetVisibleSwitch() const { return m_nVisibleSwitch; }
    void SetVisibleSwitch(int on) { m_nVisibleSwitch = on; }
    void SetDrawBehind(bool behind) { m_bDrawBehind = behind; }
    /// The mark that entities of the type may carry their own colour ("CustomClr"). It is not
    /// part of the record: a description made or read afresh says they may, until a pass
    /// that removes the colours clears it.
    bool HasCustomColors() const { return m_bCustomColors; }
    void SetCustomColors(bool mayHave) { m_bCustomColors = mayHave; }

    /// One line per setting changed in newDesc that moves stored coordinates; empty when none.
    CString ChangesRequireGeometryUpdate(const CEntityDesc& newDesc) const;
    /// Fits the drawing sizes of a new type to the map it joins: each render description's
    /// size (CSymbolDesc::SetDefaultSize; the default symbol's size and unit) becomes a
    /// hundredth of the shorter side of extents, in the unit of the extents' system.
    /// projectPath names the project the type joins; the sizes depend only on extents. False,
    /// changing nothing, when extents are not set or enclose no area.
    bool CalculateDefaultSizes(const char* projectPath, const CTExtents& extents);
    /// Default sizes for a project's map of extents: symbolUnits and symbolSize (a hundredth
    /// of the shorter side), mapSize with mapUnits (a twentieth: the size of charts posted
    /// at wells) and textHeight (a two-hundredth), all in the unit of the extents' system;
    /// scale takes that unit when it is a map length. Returns 0 when the outputs were set,
    /// 1 (outputs untouched) when extents are not set or enclose no area.
    static int GetDefaultSizeParameters(const char* projectPath, const CTExtents& extents, CMapScale& scale,
                                        int& symbolUnits, double& symbolSize, double& mapSize, double& textHeight,
                                        int& mapUnits);

    // --- Records -------------------------------------------------------------
    /// Writes or reads the description's own record.
    void Serialize(CArchive& ar);
    /// Reads a description record into a new description; the caller owns it. Throws the
    /// archive's exceptions on a damaged record.
    [[nodiscard]] static CEntityDesc* Load(CArchive& ar);

    /// Same key, texts, geometry, Z settings, tables, render descriptions and display settings.
    bool operator==(const CEntityDesc& other) const;
    bool operator!=(const CEntityDesc& other) const { return !(*this == other); }

    // --- Type tests (answered from the catalogue; false for unknown types) ---
    static DWORD GetTypeTraits(DWORD typeKey);
    static bool IsClosedType(DWORD typeKey) { return GetTypeTraits(typeKey) & etClosed; }
    static bool IsCorrectedType(DWORD typeKey) { return GetTypeTraits(typeKey) & etCorrected; }
    static bool IsUniqueType(DWORD typeKey) { return GetTypeTraits(typeKey) & etUnique; }
    static bool IsMultiSheetType(DWORD typeKey) { return GetTypeTraits(typeKey) & etMultiSheet; }
    static bool IsSearchableType(DWORD typeKey) { return GetTypeTraits(typeKey) & etSearchable; }
    static bool IsResizeType(DWORD typeKey) { return GetTypeTraits(typeKey) & etResize; }
    static bool IsFixedAspectRatioType(DWORD typeKey) { return GetTypeTraits(typeKey) & etFixedAspect; }
    static bool HasEditableNodes(DWORD typeKey) { return GetTypeTraits(typeKey) & etEditableNodes; }
    static bool HasDisplayableNodes(DWORD typeKey) { return GetTypeTraits(typeKey) & etDisplayableNodes; }
    static bool IsValidSnapTarget(DWORD typeKey) { return GetTypeTraits(typeKey) & etSnapTarget; }
    static bool TypeNodeGeometryDependsOnDescriptor(DWORD typeKey) { return GetTypeTraits(typeKey) & etNodesFromDesc; }
    static bool CanChangeType(DWORD typeKey) { return !(GetTypeTraits(typeKey) & etNoTypeChange); }
    /// Whether entities of one geometry can become entities of another: equal geometries,
    /// any geometry into a point, lines and polygons into each other (also their drawn forms).
    static bool GeometryCanTransform(int from, int to);
    /// Geometry stored as polygons (2, 5, 6, 7, 8).
    static bool IsPolygonGeometry(int geometry);
    /// Geometry stored as lines (1, 3, 4).
    static bool IsLineGeometry(int geometry);

private:
    DWORD m_TypeKey = 0;
    CString m_strName;
    CString m_strDescription;
    int m_nGeometry = mpPoint;
    int m_nZType = mpZNone;
    std::map<int, CString> m_ZNames;
    DWORD m_dwTraits = 0;
    std::unique_ptr<CTableDesc> m_pObjectTable;
    std::unique_ptr<CTableDesc> m_pNodeTable;
    std::vector<std::unique_ptr<CSymbolDesc>> m_RenderDescs;
    CScaleDependent m_Vis;
    BOOL m_bMapTip = FALSE;
    BOOL m_bEntityFlag = FALSE;
    BOOL m_bSearch = TRUE;
    bool m_bDrawBehind = false;
    int m_nVisibleSwitch = 1;
    bool m_bHasMeasure = false;
    CString m_strMeasureField;
    bool m_bCustomColors = true;
    std::unique_ptr<CSDEConnectionInfo> m_pSDEConnectionInfo;
    // Not copied: each description has its own automation object, held with one reference.
    mutable class CEntityDescAutomation* m_pAutomation = nullptr;
};

/// Name of a geometry code as users read it ("Point", "Line", "Polygon" ...).
CString MpGeometryTypeAsString(int geometry);
