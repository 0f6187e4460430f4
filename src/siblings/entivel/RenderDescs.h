// The kinds of render description: default symbol, spectrum, contour, grid, fault, posted
// image, pie, class breaks, posted text, thematic and ArcGIS layer settings.
#pragma once

#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/ClonePtr.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/SymbolDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TextAttributes.h"

#include <vector>

/// Spectrum settings shared by the kinds that can colour by a spectrum: the spectrum flag,
/// whether the spectrum is used, and the spectrum itself.
struct CSpectrumPart
{
    BOOL m_bSpectrumFlag = FALSE;
    BOOL m_bUsesSpectrum = FALSE;
    CSpectrumAttributes m_Spectrum;

    void Serialize(CArchive& ar);
    bool operator==(const CSpectrumPart& other) const = default;
};

/// Render type 1: every entity with one symbol, optionally coloured by a spectrum.
class CRenderDefault : public CSymbolDesc
{
public:
    explicit CRenderDefault(const char* name = "Default Symbol") : CSymbolDesc(mpRenderDefault, name) {}

    /// The symbol; owned by the description.
    const CEntitySymDesc* GetDefaultSymbol() const { return &m_Symbol; }
    CEntitySymDesc* GetDefaultSymbol() { return &m_Symbol; }
    void SetDefaultSymbol(const CEntitySymDesc& symbol) { m_Symbol = symbol; }

    BOOL GetSpectrumFlag() const override { return m_Spectrum.m_bSpectrumFlag; }
    void SetSpectrumFlag(BOOL on) { m_Spectrum.m_bSpectrumFlag = on ? TRUE : FALSE; }
    BOOL UsesSpectrum() const override { return m_Spectrum.m_bUsesSpectrum; }
    void SetUsesSpectrum(BOOL on) { m_Spectrum.m_bUsesSpectrum = on ? TRUE : FALSE; }
    const CSpectrumAttributes* GetSpectrumAttributes() const override { return &m_Spectrum.m_Spectrum; }
    CSpectrumAttributes* GetSpectrumAttributes() { return &m_Spectrum.m_Spectrum; }

