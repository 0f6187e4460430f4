/*
 * Reads, writes, compares and creates the symbol descriptions of the render kinds. Each
 * SerializeSettings lets its base class go first, stops when HasKindPart is false, then passes a
 * version and its own fields through helpers that store or load by the archive's direction. One
 * list of calls thus fixes the field order both ways, and moving a call changes the record layout.
 * IsEqual also asks the base first, and CreateBuiltInRenderKind makes a default object for a
 * render type. The posted image keeps its values as text settings instead of fields.
 */
#include "siblings/entivel/RenderDescs.h"

#include "siblings/entivel/EntivelArchive.h"

#include <cstdlib>

using namespace entivel_detail;

namespace {

// The reference works both ways: storing leaves the value alone, loading replaces it. This is what
// lets a record list its fields once.
void SerializeDouble(CArchive& ar, double& value)
{
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}

// COLORREF is a 32-bit integer, so a colour travels as one number and not as separate channels.
void SerializeColor(CArchive& ar, COLORREF& value)
{
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}

// CString's archive operators store the length with the characters, so text of varying length
// needs no extra count here.
void SerializeText(CArchive& ar, CString& value)
{
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}

void SerializeUnit(CArchive& ar, CTLengthUnit& unit)
{
    // A unit travels as its integer type code. When loading, this starting value is overwritten by
    // the stored code and the unit is rebuilt from it.
    int code = unit.getType();
    SerializeInt(ar, code);
    if (!ar.IsStoring())
        unit = CTLengthUnit(static_cast<mpMapSizeUnits>(code));
}

// T needs a default constructor, since loading makes the elements before reading them, and a
// Serialize that works in both directions.
template <class T>
void SerializeList(CArchive& ar, std::vector<T>& items)
{
    if (ar.IsStoring()) {
        ar.WriteCount(items.size());
    } else {
        // Clearing first makes every element a fresh one. Resizing a list of five to three would
        // instead keep three old elements, with whatever their Serialize does not overwrite.
        items.clear();
        items.resize(ReadCheckedCount(ar));
    }
    // Shared by both directions, because after a load's resize the list already has the stored
    // number of elements.
    for (T& item : items)
        item.Serialize(ar);
}

} // namespace

// --- Spectrum part ----------------------------------------------------------------

void CSpectrumPart::Serialize(CArchive& ar)
{
    // This part writes no version of its own, so a change to its layout has to show in the version
    // of the kinds that embed it.
    SerializeInt(ar, m_bSpectrumFlag);
    SerializeInt(ar, m_bUsesSpectrum);
    m_Spectrum.Serialize(ar);
}

// --- CRenderDefault / CRenderSpectrum -----------------------------------------------

bool CRenderDefault::IsEqual(const CSymbolDesc& other) const
{
    if (!CSymbolDesc::IsEqual(other))
        return false;
    // The cast is valid only for an object of this class, so it relies on the base comparison
    // above having turned away other kinds.
    const auto& o = static_cast<const CRenderDefault&>(other);
    return m_Symbol == o.m_Symbol && m_Spectrum == o.m_Spectrum;
}

// Kind part: version byte; the symbol; the spectrum part.
void CRenderDefault::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    // On this early return the symbol and spectrum keep the values they had before the call.
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    m_Symbol.Serialize(ar);
    m_Spectrum.Serialize(ar);
}

// The embedded symbol has its own size and units, so they are set along with the base's; otherwise
// the two could differ.
void CRenderDefault::SetDefaultSize(double size, int units)
{
    CSymbolDesc::SetDefaultSize(size, units);
    m_Symbol.SetSize(size);
    m_Symbol.SetSizeUnits(units);
}

bool CRenderSpectrum::IsEqual(const CSymbolDesc& other) const
{
    // The short circuit matters: the cast to this class is reached only after the base comparison
    // succeeds.
    return CSymbolDesc::IsEqual(other) && m_Spectrum == static_cast<const CRenderSpectrum&>(other).m_Spectrum;
}

void CRenderSpectrum::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    m_Spectrum.Serialize(ar);
}

