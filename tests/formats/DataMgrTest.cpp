// The pool of shared data connections: sharing by folder and by ArcSDE settings, counts,
// release, and connections that left the pool.
#include "formats/DataMgr.h"

#include "platform/com/ClassRegistry.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

IUnknown* MakeDataConnection() { return mo::CreateMapObject("MapObjects2.DataConnection"); }

// The MapObjects data connection registered for the test, a pool of its own, and the plain
// ArcSDE connecter restored afterwards.
class PoolTest : public ::testing::Test
{
protected:
    // The connecter is set through a static function, so it reaches every pool and outlives a
    // single test. A lambda that captures a test's locals by reference would otherwise still be
    // installed after those locals are gone.
    ~PoolTest() override { CDataMgr::SetSDEConnecter(nullptr); }

    // The order of these members matters. They are destroyed in reverse, so the pool goes first,
    // while its folder still exists and the component is still registered.
    CScopedProgID m_progId{"MapObjects2.DataConnection", MakeDataConnection};
    ScopedTempFolder m_folder;
    CDataMgr m_pool;
};

// COM references on the object behind a connection, counted without changing them.
ULONG ComRefs(CDataConnection* connection)
{
    // The pair leaves the count as it was: AddRef raises it by one and Release returns what
    // remains after taking that one back.
    connection->m_lpDispatch->AddRef();
    return connection->m_lpDispatch->Release();
}

// Version and database stay unset, and the password is empty unless given. Tests that need them
// set them on the returned object.
CSDEConnectionInfo Settings(const char* server, const char* instance, const char* user, const char* password = "")
{
    CSDEConnectionInfo settings;
    settings.SetServer(server);
    settings.SetInstance(instance);
    settings.SetUser(user);
    settings.SetPassword(password);
    return settings;
}

} // namespace

