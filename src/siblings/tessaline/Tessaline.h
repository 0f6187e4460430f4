// Start-up and shut-down of the Tessaline library (polygon and polyline helpers).
#pragma once

/// Starts the library. Calls nest; each needs a matching TermTessaline. Returns 0.
int InitTessaline();
/// Ends one InitTessaline; a call without a matching start does nothing. Returns 0.
int TermTessaline();
/// How many starts are open (InitTessaline calls not yet ended).
int GetTessalineStartCount();
