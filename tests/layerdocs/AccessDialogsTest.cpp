// The dialogs that carry the conversation with the access manager, driven through the scripted
// manager and the scripted user interface, and the document's paths that run them.
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "layerdocs/AccessDialogTemplates.h"
#include "layerdocs/LayerBusyDialog.h"
#include "layerdocs/UnloadDialog.h"
#include "layerdocs/UserWaitDialog.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mfc/Collections.h"
#include "platform/win/Registry.h"
#include "siblings/sorvik/MessageLogger.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedAccessMgr.h"

#include <algorithm>
#include <vector>

namespace {

// The fixture makes the scripted manager hand out this cookie. Tests give the same one to their
// dialogs and send notices under it, which is how a notice finds the window registered for it.
constexpr DWORD kCookie = 7;

// Holders are kept as a flat array of user and machine in turn, so {"bob", "ws-b"} is one holder
// and four strings are two.
CStringArray Pairs(std::initializer_list<const char*> items)
{
    CStringArray array;
    for (const char* item : items)
        array.Add(item);
    return array;
}

std::vector<std::string> Strings(const CStringArray& array)
{
    std::vector<std::string> result;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        result.push_back(array[i].str());
    return result;
}

// Reads the list box from top to bottom, so comparisons also check the order in which holders are
// displayed.
std::vector<std::string> Lines(const CListBox& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetText(i, text);
        lines.push_back(text.str());
    }
    return lines;
}

std::string ItemText(const CDialog& dialog, UINT id)
{
    CString text;
    dialog.GetDlgItemText(static_cast<int>(id), text);
    return text.str();
}

/// The calls of one name with their text (request codes, masks), in order.
std::vector<std::string> CallsOf(const ScopedScriptedAccessMgr& access, const std::string& name)
{
    std::vector<std::string> texts;
    for (const AccessCall& call : access.Calls())
        if (call.name == name)
            texts.push_back(call.text);
    return texts;
}

// The codes sent to the manager, as text and in order. An empty result means that no request went
// out.
std::vector<std::string> Requests(const ScopedScriptedAccessMgr& access)
{
    return CallsOf(access, "RequestToServer");
}

