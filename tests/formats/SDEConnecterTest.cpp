// ArcSDE connections against a GeoPackage server made by the test: credentials from the
// settings, the cache and the password dialog; retries, cancelling, batch work and the error
// texts; the connection dialog.
#include "formats/DataMgr.h"
#include "formats/SDEConnecter.h"
#include "formats/SDEConnectionDialogs.h"

#include "platform/com/ClassRegistry.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/SDEServer.h"
#include "sheets/SheetAccessException.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/sorvik/MessageLogger.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace sde_connecter_test {

namespace {

// Serves a small GeoPackage as an ArcSDE server and drives the connection code against it, with
// scripted dialogs in place of a user. The fixture creates the file, adds the login and registers
// the server; tests then connect through ConnectSDEDataConnection, the CDataMgr pool or the
// connection dialog, and compare the shown texts, the error record and the log. The cache of user
// and password pairs and the message logger are shared by the process, so the fixture clears them
// around each of its tests; otherwise a cancelled server would stay cancelled for the next one.
IUnknown* MakeDataConnection() { return mo::CreateMapObject("MapObjects2.DataConnection"); }

// The same text is looked for among the shown boxes and in the batch log, since a rejection has
// one wording wherever it is reported.
const char* const kRejected = "Cannot connect to database: Cannot validate the specified user and password\n"
                              "Please check your connection settings and try again.";

std::string ReadAll(const std::string& path)
{
    // Binary mode and stream buffer iterators keep every byte, white space included, so a search
    // covers the file as it is on disk. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A GeoPackage "gis" with one point layer, served as server "gis1", instance "5151", with the
// login scott / tiger.
class SDEServerTest : public ::testing::Test
{
protected:
    SDEServerTest()
    {
        // Drivers must be registered before the GPKG driver can be found by name.
        GDALAllRegister();
        m_geoPackage = m_folder / "gis.gpkg";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        // Zero sizes, no bands and an unknown pixel type are how GDAL creates a dataset that holds
        // vector layers only.
        std::unique_ptr<GDALDataset> dataset(driver->Create(m_geoPackage.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset->CreateLayer("WELLS", nullptr, wkbPoint, nullptr);
        OGRFieldDefn depth("DEPTH", OFTReal);
        layer->CreateField(&depth);
        // The feature takes its fields from the layer definition, so it has to be made after DEPTH
        // was added.
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("DEPTH", 1200.0);
        OGRPoint point(10, 20);
        feature.SetGeometry(&point);
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        // Destroying the dataset closes the file and writes out what is pending; this has to
        // happen before the user is added to the same file.
        dataset.reset();
        // EXPECT, because ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(mo::AddSDEUser(m_geoPackage, "scott", "tiger"));
        mo::RegisterSDEServer("gis1", "5151", m_geoPackage);
        CSDEConnectionUNPasswordMap::Instance().RemoveAll();
    }
    ~SDEServerTest() override
    {
        // The destructor body runs before the members are destroyed, so the server is withdrawn
        // while the temporary folder still exists.
        mo::UnregisterSDEServer("gis1", "5151");
        CSDEConnectionUNPasswordMap::Instance().RemoveAll();
        CMessageLogger::DeleteInstance();
    }

    // The defaults name the served database's server and instance, so a test states only what it
    // wants to be different. An empty database name is accepted, as the successful connects show.
    static CSDEConnectionInfo Settings(const char* user, const char* password, const char* server = "sde91:gis1",
                                       const char* instance = "5151", const char* database = "")
    {
        CSDEConnectionInfo settings;
        settings.SetServer(server);
        settings.SetInstance(instance);
        settings.SetDatabase(database);
        settings.SetUser(user);
        settings.SetPassword(password);
        return settings;
    }

    // Registers the factory for as long as the fixture lives, so that creating a connection object
    // by its program name works in the tests.
    CScopedProgID m_progId{"MapObjects2.DataConnection", MakeDataConnection};
    ScopedTempFolder m_folder;
    std::string m_geoPackage;
    ScopedScriptedUI m_ui;
};

// Fills the password dialog and presses OK.
ScopedScriptedUI::DialogScript Enter(const char* user, const char* password)
{
    // Captures the two pointers by value, not the characters. The script runs later, so the
    // strings must live until then, as literals do.
    return [=](CDialog& dialog) {
        dialog.SetDlgItemText(IDC_SDE_PASSWORD_USER, user);
        dialog.SetDlgItemText(IDC_SDE_PASSWORD, password);
        dialog.PressButton(IDOK);
    };
}

TEST_F(SDEServerTest, SettingsTheServerRefusesGiveTheTextOfItsCode)
{
    const struct
    {
        CSDEConnectionInfo settings;
        const char* text;
    } cases[] = {
        {Settings("scott", "tiger", "sde91:gis2"), "Server machine was not found"},
        {Settings("scott", "tiger", "sde91:gis1", "5152"), "No instance running on server."},
        {Settings("scott", "tiger", "sde91:gis1", "5151", "other"), "Invalid database name"},
        // A ";" in a setting cannot add an item of its own.
        {Settings("scott", "tiger", "sde91:gis1", "5152;instance=5151;"), "No instance running on server."},
    };
    // Each setting is wrong in one place, and the text must name that place: the machine, the
    // instance or the database.
    for (const auto& c : cases)
    {
        // A new connection per case, so that no state is carried over from the refusal before it.
        CSDEDataConnection connection;
        ASSERT_TRUE(connection.Create());
        CSheetAccessException error;
        EXPECT_FALSE(ConnectSDEDataConnection(c.settings, connection, &error));
        CString expected;
        expected.Format("Cannot connect to database: %s\nPlease check your connection settings and try again.", c.text);
        char text[512];
        error.GetErrorMessage(text, sizeof text);
        EXPECT_EQ(std::string(text), expected.str()) << c.settings.GetInstance().str();
        EXPECT_EQ(error.GetType(), CSheetAccessException::saeNotAttached);
    }
    // With an error record given, these refusals go into the record and no box or password dialog
    // appears, as a new password would not help.
    EXPECT_TRUE(m_ui.Shown().empty());

    CSDEDataConnection connection;
    ASSERT_TRUE(connection.Create());
    // Server and user are written in other case than they were registered and still match; the
    // database name is now the right one.
    EXPECT_TRUE(ConnectSDEDataConnection(Settings("SCOTT", "tiger", "sde91:GIS1", "5151", "gis"), connection, nullptr));
}

TEST_F(SDEServerTest, WrongPasswordPromptsAgainAndCancellingFailsForTheSession)
{
    // The first dialog opens because the password from the settings was refused. It keeps the
    // user, drops the password and puts the focus where typing is needed.
    m_ui.ScriptNextDialog([](CDialog& dialog) {
            CString user, password;
            dialog.GetDlgItemText(IDC_SDE_PASSWORD_USER, user);
            dialog.GetDlgItemText(IDC_SDE_PASSWORD, password);
            EXPECT_EQ(user, "scott");
            EXPECT_EQ(password, "");
            EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(IDC_SDE_PASSWORD));
            // Enter only builds a script, so it is called at once on this dialog.
            Enter("scott", "lion")(dialog);
        })
        .ScriptNextDialog([](CDialog& dialog) { dialog.PressButton(IDCANCEL); });
    // Cancelling asks for confirmation in a box captioned "Warning"; without Yes the dialog would
    // stay open.
    m_ui.AnswerCaption("Warning", IDYES);

    const CSDEConnectionInfo settings = Settings("scott", "wrong");
    CSDEDataConnection connection;
    ASSERT_TRUE(connection.Create());
    CSheetAccessException error;
    EXPECT_FALSE(ConnectSDEDataConnection(settings, connection, &error));

    // The rejection is shown as a box even with an error record, once per rejected pair.
    EXPECT_EQ(m_ui.CountContaining(kRejected), 2u);
    size_t dialogs = 0;
    for (const ShownItem& item : m_ui.Shown())
        dialogs += item.kind == ShownItem::Kind::Dialog;
    EXPECT_EQ(dialogs, 2u);
    char text[512];
    error.GetErrorMessage(text, sizeof text);
    EXPECT_EQ(std::string(text), "Connection to the 'sde91:gis1:5151 (scott)' SDE Server was cancelled.");

    // Later connects without a password fail at once; with both strings they still try.
    m_ui.Clear();
    CSDEDataConnection again;
    ASSERT_TRUE(again.Create());
    CSheetAccessException second;
    // An empty password has to come from the cache, which now holds the cancelled mark, so the
    // connect fails without a dialog.
    EXPECT_FALSE(ConnectSDEDataConnection(Settings("scott", ""), again, &second));
    EXPECT_TRUE(m_ui.Shown().empty());
    second.GetErrorMessage(text, sizeof text);
    EXPECT_EQ(std::string(text), "Connection to the 'sde91:gis1:5151 (scott)' SDE Server was cancelled.");
    // A complete pair bypasses the mark, and its success replaces it. That is why the next
    // connect, again without a password, now works.
    EXPECT_TRUE(ConnectSDEDataConnection(Settings("scott", "tiger"), again, nullptr));
    EXPECT_TRUE(ConnectSDEDataConnection(Settings("scott", ""), again, nullptr));
}

TEST_F(SDEServerTest, RightPasswordConnectsOnceAndIsReusedWithoutAsking)
{
    m_ui.ScriptNextDialog([](CDialog& dialog) {
        // No user yet: the focus is on the user name, and no box came before the dialog.
        EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(IDC_SDE_PASSWORD_USER));
        Enter("scott", "tiger")(dialog);
    });
    CDataMgr pool;
    const CSDEConnectionInfo settings = Settings("", "");
    // Neither settings nor cache hold a pair yet, so this connect runs the scripted dialog and the
    // accepted pair is remembered.
    CSDEDataConnection* first = pool.Connect(&settings, nullptr);
    ASSERT_NE(first, nullptr);
    // The connection holds the user it was given, so settings without one make a second
    // connection; it takes the cached pair without asking.
    CSDEDataConnection* second = pool.Connect(&settings, nullptr);
    ASSERT_NE(second, nullptr);
    // The list holds boxes as well as dialogs, so a size of one proves that a single dialog was
    // the only thing shown for both connects.
    ASSERT_EQ(m_ui.Shown().size(), 1u);
    EXPECT_EQ(m_ui.Shown()[0].templateId, IDD_SDE_PASSWORD);
    EXPECT_EQ(m_ui.Shown()[0].caption, "SDE Connection Password");
    pool.Disconnect(first);
    pool.Disconnect(second);
    // With the pool empty, the connect that follows cannot reuse an open connection and depends on
    // the cached pair alone.
    EXPECT_EQ(pool.GetCount(), 0);

    // A new connection under the same name takes the cached pair.
    CSDEDataConnection* third = pool.Connect(&settings, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetUser(), "scott");
    EXPECT_EQ(m_ui.Shown().size(), 1u);
    pool.Disconnect(third);

    // The password went nowhere on disk: the server keeps a salted digest.
    EXPECT_EQ(ReadAll(m_geoPackage).find("tiger"), std::string::npos);
}

TEST_F(SDEServerTest, PasswordDialogNeedsBothStringsAndCancelAsksFirst)
{
    m_ui.ScriptNextDialog([&](CDialog& dialog) {
        dialog.SetDlgItemText(IDC_SDE_PASSWORD_USER, "scott");
        // The password is still missing, so OK must give a message and leave the dialog open.
        dialog.PressButton(IDOK);
        EXPECT_FALSE(dialog.HasEnded());
        dialog.PressButton(IDCANCEL); // answered No: stays open
        EXPECT_FALSE(dialog.HasEnded());
        dialog.PressButton(IDCANCEL); // answered Yes
        EXPECT_TRUE(dialog.HasEnded());
    });
    // Answers are used up in order: OK for the missing password message, No for the first cancel
    // and Yes for the second.
    m_ui.Answer(IDOK).Answer(IDNO).Answer(IDYES);
    CSDEDataConnection connection;
    ASSERT_TRUE(connection.Create());
    // No error record is passed, so the reasons for the failure are shown as boxes and appear at
    // the end of the list below.
    EXPECT_FALSE(ConnectSDEDataConnection(Settings("", ""), connection, nullptr));
    // The cancel warning is listed twice because each press of Cancel asks anew; the last two
    // texts follow once the dialog has closed.
    const std::vector<std::string> expected = {
        "Please enter a user name and password or click 'Cancel'",
        "If you cancel the connection to the 'sde91:gis1:5151' SDE server, all further attempts to connect to this "
        "server during this session will fail without prompting.\n\nIn order to reattempt connection you will need "
        "to restart the application\n\nContinue?",
        "If you cancel the connection to the 'sde91:gis1:5151' SDE server, all further attempts to connect to this "
        "server during this session will fail without prompting.\n\nIn order to reattempt connection you will need "
        "to restart the application\n\nContinue?",
        "Cannot connect to SDE Server without user name and password.",
        "Connection to the 'sde91:gis1:5151' SDE Server was cancelled.",
    };
    EXPECT_EQ(m_ui.Texts(), expected);
}

TEST_F(SDEServerTest, BatchWorkLogsInsteadOfAskingAndNeverLogsThePassword)
{
    const std::string log = m_folder / "batch.log";
    // The log file turns on batch work, in which nobody is there to answer a dialog.
    ASSERT_TRUE(CMessageLogger::Instance(true)->SetFile(log.c_str()));
    CSDEDataConnection connection;
    ASSERT_TRUE(connection.Create());
    CSheetAccessException error;
    EXPECT_FALSE(ConnectSDEDataConnection(Settings("scott", "wrongpass"), connection, &error));
    EXPECT_TRUE(m_ui.Shown().empty());
    // Read while the logger is still active, so messages must have reached the file by the time
    // the connect returns.
    const std::string logged = ReadAll(log);
    EXPECT_NE(logged.find(kRejected), std::string::npos);
    EXPECT_NE(logged.find("Cannot connect to SDE Server without user name and password."), std::string::npos);
    // The rejected password was really sent, as the logged rejection shows, so its absence here
    // means that it was left out of the message.
    EXPECT_EQ(logged.find("wrongpass"), std::string::npos);
    char text[512];
    error.GetErrorMessage(text, sizeof text);
    EXPECT_EQ(std::string(text), "Connection to the 'sde91:gis1:5151 (scott)' SDE Server was cancelled.");
}

// No fixture is used here, so the test empties the shared cache itself at the end.
TEST(SDEConnectionCache, EmptyPairThatConnectedIsNotTheCancelledMarker)
{
    CSDEConnectionUNPasswordMap& cache = CSDEConnectionUNPasswordMap::Instance();
    // A server may accept a login without user and password. Such a pair must stay different from
    // a cancelled one, or later connects to that server would fail without being tried.
    cache.SetAt("open:1", CSDEUserNamePassword("", ""));
    cache.SetCancelled("closed:1");
    CSDEUserNamePassword pair;
    ASSERT_TRUE(cache.Lookup("open:1", pair));
    EXPECT_FALSE(pair.IsCancelled());
    ASSERT_TRUE(cache.Lookup("closed:1", pair));
    EXPECT_TRUE(pair.IsCancelled());
    EXPECT_FALSE(cache.Lookup("OPEN:1", pair)); // names compare with case
    cache.RemoveAll();
}

TEST(SDEConnectionErrors, TableHoldsEveryCodeAndLacksOthers)
{
    CSDEConnectionErrorMap& errors = CSDEConnectionErrorMap::Instance();
    // Guards the whole table: an entry lost or added by mistake changes the count even when its
    // code is not looked up below.
    EXPECT_EQ(errors.GetCount(), 349);
    EXPECT_EQ(errors.Lookup(3), "Data Connection : Invalid User");
    EXPECT_EQ(errors.Lookup(-98), "DBMS didn't accept user/password.");
    EXPECT_EQ(errors.Lookup(-1012), "Spatial index not created, server inability to support SPIDX_PARAM specified");
    EXPECT_FALSE(errors.Lookup(-200).IsEmpty());
    // An unknown code gives an empty string, so callers can tell a missing text without a separate
    // flag.
    EXPECT_EQ(errors.Lookup(-500), "");
}

TEST_F(SDEServerTest, ConnectionDialogShowsAndWritesTheDriverPrefix)
{
    CSDEConnectionInfo settings = Settings("scott", "tiger", "sde8:gis1");
    m_ui.ScriptDialog("ArcSDE Connection", [](CDialog& dialog) {
        CString server;
        dialog.GetDlgItemText(IDC_SDE_SERVER, server);
        // With the flag set to 1 the driver prefix is hidden: "sde8:gis1" is shown as "gis1".
        EXPECT_EQ(server, "gis1");
        dialog.SetDlgItemText(IDC_SDE_SERVER, "gis1");
        // The test button connects with what the fields hold at that moment and leaves the dialog
        // open, so OK can still follow.
        dialog.PressButton(IDC_SDE_TEST);
        dialog.PressButton(IDOK);
    });
    EXPECT_EQ(CSDEConnectionInfoUI::EditConnection(settings, 1), IDOK);
    // The old "sde8:" prefix is not restored; a name without a colon gets "sde91:" when it is
    // written back.
    EXPECT_EQ(settings.GetServer(), "sde91:gis1");
    EXPECT_EQ(m_ui.CountContaining("Test Succeeded!"), 1u);

    // Typed with a colon it stays as typed; without the flag the prefix is shown.
    m_ui.ScriptDialog("ArcSDE Connection", [](CDialog& dialog) {
        CString server;
        dialog.GetDlgItemText(IDC_SDE_SERVER, server);
        EXPECT_EQ(server, "sde91:gis1");
        dialog.SetDlgItemText(IDC_SDE_SERVER, "sde:gis1");
        dialog.PressButton(IDOK);
    });
    // The flag is 0 this time, so the server appears in full, with the prefix that the first edit
    // stored.
    EXPECT_EQ(CSDEConnectionInfoUI::EditConnection(settings, 0), IDOK);
    EXPECT_EQ(settings.GetServer(), "sde:gis1");

    // Settings that do not connect keep the dialog open; GetConnection then gives none.
    m_ui.ScriptDialog("ArcSDE Connection", [](CDialog& dialog) {
        dialog.SetDlgItemText(IDC_SDE_SERVER, "nowhere");
        dialog.SetDlgItemText(IDC_SDE_INSTANCE, "5151");
        dialog.SetDlgItemText(IDC_SDE_USER, "scott");
        dialog.SetDlgItemText(IDC_SDE_PASSWORD, "tiger");
        dialog.PressButton(IDOK);
        // OK tries the connection first, and the unknown server "nowhere" makes it fail, so the
        // dialog has to be left by Cancel.
        EXPECT_FALSE(dialog.HasEnded());
        dialog.PressButton(IDCANCEL);
    });
    EXPECT_EQ(CSDEConnectionInfoUI::GetConnection(), nullptr);
}

} // namespace

} // namespace sde_connecter_test
