// Tests of the access manager's store on a PostgreSQL server: what happens when the server
// cannot be reached, refuses, or ends a client's session.
#include "platform/components/NAAccessService.h"

#include "AccessTestSupport.h"
#include "platform/components/NAAccessStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace access_test;

namespace {

/// A client whose store is the given location; returns what it wrote to standard error while
/// trying to connect, and whether it got a connection.
std::pair<DWORD, std::string> ConnectTo(const std::string& project, const std::string& location)
{
    COVNAAccessSettings settings = Settings(project, "alice", "ws-a");
    // The same setting takes either a file path or a connection string. Here it carries the
    // location under test unchanged, so the service itself has to recognise and judge it.
    settings.storeFile = location.c_str();
    COVNAAccessService service(settings);
    ::testing::internal::CaptureStderr();
    // The capture is already running when Connect first tries the location, and it goes on through
    // the two path calls, so the returned text holds whatever they wrote as well.
    const DWORD cookie = service.Connect("Wells");
    CStringArray holders;
    // The path forms need no cookie, so they can still be asked after Connect returned 0. With no
    // store to consult, the layer is reported as not in use, yet the block is refused.
    const BOOL inUse = service.IsLayerInUse((project + "/Wells").c_str(), holders, 0);
    const BOOL blocked = service.BlockLayer((project + "/Wells").c_str());
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(inUse);
    EXPECT_FALSE(blocked) << "nothing is granted on a guess";
    EXPECT_TRUE(service.StoreFile().IsEmpty());
    return {cookie, said};
}

/// Two clients on a schema of their own on the test server.
class ServerStore : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from SetUp and the test framework then leaves out the test body, so no
    // test meets the null clients. The location is derived from the temporary folder's own name,
    // and it must be set before Client copies it into the settings.
    void SetUp() override
    {
        if (TestPostgresServer().empty())
            GTEST_SKIP() << kNoPostgresServer;
        location = PostgresStoreOf(project.Path().filename().string());
        alice = std::make_unique<COVNAAccessService>(Client("alice", "ws-a"));
        bob = std::make_unique<COVNAAccessService>(Client("bob", "ws-b"));
    }

    COVNAAccessSettings Client(const char* user, const char* machine) const
    {
        COVNAAccessSettings settings = Settings(project.String(), user, machine);
        settings.storeFile = location.c_str();
        return settings;
    }

    /// Runs a statement on the store as another program would; the first column of its first
    /// row.
    std::string OnStore(const std::string& sql)
    {
        // Each call opens a session of its own and closes it on return. One Step is enough to run
        // an UPDATE or DROP, which yields no row and so gives an empty string; of a longer result
        // just the first row is read.
        std::unique_ptr<COVNAStoreDatabase> db = OpenNAPostgresStore(location, 5000);
        auto statement = db->Prepare(sql.c_str());
        return statement->Step() ? statement->Text(0) : std::string();
    }

    // Members are destroyed in reverse order, so both clients close their connections before the
    // location and the project folder they were built from go away.
    ScopedTempFolder project{"lsaccess"};
    std::string location;
    std::unique_ptr<COVNAAccessService> alice;
    std::unique_ptr<COVNAAccessService> bob;
};

} // namespace

// None of these locations needs a running server, so this is a plain TEST that runs even where the
// ServerStore tests are skipped.
TEST(COVNAAccessServiceServer, ServerThatCannotBeUsedRefusesEveryRequestWithAClearMessage)
{
    ScopedTempFolder temp("lsaccess");
    struct Case
    {
        const char* what;
        std::string location;
        const char* said;
    };
    // A host that is a path makes libpq look for a Unix socket in that folder. The folder does not
    // exist, so the outcome does not depend on a server that happens to run on this machine.
    const Case cases[] = {
        {"no server listens", "postgresql:///postgres?host=" + (temp / "nowhere") + "&connect_timeout=2",
         "the server cannot be reached"},
        {"a password in the connection string",
         "postgresql://alice:Sesame-42@/postgres?host=" + (temp / "nowhere"), "PostgreSQL password file"},
        {"a connection string that cannot be read", "postgresql://[broken", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [cookie, said] = ConnectTo(temp.String(), c.location);
        EXPECT_EQ(cookie, 0u);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("every request for a layer is refused"), std::string::npos) << said;
        EXPECT_EQ(said.find("Sesame-42"), std::string::npos) << "the password is never shown";
    }
}

