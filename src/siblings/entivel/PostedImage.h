// Posted images: a picture placed on the map beside a justification point (a well).
#pragma once

#include "siblings/trelloc/EnhMetaFile.h"
#include "siblings/trelloc/XYZPt.h"

class CTTransform;
class CInfoMove;
class CInfoResize;

/// Where a posted image sits beside its justification point.
enum mpPostingLocationHorz : int
{
    mpPostLeft = 0,    ///< left of the point: the right edge lies offset to the left of it
    mpPostCenter = 1,  ///< above the point: centred on it, the bottom edge offset above it
    mpPostRight = 2,   ///< right of the point: the left edge lies offset to the right of it
};

/// The geometry of one posted image: its justification point, posting location and offset,
/// and its bounding rectangle on the map, with the picture itself beside them. Left and right
/// postings centre the rectangle vertically on the point. Sizes are map units.
class CPostedImage
{
public:
    CPostedImage() = default;
    /// A new posting: the rectangle is insertHeight high and as wide as the picture's
    /// proportions (imageWidth : imageHeight; square when either is not positive) make it.
    CPostedImage(int postLoc, const XYZPt& justPt, double offset, double insertHeight, double imageWidth,
                 double imageHeight);
    /// A stored posting: the rectangle of opposite corners (x0, y0) and (x2, y2) beside the
    /// point (jx, jy); posting location and offset are read from where the rectangle lies.
    CPostedImage(double x0, double y0, double x2, double y2, double insertHeight, double jx, double jy);

    /// The four corners: (left, top), (right, top), (right, bottom), (left, bottom), z 0.
    void GetBoundingRect(XYZPt corners[4]) const;
    const XYZPt& GetJustPt() const { return m_JustPt; }
    int GetPostLoc() const { return m_nPostLoc; }
    double GetOffset() const { return m_dOffset; }
    double GetWidth() const { return m_dRight - m_dLeft; }
    double GetHeight() const { return m_dTop - m_dBottom; }
    double GetInsertHeight() const { return m_dInsertHeight; }

    /// Places the rectangle offset from the point on its side.
    void SetOffset(double offset);
    /// Makes the rectangle width wide, keeping its proportions, and places it again. A width
    /// that is not positive changes nothing.
    void SetWidth(double width);
    /// Moves the rectangle to another side of the point.
    void SetPostLoc(int postLoc);
    /// Shifts the rectangle (not the point) by (dx, dy).
    void Move(double dx, double dy);
    void Move(const CInfoMove& move);
    /// Gives the rectangle a new size, keeping its lower-left corner; sizes that are not
    /// positive change nothing.
    void Resize(double width, double height);
    void Resize(const CInfoResize& resize);
    /// Transforms the point and the rectangle (the box of its transformed corners). 0 on
    /// success; else the transform's code and nothing changes.
    int Transform(const CTTransform& transform);

    /// The picture; empty until one is given.
    const CEnhMetaFile& GetMetaFile() const { return m_MetaFile; }
    /// Keeps a copy of the caller's picture (the caller's handle stays the caller's).
    bool SetMetaFile(HENHMETAFILE metafile) { return m_MetaFile.CopyFrom(metafile); }
    /// Reads or writes the picture's file; false when that fails.
    bool LoadMetaFile(const char* fileName) { return m_MetaFile.Load(fileName); }
    bool SaveMetaFile(const char* fileName) const { return m_MetaFile.Save(fileName); }

private:
    void Place(double width, double height);

    XYZPt m_JustPt;
    int m_nPostLoc = mpPostRight;
    double m_dOffset = 0.0;
    double m_dInsertHeight = 0.0;
    double m_dLeft = 0.0;
    double m_dBottom = 0.0;
    double m_dRight = 0.0;
    double m_dTop = 0.0;
    CEnhMetaFile m_MetaFile;
};
