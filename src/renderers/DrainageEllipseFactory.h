// CDrainageEllipseFactory: the ellipse layers of a set of wells, their computation from the
// project database and their drawing.
#pragma once

#include "renderers/DrainageEllipse.h"
#include "renderers/MapOverlay.h"

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"
#include "siblings/cobrant/MapSizeUnits.h"

#include <memory>
#include <vector>

class CArchive;
class CDC;
class CQuickTrans;
struct CDrawContext;
class CRect;
class CTCoordSys;
class CTTransform;
class CDrainageEllipseDataHelper;
class CDrainageEllipsePainter;


namespace Gdiplus {
struct PointF;
struct RectF;
} // namespace Gdiplus

class CDrainageEllipseFactory : public CObject, public CMapOverlay
{
    DECLARE_SERIAL(CDrainageEllipseFactory)
public:
    CDrainageEllipseFactory();
    CDrainageEllipseFactory(const CDrainageEllipseFactory& other);
    CDrainageEllipseFactory& operator=(const CDrainageEllipseFactory& other);
    ~CDrainageEllipseFactory() override;

    void InitializeFactory();
    void Copy(const CDrainageEllipseFactory& other);

    // --- Settings ----------------------------------------------------------------------------
    bool GetShowLegend() const { return m_bShowLegend; }
    void SetShowLegend(bool show) { m_bShowLegend = show; }
    double GetMapSize() const { return m_dMapSize; }
    void SetMapSize(double size) { m_dMapSize = size; }
    double GetMinSize() const { return m_dMinSize; }
    void SetMinSize(double size) { m_dMinSize = size; }
    mpMapSizeUnits GetMapUnits() const { return m_MapUnits; }
    bool GetDrawSmallerOnTop() const { return m_bDrawSmallerOnTop; }
    void SetDrawSmallerOnTop(bool value) { m_bDrawSmallerOnTop = value; }
    long GetTransparency() const { return m_lTransparency; }
    /// 0 to 100; other values are ignored.
    void SetTransparency(long value);
    bool GetIsDrawing() const { return m_bIsDrawing; }
    void SetIsDrawing(bool value) { m_bIsDrawing = value; }
    bool GetVirtualMode() const { return m_bVirtualMode; }
    void SetVirtualMode(bool value) { m_bVirtualMode = value; }
    bool GetStoreWellsDefault() const { return m_bStoreWellsDefault; }
    void SetStoreWellsDefault(bool value) { m_bStoreWellsDefault = value; }
    bool GetUpdated() const { return m_bUpdated; }
    CDrainageEllipsePostLocation* GetPostLocationPtr() { return &m_PostLocation; }
    void SetLayerPath(const CString& path) { m_strLayerPath = path; }
    const CString& GetLayerPath() const { return m_strLayerPath; }
    const CString& GetLayerName() const { return m_strLayerName; }
    void SetLayerName(const CString& name) { m_strLayerName = name; }
    /// The part of the layer path after its last backslash (or slash); the whole path when
    /// it holds none.
    CString GetActualLayerName() const;

    // --- Wells -----------------------------------------------------------------------------
    void SetListOfWells(const CStringArray& wells);
    void AppendListOfWells(const CStringArray& wells);
    void RemoveWell(const CString& id);
    void GetListOfWells(CStringArray& wells) const;
    INT_PTR GetWellsCount() const { return m_WellIDs.GetSize(); }

    // --- Layers ----------------------------------------------------------------------------
    int AddEllipseLayer(const CDrainageEllipseLayerDefinition& definition);
    /// Throw CInvalidArgException* for an index outside the layers.
    const CDrainageEllipseLayerDefinition& GetEllipseLayer(int index) const;
    CDrainageEllipseLayerDefinition& GetEllipseLayerRef(int index);
    int GetEllipseLayerCount() const { return static_cast<int>(m_Layers.size()); }
    void DeleteLayerDefinitions();
    void DeleteWellObjects();
    int GetRenderedEllipseCount() const;
    void UpdateWellLocation(const CString& id, double x, double y, double z, int index);

    void Serialize(CArchive& ar) override;

    // --- Computation -----------------------------------------------------------------------
    /// Recomputes the wells of every layer for the display system; sets updated.
    void Update(const CTCoordSys* display);
    bool UsesStrataledgerData() const;
    /// Writes the well-id file and fills a new well table with the factory's ids; table
    /// receives its name ("" when none could be made). Returns the file's path, "" when it
    /// could not be written.
    CString CreateWellFilter(CString& table);

    /// The shared data object: made on the first call with 0, deleted with non-zero.
    static CDrainageEllipseDataHelper* GetDataHelper(int destroy);
    static int GetInstanceCount() { return m_instanceCount; }

    // --- Drawing -----------------------------------------------------------------------------
    void Draw(CDC* dc, const CQuickTrans* trans, bool displayOwned, mpMapSizeUnits units) const;
    /// The same drawing into the context's device, through its transform and in its units.
    void Draw(const CDrawContext& context, bool displayOwned) const;
    void DrawLegend(CDC* dc, const CQuickTrans* trans) const;
    /// As the display's overlay: drawn while the drawing switch is on, the ellipses at their
    /// display-owned size when draw is set, then the legend when shown.
    bool IsOverlayShown() const override { return m_bIsDrawing; }
    void DrawOverlay(const CDrawContext& context, bool draw) const override;
    void DrawLegendEllipse(CDC* dc, const CDrainageEllipseLayerDefinition& definition, int& y) const;
    static int CompareDrainageArea(const void* a, const void* b);
    static Gdiplus::PointF* pointF(const POINT* points, Gdiplus::PointF* out, int count);
    static Gdiplus::RectF rectF(const CRect& rect);

protected:
    /// With a posting location, adds copies of well (not owned) at its perforations; 1 when
    /// any was added (well itself is then not kept), else 0.
    int AddWellAtPostingLocation(const CDrainageEllipseWell* well, CDrainageEllipseLayerDefinition* definition,
                                 const CTTransform& transform);
    void DrawOrdered(CDC* dc, const CQuickTrans* trans, bool displayOwned, mpMapSizeUnits units) const;

    /// The painter of one drawing onto dc, in the factory's transparency.
    virtual std::unique_ptr<CDrainageEllipsePainter> MakePainter(CDC& dc) const;

private:
    void DrawEllipse(CDrainageEllipsePainter& painter, const CDrainageEllipseWell& well, const CQuickTrans* trans,
                     mpMapSizeUnits units, bool pageUnits) const;
    /// The folder of the well-id file: the layer's own folder (absolute while checked out,
    /// else inside the project).
    CString WellFileFolder() const;

    bool m_bShowLegend = true;
    double m_dMapSize = 700.0;
    double m_dMinSize = 100.0;
    mpMapSizeUnits m_MapUnits = static_cast<mpMapSizeUnits>(71);
    bool m_bStoreWellsDefault = false;
    CStringArray m_WellIDs;
    CString m_strLayerPath;
    CString m_strLayerName = "DrainageEllipseWells";
    bool m_bDrawSmallerOnTop = false;
    long m_lTransparency = 0;
    std::vector<std::unique_ptr<CDrainageEllipseLayerDefinition>> m_Layers;
    bool m_bIsDrawing = false;
    bool m_bUpdated = false;
    bool m_bVirtualMode = false;
    // The GDI+ state of one draw.
    CDrainageEllipsePostLocation m_PostLocation;

    static int m_instanceCount;
};
