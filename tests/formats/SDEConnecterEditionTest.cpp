// What the two editions do when a connection needs a password during batch work.
#include "formats/SDEConnecter.h"

#include "formats/DataConnection.h"
#include "frame/Edition.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "sheets/SheetAccessException.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/sorvik/MessageLogger.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// Runs one connection that lacks a user and password while a log file is set, and checks that only
// the earlier edition shows the password dialog, while both end with the same cancelled error; the
// password cache and the logger are shared by the process, so the test clears them itself.
IUnknown* MakeConnection() { return mo::CreateMapObject("MapObjects2.DataConnection"); }

TEST(CSDEConnecter, BatchWorkAsksForThePasswordOnlyInTheEarlierEdition)
{
    CScopedProgID progId("MapObjects2.DataConnection", MakeConnection);
    ScopedTempFolder folder;
    ScopedScriptedUI ui;
    // Used in the earlier edition only; in the other one the script and the answer below stay
    // unclaimed.
    ui.ScriptNextDialog([](CDialog& dialog) { dialog.PressButton(IDCANCEL); });
    ui.AnswerCaption("Warning", IDYES);
    // Setting a log file is what puts the connection code into batch work.
    ASSERT_TRUE(CMessageLogger::Instance(true)->SetFile((folder / "batch.log").c_str()));
    CSDEConnectionUNPasswordMap::Instance().RemoveAll();

    CSDEConnectionInfo settings;
    settings.SetServer("sde91:nowhere");
    settings.SetInstance("5151");
    CSDEDataConnection connection;
    ASSERT_TRUE(connection.Create());
    CSheetAccessException error;
    EXPECT_FALSE(ConnectSDEDataConnection(settings, connection, &error));

    size_t dialogs = 0;
    for (const ShownItem& item : ui.Shown())
        dialogs += item.kind == ShownItem::Kind::Dialog;
    EXPECT_EQ(dialogs, Edition::IsEarlier() ? 1u : 0u);
    char text[512];
    error.GetErrorMessage(text, sizeof text);
    EXPECT_EQ(std::string(text), "Connection to the 'sde91:nowhere:5151' SDE Server was cancelled.");

    CSDEConnectionUNPasswordMap::Instance().RemoveAll();
    CMessageLogger::DeleteInstance();
}

} // namespace
