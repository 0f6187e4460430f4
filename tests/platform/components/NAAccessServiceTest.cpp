// Tests of the access manager's arbitration between clients that share one store.
#include "platform/components/NAAccessService.h"

#include "AccessTestSupport.h"
#include "platform/components/NAAccessStore.h"
#include "platform/win/Shell.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace access_test;
using Strings_t = std::vector<std::string>;

namespace {

/// Three clients of one project on three machines, on the store Start names.
class Arbitration : public ::testing::Test
{
protected:
    // Sets the location before building the clients, since Client reads it. The three services
    // live in this one process and are told apart by the user and machine names in their settings.
    void Start(const std::string& location)
    {
        store = location;
        alice = std::make_unique<COVNAAccessService>(Client("alice", "ws-a"));
        bob = std::make_unique<COVNAAccessService>(Client("bob", "ws-b"));
        carol = std::make_unique<COVNAAccessService>(Client("carol", "ws-c"));
    }

    COVNAAccessSettings Client(const char* user, const char* machine) const
    {
        COVNAAccessSettings settings = Settings(project.String(), user, machine);
        settings.storeFile = store.c_str();
        return settings;
    }

    /// Runs a statement on the store as another program would.
    void OnStore(const std::string& sql)
    {
        // A server location is changed through the store's own interface, the file directly
        // through SQLite. FAIL and ASSERT return from this helper alone, so a failed statement
        // marks the test as failed while its body goes on.
        if (!store.empty()) {
            try {
                std::unique_ptr<COVNAStoreDatabase> db = OpenNAPostgresStore(store, 5000);
                auto statement = db->Prepare(sql.c_str());
                // Stepping to the end runs the statement and passes over any rows it returns.
                while (statement->Step()) {
                }
            } catch (const COVNAStoreError& error) {
                FAIL() << error.what();
            }
            return;
        }
        sqlite3* db = nullptr;
        // The clients of this fixture share one project and one store setting, so the file alice
        // resolves is the one bob and carol use as well.
        ASSERT_EQ(sqlite3_open(alice->ResolveStoreFile().GetString(), &db), SQLITE_OK);
        // The clients may hold the file locked for a moment. SQLite then retries for up to five
        // seconds instead of failing at once with a busy error.
        sqlite3_busy_timeout(db, 5000);
        // SQLite enforces foreign keys per connection and leaves them off by default. Without
        // this, deleting a client here would ignore what the tables declare for rows that refer to
        // it.
        sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Declared first and therefore destroyed last, so the folder outlives the clients that keep
    // their store in it.
    ScopedTempFolder project{"lsaccess"};
    std::string store;
    std::unique_ptr<COVNAAccessService> alice;
    std::unique_ptr<COVNAAccessService> bob;
    std::unique_ptr<COVNAAccessService> carol;
};

/// The arbitration on the SQLite file and on a PostgreSQL server.
class AccessArbitration : public Arbitration, public ::testing::WithParamInterface<StoreKind>
{
protected:
    // Each test runs once per store kind. Without a test server the server run is skipped before
    // any client is built, while the file run goes on.
    void SetUp() override
    {
        if (GetParam() == StoreKind::Server) {
            if (TestPostgresServer().empty())
                GTEST_SKIP() << kNoPostgresServer;
            Start(PostgresStoreOf(project.Path().filename().string()));
        } else {
            Start(std::string());
        }
    }
};

/// The arbitration on the SQLite file, where clients are told ended by their process.
class FileArbitration : public Arbitration
{
protected:
    void SetUp() override { Start(std::string()); }
};

// What bob has been granted before alice asks. Crossed with the five values of Asks this gives the
// 25 rows of the table below.
enum class Holds
{
    Read,
    Write,
    Unloaded,
    SharedBlock,
    ExclusiveBlock,
};

// What alice then asks for on the same layer. It differs from Holds in that UnloadedRead is a
// request, while Unloaded is the state it leaves behind.
enum class Asks
{
    Read,
    UnloadedRead,
    Write,
    SharedBlock,
    ExclusiveBlock,
};

} // namespace

TEST_P(AccessArbitration, GrantsFollowWhatTheOtherConnectionHolds)
{
    struct Case
    {
        Holds holds;
        Asks asks;
        BOOL granted;
    };
    // The table is not symmetric: a reader may join a writer, but a writer may not join a reader.
    // A shared block admits readers yet refuses a second shared block, an exclusive block admits
    // just unloaded reads, and an unloaded holder stands in nobody's way.
    const Case cases[] = {
        {Holds::Read, Asks::Read, TRUE},           {Holds::Read, Asks::UnloadedRead, TRUE},
        {Holds::Read, Asks::Write, FALSE},         {Holds::Read, Asks::SharedBlock, TRUE},
        {Holds::Read, Asks::ExclusiveBlock, FALSE},

        {Holds::Write, Asks::Read, TRUE},          {Holds::Write, Asks::UnloadedRead, TRUE},
        {Holds::Write, Asks::Write, FALSE},        {Holds::Write, Asks::SharedBlock, FALSE},
        {Holds::Write, Asks::ExclusiveBlock, FALSE},

        {Holds::Unloaded, Asks::Read, TRUE},       {Holds::Unloaded, Asks::UnloadedRead, TRUE},
        {Holds::Unloaded, Asks::Write, TRUE},      {Holds::Unloaded, Asks::SharedBlock, TRUE},
        {Holds::Unloaded, Asks::ExclusiveBlock, TRUE},

        {Holds::SharedBlock, Asks::Read, TRUE},    {Holds::SharedBlock, Asks::UnloadedRead, TRUE},
        {Holds::SharedBlock, Asks::Write, FALSE},  {Holds::SharedBlock, Asks::SharedBlock, FALSE},
        {Holds::SharedBlock, Asks::ExclusiveBlock, FALSE},

        {Holds::ExclusiveBlock, Asks::Read, FALSE}, {Holds::ExclusiveBlock, Asks::UnloadedRead, TRUE},
        {Holds::ExclusiveBlock, Asks::Write, FALSE}, {Holds::ExclusiveBlock, Asks::SharedBlock, FALSE},
        {Holds::ExclusiveBlock, Asks::ExclusiveBlock, FALSE},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // Each row uses its own layer because the connections of earlier rows stay open; the third
        // row works on Area/Layer2. With one shared name, the grants of one row would decide the
        // next.
        const std::string layer = "Area/Layer" + std::to_string(index++);
        const DWORD held = bob->Connect(layer.c_str());
        // Both connections exist before anything is granted, so the outcome depends on the grants
        // and not on who connected first. A connection by itself holds nothing.
        const DWORD asking = alice->Connect(layer.c_str());
        ASSERT_NE(held, 0u);
        ASSERT_NE(asking, 0u);
        ASSERT_NE(held, asking);
        // The last argument of BlockLayer selects the kind of block: 0 for shared, 1 for
        // exclusive.
        switch (c.holds) {
        case Holds::Read: ASSERT_TRUE(bob->GetReadAccess(held, nullptr)); break;
        case Holds::Write: ASSERT_TRUE(bob->GetWriteAccess(held, nullptr)); break;
        case Holds::Unloaded: ASSERT_TRUE(bob->GetUnloadedReadAccess(held, nullptr)); break;
        case Holds::SharedBlock: ASSERT_TRUE(bob->BlockLayer(held, nullptr, 0)); break;
        case Holds::ExclusiveBlock: ASSERT_TRUE(bob->BlockLayer(held, nullptr, 1)); break;
        }
        BOOL granted = FALSE;
        switch (c.asks) {
        case Asks::Read: granted = alice->GetReadAccess(asking, nullptr); break;
        case Asks::UnloadedRead: granted = alice->GetUnloadedReadAccess(asking, nullptr); break;
        case Asks::Write: granted = alice->GetWriteAccess(asking, nullptr); break;
        case Asks::SharedBlock: granted = alice->BlockLayer(asking, nullptr, 0); break;
        case Asks::ExclusiveBlock: granted = alice->BlockLayer(asking, nullptr, 1); break;
        }
        EXPECT_EQ(granted, c.granted);
        // The holder's grant is untouched by a refusal.
        EXPECT_EQ(bob->IsAccessWriteMode(held), c.holds == Holds::Write ? TRUE : FALSE);
    }
}

TEST_P(AccessArbitration, WriterSeesReaderAndReaderSeesWriterByName)
{
    const DWORD bobs = bob->Connect("Gulf/Wells");
    const DWORD alices = alice->Connect("Gulf/Wells");
    const DWORD elsewhere = carol->Connect("Gulf/Faults");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    EXPECT_TRUE(bob->IsAccessWriteMode(bobs));

    // The refused write leaves alice's connection usable, and the same cookie then gets read
    // access beside the writer.
    EXPECT_FALSE(alice->GetWriteAccess(alices, nullptr));
    EXPECT_FALSE(alice->IsAccessWriteMode(alices));
    EXPECT_TRUE(alice->GetReadAccess(alices, nullptr));
    EXPECT_TRUE(alice->IsLayerInUse(alices, nullptr, 0));
    CStringArray names;
    // The result counts strings, not holders: each holder adds a user and a machine, so one writer
    // gives 2.
    EXPECT_EQ(alice->GetLayerInUseNames(alices, nullptr, names, 0), 2);
    EXPECT_EQ(Strings(names), (Strings_t{"bob", "ws-b"}));
    CString user, machine;
    EXPECT_TRUE(alice->GetMessageStrings(alices, user, machine, false));
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(machine, "ws-b");

    // The writer sees the reader; the other layer is free.
    CStringArray seenByBob;
    // Alice shows up here because she was granted read above; her refused write request alone
    // would not have made her a reader.
    EXPECT_TRUE(bob->GetMessageStrings(bobs, seenByBob, true));
    EXPECT_EQ(Strings(seenByBob), (Strings_t{"alice", "ws-a"}));
    EXPECT_TRUE(carol->GetWriteAccess(elsewhere, nullptr));
    EXPECT_FALSE(carol->IsLayerInUse(elsewhere, nullptr, 0));

    // Once the writer goes, write is granted at once.
    bob->Disconnect(bobs);
    EXPECT_TRUE(alice->GetWriteAccess(alices, nullptr));
    EXPECT_FALSE(alice->IsLayerInUse(alices, nullptr, 0));
    // With nobody left to name, the call returns FALSE and clears the strings, which still held
    // bob's name from the call above.
    EXPECT_FALSE(alice->GetMessageStrings(alices, user, machine, false));
    EXPECT_TRUE(user.IsEmpty());
}

TEST_P(AccessArbitration, UnloadRequestReachesHolderAndWriteFollowsItsAnswer)
{
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    RecordingWindow bobsHost;
    // Registering under cookie 0 covers the client's connections as a whole. The message still
    // names the connection concerned, which is why the cookie received below is bob's own.
    ASSERT_TRUE(bob->RegisterWindowInterest(0, bobsHost.Handle(), NA_INTEREST_UNLOAD_REQUESTED, 0, 0));
    // Bob answers from inside the handler, so his consent is stored while his Poll is still
    // delivering the question.
    bobsHost.onMessage = [&](UINT message, WPARAM, LPARAM) {
        if (message == MSG_UNLOAD_REQUESTED) {
            EXPECT_TRUE(bob->RequestToServer(bobs, REQUEST_UNLOAD_ACCEPTED));
        }
    };

    const DWORD alices = alice->Connect("Wells");
    ASSERT_TRUE(alice->GetReadAccess(alices, nullptr));
    ASSERT_FALSE(alice->GetWriteAccess(alices, nullptr));
    int holders = 0;
    // The call does more than ask: it puts alice's write request in line and reports how many
    // holders stand in its way, here bob alone.
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    EXPECT_EQ(holders, 1);
    RecordingWindow waiting;
    // The window is registered before the unload request goes out, so that there is someone to
    // tell when the answers come in.
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, waiting.Handle(), 0x2678, 0, 0));
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_UNLOAD));

    EXPECT_EQ(alice->Poll(), 0) << "nothing is granted while the holder keeps the layer";
    // Poll returns the number of messages it delivered, here the one question put to bob. Alice's
    // Poll before it returned 0 because bob had not answered yet.
    EXPECT_EQ(bob->Poll(), 1);
    ASSERT_EQ(bobsHost.received.size(), 1u);
    EXPECT_EQ(bobsHost.received[0].message, MSG_UNLOAD_REQUESTED);
    EXPECT_EQ(bobsHost.received[0].wText, "alice");
    EXPECT_EQ(bobsHost.received[0].lText, "ws-a");
    EXPECT_EQ(bobsHost.received[0].cookie, bobs);
    EXPECT_EQ(bobsHost.received[0].layer, "Wells");
    // Accepting turns bob's connection into an unloaded one instead of ending it, so his cookie
    // stays valid while the layer becomes free.
    EXPECT_TRUE(bob->IsAccessUnloaded(bobs));
    EXPECT_FALSE(bob->IsAccessWriteMode(bobs));

    // One Poll brings both pieces of news, and the order matters: first that the holder let go,
    // then that write was granted as a result.
    alice->Poll();
    EXPECT_EQ(waiting.Messages(), (std::vector<UINT>{MSG_HOLDER_UNLOADED, MSG_ACCESS_GRANTED}));
    // News about a holder carries user and machine joined in a single text, whereas the question
    // to bob above carried them apart in wText and lText.
    EXPECT_EQ(waiting.received[0].wText, "bob on ws-b");
    EXPECT_TRUE(alice->IsAccessWriteMode(alices));
    EXPECT_FALSE(alice->IsLayerInUse(alices, nullptr, 0)) << "an unloaded holder does not hold the layer";
}