// Creates the key or opens it if it is there, so several values can be set one after another. The
// ASSERT macros need a void function, and a failure in one leaves this helper but not the test
// that called it.
void SetRegistryValue(const char* name, DWORD type, std::vector<BYTE> data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, CUnloadDialog::kAutoUnloadKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives the four bytes lowest first, as a REG_DWORD is stored: Dword(5) is 05 00 00 00.
std::vector<BYTE> Dword(DWORD value)
{
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

/// A document whose access-manager conversation the tests reach directly.
class AccessDoc : public TestDoc
{
public:
    using TestDoc::TestDoc;
    using CLyrDoc::GetReadAccess;
    using CLyrDoc::GetWriteAccess;
};

// Shared by the suites named below, which are aliases that group the tests by subject. It holds
// the scripted manager, a scoped registry and a document that exists only in tests that call
// MakeDocument; the other tests drive a dialog alone.
class AccessDialogTest : public LyrDocTest
{
protected:
    // Set before a document exists, because the document already has its cookie when its
    // constructor returns, as MakeDocument checks.
    AccessDialogTest() { access.SetNextCookie(kCookie); }
    // Lets the document go while the scripted manager and the registry are still there.
    ~AccessDialogTest() override { document.reset(); }

    /// A layer "Grid" at level 3, connected to the scripted manager under kCookie.
    void MakeDocument()
    {
        std::filesystem::create_directory(temp / "Grid");
        const std::string layerFile = temp / "Grid/Layer.vsl";
        document = std::make_unique<AccessDoc>(layerFile);
        ASSERT_EQ(document->GetLayerCookie(), kCookie);
        ASSERT_TRUE(document->Create("Grid", layerFile.c_str(), nullptr, 3, Utm15()));
        // Leaves the document at the access level that the refusal tests expect to find again
        // after a write request that failed.
        ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
        // Forgets the calls made during the set-up, so that a test counts just its own.
        access.Clear();
    }

    ScopedScriptedAccessMgr access;
    ScopedMemoryRegistry registry;
    std::unique_ptr<AccessDoc> document;
};

using CLayerBusyDialogTest = AccessDialogTest;
using CUserWaitDialogTest = AccessDialogTest;
using CUnloadDialogTest = AccessDialogTest;
using CLyrDocRefusalTest = AccessDialogTest;
using CLyrDocNoticeTest = AccessDialogTest;

} // namespace

// --- The busy dialog ---------------------------------------------------------------------------

TEST_F(CLayerBusyDialogTest, ListsOtherHoldersAndCountsThemAll)
{
    struct Case
    {
        std::vector<const char*> holders;
        std::vector<std::string> lines;
        // Singular or plural follows the number of holders, not of lines: the second case shows
        // one line but has two holders, so its texts speak of "users" and "these users".
        std::string heading;
        std::string question;
    };
    // The third case gives zed before amy and expects amy first, so the list is sorted rather than
    // kept in the order of the holders.
    const Case cases[] = {
        {{"bob", "ws-b"},
         {"bob on ws-b"},
         "The layer \"Grid\" is currently being accessed by the following user:",
         "Would you like to request that bob unload this layer?"},
        // This user on this machine is counted but never shown.
        {{"tester", "testbench", "bob", "ws-b"},
         {"bob on ws-b"},
         "The layer \"Grid\" is currently being accessed by the following users:",
         "Would you like to request that these users unload this layer?"},
        {{"zed", "m1", "amy", "m2"},
         {"amy on m2", "zed on m1"},
         "The layer \"Grid\" is currently being accessed by the following users:",
         "Would you like to request that these users unload this layer?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        // Calls and shown windows are cleared for each case, since the checks below expect exactly
        // one window and one registration.
        access.Clear();
        ui.Clear();
        CStringArray shown, raw;
        for (const char* item : c.holders) {
            shown.Add(item);
            raw.Add(item);
        }
        CLayerBusyDialog dialog;
        // The dialog gets the addresses of the arrays and edits them when a holder unloads, as a
        // later test shows. They are declared before the dialog and so outlive it.
        dialog.SetHolders(&shown, &raw);
        dialog.SetLayerName("Grid");
        dialog.SetLayerCookie(kCookie);
        // The script must be in place before DoModal. It runs while the dialog is up, so its
        // checks see the live controls, and the button it presses decides what DoModal returns.
        ui.ScriptDialog("CLayerBusyDialog", [&](CDialog& d) {
            EXPECT_EQ(Lines(dialog.GetHolderList()), c.lines);
            EXPECT_EQ(ItemText(d, IDC_BUSY_HEADING), c.heading);
            EXPECT_EQ(ItemText(d, IDC_BUSY_QUESTION), c.question);
            d.PressButton(IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_EQ(ui.Shown()[0].caption, "Request Unload?");
        EXPECT_EQ(ui.Shown()[0].templateId, 10034u);
        // The text recorded with the registration differs between windows: "520" here, "9848" for
        // the wait dialog, "4" for the unload dialog and "2" for the read notice.
        EXPECT_EQ(CallsOf(access, "RegisterWindowInterest"), std::vector<std::string>{"520"});
        EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 1u) << "unregistered when the window goes";
        EXPECT_EQ(access.Calls().front().cookie, kCookie);
    }
}

TEST_F(CLayerBusyDialogTest, EndsWithTheAnswerOrTheGrant)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialog&)> act;
        INT_PTR result;
    };
    // In the last case no button is pressed: the manager's notice ends the dialog with a result of
    // its own, so the caller can tell a grant that came in meanwhile from a Yes.
    const Case cases[] = {
        {"Yes", [](CDialog& d) { d.PressButton(IDOK); }, IDOK},
        {"No", [](CDialog& d) { d.PressButton(IDCANCEL); }, IDCANCEL},
        {"closed", [](CDialog& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL},
        {"granted", [&](CDialog&) { access.Notify(kCookie, MSG_ACCESS_GRANTED); }, DLG_RESULT_GRANTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringArray shown = Pairs({"bob", "ws-b"}), raw = Pairs({"bob", "ws-b"});
        CLayerBusyDialog dialog;
        dialog.SetHolders(&shown, &raw);
        // Without the right cookie the grant in the last case would not reach this dialog.
        dialog.SetLayerCookie(kCookie);
        ui.ScriptDialog("CLayerBusyDialog", c.act);
        EXPECT_EQ(dialog.DoModal(), c.result);
    }
}

TEST_F(CLayerBusyDialogTest, DropsAHolderThatUnloads)
{
    // Both arrays name the same holders at the same places, and the raw one differs in case. When
    // carol unloads, the strings at indexes 2 and 3 have to leave both arrays, or the pairs would
    // no longer match.
    CStringArray shown = Pairs({"bob", "ws-b", "carol", "ws-c"});
    CStringArray raw = Pairs({"BOB", "WS-B", "CAROL", "WS-C"});
    CLayerBusyDialog dialog;
    dialog.SetHolders(&shown, &raw);
    dialog.SetLayerName("Grid");
    dialog.SetLayerCookie(kCookie);
    ui.ScriptDialog("CLayerBusyDialog", [&](CDialog& d) {
        // The machine is passed as an extra argument here and left out for bob below; the holder
        // is dropped in both cases.
        const CString machine = "ws-c";
        access.Notify(kCookie, MSG_HOLDER_UNLOADED, "carol on ws-c", &machine);
        EXPECT_EQ(Lines(dialog.GetHolderList()), std::vector<std::string>{"bob on ws-b"});
        EXPECT_EQ(Strings(shown), (std::vector<std::string>{"bob", "ws-b"}));
        EXPECT_EQ(Strings(raw), (std::vector<std::string>{"BOB", "WS-B"})) << "the raw pair goes with it";
        // One holder is left, so the heading becomes singular and the question names bob instead
        // of "these users".
        EXPECT_EQ(ItemText(d, IDC_BUSY_HEADING), "The layer \"Grid\" is currently being accessed by the following user:");
        EXPECT_EQ(ItemText(d, IDC_BUSY_QUESTION), "Would you like to request that bob unload this layer?");

        // The last one leaves: the list is empty, the dialog stays open with its texts.
        access.Notify(kCookie, MSG_HOLDER_UNLOADED, "bob on ws-b");
        EXPECT_TRUE(Lines(dialog.GetHolderList()).empty());
        EXPECT_TRUE(shown.IsEmpty());
        EXPECT_EQ(ItemText(d, IDC_BUSY_QUESTION), "Would you like to request that bob unload this layer?");
        EXPECT_FALSE(d.HasEnded());
        d.PressButton(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(CLayerBusyDialogTest, RegistrationFailuresOfBusyAndWaitDialogsAreShownAndTheyGoOn)
{
    // Both calls to the manager report failure, so each dialog has one message when it opens and
    // one when it goes.
    access.Answer("RegisterWindowInterest", FALSE).Answer("UnRegisterWindowInterest", FALSE);
    CStringArray shown = Pairs({"bob", "ws-b"}), raw = Pairs({"bob", "ws-b"});
    {
        CLayerBusyDialog dialog;
        dialog.SetHolders(&shown, &raw);
        ui.ScriptDialog("CLayerBusyDialog", [](CDialog& d) { d.PressButton(IDOK); });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
    {
        CUserWaitDialog dialog;
        dialog.SetHolders(&shown);
        // The notice finds no registered window, so the script returns with the dialog still open
        // and the default answer ends it.
        ui.ScriptDialog("CUserWaitDialog", [&](CDialog&) { access.Notify(kCookie, MSG_ACCESS_GRANTED); });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << "nobody registered: the grant is not heard, the default is Cancel";
    }
    // Two pairs, the busy dialog's first. Both dialogs use the same wording, and unregistering is
    // tried even though registering failed.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Error registering wait dialog interest to access manager",
                                                    "Error unregistering wait dialog interest to access manager",
                                                    "Error registering wait dialog interest to access manager",
                                                    "Error unregistering wait dialog interest to access manager"}));
}

// --- The wait dialog -------------------------------------------------------------------------

TEST_F(CUserWaitDialogTest, AsksTheHoldersAndEndsByTheirAnswer)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialog&)> act;
        INT_PTR result;
        // The codes expected at the manager, in order.
        std::vector<std::string> requests;
        // The message boxes expected besides the dialog itself.
        std::vector<std::string> boxes;
    };
    // Each case sends "1536" when the dialog starts. Only giving up adds "1280", since a grant or
    // a refusal has already settled the request, and only a refusal tells the user why in a
    // message box.
    const Case cases[] = {
        {"granted", [&](CDialog&) { access.Notify(kCookie, MSG_ACCESS_GRANTED); }, DLG_RESULT_GRANTED, {"1536"}, {}},
        {"refused",
         [&](CDialog&) { access.Notify(kCookie, MSG_UNLOAD_REFUSED, "bob on ws-b"); },
         DLG_RESULT_REFUSED,
         {"1536"},
         {"bob on ws-b will not unload layer \"Grid\".  Write access denied."}},
        {"cancelled", [](CDialog& d) { d.PressButton(IDCANCEL); }, IDCANCEL, {"1536", "1280"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.Clear();
        ui.Clear();
        // This user is listed here too: everyone asked is waited for.
        CStringArray holders = Pairs({"tester", "testbench", "bob", "ws-b"});
        CUserWaitDialog dialog;
        dialog.SetHolders(&holders);
        dialog.SetLayerName("Grid");
        dialog.SetLayerCookie(kCookie);
        ui.ScriptDialog("CUserWaitDialog", [&](CDialog& d) {
            // The list is sorted, so bob comes before tester although the holders were given the
            // other way round.
            EXPECT_EQ(Lines(dialog.GetHolderList()), (std::vector<std::string>{"bob on ws-b", "tester on testbench"}));
            EXPECT_EQ(ItemText(d, IDC_WAIT_HEADING),
                      "You are currently waiting on the following users to unload layer \n\"Grid\":");
            EXPECT_TRUE(dialog.GetAnimation().IsPlaying());
            EXPECT_EQ(dialog.GetAnimation().GetClipId(), 10017u);
            c.act(d);
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(CallsOf(access, "RegisterWindowInterest"), std::vector<std::string>{"9848"});
        EXPECT_EQ(Requests(access), c.requests);
        EXPECT_EQ(ui.Texts(), c.boxes);
        EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 1u);
    }
}

TEST_F(CUserWaitDialogTest, EndsAtOnceWhenTheRequestIsNotTaken)
{
    // The manager turns the request down before the dialog is shown. The dialog then ends by
    // itself with Cancel, so this test needs no script.
    access.Answer("RequestToServer", FALSE);
    CStringArray holders = Pairs({"bob", "ws-b"});
    CUserWaitDialog dialog;
    dialog.SetHolders(&holders);
    dialog.SetLayerCookie(kCookie);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(ui.Shown().empty()) << "the user never sees it";
    EXPECT_EQ(Requests(access), std::vector<std::string>{"1536"}) << "nothing to withdraw";
}

TEST_F(CUserWaitDialogTest, FollowsHoldersThatLeave)
{
    // Three holders, six strings. After carol unloads there are two lines and four strings; after
    // dan is removed there is one line but still four strings.
    CStringArray holders = Pairs({"bob", "ws-b", "carol", "ws-c", "dan", "ws-d"});
    CUserWaitDialog dialog;
    dialog.SetHolders(&holders);
    dialog.SetLayerName("Grid");
    dialog.SetLayerCookie(kCookie);
    const std::string many = "You are currently waiting on the following users to unload layer \n\"Grid\":";
    const std::string one = "You are currently waiting on the following user to unload layer \n\"Grid\":";
    ui.ScriptDialog("CUserWaitDialog", [&](CDialog& d) {
        // A holder that unloaded leaves the list and the holder pairs.
        access.Notify(kCookie, MSG_HOLDER_UNLOADED, "carol on ws-c");
        EXPECT_EQ(Lines(dialog.GetHolderList()), (std::vector<std::string>{"bob on ws-b", "dan on ws-d"}));
        EXPECT_EQ(Strings(holders), (std::vector<std::string>{"bob", "ws-b", "dan", "ws-d"}));
        EXPECT_EQ(ItemText(d, IDC_WAIT_HEADING), many);

        // A holder that went away leaves the list only; one line left makes the heading singular.
        access.Notify(kCookie, MSG_HOLDER_REMOVED, "dan on ws-d");
        EXPECT_EQ(Lines(dialog.GetHolderList()), std::vector<std::string>{"bob on ws-b"});
        // The array still holds bob and dan while the list shows bob alone. The heading
        // nevertheless turns singular, so it follows the lines shown and not the array, unlike the
        // heading of the busy dialog.
        EXPECT_EQ(holders.GetSize(), 4);
        EXPECT_EQ(ItemText(d, IDC_WAIT_HEADING), one);
        EXPECT_EQ(dialog.GetHeading(), one);

        // A text that names nobody listed changes nothing.
        access.Notify(kCookie, MSG_HOLDER_REMOVED, "eve on ws-e");
        EXPECT_EQ(Lines(dialog.GetHolderList()), std::vector<std::string>{"bob on ws-b"});
        EXPECT_FALSE(d.HasEnded());
        access.Notify(kCookie, MSG_ACCESS_GRANTED);
    });
    EXPECT_EQ(dialog.DoModal(), DLG_RESULT_GRANTED);
}

// --- The unload dialog ----------------------------------------------------------------------

TEST_F(CUnloadDialogTest, AnswersYesByItselfAfterTheTimeOut)
{
    struct Case
    {
        const char* name;
        // Writes the case's settings; it runs after the case's fresh registry is in place.
        std::function<void()> setUp;
        unsigned seconds;
    };
    // Without settings the time-out is 30 seconds. A value may be a REG_DWORD or a single binary
    // byte: {2} means two seconds, and {0} under DisableReadUnload leaves the automatic answer
    // switched on.
    const Case cases[] = {
        {"no settings", [] {}, 30},
        {"seconds as a number", [] { SetRegistryValue("ReadUnloadSeconds", REG_DWORD, Dword(5)); }, 5},
        {"seconds as bytes, not disabled",
         [] {
             SetRegistryValue("ReadUnloadSeconds", REG_BINARY, {2});
             SetRegistryValue("DisableReadUnload", REG_BINARY, {0});
         },
         2},
    };
    MakeDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A registry for this case alone, so that the seconds set by one case do not carry over to
        // the next.
        ScopedMemoryRegistry fresh;
        c.setUp();
        access.Clear();
        // Removes the notice that the previous case left on the document; otherwise the check for
        // no notice before the time-out would fail.
        document->DestroyAutoUnloadWarningDialog();
        CUnloadDialog dialog;
        dialog.SetUnloadRequestorName("bob");
        dialog.SetUnloadRequestorMachine("ws-b");
        dialog.SetLayerName("Grid");
        dialog.SetLayerCookie(kCookie);
        // The notice shown after a time-out belongs to the document, so the dialog needs to know
        // it.
        dialog.SetLayer(document.get());
        ui.ScriptDialog("CUnloadDialog", [&](CDialog& d) {
            EXPECT_EQ(ItemText(d, IDC_UNLOAD_REQUEST_TEXT),
                      "User bob on ws-b has requested that you unload layer \"Grid\" while some changes are made.  "
                      "Will you allow the system to automatically unload the layer?");
            EXPECT_EQ(ItemText(d, IDC_UNLOAD_TIMEOUT_TEXT), "The layer will be unloaded automatically in " +
                                                                std::to_string(c.seconds) +
                                                                " seconds if you do not respond.");
            // Goes to one millisecond before the limit, which is 29,999 for 30 seconds. The single
            // millisecond added further down then reaches it exactly.
            clock.Advance(c.seconds * 1000ULL - 1);
            // Moving the clock does not end the dialog by itself; the time-out takes effect when
            // the waiting messages are handled.
            PumpWaitingMessages();
            EXPECT_FALSE(d.HasEnded()) << "not before its time";
            EXPECT_EQ(document->GetAutoUnloadWarningDialog(), nullptr);
            clock.Advance(1);
            PumpWaitingMessages();
            EXPECT_TRUE(d.HasEnded());
        });
        // The time-out gives the same result as pressing Yes, so the caller cannot tell them apart
        // by it; the notice on the document is the visible difference.
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(CallsOf(access, "RegisterWindowInterest"), std::vector<std::string>{"4"});
        EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 1u);
        CAutoUnloadWarningDialog* notice = document->GetAutoUnloadWarningDialog();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->IsWindowVisible());
        EXPECT_EQ(ItemText(*notice, IDC_AUTO_UNLOAD_TEXT),
                  "Layer 'Grid' was unloaded because you did not reply to the unload request from 'bob' on machine "
                  "'ws-b' within the timeout limit.");
    }
}

TEST_F(CUnloadDialogTest, WithAutomaticUnloadDisabledWaitsForTheUser)
{
    // Both settings are present on purpose: the disabling one wins, and the five seconds have no
    // effect.
    SetRegistryValue("DisableReadUnload", REG_DWORD, Dword(1));
    SetRegistryValue("ReadUnloadSeconds", REG_DWORD, Dword(5));
    MakeDocument();
    CUnloadDialog dialog;
    dialog.SetLayerCookie(kCookie);
    // With a document set, a time-out would have somewhere to put its notice, so finding none at
    // the end shows that it did not happen.
    dialog.SetLayer(document.get());
    ui.ScriptDialog("CUnloadDialog", [&](CDialog& d) {
        EXPECT_EQ(ItemText(d, IDC_UNLOAD_TIMEOUT_TEXT), "");
        // An hour passes, far beyond the five seconds in the registry, and the dialog is still
        // open.
        clock.Advance(3600 * 1000);
        PumpWaitingMessages();
        EXPECT_FALSE(d.HasEnded());
        d.PressButton(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(document->GetAutoUnloadWarningDialog(), nullptr);
}

TEST_F(CUnloadDialogTest, EndsByTheAnswerOrTheWithdrawal)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialog&)> act;
        INT_PTR result;
    };
    const Case cases[] = {
        {"withdrawn", [&](CDialog&) { access.Notify(kCookie, MSG_UNLOAD_CANCELLED); }, DLG_RESULT_WITHDRAWN},
        {"Yes", [](CDialog& d) { d.PressButton(IDOK); }, IDOK},
        {"No", [](CDialog& d) { d.PressButton(IDCANCEL); }, IDCANCEL},
        // The headless default is the default button, Yes.
        {"unanswered", [](CDialog&) {}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a document a time-out has nothing to show; the answers are the same.
        CUnloadDialog dialog;
        dialog.SetLayerCookie(kCookie);
        ui.ScriptDialog("CUnloadDialog", c.act);
        EXPECT_EQ(dialog.DoModal(), c.result);
    }
    // The calls are not cleared between the cases, so these are totals: one registration and one
    // removal for each of the four dialogs.
    EXPECT_EQ(access.Count("RegisterWindowInterest"), 4u);
    EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 4u);
}

// --- The document's notices -------------------------------------------------------------------

TEST_F(CLyrDocNoticeTest, ReadDeniedNoticeHidesOnAnswersAndIsReplacedByTheNext)
{
    MakeDocument();
    document->ShowReadAccessDeniedDialog("first");
    CReadAccessDeniedDlg* first = document->GetReadAccessDeniedDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsWindowVisible());
    EXPECT_EQ(ItemText(*first, IDC_READ_DENIED_TEXT), "first");
    EXPECT_EQ(CallsOf(access, "RegisterWindowInterest"), std::vector<std::string>{"2"});
    EXPECT_EQ(access.Calls().back().cookie, kCookie);

    // OK, closing and the manager's all-clear only hide it; it stays registered.
    for (auto hide : std::vector<std::function<void()>>{
             [&] { first->PressButton(IDOK); }, [&] { first->SendMessage(WM_CLOSE); },
             [&] { EXPECT_EQ(access.Notify(kCookie, MSG_READ_DENIED_CLEARED), 1); }}) {
        // Shown again on every pass, so that each of the three ways has to hide the window itself.
        first->ShowWindow(SW_SHOW);
        hide();
        EXPECT_FALSE(first->IsWindowVisible());
        EXPECT_EQ(document->GetReadAccessDeniedDialog(), first);
    }
    EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 0u);

    // The new notice takes the place of the old one, so the window is fetched from the document
    // again below instead of through the earlier pointer.
    document->ShowReadAccessDeniedDialog("second");
    EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 1u) << "the first one went";
    ASSERT_NE(document->GetReadAccessDeniedDialog(), nullptr);
    EXPECT_EQ(ItemText(*document->GetReadAccessDeniedDialog(), IDC_READ_DENIED_TEXT), "second");
    EXPECT_EQ(access.Notify(kCookie, MSG_READ_DENIED_CLEARED), 1) << "only the new one listens";

    document->DestroyReadAccessDeniedDialog();
    EXPECT_EQ(document->GetReadAccessDeniedDialog(), nullptr);
    EXPECT_EQ(access.Count("UnRegisterWindowInterest"), 2u);
    // Notify returned 1 while one notice was registered. With both gone it returns 0, which shows
    // that destroying the notice also ended its registration.
    EXPECT_EQ(access.Notify(kCookie, MSG_READ_DENIED_CLEARED), 0);
}