// --- Interpolated surfaces -------------------------------------------------------------

bool CInterSymbolDesc::IsEqual(const CSymbolDesc& other) const
{
    // Compares just what the interpolated kinds share. Contour and grid call this first, then
    // compare their own fields in Same.
    return CSymbolDesc::IsEqual(other) && m_Spectrum == static_cast<const CInterSymbolDesc&>(other).m_Spectrum;
}

// Kind part: version byte; the spectrum part; the subclass's fields.
void CInterSymbolDesc::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    m_Spectrum.Serialize(ar);
    // Comes last, so a subclass's fields follow the version and the spectrum. A SerializeInter
    // therefore neither calls the base nor checks for the kind part, and its layout falls under
    // the version written above.
    SerializeInter(ar);
}

// Covers the same fields as SerializeInter; a field added to one belongs in the other, or two
// contours that store differently would compare equal. Doubles are compared exactly, so a NaN in
// any of them makes the result false.
bool CRenderContour::Same(const CRenderContour& o) const
{
    return m_strZColumn == o.m_strZColumn && m_nSpline == o.m_nSpline && m_dIndexMinZ == o.m_dIndexMinZ &&
           m_dIndexDeltaZ == o.m_dIndexDeltaZ && m_nIndexWeight == o.m_nIndexWeight && m_crIndex == o.m_crIndex &&
           m_pIndexLabelFont == o.m_pIndexLabelFont && m_nIndexLabelDigits == o.m_nIndexLabelDigits &&
           m_dIndexLabelDistance == o.m_dIndexLabelDistance && m_dIndexLabelMultiplier == o.m_dIndexLabelMultiplier &&
           m_nRegularWeight == o.m_nRegularWeight && m_crRegular == o.m_crRegular &&
           m_bLabelRegular == o.m_bLabelRegular && m_pRegularLabelFont == o.m_pRegularLabelFont &&
           m_nRegularLabelDigits == o.m_nRegularLabelDigits && m_dRegularLabelDistance == o.m_dRegularLabelDistance &&
           m_dRegularLabelMinZ == o.m_dRegularLabelMinZ && m_dRegularLabelDeltaZ == o.m_dRegularLabelDeltaZ &&
           m_dRegularLabelMultiplier == o.m_dRegularLabelMultiplier && m_SpacingUnits == o.m_SpacingUnits;
}

bool CRenderContour::IsEqual(const CSymbolDesc& other) const
{
    return CInterSymbolDesc::IsEqual(other) && Same(static_cast<const CRenderContour&>(other));
}

// Index line settings come first, then those of the regular lines, and the shared spacing unit
// closes the record.
void CRenderContour::SerializeInter(CArchive& ar)
{
    SerializeText(ar, m_strZColumn);
    SerializeInt(ar, m_nSpline);
    SerializeDouble(ar, m_dIndexMinZ);
    SerializeDouble(ar, m_dIndexDeltaZ);
    SerializeInt(ar, m_nIndexWeight);
    SerializeColor(ar, m_crIndex);
    SerializeOptional(ar, m_pIndexLabelFont);
    SerializeInt(ar, m_nIndexLabelDigits);
    SerializeDouble(ar, m_dIndexLabelDistance);
    SerializeDouble(ar, m_dIndexLabelMultiplier);
    SerializeInt(ar, m_nRegularWeight);
    SerializeColor(ar, m_crRegular);
    // This flag is a bool, not an int like the flags that go through SerializeInt, so it is stored
    // directly and read back with ReadFlag.
    if (ar.IsStoring())
        ar << m_bLabelRegular;
    else
        m_bLabelRegular = ReadFlag(ar);
    SerializeOptional(ar, m_pRegularLabelFont);
    SerializeInt(ar, m_nRegularLabelDigits);
    SerializeDouble(ar, m_dRegularLabelDistance);
    SerializeDouble(ar, m_dRegularLabelMinZ);
    SerializeDouble(ar, m_dRegularLabelDeltaZ);
    SerializeDouble(ar, m_dRegularLabelMultiplier);
    SerializeUnit(ar, m_SpacingUnits);
}

