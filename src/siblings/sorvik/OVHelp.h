// COVHelp: the host's help, reached by help context numbers.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

/// Opens the host's help. There is no help viewer of the system's own: the host installs the
/// one that shows its help; without one, requests are refused.
class COVHelp
{
public:
    /// Shows the help topic (command 1: the topic of context) for the window owner (may be null).
    using Viewer = std::function<bool(HWND owner, DWORD context, UINT command)>;

    /// Installs the viewer (null: none); returns the one installed before.
    static Viewer SetViewer(Viewer viewer);
    /// Hands the request to the installed viewer. FALSE when none is installed or it failed.
    static BOOL WinHelpA(HWND owner, DWORD context, UINT command);
};
