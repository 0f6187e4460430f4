// The map display's point-tool strategies: the nearest-entity family (selected entities,
// target layers, snap, map tips) and the measuring family (offsets, distance, cumulative
// distance, angle). Each display holds one of each type in its strategy list.
#pragma once

#include "display/TrackingTypes.h"
#include "siblings/plenair/PointToolStrategy.h"
#include "siblings/trelloc/NearestResult.h"
#include "siblings/trelloc/SDO.h"
#include "tools/SearchTargets.h"

#include <memory>
#include <vector>

class CEntities;
class CEntity;
class CLyrDoc;
struct tagDPNT2D;

class CMapDisplay;
class CWnd;

/// Strategy types of the map display.
namespace PTSType {
inline constexpr WORD SelEntity = 2;
inline constexpr WORD UnSelEntity = 3;
inline constexpr WORD Snap = 5;
inline constexpr WORD Offsets = 7;
inline constexpr WORD Distance = 8;
inline constexpr WORD Cumulative = 9;
inline constexpr WORD Angle = 10;
inline constexpr WORD MapTip = 11;
inline constexpr WORD NodeSpacing = 12;
} // namespace PTSType

/// Status bits of the nearest-entity family.
namespace PTSStatus {
inline constexpr WORD FoundSelected = 0x0001;
inline constexpr WORD FoundTarget = 0x0002;
inline constexpr WORD Segment = 0x0004;
inline constexpr WORD Node = 0x0008;
inline constexpr WORD ResizeCursor = 0x00F0;
inline constexpr WORD NoSnapPoint = 0x0200;
inline constexpr WORD Snapped = 0x0400;
} // namespace PTSStatus

/// Sets a box-aligned text's anchor (node 0) aside (setAside true) or puts it back (false).
/// Setting aside removes node 0 and, when the first and last nodes were equal, replaces the
/// last node by a copy of the new first; putting back undoes that. The one node set aside is
/// held process-wide between the two calls.
void AdjustTextNodes(CEntity* entity, bool setAside);

/// Sets a text's anchor aside for a scope and puts it back on every way out.
class CTextNodesSetAside
{
public:
    explicit CTextNodesSetAside(CEntity* entity) : m_pEntity(entity) { AdjustTextNodes(m_pEntity, true); }
    ~CTextNodesSetAside() { AdjustTextNodes(m_pEntity, false); }
    CTextNodesSetAside(const CTextNodesSetAside&) = delete;
    CTextNodesSetAside& operator=(const CTextNodesSetAside&) = delete;

private:
    CEntity* m_pEntity;
};

/// Nearest segment, node or resize handle over a list of entities.
class CPTSMVEntities : public CPTSRadius
{
public:
    CPTSMVEntities(CMapDisplay* display, WORD type, UINT radius);
    void SetSnapMode(SnapMode mode) { m_SnapMode = mode; }
    SnapMode GetSnapMode() const { return m_SnapMode; }
    CMapDisplay* GetDisplay() const { return m_pDisplay; }
    void ResetCurrentPointStatus() override;

    /// Finds the nearest segment, node and resize handle of the listed entities to point (map
    /// units) within the squared tolerance. Filter bits: 1 only types with editable nodes, 2
    /// only valid snap targets, 4 no closed types. Snap mode 2 prefers the segment, other
    /// modes the node; ties keep the earlier entity. True when a segment or node was chosen.
    bool FindNearestSegmentAndPoint(const CEntities* entities, const CXYZPt& point, double tolerance, DWORD filter);

