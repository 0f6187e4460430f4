// Start-up and shut-down of the Dorvane library (fonts and palettes).
#pragma once

/// Starts the library. Calls nest; each needs a matching TermDorvane. Returns 0.
int InitDorvane();
/// Ends one InitDorvane; a call without a matching start does nothing. Returns 0.
int TermDorvane();
/// How many starts are open (InitDorvane calls not yet ended).
int GetDorvaneStartCount();
