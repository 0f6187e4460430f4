/*
 * Tests small helpers for string lists, exception texts, temporary file names, message boxes and
 * COM errors, and the class that gathers running statistics. Two converters turn literals into
 * string lists and lists into vectors, so that results can be compared whole. The temporary file
 * test redirects TMPDIR to its own folder, and the message tests read back what a scripted user
 * interface was asked to show.
 */
#include "frame/Utilities.h"

#include "frame/ORVStatistics.h"
#include "platform/com/ComError.h"
#include "platform/win/UIService.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CStringList List(std::initializer_list<const char*> texts)
{
    CStringList list;
    for (const char* text : texts)
        list.AddTail(text);
    return list;
}

std::vector<CString> Items(const CStringList& list)
{
    std::vector<CString> items;
    // GetNext returns the current string and moves the position on; the position becomes null
    // after the tail, which ends the loop. An empty list starts with null.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        items.push_back(list.GetNext(pos));
    return items;
}

// Makes the test's folder the temporary folder for the scope.
class ScopedTempDir
{
public:
    ScopedTempDir()
    {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old, m_hadOld = true;
        setenv("TMPDIR", m_folder.String().c_str(), 1);
    }
    // The variable is restored here in the body, before the folder member is destroyed, so TMPDIR
    // stops naming the folder first.
    ~ScopedTempDir()
    {
        if (m_hadOld)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const ScopedTempFolder& Folder() const { return m_folder; }

private:
    ScopedTempFolder m_folder;
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace

TEST(SubtractStringList, KeepsOrderAndDuplicatesComparingCase)
{
    // Starts with a stale entry to show that the result is replaced, not appended to.
    CStringList result = List({"left over"});
    // Both "a" entries stay in order, "b" is taken out, and "C" stays because "c" differs in case.
    SubtractStringList(List({"a", "b", "a", "C"}), List({"c", "b"}), result);
    EXPECT_EQ(Items(result), (std::vector<CString>{"a", "a", "C"}));
    SubtractStringList(List({"a"}), List({}), result);
    EXPECT_EQ(Items(result), (std::vector<CString>{"a"}));
    SubtractStringList(List({}), List({"a"}), result);
    EXPECT_TRUE(result.IsEmpty());
}

TEST(JoinStringList, SeparatorOnlyBetweenStrings)
{
    EXPECT_EQ(JoinStringList(List({"Wells"}), ", "), "Wells");
    EXPECT_EQ(JoinStringList(List({}), ", "), "");
    // Empty strings still count as items: "", "b" and "" are joined by two separators, which gives
    // ";b;".
    EXPECT_EQ(JoinStringList(List({"", "b", ""}), ";"), ";b;");
    EXPECT_EQ(JoinStringList(List({"a", "b", "c"}), ", "), "a, b, c");
}

TEST(GetExceptionText, TheExceptionsOwnMessageCut)
{
    EXPECT_EQ(GetExceptionText(nullptr), "");
    CFileException e(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, "/data/Layer.vsl");
    EXPECT_EQ(GetExceptionText(&e), e.GetErrorMessage());
    CFileException longName(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, std::string(400, 'x').c_str());
    // The file name alone has 400 characters, so the message has to be cut, and 254 characters are
    // left.
    EXPECT_EQ(GetExceptionText(&longName).GetLength(), 254);
}

TEST(MakeTempFileName, UnpredictableNamesAndAFileOnlyWhenAsked)
{
    ScopedTempDir temp;
    const CString folder = CString(temp.Folder().String()) + "/";

    const CString named = MakeTempFileName("", false);
    ASSERT_FALSE(named.IsEmpty());
    // Compares the folder, the slash and three letters of prefix; the rest of the name varies from
    // call to call.
    EXPECT_EQ(named.Left(folder.GetLength() + 3), folder + "orv") << "an empty prefix gives orv";
    // Without the flag the call gives a name but leaves no file behind.
    EXPECT_NE(access(named, F_OK), 0);
    EXPECT_NE(MakeTempFileName("", false), named) << "no fixed name anyone could take first";

    const CString made = MakeTempFileName("lyr", true);
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_EQ(made.Left(folder.GetLength() + 3), folder + "lyr");
    struct stat info{};
    ASSERT_EQ(stat(made, &info), 0);
    // The mask keeps the permission bits; 0600 lets the owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(MakeTempFileName("lyr", true), made);
}

TEST(SafeMessageBox, ShowsTextCaptionAndStyle)
{
    ScopedScriptedUI ui;
    ui.Answer(IDNO);
    EXPECT_EQ(SafeMessageBox("Replace the layer?", "Warning!", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "Replace the layer?");
    EXPECT_EQ(ui.Shown()[0].caption, "Warning!");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Question);
}

TEST(ShowComErrorMessage, MessageDescriptionAndSourceOnLines)
{
    ScopedScriptedUI ui;
    ShowComErrorMessage(_com_error(E_FAIL), "Renderer Setup");

    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    _bstr_t source("Faldrin.Renderer");
    _bstr_t description("The field does not exist.");
    create->SetSource(const_cast<LPOLESTR>(static_cast<const OLECHAR*>(source)));
    create->SetDescription(const_cast<LPOLESTR>(static_cast<const OLECHAR*>(description)));
    IErrorInfo* info = nullptr;
    // The queried interface holds its own reference, so the creating interface can be released
    // right away without losing the record.
    create->QueryInterface(IErrorInfo::Iid(), reinterpret_cast<void**>(&info));
    create->Release();
    const _com_error withRecord(E_INVALIDARG, info);
    ShowComErrorMessage(withRecord, "Renderer Setup");

    ASSERT_EQ(ui.Shown().size(), 2u);
    // An error without a record has an empty description and source, but their line breaks remain,
    // hence the two at the end.
    EXPECT_EQ(ui.Shown()[0].text, CString(_com_error(E_FAIL).ErrorMessage()) + "\n\n");
    EXPECT_EQ(ui.Shown()[0].caption, "Renderer Setup");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(ui.Shown()[1].text,
              CString(withRecord.ErrorMessage()) + "\nThe field does not exist.\nFaldrin.Renderer");
}

TEST(CORVStatistics, EmptyUntilTheFirstValueSetsBothBounds)
{
    CORVStatistics statistics;
    EXPECT_EQ(statistics.GetCount(), 0);
    // The minimum starts at the largest double and the maximum at the lowest, so the first value
    // added replaces both. GetMean gives 0 rather than dividing by a count of zero.
    EXPECT_EQ(statistics.GetMinimum(), 1.7976931348623157e308);
    EXPECT_EQ(statistics.GetMaximum(), -1.7976931348623157e308);
    EXPECT_EQ(statistics.GetSum(), 0.0);
    EXPECT_EQ(statistics.GetMean(), 0.0);
    EXPECT_EQ(statistics.GetStdDeviation(), 0.0);

    statistics.AddValue(5.0);
    EXPECT_EQ(statistics.GetMinimum(), 5.0);
    EXPECT_EQ(statistics.GetMaximum(), 5.0);
    statistics.AddValue(-2.0);
    statistics.AddValue(std::nan(""));
    statistics.AddValue(7.0);
    EXPECT_EQ(statistics.GetMinimum(), -2.0) << "a NaN changes neither bound";
    EXPECT_EQ(statistics.GetMaximum(), 7.0);
    // The values 5, -2, NaN and 7 make four: the NaN is counted although it moves no bound.
    EXPECT_EQ(statistics.GetCount(), 4);

    statistics.Reset();
    EXPECT_TRUE(statistics.IsEmpty());
    EXPECT_EQ(statistics.GetMaximum(), -1.7976931348623157e308);
}