TEST_P(AccessArbitration, DeclinedUnloadRefusesAndWithdrawsTheRequestFromTheOtherHolders)
{
    const DWORD bobs = bob->Connect("Wells");
    const DWORD carols = carol->Connect("Wells");
    ASSERT_TRUE(bob->GetReadAccess(bobs, nullptr));
    ASSERT_TRUE(carol->GetReadAccess(carols, nullptr));
    RecordingWindow bobsHost, carolsHost;
    bob->RegisterWindowInterest(0, bobsHost.Handle(), NA_INTEREST_UNLOAD_REQUESTED | NA_INTEREST_UNLOAD_CANCELLED, 0, 0);
    carol->RegisterWindowInterest(0, carolsHost.Handle(), NA_INTEREST_UNLOAD_REQUESTED | NA_INTEREST_UNLOAD_CANCELLED, 0, 0);

    const DWORD alices = alice->Connect("Wells");
    int holders = 0;
    ASSERT_FALSE(alice->GetWriteAccess(alices, nullptr));
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    // Here holders are counted, not strings: two readers give 2, although bob and carol have one
    // connection each and neither is writing.
    EXPECT_EQ(holders, 2);
    RecordingWindow waiting;
    alice->RegisterWindowInterest(alices, waiting.Handle(), 0x2678, 0, 0);
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_UNLOAD));

    // Carol is deliberately not polled yet. Her copy of the question stays undelivered until after
    // bob's refusal, which shows what a late reader of her notices finds.
    bob->Poll();
    ASSERT_EQ(bobsHost.Messages(), std::vector<UINT>{MSG_UNLOAD_REQUESTED});
    ASSERT_TRUE(bob->RequestToServer(bobs, REQUEST_UNLOAD_DECLINED));
    // One refusal settles the matter. Alice is told at once, without waiting for carol's answer.
    alice->Poll();
    ASSERT_EQ(waiting.Messages(), std::vector<UINT>{MSG_UNLOAD_REFUSED});
    EXPECT_EQ(waiting.received[0].wText, "bob on ws-b");

    // Both notices waited for carol and arrive in the order they were written, so she sees the
    // question and then its withdrawal within one Poll.
    carol->Poll();
    EXPECT_EQ(carolsHost.Messages(), (std::vector<UINT>{MSG_UNLOAD_REQUESTED, MSG_UNLOAD_CANCELLED}));
    bob->Poll();
    EXPECT_EQ(bobsHost.Messages(), std::vector<UINT>{MSG_UNLOAD_REQUESTED}) << "the decliner is not told again";

    // The request is over: both holders leaving grants nothing by itself.
    bob->Disconnect(bobs);
    carol->Disconnect(carols);
    alice->Poll();
    EXPECT_EQ(waiting.Messages(), std::vector<UINT>{MSG_UNLOAD_REFUSED});
    EXPECT_FALSE(alice->IsAccessWriteMode(alices));
}

