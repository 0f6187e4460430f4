/*
 * Checks an exception object that carries a code, a message text and the inserts put into that
 * text. It can be filled from a built-in message table, from a string table, or from a file or
 * archive exception, and each filling replaces what the object held before. The resulting text is
 * then read back directly, through a caller's buffer, or through a scripted message box.
 */
#include "siblings/glimmet/ORVException.h"

#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

namespace {

// Acts as the string table and knows a single id; false tells the caller that there is no such
// string.
bool TestStrings(UINT id, CString& text)
{
    if (id != 38659)
        return false;
    text = "'%1!s!'\n\nis not a valid layer name.\n\n%2!s!";
    return true;
}

} // namespace

TEST(CORVException, MessageTableCoversTheLayerCodes)
{
    // Twelve codes are tried, and 0x8004080B is the one gap among them. For a code without an
    // entry the text falls back to the code in hexadecimal.
    for (DWORD code = 0x80040802; code <= 0x8004080D; ++code)
        EXPECT_EQ(CORVException::HasMessageTableEntry(static_cast<HRESULT>(code)), code != 0x8004080B) << std::hex << code;
    EXPECT_TRUE(CORVException::HasMessageTableEntry(3));
    EXPECT_TRUE(CORVException::HasMessageTableEntry(5));
    EXPECT_EQ(CORVException::GetMessageTableEntry(static_cast<HRESULT>(0x8004080B)), "Error 0x8004080B occurred.");
}

TEST(CORVException, InsertsGoIntoTheText)
{
    CORVException error;
    EXPECT_FALSE(error.IsSet());
    error.InitFromMessageTable(orv::kLayerInUse, "Wells (Gulf)", "jsmith on geoserver");
    EXPECT_EQ(error.GetCode(), orv::kLayerInUse);
    EXPECT_EQ(error.GetMessageText(), "The layer Wells (Gulf) is in use by jsmith on geoserver.");
    ASSERT_EQ(error.GetInserts().size(), 2u);

    CORVException copy(error);
    EXPECT_EQ(copy.GetMessageText(), error.GetMessageText());
    error.InitFromMessageTable(0);
    EXPECT_FALSE(error.IsSet()) << "code 0 resets";
    EXPECT_TRUE(error.GetInserts().empty());
    EXPECT_EQ(copy.GetCode(), orv::kLayerInUse);
}

TEST(CORVException, FromTheStringTableAndFromOtherExceptions)
{
    AfxSetStringTableLookup(&TestStrings);
    CORVException error(orv::kNotALayer, "/data/x");
    // The code kNotALayer given at construction is replaced by 0. TRUE says that inserts follow;
    // with FALSE, as below, the placeholders stay in the text as they are.
    error.InitFromStringTable(38659, 0, 0, TRUE, "Wells?", "The name may not contain ?.");
    EXPECT_EQ(error.GetCode(), 0);
    EXPECT_EQ(error.GetMessageText(), "'Wells?'\n\nis not a valid layer name.\n\nThe name may not contain ?.");
    error.InitFromStringTable(38659, 0, 0, FALSE);
    EXPECT_EQ(error.GetMessageText(), "'%1!s!'\n\nis not a valid layer name.\n\n%2!s!");
    // Takes the lookup out again so that it does not stay in force for later tests.
    AfxSetStringTableLookup(nullptr);

    CFileException shared(CFileException::sharingViolation, ERROR_SHARING_VIOLATION, "/data/Layer.vsl");
    error.InitFromFileException(&shared);
    // A Win32 error becomes an HRESULT: ERROR_SHARING_VIOLATION is 32, or 0x20, in the low word
    // under 0x8007.
    EXPECT_EQ(static_cast<DWORD>(error.GetCode()), 0x80070020u);
    EXPECT_EQ(error.GetMessageText(), shared.GetErrorMessage());

    CArchiveException truncated(CArchiveException::endOfFile, "/data/Layer.vsl");
    error.InitFromArchiveException(&truncated);
    // End of file in an archive has no system error behind it here, so the general failure code is
    // used.
    EXPECT_EQ(error.GetCode(), E_FAIL);
    EXPECT_EQ(error.GetMessageText(), truncated.GetErrorMessage());
    error.InitFromArchiveException(nullptr);
    EXPECT_FALSE(error.IsSet());
}

TEST(CORVException, ReportErrorShowsTheTextWithTheWarningIcon)
{
    ScopedScriptedUI ui;
    CORVException error(orv::kPathNotInProject, "Wells");
    // Room for 15 characters and the terminating null. "The layer Wells" is exactly 15 long, so
    // the message is cut there and still terminated.
    char buffer[16];
    UINT help = 99;
    EXPECT_TRUE(error.GetErrorMessage(buffer, sizeof(buffer), &help));
    EXPECT_STREQ(buffer, "The layer Wells");
    EXPECT_EQ(help, 0u);

    error.ReportError();
    CORVException empty;
    empty.ReportError(MB_OK);
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[0].text, "The layer Wells is not part of the current project.");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(ui.Shown()[1].text, "Error 0x00000000 occurred.");

    try {
        // MFC exceptions are thrown as heap pointers and caught by base class; the handler that
        // ends the exception must call Delete, or the object leaks.
        throw new CORVException(orv::kCancelled, "Wells");
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CORVException)));
        e->Delete();
    }
}