TEST_F(CLyrDocNoticeTest, AutoUnloadNoticeHidesOnAnswersAndIsReplacedByTheNext)
{
    MakeDocument();
    document->ShowAutoUnloadWarningDialog("first");
    CAutoUnloadWarningDialog* first = document->GetAutoUnloadWarningDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsWindowVisible());
    first->PressButton(IDOK);
    EXPECT_FALSE(first->IsWindowVisible());
    // The button hides the window without destroying the object, so the document still returns the
    // same pointer.
    EXPECT_EQ(document->GetAutoUnloadWarningDialog(), first);

    document->ShowAutoUnloadWarningDialog("second");
    CAutoUnloadWarningDialog* second = document->GetAutoUnloadWarningDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ItemText(*second, IDC_AUTO_UNLOAD_TEXT), "second");
    // The handle is kept because the dialog object cannot be asked once the document has destroyed
    // it; IsWindow then shows that the window went too.
    const HWND window = second->GetSafeHwnd();
    document->DestroyAutoUnloadWarningDialog();
    EXPECT_EQ(document->GetAutoUnloadWarningDialog(), nullptr);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_TRUE(access.CallNames().empty()) << "this notice does not talk to the manager";
}

// --- The document's refusals -----------------------------------------------------------------

TEST_F(CLyrDocRefusalTest, RefusedWriteRunsTheBusyAndWaitDialogs)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialog&)> busy;
        std::function<void(CDialog&)> wait; // null: the wait dialog must not run
        // What the scripted manager answers when it is asked at the end whether write mode was
        // reached. It decides the result of the whole request.
        BOOL writeModeAfter;
        std::vector<std::string> requests;
        std::vector<std::string> dialogs;
    };
    auto yes = [](CDialog& d) { d.PressButton(IDOK); };
    auto no = [](CDialog& d) { d.PressButton(IDCANCEL); };
    auto granted = [&](CDialog&) { access.Notify(kCookie, MSG_ACCESS_GRANTED); };
    auto refused = [&](CDialog&) { access.Notify(kCookie, MSG_UNLOAD_REFUSED, "bob on ws-b"); };
    // Yes leads to the wait dialog, which sends "1536" and, if the user gives up, "1280". A grant
    // that arrives during the question skips the wait dialog and sends nothing. No sends "1792"
    // and also skips it.
    const Case cases[] = {
        {"Yes, then granted", yes, granted, TRUE, {"1536"}, {"CLayerBusyDialog", "CUserWaitDialog"}},
        {"Yes, then refused", yes, refused, FALSE, {"1536"}, {"CLayerBusyDialog", "CUserWaitDialog"}},
        {"Yes, then gave up", yes, no, FALSE, {"1536", "1280"}, {"CLayerBusyDialog", "CUserWaitDialog"}},
        {"granted while asking", granted, nullptr, TRUE, {}, {"CLayerBusyDialog"}},
        {"No", no, nullptr, FALSE, {"1792"}, {"CLayerBusyDialog"}},
    };
    MakeDocument();
    COVProjectSettings host;
    host.name = "Gulf";
    host.host = "server";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.Clear();
        ui.Clear();
        // A scripted interface for this case alone, so scripts do not pile up from case to case.
        // What was shown is therefore read from here and not from the fixture's own.
        ScopedScriptedUI scripts;
        // These answers lead the document into the conversation: write access is refused, a
        // request is possible and there is a holder to ask. With no holder, or no request
        // possible, the busy dialog would not open.
        access.SetHolders({"bob", "ws-b"})
            .Answer("GetWriteAccess", FALSE)
            .Answer("IsWriteRequestWaiting", TRUE)
            .Answer("IsAccessWriteMode", c.writeModeAfter);
        scripts.ScriptDialog("CLayerBusyDialog", [&](CDialog& d) {
            // The cast relies on the script being registered under this class name, so the dialog
            // passed in is of that type.
            EXPECT_EQ(Lines(static_cast<CLayerBusyDialog&>(d).GetHolderList()), std::vector<std::string>{"bob on ws-b"});
            c.busy(d);
        });
        bool waited = false;
        scripts.ScriptDialog("CUserWaitDialog", [&](CDialog& d) {
            waited = true;
            // A failed ASSERT leaves this lambda and not the test, which is enough to keep an
            // empty function from being called on the next line.
            ASSERT_TRUE(c.wait);
            c.wait(d);
        });
        COVProjectInfo::SetProject(host);
        const bool reached = document->SetLayerAccess(mpLayerWrite, true);
        // Cleared straight after the call, before an ASSERT further down could end the test with
        // the project still set.
        COVProjectInfo::ClearProject();

        // The return value has to agree with the manager's last answer, whatever the dialogs
        // returned.
        EXPECT_EQ(reached, c.writeModeAfter != FALSE);
        EXPECT_EQ(document->GetLayerAccess(), reached ? mpLayerWrite : mpLayerVslWrite);
        EXPECT_EQ(waited, c.wait != nullptr);
        EXPECT_EQ(Requests(access), c.requests);
        std::vector<std::string> dialogs;
        // Message boxes are recorded in the same list, such as the one that reports a refusal, so
        // the dialogs are picked out by kind.
        for (const ShownItem& item : scripts.Shown())
            if (item.kind == ShownItem::Kind::Dialog)
                dialogs.push_back(item.dialogClass.str());
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(access.CallNames().back(), "IsAccessWriteMode") << "the manager has the last word";
        // Steps back down, so the next case again starts from the lower level and has to ask for
        // write access.
        if (reached) {
            ASSERT_TRUE(document->SetLayerAccess(mpLayerVslWrite, false));
        }
    }
}

