// Drawing objects: free annotation graphics (circles, ellipses, lines, polygons, rectangles
// and texts) in map coordinates, with their line, fill and arrowhead descriptions.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <cfloat>
#include <memory>
#include <vector>

class CArchive;
class CTTransform;
class CTLengthUnit;

/// A map point of a drawing object (no z).
struct SDOPt
{
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const SDOPt&, const SDOPt&) = default;
};

/// Kinds of drawing object. The codes are stored in the drawing-object store.
enum SDOType : int
{
    sdoNone = -1,
    sdoCircle = 0,
    sdoEllipse = 1,
    sdoLine = 2,
    sdoPolygon = 3,
    sdoRectangle = 4,
    sdoText = 5,
};

/// An axis-aligned box in map units; empty while min > max.
struct SDOBox
{
    double minX = DBL_MAX;
    double minY = DBL_MAX;
    double maxX = -DBL_MAX;
    double maxY = -DBL_MAX;

    bool IsEmpty() const { return minX > maxX || minY > maxY; }
    void Add(double x, double y);
    bool Intersects(const SDOBox& other) const;
    /// True when other lies wholly inside this box (edges included).
    bool Contains(const SDOBox& other) const;
    friend bool operator==(const SDOBox&, const SDOBox&) = default;
};

/// How a drawing object's outline is drawn: colour (COLORREF), style (PS_ codes) and width
/// in pixels.
class CSDOLineDesc
{
public:
    COLORREF m_Color = 0;
    int m_nStyle = 0;
    int m_nWidth = 1;

    void Serialize(CArchive& ar);
    friend bool operator==(const CSDOLineDesc&, const CSDOLineDesc&) = default;
};

/// How a closed drawing object is filled: type (0 none, 1 solid, 2 hatched), foreground and
/// background colours, hatch style, and whether the fill is shown at all.
class CSDOFillDesc
{
public:
    int m_nType = 0;
    COLORREF m_ForeColor = 0xFFFFFF;
    COLORREF m_BackColor = 0xFFFFFF;
    int m_nHatch = 0;
    bool m_bOn = true;

    /// True when the fill paints anything.
    bool IsFilled() const { return m_bOn && m_nType != 0; }
    void Serialize(CArchive& ar);
    friend bool operator==(const CSDOFillDesc&, const CSDOFillDesc&) = default;
};

/// How a drawing-object text is lettered: face name, style flags, alignment, character set,
/// colour (COLORREF) and placement (1: laid out in a rectangle).
class CSDOFontDesc
{
public:
    CString m_strFaceName;
    int m_nStyle = 0;
    DWORD m_dwAlignment = 0;
    BYTE m_nCharSet = 1;
    COLORREF m_Color = 0;
    int m_nPlacement = 0;

    void Serialize(CArchive& ar);
    friend bool operator==(const CSDOFontDesc&, const CSDOFontDesc&) = default;
};

/// Arrowheads of a drawing-object line: the head length in map units (DBL_MAX while unset),
/// the angle between barb and shaft in degrees, and the two barb widths in pixels.
class CSDOArrowheadDesc
{
public:
    double m_dLength = DBL_MAX;
    int m_nAngle = 30;
    int m_nStartWidth = 5;
    int m_nEndWidth = 5;

    bool IsLengthSet() const { return m_dLength != DBL_MAX; }
    void Serialize(CArchive& ar);
    friend bool operator==(const CSDOArrowheadDesc&, const CSDOArrowheadDesc&) = default;
};

/// Which ends of a drawing-object line carry an arrowhead.
enum SDOArrowheadStyle : int
{
    sdoArrowNone = 0,
    sdoArrowStart = 1,
    sdoArrowEnd = 2,
    sdoArrowBoth = 3,
};

/// A drawing object: its kind, the number the drawing-object store gave it (0 while it is in
/// no store), its point list in map units, its bounding box, its line description and, for
/// closed kinds, an optional fill. Copies are deep.
class CSDO
{
public:
    explicit CSDO(SDOType type);
    CSDO(const CSDO& other);
    CSDO& operator=(const CSDO& other);
    virtual ~CSDO() = default;

    /// A new drawing object of the stored kind code, null for an unknown code. Caller owns it.
    [[nodiscard]] static CSDO* CreateOfType(int type);
    /// A deep copy of the same kind. Caller owns it.
    [[nodiscard]] virtual CSDO* Clone() const = 0;

