/*
 * Opens, reads, writes, renames and removes real files in temporary folders, and checks the
 * results and the causes of refusals. The first tests weigh an open against one held by the same
 * process or, through forked children, by another. Children answer by exit status or pipe, because
 * a failed assertion inside them would not reach the test. Failures come as a false result with a
 * filled CFileException or as a thrown pointer, which FileCause turns into a number.
 */
#include "platform/mfc/File.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads in binary so that CR LF pairs stay as they are on disk. A file that can't be opened gives
// an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens in a forked child; its exit status says how the open went:
// 0 opened, 1 sharing violation with ERROR_SHARING_VIOLATION, 2 any other failure.
int OpenInChild(const std::string& path, UINT flags)
{
    pid_t pid = fork();
    if (pid == 0) {
        CFile file;
        CFileException error;
        int status = 0;
        if (!file.Open(path.c_str(), flags, &error)) {
            status = (error.m_cause == CFileException::sharingViolation &&
                      error.m_lOsError == static_cast<LONG>(ERROR_SHARING_VIOLATION))
                         ? 1
                         : 2;
        }
        // _exit ends the child at once, so it doesn't run on into the remaining tests or flush
        // output buffers copied from the parent. The destructor of file is skipped too; the system
        // closes the descriptor.
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 3 marks a child that did not exit normally, such as one killed by a signal, apart from the
    // statuses 0 to 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// Runs fn, which must throw a CFileException; returns its cause (-1 when none was thrown).
template <class Fn>
int FileCause(Fn fn, LONG* osError = nullptr)
{
    try {
        fn();
    } catch (CFileException* e) {
        int cause = e->m_cause;
        if (osError)
            *osError = e->m_lOsError;
        e->Delete();
        return cause;
    }
    return -1;
}

} // namespace

// --- Share modes ----------------------------------------------------------------------------

TEST(CFile, ShareModesDecideSecondOpenInSameProcess)
{
    ScopedTempFolder dir;
    const std::string path = dir.WriteFile("Layer.vsl", "data");
    struct Case
    {
        const char* name;
        UINT first;
        UINT second;
        bool secondOpens;
    };
    using F = CFile;
    // Sharing is tested both ways: what the first open denies against what the second wants to do,
    // and what the first can do against what the second denies. In "writer refuses an open denying
    // write" the first denies nothing, yet it holds write access, which the second forbids, so the
    // second fails.
    const Case cases[] = {
        {"deny-write refuses a writer", F::modeRead | F::shareDenyWrite, F::modeWrite | F::shareDenyNone, false},
        {"deny-write admits a reader", F::modeRead | F::shareDenyWrite, F::modeRead | F::shareDenyNone, true},
        {"deny-write admits another deny-write reader", F::modeRead | F::shareDenyWrite, F::modeRead | F::shareDenyWrite, true},
        {"exclusive refuses a reader", F::modeRead | F::shareExclusive, F::modeRead | F::shareDenyNone, false},
        {"compatibility mode is exclusive", F::modeRead, F::modeRead | F::shareDenyNone, false},
        {"reader refuses an open denying read", F::modeRead | F::shareDenyNone, F::modeWrite | F::shareDenyRead, false},
        {"writer refuses an open denying write", F::modeWrite | F::shareDenyNone, F::modeRead | F::shareDenyWrite, false},
        {"deny-none opens coexist", F::modeReadWrite | F::shareDenyNone, F::modeReadWrite | F::shareDenyNone, true},
        {"deny-read admits a writer", F::modeRead | F::shareDenyRead, F::modeWrite | F::shareDenyNone, true},
        {"exclusive check refuses while a reader is in", F::modeRead | F::shareDenyNone, F::modeWrite | F::shareExclusive | F::modeNoTruncate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFile first;
        ASSERT_TRUE(first.Open(path.c_str(), c.first));
        CFile second;
        CFileException error;
        EXPECT_EQ(second.Open(path.c_str(), c.second, &error), c.secondOpens ? TRUE : FALSE);
        if (!c.secondOpens) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
            EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_SHARING_VIOLATION));
            EXPECT_EQ(error.m_strFileName, CString(path));
        }
    }
    EXPECT_EQ(ReadAll(path), "data") << "no refused open truncated the file";
}

