// The members of the symbol objects the renderer components hand out (class items, text
// symbols, markers) and of their lines, fills and conditions, addressed by DISPID. Every
// component of the renderer family numbers these sub-objects the same way.
#pragma once

#include "platform/com/OleTypes.h"

#include <cstdint>

namespace symbol_dispids {

// A symbol object.
inline constexpr DISPID kSymbolTextField = 2;       ///< put text field name (BSTR)
inline constexpr DISPID kSymbolJustField = 3;       ///< put justification field name (BSTR)
inline constexpr DISPID kSymbolFontField = 4;       ///< put font-name field name (BSTR)
inline constexpr DISPID kSymbolNumberFormat = 5;    ///< put number format (BSTR)
inline constexpr DISPID kSymbolKind = 6;            ///< put symbol kind (I4: 0 marker, 2 text, 4 picture)
inline constexpr DISPID kSymbolMarkerStyle = 7;     ///< put marker style, or a character's index (I4)
inline constexpr DISPID kSymbolPlacement = 8;       ///< put placement code (I4); 9 to 11 its options
inline constexpr DISPID kSymbolFont = 12;           ///< put font (an OLE font)
inline constexpr DISPID kSymbolRectCondition = 15;  ///< get rectangle condition
inline constexpr DISPID kSymbolSize = 16;           ///< get size or text height (number source)
inline constexpr DISPID kSymbolSecondSize = 17;     ///< get second size (number source)
inline constexpr DISPID kSymbolFill = 18;           ///< get fill
inline constexpr DISPID kSymbolLine = 19;           ///< get line
inline constexpr DISPID kSymbolCondition = 20;      ///< get condition
inline constexpr DISPID kSymbolPicture = 21;        ///< put picture file (BSTR)
inline constexpr DISPID kSymbolColorSwitch = 22;    ///< get picture colour switch
inline constexpr DISPID kSymbolWidthSwitch = 23;    ///< get picture width switch
inline constexpr DISPID kSymbolReplacementColor = 24; ///< get picture replacement colour
inline constexpr DISPID kSymbolReplacementWidth = 25; ///< get picture replacement width
inline constexpr DISPID kSymbolColor = 26;          ///< get colour source (of a character or text)
inline constexpr DISPID kSymbolRotation = 27;       ///< get rotation (number source)
inline constexpr DISPID kSymbolFontStyle = 28;      ///< get font style (integer source)
inline constexpr DISPID kSymbolCharSet = 29;        ///< get character set (integer source)
inline constexpr DISPID kSymbolTransparency = 35;   ///< put fill transparency (I4)

// A line object.
inline constexpr DISPID kLineStyle = 1;
inline constexpr DISPID kLineBody = 2;
inline constexpr DISPID kLineWidth = 4;
inline constexpr DISPID kLineCap = 5;
inline constexpr DISPID kLineJoin = 6;

// A fill object.
inline constexpr DISPID kFillPicture = 1;
inline constexpr DISPID kFillStyle = 2;
inline constexpr DISPID kFillFore = 3;
inline constexpr DISPID kFillBack = 4;
inline constexpr DISPID kFillFrame = 5;
inline constexpr DISPID kFillHatch = 6;
inline constexpr DISPID kFillPatternSize = 7;
inline constexpr DISPID kFillPatternRow = 9;

// A condition object: comparison code, field and up to three values.
inline constexpr DISPID kConditionField = 1;
inline constexpr DISPID kConditionFirst = 2;
inline constexpr DISPID kConditionSecond = 3;
inline constexpr DISPID kConditionStep = 4;
inline constexpr DISPID kConditionCode = 5;

// A class list: its count.
inline constexpr DISPID kClassCount = 1;

// Symbol kinds (kSymbolKind).
inline constexpr long kKindMarker = 0;
inline constexpr long kKindTrueType = 1;
inline constexpr long kKindText = 2;
inline constexpr long kKindPicture = 4;

// Comparison codes of the conditions (kConditionCode), 32-bit values given as longs.
inline constexpr long kBelowFirst = static_cast<long>(static_cast<std::int32_t>(0x80000002u));
inline constexpr long kEqualsFirst = static_cast<long>(static_cast<std::int32_t>(0x80000007u));
inline constexpr long kInLastRange = static_cast<long>(static_cast<std::int32_t>(0x8000000Au));
inline constexpr long kLevelCondition = static_cast<long>(static_cast<std::int32_t>(0x8000000Cu));
inline constexpr long kInRange = static_cast<long>(static_cast<std::int32_t>(0x80000012u));
inline constexpr long kFaultTypeCondition = 0x20000002;

} // namespace symbol_dispids
