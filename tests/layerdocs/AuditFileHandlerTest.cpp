#include "layerdocs/AuditFileHandler.h"

#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The 13 lines of an audit file as a check-out writes them.
std::string AuditText(const std::string& remotePath, const std::string& lastSave = "")
{
    const std::string lines[] = {
        "",
        "***** Orvanta Mapstead Layer Check Out Audit File *****",
        "Do not edit or rename.  Delete only when manually copying layer to server",
        "",
        "Check Out Project: \tGulf",
        "Check Out Layer: \tWells",
        "Check Out User: \tann",
        "Check Out Machine: \tws-7",
        "Check Out Time/Date: \t10:15:00\t2024-03-01",
        "Last Save Time/Date: \t" + lastSave,
        "Check Out Folder: \t/local/ORVCheckOut",
        "Remote Path: \t" + remotePath,
        "Remote Machine: \tserver",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

TEST(CAuditFileHandler, ParsesValuesAndRefusesShortOrMissingFiles)
{
    ScopedTempFolder temp;
    const std::string full = AuditText("/srv/Gulf/Wells");
    struct Case
    {
        const char* name;
        bool write;
        std::string text;
        bool parsed;
        const char* error;
    };
    const Case cases[] = {
        {"complete", true, full, true, ""},
        {"last line without its line end", true, full.substr(0, full.size() - 2), false, "incomplete"},
        {"missing", false, "", false, "Could not open audit file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / "Audit.txt";
        std::remove(path.c_str());
        if (c.write)
            std::ofstream(path, std::ios::binary) << c.text;
        CAuditFileHandler handler;
        EXPECT_EQ(handler.CheckForAuditFile(temp.String().c_str()), c.write);
        CStringArray lines;
        ASSERT_EQ(handler.ParseAuditFile(path.c_str(), lines), c.parsed);
        EXPECT_NE(std::string(handler.GetLastErrorText()).find(c.error), std::string::npos)
            << handler.GetLastErrorText().GetString();
        if (c.parsed) {
            ASSERT_EQ(lines.GetSize(), 13);
            EXPECT_EQ(lines[1], CString("***** Orvanta Mapstead Layer Check Out Audit File *****"));
            EXPECT_EQ(lines[CAuditFileHandler::kLayer], CString("Wells"));
            EXPECT_EQ(lines[CAuditFileHandler::kCheckOutTime], CString("10:15:00\t2024-03-01"));
            EXPECT_EQ(lines[CAuditFileHandler::kLastSave], CString(""));
            EXPECT_EQ(lines[CAuditFileHandler::kRemotePath], CString("/srv/Gulf/Wells"));
        }
    }
}

TEST(CAuditFileHandler, InformationTextWrapsLongRemotePaths)
{
    ScopedTempFolder temp;
    const std::string remote(120, 'p');
    for (const std::string lastSave : {"", "11:00:00\t2024-03-02"}) {
        SCOPED_TRACE(lastSave);
        const std::string path = temp / "Audit.txt";
        std::ofstream(path, std::ios::binary) << AuditText(remote, lastSave);
        CAuditFileHandler handler;
        CStringArray lines;
        ASSERT_TRUE(handler.ParseAuditFile(path.c_str(), lines));
        const std::string text = CAuditFileHandler::GetAuditInfoString(lines).GetString();
        const std::string wrapped = remote.substr(0, 56) + "\n\t\t\t" + remote.substr(56, 56) + "\n\t\t\t" + remote.substr(112);
        std::string expected = "\nCheck Out Layer:\tWells\nCheck Out Project:\tGulf\nCheck Out User:\t\tann\n"
                               "Check Out Machine:\tws-7\nCheck Out Time/Date:\t10:15:00\t2024-03-01\n";
        if (!lastSave.empty())
            expected += "Last Save Time/Date:\t" + lastSave + "\n";
        expected += "Remote Path:\t\t" + wrapped + "\n\n";
        EXPECT_EQ(text, expected);
    }
}

TEST(CAuditFileHandler, RecoveryErrorNamesTheCause)
{
    ScopedScriptedUI ui;
    ScopedTempFolder temp;
    CAuditFileHandler handler;
    EXPECT_FALSE(handler.HandleRemoteRecovery(temp.String().c_str())); // no audit file to read
    handler.ShowRecoveryError("Resume Layer failed.");
    CAuditFileHandler quiet;
    quiet.ShowRecoveryError("Resume Layer failed.");
    ASSERT_EQ(ui.Shown().size(), 2u);
    const std::string expected = "Could not open audit file " + (temp / "Audit.txt") +
                                 ".\nError during Layer Check Out recovery.\n\nResume Layer failed.";
    EXPECT_EQ(std::string(ui.Shown()[0].text), expected);
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Error);
    EXPECT_EQ(std::string(ui.Shown()[1].text), "Resume Layer failed.") << "no cause: the context alone";
}