TEST_P(AccessArbitration, HolderWithoutAWindowForRequestsDeclinesAtOnce)
{
    // Bob registers no window in this test, so there is nobody to put the question to.
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    const DWORD alices = alice->Connect("Wells");
    int holders = 0;
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    RecordingWindow waiting;
    alice->RegisterWindowInterest(alices, waiting.Handle(), 0x2678, 0, 0);
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_UNLOAD));

    // Nothing was delivered, hence 0, but this Poll is still what answers for bob. Alice's Poll
    // has to come after it to find the refusal.
    EXPECT_EQ(bob->Poll(), 0);
    alice->Poll();
    EXPECT_EQ(waiting.Messages(), std::vector<UINT>{MSG_UNLOAD_REFUSED});
    EXPECT_TRUE(bob->IsAccessWriteMode(bobs));
}

TEST_P(AccessArbitration, CancelledWaitAndLeavingHolderAreReported)
{
    const DWORD bobs = bob->Connect("Wells");
    const DWORD carols = carol->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    ASSERT_TRUE(carol->GetReadAccess(carols, nullptr));
    RecordingWindow bobsDialog;
    // Bob registers for this one connection and carol for her whole client with cookie 0; the
    // question reaches either kind of registration.
    bob->RegisterWindowInterest(bobs, bobsDialog.Handle(), NA_INTEREST_UNLOAD_REQUESTED | NA_INTEREST_UNLOAD_CANCELLED, 0, 0);
    RecordingWindow carolsHost;
    carol->RegisterWindowInterest(0, carolsHost.Handle(), NA_INTEREST_UNLOAD_REQUESTED, 0, 0);

    const DWORD alices = alice->Connect("Wells");
    RecordingWindow waiting;
    alice->RegisterWindowInterest(alices, waiting.Handle(), 0x2678, 0, 0);
    // REQUEST_UNLOAD works without a refused GetWriteAccess before it: the request itself puts
    // alice in line and asks both holders.
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_UNLOAD));
    bob->Poll();
    carol->Poll();

    // Carol closes the layer instead of answering; alice still waits on bob.
    carol->Disconnect(carols);
    alice->Poll();
    EXPECT_EQ(waiting.Messages(), std::vector<UINT>{MSG_HOLDER_REMOVED});
    EXPECT_EQ(waiting.received[0].wText, "carol on ws-c");
    EXPECT_FALSE(alice->IsAccessWriteMode(alices));

    // Alice gives up: bob's unload question is withdrawn.
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_CANCEL_WAIT));
    bob->Poll();
    EXPECT_EQ(bobsDialog.Messages(), (std::vector<UINT>{MSG_UNLOAD_REQUESTED, MSG_UNLOAD_CANCELLED}));
}