TEST_F(CLyrDocRefusalTest, RefusedWriteWithoutAnyoneToAskShowsNoDialog)
{
    struct Case
    {
        const char* name;
        BOOL waiting;
        std::vector<std::string> holders; // IsWriteRequestWaiting counts their pairs
        bool logged;
        std::vector<std::string> boxes;
    };
    const std::string text = "Could not get write access.  Layer \"Grid\" in use by bob on ws-b.";
    // If no request is possible, the user is told who holds the layer. If there is nobody to name,
    // nothing appears. In batch work the same text goes to the log instead of a box, although a
    // request would have been possible.
    const Case cases[] = {
        {"no request possible", FALSE, {"bob", "ws-b"}, false, {text}},
        {"nobody to ask", TRUE, {}, false, {}},
        {"batch work", TRUE, {"bob", "ws-b"}, true, {}},
    };
    MakeDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.Clear();
        ui.Clear();
        access.SetHolders(c.holders)
            .Answer("GetWriteAccess", FALSE)
            .Answer("IsWriteRequestWaiting", c.waiting)
            .Answer("IsAccessWriteMode", FALSE);
        const std::string log = temp / "batch.log";
        if (c.logged) {
            // Having a logger with a file is what makes this case batch work; the other cases run
            // without one.
            ASSERT_TRUE(CMessageLogger::Instance(true)->SetFile(log.c_str()));
        }
        EXPECT_FALSE(document->GetWriteAccess());
        if (c.logged) {
            // The logger is deleted before its file is read, and the next case must not find it
            // still there.
            CMessageLogger::DeleteInstance();
            EXPECT_NE(ReadWholeFile(log).find(text), std::string::npos);
        }
        EXPECT_EQ(ui.Texts(), c.boxes);
        // Message boxes are allowed here and were compared just above; what must not appear is a
        // dialog that would ask or wait.
        EXPECT_TRUE(std::none_of(ui.Shown().begin(), ui.Shown().end(),
                                 [](const ShownItem& item) { return item.kind == ShownItem::Kind::Dialog; }));
        EXPECT_TRUE(Requests(access).empty());
    }
}

