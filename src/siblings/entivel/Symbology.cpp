/*
 * Compares point symbols and moves lines, fills, point symbols and whole entity symbols to and
 * from a binary archive. The order of fields is the format, so the storing and loading sides must
 * change together. A point symbol is preceded by its kind code, from which Load creates the right
 * subclass before the virtual SerializeKind reads the remaining fields. The Serialize methods read
 * into a temporary and assign it at the end, so an exception midway leaves the old value intact.
 */
#include "siblings/entivel/Symbology.h"

#include "siblings/entivel/EntivelArchive.h"
#include "siblings/entivel/SymbolLibrary.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include <typeinfo>

using namespace entivel_detail;

// --- CFillDesc ----------------------------------------------------------------

// Record: version byte; type; fore and back colours; transparent-background and frame-only
// flags; frame weight; transparency; picture name.
void CFillDesc::Serialize(CArchive& ar)
{
    SerializeVersion(ar, 1);
    CFillDesc& target = *this;
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(m_nType) << m_crFore << m_crBack << static_cast<LONG>(m_bTransparentBack)
           << static_cast<LONG>(m_bFrameOnly) << static_cast<LONG>(m_nFrameWeight)
           << static_cast<LONG>(m_nTransparency) << m_strName;
        return;
    }
    // Starts from the defaults and replaces this fill only once the last field has been read.
    CFillDesc read;
    SerializeInt(ar, read.m_nType);
    ar >> read.m_crFore >> read.m_crBack;
    SerializeInt(ar, read.m_bTransparentBack);
    SerializeInt(ar, read.m_bFrameOnly);
    SerializeInt(ar, read.m_nFrameWeight);
    SerializeInt(ar, read.m_nTransparency);
    ar >> read.m_strName;
    target = read;
}

// --- CLineDesc ----------------------------------------------------------------

bool CLineDesc::GetLineFill(CFillDesc& fill) const
{
    if (!m_pLineFill)
        return false;
    // The caller gets a copy, so changing it does not alter the line.
    fill = *m_pLineFill;
    return true;
}

// Record: version byte; style, colour, weight, join, cap, spline; optional body fill.
void CLineDesc::Serialize(CArchive& ar)
{
    SerializeVersion(ar, 1);
    CLineDesc read;
    // One name for both directions: this line when storing, the temporary when loading. The shared
    // calls below then keep a single field order for both.
    CLineDesc& subject = ar.IsStoring() ? *this : read;
    SerializeInt(ar, subject.m_nStyle);
    // Colours are COLORREF values rather than ints, so they are streamed directly instead of
    // through SerializeInt.
    if (ar.IsStoring())
        ar << subject.m_crColor;
    else
        ar >> subject.m_crColor;
    SerializeInt(ar, subject.m_nWeight);
    SerializeInt(ar, subject.m_nJoin);
    SerializeInt(ar, subject.m_nCap);
    SerializeInt(ar, subject.m_nSpline);
    SerializeOptional(ar, subject.m_pLineFill);
    if (!ar.IsStoring())
        *this = read;
}

// --- Point symbols --------------------------------------------------------------

bool CPtSymDesc::IsEqual(const CPtSymDesc& other) const
{
    // The typeid test makes the static_cast in each override valid, so overrides must call this
    // first. Sizes are compared exactly, with no tolerance.
    return typeid(*this) == typeid(other) && m_nType == other.m_nType && m_dSize == other.m_dSize &&
           m_nSizeUnits == other.m_nSizeUnits && m_nPlacement == other.m_nPlacement;
}

CPtSymDesc* CPtSymDesc::Create(int type)
{
    // These codes are stored in archives, so renumbering a kind would make old records load as
    // another one. A code without a case, such as 4, gives null.
    switch (type) {
    case mpPtSymMarker: return new CMarkerDesc;
    case mpPtSymMetafile: return new CWMFSymDesc;
    case mpPtSymTrueType: return new CTTFSymDesc;
    case mpPtSymPicture: return new CPicSymDesc;
    case mpPtSymLibrary: return new CPtSymLibrary;
    default: return nullptr;
    }
}

