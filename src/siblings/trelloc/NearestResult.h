// CNearestResult: what lies near a map point on one entity (its nearest segment, node and
// resize handle), and the geometry helpers of that search.
#pragma once

#include "siblings/sorvik/SigFig.h"
#include "siblings/trelloc/DRectType.h"
#include "siblings/trelloc/XYZPt.h"
#include "platform/win/WinTypes.h"

/// The result of one nearest search. All distances are squared map distances; -1.0 means
/// nothing of that kind was found, and the index or code is then -1.
class CNearestResult
{
public:
    /// Status bit: the point lies on the rotate handle of an ellipse.
    static constexpr WORD kRotateHandle = 0x0100;

    CNearestResult() { Reset(); }
    /// Everything back to "nothing found": distances -1.0, indices and code -1, cursor and
    /// status 0.
    void Reset();

    bool HasSegment() const { return m_dSegmentDistance != -1.0; }
    bool HasNode() const { return m_dNodeDistance != -1.0; }
    bool HasHandle() const { return m_dHandleDistance != -1.0; }

    long m_nSegmentIndex;
    double m_dSegmentDistance;
    CXYZPt m_SegmentPoint;
    long m_nNodeIndex;
    double m_dNodeDistance;
    CXYZPt m_NodePoint;
    int m_nHandleCode;  ///< an mpResizeHandle code
    double m_dHandleDistance;
    CXYZPt m_HandlePoint;
    tagDRECT m_HandleRect;
    WORD m_wCursor;  ///< 0x10 to 0x80: the resize cursor of the handle
    WORD m_wStatus;
};

/// The foot of the perpendicular from p on the line through a and b, written to foot (z
/// unset) also when it lies outside the segment. Returns true, with the squared distance,
/// when the foot lies within the segment (compared at 11 significant figures, so feet on
/// vertical and horizontal segments pass despite rounding); false, writing nothing, when a and
/// b lie at the same x and y (whatever their z: the segment has no direction).
bool FindPerpendicular(const CXYZPt& a, const CXYZPt& b, const CXYZPt& p, CXYZPt& foot, double& sqDistance);

/// Tries the resize handles of rect (left, top, right, bottom; top the larger y) in this
/// order: the four corners top left, bottom left, bottom right, top right, then (with 8
/// handles) the middles of left, bottom, right and top. The first handle strictly within the
/// squared tolerance whose distance beats the one recorded (or none recorded) is written into
/// result (code, distance, point, rectangle, cursor) and true returned; else nothing changes.
bool PointOverResizeHandle(const CXYZPt& p, int handles, const tagDRECT& rect, double tolerance,
                           CNearestResult& result);

/// As PointOverResizeHandle for rect rotated by degrees (counter-clockwise) about centre; the
/// handle point is the rotated one, the rectangle and cursor those of the unrotated handle.
bool PointOverResizeHandleRotated(const CXYZPt& p, int handles, const tagDRECT& rect, double tolerance,
                                  int degrees, const CXYZPt& centre, CNearestResult& result);