TEST_F(CLyrDocRefusalTest, RefusedReadIsShownLoggedOrPutInTheNotice)
{
    struct Case
    {
        const char* name;
        int canGoOn;
        int showNotice;
        bool logged;
        bool box;
        bool notice;
    };
    // If the caller cannot go on, a box is shown, even with the notice allowed. If it can, the
    // text goes into the notice, or nowhere when showNotice is 0. In batch work it goes to the log
    // alone.
    const Case cases[] = {
        {"cannot go on", 0, 1, false, true, false},
        {"notice", 1, 1, false, false, true},
        {"silent", 1, 0, false, false, false},
        {"batch work", 0, 1, true, false, false},
    };
    const std::string text = "Could not get initial read access to layer \"Grid\".  The layer is in use by bob on ws-b.";
    MakeDocument();
    // Set once for all cases, because the loop clears the user interface but not the manager.
    access.SetHolders({"bob", "ws-b"}).Answer("GetReadAccess", FALSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        // Each case begins with a notice already open, so the checks at the end can tell a notice
        // that was kept from one that was replaced or closed.
        document->ShowReadAccessDeniedDialog("earlier");
        const std::string log = temp / "read.log";
        // Takes away a log left behind, so the text found below can come only from this case.
        // Removing a file that does not exist is not an error.
        std::filesystem::remove(log);
        if (c.logged) {
            ASSERT_TRUE(CMessageLogger::Instance(true)->SetFile(log.c_str()));
        }
        EXPECT_FALSE(document->GetReadAccess(c.canGoOn, c.showNotice));
        if (c.logged) {
            CMessageLogger::DeleteInstance();
            EXPECT_NE(ReadWholeFile(log).find(text), std::string::npos);
        }
        EXPECT_EQ(ui.Texts(), c.box ? std::vector<std::string>{text} : std::vector<std::string>{});
        CReadAccessDeniedDlg* notice = document->GetReadAccessDeniedDialog();
        // Three outcomes for the earlier notice: batch work keeps it with its old text, the notice
        // case puts the new text in its place, and the other two cases leave no notice at all.
        if (c.logged) {
            ASSERT_NE(notice, nullptr) << "batch work leaves the notices alone";
            EXPECT_EQ(notice->GetMessage(), "earlier");
        } else if (c.notice) {
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(ItemText(*notice, IDC_READ_DENIED_TEXT), text);
        } else {
            EXPECT_EQ(notice, nullptr) << "an earlier notice is closed";
        }
    }
}
