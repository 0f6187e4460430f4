// An unload request between two real processes through the shared access-manager store: this
// test program starts itself again as the holder of a layer, whose user does not answer the
// unload dialog; the dialog's time-out lets the layer go and the asking process gets write.
// The earlier edition cannot ask for an unload: the asker is told who holds the layer.
#include "frame/Edition.h"
#include "frame/ProcessObjects.h"
#include "layerdocs/LayerBusyDialog.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "layerdocs/UnloadDialog.h"
#include "platform/components/NAAccessService.h"
#include "platform/win/Registry.h"
#include "platform/win/UIService.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedUI.h"
#include "support/ChildTestProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace unload_request_process_test {


namespace {

constexpr const char* kRoleVariable = "LITHOSCAPE_UNLOAD_TEST_ROLE";
constexpr const char* kProjectVariable = "LITHOSCAPE_UNLOAD_TEST_PROJECT";
constexpr const char* kPipesVariable = "LITHOSCAPE_UNLOAD_TEST_PIPES";
constexpr const char* kLayer = "Wells";
constexpr UINT kRunUnloadDialog = WM_APP + 1;
constexpr auto kPatience = std::chrono::seconds(30);


/// Handles messages as a running program does until the dialog ends or patience runs out.
void PumpUntilEnded(CDialog& dialog)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!dialog.HasEnded() && dialog.m_hWnd && std::chrono::steady_clock::now() < deadline) {
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

COVNAAccessSettings ClientSettings(const std::string& project, const char* user, const char* machine)
{
    COVNAAccessSettings settings;
    settings.project = [project] { return COVNAProjectPlace{CString(project), CString("server")}; };
    settings.userName = user;
    settings.machineName = machine;
    settings.pollMilliseconds = 50;
    return settings;
}

void OpenProject(const std::string& folder)
{
    COVProjectSettings project;
    project.path = folder.c_str();
    project.name = "Gulf";
    project.host = "server";
    COVProjectInfo::SetProject(project);
}

/// The holder: opens the layer for writing and, as a host would, runs the unload dialog when
/// the access manager brings an unload request; on Yes it lets go of the layer.
int RunHolder()
{
    const std::string project = std::getenv(kProjectVariable);
    int in = -1, out = -1;
    if (!ChildTestPipes(kPipesVariable, in, out))
        return 10;
    OpenProject(project);
    COVNAAccessService service(ClientSettings(project, "carol", "rig-7"));
    COVNAAccessMgr::Install(&service);
    ScopedMemoryRegistry registry;
    {
        HKEY key = nullptr;
        const DWORD seconds = 1;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, CUnloadDialog::kAutoUnloadKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS ||
            RegSetValueEx(key, "ReadUnloadSeconds", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds),
                          sizeof seconds) != ERROR_SUCCESS)
            return 11;
        RegCloseKey(key);
    }
    // A user who never answers: modal dialogs run their message loop until they end by
    // themselves; message boxes get their default button.
    ScopedScriptedUI user;
    user.ScriptOtherDialogs(PumpUntilEnded);

    int code = 0;
    {
        CLyrDocReference reference;
        if (!reference.Open((std::filesystem::path(project) / kLayer).c_str(), 0, nullptr, 0))
            return 12;
        if (!reference.SetLayerStatus(mpLayerWrite))
            return 13;

        CString requestor, machine;
        DWORD cookie = 0;
        CHostWnd host([&](CHostWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == MSG_UNLOAD_REQUESTED) {
                // The texts live as long as this call; the dialog runs after it, from the queue,
                // so that the manager's other messages reach it meanwhile.
                requestor = COVNAAccessMgr::MessageText(wParam);
                machine = COVNAAccessMgr::MessageText(static_cast<UINT_PTR>(lParam));
                cookie = COVNAAccessMgr::MessageCookie(wParam);
                wnd.PostMessage(kRunUnloadDialog);
                return 1;
            }
            if (message != kRunUnloadDialog)
                return 0;
            CLyrDoc* document = reference.GetLyrDoc();
            CUnloadDialog dialog;
            dialog.SetUnloadRequestorName(requestor);
            dialog.SetUnloadRequestorMachine(machine);
            dialog.SetLayerName(document->GetLayerName());
            dialog.SetLayerCookie(cookie);
            dialog.SetLayer(document);
            const INT_PTR answer = dialog.DoModal();
            WriteTestLine(out, "answer " + std::to_string(answer));
            if (CAutoUnloadWarningDialog* notice = document->GetAutoUnloadWarningDialog())
                WriteTestLine(out, "notice " + notice->GetMessage().str());
            if (answer == IDOK) {
                document->Suspend();
                service.RequestToServer(cookie, REQUEST_UNLOAD_ACCEPTED);
                WriteTestLine(out, "unloaded to level " + std::to_string(document->GetLayerAccess()));
            } else {
                service.RequestToServer(cookie, REQUEST_UNLOAD_DECLINED);
            }
            return 1;
        });
        host.CreateHost("holder");
        if (!service.RegisterWindowInterest(0, host.m_hWnd, NA_INTEREST_UNLOAD_REQUESTED, 0, 0))
            return 14;
        WriteTestLine(out, "ready");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!TestQuitAsked(in)) {
            if (std::chrono::steady_clock::now() > deadline) {
                code = 15;
                break;
            }
            PumpWaitingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    CProcessObjects::DestroyAll();
    COVNAAccessMgr::Install(nullptr);
    return code;
}

class HolderRoleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (const char* role = std::getenv(kRoleVariable))
            ::_exit(std::strcmp(role, "holder") == 0 ? RunHolder() : 9);
    }
};

[[maybe_unused]] ::testing::Environment* const g_holderRole =
    ::testing::AddGlobalTestEnvironment(new HolderRoleEnvironment);

/// The holder process, seen from the test.
class HolderProcess : public CChildTestProcess
{
public:
    explicit HolderProcess(const std::string& project)
        : CChildTestProcess("LITHOSCAPE_UNLOAD_",
                            {std::string(kRoleVariable) + "=holder", std::string(kProjectVariable) + "=" + project},
                            kPipesVariable, "UnloadRequestProcessTest.*")
    {
    }

    /// The next line the holder writes; empty when none comes in time. The caller's messages
    /// are handled while it waits.
    std::string ReadLine() { return CChildTestProcess::ReadLine(kPatience, [] { PumpWaitingMessages(); }); }
};

class UnloadRequestProcessTest : public ::testing::Test
{
protected:
    UnloadRequestProcessTest() { Reset(); }
    ~UnloadRequestProcessTest() override
    {
        Reset();
        COVNAAccessMgr::Install(nullptr);
    }
    static void Reset()
    {
        CProcessObjects::DestroyAll();
        COVProjectInfo::ClearProject();
    }

    ScopedTempFolder project{"lsunload"};
};

} // namespace

TEST_F(UnloadRequestProcessTest, UnansweredUnloadDialogLetsTheLayerGoAndTheAskerGetsWrite)
{
    {
        CLyrDocReference maker;
        CTCoordSys utm;
        utm.initFromEPSG(32615);
        CORVException error;
        ASSERT_TRUE(maker.Create(project.String().c_str(), "", kLayer, "Well Data", utm, nullptr, &error))
            << error.GetMessageText().GetString();
    }
    HolderProcess holder(project.String());
    ASSERT_EQ(holder.ReadLine(), "ready");

    OpenProject(project.String());
    COVNAAccessService service(ClientSettings(project.String(), "alice", "ws-a"));
    COVNAAccessMgr::Install(&service);
    ScopedScriptedUI ui;
    std::vector<std::string> busyLines;
    ui.ScriptDialog("CLayerBusyDialog", [&](CDialog& dialog) {
        CListBox& list = static_cast<CLayerBusyDialog&>(dialog).GetHolderList();
        for (int i = 0; i < list.GetCount(); ++i) {
            CString line;
            list.GetText(i, line);
            busyLines.push_back(line.str());
        }
        dialog.PressButton(IDOK);
    });
    ui.ScriptDialog("CUserWaitDialog", [](CDialog& dialog) { PumpUntilEnded(dialog); });

    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open((project / kLayer).c_str(), 0, nullptr, 0));
    if (Edition::IsEarlier()) {
        // The earlier edition cannot ask: it names the holder and stays below write.
        EXPECT_FALSE(reference.SetLayerStatus(mpLayerWrite));
        EXPECT_TRUE(busyLines.empty());
        EXPECT_EQ(ui.CountContaining("Could not get write access.  Layer \"Wells\" in use by carol"), 1u);
        ASSERT_NE(reference.GetLyrDoc(), nullptr);
        EXPECT_LT(reference.GetLyrDoc()->GetLayerAccess(), mpLayerWrite);
        holder.Quit();
        EXPECT_EQ(holder.Wait(), 0);
        return;
    }
    EXPECT_TRUE(reference.SetLayerStatus(mpLayerWrite));

    EXPECT_EQ(busyLines, std::vector<std::string>{"carol on rig-7"});
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[1].dialogClass, "CUserWaitDialog");
    EXPECT_EQ(ui.Shown()[1].answer, DLG_RESULT_GRANTED);
    EXPECT_EQ(holder.ReadLine(), "answer 1") << "the unload dialog's default answer";
    EXPECT_EQ(holder.ReadLine(), "notice Layer 'Wells' was unloaded because you did not reply to the unload request "
                                 "from 'alice' on machine 'ws-a' within the timeout limit.")
        << "only the time-out shows the notice";
    EXPECT_EQ(holder.ReadLine(), "unloaded to level 1");
    ASSERT_NE(reference.GetLyrDoc(), nullptr);
    EXPECT_EQ(reference.GetLyrDoc()->GetLayerAccess(), mpLayerWrite);
    EXPECT_TRUE(service.IsAccessWriteMode(reference.GetLyrDoc()->GetLayerCookie()));

    holder.Quit();
    EXPECT_EQ(holder.Wait(), 0);
}

} // namespace unload_request_process_test