    SDOType GetType() const { return m_Type; }
    DWORD GetID() const { return m_dwID; }
    void SetID(DWORD id) { m_dwID = id; }

    // --- Points and box ------------------------------------------------------------------
    const std::vector<SDOPt>& GetPointList() const { return m_Points; }
    /// Replaces the point list and recomputes the bounding box. For circles, ellipses,
    /// rectangles and texts the first point is the centre (insertion point for texts).
    void SetPointList(const std::vector<SDOPt>& points);
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    void AddPoint(const SDOPt& point) { m_Points.push_back(point); }
    void AddPoint(double x, double y) { m_Points.push_back(SDOPt{x, y}); }
    /// Recomputes the bounding box from the geometry.
    virtual void CalculateBoundingBox();
    const SDOBox& GetBoundingBox() const { return m_Box; }
    void GetBoundingBox(double& minX, double& minY, double& maxX, double& maxY) const;

    // --- Geometry queries ------------------------------------------------------------------
    /// The point of the outline at the angle (degrees, counter-clockwise from the object's own
    /// x axis, measured at its centre). False for kinds without a locus (lines, polygons,
    /// texts) and for objects without a centre.
    virtual bool GetPointOnLocus(double angleDegrees, SDOPt& point) const;
    /// The outline as a point list: closed kinds repeat their first point at the end;
    /// circles and ellipses give 120 points (every 3 degrees) and the first again.
    virtual void GetOutline(std::vector<SDOPt>& points) const;
    /// True for kinds whose outline encloses an area (circles, ellipses, rectangles, texts,
    /// closed polygons).
    virtual bool IsClosed() const { return true; }
    /// Whether the object can be filled (its kind encloses an area) and carry arrowheads.
    virtual bool SupportFill() const { return IsClosed(); }
    virtual bool SupportArrowhead() const { return false; }
    /// Distance from the point to the object: 0 inside a closed object, else to its outline.
    virtual double DistanceTo(double x, double y) const;
    /// True when the object touches the area of the closed ring (overlap, containment either
    /// way or crossing outlines).
    bool IntersectsPolygon(const std::vector<SDOPt>& ring) const;

    // --- Descriptions ----------------------------------------------------------------------
    const CSDOLineDesc& GetLineDesc() const { return m_LineDesc; }
    void SetLineDesc(const CSDOLineDesc& desc) { m_LineDesc = desc; }
    /// The fill, null when the object has none. Owned by the object.
    const CSDOFillDesc* GetFillDesc() const { return m_pFill.get(); }
    /// Keeps a copy of the fill (null removes it). Lines and texts take no fill.
    virtual void SetFillDesc(const CSDOFillDesc* fill);
    /// Units the user gave sizes and areas in (mpMapSizeUnits codes), kept for the editors:
    /// the radius, the width and height together, or the height (ellipses) in the first, the
    /// width of ellipses in the second.
    int m_nSizeUnits = 0;
    int m_nSecondSizeUnits = 0;
    int m_nAreaUnits = 0;
    void SetAreaUnits(int units) { m_nAreaUnits = units; }
    int GetAreaUnits() const { return m_nAreaUnits; }

    // --- Changes ---------------------------------------------------------------------------
    /// Moves the object by (dx, dy).
    virtual void Offset(double dx, double dy);
    /// Transforms the object: its points go through the transform; sizes (radius, width,
    /// height, text height, arrowhead length) are scaled by the change of map length that the
    /// transform makes at the object's first point, and by the ratio of the two map units
    /// when no such change can be measured. 0 on success; else the transform's code and the
    /// object is unchanged.
    int Transform(const CTTransform& transform, const CTLengthUnit& fromUnit, const CTLengthUnit& toUnit);

    /// Writes or reads the object's own record (not its kind: the store writes that first).
    /// Reading a damaged record throws CArchiveException.
    virtual void Serialize(CArchive& ar);

    bool operator==(const CSDO& other) const { return Equals(other); }
    bool operator!=(const CSDO& other) const { return !Equals(other); }

protected:
    /// Scales the kind's own sizes by factor (Transform).
    virtual void ScaleSizes(double factor) {}
    virtual bool Equals(const CSDO& other) const;
    void SerializeBase(CArchive& ar);

    SDOType m_Type;
    DWORD m_dwID = 0;
    std::vector<SDOPt> m_Points;
    SDOBox m_Box;
    CSDOLineDesc m_LineDesc;
    std::unique_ptr<CSDOFillDesc> m_pFill;
};

