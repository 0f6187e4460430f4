// Tests of the process's access manager: forwarding, notification payloads, interest bits, CRC.
#include "platform/components/NAAccessMgr.h"

#include "AccessTestSupport.h"
#include "support/ScriptedAccessMgr.h"

#include <gtest/gtest.h>

using namespace access_test;

namespace {

// True when delete on a T* compiles, so a rule about ownership can be checked by the compiler.
template <class T>
concept Deletable = requires(T* pointer) { delete pointer; };

} // namespace

TEST(COVNAAccessMgr, GetCRC32MatchesTheStandardCheckValues)
{
    EXPECT_EQ(COVNAAccessMgr::GetCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(COVNAAccessMgr::GetCRC32("", 0), 0u);
    // A length of -1 takes the text up to its terminator.
    EXPECT_EQ(COVNAAccessMgr::GetCRC32("The quick brown fox jumps over the lazy dog", -1), 0x414FA339u);
    // Nine characters are counted, so the trailing "xyz" has no effect on the result.
    EXPECT_EQ(COVNAAccessMgr::GetCRC32("WELL-0042xyz", 9), COVNAAccessMgr::GetCRC32("WELL-0042", 9));
    EXPECT_NE(COVNAAccessMgr::GetCRC32("WELL-0042", 9), COVNAAccessMgr::GetCRC32("WELL-0043", 9));
}

TEST(COVNAAccessMgr, InterestMasksOfTheDialogsSelectTheirMessages)
{
    // A window's interest mask and the messages it should let through, listed in the order of the
    // vector all because the comparison depends on order.
    struct Case
    {
        const char* receiver;
        WORD mask;
        std::vector<UINT> receives;
    };
    const std::vector<UINT> all = {MSG_ACCESS_GRANTED,  MSG_UNLOAD_REFUSED,      MSG_UNLOAD_REQUESTED, MSG_HOLDER_REMOVED,
                                   MSG_HOLDER_UNLOADED, MSG_READ_DENIED_CLEARED, MSG_UNLOAD_CANCELLED};
    // A message passes when its interest bit is set in the mask. 520 is 0x208, two bits for two
    // messages. 9848 is 0x2678, which contains both of those bits, so the wait dialog hears all
    // that the busy dialog does and more.
    const Case cases[] = {
        {"busy dialog", 520, {MSG_ACCESS_GRANTED, MSG_HOLDER_UNLOADED}},
        {"wait dialog", 9848, {MSG_ACCESS_GRANTED, MSG_UNLOAD_REFUSED, MSG_HOLDER_REMOVED, MSG_HOLDER_UNLOADED}},
        {"unload dialog", 4, {MSG_UNLOAD_CANCELLED}},
        {"read-denied notice", 2, {MSG_READ_DENIED_CLEARED}},
        {"host window", NA_INTEREST_UNLOAD_REQUESTED, {MSG_UNLOAD_REQUESTED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiver);
        std::vector<UINT> receives;
        for (UINT message : all)
            if (NAInterestBitOf(message) & c.mask)
                receives.push_back(message);
        EXPECT_EQ(receives, c.receives);
    }
    // A message without an interest bit gives 0, which no mask can match.
    EXPECT_EQ(NAInterestBitOf(9330), 0);
    EXPECT_EQ(NAInterestBitOf(WM_TIMER), 0);
}

TEST(COVNAAccessMgr, NotificationTextsBelongToTheSenderForTheCallOnly)
{
    // The text belongs to the sender, so a receiver that tries to delete it must fail to compile.
    static_assert(!Deletable<COVNAMessageText>, "a receiver cannot free a notification's text");
    static_assert(!Deletable<const COVNAMessageText>);

    RecordingWindow window;
    WPARAM seenW = 0;
    LPARAM seenL = 0;
    // Keeps the raw parameters beyond the call, as a careless receiver might, and checks that the
    // payload can be read while the handler runs.
    window.onMessage = [&](UINT, WPARAM wParam, LPARAM lParam) {
        seenW = wParam;
        seenL = lParam;
        ASSERT_NE(COVNAMessageText::FromParam(wParam), nullptr);
    };
    const CString user("alice"), machine("ws-a");
    // The send is synchronous: the window's answer of 1 comes back directly, and received is
    // already filled without pumping messages.
    EXPECT_EQ(SendNAMessage(window.Handle(), MSG_UNLOAD_REQUESTED, 41, "Gulf/Wells", &user, &machine), 1);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].wText, "alice");
    EXPECT_EQ(window.received[0].lText, "ws-a");
    EXPECT_EQ(window.received[0].cookie, 41u);
    EXPECT_EQ(window.received[0].layer, "Gulf/Wells");

    // After the call the parameters name nothing: a receiver that kept them reads empty texts.
    EXPECT_EQ(COVNAMessageText::FromParam(seenW), nullptr);
    EXPECT_EQ(COVNAMessageText::FromParam(static_cast<UINT_PTR>(seenL)), nullptr);
    EXPECT_TRUE(COVNAAccessMgr::MessageText(seenW).IsEmpty());
    EXPECT_EQ(COVNAAccessMgr::MessageCookie(seenW), 0u);

    // A plain string pointer passed by someone else is not taken for a payload.
    CString foreign("not a payload");
    EXPECT_TRUE(COVNAAccessMgr::MessageText(reinterpret_cast<UINT_PTR>(&foreign)).IsEmpty());
    EXPECT_TRUE(COVNAAccessMgr::MessageText(0).IsEmpty());

    // Without an lParam text the lParam is 0; a window that is gone gets nothing.
    EXPECT_EQ(SendNAMessage(window.Handle(), MSG_HOLDER_UNLOADED, 41, "Wells", &user, nullptr), 1);
    // The first send left a non-zero value in seenL, so 0 shows that the handler ran again and was
    // given no second text.
    EXPECT_EQ(seenL, 0);
    window.Destroy();
    // The recording window answers 1 to what it handles, so 0 here means that nothing was
    // delivered.
    EXPECT_EQ(SendNAMessage(window.Handle(), MSG_HOLDER_UNLOADED, 41, "Wells", &user, nullptr), 0);
}

