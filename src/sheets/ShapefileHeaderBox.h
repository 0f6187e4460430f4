// Writing the bounding box into the header of a shapefile's main file or index.
#pragma once

class CString;

/// Writes minX, minY, maxX, maxY as little-endian doubles at bytes 36, 44, 52 and 60 of the
/// file at path (a .shp or .shx), leaving every other byte as it was. False when the file
/// cannot be opened or written; error then receives the system's text for the failure, and
/// opened (when given) tells whether the file had opened, so that the failure was the write.
bool WriteShapefileHeaderBox(const char* path, double minX, double minY, double maxX, double maxY, CString& error,
                             bool* opened = nullptr);