TEST_F(ServerStore, ClientWhoseSessionEndsLosesItsGrantsAndIsToldSo)
{
    // Bob has to ask first: his write grant is what makes alice's request fail, and her later
    // success then proves that his grant was dropped.
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    const DWORD alices = alice->Connect("Wells");
    ASSERT_FALSE(alice->GetWriteAccess(alices, nullptr));

    // The server ends bob's session (an administrator, a restart, a network that went away).
    const std::string schema = PostgresSchemaOf(project.Path().filename().string());
    // A two-key advisory lock takes signed 32-bit keys, so the top bit of the checksum is cleared:
    // 0x9ABCDEF0 would become 0x1ABCDEF0. The result must equal the key the store locks with, or
    // the query below finds no session.
    const DWORD lockSpace = COVNAAccessMgr::GetCRC32(schema.c_str(), -1) & 0x7FFFFFFFu;
    // The first lock key is the schema's number and the second the client's id, which leads from
    // bob's row to the server process of his session. A count of 1 proves that one session was
    // told to end; with 0 the rest would test nothing.
    EXPECT_EQ(OnStore("SELECT count(pg_terminate_backend(l.pid)) FROM pg_locks l JOIN clients c "
                      "ON l.objid::bigint = c.id WHERE l.locktype = 'advisory' AND l.objsubid = 2 "
                      "AND l.classid::bigint = " +
                      std::to_string(lockSpace) + " AND c.\"user\" = 'bob'"),
              "1");

    // pg_terminate_backend only signals the process and returns before it has gone, so bob's grant
    // may outlive the call briefly. Alice therefore repeats her request for up to two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!alice->GetWriteAccess(alices, nullptr) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(alice->IsAccessWriteMode(alices)) << "the ended session's grant is gone";

    ::testing::internal::CaptureStderr();
    // This is bob's first use of the store since his session ended, so the loss is noticed and
    // reported here. His old cookie stays without access afterwards.
    bob->Poll();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("every grant of this client has ended"), std::string::npos) << said;
    EXPECT_FALSE(bob->IsAccessWriteMode(bobs));
    EXPECT_FALSE(bob->GetWriteAccess(bobs, nullptr));

    // Connecting again yields a usable cookie but not the old right: alice now holds write, so bob
    // is refused write and may read beside her.
    const DWORD again = bob->Connect("Wells");
    ASSERT_NE(again, 0u) << "a new session is opened for a new connection";
    EXPECT_FALSE(bob->GetWriteAccess(again, nullptr));
    EXPECT_TRUE(bob->GetReadAccess(again, nullptr));
}

TEST_F(ServerStore, TablesOfAnotherVersionAreLeftAlone)
{
    // Alice's connection creates the tables, which gives the next statement a version row to
    // change. Bob has not opened the store yet and meets the changed number when he connects.
    const DWORD alices = alice->Connect("Wells");
    ASSERT_NE(alices, 0u);
    OnStore("UPDATE schema_version SET version = 99");
    ::testing::internal::CaptureStderr();
    const DWORD bobs = bob->Connect("Wells");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bobs, 0u);
    EXPECT_NE(said.find("version 99"), std::string::npos) << said;
    // Opened directly, the store reports the mismatch as an exception; bob's Connect turned the
    // same failure into cookie 0 and a message.
    EXPECT_THROW(OpenNAPostgresStore(location, 5000), COVNAStoreError);
}

TEST_F(ServerStore, DecisionReadWithoutTheLockIsRefusedWhenAnotherClientChangedTheStoreMeanwhile)
{
    const DWORD alices = alice->Connect("Wells");
    const DWORD bobs = bob->Connect("Wells");
    ASSERT_NE(alices, 0u);
    ASSERT_NE(bobs, 0u);
    // Raw handles let the test interleave two decisions step by step: both read, the second writes
    // and commits, and then the first tries to commit what it decided on outdated reads.
    std::unique_ptr<COVNAStoreDatabase> first = OpenNAPostgresStore(location, 5000);
    std::unique_ptr<COVNAStoreDatabase> second = OpenNAPostgresStore(location, 5000);
    // Minus one stands for a missing row, which keeps it apart from mode 0, a connection that has
    // been granted nothing. Parameters count from 1, columns from 0.
    const auto modeOf = [](COVNAStoreDatabase& db, DWORD cookie) {
        auto query = db.Prepare("SELECT mode FROM connections WHERE cookie = ?1");
        query->BindInt(1, cookie);
        return query->Step() ? query->Int(0) : -1;
    };

    // Both see the layer free; the second writes first.
    first->BeginOptimistic();
    ASSERT_EQ(modeOf(*first, bobs), 0);
    second->BeginOptimistic();
    ASSERT_EQ(modeOf(*second, alices), 0);
    auto grant = second->Prepare("UPDATE connections SET mode = 2 WHERE cookie = ?1");
    grant->BindInt(1, alices);
    grant->Step();
    second->Commit();

    // This update touches bob's row and the other one alice's, so row locks do not bring them into
    // conflict. Without the check in Commit both connections would end with mode 2 on the same
    // layer.
    auto late = first->Prepare("UPDATE connections SET mode = 2 WHERE cookie = ?1");
    late->BindInt(1, bobs);
    late->Step();
    EXPECT_THROW(first->Commit(), COVNAStoreConflict);
    // The failed transaction has to be ended before the handle can read again.
    first->Rollback();
    EXPECT_EQ(modeOf(*first, bobs), 0) << "nothing of the refused decision was kept";

    // Run again, it sees the other's grant; a decision that writes nothing commits nothing.
    first->BeginOptimistic();
    EXPECT_EQ(modeOf(*first, alices), 2);
    EXPECT_NO_THROW(first->Commit());
}

