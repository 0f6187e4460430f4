// Symbology of an entity type: lines, fills, point symbols of five kinds and the whole
// symbol of an entity (CEntitySymDesc).
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"
#include "siblings/entivel/ClonePtr.h"

#include <memory>

class CArchive;
class CSymbolLibrary;

/// Line style codes (mpLineStyle): 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none.
enum mpLineStyle : int
{
    mpLineSolid = 0,
    mpLineDash = 1,
    mpLineDot = 2,
    mpLineDashDot = 3,
    mpLineDashDotDot = 4,
    mpLineNone = 5,
};

/// Fill type codes (mpFillType): 0 none; 10 to 90 grey patterns of rising density;
/// 100 solid; 101 to 106 hatches; 202 a picture.
enum mpFillType : int
{
    mpFillNone = 0,
    mpFillSolid = 100,
    mpFillHatchFirst = 101,
    mpFillHatchLast = 106,
    mpFillPicture = 202,
};

/// Kind of a point symbol (CPtSymDesc::GetType).
enum mpPtSymType : int
{
    mpPtSymMarker = 0,    ///< CMarkerDesc
    mpPtSymMetafile = 1,  ///< CWMFSymDesc
    mpPtSymTrueType = 2,  ///< CTTFSymDesc
    mpPtSymPicture = 3,   ///< CPicSymDesc
    mpPtSymLibrary = 5,   ///< CPtSymLibrary
};

/// A fill: type, fore and back colours, transparency, frame and picture name.
class CFillDesc
{
public:
    CFillDesc() = default;
    explicit CFillDesc(int type, COLORREF fore = 0) : m_nType(type), m_crFore(fore) {}

    /// mpFillType code.
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    COLORREF GetForeColor() const { return m_crFore; }
    void SetForeColor(COLORREF color) { m_crFore = color; }
    COLORREF GetBackColor() const { return m_crBack; }
    void SetBackColor(COLORREF color) { m_crBack = color; }
    BOOL UseTransparentBackground() const { return m_bTransparentBack; }
    void SetTransparentBackground(BOOL on) { m_bTransparentBack = on ? TRUE : FALSE; }
    /// The fill draws only its frame.
    BOOL AsFrameOnly() const { return m_bFrameOnly; }
    void SetFrameOnly(BOOL on) { m_bFrameOnly = on ? TRUE : FALSE; }
    int GetFrameWeight() const { return m_nFrameWeight; }
    void SetFrameWeight(int weight) { m_nFrameWeight = weight; }
    /// Percent of see-through, 0 opaque.
    int GetTransparency() const { return m_nTransparency; }
    void SetTransparency(int percent) { m_nTransparency = percent; }
    /// Picture name of a picture fill (type 202).
    CString GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }

    void Serialize(CArchive& ar);
    bool operator==(const CFillDesc& other) const = default;

private:
    int m_nType = mpFillNone;
    COLORREF m_crFore = 0;
    COLORREF m_crBack = 0xFFFFFF;
    BOOL m_bTransparentBack = TRUE;
    BOOL m_bFrameOnly = FALSE;
    int m_nFrameWeight = 0;
    int m_nTransparency = 0;
    CString m_strName;
};

/// A line: style, colour, weight, join and cap (Windows pen flags), spline flag and an
/// optional fill that paints the line's body.
class CLineDesc
{
public:
    CLineDesc() = default;
    CLineDesc(int style, COLORREF color, int weight) : m_nStyle(style), m_crColor(color), m_nWeight(weight) {}

    /// mpLineStyle code.
    int GetStyle() const { return m_nStyle; }
    void SetStyle(int style) { m_nStyle = style; }
    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF color) { m_crColor = color; }
    int GetWeight() const { return m_nWeight; }
    void SetWeight(int weight) { m_nWeight = weight; }
    int GetJoin() const { return m_nJoin; }
    void SetJoin(int join) { m_nJoin = join; }
    int GetCap() const { return m_nCap; }
    void SetCap(int cap) { m_nCap = cap; }
    int GetSpline() const { return m_nSpline; }
    void SetSpline(int spline) { m_nSpline = spline; }
    /// Copies the body fill into fill; false (fill unchanged) when the line has none.
    bool GetLineFill(CFillDesc& fill) const;
    /// Sets the body fill; null removes it.
    void SetLineFill(const CFillDesc* fill) { m_pLineFill.assign(fill); }

    void Serialize(CArchive& ar);
    bool operator==(const CLineDesc& other) const = default;

