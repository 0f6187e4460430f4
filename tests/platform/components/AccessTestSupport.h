// Helpers of the access-manager tests: clients on one project, and a window that records the
// manager's notifications.
#pragma once

#include "platform/components/NAAccessService.h"
#include "platform/win/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace access_test {

/// Settings of a client of the project in folder, held by host (empty: a local project).
inline COVNAAccessSettings Settings(const std::string& folder, const char* user, const char* machine,
                                    const char* host = "server")
{
    COVNAAccessSettings settings;
    const std::string hostName = host;
    settings.project = [folder, hostName] { return COVNAProjectPlace{CString(folder), CString(hostName)}; };
    settings.userName = user;
    settings.machineName = machine;
    return settings;
}

/// One notification as a window received it, copied while the handler ran.
struct Received
{
    UINT message = 0;
    CString wText;
    CString lText;
    DWORD cookie = 0;
    CString layer;
};

/// A window that keeps every notification of the access manager it receives.
class RecordingWindow
{
public:
    RecordingWindow()
    {
        m_wnd.SetHandler([this](CHostWnd&, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message >= MSG_ACCESS_GRANTED && message <= MSG_UNLOAD_CANCELLED) {
                received.push_back(Received{message, COVNAAccessMgr::MessageText(wParam),
                                            COVNAAccessMgr::MessageText(static_cast<UINT_PTR>(lParam)),
                                            COVNAAccessMgr::MessageCookie(wParam), COVNAAccessMgr::MessageLayer(wParam)});
                if (onMessage)
                    onMessage(message, wParam, lParam);
                return 1;
            }
            return 0;
        });
        m_wnd.CreateHost("access");
    }

    HWND Handle() const { return m_wnd.m_hWnd; }
    void Destroy() { m_wnd.DestroyWindow(); }
    std::vector<UINT> Messages() const
    {
        std::vector<UINT> messages;
        for (const Received& item : received)
            messages.push_back(item.message);
        return messages;
    }

    std::vector<Received> received;
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;

private:
    CHostWnd m_wnd;
};

inline std::vector<std::string> Strings(const CStringArray& array)
{
    std::vector<std::string> result;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        result.push_back(array[i].str());
    return result;
}

} // namespace access_test