TEST(CFile, DenyWriteRefusesWriterInAnotherProcess)
{
    ScopedTempFolder dir;
    const std::string path = dir.WriteFile("Layer.vsl", "data");
    {
        CFile reader(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        EXPECT_EQ(OpenInChild(path, CFile::modeWrite | CFile::shareDenyNone), 1);
        // modeCreate would empty the file. The check for "data" at the end shows that the refusal
        // comes before any truncation.
        EXPECT_EQ(OpenInChild(path, CFile::modeReadWrite | CFile::modeCreate | CFile::shareDenyNone), 1);
        EXPECT_EQ(OpenInChild(path, CFile::modeRead | CFile::shareDenyNone), 0);
        EXPECT_EQ(OpenInChild(path, CFile::modeRead | CFile::shareDenyWrite), 0);
    }
    EXPECT_EQ(OpenInChild(path, CFile::modeWrite | CFile::shareDenyNone), 0) << "closing lets the writer in";
    EXPECT_EQ(ReadAll(path), "data");
}

TEST(CFile, ExclusiveOpenRefusesEveryOpenOfAnotherProcess)
{
    ScopedTempFolder dir;
    const std::string path = dir.WriteFile("Layer.vsl", "data");
    CFile owner(path.c_str(), CFile::modeWrite | CFile::shareExclusive | CFile::modeNoTruncate);
    EXPECT_EQ(OpenInChild(path, CFile::modeRead | CFile::shareDenyNone), 1);
    EXPECT_EQ(OpenInChild(path, CFile::modeWrite | CFile::shareDenyNone), 1);

    // And the other way round: a reader in a child blocks our exclusive open.
    owner.Close();
    // Two pipes keep the processes in step: a byte on toParent says the child has the file open,
    // and a byte on toChild lets the child end and so release it.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        CFile reader(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        char ch = 'r';
        (void)!write(toParent[1], &ch, 1);
        (void)!read(toChild[0], &ch, 1); // holds the file until the parent has tried
        _exit(0);
    }
    char ch = 0;
    // Blocks until the child holds the file; an earlier attempt could succeed, and the test would
    // depend on timing.
    ASSERT_EQ(read(toParent[0], &ch, 1), 1);
    CFile exclusive;
    CFileException error;
    EXPECT_FALSE(exclusive.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    // Leaves the object closed after the refusal, ready for the second Open below.
    exclusive.Abort();
    ch = 'x';
    ASSERT_EQ(write(toChild[1], &ch, 1), 1);
    int status = 0;
    // Once the child has ended its descriptors are closed, so the last open can't meet a leftover
    // hold.
    waitpid(pid, &status, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
    EXPECT_TRUE(exclusive.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive));
}

TEST(CFile, RemoveAndRenameRefuseOpenFiles)
{
    ScopedTempFolder dir;
    const std::string path = dir.WriteFile("Layer.vsl", "data");
    const std::string other = dir.WriteFile("Other.vsl", "x");
    {
        // Even an open that denies nothing blocks Remove and Rename. POSIX itself lets an open
        // file be unlinked or renamed, so the refusal has to come from CFile.
        CFile open(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        LONG osError = 0;
        EXPECT_EQ(FileCause([&] { CFile::Remove(path.c_str()); }, &osError), CFileException::sharingViolation);
        EXPECT_EQ(osError, static_cast<LONG>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(FileCause([&] { CFile::Rename(path.c_str(), (dir / "New.vsl").c_str()); }),
                  CFileException::sharingViolation);
    }
    // The file is closed now, so the failure is about the target. POSIX rename would replace it
    // silently, so CFile has to refuse by itself.
    EXPECT_EQ(FileCause([&] { CFile::Rename(path.c_str(), other.c_str()); }), CFileException::accessDenied)
        << "a rename never replaces an existing file";
    CFile::Rename(path.c_str(), (dir / "New.vsl").c_str());
    EXPECT_FALSE(fs::exists(path));
    CFile::Remove((dir / "New.vsl").c_str());
    EXPECT_FALSE(fs::exists((dir / "New.vsl")));
    EXPECT_EQ(FileCause([&] { CFile::Remove((dir / "New.vsl").c_str()); }), CFileException::fileNotFound);
}

// --- Opening, reading, writing ---------------------------------------------------------------

TEST(CFile, OpenFailuresGiveCauseAndOsError)
{
    ScopedTempFolder dir;
    const std::string readOnly = dir.WriteFile("ReadOnly.shp", "x");
    chmod(readOnly.c_str(), 0444);
    struct Case
    {
        std::string path;
        UINT flags;
        int cause;
        DWORD osError;
    };
    // A missing file and a missing folder both give ENOENT on POSIX, yet they must map to
    // different causes. The path made with "" is the folder itself, which POSIX would open for
    // reading, so CFile has to turn it down.
    const Case cases[] = {
        {(dir / "missing.vsl"), CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {(dir / "nofolder/x.vsl"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {(dir / ""), CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
        {readOnly, CFile::modeWrite | CFile::shareDenyNone, CFileException::accessDenied, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(error.m_lOsError, static_cast<LONG>(c.osError));
        EXPECT_FALSE(file.IsOpen());
    }
    // The constructor form throws.
    EXPECT_EQ(FileCause([&] { CFile f((dir / "missing.vsl").c_str(), CFile::modeRead); }), CFileException::fileNotFound);
}

TEST(CFile, ReadWriteSeekAndLength)
{
    ScopedTempFolder dir;
    const std::string path = dir.WriteFile("data.bin", "old content that is long");
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
    EXPECT_EQ(file.GetLength(), 0u) << "modeCreate truncates";
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetPosition(), 11u);
    // 5 back from the end at 11 gives 6, the 'w' of "world". The 16-byte read then returns the 5
    // bytes that are left, and the next one returns 0 rather than an error.
    EXPECT_EQ(file.Seek(-5, CFile::end), 6u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    file.SetLength(5);
    EXPECT_EQ(file.SeekToEnd(), 5u);
    EXPECT_EQ(FileCause([&] { file.Seek(-1, CFile::begin); }), CFileException::badSeek);
    EXPECT_EQ(file.GetFileName(), "data.bin");
    EXPECT_EQ(file.GetFileTitle(), "data");
    EXPECT_EQ(file.GetFilePath(), CString(path));
    file.Close();
    EXPECT_EQ(ReadAll(path), "hello");

    // modeCreate together with modeNoTruncate makes a missing file but keeps an existing one, so
    // the 5 bytes of "hello" remain.
    CFile keep(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::shareExclusive);
    EXPECT_EQ(keep.GetLength(), 5u) << "modeNoTruncate keeps the content";
}

TEST(CFile, GetStatusReportsSizeTimeAndReadOnlyFromModeBits)
{
    ScopedTempFolder dir;
    const std::string path = dir.WriteFile("grid.dat", "12345");
    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), status));
    EXPECT_EQ(status.m_size, 5u);
    EXPECT_FALSE(status.m_attribute & CFile::readOnly);
    EXPECT_STREQ(status.m_szFullName, path.c_str());
    struct stat st{};
    stat(path.c_str(), &st);
    EXPECT_EQ(status.m_mtime.GetTime(), st.st_mtim.tv_sec);

    chmod(path.c_str(), 0444);
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), status));
    EXPECT_TRUE(status.m_attribute & CFile::readOnly);
    // POSIX unlink looks at the folder's rights and not at the file's mode, so CFile has to check
    // the read-only state itself to refuse this.
    EXPECT_EQ(FileCause([&] { CFile::Remove(path.c_str()); }), CFileException::accessDenied);

    ASSERT_TRUE(CFile::GetStatus((dir / "").c_str(), status));
    EXPECT_TRUE(status.m_attribute & CFile::directory);
    EXPECT_FALSE(CFile::GetStatus((dir / "missing").c_str(), status));
}

// --- CStdioFile ------------------------------------------------------------------------------

TEST(CStdioFile, TextModeWritesCrLfAndReadsLines)
{
    ScopedTempFolder dir;
    const std::string path = (dir / "export.txt");
    {
        // typeText writes \n as CR LF. The end of the block closes the file before ReadAll, so
        // that buffered output is on disk.
        CStdioFile out(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        out.WriteString("LINE,1\n");
        out.WriteString("LINE,2\n");
        out.WriteString("no end");
    }
    EXPECT_EQ(ReadAll(path), "LINE,1\r\nLINE,2\r\nno end");

    CStdioFile in(path.c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeText);
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "LINE,1");
    char buffer[32];
    // The CString form drops the line end, while the buffer form keeps it as a single \n, although
    // the file holds CR LF.
    ASSERT_NE(in.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "LINE,2\n");
    // A last line without a line end still counts as a line; the read after it reports the end.
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "no end");
    EXPECT_FALSE(in.ReadString(line));
    EXPECT_EQ(in.ReadString(buffer, sizeof buffer), nullptr);
}

TEST(CStdioFile, BinaryModeKeepsBytesAndSharesLikeCFile)
{
    ScopedTempFolder dir;
    const std::string path = (dir / "raw.txt");
    CStdioFile out(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary | CFile::shareDenyWrite);
    out.WriteString("a\nb\r\n");
    EXPECT_EQ(out.GetLength(), 5u);
    CFile writer;
    CFileException error;
    EXPECT_FALSE(writer.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyNone, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    out.Close();
    EXPECT_EQ(ReadAll(path), "a\nb\r\n");
    EXPECT_TRUE(writer.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyNone));
}

// --- CMemFile --------------------------------------------------------------------------------

TEST(CMemFile, GrowsSeeksAndDetaches)
{
    CMemFile file(4);
    file.Write("abcdef", 6);
    // Writing one byte at position 10 makes the length 11 and leaves bytes 6 to 9 as a gap. The
    // expected text is given its length, since the zeros would otherwise end it.
    file.Seek(10, CFile::begin);
    file.Write("z", 1);
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), 11), std::string("abcdef\0\0\0\0z", 11))
        << "a gap left by a seek reads as zeros";
    file.SeekToBegin();
    char buffer[4] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "abc");
    // Detach hands the block to the caller and leaves the file empty. The block is released with
    // free, so CMemFile must get it from the malloc family.
    BYTE* bytes = file.Detach();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(bytes[0], 'a');
    std::free(bytes);
}

TEST(CMemFile, AttachedFixedBufferReadsItsContentAndCannotGrow)
{
    BYTE block[4] = {'w', 'e', 'l', 'l'};
    // With no growth step given, the block counts as 4 bytes of content at once and can't be
    // enlarged.
    CMemFile file(block, sizeof block);
    EXPECT_EQ(file.GetLength(), 4u);
    char buffer[5] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_STREQ(buffer, "well");
    file.SeekToBegin();
    file.Write("W", 1);
    EXPECT_EQ(block[0], 'W');
    try {
        file.SeekToEnd();
        file.Write("more", 4);
        ADD_FAILURE() << "a fixed buffer grew";
    } catch (CMemoryException* e) {
        e->Delete();
    }
    // The same pointer comes back; the array lives on the test's stack and must not be freed.
    EXPECT_EQ(file.Detach(), block);
}
