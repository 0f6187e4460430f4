// The differences between the current and the earlier edition of the library.
// Code asks these flags; nothing else tests LITHOSCAPE_EARLIER_EDITION.
#pragma once

#ifndef LITHOSCAPE_EARLIER_EDITION
#define LITHOSCAPE_EARLIER_EDITION 0
#endif

namespace Edition {

/// True in the earlier edition of the library.
inline constexpr bool kEarlier = LITHOSCAPE_EARLIER_EDITION != 0;

/// Features that only the current edition carries.
inline constexpr bool kHasPies = !kEarlier;
inline constexpr bool kHasDrainageEllipses = !kEarlier;
inline constexpr bool kHasExchangeExport = !kEarlier;
inline constexpr bool kHasArcGISLayers = !kEarlier;
inline constexpr bool kHasXmlLayerEditor = !kEarlier;
inline constexpr bool kHasXmlCompanion = !kEarlier;
inline constexpr bool kHasUnloadOnRequest = !kEarlier;
inline constexpr bool kHasLineOfSection = !kEarlier;

/// Schema of the sheet records and version of the sheet list written to the layer file.
inline constexpr int kSheetRecordSchema = kEarlier ? 4 : 5;
inline constexpr int kSheetListVersion = kEarlier ? 2 : 3;

/// Module file name the library registers itself under.
inline constexpr const char* kModuleName = "Lithoscape.dll";

/// Which edition this build is, for callers outside the library.
const char* EditionName();

} // namespace Edition