TEST_P(AccessArbitration, RequestWithNoWindowWaitingIsWithdrawnAndNeverGranted)
{
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    const DWORD alices = alice->Connect("Wells");
    int holders = 0;
    // This starts the write request. Registering a window and taking it away again is what
    // withdraws it, so the steps have to come in this order.
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    RecordingWindow busy;
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, busy.Handle(), 0x208, 0, 0));
    ASSERT_TRUE(alice->UnRegisterWindowInterest(alices, busy.Handle()));
    // The second call finds nothing to remove and returns FALSE, which also proves that the first
    // one took effect.
    EXPECT_FALSE(alice->UnRegisterWindowInterest(alices, busy.Handle()));

    bob->Disconnect(bobs);
    alice->Poll();
    EXPECT_FALSE(alice->IsAccessWriteMode(alices)) << "a write grant nobody waits for would lock others out";
    EXPECT_TRUE(busy.received.empty());
}

TEST_P(AccessArbitration, GrantWhileBusyQuestionIsOpen)
{
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    // Alice's request stands in line from the call below, but she never sends REQUEST_UNLOAD. Bob
    // is not asked anything, and she is granted write simply because he leaves.
    const DWORD alices = alice->Connect("Wells");
    int holders = 0;
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    RecordingWindow busy;
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, busy.Handle(), 0x208, 0, 0));
    // A Poll while bob still writes must stay silent, so the message checked further down can only
    // come from his leaving.
    alice->Poll();
    EXPECT_TRUE(busy.received.empty());

    bob->Disconnect(bobs);
    alice->Poll();
    EXPECT_EQ(busy.Messages(), std::vector<UINT>{MSG_ACCESS_GRANTED});
    EXPECT_EQ(busy.received[0].cookie, alices);
    EXPECT_TRUE(alice->IsAccessWriteMode(alices));
}

