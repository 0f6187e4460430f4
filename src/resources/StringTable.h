// The library's string table: texts by resource id, as the resource script held them.
#pragma once

#include "platform/mfc/String.h"

namespace StringTable {

/// The text of a string id, or null when the table has none.
const char* Find(UINT id);

/// Lookup in the form CString::LoadString uses; installed when the library loads.
bool Lookup(UINT id, CString& text);

/// Installs Lookup as the string table of CString::LoadString (done at library load;
/// callable again after a test replaced the lookup).
void Install();

} // namespace StringTable