private:
    int m_nStyle = mpLineSolid;
    COLORREF m_crColor = 0;
    int m_nWeight = 1;
    int m_nJoin = 0;
    int m_nCap = 0;
    int m_nSpline = 0;
    entivel_detail::CClonePtr<CFillDesc> m_pLineFill;
};

/// A point symbol: its kind, size with size unit (mpMapSizeUnits) and own placement.
/// Kinds are the subclasses; Clone copies one whatever its kind.
class CPtSymDesc
{
public:
    virtual ~CPtSymDesc() = default;

    /// mpPtSymType code of the kind.
    int GetType() const { return m_nType; }
    double GetSize() const { return m_dSize; }
    void SetSize(double size) { m_dSize = size; }
    int GetSizeUnits() const { return m_nSizeUnits; }
    void SetSizeUnits(int units) { m_nSizeUnits = units; }
    /// Placement code of the symbol on its entity (1 first point, 2 last, 4 all, 16 centre).
    int GetPlacement() const { return m_nPlacement; }
    void SetPlacement(int placement) { m_nPlacement = placement; }

    /// A copy of the same kind; the caller owns it.
    [[nodiscard]] virtual CPtSymDesc* Clone() const = 0;
    /// Same kind and same values.
    virtual bool IsEqual(const CPtSymDesc& other) const;
    bool operator==(const CPtSymDesc& other) const { return IsEqual(other); }
    bool operator!=(const CPtSymDesc& other) const { return !IsEqual(other); }

    /// Writes the kind code and the symbol's record; null writes the kind code -1.
    static void Store(CArchive& ar, const CPtSymDesc* symbol);
    /// Reads a record written by Store into a new symbol of its kind (null for -1); the
    /// caller owns it. Throws badSchema for an unknown kind.
    [[nodiscard]] static CPtSymDesc* Load(CArchive& ar);
    /// A new symbol of the kind with its defaults, null for an unknown kind; caller owns it.
    [[nodiscard]] static CPtSymDesc* Create(int type);

protected:
    explicit CPtSymDesc(int type) : m_nType(type) {}
    CPtSymDesc(const CPtSymDesc&) = default;
    CPtSymDesc& operator=(const CPtSymDesc&) = default;
    /// The kind's own fields (after the shared ones).
    virtual void SerializeKind(CArchive& ar) = 0;

private:
    int m_nType;
    double m_dSize = 10.0;
    int m_nSizeUnits = 6;  // points
    int m_nPlacement = 16;
};

/// A marker: style (mpPointMarkerStyle) with its outline and fill.
class CMarkerDesc : public CPtSymDesc
{
public:
    CMarkerDesc() : CPtSymDesc(mpPtSymMarker) {}
    explicit CMarkerDesc(int style) : CPtSymDesc(mpPtSymMarker), m_nStyle(style) {}

    int GetStyle() const { return m_nStyle; }
    void SetStyle(int style) { m_nStyle = style; }
    /// The outline; null when the marker has none. Owned by the marker.
    const CLineDesc* GetLineDesc() const { return m_pLine.get(); }
    void SetLineDesc(const CLineDesc* line) { m_pLine.assign(line); }
    /// The fill; null when the marker has none. Owned by the marker.
    const CFillDesc* GetFillDesc() const { return m_pFill.get(); }
    void SetFillDesc(const CFillDesc* fill) { m_pFill.assign(fill); }

    CPtSymDesc* Clone() const override { return new CMarkerDesc(*this); }
    bool IsEqual(const CPtSymDesc& other) const override;

protected:
    void SerializeKind(CArchive& ar) override;

private:
    int m_nStyle = 0;
    entivel_detail::CClonePtr<CLineDesc> m_pLine;
    entivel_detail::CClonePtr<CFillDesc> m_pFill;
};

