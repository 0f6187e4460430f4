// CPieFactory: the definition of a conditional pie layer (wedges, drawing options, a well
// filter, an automatic wedge field), the SQL that finds the wells of each wedge, the pies built
// from it, and their drawing and legend.
#pragma once

#include "renderers/MapOverlay.h"
#include "renderers/PieQueryBuilder.h"
#include "renderers/PieWedge.h"

#include "frame/ProcessObjects.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"
#include "siblings/cobrant/MapSizeUnits.h"

class CArchive;
class CConditionalPieList;
class CDC;
class CEntities;
class CPieFactory;
class CORVTemporaryUWITable;
class CQuickTrans;
struct CDrawContext;
class CRect;
class CTCoordSys;
class CDatabase;

/// The pies of a display over its map: the display's pie definition and its computed pies
/// (neither owned), drawn at least at the minimum size, with the legend when shown.
class CPieOverlay : public CMapOverlay
{
public:
    CPieOverlay(const CPieFactory& factory, const CConditionalPieList* pies) : m_factory(factory), m_pPies(pies) {}
    bool IsOverlayShown() const override { return true; }
    void DrawOverlay(const CDrawContext& context, bool draw) const override;

private:
    const CPieFactory& m_factory;
    const CConditionalPieList* m_pPies;
};

class CPieFactory : public CObject
{
    DECLARE_SERIAL(CPieFactory)
public:
    CPieFactory();
    /// Copies the settings and the wedges; the copy opens its own queries.
    CPieFactory(const CPieFactory& other) = default;
    CPieFactory& operator=(const CPieFactory& other) = default;
    ~CPieFactory() override = default;

    // --- Settings ----------------------------------------------------------------------------
    void ShowPies(bool show) { m_bShowPies = show; }
    bool ArePiesShowing() const { return m_bShowPies; }
    void SetShowLegend(bool show) { m_bShowLegend = show; }
    bool GetShowLegend() const { return m_bShowLegend; }
    void SetFilter(CString filter) { m_strFilter = filter; }
    CString GetFilter() const { return m_strFilter; }
    void SetConstantAngle(bool on) { m_bConstantAngle = on; }
    bool GetConstantAngle() const { return m_bConstantAngle; }
    void SetDonuts(bool on) { m_bDonuts = on; }
    bool GetDonuts() const { return m_bDonuts; }
    void SetMapSize(double size) { m_dMapSize = size; }
    double GetMapSize() const { return m_dMapSize; }
    void SetMinSize(double size) { m_dMinSize = size; }
    double GetMinSize() const { return m_dMinSize; }
    mpMapSizeUnits GetMapUnits() const { return m_eMapUnits; }
    /// Percent of see-through of the wedge fill, kept within 0 to 100.
    void SetTransparency(LONG percent);
    LONG GetTransparency() const { return m_nTransparency; }
    const CWedgeInfoList* GetWedgeInfoList() const { return &m_WedgeInfoList; }
    /// Appends a wedge; the list takes ownership.
    void AddWedge(CWedgeInfo* wedge) { m_WedgeInfoList.AddTail(wedge); }
    void DeleteAllWedges() { m_WedgeInfoList.DeleteAll(); }
    int GetNumWedges() const { return static_cast<int>(m_WedgeInfoList.GetCount()); }
    void SetAutoFieldSerializedName(const char* label) { m_strAutoFieldSerializedName = label ? label : ""; }
    CString GetAutoFieldSerializedName() const { return m_strAutoFieldSerializedName; }
    /// The abbreviation of the map units.
    CString GetMapUnitsAbbrev() const;

    /// Pie-definition record, version 8; older versions are read.
    void Serialize(CArchive& ar) override;
    /// True when other selects other wells: the wedges or the filter differ.
    bool ChangesRequireRequery(const CPieFactory& other) const;
    /// The field of label's column ("" for none). The table is not used.
    CString GetAliasField(const char* table, const char* label) const;
    /// The alias the data factory's field aliases give for a table and field; "" when none.
    CString GetFieldAlias(const char* table, const char* field);

    // --- Small helpers ------------------------------------------------------------------------
    /// Angle of point about the pie's centre in degrees, clockwise from 12 o'clock; 0 at the centre.
    float GetPieAngle(const CRect& pie, const POINT* point) const;
    /// +1 when window and viewport extents point the same way vertically, else -1.
    static int GetYFlip(CDC* dc);
    /// Rounds halves away from zero.
    static int RoundToInt(double value);
    /// Empties list and appends each piece of text that ends with separator; returns the count.
    static int SplitDelimList(const char* text, char separator, CStringList& list);

