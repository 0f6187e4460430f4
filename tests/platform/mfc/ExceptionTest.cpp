/*
 * Throws, formats and reports the exception classes and compares causes, system codes and texts
 * with fixed expectations. A thrown exception travels as a pointer that the catcher deletes, while
 * the other tests build theirs without throwing. ReportError goes to a hook if one is set, else to
 * a message box; the hook outlives the call that sets it, so the test takes it out again.
 */
#include "platform/mfc/Exception.h"

#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The hook is a plain function that can't carry state, so the texts it gets are kept here.
std::vector<std::string> g_reported;

int RecordReport(const CString& text, UINT)
{
    g_reported.push_back(text.str());
    return 2;
}

} // namespace

TEST(CException, ThrownAsPointerCaughtAsBaseAndDeleted)
{
    try {
        AfxThrowFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, "/data/Layer.vsl");
    } catch (CException* e) {
        // Asserted before the cast, since static_cast does no check of its own.
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
        auto* file = static_cast<CFileException*>(e);
        EXPECT_EQ(file->m_cause, CFileException::accessDenied);
        EXPECT_EQ(file->m_lOsError, static_cast<LONG>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(file->GetErrorMessage(), "Access to '/data/Layer.vsl' was denied.");
        e->Delete();
    }
}

TEST(CException, GetErrorMessageTruncatesToBuffer)
{
    CArchiveException e(CArchiveException::badSchema, "/data/Layer.vsl");
    char buffer[12];
    UINT help = 99;
    ASSERT_TRUE(e.GetErrorMessage(buffer, sizeof buffer, &help));
    // Eleven characters fit beside the closing zero in the 12-byte buffer.
    EXPECT_STREQ(buffer, "'/data/Laye");
    EXPECT_EQ(help, 0u);
    // The base class has no text: the call returns false and empties the buffer, which still held
    // the cut text from above.
    EXPECT_FALSE(CException().GetErrorMessage(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

TEST(CException, EveryCauseHasItsOwnText)
{
    std::vector<std::string> texts;
    // Walks the causes as consecutive numbers from first to last; a cause added after endOfFile
    // needs a new upper bound here. The same name "f" is used in both loops, so texts can differ
    // just by their wording.
    for (int cause = CFileException::genericException; cause <= CFileException::endOfFile; ++cause)
        texts.push_back(CFileException(cause, -1, "f").GetErrorMessage().str());
    for (int cause = CArchiveException::genericException; cause <= CArchiveException::badSchema; ++cause)
        texts.push_back(CArchiveException(cause, "f").GetErrorMessage().str());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_FALSE(texts[i].empty()) << i;
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_NE(texts[i], texts[j]) << i << " " << j;
    }
    EXPECT_EQ(CFileException(CFileException::fileNotFound).GetErrorMessage(), "the file was not found.")
        << "a nameless file still reads as a sentence";
}

TEST(CException, ReportErrorGoesThroughHook)
{
    g_reported.clear();
    AfxSetExceptionReportHook(RecordReport);
    CMemoryException memory;
    EXPECT_EQ(memory.ReportError(), 2);
    AfxSetExceptionReportHook(nullptr);
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0], "Out of memory.");
    // Without a hook the report is a message box of the user-interface service.
    ScopedScriptedUI ui;
    ui.Answer(IDOK);
    EXPECT_EQ(CNotSupportedException().ReportError(), IDOK);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"An unsupported operation was attempted."});
}

TEST(CFileException, MapsSystemErrorsToCauses)
{
    struct Case
    {
        int error;
        LONG osError;
        int cause;
    };
    const Case cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ENOTDIR, ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {EACCES, ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ENOSPC, ERROR_DISK_FULL, CFileException::diskFull},
        {EBADF, ERROR_INVALID_HANDLE, CFileException::invalidFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(CFileException::ErrnoToOsError(c.error), c.osError);
        EXPECT_EQ(CFileException::ErrnoToException(c.error), c.cause);
    }
    EXPECT_EQ(CFileException::OsErrorToException(ERROR_SHARING_VIOLATION), CFileException::sharingViolation);
    EXPECT_EQ(CFileException::OsErrorToException(ERROR_LOCK_VIOLATION), CFileException::lockViolation);
    // A code with no cause of its own falls back to the generic one.
    EXPECT_EQ(CFileException::OsErrorToException(12345), CFileException::genericException);
}
