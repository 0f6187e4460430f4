// The differences between the current and the earlier edition of the library.
// Every other source is the same in both editions: it asks these functions, and only
// Edition.cpp is compiled once per edition (with LITHOSCAPE_EARLIER_EDITION set in the earlier one).
#pragma once

namespace Edition {

/// True in the earlier edition of the library.
bool IsEarlier();

/// Schema of the sheet records written to the layer file.
int SheetRecordSchema();

/// Version of the sheet list written to the layer file.
int SheetListVersion();

/// True when every store of a layer also writes its XML history companion.
bool HasXmlCompanion();

// --- Features only the current edition has. The earlier edition asks these at the few places
// where a user or a layer file reaches the feature, and refuses there.

/// Pie charts at wells: the pies sheet, the display's pie factory and the pie factory host.
bool HasPies();

/// Drainage ellipses at wells: their sheet and the display's ellipse factories.
bool HasDrainageEllipses();

/// ArcGIS layers: their sheet, their object group and the identify dialog's layer questions.
bool HasArcGISLayers();

/// The exchange-format (CDF) layer export.
bool HasExchangeExport();

/// The layer export's metadata file, automatic labels, annotation graphics and not-exported list.
bool HasExportExtras();

/// The XML layer editor and the parameter sets it edits.
bool HasXmlLayerEditor();

/// Asking the holders of a layer to unload it when write access is refused.
bool HasUnloadOnRequest();

/// The arbitrary line of section.
bool HasLineOfSection();

/// The library's own shapefile reader and writer and the in-place reprojection built on them;
/// without them, records are converted one by one through MapObjects.
bool HasOwnShapefileIO();

/// Which edition this build is, for callers outside the library.
const char* EditionName();

/// Module file name the library registers itself under (the same in both editions).
inline constexpr const char* kModuleName = "Lithoscape.dll";

} // namespace Edition
