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

/// Which edition this build is, for callers outside the library.
const char* EditionName();

/// Module file name the library registers itself under (the same in both editions).
inline constexpr const char* kModuleName = "Lithoscape.dll";

} // namespace Edition