// The two label switches and their fonts are compared element by element, because == on built-in
// arrays would compare addresses, not contents.
bool CRenderGrid::Same(const CRenderGrid& o) const
{
    return m_bSpectrumDisplay == o.m_bSpectrumDisplay && m_nDisplayMode == o.m_nDisplayMode && m_pLine == o.m_pLine &&
           m_pMarker == o.m_pMarker && m_pFixedLine == o.m_pFixedLine && m_dFixedSize == o.m_dFixedSize &&
           m_nFixedSizeUnits == o.m_nFixedSizeUnits && m_bLabel == o.m_bLabel &&
           m_nLabelOption1 == o.m_nLabelOption1 && m_nLabelOption2 == o.m_nLabelOption2 &&
           m_nOption18 == o.m_nOption18 && m_bOption23 == o.m_bOption23 && m_ValueLabelFont == o.m_ValueLabelFont &&
           m_bLabelSwitch[0] == o.m_bLabelSwitch[0] && m_bLabelSwitch[1] == o.m_bLabelSwitch[1] &&
           m_SwitchLabelFont[0] == o.m_SwitchLabelFont[0] && m_SwitchLabelFont[1] == o.m_SwitchLabelFont[1] &&
           m_nMarkerFill == o.m_nMarkerFill;
}

bool CRenderGrid::IsEqual(const CSymbolDesc& other) const
{
    return CInterSymbolDesc::IsEqual(other) && Same(static_cast<const CRenderGrid&>(other));
}

void CRenderGrid::SerializeInter(CArchive& ar)
{
    SerializeInt(ar, m_bSpectrumDisplay);
    SerializeInt(ar, m_nDisplayMode);
    SerializeOptional(ar, m_pLine);
    SerializeSymbol(ar, m_pMarker);
    // SerializeSymbol can bring back symbols of other types, but a grid accepts only a marker
    // here. No marker at all is also accepted; another type ends the load with a bad-schema
    // exception. Storing does not check.
    if (!ar.IsStoring() && m_pMarker && m_pMarker->GetType() != mpPtSymMarker)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    SerializeOptional(ar, m_pFixedLine);
    SerializeDouble(ar, m_dFixedSize);
    SerializeInt(ar, m_nFixedSizeUnits);
    SerializeInt(ar, m_bLabel);
    SerializeInt(ar, m_nLabelOption1);
    SerializeInt(ar, m_nLabelOption2);
    SerializeInt(ar, m_nOption18);
    SerializeInt(ar, m_bOption23);
    m_ValueLabelFont.Serialize(ar);
    // Switch and font alternate in the record: switch 0, font 0, switch 1, font 1. Two separate
    // loops would change the layout.
    for (int i = 0; i < 2; ++i) {
        SerializeInt(ar, m_bLabelSwitch[i]);
        m_SwitchLabelFont[i].Serialize(ar);
    }
    SerializeInt(ar, m_nMarkerFill);
}

// --- CRenderFault -----------------------------------------------------------------------

bool CRenderFault::IsEqual(const CSymbolDesc& other) const
{
    if (!CSymbolDesc::IsEqual(other))
        return false;
    // Reached only once the base has found the shared settings equal, which the cast to this class
    // depends on.
    const auto& o = static_cast<const CRenderFault&>(other);
    return m_pLine == o.m_pLine && m_pFill == o.m_pFill && m_Normal == o.m_Normal && m_Reverse == o.m_Reverse &&
           m_pLabelFont == o.m_pLabelFont && m_nNormalLineWeight == o.m_nNormalLineWeight &&
           m_nReverseLineStyle == o.m_nReverseLineStyle && m_nReverseFlag == o.m_nReverseFlag;
}

