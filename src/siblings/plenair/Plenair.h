// Start-up and shut-down of the Plenair library (the display and tool frame).
#pragma once

/// Starts the library. Calls nest; each needs a matching TermPlenair. Returns 0.
int InitPlenair();
/// Ends one InitPlenair; a call without a matching start does nothing. Returns 0.
int TermPlenair();
/// How many starts are open (InitPlenair calls not yet ended).
int GetPlenairStartCount();