TEST(ScopedScriptedAccessMgr, StandsInForTheProcessManagerAndRecordsCalls)
{
    {
        // Lives in an inner block so that its destructor has run before the check at the end of
        // the test.
        ScopedScriptedAccessMgr scripted;
        scripted.SetNextCookie(7).SetHolders({"bob", "ws-b"}).SetNames("alice", "ws-a");
        // AnswerNext covers one call: the first GetWriteAccess below is refused and the second is
        // granted again.
        scripted.AnswerNext("GetWriteAccess", FALSE).Answer("IsWriteRequestWaiting", TRUE);

        const DWORD cookie = g_AccessManager.Connect("Gulf/Wells");
        EXPECT_EQ(cookie, 7u);
        EXPECT_FALSE(g_AccessManager.GetWriteAccess(cookie, nullptr));
        EXPECT_TRUE(g_AccessManager.GetWriteAccess(cookie, nullptr));
        int holders = 0;
        EXPECT_TRUE(g_AccessManager.IsWriteRequestWaiting(cookie, holders));
        // The two strings given to SetHolders are the user and machine of a single holder, hence a
        // count of 1.
        EXPECT_EQ(holders, 1);
        CString user, machine;
        EXPECT_TRUE(g_AccessManager.GetMessageStrings(cookie, user, machine, false));
        EXPECT_EQ(user + " on " + machine, "bob on ws-b");
        EXPECT_EQ(g_AccessManager.GetUserName(), "alice");
        EXPECT_EQ(g_AccessManager.GetMachineName(), "ws-a");

        RecordingWindow waiting;
        // 0x2678 is 9848, the wait dialog's mask from the interest test above.
        EXPECT_TRUE(g_AccessManager.RegisterWindowInterest(cookie, waiting.Handle(), 0x2678));
        EXPECT_TRUE(g_AccessManager.RequestToServer(cookie, REQUEST_UNLOAD));
        const CString holder("bob on ws-b");
        // Notify returns the window's answer, 1, or 0 when the registered mask filters the message
        // out.
        EXPECT_EQ(scripted.Notify(cookie, MSG_HOLDER_UNLOADED, holder), 1);
        EXPECT_EQ(scripted.Notify(cookie, MSG_UNLOAD_CANCELLED), 0) << "not in the wait dialog's mask";
        EXPECT_EQ(scripted.Notify(cookie, MSG_ACCESS_GRANTED), 1);
        // The filtered MSG_UNLOAD_CANCELLED must be missing, and the other two must keep the order
        // in which they were sent.
        EXPECT_EQ(waiting.Messages(), (std::vector<UINT>{MSG_HOLDER_UNLOADED, MSG_ACCESS_GRANTED}));
        EXPECT_EQ(waiting.received[0].wText, "bob on ws-b");
        g_AccessManager.Disconnect(cookie);

        EXPECT_EQ(scripted.CallNames(),
                  (std::vector<std::string>{"Connect", "GetWriteAccess", "GetWriteAccess", "IsWriteRequestWaiting",
                                            "GetMessageStrings", "RegisterWindowInterest", "RequestToServer",
                                            "Disconnect"}));
        EXPECT_EQ(scripted.Calls()[0].text, "Gulf/Wells");
        // Entry 6, counted from 0, is the RequestToServer call, whose recorded value is the
        // request it was given, REQUEST_UNLOAD.
        EXPECT_EQ(scripted.Calls()[6].value, 1536);
    }
    // Install returns the manager that was in place before, so null shows that the scripted one is
    // no longer installed.
    EXPECT_EQ(COVNAAccessMgr::Install(nullptr), nullptr) << "the scripted manager took itself out again";
}