TEST(CDataMgr, CorrectPathRemovesOneTrailingSeparator)
{
    // At most one separator goes, of either kind: the path ending in two slashes keeps one, and a
    // lone slash becomes an empty text. A path without a trailing separator, or an empty one,
    // passes through unchanged.
    const struct { const char* in; const char* out; } cases[] = {
        {"/data/Layer1/", "/data/Layer1"}, {"C:\\Data\\Layer1\\", "C:\\Data\\Layer1"}, {"/data/Layer1//", "/data/Layer1/"},
        {"/data/Layer1", "/data/Layer1"},  {"", ""},                                 {"/", ""},
    };
    for (const auto& c : cases)
    {
        // CorrectPath edits its argument in place, so each case needs a CString of its own.
        CString path(c.in);
        CDataMgr::CorrectPath(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

TEST_F(PoolTest, FolderWrittenWithAndWithoutSeparatorSharesOneConnection)
{
    const std::string folder = m_folder / "Layer1";
    std::filesystem::create_directory(folder);

    // The path goes in with a trailing slash, yet the database text read back below has none.
    CDataConnection* first = m_pool.Connect((folder + "/").c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDatabase(), folder.c_str());
    EXPECT_EQ(first->GetRefCount(), 1u);
    // The baseline is measured, not assumed, because how many COM references one connection starts
    // with does not matter here. Only the differences from it are checked.
    const ULONG refsAtOne = ComRefs(first);

    // Other spellings of the same folder find the pooled connection.
    CDataConnection* second = m_pool.Connect(folder.c_str());
    // This builds the temporary folder's path followed by /./Layer1//. CorrectPath would take off
    // just one of the two last slashes and leave the dot, so finding the pooled connection takes
    // more than that trimming.
    CDataConnection* third = m_pool.Connect((m_folder / "." + "/Layer1//").c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
    EXPECT_EQ(first->GetRefCount(), 3u);
    // Both counts move together: two further Connect calls raise the pool's count from 1 to 3 and
    // add two COM references to the object.
    EXPECT_EQ(ComRefs(first), refsAtOne + 2);
    EXPECT_EQ(m_pool.GetCount(), 1);

    // Disconnect takes the pointer by reference and may null it, so this copy keeps the address
    // for the comparison.
    CDataConnection* held = first;
    EXPECT_EQ(m_pool.Disconnect(second), 2u);
    EXPECT_EQ(second, held);  // the caller's pointer stays while references are left
    EXPECT_EQ(m_pool.Disconnect(third), 1u);
    EXPECT_EQ(ComRefs(first), refsAtOne);
    // The last of three references goes here, 3 to 2 to 1 to 0. Only now does the connection leave
    // the pool and the caller's pointer become null.
    EXPECT_EQ(m_pool.Disconnect(first), 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(m_pool.GetCount(), 0);
}

TEST_F(PoolTest, OtherFoldersGetTheirOwnConnections)
{
    std::filesystem::create_directory(m_folder / "a");
    std::filesystem::create_directory(m_folder / "A");
    // The two names differ in case alone, so a lookup that ignored case would return the first
    // connection for the second folder.
    CDataConnection* a = m_pool.Connect((m_folder / "a").c_str());
    CDataConnection* upper = m_pool.Connect((m_folder / "A").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(upper, nullptr);
    // On a case-sensitive file system these are two folders.
    EXPECT_NE(a, upper);
    EXPECT_EQ(m_pool.GetCount(), 2);
}

TEST_F(PoolTest, FolderThatDoesNotOpenLeavesThePoolUnchangedAndIsTriedAgain)
{
    // The same path is used before and after the folder exists, so a remembered failure would show
    // up as a second null.
    const std::string missing = m_folder / "later";
    EXPECT_EQ(m_pool.Connect(missing.c_str()), nullptr);
    EXPECT_EQ(m_pool.GetCount(), 0);
    std::filesystem::create_directory(missing);
    CDataConnection* connection = m_pool.Connect(missing.c_str());
    ASSERT_NE(connection, nullptr);
    // A count of 1 shows that the failed attempt left no reference behind.
    EXPECT_EQ(connection->GetRefCount(), 1u);
}

TEST_F(PoolTest, ConnectionWhoseCountReachedZeroIsNeverHandedOutAgain)
{
    CDataConnection* first = m_pool.Connect(m_folder.String().c_str());
    ASSERT_NE(first, nullptr);
    // The ArcSDE sheet's way: drop the reference, then remove and delete the connection.
    EXPECT_EQ(m_pool.DisconnectPtr(first), 0u);
    // DisconnectPtr gets the pointer by value and cannot null it. At zero the connection is out of
    // the pool but not deleted, and the caller now has to delete it.
    EXPECT_EQ(m_pool.GetCount(), 0);
    CDataConnection* again = m_pool.Connect(m_folder.String().c_str());
    ASSERT_NE(again, nullptr);
    // Comparing addresses means something only because the first connection is still allocated.
    // Had it been deleted already, the new one could have landed at the same address.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->GetRefCount(), 1u);
    // The connection left the pool when its count reached zero, so there is nothing to remove and
    // the answer is false. The delete that follows is the only one.
    EXPECT_FALSE(m_pool.RemoveConnection(first));
    delete first;
}

TEST_F(PoolTest, NullAndUnpooledPointersChangeNothing)
{
    // Disconnect needs a variable to refer to, while DisconnectPtr takes a literal null. Both
    // answer 0 for a null pointer.
    CDataConnection* none = nullptr;
    EXPECT_EQ(m_pool.Disconnect(none), 0u);
    EXPECT_EQ(m_pool.DisconnectPtr(nullptr), 0u);
    // This connection lives on the stack and was never handed out by the pool, so the pool must
    // refuse it.
    CDataConnection outside;
    EXPECT_FALSE(m_pool.RemoveConnection(&outside));
}

TEST_F(PoolTest, ClearConnectionsEmptiesThePoolWhichStaysUsable)
{
    CDataConnection* a = m_pool.Connect(m_folder.String().c_str());
    ASSERT_NE(a, nullptr);
    // The second Connect raises the count to 2, so the pool is cleared while references are still
    // outstanding.
    m_pool.Connect(m_folder.String().c_str());
    m_pool.ClearConnections();
    EXPECT_EQ(m_pool.GetCount(), 0);
    CDataConnection* b = m_pool.Connect(m_folder.String().c_str());
    ASSERT_NE(b, nullptr);
    // The new connection is judged by its count, which starts again at 1, and not by its address.
    // The old pointer is not used after the clear.
    EXPECT_EQ(b->GetRefCount(), 1u);
}

// This test does without the fixture, which would register a working component.
TEST(CDataMgr, ConnectWithoutTheMapObjectsComponentGivesNull)
{
    // The component is missing for this test only: later tests find it registered again.
    CScopedProgID missing("MapObjects2.DataConnection", ComClassFactory([](IUnknown**) { return REGDB_E_CLASSNOTREG; }));
    ScopedTempFolder folder;
    CDataMgr pool;
    // The folder exists, so the null comes from the component that cannot be created and not from
    // the path.
    EXPECT_EQ(pool.Connect(folder.String().c_str()), nullptr);
    EXPECT_EQ(pool.GetCount(), 0);
}

TEST_F(PoolTest, EqualArcSDESettingsShareOneConnectionAndConnectOnce)
{
    int connects = 0;
    // The connecter takes the place of a server and counts its calls, which tells a new connection
    // from a shared one. It has to store the settings in the connection itself, since later
    // lookups compare against them.
    CDataMgr::SetSDEConnecter([&](const CSDEConnectionInfo& settings, CSDEDataConnection& connection, CSheetAccessException*) {
        ++connects;
        connection.SetConnectionInfo(&settings);
        connection.SetPassword("secret");  // as entered at a prompt
        return true;
    });
    const CSDEConnectionInfo settings = Settings("sde:oracle:gis1", "5151", "scott");
    CSDEDataConnection* first = m_pool.Connect(&settings, nullptr);
    ASSERT_NE(first, nullptr);
    // Only an instance was set, so the database text holds that one item and no database item.
    EXPECT_EQ(first->GetDatabase(), "instance=5151;");
    EXPECT_EQ(first->GetServer(), "sde:oracle:gis1");

    CSDEConnectionInfo same = settings;
    // A version on one side and none on the other does not separate the two settings. Nor does the
    // password: the pooled connection holds the one entered at the prompt, while these settings
    // have an empty one.
    same.SetVersion("sde.DEFAULT");
    CSDEDataConnection* second = m_pool.Connect(&same, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(first->GetRefCount(), 2u);

    // Only the user differs from the first settings, which is enough for a second connection and a
    // second call of the connecter.
    const CSDEConnectionInfo otherUser = Settings("sde:oracle:gis1", "5151", "tiger");
    CSDEDataConnection* third = m_pool.Connect(&otherUser, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_EQ(connects, 2);

    // Null settings give null.
    EXPECT_EQ(m_pool.Connect(nullptr, nullptr), nullptr);
    EXPECT_EQ(m_pool.Disconnect(second), 1u);
    EXPECT_EQ(m_pool.Disconnect(first), 0u);
    EXPECT_EQ(first, nullptr);
}

TEST_F(PoolTest, FailedArcSDEConnectLeavesNothingInThePool)
{
    const CSDEConnectionInfo settings = Settings("gis1", "5151", "scott");
    // The plain connecter: the stand-in's connection has no server behind it.
    EXPECT_EQ(m_pool.Connect(&settings, nullptr), nullptr);
    EXPECT_EQ(m_pool.GetCount(), 0);
}

TEST(CSDEDataConnection, SettingsGoInAndComeBack)
{
    CScopedProgID progId("MapObjects2.DataConnection", MakeDataConnection);
    CSDEDataConnection connection;
    // Create comes before the settings, so that the COM object that receives them exists.
    ASSERT_TRUE(connection.Create());
    CSDEConnectionInfo settings = Settings("sde:sqlserver:gis1", "sde:sqlserver:gis1\\inst", "scott", "tiger");
    settings.SetDatabase("wells");
    connection.SetConnectionInfo(&settings);
    // Instance and database travel together in one text, each item closed by a semicolon.
    // GetConnectionInfo has to take them apart again.
    EXPECT_EQ(connection.GetDatabase(), "instance=sde:sqlserver:gis1\\inst;database=wells;");

    // The caller owns the returned settings, hence the unique_ptr here and for the ArcObjects form
    // below.
    std::unique_ptr<CSDEConnectionInfo> back(connection.GetConnectionInfo());
    EXPECT_EQ(back->GetServer(), "sde:sqlserver:gis1");
    EXPECT_EQ(back->GetInstance(), "sde:sqlserver:gis1\\inst");
    EXPECT_EQ(back->GetDatabase(), "wells");
    EXPECT_EQ(back->GetUser(), "scott");
    EXPECT_EQ(back->GetPassword(), "tiger");
    EXPECT_TRUE(back->GetVersion().IsEmpty());

    // In this form the leading "sde:" is gone from both server and instance, and the version that
    // was empty above comes back as sde.DEFAULT.
    std::unique_ptr<CSDEConnectionInfo> arc(connection.GetConnectionInfoArcObjects());
    EXPECT_EQ(arc->GetServer(), "sqlserver:gis1");
    EXPECT_EQ(arc->GetInstance(), "sqlserver:gis1\\inst");
    EXPECT_EQ(arc->GetVersion(), "sde.DEFAULT");
}

TEST(CSDEDataConnection, GetConnectionValueTakesTheItemUpToItsSemicolon)
{
    // The third argument of the call names the placeholder inside the pattern. A missing item
    // gives an empty text, an item without its closing semicolon runs to the end of the source,
    // and a pattern without the placeholder gives an empty text.
    const struct { const char* source; const char* pattern; const char* value; } cases[] = {
        {"instance=5151;database=wells;", "database=%s;", "wells"},
        {"instance=5151;database=wells;", "instance=%s;", "5151"},
        {"instance=5151;", "database=%s;", ""},
        {"instance=5151;database=wells", "database=%s;", "wells"},
        {"instance=5151;", "instance=", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetConnectionValue(c.source, c.pattern, "%s"), c.value) << c.source << " " << c.pattern;
}