// Kind part: version byte; line and fill; normal decoration; label font; normal line
// weight; reverse line style and flag; reverse decoration.
void CRenderFault::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    SerializeOptional(ar, m_pLine);
    SerializeOptional(ar, m_pFill);
    // Normal and reverse decorations share this one field list, so their layouts cannot drift
    // apart. It captures the archive by reference and is used only within this call.
    auto decoration = [&ar](Decoration& d) {
        SerializeInt(ar, d.option);
        SerializeInt(ar, d.sizeUnits);
        SerializeDouble(ar, d.size);
        SerializeUnit(ar, d.spacingUnits);
        SerializeDouble(ar, d.spacing);
        SerializeDouble(ar, d.divisor);
    };
    decoration(m_Normal);
    SerializeOptional(ar, m_pLabelFont);
    SerializeInt(ar, m_nNormalLineWeight);
    SerializeInt(ar, m_nReverseLineStyle);
    SerializeInt(ar, m_nReverseFlag);
    // The reverse decoration comes after the scalar fields, not next to the normal one; calling
    // the two together would break the stored order.
    decoration(m_Reverse);
}

// --- CRenderPostedImage -------------------------------------------------------------------

CRenderPostedImage::CRenderPostedImage(const char* name) : CSymbolDesc(mpRenderPostedImage, name)
{
    // Writes all four settings at construction, so each getter finds text to parse before any
    // caller has set a value.
    SetPostingLocation(0);
    SetOffset(0.0);
    SetWidth(1.0);
    SetSizeUnits(0);
}

// The getters parse the text on each call. Text that does not begin with a number yields 0, which
// looks the same as a stored 0.
int CRenderPostedImage::GetPostingLocation() const { return std::atoi(GetSetting("PostingLocation")); }
double CRenderPostedImage::GetOffset() const { return std::atof(GetSetting("Offset")); }
double CRenderPostedImage::GetWidth() const { return std::atof(GetSetting("Width")); }
int CRenderPostedImage::GetSizeUnits() const { return std::atoi(GetSetting("SizeUnits")); }

void CRenderPostedImage::SetPostingLocation(int location)
{
    CString text;
    text.Format("%d", location);
    SetSetting("PostingLocation", text);
}

void CRenderPostedImage::SetOffset(double offset)
{
    CString text;
    // Seventeen significant digits are enough for a double to come back unchanged: 0.1 is written
    // as 0.10000000000000001 and parses to the same value. The default precision of six would lose
    // digits.
    text.Format("%.17g", offset);
    SetSetting("Offset", text);
}

void CRenderPostedImage::SetWidth(double width)
{
    CString text;
    // Uses the same 17 digits as the offset, so repeated set and get calls do not make the width
    // drift.
    text.Format("%.17g", width);
    SetSetting("Width", text);
}

void CRenderPostedImage::SetSizeUnits(int units)
{
    CString text;
    text.Format("%d", units);
    SetSetting("SizeUnits", text);
}

// --- Pies -------------------------------------------------------------------------------

void CPieScale::Serialize(CArchive& ar)
{
    SerializeInt(ar, type);
    // The order inside the braces is the order in the archive. The list holds pointers so that
    // loading writes into the members and not into copies.
    for (double* v : {&lowValue, &highValue, &lowSize, &highSize, &minSize, &maxSize})
        SerializeDouble(ar, *v);
}

void CPieWedge::Serialize(CArchive& ar)
{
    SerializeText(ar, m_strField);
    SerializeText(ar, m_strLegend);
    // The line and fill are optional, so they go through SerializeOptional, unlike the scale,
    // which is a plain member and is always present.
    SerializeOptional(ar, m_pLine);
    SerializeOptional(ar, m_pFill);
    m_Scale.Serialize(ar);
    SerializeInt(ar, m_bFlag);
    for (double* v : {&m_dLimit1, &m_dLimit2, &m_dFurtherKey, &m_dFurtherValue})
        SerializeDouble(ar, *v);
}

// Gives null for an index out of range. The pointer leads into the wedge vector, so it holds only
// until that vector is changed or reloaded.
const CPieWedge* CRenderPie::GetWedge(int index) const
{
    if (index < 0 || index >= GetWedgeCount())
        return nullptr;
    return &m_Wedges[static_cast<size_t>(index)];
}

