// Fixed tables that translate the entity library's symbology codes into the codes of the
// renderer components: line styles, pen joins and caps, marker styles, library placements and
// the 8 x 8 rows of the grey fill patterns.
#pragma once

#include "platform/mfc/String.h"

#include <array>
#include <cstdint>

namespace symbol_tables {

/// Line style of a line description to the component's pen style: 0 to 4 (solid, dash, dot,
/// dash-dot, dash-dot-dot) unchanged, anything else 5 (no line).
int MapLineStyle(int style);
/// Windows pen join flags 0, 4096 (bevel), 8192 (miter) unchanged; anything else 0 (round).
int MapLineJoin(int join);
/// Windows pen end-cap flags 0, 256 (square), 512 (flat) unchanged; anything else 0 (round).
int MapLineCap(int cap);
/// Marker style of a marker description to the component's marker code; 0 for styles the
/// component has no code for.
int MapMarkerStyle(int style);
/// Placement of a symbol-library entry (1 first, 2 all, 3 centre, 4 alternative centre) to
/// the component's placement code (2, 4, 16, 32; 1 for anything else). The three further
/// placement values are always 0, 0 and 1.
int MapLibraryPlacement(int index, int& value9, int& value10, int& value11);

/// One 8 x 8 pattern: eight rows, row 0 first, bit 7 the leftmost pixel.
using PatternRows = std::array<std::uint8_t, 8>;
/// The rows of a grey pattern fill type (10, 20, ... 90); null for any other type.
const PatternRows* FindPatternRows(int fillType);

/// Component fill styles (fill object DISPID 2).
enum FillStyle : int { FillSolid = 0, FillNone = 1, FillHatch = 2, FillPattern = 3, FillPicture = 5 };

/// The component's fill style for a fill description's type: 0 and the grey patterns 3, 100
/// solid, 101 to 106 hatch, 202 picture, anything else none. hatchIndex receives 0 to 5 for
/// the hatches and is left alone otherwise.
int FillStyleOfType(int fillType, int& hatchIndex);

/// Joins a file name read from a description to its folder (a backslash counts as a
/// separator; extension, when given, is added to a name that has none). False, with path
/// still set to the joined text for messages, when the name is empty or absolute or its ".."
/// parts lead out of the folder: such a name does not name a symbol or picture file.
bool JoinInsideFolder(const char* folder, const char* name, const char* extension, CString& path);

/// Whether path, taken as it stands lexically, lies inside folder ("" stands for the current
/// folder, which only relative paths without a way out lie in).
bool IsInsideFolder(const char* folder, const char* path);

/// Whether a file of that name is there (false for an empty name).
bool FileExists(const char* path);

/// The set-up message for a symbol or picture file that is not there.
CString NotFoundMessage(const char* path);

} // namespace symbol_tables