    // --- Statements ---------------------------------------------------------------------------
    static CString GetSQL(const CString& label, bool notPresent);
    static CString GetSpecialFilter(const CString& label, const CString& op, const CString& value);
    static CString GetGreaterThanLessThanFilter(const CString& label, const CString& op, const CString& value);
    static CString GetSpecialFilter2(const CString& label, const CString& op, const CString& value);
    /// Adds the area-of-interest clause (when the project has an area of interest) to query:
    /// with where when noWhere, else and; in front of "group by" (any case) when grouped and
    /// the query has one, else at its end.
    void AddAOI(CString& query, bool noWhere, bool grouped) const;
    /// The well-filter clause of m_strFilter run into table; "" (reported) when unusable.
    CString GetFilterQuery(CORVTemporaryUWITable* table) const;
    /// Refreshes the pick depths once per process (again after a failure).
    static void UpdateAllPickTVDs();
    /// The attribute names of a zone, each followed by "\n".
    CString GetAttributeList(const char* zone) const;
    bool ParseFilter(CString& value, CString& op, const CString& label) const;
    CString GetProportionalSpecialFilter(const CString& label, const CString& op, const CString& value, bool notPresent,
                                         const CString& op2, const CString& value2) const;
    CString GetProportionalGreaterThanLessThanFilter(const CString& label, const CString& op, const CString& value,
                                                     bool notPresent, const CString& op2, const CString& value2) const;
    CString QuerySingleValue(CDatabase* db) const;

    // --- Highlights ---------------------------------------------------------------------------
    void CreateHighlights(CString query, CEntities& entities);
    void GetZones(CEntities& e);
    void GetProduction(CEntities& e);
    void GetDeviationSurvey(CEntities& e);
    void GetCompletions(CEntities& e);
    void GetPerforations(CEntities& e);
    void GetTops(CEntities& e);
    void GetVelocitySurveys(CEntities& e);
    void GetFaults(CEntities& e);
    void GetIPs(CEntities& e);
    void GetCores(CEntities& e);
    void GetDSTs(CEntities& e);
    void GetProductionTests(CEntities& e);
    void GetLogs(CEntities& e);
    void GetRasterLogs(CEntities& e);
    void GetMicroseismic(CEntities& e);
    void GetWellsWithSubsequentWork(CEntities& e);
    void GetWorkovers(CEntities& e);
    void GetSidetracks(CEntities& e);
    void GetProposed(CEntities& e);

    // --- Pies -----------------------------------------------------------------------------------
    /// Appends the pies of the wells that meet the wedges to list, placed in display.
    void CreatePies(CConditionalPieList* list, const CTCoordSys& display);
    /// The values a wedge of label may take, each followed by "\n".
    CString FillSpyListSer(const char* label);
    /// The same for the column of that alias.
    CString FillSpyList(const char* alias);
    /// Appends one wedge per database value of label.
    void AddFieldWedges(const char* label);

    // --- Drawing --------------------------------------------------------------------------------
    /// Draws the pies of list through trans; minSize raises small pies to the minimum size.
    void Draw(const CConditionalPieList* list, CDC* dc, const CQuickTrans* trans, bool minSize, mpMapSizeUnits units) const;
    /// The same drawing into the context's device, through its transform and in its units.
    void Draw(const CConditionalPieList* list, const CDrawContext& context, bool minSize) const;
    /// One wedge drawn on its own, with a painter made for it; 0 without a context.
    int DrawWedge(CDC* dc, int x, int y, DWORD color, int start, int sweep, int radius) const;
    /// Draws the legend in the lower left corner of trans's device rectangle.
    void DrawLegend(CDC* dc, const CQuickTrans* trans) const;
    void RenderLegendWedge(CDC* dc, const CWedgeInfo* wedge, int y, int h, int half) const;

    // Process-wide state, made on first use; CProcessObjects::DestroyAll resets it.
    /// The columns a wedge may name, filled by the first definition made.
    static CProcessObject<CColumnMap, ProcessObjectRank::Caches> m_ColumnMap;
    /// Whether the last tops wedge's formation is aliased (set per wedge by CreatePies).
    static CProcessObject<bool, ProcessObjectRank::Caches> m_bIsAliased;
    static CProcessObject<CString, ProcessObjectRank::Caches> m_strSource;
    /// The pie painters alive that hold GDI+ graphics.
    static CProcessObject<int, ProcessObjectRank::Caches> nRef;

protected:
    /// Draws the legend lines, the first wedge on top, lines h + half apart from y 0 up.
    void RenderLegend(CDC* dc, int h, int half) const;

private:
    static void FillColumnMap();

    bool m_bShowPies = true;
    bool m_bShowLegend = true;
    CString m_strFilter;
    bool m_bConstantAngle = true;
    bool m_bDonuts = true;
    double m_dMapSize = 700.0;
    double m_dMinSize = 100.0;
    mpMapSizeUnits m_eMapUnits = static_cast<mpMapSizeUnits>(71);
    CWedgeInfoList m_WedgeInfoList;
    CPieQueryBuilder m_QueryBuilder;
    LONG m_nTransparency = 0;
    CString m_strAutoFieldSerializedName;
};