bool CRenderPie::IsEqual(const CSymbolDesc& other) const
{
    if (!CSymbolDesc::IsEqual(other))
        return false;
    // Wedges are compared as a sequence: the same wedges in another order make two pies unequal.
    const auto& o = static_cast<const CRenderPie&>(other);
    return m_nPieStyle == o.m_nPieStyle && m_nSizingMode == o.m_nSizingMode && m_nSizeUnits == o.m_nSizeUnits &&
           m_dSize == o.m_dSize && m_nStartAngle == o.m_nStartAngle && m_nEndAngle == o.m_nEndAngle &&
           m_bFurther == o.m_bFurther && m_nValue == o.m_nValue && m_Scale == o.m_Scale && m_Wedges == o.m_Wedges;
}

void CRenderPie::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    SerializeInt(ar, m_nPieStyle);
    SerializeInt(ar, m_nSizingMode);
    SerializeInt(ar, m_nSizeUnits);
    SerializeDouble(ar, m_dSize);
    SerializeInt(ar, m_nStartAngle);
    SerializeInt(ar, m_nEndAngle);
    SerializeInt(ar, m_bFurther);
    SerializeInt(ar, m_nValue);
    m_Scale.Serialize(ar);
    // The wedges close the record because their number varies; the fields before them stand once
    // per pie.
    SerializeList(ar, m_Wedges);
}

// --- Class breaks ---------------------------------------------------------------------------

void CClassBreakDatum::Serialize(CArchive& ar)
{
    SerializeDouble(ar, low);
    SerializeDouble(ar, high);
    SerializeDouble(ar, size);
    if (ar.IsStoring()) {
        // The marker is stored through the general point symbol routines, which is why loading has
        // to check what kind of symbol came back.
        CPtSymDesc::Store(ar, &marker);
    } else {
        // The loaded symbol is owned here, so it is released on the exception path as well as
        // after the copy below.
        std::unique_ptr<CPtSymDesc> read(CPtSymDesc::Load(ar));
        auto* readMarker = dynamic_cast<CMarkerDesc*>(read.get());
        // The cast gives null both for another kind of symbol and for no symbol, so either one
        // ends the load with a bad-schema exception. A class break always needs a marker.
        if (!readMarker)
            AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
        marker = *readMarker;
    }
    SerializeInt(ar, hideOnPoints);
}

const CClassBreakDatum* CRenderClassBreaks::GetDatumAt(int index) const
{
    if (index < 0 || index >= GetDatumCount())
        return nullptr;
    // Points into the datum vector, so it holds only while that vector is unchanged.
    return &m_Datums[static_cast<size_t>(index)];
}

bool CRenderClassBreaks::IsEqual(const CSymbolDesc& other) const
{
    if (!CSymbolDesc::IsEqual(other))
        return false;
    // The datums are compared in order, so equal breaks listed differently count as a difference.
    const auto& o = static_cast<const CRenderClassBreaks&>(other);
    return m_strField == o.m_strField && m_strShortField == o.m_strShortField && m_nFieldType == o.m_nFieldType &&
           m_nSizeUnits == o.m_nSizeUnits && m_Datums == o.m_Datums;
}

void CRenderClassBreaks::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    SerializeText(ar, m_strField);
    SerializeText(ar, m_strShortField);
    SerializeInt(ar, m_nFieldType);
    SerializeInt(ar, m_nSizeUnits);
    SerializeList(ar, m_Datums);
}

// --- Posted text ----------------------------------------------------------------------------

void CPostTextDesc::Serialize(CArchive& ar)
{
    SerializeInt(ar, m_nRenderId);
    SerializeText(ar, m_strPostingName);
    SerializeInt(ar, m_bEnabled);
    SerializeOptional(ar, m_pText);
}

// Starts a walk. With two posts it returns post 0 and leaves pos at 1; GetNext then returns post 1
// with pos 2, and the next call gives null and leaves pos at 2.
const CPostTextDesc* CRenderPostText::GetFirst(int& pos) const
{
    pos = 0;
    return GetNext(pos);
}

const CPostTextDesc* CRenderPostText::GetNext(int& pos) const
{
    if (pos < 0 || pos >= GetCount())
        return nullptr;
    // pos is advanced after it is used as the index, so it names the next post to return.
    return &m_Posts[static_cast<size_t>(pos++)];
}