    CSymbolDesc* CopyVirtual() const override { return new CRenderDefault(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;
    void SetDefaultSize(double size, int units) override;

private:
    CEntitySymDesc m_Symbol;
    CSpectrumPart m_Spectrum;
};

/// Render type 10: a spectrum on its own.
class CRenderSpectrum : public CSymbolDesc
{
public:
    explicit CRenderSpectrum(const char* name = "Spectrum") : CSymbolDesc(mpRenderSpectrum, name)
    {
        m_Spectrum.m_bSpectrumFlag = TRUE;
        m_Spectrum.m_bUsesSpectrum = TRUE;
    }

    BOOL GetSpectrumFlag() const override { return m_Spectrum.m_bSpectrumFlag; }
    BOOL UsesSpectrum() const override { return m_Spectrum.m_bUsesSpectrum; }
    const CSpectrumAttributes* GetSpectrumAttributes() const override { return &m_Spectrum.m_Spectrum; }
    CSpectrumAttributes* GetSpectrumAttributes() { return &m_Spectrum.m_Spectrum; }

    CSymbolDesc* CopyVirtual() const override { return new CRenderSpectrum(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    CSpectrumPart m_Spectrum;
};

/// Base of the descriptions of interpolated surfaces (contours, grids), which may colour by a
/// spectrum.
class CInterSymbolDesc : public CSymbolDesc
{
public:
    BOOL GetSpectrumFlag() const override { return m_Spectrum.m_bSpectrumFlag; }
    void SetSpectrumFlag(BOOL on) { m_Spectrum.m_bSpectrumFlag = on ? TRUE : FALSE; }
    BOOL UsesSpectrum() const override { return m_Spectrum.m_bUsesSpectrum; }
    void SetUsesSpectrum(BOOL on) { m_Spectrum.m_bUsesSpectrum = on ? TRUE : FALSE; }
    const CSpectrumAttributes* GetSpectrumAttributes() const override { return &m_Spectrum.m_Spectrum; }
    CSpectrumAttributes* GetSpectrumAttributes() { return &m_Spectrum.m_Spectrum; }

    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

protected:
    CInterSymbolDesc(int type, const char* name) : CSymbolDesc(type, name) {}
    /// The subclass's own fields, after the shared ones.
    virtual void SerializeInter(CArchive& ar) = 0;

private:
    CSpectrumPart m_Spectrum;
};

/// Render type 4: contour lines, index lines every GetIndexDeltaZ from GetIndexMinZ, with
/// optional labels.
class CRenderContour : public CInterSymbolDesc
{
public:
    explicit CRenderContour(const char* name = "Contours") : CInterSymbolDesc(mpRenderContour, name) {}

    /// Long name of the attribute that holds the contour value.
    CString GetZColumnName() const { return m_strZColumn; }
    void SetZColumnName(const char* name) { m_strZColumn = name; }
    int GetSpline() const { return m_nSpline; }
    void SetSpline(int spline) { m_nSpline = spline; }
    double GetIndexMinZ() const { return m_dIndexMinZ; }
    void SetIndexMinZ(double z) { m_dIndexMinZ = z; }
    double GetIndexDeltaZ() const { return m_dIndexDeltaZ; }
    void SetIndexDeltaZ(double dz) { m_dIndexDeltaZ = dz; }
    int GetIndexWeight() const { return m_nIndexWeight; }
    void SetIndexWeight(int weight) { m_nIndexWeight = weight; }
    COLORREF GetIndexColor() const { return m_crIndex; }
    void SetIndexColor(COLORREF color) { m_crIndex = color; }
    /// Font of the index labels; null for no index labels. Owned by the description.
    const CTextAttributes* GetIndexLabelFont() const { return m_pIndexLabelFont.get(); }
    void SetIndexLabelFont(const CTextAttributes* font) { m_pIndexLabelFont.assign(font); }
    int GetIndexLabelDigits() const { return m_nIndexLabelDigits; }
    void SetIndexLabelDigits(int digits) { m_nIndexLabelDigits = digits; }
    double GetIndexLabelDistance() const { return m_dIndexLabelDistance; }
    void SetIndexLabelDistance(double distance) { m_dIndexLabelDistance = distance; }
    double GetIndexLabelMultiplier() const { return m_dIndexLabelMultiplier; }
    void SetIndexLabelMultiplier(double m) { m_dIndexLabelMultiplier = m; }
    int GetRegularWeight() const { return m_nRegularWeight; }
    void SetRegularWeight(int weight) { m_nRegularWeight = weight; }
    COLORREF GetRegularColor() const { return m_crRegular; }
    void SetRegularColor(COLORREF color) { m_crRegular = color; }
    bool LabelRegularContours() const { return m_bLabelRegular; }
    void SetLabelRegularContours(bool on) { m_bLabelRegular = on; }
    /// Font of the regular labels; null for none. Owned by the description.
    const CTextAttributes* GetRegularLabelFontInfo() const { return m_pRegularLabelFont.get(); }
    void SetRegularLabelFontInfo(const CTextAttributes* font) { m_pRegularLabelFont.assign(font); }
    int GetRegularLabelDigits() const { return m_nRegularLabelDigits; }
    void SetRegularLabelDigits(int digits) { m_nRegularLabelDigits = digits; }
    double GetRegularLabelDistance() const { return m_dRegularLabelDistance; }
    void SetRegularLabelDistance(double distance) { m_dRegularLabelDistance = distance; }
    double GetRegularLabelMinZ() const { return m_dRegularLabelMinZ; }
    void SetRegularLabelMinZ(double z) { m_dRegularLabelMinZ = z; }
    double GetRegularLabelDeltaZ() const { return m_dRegularLabelDeltaZ; }
    void SetRegularLabelDeltaZ(double dz) { m_dRegularLabelDeltaZ = dz; }
    double GetRegularLabelMultiplier() const { return m_dRegularLabelMultiplier; }
    void SetRegularLabelMultiplier(double m) { m_dRegularLabelMultiplier = m; }
    /// Unit of the label distances. Owned by the description.
    const CTLengthUnit* GetSpacingUnits() const { return &m_SpacingUnits; }
    void SetSpacingUnits(mpMapSizeUnits units) { m_SpacingUnits = CTLengthUnit(units); }

    CSymbolDesc* CopyVirtual() const override { return new CRenderContour(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;

protected:
    void SerializeInter(CArchive& ar) override;

private:
    bool Same(const CRenderContour& o) const;

    CString m_strZColumn;
    int m_nSpline = 0;
    double m_dIndexMinZ = 0.0;
    double m_dIndexDeltaZ = 100.0;
    int m_nIndexWeight = 2;
    COLORREF m_crIndex = 0;
    entivel_detail::CClonePtr<CTextAttributes> m_pIndexLabelFont;
    int m_nIndexLabelDigits = 0;
    double m_dIndexLabelDistance = 0.0;
    double m_dIndexLabelMultiplier = 1.0;
    int m_nRegularWeight = 1;
    COLORREF m_crRegular = 0;
    bool m_bLabelRegular = false;
    entivel_detail::CClonePtr<CTextAttributes> m_pRegularLabelFont;
    int m_nRegularLabelDigits = 0;
    double m_dRegularLabelDistance = 0.0;
    double m_dRegularLabelMinZ = 0.0;
    double m_dRegularLabelDeltaZ = 20.0;
    double m_dRegularLabelMultiplier = 1.0;
    CTLengthUnit m_SpacingUnits{mpMapUnits};
};

/// Render type 5: grid nodes drawn as lines or markers, with value labels, optionally
/// coloured by a spectrum.
class CRenderGrid : public CInterSymbolDesc
{
public:
    explicit CRenderGrid(const char* name = "Grid") : CInterSymbolDesc(mpRenderGrid, name) {}

    BOOL GetSpectrumDisplay() const { return m_bSpectrumDisplay; }
    void SetSpectrumDisplay(BOOL on) { m_bSpectrumDisplay = on ? TRUE : FALSE; }
    /// 0 none, 1 lines, 2 markers, 3 lines of a fixed size.
    int GetDisplayMode() const { return m_nDisplayMode; }
    void SetDisplayMode(int mode) { m_nDisplayMode = mode; }
    const CLineDesc* GetLineDesc() const { return m_pLine.get(); }
    void SetLineDesc(const CLineDesc* line) { m_pLine.assign(line); }
    const CMarkerDesc* GetMarkerDesc() const { return dynamic_cast<const CMarkerDesc*>(m_pMarker.get()); }
    void SetMarkerDesc(const CMarkerDesc* marker) { m_pMarker.assign(marker); }
    const CLineDesc* GetFixedLineDesc() const { return m_pFixedLine.get(); }
    void SetFixedLineDesc(const CLineDesc* line) { m_pFixedLine.assign(line); }
    double GetFixedSize() const { return m_dFixedSize; }
    int GetFixedSizeUnits() const { return m_nFixedSizeUnits; }
    void SetFixedSize(double size, int units) { m_dFixedSize = size; m_nFixedSizeUnits = units; }
    BOOL GetLabelFlag() const { return m_bLabel; }
    void SetLabelFlag(BOOL on) { m_bLabel = on ? TRUE : FALSE; }
    int GetLabelOption(int which) const { return which == 0 ? m_nLabelOption1 : m_nLabelOption2; }
    void SetLabelOption(int which, int value) { (which == 0 ? m_nLabelOption1 : m_nLabelOption2) = value; }
    int GetOption18() const { return m_nOption18; }
    void SetOption18(int value) { m_nOption18 = value; }
    BOOL GetOption23() const { return m_bOption23; }
    void SetOption23(BOOL on) { m_bOption23 = on ? TRUE : FALSE; }
    const CTextAttributes& GetValueLabelFont() const { return m_ValueLabelFont; }
    void SetValueLabelFont(const CTextAttributes& font) { m_ValueLabelFont = font; }
    /// The two switchable labels (which 0 or 1).
    BOOL GetLabelSwitch(int which) const { return m_bLabelSwitch[which ? 1 : 0]; }
    void SetLabelSwitch(int which, BOOL on) { m_bLabelSwitch[which ? 1 : 0] = on ? TRUE : FALSE; }
    const CTextAttributes& GetSwitchLabelFont(int which) const { return m_SwitchLabelFont[which ? 1 : 0]; }
    void SetSwitchLabelFont(int which, const CTextAttributes& font) { m_SwitchLabelFont[which ? 1 : 0] = font; }
    /// 1 when markers are filled.
    int GetMarkerFill() const { return m_nMarkerFill; }
    void SetMarkerFill(int fill) { m_nMarkerFill = fill; }

    CSymbolDesc* CopyVirtual() const override { return new CRenderGrid(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;

protected:
    void SerializeInter(CArchive& ar) override;

private:
    bool Same(const CRenderGrid& o) const;

    BOOL m_bSpectrumDisplay = FALSE;
    int m_nDisplayMode = 1;
    entivel_detail::CClonePtr<CLineDesc> m_pLine;
    entivel_detail::CClonePtr<CPtSymDesc> m_pMarker;
    entivel_detail::CClonePtr<CLineDesc> m_pFixedLine;
    double m_dFixedSize = 0.0;
    int m_nFixedSizeUnits = 6;
    BOOL m_bLabel = FALSE;
    int m_nLabelOption1 = 0;
    int m_nLabelOption2 = 0;
    int m_nOption18 = 0;
    BOOL m_bOption23 = FALSE;
    CTextAttributes m_ValueLabelFont;
    BOOL m_bLabelSwitch[2] = {FALSE, FALSE};
    CTextAttributes m_SwitchLabelFont[2];
    int m_nMarkerFill = 1;
};

/// Render types 6 and 15: fault lines with normal and reverse decorations.
class CRenderFault : public CSymbolDesc
{
public:
    explicit CRenderFault(int type = mpRenderFault, const char* name = "Faults") : CSymbolDesc(type, name) {}

    /// Decoration settings of one side (normal or reverse).
    struct Decoration
    {
        int option = 0;
        int sizeUnits = 6;
        double size = 6.0;
        CTLengthUnit spacingUnits{mpMapUnits};
        double spacing = 100.0;
        double divisor = 1.0;
        bool operator==(const Decoration& other) const = default;
    };

    /// The fault line; null when none. Owned by the description.
    const CLineDesc* GetLineDesc() const { return m_pLine.get(); }
    void SetLineDesc(const CLineDesc* line) { m_pLine.assign(line); }
    const CFillDesc* GetFillDesc() const { return m_pFill.get(); }
    void SetFillDesc(const CFillDesc* fill) { m_pFill.assign(fill); }
    Decoration& GetNormal() { return m_Normal; }
    const Decoration& GetNormal() const { return m_Normal; }
    Decoration& GetReverse() { return m_Reverse; }
    const Decoration& GetReverse() const { return m_Reverse; }
    /// Label font; null for none. Owned by the description.
    const CTextAttributes* GetLabelFont() const { return m_pLabelFont.get(); }
    void SetLabelFont(const CTextAttributes* font) { m_pLabelFont.assign(font); }
    int GetNormalLineWeight() const { return m_nNormalLineWeight; }
    void SetNormalLineWeight(int weight) { m_nNormalLineWeight = weight; }
    int GetReverseLineStyle() const { return m_nReverseLineStyle; }
    void SetReverseLineStyle(int style) { m_nReverseLineStyle = style; }
    int GetReverseFlag() const { return m_nReverseFlag; }
    void SetReverseFlag(int flag) { m_nReverseFlag = flag; }

    CSymbolDesc* CopyVirtual() const override { return new CRenderFault(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    entivel_detail::CClonePtr<CLineDesc> m_pLine;
    entivel_detail::CClonePtr<CFillDesc> m_pFill;
    Decoration m_Normal;
    Decoration m_Reverse;
    entivel_detail::CClonePtr<CTextAttributes> m_pLabelFont;
    int m_nNormalLineWeight = 1;
    int m_nReverseLineStyle = 0;
    int m_nReverseFlag = 0;
};

/// Render type 7: where a posted image is placed beside its well. The values are kept as the
/// named settings "PostingLocation", "Offset", "Width" and "SizeUnits", so catalogues can
/// give them and setting comparisons see them.
class CRenderPostedImage : public CSymbolDesc
{
public:
    explicit CRenderPostedImage(const char* name = "Posted Image");

    /// mpPostingLocationHorz code.
    int GetPostingLocation() const;
    void SetPostingLocation(int location);
    double GetOffset() const;
    void SetOffset(double offset);
    double GetWidth() const;
    void SetWidth(double width);
    /// mpMapSizeUnits code of offset and width.
    int GetSizeUnits() const;
    void SetSizeUnits(int units);

    CSymbolDesc* CopyVirtual() const override { return new CRenderPostedImage(*this); }
};

/// Size scale of a pie or wedge: a type, a value range with the sizes at its ends, and the
/// smallest and largest size.
struct CPieScale
{
    int type = 1;
    double lowValue = 0.0;
    double highValue = 100.0;
    double lowSize = 0.0;
    double highSize = 10.0;
    double minSize = 0.0;
    double maxSize = 10.0;

    void Serialize(CArchive& ar);
    bool operator==(const CPieScale& other) const = default;
};

/// One wedge of a pie description: the field it shows, its line and fill, its own scale,
/// a flag, two limits and two further values.
class CPieWedge
{
public:
    CPieWedge() = default;
    explicit CPieWedge(const char* field) : m_strField(field) {}

    CString GetFieldName() const { return m_strField; }
    void SetFieldName(const char* field) { m_strField = field; }
    CString GetLegend() const { return m_strLegend; }
    void SetLegend(const char* legend) { m_strLegend = legend; }
    const CLineDesc* GetLineDesc() const { return m_pLine.get(); }
    void SetLineDesc(const CLineDesc* line) { m_pLine.assign(line); }
    const CFillDesc* GetFillDesc() const { return m_pFill.get(); }
    void SetFillDesc(const CFillDesc* fill) { m_pFill.assign(fill); }
    const CPieScale& GetScale() const { return m_Scale; }
    void SetScale(const CPieScale& scale) { m_Scale = scale; }
    BOOL GetFlag() const { return m_bFlag; }
    void SetFlag(BOOL on) { m_bFlag = on ? TRUE : FALSE; }
    double GetFirstLimit() const { return m_dLimit1; }
    double GetSecondLimit() const { return m_dLimit2; }
    void SetLimits(double first, double second) { m_dLimit1 = first; m_dLimit2 = second; }
    double GetFurtherKey() const { return m_dFurtherKey; }
    double GetFurtherValue() const { return m_dFurtherValue; }
    void SetFurther(double key, double value) { m_dFurtherKey = key; m_dFurtherValue = value; }

    void Serialize(CArchive& ar);
    bool operator==(const CPieWedge& other) const = default;

private:
    CString m_strField;
    CString m_strLegend;
    entivel_detail::CClonePtr<CLineDesc> m_pLine;
    entivel_detail::CClonePtr<CFillDesc> m_pFill;
    CPieScale m_Scale;
    BOOL m_bFlag = FALSE;
    double m_dLimit1 = 0.0;
    double m_dLimit2 = 0.0;
    double m_dFurtherKey = 0.0;
    double m_dFurtherValue = 0.0;
};

/// Render type 8: a pie chart at every record, one wedge per field.
class CRenderPie : public CSymbolDesc
{
public:
    explicit CRenderPie(const char* name = "Pies") : CSymbolDesc(mpRenderPie, name) {}

    int GetPieStyle() const { return m_nPieStyle; }
    void SetPieStyle(int style) { m_nPieStyle = style; }
    /// 1 common scale, 2 each wedge's own scale, anything else one constant size.
    int GetSizingMode() const { return m_nSizingMode; }
    void SetSizingMode(int mode) { m_nSizingMode = mode; }
    int GetSizeUnits() const { return m_nSizeUnits; }
    double GetSize() const { return m_dSize; }
    void SetSize(double size, int units) { m_dSize = size; m_nSizeUnits = units; }
    int GetStartAngle() const { return m_nStartAngle; }
    int GetEndAngle() const { return m_nEndAngle; }
    void SetAngles(int start, int end) { m_nStartAngle = start; m_nEndAngle = end; }
    BOOL GetFurtherFlag() const { return m_bFurther; }
    void SetFurtherFlag(BOOL on) { m_bFurther = on ? TRUE : FALSE; }
    int GetValue() const { return m_nValue; }
    void SetValue(int value) { m_nValue = value; }
    const CPieScale& GetScale() const { return m_Scale; }
    void SetScale(const CPieScale& scale) { m_Scale = scale; }

    int GetWedgeCount() const { return static_cast<int>(m_Wedges.size()); }
    /// The wedge at index; null outside the list. Owned by the description.
    const CPieWedge* GetWedge(int index) const;
    void AddWedge(const CPieWedge& wedge) { m_Wedges.push_back(wedge); }
    void RemoveAllWedges() { m_Wedges.clear(); }

    CSymbolDesc* CopyVirtual() const override { return new CRenderPie(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    int m_nPieStyle = 2;
    int m_nSizingMode = 3;
    int m_nSizeUnits = 71;
    double m_dSize = 0.0;
    int m_nStartAngle = 0;
    int m_nEndAngle = 360;
    BOOL m_bFurther = FALSE;
    int m_nValue = 0;
    CPieScale m_Scale;
    std::vector<CPieWedge> m_Wedges;
};

/// One class of a class-breaks description: its value range, symbol size and marker.
struct CClassBreakDatum
{
    double low = 0.0;
    double high = 0.0;
    double size = 10.0;
    CMarkerDesc marker;
    /// The class is not drawn on point layers.
    BOOL hideOnPoints = FALSE;

    void Serialize(CArchive& ar);
    bool operator==(const CClassBreakDatum& other) const = default;
};

/// Render type 9: records classed by value ranges of one numeric field. Datum 0 is the class
/// of missing values and is not drawn.
class CRenderClassBreaks : public CSymbolDesc
{
public:
    explicit CRenderClassBreaks(const char* name = "Class Breaks") : CSymbolDesc(mpRenderClassBreaks, name) {}

    /// The field by its long name, or with isShort its column name.
    CString GetField(bool isShort = false) const { return isShort ? m_strShortField : m_strField; }
    void SetField(const char* field, bool isShort = false) { (isShort ? m_strShortField : m_strField) = field; }
    /// mpFieldTypes code of the field.
    int GetFieldType() const { return m_nFieldType; }
    void SetFieldType(int type) { m_nFieldType = type; }
    int GetSizeUnits() const { return m_nSizeUnits; }
    void SetSizeUnits(int units) { m_nSizeUnits = units; }
    int GetDatumCount() const { return static_cast<int>(m_Datums.size()); }
    const CClassBreakDatum* GetDatumAt(int index) const;
    void AddDatum(const CClassBreakDatum& datum) { m_Datums.push_back(datum); }
    void RemoveAllDatums() { m_Datums.clear(); }

    CSymbolDesc* CopyVirtual() const override { return new CRenderClassBreaks(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    CString m_strField;
    CString m_strShortField;
    int m_nFieldType = 5;
    int m_nSizeUnits = 6;
    std::vector<CClassBreakDatum> m_Datums;
};

/// One posting style of posted texts: its render id, name, enabled flag and text attributes.
class CPostTextDesc
{
public:
    CPostTextDesc() = default;
    CPostTextDesc(int renderId, const char* postingName) : m_nRenderId(renderId), m_strPostingName(postingName) {}

    /// The id records carry in "RenderId"/"PostId" to choose this style.
    int GetRenderId() const { return m_nRenderId; }
    void SetRenderId(int id) { m_nRenderId = id; }
    CString GetPostingName() const { return m_strPostingName; }
    void SetPostingName(const char* name) { m_strPostingName = name; }
    BOOL IsEnabled() const { return m_bEnabled; }
    void Enable(BOOL on) { m_bEnabled = on ? TRUE : FALSE; }
    /// The style's text attributes; null when it has none. Owned by the style.
    const CTextAttributes* GetTextAttributes() const { return m_pText.get(); }
    void SetTextAttributes(const CTextAttributes* text) { m_pText.assign(text); }

    void Serialize(CArchive& ar);
    bool operator==(const CPostTextDesc& other) const = default;

private:
    int m_nRenderId = 0;
    CString m_strPostingName;
    BOOL m_bEnabled = TRUE;
    entivel_detail::CClonePtr<CTextAttributes> m_pText;
};

/// Render type 12: posted texts, one style per render id.
class CRenderPostText : public CSymbolDesc
{
public:
    explicit CRenderPostText(const char* name = "Posted Text") : CSymbolDesc(mpRenderPostText, name) {}

    int GetCount() const { return static_cast<int>(m_Posts.size()); }
    /// Walks the styles in order: GetFirst sets pos, GetNext advances it; null at the end.
    const CPostTextDesc* GetFirst(int& pos) const;
    const CPostTextDesc* GetNext(int& pos) const;
    /// The style of a render id; null when none.
    const CPostTextDesc* Find(int renderId) const;
    CPostTextDesc* Find(int renderId);
    /// Keeps a copy of post, replacing the style of the same render id or appending it.
    void Add(const CPostTextDesc& post);
    /// Removes the style of a render id; false when there is none.
    bool Remove(int renderId);

    CSymbolDesc* CopyVirtual() const override { return new CRenderPostText(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    std::vector<CPostTextDesc> m_Posts;
};

/// One class of a thematic description: the key value, its symbol, size and legend, and
/// how many records it holds.
class CThematicDatum
{
public:
    CThematicDatum() = default;
    /// A datum of value with a copy of symbol (null for none).
    CThematicDatum(const char* value, double size, const char* legend, LONG count, int searchType,
                   int ptSymType, const CPtSymDesc* symbol);

    /// The key value as text.
    CString GetValue() const { return m_strValue; }
    /// The key value as a number (0 when it is none).
    double GetNumericValue() const;
    void SetValue(const char* value) { m_strValue = value; }
    double GetSize() const { return m_dSize; }
    void SetSize(double size) { m_dSize = size; }
    CString GetLegend() const { return m_strLegend; }
    void SetLegend(const char* legend) { m_strLegend = legend; }
    LONG GetCount() const { return m_nCount; }
    void SetCount(LONG count) { m_nCount = count; }
    int GetSearchType() const { return m_nSearchType; }
    int GetPtSymType() const { return m_nPtSymType; }
    /// The class's symbol; null when none. Owned by the datum.
    const CPtSymDesc* GetPtSymDesc() const { return m_pSymbol.get(); }
    void SetPtSymDesc(const CPtSymDesc* symbol) { m_pSymbol.assign(symbol); }
    /// The class is not drawn on point layers.
    BOOL GetSkipForPoints() const { return m_bSkipForPoints; }
    void SetSkipForPoints(BOOL on) { m_bSkipForPoints = on ? TRUE : FALSE; }
    /// Further value handed to renderers with text keys (0 for none).
    int GetFurtherValue() const { return m_nFurther; }
    void SetFurtherValue(int value) { m_nFurther = value; }

    void Serialize(CArchive& ar);
    bool operator==(const CThematicDatum& other) const = default;

private:
    CString m_strValue;
    double m_dSize = 0.0;
    CString m_strLegend;
    LONG m_nCount = 0;
    int m_nSearchType = 0;
    int m_nPtSymType = 0;
    entivel_detail::CClonePtr<CPtSymDesc> m_pSymbol;
    BOOL m_bSkipForPoints = FALSE;
    int m_nFurther = 0;
};

/// The ordered classes of a thematic description.
class CThematicDatums
{
public:
    int GetCount() const { return static_cast<int>(m_Datums.size()); }
    const CThematicDatum* GetAt(int index) const;
    CThematicDatum* GetAt(int index);
    /// Puts a copy at index, growing the list with empty datums as needed; false for a
    /// negative or absurd index.
    bool SetAt(int index, const CThematicDatum& datum);
    void RemoveAll() { m_Datums.clear(); }

    bool operator==(const CThematicDatums& other) const = default;

private:
    friend class CRenderThematic;
    std::vector<CThematicDatum> m_Datums;
};

/// Render type 16: records classed by the value of one field. Datum 0 applies to all and is
/// not drawn, datum 1 is the class of empty values, datum 2 the symbol of all other values,
/// datums 3 onward the classes. A field spectrum may colour the classes.
class CRenderThematic : public CSymbolDesc
{
public:
    explicit CRenderThematic(const char* name = "Thematic") : CSymbolDesc(mpRenderThematic, name) {}

    /// The class field by its long name, or with isShort its column name.
    CString GetField(bool isShort = false) const { return isShort ? m_strShortField : m_strField; }
    void SetField(const char* field, bool isShort) { (isShort ? m_strShortField : m_strField) = field; }
    /// mpFieldTypes code of the class field (8 text keys; others numeric).
    int GetFieldType() const { return m_nFieldType; }
    void SetFieldType(int type) { m_nFieldType = type; }
    CString GetPaletteName() const { return m_strPalette; }
    void SetPaletteName(const char* name) { m_strPalette = name; }
    /// mpMapSizeUnits code of the class symbols' sizes.
    int GetSizeUnits() const { return m_nSizeUnits; }
    void SetSizeUnits(int units) { m_nSizeUnits = units; }

    BOOL UsesFieldSpectrum() const { return m_bUseFieldSpectrum; }
    void SetUseFieldSpectrum(BOOL on) { m_bUseFieldSpectrum = on ? TRUE : FALSE; }
    const CFieldSpectrum& GetFieldSpectrum() const { return m_FieldSpectrum; }
    void SetFieldSpectrum(const CFieldSpectrum& spectrum) { m_FieldSpectrum = spectrum; }

    CThematicDatums& GetDatums() { return m_Datums; }
    const CThematicDatums& GetDatums() const { return m_Datums; }
    int GetDatumCount() const { return m_Datums.GetCount(); }
    const CThematicDatum* GetDatumAt(int index) const { return m_Datums.GetAt(index); }
    /// Puts a copy of datum at index (growing the list); non-zero on success, 0 for an index
    /// the list cannot take.
    int SetDatumAt(int index, const CThematicDatum& datum) { return m_Datums.SetAt(index, datum) ? 1 : 0; }

    CSymbolDesc* CopyVirtual() const override { return new CRenderThematic(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    CString m_strField;
    CString m_strShortField;
    int m_nFieldType = 8;
    CString m_strPalette;
    int m_nSizeUnits = 6;
    BOOL m_bUseFieldSpectrum = FALSE;
    CFieldSpectrum m_FieldSpectrum;
    CThematicDatums m_Datums;
};

/// Render type 24: display settings of an ArcGIS layer.
class CRenderArcObjects : public CSymbolDesc
{
public:
    explicit CRenderArcObjects(const char* name = "ArcGIS Layer") : CSymbolDesc(mpRenderArcObjects, name) {}

    BOOL GetMapTips() const { return m_bMapTips; }
    void SetMapTips(BOOL on) { m_bMapTips = on ? TRUE : FALSE; }
    /// Percent of see-through, 0 opaque.
    int GetTransparency() const { return m_nTransparency; }
    void SetTransparency(int percent) { m_nTransparency = percent; }
    CString getPrimaryDisplayField() const { return m_strPrimaryField; }
    void setPrimaryDisplayField(const char* field) { m_strPrimaryField = field; }
    BOOL GetRasterTransparency() const { return m_bRasterTransparency; }
    COLORREF GetRasterTransparentColor() const { return m_crRasterTransparent; }
    void SetRasterTransparency(BOOL on, COLORREF color)
    {
        m_bRasterTransparency = on ? TRUE : FALSE;
        m_crRasterTransparent = color;
    }
    int GetBrightness() const { return m_nBrightness; }
    void SetBrightness(int value) { m_nBrightness = value; }
    int GetContrast() const { return m_nContrast; }
    void SetContrast(int value) { m_nContrast = value; }
    /// Whether the layer's source file was copied into the layer folder.
    BOOL GetFileCopied() const { return m_bFileCopied; }
    void SetFileCopied(BOOL on) { m_bFileCopied = on ? TRUE : FALSE; }

    CSymbolDesc* CopyVirtual() const override { return new CRenderArcObjects(*this); }
    bool IsEqual(const CSymbolDesc& other) const override;
    void SerializeSettings(CArchive& ar) override;

private:
    BOOL m_bMapTips = FALSE;
    int m_nTransparency = 0;
    CString m_strPrimaryField;
    BOOL m_bRasterTransparency = FALSE;
    COLORREF m_crRasterTransparent = 0;
    int m_nBrightness = 0;
    int m_nContrast = 0;
    BOOL m_bFileCopied = FALSE;
};

namespace entivel_detail {
/// A new description of the kind this library brings for a render type; null for types it
/// has no kind for. Kinds registered with CSymbolDesc::RegisterKind take precedence.
std::unique_ptr<CSymbolDesc> CreateBuiltInRenderKind(int type);
} // namespace entivel_detail
