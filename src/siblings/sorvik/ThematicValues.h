// Normalising attribute values read from DBF tables before they are used as thematic keys.
#pragma once

#include "platform/mfc/String.h"

namespace Sorvik {

/// The key form of a DBF value: numbers lose the padding DBF numeric fields carry (leading
/// blanks, leading "+", trailing zeros after the decimal point, a bare point), so that "12.50"
/// and "12.5" count as one value; any other text is returned unchanged.
CString ProcessDBFValueForThematic(const CString& value);

} // namespace Sorvik

using Sorvik::ProcessDBFValueForThematic;