// Searches from the front and returns the first match, or null. Add and the other Find build on
// this one.
const CPostTextDesc* CRenderPostText::Find(int renderId) const
{
    for (const CPostTextDesc& post : m_Posts)
        if (post.GetRenderId() == renderId)
            return &post;
    return nullptr;
}

CPostTextDesc* CRenderPostText::Find(int renderId)
{
    return const_cast<CPostTextDesc*>(static_cast<const CRenderPostText*>(this)->Find(renderId));
}

// Keeps one post per render id: a known id is overwritten where it stands, so its place in the
// walk stays, and a new id goes to the end.
void CRenderPostText::Add(const CPostTextDesc& post)
{
    if (CPostTextDesc* held = Find(post.GetRenderId()))
        *held = post;
    else
        m_Posts.push_back(post);
}

// Later posts move down by one. Removing the post just returned during a GetFirst and GetNext walk
// therefore makes the next call skip one, unless the caller steps pos back.
bool CRenderPostText::Remove(int renderId)
{
    for (auto it = m_Posts.begin(); it != m_Posts.end(); ++it)
        if (it->GetRenderId() == renderId) {
            m_Posts.erase(it);
            // Returns at once, since erasing has invalidated the loop's iterator.
            return true;
        }
    return false;
}

bool CRenderPostText::IsEqual(const CSymbolDesc& other) const
{
    return CSymbolDesc::IsEqual(other) && m_Posts == static_cast<const CRenderPostText&>(other).m_Posts;
}

void CRenderPostText::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    SerializeList(ar, m_Posts);
}

// --- Thematic -------------------------------------------------------------------------------

CThematicDatum::CThematicDatum(const char* value, double size, const char* legend, LONG count, int searchType,
                               int ptSymType, const CPtSymDesc* symbol)
    : m_strValue(value), m_dSize(size), m_strLegend(legend), m_nCount(count), m_nSearchType(searchType),
      m_nPtSymType(ptSymType)
{
    m_pSymbol.assign(symbol);
}

// Parsing stops at the first character that does not fit: "12.5 ft" gives 12.5 and "sand" gives 0,
// so a 0 alone does not show that the value was numeric.
double CThematicDatum::GetNumericValue() const
{
    return std::atof(m_strValue);
}

void CThematicDatum::Serialize(CArchive& ar)
{
    SerializeText(ar, m_strValue);
    SerializeDouble(ar, m_dSize);
    SerializeText(ar, m_strLegend);
    // The member is a LONG, a type distinct from int, so it passes through an int local. When
    // storing, the copy back changes nothing.
    int count = m_nCount;
    SerializeInt(ar, count);
    m_nCount = count;
    SerializeInt(ar, m_nSearchType);
    SerializeInt(ar, m_nPtSymType);
    SerializeSymbol(ar, m_pSymbol);
    SerializeInt(ar, m_bSkipForPoints);
    SerializeInt(ar, m_nFurther);
}

const CThematicDatum* CThematicDatums::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &m_Datums[static_cast<size_t>(index)];
}

// Reuses the const lookup and its range check; removing const is valid because this object is not
// const.
CThematicDatum* CThematicDatums::GetAt(int index)
{
    return const_cast<CThematicDatum*>(static_cast<const CThematicDatums*>(this)->GetAt(index));
}

bool CThematicDatums::SetAt(int index, const CThematicDatum& datum)
{
    // The index must stay below kMaxRecordCount, so growth from here never takes the list past
    // that many datums.
    if (index < 0 || static_cast<DWORD_PTR>(index) >= kMaxRecordCount)
        return false;
    // A gap is filled with default datums: setting index 4 in a list of two makes five entries, of
    // which 2 and 3 are defaults.
    if (index >= GetCount())
        m_Datums.resize(static_cast<size_t>(index) + 1);
    m_Datums[static_cast<size_t>(index)] = datum;
    return true;
}