/// A picture symbol drawn from a file in the symbol folder.
class CPicSymDesc : public CPtSymDesc
{
public:
    CPicSymDesc() : CPtSymDesc(mpPtSymPicture) {}
    /// File name of the picture (joined to the symbol folder by whoever draws it).
    CString GetFileName() const { return m_strFileName; }
    void SetFileName(const char* name) { m_strFileName = name; }

    CPtSymDesc* Clone() const override { return new CPicSymDesc(*this); }
    bool IsEqual(const CPtSymDesc& other) const override;

protected:
    explicit CPicSymDesc(int type) : CPtSymDesc(type) {}
    void SerializeKind(CArchive& ar) override;

private:
    CString m_strFileName;
};

/// A metafile picture symbol whose colour and line widths may be replaced when drawn.
class CWMFSymDesc : public CPicSymDesc
{
public:
    CWMFSymDesc() : CPicSymDesc(mpPtSymMetafile) {}

    BOOL GetDoReplaceColor() const { return m_bReplaceColor; }
    void SetDoReplaceColor(BOOL on) { m_bReplaceColor = on ? TRUE : FALSE; }
    COLORREF GetReplacementColor() const { return m_crReplacement; }
    void SetReplacementColor(COLORREF color) { m_crReplacement = color; }
    BOOL GetDoReplaceWidths() const { return m_bReplaceWidths; }
    void SetDoReplaceWidths(BOOL on) { m_bReplaceWidths = on ? TRUE : FALSE; }
    int GetReplacementWidth() const { return m_nReplacementWidth; }
    void SetReplacementWidth(int width) { m_nReplacementWidth = width; }

    CPtSymDesc* Clone() const override { return new CWMFSymDesc(*this); }
    bool IsEqual(const CPtSymDesc& other) const override;

protected:
    void SerializeKind(CArchive& ar) override;

private:
    BOOL m_bReplaceColor = FALSE;
    COLORREF m_crReplacement = 0;
    BOOL m_bReplaceWidths = FALSE;
    int m_nReplacementWidth = 1;
};

/// A character of a TrueType font.
class CTTFSymDesc : public CPtSymDesc
{
public:
    CTTFSymDesc() : CPtSymDesc(mpPtSymTrueType) {}

    CString GetFaceName() const { return m_strFaceName; }
    void SetFaceName(const char* face) { m_strFaceName = face; }
    BOOL GetBold() const { return m_bBold; }
    void SetBold(BOOL bold) { m_bBold = bold ? TRUE : FALSE; }
    int GetCharIndex() const { return m_nCharIndex; }
    void SetCharIndex(int index) { m_nCharIndex = index; }
    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF color) { m_crColor = color; }

    CPtSymDesc* Clone() const override { return new CTTFSymDesc(*this); }
    bool IsEqual(const CPtSymDesc& other) const override;

protected:
    void SerializeKind(CArchive& ar) override;

private:
    CString m_strFaceName = "Arial";
    BOOL m_bBold = FALSE;
    int m_nCharIndex = 0;
    COLORREF m_crColor = 0;
};

/// A symbol chosen per entity from a well-symbol library by the value of a key column.
class CPtSymLibrary : public CPtSymDesc
{
public:
    CPtSymLibrary() : CPtSymDesc(mpPtSymLibrary) {}

    /// Library name: the library file's name without folder and extension.
    CString GetLibraryName() const { return m_strLibrary; }
    void SetLibraryName(const char* name) { m_strLibrary = name; }
    /// Long name of the attribute whose value picks the library entry.
    CString GetKeyColumn() const { return m_strKeyColumn; }
    void SetKeyColumn(const char* column) { m_strKeyColumn = column; }
    BOOL GetDoReplaceColor() const { return m_bReplaceColor; }
    void SetDoReplaceColor(BOOL on) { m_bReplaceColor = on ? TRUE : FALSE; }
    COLORREF GetReplacementColor() const { return m_crReplacement; }
    void SetReplacementColor(COLORREF color) { m_crReplacement = color; }
    BOOL GetDoReplaceWidths() const { return m_bReplaceWidths; }
    void SetDoReplaceWidths(BOOL on) { m_bReplaceWidths = on ? TRUE : FALSE; }
    int GetReplacementWidth() const { return m_nReplacementWidth; }
    void SetReplacementWidth(int width) { m_nReplacementWidth = width; }

