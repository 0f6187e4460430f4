// The MFC core reaches the user through the user-interface service and tells time by the clock.
#include "platform/mfc/Exception.h"
#include "platform/mfc/Time.h"

#include "support/FakeClock.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

TEST(CException, ReportErrorShowsTheMessageThroughTheService)
{
    ScopedScriptedUI ui;
    CFileException error(CFileException::fileNotFound, 2, "/data/Layer.vsl");
    error.ReportError(MB_OK | MB_ICONEXCLAMATION);
    ASSERT_EQ(ui.Shown().size(), 1u);
    // The icon flag in the message box style arrives at the service as a warning.
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Warning);
    // Find returns -1 when the text is absent, so this requires the file name to appear in the
    // message.
    EXPECT_NE(ui.Shown()[0].text.Find("Layer.vsl"), -1) << ui.Shown()[0].text.GetString();
}

TEST(CTime, CurrentTimeFollowsTheInstalledClock)
{
    ScopedFakeClock clock(1000, 1700000000);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1700000000);
    // The clock advances in milliseconds while CTime counts seconds: 90000 ms adds 90.
    clock.Advance(90 * 1000);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1700000090);
}