bool CRenderThematic::IsEqual(const CSymbolDesc& other) const
{
    if (!CSymbolDesc::IsEqual(other))
        return false;
    // Both names of the field count, so two themes on the same long name but different short names
    // are unequal.
    const auto& o = static_cast<const CRenderThematic&>(other);
    return m_strField == o.m_strField && m_strShortField == o.m_strShortField && m_nFieldType == o.m_nFieldType &&
           m_strPalette == o.m_strPalette && m_nSizeUnits == o.m_nSizeUnits &&
           m_bUseFieldSpectrum == o.m_bUseFieldSpectrum && m_FieldSpectrum == o.m_FieldSpectrum &&
           m_Datums == o.m_Datums;
}

// Kind part: version byte; long and short field names; field type; palette; size unit;
// field-spectrum flag and field spectrum; count and datums.
void CRenderThematic::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    SerializeText(ar, m_strField);
    SerializeText(ar, m_strShortField);
    SerializeInt(ar, m_nFieldType);
    SerializeText(ar, m_strPalette);
    SerializeInt(ar, m_nSizeUnits);
    SerializeInt(ar, m_bUseFieldSpectrum);
    m_FieldSpectrum.Serialize(ar);
    // Passes the inner vector itself, so the wrapper class adds nothing to the record.
    SerializeList(ar, m_Datums.m_Datums);
}

// --- ArcGIS layers --------------------------------------------------------------------------

bool CRenderArcObjects::IsEqual(const CSymbolDesc& other) const
{
    if (!CSymbolDesc::IsEqual(other))
        return false;
    // Cast only after the base comparison has passed, as in the other kinds.
    const auto& o = static_cast<const CRenderArcObjects&>(other);
    return m_bMapTips == o.m_bMapTips && m_nTransparency == o.m_nTransparency &&
           m_strPrimaryField == o.m_strPrimaryField && m_bRasterTransparency == o.m_bRasterTransparency &&
           m_crRasterTransparent == o.m_crRasterTransparent && m_nBrightness == o.m_nBrightness &&
           m_nContrast == o.m_nContrast && m_bFileCopied == o.m_bFileCopied;
}

void CRenderArcObjects::SerializeSettings(CArchive& ar)
{
    CSymbolDesc::SerializeSettings(ar);
    // Without a kind part the layer settings below keep their present values.
    if (!HasKindPart(ar))
        return;
    SerializeVersion(ar, 1);
    SerializeInt(ar, m_bMapTips);
    SerializeInt(ar, m_nTransparency);
    SerializeText(ar, m_strPrimaryField);
    SerializeInt(ar, m_bRasterTransparency);
    SerializeColor(ar, m_crRasterTransparent);
    SerializeInt(ar, m_nBrightness);
    SerializeInt(ar, m_nContrast);
    SerializeInt(ar, m_bFileCopied);
}

// --- Kinds by render type ---------------------------------------------------------------------

std::unique_ptr<CSymbolDesc> entivel_detail::CreateBuiltInRenderKind(int type)
{
    // The caller owns the result, which holds its class's default settings. Fault and fault
    // polygon share one class, so that constructor is given the type to tell them apart; the other
    // classes each serve one type.
    switch (type) {
    case mpRenderDefault: return std::make_unique<CRenderDefault>();
    case mpRenderContour: return std::make_unique<CRenderContour>();
    case mpRenderGrid: return std::make_unique<CRenderGrid>();
    case mpRenderFault:
    case mpRenderFaultPolygon: return std::make_unique<CRenderFault>(type);
    case mpRenderPostedImage: return std::make_unique<CRenderPostedImage>();
    case mpRenderPie: return std::make_unique<CRenderPie>();
    case mpRenderClassBreaks: return std::make_unique<CRenderClassBreaks>();
    case mpRenderSpectrum: return std::make_unique<CRenderSpectrum>();
    case mpRenderPostText: return std::make_unique<CRenderPostText>();
    case mpRenderThematic: return std::make_unique<CRenderThematic>();
    case mpRenderArcObjects: return std::make_unique<CRenderArcObjects>();
    // An unlisted type gives null, so the caller has to test the result before using it. A new
    // kind needs a case above to be created here.
    default: return nullptr;
    }
}