/// A circle: centre (the first point) and radius.
class CSDOCircle : public CSDO
{
public:
    CSDOCircle() : CSDO(sdoCircle) {}
    [[nodiscard]] CSDO* Clone() const override { return new CSDOCircle(*this); }

    SDOPt GetCenterPoint() const;
    double GetRadius() const { return m_dRadius; }
    void SetRadius(double radius);
    void SetRadiusUnits(int units) { m_nSizeUnits = units; }
    int GetRadiusUnits() const { return m_nSizeUnits; }
    /// The point of the rim closest to p (for p at the centre, the rim point east of it).
    SDOPt GetClosestPoint(const SDOPt& p) const;

    void CalculateBoundingBox() override;
    bool GetPointOnLocus(double angleDegrees, SDOPt& point) const override;
    double DistanceTo(double x, double y) const override;
    void Serialize(CArchive& ar) override;

protected:
    void ScaleSizes(double factor) override { m_dRadius *= factor; }
    bool Equals(const CSDO& other) const override;

private:
    double m_dRadius = 0.0;
};

/// An ellipse: centre, width (along its own x axis), height, rotation in whole degrees
/// counter-clockwise, and the length of its rotate handle beyond the top side.
class CSDOEllipse : public CSDO
{
public:
    CSDOEllipse() : CSDO(sdoEllipse) {}
    [[nodiscard]] CSDO* Clone() const override { return new CSDOEllipse(*this); }

    SDOPt GetCenterPoint() const;
    double GetWidth() const { return m_dWidth; }
    double GetHeight() const { return m_dHeight; }
    int GetRotation() const { return m_nRotation; }
    double GetHandleLength() const { return m_dHandleLength; }
    void SetWidth(double width);
    void SetHeight(double height);
    /// Sets the rotation, brought into 0 .. 359.
    void SetRotation(int degrees);
    void SetHandleLength(double length) { m_dHandleLength = length; }
    void SetHeightUnits(int units) { m_nSizeUnits = units; }
    void SetWidthUnits(int units) { m_nSecondSizeUnits = units; }
    int GetHeightUnits() const { return m_nSizeUnits; }
    int GetWidthUnits() const { return m_nSecondSizeUnits; }
    /// The rotate handle: the handle length beyond the middle of the top side, along the
    /// rotated vertical axis. False when the ellipse has no handle length.
    bool GetRotateHandlePoint(SDOPt& point) const;
    /// The point of the outline closest to p and its distance.
    void GetClosestPointAndDistance(const SDOPt& p, SDOPt& closest, double& distance) const;

    void CalculateBoundingBox() override;
    bool GetPointOnLocus(double angleDegrees, SDOPt& point) const override;
    double DistanceTo(double x, double y) const override;
    void Serialize(CArchive& ar) override;

protected:
    void ScaleSizes(double factor) override;
    bool Equals(const CSDO& other) const override;

private:
    double m_dWidth = 0.0;
    double m_dHeight = 0.0;
    int m_nRotation = 0;
    double m_dHandleLength = 0.0;
};

/// An axis-aligned rectangle: centre, width and height.
class CSDORectangle : public CSDO
{
public:
    CSDORectangle() : CSDO(sdoRectangle) {}
    [[nodiscard]] CSDO* Clone() const override { return new CSDORectangle(*this); }

    SDOPt GetCenterPoint() const;
    double GetWidth() const { return m_dWidth; }
    double GetHeight() const { return m_dHeight; }
    void SetWidth(double width);
    void SetHeight(double height);
    void SetHeightWidthUnits(int units) { m_nSizeUnits = units; }
    int GetHeightWidthUnits() const { return m_nSizeUnits; }

    void CalculateBoundingBox() override;
    bool GetPointOnLocus(double angleDegrees, SDOPt& point) const override;
    void GetOutline(std::vector<SDOPt>& points) const override;
    void Serialize(CArchive& ar) override;

protected:
    void ScaleSizes(double factor) override { m_dWidth *= factor; m_dHeight *= factor; }
    bool Equals(const CSDO& other) const override;

private:
    double m_dWidth = 0.0;
    double m_dHeight = 0.0;
};

/// A polygon through its points; closed when its closed flag is set.
class CSDOPolygon : public CSDO
{
public:
    CSDOPolygon() : CSDO(sdoPolygon) {}
    [[nodiscard]] CSDO* Clone() const override { return new CSDOPolygon(*this); }