    /// Loads the named library from the product's well-symbol folder into library. Returns
    /// 0 on success, else the code of CSymbolLibrary::LoadLibrary.
    int LoadLibrary(CSymbolLibrary& library) const;

    CPtSymDesc* Clone() const override { return new CPtSymLibrary(*this); }
    bool IsEqual(const CPtSymDesc& other) const override;

protected:
    void SerializeKind(CArchive& ar) override;

private:
    CString m_strLibrary;
    CString m_strKeyColumn;
    BOOL m_bReplaceColor = FALSE;
    COLORREF m_crReplacement = 0;
    BOOL m_bReplaceWidths = FALSE;
    int m_nReplacementWidth = 1;
};

/// The symbol of an entity: line, fill, point symbols at all points, the first point, the
/// centre and the last point, a default colour and a size with its unit.
class CEntitySymDesc
{
public:
    CEntitySymDesc() = default;

    /// Null when the symbol draws no line / no fill. Owned by the symbol.
    const CLineDesc* GetLineDesc() const { return m_pLine.get(); }
    CLineDesc* GetLineDesc() { return m_pLine.get(); }
    void SetLineDesc(const CLineDesc* line) { m_pLine.assign(line); }
    const CFillDesc* GetFillDesc() const { return m_pFill.get(); }
    CFillDesc* GetFillDesc() { return m_pFill.get(); }
    void SetFillDesc(const CFillDesc* fill) { m_pFill.assign(fill); }

    /// Point symbols by place; null when absent. Owned by the symbol; the setters keep copies.
    const CPtSymDesc* GetAllPtsSymDesc() const { return m_pAllPts.get(); }
    const CPtSymDesc* GetFirstPtSymDesc() const { return m_pFirstPt.get(); }
    const CPtSymDesc* GetCenterPtSymDesc() const { return m_pCenterPt.get(); }
    const CPtSymDesc* GetLastPtSymDesc() const { return m_pLastPt.get(); }
    void SetAllPtsSymDesc(const CPtSymDesc* symbol) { m_pAllPts.assign(symbol); }
    void SetFirstPtSymDesc(const CPtSymDesc* symbol) { m_pFirstPt.assign(symbol); }
    void SetCenterPtSymDesc(const CPtSymDesc* symbol) { m_pCenterPt.assign(symbol); }
    void SetLastPtSymDesc(const CPtSymDesc* symbol) { m_pLastPt.assign(symbol); }

    COLORREF GetDefaultColor() const { return m_crDefault; }
    void SetDefaultColor(COLORREF color) { m_crDefault = color; }
    double GetSize() const { return m_dSize; }
    void SetSize(double size) { m_dSize = size; }
    /// mpMapSizeUnits code of GetSize.
    int GetSizeUnits() const { return m_nSizeUnits; }
    void SetSizeUnits(int units) { m_nSizeUnits = units; }

    /// True when one of the point symbols picks its picture from a well-symbol library.
    bool IsWellSymbolLibrary() const;

    /// Writes or reads the record.
    void Serialize(CArchive& ar);
    bool operator==(const CEntitySymDesc& other) const = default;

private:
    entivel_detail::CClonePtr<CLineDesc> m_pLine;
    entivel_detail::CClonePtr<CFillDesc> m_pFill;
    entivel_detail::CClonePtr<CPtSymDesc> m_pAllPts;
    entivel_detail::CClonePtr<CPtSymDesc> m_pFirstPt;
    entivel_detail::CClonePtr<CPtSymDesc> m_pCenterPt;
    entivel_detail::CClonePtr<CPtSymDesc> m_pLastPt;
    COLORREF m_crDefault = 0;
    double m_dSize = 10.0;
    int m_nSizeUnits = 6;  // points
};