TEST_P(AccessArbitration, ReadDeniedNoticeClearsWhenTheExclusiveBlockLifts)
{
    const DWORD bobs = bob->Connect("Wells");
    // The exclusive block is the one kind of hold that keeps readers out, so it is needed to get a
    // denied read at all.
    ASSERT_TRUE(bob->BlockLayer(bobs, nullptr, 1));
    const DWORD alices = alice->Connect("Wells");
    EXPECT_FALSE(alice->GetReadAccess(alices, nullptr));
    CString user, machine;
    EXPECT_TRUE(alice->GetMessageStrings(alices, user, machine, false));
    EXPECT_EQ(user + " on " + machine, "bob on ws-b");
    // Unloaded read is granted even under an exclusive block. It gives alice a standing from which
    // she can wait for the block to lift.
    ASSERT_TRUE(alice->GetUnloadedReadAccess(alices, nullptr));
    EXPECT_TRUE(alice->IsAccessUnloaded(alices));
    RecordingWindow notice;
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, notice.Handle(), NA_INTEREST_READ_DENIED_CLEARED, 0, 0));
    alice->Poll();
    EXPECT_TRUE(notice.received.empty());

    // Lifting the block does not load anything for alice. She is told that reading is possible and
    // has to ask again, after which the same connection changes from unloaded to read.
    bob->UnblockLayer(bobs, nullptr);
    alice->Poll();
    EXPECT_EQ(notice.Messages(), std::vector<UINT>{MSG_READ_DENIED_CLEARED});
    alice->Poll();
    EXPECT_EQ(notice.received.size(), 1u) << "told once";
    EXPECT_TRUE(alice->GetReadAccess(alices, nullptr));
    EXPECT_FALSE(alice->IsAccessUnloaded(alices));
}

TEST_P(AccessArbitration, PathFormsUseTheProjectRelativeName)
{
    const std::string folder = project / "Gulf/Wells";
    std::filesystem::create_directories(folder);
    const DWORD alices = alice->Connect("Gulf/Wells");
    ASSERT_TRUE(alice->GetReadAccess(alices, nullptr));

    CStringArray holders;
    // Bob has no connection here: a full path is reduced to the name relative to the project and
    // compared with the one alice connected with.
    EXPECT_TRUE(bob->IsLayerInUse(folder.c_str(), holders, 0));
    EXPECT_EQ(Strings(holders), (Strings_t{"alice", "ws-a"}));
    EXPECT_TRUE(bob->IsLayerInUseRelativeLayerName("Gulf/Wells", 0));
    // Backslashes and a trailing separator are evened out before the comparison, so this spelling
    // means Gulf/Wells too.
    EXPECT_TRUE(alice->IsLayerInUseRelativeLayerName("Gulf\\Wells\\", 0)) << "the own connection counts too";
    EXPECT_FALSE(bob->IsLayerInUseRelativeLayerName("Gulf/Faults", 0));
    EXPECT_FALSE(bob->BlockLayer(folder.c_str())) << "a reader holds the layer";

    alice->Disconnect(alices);
    // The "." part and the trailing slash disappear as well, so this block and the one by plain
    // folder path below fall on the same layer.
    ASSERT_TRUE(bob->BlockLayer((project.String() + "/Gulf/./Wells/").c_str()));
    EXPECT_TRUE(bob->BlockLayer(folder.c_str())) << "a second block by path is the same block";
    const DWORD again = alice->Connect("Gulf/Wells");
    // Alice cannot even read, so a block by path acts as an exclusive one; under a shared block
    // this request would have been granted.
    EXPECT_FALSE(alice->GetReadAccess(again, nullptr));
    EXPECT_TRUE(alice->IsLayerInUseRelativeLayerName("Gulf/Wells", 0));
    CStringArray own;
    EXPECT_FALSE(bob->IsLayerInUse(folder.c_str(), own, 0)) << "the own block by path is not another holder";

    // One call lifts the block although BlockLayer succeeded twice: the second success did not add
    // a block that would need its own release.
    bob->UnblockLayer(folder.c_str());
    EXPECT_TRUE(alice->GetReadAccess(again, nullptr));
}

