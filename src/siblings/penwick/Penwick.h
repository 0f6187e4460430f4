// Start-up and shut-down of the Penwick library (the digitizer tablet).
#pragma once

/// Starts the library. Calls nest; each needs a matching TermPenwick. Returns 0.
int InitPenwick();
/// Ends one InitPenwick; a call without a matching start does nothing. Returns 0.
int TermPenwick();
/// How many starts are open (InitPenwick calls not yet ended).
int GetPenwickStartCount();