    /// The entity of the chosen result (an entity of the list searched), null when none.
    const CEntity* GetEntity() const { return m_pResultEntity; }
    /// The index of the result (segment or node), -1 when none.
    DWORD GetIndex() const { return m_dwIndex; }
    long GetSegmentIndex() const { return m_Nearest.m_nSegmentIndex; }
    long GetNodeIndex() const { return m_Nearest.m_nNodeIndex; }
    /// Pixel points of the nearest segment's foot and of the nearest node.
    CPoint GetPtNearestLine() const { return m_ptLine; }
    CPoint GetPtNearestNode() const { return m_ptNode; }
    CXYZPt GetPtNearestLineMap() const { return m_Nearest.m_SegmentPoint; }
    CXYZPt GetPtNearestNodeMap() const { return m_Nearest.m_NodePoint; }
    int GetResizeHandle() const { return m_Nearest.m_nHandleCode; }
    const CEntity* GetResizeEntity() const { return m_pResizeEntity; }
    tagDRECT GetResizeRect() const { return m_Nearest.m_HandleRect; }
    const CEntity* GetRotateEntity() const { return m_pRotateEntity; }
    /// The best results of the last search.
    const CNearestResult& GetNearest() const { return m_Nearest; }

protected:
    /// The earlier edition's search of one entity (the public search calls it there, and
    /// CEntity::FindNearest in the current edition; both follow the same rules). Distances are
    /// squared, -1.0 with index or code -1 (ULONG_MAX for the indices) meaning nothing found;
    /// points, rectangle and status are written only when something is recorded, the status
    /// only gains 0x100 (an ellipse's rotate handle). True when the node walk recorded a
    /// segment or a node, or the rotate handle was hit. filter is applied by the caller.
    bool FindNearestSegmentAndPoint(CEntity* entity, const CXYZPt& point, double tolerance, bool endsOnly,
                                    unsigned long& segment, double& segmentDistance, CXYZPt& segmentPoint,
                                    unsigned long& node, double& nodeDistance, CXYZPt& nodePoint,
                                    mpResizeHandle& handle, double& handleDistance, CXYZPt& handlePoint,
                                    tagDRECT& handleRect, unsigned short& cursor, unsigned short& status,
                                    unsigned long filter);
    /// The foot of the perpendicular from p on the line through a and b, written also when it
    /// lies outside the segment; 1 with the squared distance when it lies within, else 0 (and
    /// nothing written when a and b lie at the same x and y).
    static int FindPerpendicular(CXYZPt a, CXYZPt b, CXYZPt p, CXYZPt& foot, double& distance);
    /// The first of the rectangle's handles (4 corners, or 8 with the middles) strictly within
    /// the squared tolerance and nearer than handleDistance (unless that is -1.0): writes code,
    /// distance, point, outRect = rect and the handle's cursor bits, and returns true.
    static bool PointOverResizeHandle(const CXYZPt& point, int handles, mpResizeHandle& code, const tagDRECT& rect,
                                      double& handleDistance, CXYZPt& handlePoint, tagDRECT& outRect,
                                      unsigned short& cursor, double tolerance);
    /// As PointOverResizeHandle for rect rotated by degrees about centre: the handle point is
    /// the rotated one, the rectangle and the cursor bits those of the unrotated handle.
    static bool PointOverResizeHandleRotated(const CXYZPt& point, int handles, mpResizeHandle& code,
                                             const tagDRECT& rect, double& handleDistance, CXYZPt& handlePoint,
                                             tagDRECT& outRect, unsigned short& cursor, double tolerance,
                                             int degrees, SDOPt centre);

    void ResetNearestSegmentAndPoint();
    /// The status word the search built.
    WORD GetBuiltStatus() const { return m_wBuilt; }
    void SetIndex(DWORD index) { m_dwIndex = index; }

private:
    // The per-entity search into r (the entity's node list is as it was when it returns).
    void SearchEntity(CEntity* entity, const CXYZPt& point, double tolerance, bool endsOnly, DWORD filter,
                      CNearestResult& r);

    CMapDisplay* m_pDisplay = nullptr;
    SnapMode m_SnapMode = snapOff;
    DWORD m_dwIndex = static_cast<DWORD>(-1);
    CNearestResult m_Nearest;
    CPoint m_ptLine{0, 0};
    CPoint m_ptNode{0, 0};
    const CEntity* m_pSegmentEntity = nullptr;
    const CEntity* m_pNodeEntity = nullptr;
    const CEntity* m_pResizeEntity = nullptr;
    const CEntity* m_pRotateEntity = nullptr;
    const CEntity* m_pResultEntity = nullptr;
    WORD m_wBuilt = 0;
};

/// Type 2: the nearest among the display's selected entities.
class CPTSMVSelEntity : public CPTSMVEntities
{
public:
    explicit CPTSMVSelEntity(CMapDisplay* display, WORD type = PTSType::SelEntity, UINT radius = 8);
    void Init() override;
    void CalcCurrentPointStatus(DWORD filter) override;
    void StartMovement(const CPoint& point) override;
    void EndMovement(const CPoint& point) override;
    void DoMovement(const CPoint& point) override;

    /// Keeps copies of the parallel tables of type keys and flags (null types: none).
    virtual void SetEntityRestrictions(const DWORD* types, const DWORD* flags, DWORD count);
    /// True when the type is restricted for flag (see the table Init installs).
    virtual bool GetEntityTypeRestricted(DWORD type, DWORD flag, UINT count) const;
    /// A copy of the selected entity found (caller owns it), null when none.
    [[nodiscard]] virtual CEntity* GetNewEntity() const;

    /// The selected entity the last calculation found (an entry of the selection), null when none.
    const CEntity* GetSelEntity() const { return m_pSelEntity; }
    const CString& GetWellPadName() const { return m_strWellPadName; }

protected:
    /// Restrictions that depend on more than the type: several well pads, and proposed wells.
    bool CheckSpecialRestrictions(DWORD type, DWORD flag, UINT count) const;
    void SetSelEntity(const CEntity* entity) { m_pSelEntity = entity; }
    /// The current point in map units, z unset; false when it cannot be converted.
    bool CurrentMapPoint(CXYZPt& point) const;

private:
    std::vector<DWORD> m_RestrictedTypes;
    std::vector<DWORD> m_RestrictedFlags;
    const CEntity* m_pSelEntity = nullptr;
    CString m_strWellPadName;
};