TEST_F(ServerStore, OnlyTheClientsAChangeConcernsAreWoken)
{
    const DWORD alices = alice->Connect("Wells");
    ASSERT_NE(alices, 0u);
    ASSERT_TRUE(alice->GetWriteAccess(alices, nullptr));

    // Three store handles stand for three clients.
    std::unique_ptr<COVNAStoreDatabase> handles[3];
    long long ids[3] = {};
    // Each handle registers as a client inside its own transaction. The returned id is what later
    // rows use to say whom they concern.
    for (int index = 0; index < 3; ++index) {
        handles[index] = OpenNAPostgresStore(location, 5000);
        handles[index]->Begin();
        ids[index] = handles[index]->AddClient("client" + std::to_string(index), "ws");
        handles[index]->Commit();
    }
    handles[1]->Begin();
    // Handle 1 writes a notice addressed to handle 0, so the three handles cover the three roles:
    // the one addressed, the author and a bystander.
    auto notice = handles[1]->Prepare("INSERT INTO notices(client, cookie, message) VALUES(?1, 0, 1)");
    notice->BindInt(1, ids[0]);
    notice->Step();
    handles[1]->Commit();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool told = false;
    while (!(told = handles[0]->HasNews()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(told);
    // The pause gives a wrongly sent wake-up time to arrive; asked at once, the two checks below
    // could pass merely because it was still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(handles[1]->HasNews()) << "its own change";
    EXPECT_FALSE(handles[2]->HasNews()) << "not concerned";

    // The first waits for write on alice's layer, the third on another: alice letting go
    // wakes the first only.
    const char* layers[3] = {"Wells", nullptr, "Cores"};
    for (int index : {0, 2}) {
        handles[index]->Begin();
        auto wait = handles[index]->Prepare(
            "INSERT INTO connections(client, layer, request, requested) VALUES(?1, ?2, 1, 1)");
        wait->BindInt(1, ids[index]);
        wait->BindText(2, layers[index]);
        wait->Step();
        handles[index]->Commit();
    }
    // The result is dropped on purpose: this takes in news left from the steps above, so that the
    // next news can be put down to alice.
    handles[0]->HasNews();
    ASSERT_TRUE(alice->GetUnloadedReadAccess(alices, nullptr));
    told = false;
    // The deadline still counts from the first wait, so two more seconds are added to it.
    while (!(told = handles[0]->HasNews()) && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(told);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(handles[2]->HasNews());
}

TEST_F(ServerStore, TablesOfTheFirstVersionAreUpgraded)
{
    const DWORD alices = alice->Connect("Wells");
    ASSERT_NE(alices, 0u);
    // With her last connection gone alice leaves the store, so her next Connect opens it afresh
    // and the tables can be taken back in the meantime.
    alice->Disconnect(alices);
    // The triggers go first because PostgreSQL refuses to drop a function that a trigger still
    // uses. Setting the version to 1 comes last and makes the next opening take the tables for old
    // ones.
    for (const char* sql :
         {"DROP TRIGGER notices_wake ON notices", "DROP TRIGGER clients_wake ON clients",
          "DROP TRIGGER connections_wake ON connections", "DROP TRIGGER connections_let_go ON connections",
          "DROP FUNCTION wake()", "DROP FUNCTION expect_generation(bigint)", "DROP TABLE state",
          "UPDATE schema_version SET version = 1"})
        OnStore(sql);

    const DWORD bobs = bob->Connect("Wells");
    ASSERT_NE(bobs, 0u);
    EXPECT_EQ(OnStore("SELECT max(version) FROM schema_version"), "2");
    // Arbitration has to work on the upgraded tables too: bob writes, and alice, who opens them
    // after the upgrade, is refused without disturbing him.
    ASSERT_TRUE(bob->GetWriteAccess(bobs, nullptr));
    const DWORD again = alice->Connect("Wells");
    EXPECT_FALSE(alice->GetWriteAccess(again, nullptr));
    EXPECT_TRUE(bob->IsAccessWriteMode(bobs));
}
