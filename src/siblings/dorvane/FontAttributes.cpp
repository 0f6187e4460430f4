/*
 * Stores and loads the font record through one sequence of fields that serves both directions. The
 * sequence is the file format, so its order and types must stay as they are for version 1.
 */
#include "siblings/dorvane/FontAttributes.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"

namespace {

// An int travels as a LONG both ways, which fixes its width in the record.
void Int(CArchive& ar, int& value)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(value);
    } else {
        LONG read = 0;
        ar >> read;
        value = read;
    }
}

} // namespace

// Record: version byte (1); alignments, style switches; colours; face; logical height;
// character set; size and unit; rectangle, width, height; use-rectangle; angle; position;
// anchor.
void CFontAttributes::Serialize(CArchive& ar)
{
    CFontAttributes read;
    // Storing works on the object itself, loading on a temporary that is copied over at the end.
    // An exception halfway through a read thus leaves the object unchanged.
    CFontAttributes& s = ar.IsStoring() ? *this : read;
    BYTE version = 1;
    if (ar.IsStoring()) {
        ar << version;
    } else {
        ar >> version;
        if (version != 1)
            AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    }
    for (int* v : {&s.m_nHorzAlign, &s.m_nVertAlign, &s.m_nBold, &s.m_nItalic, &s.m_nUnderline})
        Int(ar, *v);
    if (ar.IsStoring())
        ar << s.m_crText << s.m_crBackground << s.m_crBorder << s.m_strFontName;
    else
        ar >> s.m_crText >> s.m_crBackground >> s.m_crBorder >> s.m_strFontName;
    Int(ar, s.m_nLogicalHeight);
    if (ar.IsStoring())
        ar << s.m_nCharSet << s.m_dSize;
    else
        ar >> s.m_nCharSet >> s.m_dSize;
    for (int* v : {&s.m_nSizeUnits, &s.m_nRectLeft, &s.m_nRectTop, &s.m_nRectRight, &s.m_nRectBottom, &s.m_nWidth,
                   &s.m_nHeight, &s.m_nUseRect, &s.m_nAngle, &s.m_nPosX, &s.m_nPosY, &s.m_nAnchorX, &s.m_nAnchorY})
        Int(ar, *v);
    if (!ar.IsStoring())
        *this = read;
}
