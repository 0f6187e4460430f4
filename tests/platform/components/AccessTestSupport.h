// Helpers of the access-manager tests: clients on one project, and a window that records the
// manager's notifications.
#pragma once

#include "platform/components/NAAccessService.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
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

/// The PostgreSQL server the tests may use (a postgresql:// connection string); empty when
/// none was given.
inline std::string TestPostgresServer()
{
    const char* server = std::getenv("LITHOSCAPE_TEST_PG");
    return server ? server : "";
}

/// The line a test skipped for want of a server shows.
inline constexpr const char* kNoPostgresServer =
    "no PostgreSQL server to test against: LITHOSCAPE_TEST_PG is not set (scripts/test.sh starts one)";

/// The test server's connection string with a schema of its own, named after unique (letters
/// and digits are kept, lower-cased), so that tests that run at once never meet.
inline std::string PostgresSchemaOf(const std::string& unique)
{
    std::string schema = "t_";
    for (const char c : unique)
        if (std::isalnum(static_cast<unsigned char>(c)))
            schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return schema;
}

inline std::string PostgresStoreOf(const std::string& unique)
{
    const std::string server = TestPostgresServer();
    return server + (server.find('?') == std::string::npos ? "?" : "&") +
           "options=-csearch_path%3D" + PostgresSchemaOf(unique);
}

/// Where the clients of a test keep their shared state.
enum class StoreKind
{
    File,
    Server,
};

/// Names the cases of a test parametrised by StoreKind.
inline std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info)
{
    return info.param == StoreKind::File ? "SqliteFile" : "PostgresServer";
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
