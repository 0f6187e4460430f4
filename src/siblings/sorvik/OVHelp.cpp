/*
 * Passes help requests to one process-wide viewer, which a mutex guards while it is swapped or
 * copied.
 */
#include "siblings/sorvik/OVHelp.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_viewerMutex;

COVHelp::Viewer& InstalledViewer()
{
    static COVHelp::Viewer viewer;
    return viewer;
}

} // namespace

COVHelp::Viewer COVHelp::SetViewer(Viewer viewer)
{
    std::lock_guard<std::mutex> lock(g_viewerMutex);
    return std::exchange(InstalledViewer(), std::move(viewer));
}

BOOL COVHelp::WinHelpA(HWND owner, DWORD context, UINT command)
{
    Viewer viewer;
    {
        // The viewer is copied under the lock but called after it is released, so it may itself
        // call SetViewer without a deadlock.
        std::lock_guard<std::mutex> lock(g_viewerMutex);
        viewer = InstalledViewer();
    }
    return viewer && viewer(owner, context, command) ? TRUE : FALSE;
}