TEST_F(FileArbitration, ClientsThatEndedLoseTheirGrants)
{
    // Bob's record is made to look like a client that has ended, in each way one can tell.
    struct Case
    {
        const char* what;
        std::string change;
        bool ended;
    };
    // Each change spoils one mark by which a client is recognised as alive. The process id
    // 2147483000 lies far above Linux's limit of 4194304, so no process can have it. The last row
    // differs from the one before it by keeping its heartbeat, and bob keeps his grant.
    const Case cases[] = {
        {"a process of this machine that no longer runs",
         "UPDATE clients SET pid = 2147483000 WHERE user = 'bob'", true},
        {"a process of this machine whose id now names another process",
         "UPDATE clients SET started = started + 1 WHERE user = 'bob'", true},
        {"a client of this machine before its last start",
         "UPDATE clients SET host_key = 'old-boot:pid:[1]', machine = 'ws-a' WHERE user = 'bob'", true},
        {"a client of another machine whose lease ran out",
         "UPDATE clients SET host_key = 'other:pid:[1]', heartbeat = heartbeat - 1000 WHERE user = 'bob'", true},
        {"a client of another machine within its lease",
         "UPDATE clients SET host_key = 'other:pid:[1]' WHERE user = 'bob'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round needs an undamaged record, so bob starts over as a new client; the
        // assignment destroys the previous one.
        bob = std::make_unique<COVNAAccessService>(Client("bob", "ws-b"));
        const DWORD bobs = bob->Connect("Wells");
        ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
        const DWORD alices = alice->Connect("Wells");
        ASSERT_FALSE(alice->GetWriteAccess(alices, nullptr));

        OnStore(c.change);
        // No Poll comes in between: the request itself checks whether the holder still exists and
        // drops the grant of one that has ended.
        EXPECT_EQ(alice->GetWriteAccess(alices, nullptr), c.ended ? TRUE : FALSE);
        EXPECT_EQ(alice->IsLayerInUse(alices, nullptr, 0), c.ended ? FALSE : TRUE);
        // Alice holds write after the rounds in which bob counted as ended, and bob could not get
        // it in the next round if she stayed.
        alice->Disconnect(alices);
    }
}

TEST_P(AccessArbitration, ClientTakenForEndedJoinsAgainWithoutItsOldGrants)
{
    const DWORD old = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(old, nullptr));
    // The name is quoted because USER is a reserved word in PostgreSQL, while SQLite accepts the
    // quoted form too. Removing the row puts bob in the position of a client that another one has
    // declared ended.
    OnStore("DELETE FROM clients WHERE \"user\" = 'bob'");
    EXPECT_FALSE(bob->IsAccessWriteMode(old));
    EXPECT_FALSE(bob->GetWriteAccess(old, nullptr));

    // Connect registers bob as a client again, so only the new cookie can be granted anything.
    // Alice then finds him by name, a user and a machine making 2.
    const DWORD fresh = bob->Connect("Wells");
    ASSERT_NE(fresh, 0u);
    EXPECT_TRUE(bob->GetWriteAccess(fresh, nullptr));
    const DWORD alices = alice->Connect("Wells");
    CStringArray names;
    EXPECT_EQ(alice->GetLayerInUseNames(alices, nullptr, names, 0), 2);
}

TEST_P(AccessArbitration, NotificationReachesTheHolderWhenItsPumpRuns)
{
    ScopedFakeClock clock;
    // Messages left on this thread by earlier tests could otherwise be dispatched by the pump
    // below.
    DiscardThreadMessages();
    bob = std::make_unique<COVNAAccessService>(Client("bob", "ws-b"));
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    RecordingWindow bobsHost;
    bob->RegisterWindowInterest(0, bobsHost.Handle(), NA_INTEREST_UNLOAD_REQUESTED, 0, 0);

    const DWORD alices = alice->Connect("Wells");
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_UNLOAD));
    if (GetParam() == StoreKind::File) {
        PumpWaitingMessages();
        EXPECT_TRUE(bobsHost.received.empty()) << "the file is looked at on the pump's timer";
        // Moving the fake clock by 300 makes the pump's timer due, so the next round of messages
        // looks at the file without any real waiting.
        clock.Advance(300);
        PumpWaitingMessages();
    } else {
        // The server's announcement wakes the pump as soon as it arrives: the clock stands still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bobsHost.received.empty() && std::chrono::steady_clock::now() < deadline) {
            PumpWaitingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(bobsHost.Messages(), std::vector<UINT>{MSG_UNLOAD_REQUESTED});

    // With nothing of its own to do, the pump looks again because another client announced a
    // change (on the server the announcement travels apart from the commit: it may take a moment).
    const DWORD carols = carol->Connect("Wells");
    // Carol sends a second question although bob has not answered alice's; he is asked once per
    // request, which makes two messages.
    ASSERT_TRUE(carol->RequestToServer(carols, REQUEST_UNLOAD));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bobsHost.received.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        // Each turn serves both kinds of store: the fake time lets the file's timer come due, and
        // the short real sleep lets the server's announcement arrive.
        clock.Advance(300);
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(bobsHost.Messages(), (std::vector<UINT>{MSG_UNLOAD_REQUESTED, MSG_UNLOAD_REQUESTED}));
    // The clients are ended while the fake clock and the window still exist, since these locals go
    // before the fixture's members do. Messages the clients left on the thread are then thrown
    // away for the next test.
    bob.reset();
    carol.reset();
    alice.reset();
    DiscardThreadMessages();
}