/// Type 3: as type 2, then the entities of the target layers.
class CPTSMVUnSelEntity : public CPTSMVSelEntity
{
public:
    explicit CPTSMVUnSelEntity(CMapDisplay* display, WORD type = PTSType::UnSelEntity, UINT radius = 8);
    CPTSMVUnSelEntity(const CPTSMVUnSelEntity& other);
    CPTSMVUnSelEntity& operator=(const CPTSMVUnSelEntity& other);
    ~CPTSMVUnSelEntity() override;

    void CalcCurrentPointStatus(DWORD filter) override;
    [[nodiscard]] CEntity* GetNewEntity() const override;
    /// Appends to out the entities of every visible target layer's target types within
    /// distance (map units) of point; returns how many.
    virtual long SearchEntities(const CXYZPt& point, double distance, CEntities& out);

    /// The copy of the target-layer entity found by the last calculation (owned), null when none.
    const CEntity* GetTargetEntity() const { return m_pTargetEntity.get(); }

    const CSearchTargetLayers& GetTargets() const { return m_Targets; }
    void SetTargets(const CSearchTargetLayers& targets) { m_Targets = targets; }
    bool HasTargets() const { return m_Targets.HasTargetEntities(); }
    void AddTargetLayer(const CLyrDoc* document, const DWORD* types, UINT count);
    void AddTarget(const CLyrDoc* document, DWORD type);
    void RemoveTargetLayer(const CLyrDoc* document);
    bool IsTarget(const CLyrDoc* document, DWORD type) const;
    bool GetTargetEntities(const CLyrDoc* document, std::vector<DWORD>& types) const;
    bool GetTargetEntities(const CString& layerName, std::vector<DWORD>& types) const;

private:
    CSearchTargetLayer* FindEntry(const CLyrDoc* document) const;

    std::unique_ptr<CEntity> m_pTargetEntity;
    CSearchTargetLayers m_Targets;
};

/// Type 5: the snap point. Active only with a snap mode and a target type.
class CPTSMVSnap : public CPTSMVUnSelEntity
{
public:
    explicit CPTSMVSnap(CMapDisplay* display);
    bool GetActive() const override;
    void CalcCurrentPointStatus(DWORD filter) override;
    /// X and Y of the snap point, z unset.
    void GetCurrentMapPoint(CXYZPt& point) const;

private:
    CXYZPt m_SnapPoint;
};

/// Base of the measuring strategies (types 7 to 10): the current point measured against the
/// anchor, in map units (degrees for the angle). Always active; the status word stays 0.
class CPTSMVMapPoints : public CPointToolStrategy
{
public:
    CPTSMVMapPoints(const CMapDisplay* display, WORD type);
    const CMapDisplay* GetDisplay() const { return m_pDisplay; }
    void Init() override;
    void StartMovement(const CPoint& point) override;
    void EndMovement(const CPoint& point) override;

protected:
    /// True when an anchor is set (neither coordinate -1).
    bool HasAnchor() const;
    /// The map position of a pixel point; false when it cannot be converted.
    bool ToMap(const CPoint& pixel, double& x, double& y) const;
    /// The straight map distance from the anchor to the current point, 0 without an anchor.
    double MapDistance() const;

private:
    const CMapDisplay* m_pDisplay = nullptr;
};

/// Type 7: X and Y offsets of the current point from the anchor.
class CPTSMVOffsets : public CPTSMVMapPoints
{
public:
    explicit CPTSMVOffsets(const CMapDisplay* display) : CPTSMVMapPoints(display, PTSType::Offsets) {}
    void CalcCurrentPointStatus(DWORD filter) override;
    /// Current minus anchor in map units; (0, 0) without an anchor.
    void GetCurrentPointOffsets(tagDPNT2D* out) const;
};

/// Type 8: the straight distance from the anchor.
class CPTSMVDistance : public CPTSMVMapPoints
{
public:
    explicit CPTSMVDistance(const CMapDisplay* display, WORD type = PTSType::Distance)
        : CPTSMVMapPoints(display, type)
    {
    }
    void CalcCurrentPointStatus(DWORD filter) override;
    double GetDistance() const { return m_dDistance; }

protected:
    void SetDistance(double distance) { m_dDistance = distance; }

private:
    double m_dDistance = 0.0;
};

/// Type 9: the legs clicked so far plus the running leg.
class CPTSMVCumulative : public CPTSMVDistance
{
public:
    explicit CPTSMVCumulative(const CMapDisplay* display) : CPTSMVDistance(display, PTSType::Cumulative) {}
    void Init() override;
    void CalcCurrentPointStatus(DWORD filter) override;
    /// Each click ends a leg: the leg from the anchor to the current point is added.
    void StartMovement(const CPoint& point) override;
    double GetCumDistance() const { return m_dTotal; }

private:
    double m_dSum = 0.0;
    double m_dTotal = 0.0;
};

/// Type 10: the angle of the anchor-to-current line against the horizontal, 0 to 90 degrees.
class CPTSMVAngle : public CPTSMVMapPoints
{
public:
    explicit CPTSMVAngle(const CMapDisplay* display) : CPTSMVMapPoints(display, PTSType::Angle) {}
    void CalcCurrentPointStatus(DWORD filter) override;
    double GetAngle() const { return m_dAngle; }

private:
    double m_dAngle = 0.0;
};