// Record: kind code (32-bit, -1 for none); version byte; size, size unit, placement; the
// kind's own fields.
void CPtSymDesc::Store(CArchive& ar, const CPtSymDesc* symbol)
{
    if (!symbol) {
        // Nothing follows the -1, not even a version byte, and Load stops at the same place.
        ar << static_cast<LONG>(-1);
        return;
    }
    ar << static_cast<LONG>(symbol->m_nType);
    SerializeVersion(ar, 1);
    ar << symbol->m_dSize << static_cast<LONG>(symbol->m_nSizeUnits) << static_cast<LONG>(symbol->m_nPlacement);
    // SerializeKind only reads the object when storing.
    const_cast<CPtSymDesc*>(symbol)->SerializeKind(ar);
}

CPtSymDesc* CPtSymDesc::Load(CArchive& ar)
{
    LONG type = 0;
    ar >> type;
    // Tested before Create, which returns null for unknown codes as well: -1 is a valid absent
    // symbol, the others are errors.
    if (type == -1)
        return nullptr;
    // Holds the new symbol while the fields are read, so it is freed if a read throws.
    std::unique_ptr<CPtSymDesc> symbol(Create(type));
    // The record has no length field, so an unknown kind cannot be skipped and reading has to stop
    // here.
    if (!symbol)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    SerializeVersion(ar, 1);
    ar >> symbol->m_dSize;
    SerializeInt(ar, symbol->m_nSizeUnits);
    SerializeInt(ar, symbol->m_nPlacement);
    // Runs on the subclass that Create chose, after the shared fields, just as Store wrote them.
    symbol->SerializeKind(ar);
    return symbol.release();
}

void entivel_detail::SerializeSymbol(CArchive& ar, CClonePtr<CPtSymDesc>& symbol)
{
    // When loading, the old symbol is replaced only after Load has returned, so an exception keeps
    // it.
    if (ar.IsStoring())
        CPtSymDesc::Store(ar, symbol.get());
    else
        symbol = CClonePtr<CPtSymDesc>(std::unique_ptr<CPtSymDesc>(CPtSymDesc::Load(ar)));
}

bool CMarkerDesc::IsEqual(const CPtSymDesc& other) const
{
    // Must come before the cast below, which relies on both objects being the same class.
    if (!CPtSymDesc::IsEqual(other))
        return false;
    const auto& o = static_cast<const CMarkerDesc&>(other);
    return m_nStyle == o.m_nStyle && m_pLine == o.m_pLine && m_pFill == o.m_pFill;
}

void CMarkerDesc::SerializeKind(CArchive& ar)
{
    SerializeInt(ar, m_nStyle);
    // Outline and fill may each be absent; the outline comes first in the record.
    SerializeOptional(ar, m_pLine);
    SerializeOptional(ar, m_pFill);
}

bool CPicSymDesc::IsEqual(const CPtSymDesc& other) const
{
    // The && keeps the cast from being evaluated unless the base has found the same class.
    return CPtSymDesc::IsEqual(other) && m_strFileName == static_cast<const CPicSymDesc&>(other).m_strFileName;
}

void CPicSymDesc::SerializeKind(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_strFileName;
    else
        ar >> m_strFileName;
}

bool CWMFSymDesc::IsEqual(const CPtSymDesc& other) const
{
    // The base call reaches the typeid test, so a metafile symbol never equals a plain picture
    // symbol with the same file name.
    if (!CPicSymDesc::IsEqual(other))
        return false;
    const auto& o = static_cast<const CWMFSymDesc&>(other);
    return m_bReplaceColor == o.m_bReplaceColor && m_crReplacement == o.m_crReplacement &&
           m_bReplaceWidths == o.m_bReplaceWidths && m_nReplacementWidth == o.m_nReplacementWidth;
}

void CWMFSymDesc::SerializeKind(CArchive& ar)
{
    // The inherited file name goes first in the record; the replacement settings follow it.
    CPicSymDesc::SerializeKind(ar);
    SerializeInt(ar, m_bReplaceColor);
    if (ar.IsStoring())
        ar << m_crReplacement;
    else
        ar >> m_crReplacement;
    SerializeInt(ar, m_bReplaceWidths);
    SerializeInt(ar, m_nReplacementWidth);
}