TEST_P(AccessArbitration, WaitingWriteRequestsAreGrantedInTheOrderTheyStarted)
{
    ScopedFakeClock clock;
    DiscardThreadMessages();
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    RecordingWindow alicesWait, carolsWait;
    // Carol's pump looks first; alice asked first.
    const DWORD carols = carol->Connect("Wells");
    const DWORD alices = alice->Connect("Wells");
    int holders = 0;
    // Here the request takes its place in line; no GetWriteAccess comes before it. Swapping this
    // line with the next would make carol first.
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    ASSERT_TRUE(carol->IsWriteRequestWaiting(carols, holders));
    alice->RegisterWindowInterest(alices, alicesWait.Handle(), NA_INTEREST_ACCESS_GRANTED, 0, 0);
    carol->RegisterWindowInterest(carols, carolsWait.Handle(), NA_INTEREST_ACCESS_GRANTED, 0, 0);
    // A first round while bob still writes gives both pumps a chance to look, and must not grant
    // anything.
    clock.Advance(300);
    PumpWaitingMessages();
    ASSERT_TRUE(alicesWait.received.empty());

    // Returns when the window has received something or after five real seconds. It does not
    // report which, so the callers check the messages themselves.
    const auto pumpUntil = [&](const RecordingWindow& window) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (window.received.empty() && std::chrono::steady_clock::now() < deadline) {
            clock.Advance(300);
            PumpWaitingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    bob->Disconnect(bobs);
    pumpUntil(alicesWait);
    EXPECT_EQ(alicesWait.Messages(), std::vector<UINT>{MSG_ACCESS_GRANTED});
    EXPECT_TRUE(carolsWait.received.empty());
    EXPECT_FALSE(carol->IsAccessWriteMode(carols));

    // Carol's request stayed in line while alice held the layer, and moves up without being made
    // again.
    alice->Disconnect(alices);
    pumpUntil(carolsWait);
    EXPECT_EQ(carolsWait.Messages(), std::vector<UINT>{MSG_ACCESS_GRANTED});
    EXPECT_TRUE(carol->IsAccessWriteMode(carols));
    alice.reset();
    bob.reset();
    carol.reset();
    DiscardThreadMessages();
}

TEST_P(AccessArbitration, LayerLetGoGoesToTheRequestFirstInLineBeforeAnyoneAskingLater)
{
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    const DWORD alices = alice->Connect("Wells");
    const DWORD carols = carol->Connect("Wells");
    int holders = 0;
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    RecordingWindow wait;
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, wait.Handle(), NA_INTEREST_ACCESS_GRANTED, 0, 0));
    // Alice's client looks once while bob still holds the layer, so the grant below cannot come
    // from this Poll.
    alice->Poll();

    // The holder lets go: the layer is alice's before her pump runs, so neither carol nor bob,
    // asking at once, can take it from under her.
    ASSERT_TRUE(bob->GetUnloadedReadAccess(bobs, nullptr));
    // The grant is made by the call with which bob lets go, not by alice's Poll; her Poll later
    // just delivers the news. That leaves no gap in which the layer is free.
    EXPECT_TRUE(alice->IsAccessWriteMode(alices));
    EXPECT_FALSE(carol->GetWriteAccess(carols, nullptr));
    EXPECT_FALSE(bob->GetWriteAccess(bobs, nullptr));
    EXPECT_FALSE(bob->IsAccessWriteMode(bobs));

    alice->Poll();
    alice->Poll();
    EXPECT_EQ(wait.Messages(), std::vector<UINT>{MSG_ACCESS_GRANTED}) << "told once";
    EXPECT_EQ(wait.received[0].cookie, alices);

    // Carol's turn comes when alice lets go in her turn, whoever asks meanwhile.
    ASSERT_TRUE(carol->IsWriteRequestWaiting(carols, holders));
    RecordingWindow carolsWait;
    ASSERT_TRUE(carol->RegisterWindowInterest(carols, carolsWait.Handle(), NA_INTEREST_ACCESS_GRANTED, 0, 0));
    alice->Disconnect(alices);
    EXPECT_FALSE(bob->GetWriteAccess(bobs, nullptr));
    carol->Poll();
    EXPECT_EQ(carolsWait.Messages(), std::vector<UINT>{MSG_ACCESS_GRANTED});
    EXPECT_TRUE(carol->IsAccessWriteMode(carols));
}

TEST_P(AccessArbitration, GrantThatCameBeforeAWindowListenedReachesTheWindowThatRegistersNext)
{
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    const DWORD alices = alice->Connect("Wells");
    int holders = 0;
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    // The holder lets go between alice's request and the opening of her busy question.
    ASSERT_TRUE(bob->GetUnloadedReadAccess(bobs, nullptr));
    RecordingWindow other;
    // This window listens for unload questions and not for grants. The kept news must neither go
    // to it nor be used up by its registration.
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, other.Handle(), NA_INTEREST_UNLOAD_REQUESTED, 0, 0));
    alice->Poll();
    EXPECT_TRUE(other.received.empty());

    RecordingWindow busy;
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, busy.Handle(), 0x208, 0, 0));
    alice->Poll();
    EXPECT_EQ(busy.Messages(), std::vector<UINT>{MSG_ACCESS_GRANTED});
    EXPECT_TRUE(alice->IsAccessWriteMode(alices));

    // Once the connection asked for its access again, an old grant is not told to a later window.
    ASSERT_TRUE(alice->GetUnloadedReadAccess(alices, nullptr));
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    ASSERT_TRUE(alice->IsWriteRequestWaiting(alices, holders));
    RecordingWindow later;
    ASSERT_TRUE(alice->RegisterWindowInterest(alices, later.Handle(), 0x208, 0, 0));
    alice->Poll();
    EXPECT_TRUE(later.received.empty());
}

TEST_P(AccessArbitration, WindowGoneBeforeDeliveryIsSkipped)
{
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetReadAccess(bobs, nullptr));
    auto host = std::make_unique<RecordingWindow>();
    bob->RegisterWindowInterest(0, host->Handle(), NA_INTEREST_UNLOAD_REQUESTED, 0, 0);
    const DWORD alices = alice->Connect("Wells");
    ASSERT_TRUE(alice->RequestToServer(alices, REQUEST_UNLOAD));
    // The window goes after the question was stored but before bob's client looks at it, so his
    // Poll finds a registration whose window no longer exists.
    host->Destroy();
    // The dead window is not counted as a delivery, and this same Poll refuses on bob's behalf,
    // which alice's Poll then finds.
    EXPECT_EQ(bob->Poll(), 0);
    RecordingWindow waiting;
    alice->RegisterWindowInterest(alices, waiting.Handle(), 0x2678, 0, 0);
    alice->Poll();
    EXPECT_EQ(waiting.Messages(), std::vector<UINT>{MSG_UNLOAD_REFUSED}) << "a holder with no window declines";
}

