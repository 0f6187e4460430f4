// Tests of directory search, temporary names, folder operations, names, environment and the
// address opener.
#include "platform/win/Shell.h"

#include "platform/win/LastError.h"
#include "platform/win/Window.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <set>

namespace fs = std::filesystem;

namespace {

// Runs the shell-style calls against real files in a temporary folder made for each test that
// needs one, and checks the returned values, the reported last error and what is left on disk.
// FindAll turns a search into a list of names that can be compared whole, while ScopedDataHome
// keeps deleted folders inside the test's own tree. Message boxes go to a scripted UI, so a test
// can queue an answer beforehand and count what was shown afterwards. The address and document
// openers outlive a single call, so their tests clear them at the start and again before the
// captured list goes away.
std::vector<std::string> FindAll(const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFile(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // The first entry is already in data when the search opens, so it is stored before the search
    // advances; testing FindNextFile first would lose it.
    do
        names.push_back(data.cFileName);
    while (FindNextFile(search, &data));
    FindClose(search);
    return names;
}

/// Points the trash at a folder of the test, and puts the old value back.
struct ScopedDataHome
{
    explicit ScopedDataHome(const std::string& path)
    {
        // The value is copied because the pointer from getenv may not survive the setenv below.
        // The had flag keeps a variable that was unset apart from one that was set to an empty
        // string.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            saved = old, had = true;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    // A variable that did not exist before is removed rather than set to empty, so later code sees
    // the same environment as before.
    ~ScopedDataHome() { had ? setenv("XDG_DATA_HOME", saved.c_str(), 1) : unsetenv("XDG_DATA_HOME"); }
    std::string saved;
    bool had = false;
};

} // namespace

TEST(TempNames, AreNeverRepeatedAndTakenWhenMade)
{
    ScopedTempFolder folder;
    std::set<std::string> names;
    char buffer[MAX_PATH];
    for (int i = 0; i < 300; ++i) {
        ASSERT_NE(GetTempFileName(folder.String().c_str(), "orv", 0, buffer), 0u);
        // The files stay in the folder through the loop, so each round must avoid the names of all
        // earlier ones; insert reports false on a duplicate.
        ASSERT_TRUE(names.insert(buffer).second) << "repeated: " << buffer;
        struct stat info{};
        ASSERT_EQ(::stat(buffer, &info), 0) << "unique 0 makes the file";
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The set is sorted, so this is the lowest name and not the first one made. Searching
    // backwards from position 0 can only match at the start, which makes rfind a prefix test.
    const std::string first = *names.begin();
    EXPECT_EQ(fs::path(first).filename().string().rfind("orv", 0), 0u);
    EXPECT_EQ(fs::path(first).extension(), ".tmp");

    ASSERT_NE(GetTempFileName(folder.String().c_str(), "orv", 1, buffer), 0u);
    EXPECT_FALSE(fs::exists(buffer)) << "a non-zero unique number gives a name only";
    EXPECT_TRUE(names.insert(buffer).second);

    std::set<std::string> folders;
    for (int i = 0; i < 50; ++i) {
        const CString made = MakeUniqueTempFolder(folder.String().c_str(), "orv");
        ASSERT_FALSE(made.IsEmpty());
        EXPECT_TRUE(fs::is_directory(made.GetString()));
        EXPECT_TRUE(folders.insert(made.str()).second);
    }
    EXPECT_EQ(GetTempFileName((folder / "missing").c_str(), "orv", 0, buffer), 0u);

    char tempPath[MAX_PATH];
    const DWORD length = GetTempPath(sizeof(tempPath), tempPath);
    ASSERT_GT(length, 0u);
    // The length leaves out the NUL, so length - 1 is the last character. The assertion above must
    // stop the test on 0, since the unsigned subtraction would wrap to a huge index.
    EXPECT_EQ(tempPath[length - 1], '/');
}

TEST(MatchesWildcard, FollowsTheSystemsRules)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.vsl", "Layer.vsl", true},   {"*.vsl", "LAYER.VSL", true}, {"*.vsl", "Layer.vsl.bak", false},
        {"*.shp", "a.shp", true},       {"L?yer.*", "Layer.vsl", true}, {"L?yer.*", "Lyer.vsl", false},
        {"*", "anything", true},        {"*.*", "a.b", true},          {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},     {"", "", true},                {"?", "", false},
    };
    // In "a*b*c" against "axxbyyc" the stars take "xx" and "yy"; without the last "c" nothing is
    // left to match the final letter. A question mark must use up one character: in "Lyer.vsl" it
    // takes the "y", and the pattern's own "y" then meets "e".
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FindFirstFile, WalksAFolderWithAWildcard)
{
    ScopedTempFolder folder;
    folder.WriteFile("Layer.vsl", "12345");
    folder.WriteFile("a.shp", "");
    folder.WriteFile("b.SHP", "");
    folder.WriteFile("README", "");
    fs::create_directory(folder.Path() / "sub.d");

    EXPECT_EQ(FindAll(folder / "*.shp"), (std::vector<std::string>{"a.shp", "b.SHP"}));
    // The comparison also fixes the order: the dot entries come first and capitals sort before
    // small letters, as in byte order.
    EXPECT_EQ(FindAll(folder / "*.*"),
              (std::vector<std::string>{".", "..", "Layer.vsl", "README", "a.shp", "b.SHP", "sub.d"}))
        << "\"*.*\" also matches names without a dot";

    std::string backslashed = folder / "*.vsl";
    // Patterns may arrive with backslashes as separators, so the same folder must be found through
    // them.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFile(backslashed.c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "Layer.vsl");
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only one name matches, so the second step fails; the last error tells a normal end of the
    // list from a real failure.
    EXPECT_FALSE(FindNextFile(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(search);

    EXPECT_TRUE(FindAll(folder / "sub.*").size() == 1);
    EXPECT_NE(GetFileAttributes((folder / "sub.d").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // Two failures share one return value and differ only in the last error: a folder without a
    // match here, a folder that does not exist below.
    EXPECT_EQ(FindFirstFile((folder / "*.prm").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile((folder / "missing/*.vsl").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(RunFileOperation, CopiesMovesAndDeletesFolders)
{
    ScopedTempFolder folder;
    ScopedDataHome dataHome(folder / "data");
    ScopedScriptedUI ui;
    folder.WriteFile("src/Layer.vsl", "layer");
    folder.WriteFile("src/Sheets/a.shp", "shape");

    // Copy of the folder's entries into a destination that does not exist yet.
    FileOperationResult copied = RunFileOperation(
        FO_COPY, {CString((folder / "src/Layer.vsl").c_str()), CString((folder / "src/Sheets").c_str())},
        CString((folder / "copy").c_str()), FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR);
    ASSERT_EQ(copied.code, 0) << copied.errorText.GetString();
    // Each source lands under the destination by its own last name, so src/Sheets becomes
    // copy/Sheets together with its contents.
    EXPECT_TRUE(fs::exists(folder.Path() / "copy/Layer.vsl"));
    EXPECT_TRUE(fs::exists(folder.Path() / "copy/Sheets/a.shp"));
    EXPECT_TRUE(fs::exists(folder.Path() / "src/Layer.vsl"));

    // One folder onto a path that does not exist becomes that path.
    FileOperationResult moved = RunFileOperation(FO_MOVE, {CString((folder / "copy").c_str())},
                                                 CString((folder / "moved").c_str()), FOF_NOCONFIRMMKDIR);
    ASSERT_EQ(moved.code, 0) << moved.errorText.GetString();
    // The source's name is not added here: the result is moved/Sheets and not moved/copy/Sheets,
    // because the destination did not exist.
    EXPECT_TRUE(fs::exists(folder.Path() / "moved/Sheets/a.shp"));
    EXPECT_FALSE(fs::exists(folder.Path() / "copy"));

    // Deleting with undo moves the folder to the trash instead of losing it.
    FileOperationResult trashed = RunFileOperation(FO_DELETE, {CString((folder / "moved").c_str())}, CString(),
                                                   FOF_SILENT | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_NOCONFIRMATION);
    ASSERT_EQ(trashed.code, 0) << trashed.errorText.GetString();
    EXPECT_FALSE(fs::exists(folder.Path() / "moved"));
    // The trash keeps two entries under one name: the folder itself in files, and a .trashinfo
    // record in info.
    EXPECT_TRUE(fs::exists(folder.Path() / "data/Trash/files/moved/Sheets/a.shp"));
    EXPECT_TRUE(fs::exists(folder.Path() / "data/Trash/info/moved.trashinfo"));
    EXPECT_TRUE(ui.Shown().empty()) << "no question was asked with the flags given";
}

TEST(RunFileOperation, AsksBeforeDeletingAndStopsOnNo)
{
    ScopedTempFolder folder;
    ScopedScriptedUI ui;
    // The answer must be queued first, because the question is asked and answered inside the call.
    ui.Answer(IDNO);
    folder.WriteFile("layer/Layer.vsl", "x");

    // With no flags the user is asked, and without FOF_ALLOWUNDO the wording speaks of a permanent
    // deletion.
    FileOperationResult result = RunFileOperation(FO_DELETE, {CString((folder / "layer").c_str())}, CString(), 0);
    EXPECT_TRUE(result.aborted);
    // A refusal also gives a non-zero code, so a caller that checks only the code does not take it
    // for success.
    EXPECT_EQ(result.code, static_cast<int>(ERROR_CANCELLED));
    EXPECT_TRUE(fs::exists(folder.Path() / "layer/Layer.vsl"));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_NE(ui.Shown()[0].text.Find("permanently delete"), -1);
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Question);
}

TEST(RunFileOperation, ReportsFailuresAsTextNamingThePath)
{
    ScopedTempFolder folder;
    ScopedScriptedUI ui;
    folder.WriteFile("src/a.txt", "a");
    const std::string missing = folder / "nothing-here";

    FileOperationResult result = RunFileOperation(FO_COPY, {CString(missing.c_str())}, CString((folder / "dst").c_str()),
                                                  FOF_NOCONFIRMATION);
    EXPECT_EQ(result.code, static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(result.errorText.Find(missing.c_str()), -1);
    EXPECT_TRUE(ui.Shown().empty()) << "the operation itself shows nothing";

    result = RunFileOperation(FO_COPY, {CString((folder / "src").c_str())}, CString((folder / "src/inner").c_str()),
                              FOF_NOCONFIRMATION);
    EXPECT_NE(result.code, 0) << "a folder cannot be copied into itself";

    // The system-shaped call shows the error unless told not to.
    const std::string from = missing + std::string(1, '\0');
    SHFILEOPSTRUCTA op;
    op.wFunc = FO_DELETE;
    // pFrom is a list of NUL-terminated paths closed by one more NUL. The NUL appended to the
    // string and the one c_str() supplies make up that pair.
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI;
    EXPECT_NE(SHFileOperation(&op), 0);
    EXPECT_TRUE(ui.Shown().empty());
    op.fFlags = FOF_NOCONFIRMATION;
    EXPECT_NE(SHFileOperation(&op), 0);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Error Deleting File or Folder");
}

TEST(GetDiskFreeSpaceEx, ReportsTheFileSystemOfAPath)
{
    ScopedTempFolder folder;
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceEx(folder.String().c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, total.QuadPart);
    // The space available to the caller may be less than the free space, since a file system can
    // hold blocks in reserve.
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceEx((folder / "no/such/folder").c_str(), &available, nullptr, nullptr));
}

TEST(GetUserName, FillsTheBufferOrTellsTheSizeNeeded)
{
    const CString user = AfxGetUserName();
    ASSERT_FALSE(user.IsEmpty());
    char small[1];
    // The size goes in as the capacity and comes out as the count needed. One byte holds only the
    // NUL, so a name that is not empty cannot fit.
    DWORD size = sizeof(small);
    EXPECT_FALSE(GetUserName(small, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, static_cast<DWORD>(user.GetLength() + 1));
    char name[64];
    // The failed call overwrote size with the length needed, so it must be set to the real
    // capacity again.
    size = sizeof(name);
    ASSERT_TRUE(GetUserName(name, &size));
    EXPECT_EQ(user, name);
    EXPECT_EQ(size, static_cast<DWORD>(user.GetLength() + 1)) << "the count includes the NUL";

    char machine[256];
    size = sizeof(machine);
    ASSERT_TRUE(GetComputerName(machine, &size));
    // Unlike the user name's count, this one leaves out the NUL: "box" would give 3, where a user
    // "ada" gives 4.
    EXPECT_EQ(size, std::strlen(machine));
    EXPECT_EQ(AfxGetComputerName(), machine);
}

TEST(GetEnvironmentVariable, ReadsSetsAndRemoves)
{
    ASSERT_TRUE(SetEnvironmentVariable("ORV_EDIT_XML_PARAMS", "1"));
    char value[8];
    EXPECT_EQ(GetEnvironmentVariable("ORV_EDIT_XML_PARAMS", value, sizeof(value)), 1u);
    EXPECT_STREQ(value, "1");
    ASSERT_TRUE(SetEnvironmentVariable("ORV_EDIT_XML_PARAMS", "longer text"));
    // The text has 11 characters and needs 12 with its NUL, more than the 8 available. On success
    // the result leaves out the NUL, as with the 1 above, so a result larger than the buffer means
    // it did not fit.
    EXPECT_EQ(GetEnvironmentVariable("ORV_EDIT_XML_PARAMS", value, sizeof(value)), 12u) << "the size needed";
    CString text;
    EXPECT_TRUE(AfxGetEnvironmentVariable("ORV_EDIT_XML_PARAMS", text));
    EXPECT_EQ(text, "longer text");
    ASSERT_TRUE(SetEnvironmentVariable("ORV_EDIT_XML_PARAMS", nullptr));
    EXPECT_EQ(GetEnvironmentVariable("ORV_EDIT_XML_PARAMS", value, sizeof(value)), 0u);
    // A result of 0 could also stand for an empty value; the last error shows that the variable is
    // gone.
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_FALSE(AfxGetEnvironmentVariable("ORV_EDIT_XML_PARAMS", text));
}

TEST(ShellExecute, OpensOnlyWebAddressesAndOnlyWhenEnabled)
{
    std::vector<std::string> opened;
    // The returned handle is really a number: above 32 means success, and lower values are error
    // codes.
    const auto code = [](HINSTANCE h) { return reinterpret_cast<INT_PTR>(h); };

    AfxSetAddressOpener(nullptr);
    EXPECT_EQ(code(ShellExecute(nullptr, "open", "https://example.com/", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED)
        << "off unless a host enables it";

    AfxSetAddressOpener([&](const CString& address) {
        opened.push_back(address.str());
        return true;
    });
    EXPECT_GT(code(ShellExecute(nullptr, "open", "https://example.com/wells?id=7&n=A B", nullptr, nullptr,
                                SW_SHOWNORMAL)),
              32);
    // A missing verb counts as "open". The scheme is lowered, the quotes become %22, and the
    // existing %20 stays as it is instead of turning into %2520.
    EXPECT_GT(code(ShellExecute(nullptr, nullptr, "HTTP://host/a%20b/\"q\"", nullptr, nullptr, SW_SHOWNORMAL)), 32);
    for (const char* refused : {"", "file:///etc/passwd", "javascript:alert(1)", "https://", "notepad.exe",
                                "http://bad host/", "; rm -rf /"})
        EXPECT_EQ(code(ShellExecute(nullptr, "open", refused, nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_NOASSOC)
            << refused;
    // The address was accepted above with "open", so here it is the verb that is refused.
    EXPECT_EQ(code(ShellExecute(nullptr, "print", "https://example.com/", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
    AfxSetAddressOpener(nullptr);

    // Two entries show that the refused calls never reached the opener, which would have recorded
    // them.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/wells?id=7&n=A%20B", "http://host/a%20b/%22q%22"}));
}

TEST(ShellOpenDocument, HandsAnExistingFileAsOneAbsolutePathOnlyWhenEnabled)
{
    ScopedTempFolder folder;
    // The spaces and the semicolon in the name show that the path reaches the opener whole,
    // neither split nor altered.
    const std::string file = folder / "list; rm -rf x.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is opened below.
    std::ofstream(file) << "list";
    const auto code = [](HINSTANCE h) { return reinterpret_cast<INT_PTR>(h); };

    AfxSetDocumentOpener(nullptr);
    EXPECT_EQ(code(ShellOpenDocument(nullptr, file.c_str(), SW_SHOWNORMAL)), SE_ERR_ACCESSDENIED);

    std::vector<std::string> opened;
    AfxSetDocumentOpener([&](const CString& path) {
        opened.push_back(path.str());
        return true;
    });
    EXPECT_GT(code(ShellOpenDocument(nullptr, file.c_str(), SW_SHOWNORMAL)), 32);
    EXPECT_EQ(code(ShellOpenDocument(nullptr, (folder / "missing.txt").c_str(), SW_SHOWNORMAL)), SE_ERR_FNF);
    EXPECT_EQ(code(ShellOpenDocument(nullptr, folder.String().c_str(), SW_SHOWNORMAL)), SE_ERR_FNF)
        << "folders are not documents";
    AfxSetDocumentOpener([](const CString&) { return false; });
    // An opener that returns false gives the same code as a missing file, so the caller cannot
    // tell the two apart.
    EXPECT_EQ(code(ShellOpenDocument(nullptr, file.c_str(), SW_SHOWNORMAL)), SE_ERR_FNF);
    AfxSetDocumentOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{file});
}
