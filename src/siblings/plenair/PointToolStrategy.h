// The frame's point-tool strategies: the base that turns the pixel point under a tool's mouse
// into a status word, the base with a radius, and the node-spacing strategy of freehand input.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/win/WinTypes.h"

class CTXYZPts;

/// A point-tool strategy. One object per type is shared by a display and all its tools; the
/// tools move it along with the mouse and test its status word.
class CPointToolStrategy
{
public:
    explicit CPointToolStrategy(WORD type = 0) : m_wType(type) {}
    CPointToolStrategy(const CPointToolStrategy&) = default;
    CPointToolStrategy& operator=(const CPointToolStrategy&) = default;
    virtual ~CPointToolStrategy() = default;

    /// Back to the state of a new strategy: inactive, no anchor, status 0.
    virtual void Init();
    /// Judges the current point and sets the status word. The base judges nothing.
    virtual void CalcCurrentPointStatus(DWORD filter) {}
    /// A movement starts at point: anchor and current point become point.
    virtual void StartMovement(const CPoint& point);
    /// The movement ends at point: the current point becomes point.
    virtual void EndMovement(const CPoint& point);
    /// The mouse moved to point during a movement.
    virtual void DoMovement(const CPoint& point);
    /// The anchor, (-1, -1) when none.
    virtual CPoint GetAnchorPoint() const { return m_ptAnchor; }
    virtual void SetAnchorPoint(const CPoint& point) { m_ptAnchor = point; }
    virtual CPoint GetCurrentPoint() const { return m_ptCurrent; }
    virtual void SetCurrentPoint(const CPoint& point) { m_ptCurrent = point; }
    virtual bool GetActive() const { return m_bActive; }
    virtual WORD GetType() const { return m_wType; }
    /// Status word 0 and the status point (0, 0).
    virtual void ResetCurrentPointStatus();
    virtual void SetType(WORD type) { m_wType = type; }
    virtual void SetActive(bool active) { m_bActive = active; }

    /// True when every bit of bits is set in the status word.
    bool StatusHasAll(WORD bits) const { return (m_wStatus & bits) == bits; }
    WORD GetStatus() const { return m_wStatus; }
    /// The point the last calculation judged (pixels).
    CPoint GetStatusPoint() const { return m_ptStatus; }

protected:
    void SetStatus(WORD status) { m_wStatus = status; }
    void SetStatusPoint(const CPoint& point) { m_ptStatus = point; }

private:
    WORD m_wType = 0;
    WORD m_wStatus = 0;
    bool m_bActive = false;
    CPoint m_ptStatus{0, 0};
    CPoint m_ptAnchor{-1, -1};
    CPoint m_ptCurrent{0, 0};
};

/// A strategy that looks within a radius (pixels) of the current point.
class CPTSRadius : public CPointToolStrategy
{
public:
    explicit CPTSRadius(WORD type = 0, UINT radius = 0) : CPointToolStrategy(type), m_nRadius(radius) {}
    virtual UINT GetRadius() const { return m_nRadius; }
    virtual void SetRadius(UINT pixels) { m_nRadius = pixels; }

private:
    UINT m_nRadius = 0;
};

/// The node spacing of freehand input (type 12). The radius is the node spacing: the least
/// distance in pixels between two nodes the pencil takes.
///
/// Movement: StartMovement makes the strategy active with the start point of the shape as
/// its status point and as the anchor (the last node taken); the tool moves the anchor to
/// every node it takes (SetAnchorPoint); DoMovement follows the mouse; EndMovement makes it
/// inactive. CalcCurrentPointStatus sets the status point to the start point and these bits:
/// - kTooClose (0x0001): the current point lies less than the radius from the anchor, so it
///   is no node yet;
/// - kMayAdd (0x0002): the current point differs from the anchor, so a release there may be
///   taken as the last node.
///
/// Smoothing (SmoothLine): with smoothing on, each inner node is drawn toward the mean of the
/// nodes up to LookAhead on either side (at least one), across the local direction of the
/// line only, and only when that pull is no longer than the tolerance: small hand jitter goes,
/// real corners (a pull beyond the tolerance) and straight runs (no pull across) stay.
class CPTSNodeSpacing : public CPTSRadius
{
public:
    static constexpr WORD kType = 12;
    static constexpr WORD kTooClose = 0x0001;
    static constexpr WORD kMayAdd = 0x0002;
    static constexpr UINT kDefaultSpacing = 5;
    static constexpr double kDefaultTolerance = 2.0;
    static constexpr int kDefaultLookAhead = 2;

    explicit CPTSNodeSpacing(WORD type = kType) : CPTSRadius(type, kDefaultSpacing) {}

    void Init() override;
    void CalcCurrentPointStatus(DWORD filter) override;
    void StartMovement(const CPoint& point) override;
    void EndMovement(const CPoint& point) override;

    bool Smoothing() const { return m_bSmoothing; }
    void Smoothing(bool on) { m_bSmoothing = on; }
    double SmoothingTolerancePixels() const { return m_dTolerancePixels; }
    void SmoothingTolerancePixels(double pixels) { m_dTolerancePixels = pixels; }
    int LookAhead() const { return m_nLookAhead; }
    void LookAhead(int nodes) { m_nLookAhead = nodes; }

    /// Smooths points in place with tolerance in the points' units. tailOnly smooths only the
    /// nodes within LookAhead + 1 of the end (the part that changed while drawing); otherwise
    /// the whole line. True when a node moved; false with smoothing off, under three nodes or
    /// on a straight line.
    bool SmoothLine(CTXYZPts& points, double tolerance, bool tailOnly) const;

private:
    CPoint m_ptStart{0, 0};
    bool m_bSmoothing = false;
    double m_dTolerancePixels = kDefaultTolerance;
    int m_nLookAhead = kDefaultLookAhead;
};