// Runs each TEST_P above once on the file and once on the server, with StoreKindName supplying the
// label. The FileArbitration test stands outside this and runs once.
INSTANTIATE_TEST_SUITE_P(Store, AccessArbitration, ::testing::Values(StoreKind::File, StoreKind::Server),
                         StoreKindName);

TEST(COVNAAccessService, WithoutProjectHostEveryRequestIsGrantedAndNothingIsStored)
{
    ScopedTempFolder project("lsaccess");
    COVNAAccessService one(Settings(project.String(), "alice", "ws-a", ""));
    COVNAAccessService two(Settings(project.String(), "bob", "ws-b", ""));
    const DWORD first = one.Connect("Wells");
    const DWORD second = two.Connect("Wells");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Both clients get write and then an exclusive block on the same layer name, a result the
    // arbitration above rules out. Neither appears to the other as a holder.
    EXPECT_TRUE(one.GetWriteAccess(first, nullptr));
    EXPECT_TRUE(two.GetWriteAccess(second, nullptr));
    EXPECT_TRUE(two.IsAccessWriteMode(second));
    EXPECT_TRUE(one.BlockLayer(first, nullptr, 1));
    EXPECT_TRUE(two.BlockLayer(second, nullptr, 1));
    EXPECT_FALSE(two.IsLayerInUse(second, nullptr, 0));
    CStringArray holders;
    EXPECT_FALSE(two.IsLayerInUse((project / "Wells").c_str(), holders, 0));
    EXPECT_TRUE(two.BlockLayer((project / "Wells").c_str()));
    // The 7 is a marker: finding 0 afterwards proves that the call sets the count even when it
    // returns FALSE.
    int waiting = 7;
    EXPECT_FALSE(two.IsWriteRequestWaiting(second, waiting));
    EXPECT_EQ(waiting, 0);
    EXPECT_TRUE(one.ResolveStoreFile().IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(project / kNAStoreFileName));
    EXPECT_EQ(one.Connect(""), 0u);
    // Requests are granted freely here, but the cookie must still be one that Connect gave out.
    EXPECT_FALSE(one.GetWriteAccess(12345, nullptr)) << "an unknown cookie";
}

TEST(COVNAAccessService, StoreLiesInTheProjectFolderUnlessASettingSaysOtherwise)
{
    ScopedTempFolder temp("lsaccess");
    const std::string config = temp / "config";
    CString savedConfig;
    // The variable belongs to the whole process, so its old value is kept for the end of the test.
    // The flag remembers whether it was set at all.
    const bool hadConfig = AfxGetEnvironmentVariable("LITHOSCAPE_CONFIG_HOME", savedConfig);
    SetEnvironmentVariable("LITHOSCAPE_CONFIG_HOME", config.c_str());

    // ResolveStoreFile works out the path without opening anything, so the project folder does not
    // have to exist for this check.
    COVNAAccessService inProject(Settings(temp / "project", "alice", "ws-a"));
    EXPECT_EQ(inProject.ResolveStoreFile(), CString(temp / "project/LayerAccess.db"));

    COVNAAccessSettings elsewhere = Settings(temp / "project", "alice", "ws-a");
    elsewhere.storeFile = (temp / "shared/access.db").c_str();
    COVNAAccessService pointed(elsewhere);
    EXPECT_EQ(pointed.ResolveStoreFile(), CString(temp / "shared/access.db"));
    // The test did not create the shared folder, so Connect has to make it as well as the database
    // file.
    const DWORD cookie = pointed.Connect("Wells");
    EXPECT_NE(cookie, 0u);
    EXPECT_TRUE(std::filesystem::exists(temp / "shared/access.db"));
    pointed.Disconnect(cookie);
    EXPECT_TRUE(pointed.StoreFile().IsEmpty()) << "the store is left when the last connection ends";

    // With no project folder to put the store in, the configuration folder set above takes its
    // place.
    COVNAAccessService noProject(Settings("", "alice", "ws-a"));
    EXPECT_EQ(noProject.ResolveStoreFile(), CString(config + "/LayerAccess.db"));
    const DWORD perUser = noProject.Connect("Wells");
    EXPECT_NE(perUser, 0u);
    EXPECT_TRUE(std::filesystem::exists(config + "/LayerAccess.db"));
    noProject.Disconnect(perUser);

    // A null value removes the variable again if it was not set before. The checks above use
    // EXPECT and not ASSERT, so a failed one does not keep the test from reaching this line.
    SetEnvironmentVariable("LITHOSCAPE_CONFIG_HOME", hadConfig ? savedConfig.GetString() : nullptr);
}

TEST(COVNAAccessService, StoreThatCannotBeOpenedRefusesTheConnection)
{
    ScopedTempFolder temp("lsaccess");
    std::filesystem::create_directories(temp / "real");
    // The link's folder exists but its target file does not, so simply opening the link would
    // create the file there. Its absence at the end shows that the refusal came before anything
    // was written.
    std::filesystem::create_symlink(temp / "real/LayerAccess.db", temp / "link.db");
    COVNAAccessSettings settings = Settings(temp.String(), "alice", "ws-a");
    settings.storeFile = (temp / "link.db").c_str();
    COVNAAccessService service(settings);
    EXPECT_EQ(service.Connect("Wells"), 0u) << "a store reached through a symbolic link is refused";
    EXPECT_FALSE(std::filesystem::exists(temp / "real/LayerAccess.db"));
}
