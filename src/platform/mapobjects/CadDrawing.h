// CAD drawings read through a data connection whose database names a kind of feature:
// "[CADArea]", "[CADLine]", "[CADPoint]" or "[CADText]" followed by the drawing's folder.
#pragma once

#include "platform/mapobjects/GeoDataset.h"

#include <memory>
#include <string>

namespace mo {

/// The kinds of feature a CAD connection offers.
enum class CadKind
{
    None,
    Area,    ///< polygons (hatches, solids, faces)
    Line,    ///< lines and polylines
    Point,   ///< points, inserts without text
    Text,    ///< texts, as a line along the text's base whose length is the text's width
};

/// The kind named by the start of a database text, and the folder after it; None (folder
/// untouched) when the text names no kind. The prefix is compared without regard to case.
CadKind SplitCadDatabase(const std::string& database, std::string& folder);

/// Whether a file name has the extension of a drawing the reader takes (dxf, dwg, dgn).
bool IsCadDrawingName(const std::string& name);

/// The features of one kind of the drawing folder/name as a read-only geo dataset. Every
/// feature carries "LAYER" (the drawing layer), "Color" (the CAD colour number: 1 red,
/// 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta, 7 white/black, 8 and 9 greys, 256 any other)
/// and, for texts, "Text". The drawing is never written. Null when there is no such drawing;
/// throws Error, naming the file, when the drawing cannot be read.
std::shared_ptr<GeoDataset> OpenCadGeoDataset(CadKind kind, const std::string& folder, const std::string& name);

} // namespace mo