bool CTTFSymDesc::IsEqual(const CPtSymDesc& other) const
{
    if (!CPtSymDesc::IsEqual(other))
        return false;
    const auto& o = static_cast<const CTTFSymDesc&>(other);
    return m_strFaceName == o.m_strFaceName && m_bBold == o.m_bBold && m_nCharIndex == o.m_nCharIndex &&
           m_crColor == o.m_crColor;
}

void CTTFSymDesc::SerializeKind(CArchive& ar)
{
    // The kind's record is face name, bold flag, character index, colour.
    if (ar.IsStoring())
        ar << m_strFaceName;
    else
        ar >> m_strFaceName;
    SerializeInt(ar, m_bBold);
    SerializeInt(ar, m_nCharIndex);
    if (ar.IsStoring())
        ar << m_crColor;
    else
        ar >> m_crColor;
}

bool CPtSymLibrary::IsEqual(const CPtSymDesc& other) const
{
    if (!CPtSymDesc::IsEqual(other))
        return false;
    const auto& o = static_cast<const CPtSymLibrary&>(other);
    return m_strLibrary == o.m_strLibrary && m_strKeyColumn == o.m_strKeyColumn &&
           m_bReplaceColor == o.m_bReplaceColor && m_crReplacement == o.m_crReplacement &&
           m_bReplaceWidths == o.m_bReplaceWidths && m_nReplacementWidth == o.m_nReplacementWidth;
}

void CPtSymLibrary::SerializeKind(CArchive& ar)
{
    // Library name and key column lead the record, followed by the same four replacement fields
    // that CWMFSymDesc stores. The library's entries are not part of it.
    if (ar.IsStoring())
        ar << m_strLibrary << m_strKeyColumn;
    else
        ar >> m_strLibrary >> m_strKeyColumn;
    SerializeInt(ar, m_bReplaceColor);
    if (ar.IsStoring())
        ar << m_crReplacement;
    else
        ar >> m_crReplacement;
    SerializeInt(ar, m_bReplaceWidths);
    SerializeInt(ar, m_nReplacementWidth);
}

int CPtSymLibrary::LoadLibrary(CSymbolLibrary& library) const
{
    // LoadLibrary sets the subject from its argument, so the library's own subject is passed back
    // in to survive the load. On failure the library keeps its former contents.
    return library.LoadLibrary(m_strLibrary, library.GetSubject(), COVDirectoryInfo::DataDirectory(2));
}

// --- CEntitySymDesc -------------------------------------------------------------

bool CEntitySymDesc::IsWellSymbolLibrary() const
{
    // Looks at the kind of each of the four symbols without loading a library; empty places are
    // skipped.
    for (const CPtSymDesc* symbol : {m_pAllPts.get(), m_pFirstPt.get(), m_pCenterPt.get(), m_pLastPt.get()})
        if (symbol && symbol->GetType() == mpPtSymLibrary)
            return true;
    return false;
}

// Record: version byte; optional line and fill; the four point symbols (all, first, centre,
// last); default colour; size and size unit.
void CEntitySymDesc::Serialize(CArchive& ar)
{
    SerializeVersion(ar, 1);
    CEntitySymDesc read;
    CEntitySymDesc& subject = ar.IsStoring() ? *this : read;
    SerializeOptional(ar, subject.m_pLine);
    SerializeOptional(ar, subject.m_pFill);
    // The order in this list is the order in the archive. Each absent symbol still takes up its -1
    // code, so the four places stay apart.
    for (CClonePtr<CPtSymDesc>* symbol : {&subject.m_pAllPts, &subject.m_pFirstPt, &subject.m_pCenterPt, &subject.m_pLastPt})
        SerializeSymbol(ar, *symbol);
    if (ar.IsStoring()) {
        ar << m_crDefault << m_dSize;
    } else {
        ar >> read.m_crDefault >> read.m_dSize;
    }
    SerializeInt(ar, subject.m_nSizeUnits);
    // Reached only when every part has been read; the move hands over the parts just loaded.
    if (!ar.IsStoring())
        *this = std::move(read);
}