    BYTE m_bClosed = 1;
    bool IsClosed() const override { return m_bClosed != 0; }
    void SetClosed(bool closed) { m_bClosed = closed ? 1 : 0; }
    void Serialize(CArchive& ar) override;

protected:
    bool Equals(const CSDO& other) const override;
};

/// A polyline with optional arrowheads.
class CSDOLine : public CSDO
{
public:
    CSDOLine() : CSDO(sdoLine) {}
    [[nodiscard]] CSDO* Clone() const override { return new CSDOLine(*this); }

    bool IsClosed() const override { return false; }
    bool SupportArrowhead() const override { return true; }
    void SetFillDesc(const CSDOFillDesc*) override {}
    int GetArrowheadStyle() const { return m_nArrowheadStyle; }
    void SetArrowheadStyle(int style) { m_nArrowheadStyle = style; }
    const CSDOArrowheadDesc& GetArrowheadDesc() const { return m_Arrowhead; }
    virtual void SetArrowheadDesc(const CSDOArrowheadDesc& desc) { m_Arrowhead = desc; }
    /// The three points of the arrowhead at one end (false for the start, true for the end):
    /// barb, tip, barb. False when the line has fewer than two distinct points there, no
    /// arrowhead at that end, or no head length.
    bool GetArrowheadPoints(bool atEnd, SDOPt points[3]) const;
    void Serialize(CArchive& ar) override;

protected:
    void ScaleSizes(double factor) override;
    bool Equals(const CSDO& other) const override;

private:
    int m_nArrowheadStyle = sdoArrowNone;
    CSDOArrowheadDesc m_Arrowhead;
};

/// A text: insertion point (the centre of its box), the text, its height in map units and
/// its rotation in degrees. The box is as wide as 0.6 times the height per character.
class CSDOText : public CSDO
{
public:
    CSDOText() : CSDO(sdoText) {}
    [[nodiscard]] CSDO* Clone() const override { return new CSDOText(*this); }

    const CString& GetText() const { return m_strText; }
    void SetText(const char* text);
    double GetHeight() const { return m_dHeight; }
    void SetHeight(double height);
    int GetRotation() const { return m_nRotation; }
    void SetRotation(int degrees);
    /// The lettering of the text; height and rotation are the object's own.
    const CSDOFontDesc& GetFontDesc() const { return m_FontDesc; }
    void SetFontDesc(const CSDOFontDesc& font) { m_FontDesc = font; }
    void SetFillDesc(const CSDOFillDesc*) override {}

    void CalculateBoundingBox() override;
    void GetOutline(std::vector<SDOPt>& points) const override;
    void Serialize(CArchive& ar) override;

protected:
    void ScaleSizes(double factor) override { m_dHeight *= factor; }
    bool Equals(const CSDO& other) const override;

private:
    CString m_strText;
    double m_dHeight = 0.0;
    int m_nRotation = 0;
    CSDOFontDesc m_FontDesc;
};

/// A list of drawing objects. Made owning, it deletes its objects in RemoveAll and its
/// destructor; made not owning, it never deletes them.
class CSDOList
{
public:
    explicit CSDOList(bool owning = true) : m_bOwning(owning) {}
    CSDOList(const CSDOList&) = delete;
    CSDOList& operator=(const CSDOList&) = delete;
    virtual ~CSDOList() { RemoveAll(); }

    /// Appends the object (null is ignored); an owning list takes it over.
    void Add(CSDO* object);
    int GetCount() const { return static_cast<int>(m_Objects.size()); }
    CSDO* GetAt(int index) const;
    /// Hands the object at index to the caller and removes it from the list (null outside).
    [[nodiscard]] CSDO* Detach(int index);
    void RemoveAll();

    std::vector<CSDO*>::const_iterator begin() const { return m_Objects.begin(); }
    std::vector<CSDO*>::const_iterator end() const { return m_Objects.end(); }

private:
    bool m_bOwning;
    std::vector<CSDO*> m_Objects;
};

/// The 13 Bezier points (a start point and four curves of three) of the ellipse inscribed in
/// box (device pixels), rotated by angle degrees about centre. Rotation is counter-clockwise
/// on the map, which on a device with y growing downwards turns the points clockwise.
void CreateRotatedEllipse(const RECT& box, int angleDegrees, POINT centre, POINT points[13]);
