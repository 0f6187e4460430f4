// The map display's point-tool strategies: the nearest-entity family (selected entities,
// target layers, snap, map tips) and the measuring family (offsets, distance, cumulative
// distance, angle). Each display holds one of each type in its strategy list.
#pragma once

#include "display/TrackingTypes.h"
#include "siblings/plenair/PointToolStrategy.h"
#include "tools/SearchTargets.h"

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

/// Nearest segment, node or resize handle over a list of entities. The search itself is not
/// done yet: a calculation finds nothing (status 0).
class CPTSMVEntities : public CPTSRadius
{
public:
    CPTSMVEntities(CMapDisplay* display, WORD type, UINT radius);
    void SetSnapMode(SnapMode mode) { m_SnapMode = mode; }
    SnapMode GetSnapMode() const { return m_SnapMode; }
    CMapDisplay* GetDisplay() const { return m_pDisplay; }
    /// The index of the result, -1 when none.
    DWORD GetIndex() const { return m_dwIndex; }
    void ResetCurrentPointStatus() override;

private:
    CMapDisplay* m_pDisplay = nullptr;
    SnapMode m_SnapMode = snapOff;
    DWORD m_dwIndex = static_cast<DWORD>(-1);
};

/// Type 2: the nearest among the display's selected entities.
class CPTSMVSelEntity : public CPTSMVEntities
{
public:
    explicit CPTSMVSelEntity(CMapDisplay* display, WORD type = PTSType::SelEntity, UINT radius = 8);
    void Init() override;
};

/// Type 3: as type 2, then the entities of the target layers.
class CPTSMVUnSelEntity : public CPTSMVSelEntity
{
public:
    explicit CPTSMVUnSelEntity(CMapDisplay* display, WORD type = PTSType::UnSelEntity, UINT radius = 8);
    const CSearchTargetLayers& GetTargets() const { return m_Targets; }
    void SetTargets(const CSearchTargetLayers& targets) { m_Targets = targets; }
    bool HasTargets() const { return m_Targets.HasTargetEntities(); }

private:
    CSearchTargetLayers m_Targets;
};

/// Type 5: the snap point. Active only with a snap mode and a target type.
class CPTSMVSnap : public CPTSMVUnSelEntity
{
public:
    explicit CPTSMVSnap(CMapDisplay* display) : CPTSMVUnSelEntity(display, PTSType::Snap, 10) {}
    bool GetActive() const override;
};

/// Type 11: the entity under a resting cursor, for map tips; its tip window's parent.
class CPTSMVMapTip : public CPTSMVUnSelEntity
{
public:
    explicit CPTSMVMapTip(CMapDisplay* display) : CPTSMVUnSelEntity(display, PTSType::MapTip, 8) {}
    void SetParentWnd(CWnd* parent) { m_pParentWnd = parent; }
    CWnd* GetParentWnd() const { return m_pParentWnd; }

private:
    CWnd* m_pParentWnd = nullptr;
};

/// Base of the measuring strategies (types 7 to 10): the value measured from the anchor, in
/// map units (degrees for the angle). Not measured yet: the value stays 0.
class CPTSMVMapPoints : public CPointToolStrategy
{
public:
    CPTSMVMapPoints(CMapDisplay* display, WORD type);
    CMapDisplay* GetDisplay() const { return m_pDisplay; }
    double GetValue() const { return m_dValue; }
    void Init() override;

protected:
    void SetValue(double value) { m_dValue = value; }

private:
    CMapDisplay* m_pDisplay = nullptr;
    double m_dValue = 0.0;
};

class CPTSMVOffsets : public CPTSMVMapPoints
{
public:
    explicit CPTSMVOffsets(CMapDisplay* display) : CPTSMVMapPoints(display, PTSType::Offsets) {}
};

class CPTSMVDistance : public CPTSMVMapPoints
{
public:
    explicit CPTSMVDistance(CMapDisplay* display) : CPTSMVMapPoints(display, PTSType::Distance) {}
};

class CPTSMVCumulative : public CPTSMVMapPoints
{
public:
    explicit CPTSMVCumulative(CMapDisplay* display) : CPTSMVMapPoints(display, PTSType::Cumulative) {}
};

class CPTSMVAngle : public CPTSMVMapPoints
{
public:
    explicit CPTSMVAngle(CMapDisplay* display) : CPTSMVMapPoints(display, PTSType::Angle) {}
};
