/*
 * Checks folder locks that follow the Windows access and share modes, first between lockers of one
 * process and then between processes. Each test works in a temporary folder of its own. The tests
 * across processes fork a child that makes its own locker on the same path, and they judge it by
 * its exit code or by a byte sent through a pipe. The order of locking, asking and unlocking
 * matters throughout, since each expectation depends on what is held at that moment.
 */
#include "siblings/sorvik/DirectoryLocker.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Runs check in a child process and returns its exit code (0 for true, 1 for false).
int InChild(const std::function<bool()>& check)
{
    const pid_t child = fork();
    // The child leaves through _exit, so it runs neither the destructors of the objects copied
    // from the parent, such as the temporary folder, nor the rest of the test run.
    if (child == 0)
        _exit(check() ? 0 : 1);
    int status = -1;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code; -1 keeps it apart from both answers of check.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(CDirectoryLocker, SharedLocksAgreeAndAnExclusiveOneDoesNot)
{
    ScopedTempFolder folder;
    CDirectoryLocker first;
    CDirectoryLocker second;
    CDirectoryLocker exclusive;
    ASSERT_TRUE(first.Lock(folder.String().c_str(), GENERIC_READ, kShareAll));
    EXPECT_TRUE(second.Lock(folder.String().c_str(), GENERIC_READ, kShareAll));
    // Share mode 0 allows nobody else in, so two shared holders are enough to refuse it.
    EXPECT_FALSE(exclusive.Lock(folder.String().c_str(), GENERIC_READ | GENERIC_WRITE, 0));
    EXPECT_EQ(exclusive.GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CDirectoryLocker::IsFolderLocked(folder.String().c_str()));

    first.UnLock();
    second.UnLock();
    // The folder is free only after both holders have let go; either one alone would keep it
    // locked.
    EXPECT_FALSE(CDirectoryLocker::IsFolderLocked(folder.String().c_str()));
    // Exclusiveness comes from share mode 0 and not from write access: this lock only reads and
    // still keeps the next one out.
    EXPECT_TRUE(exclusive.Lock(folder.String().c_str(), GENERIC_READ, 0));
    EXPECT_FALSE(first.Lock(folder.String().c_str(), GENERIC_READ, kShareAll));
}

TEST(CDirectoryLocker, MissingFolderAndLockLifetime)
{
    ScopedTempFolder folder;
    CDirectoryLocker locker;
    EXPECT_FALSE(locker.Lock((folder / "missing").c_str()));
    EXPECT_EQ(locker.GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(locker.IsLocked());
    {
        CDirectoryLocker scoped;
        ASSERT_TRUE(scoped.Lock(folder.String().c_str()));
        EXPECT_EQ(scoped.GetFolder(), CString(folder.String()));
    }
    EXPECT_FALSE(CDirectoryLocker::IsFolderLocked(folder.String().c_str())) << "the destructor lets go";
}

TEST(CDirectoryLocker, AnotherProcessSeesTheLock)
{
    ScopedTempFolder folder;
    const std::string path = folder.String();
    CDirectoryLocker held;
    ASSERT_TRUE(held.Lock(path.c_str(), GENERIC_READ, kShareAll));

    EXPECT_EQ(InChild([&] {
                  CDirectoryLocker other;
                  // The child must both be refused and see the folder as locked, although it holds
                  // no lock itself.
                  return other.Lock(path.c_str(), GENERIC_READ, 0) == FALSE && CDirectoryLocker::IsFolderLocked(path.c_str());
              }),
              0)
        << "an exclusive lock of another process is refused";
    EXPECT_EQ(InChild([&] {
                  CDirectoryLocker other;
                  return other.Lock(path.c_str(), GENERIC_READ, kShareAll) == TRUE;
              }),
              0)
        << "a shared lock of another process is granted";

    held.UnLock();
    // The same locker is used again after UnLock, now with share mode 0.
    ASSERT_TRUE(held.Lock(path.c_str(), GENERIC_READ, 0));
    EXPECT_EQ(InChild([&] {
                  CDirectoryLocker other;
                  return other.Lock(path.c_str(), GENERIC_READ, kShareAll) == FALSE;
              }),
              0)
        << "nothing is granted beside an exclusive lock";
    held.UnLock();
}

TEST(CDirectoryLocker, LockOfAProcessEndsWithIt)
{
    ScopedTempFolder folder;
    const std::string path = folder.String();
    // One pipe tells the parent that the child has tried to lock, the other tells the child when
    // to end. Without them the checks would race with the child.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        CDirectoryLocker locker;
        const char ok = locker.Lock(path.c_str()) ? 'y' : 'n';
        (void)!write(toParent[1], &ok, 1);
        // This read blocks and so keeps the child, and with it the lock, alive while the parent
        // checks.
        char go;
        (void)!read(toChild[0], &go, 1);
        _exit(0); // the lock goes with the process, without any unlock
    }
    char ok = 0;
    ASSERT_EQ(read(toParent[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(CDirectoryLocker::IsFolderLocked(path.c_str()));
    CDirectoryLocker mine;
    EXPECT_FALSE(mine.Lock(path.c_str(), GENERIC_READ, 0));
    (void)!write(toChild[1], "g", 1);
    // The parent waits until the child is gone; asking earlier could still find the lock.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(CDirectoryLocker::IsFolderLocked(path.c_str()));
    // The locker that was refused above can be used for another try.
    EXPECT_TRUE(mine.Lock(path.c_str(), GENERIC_READ, 0));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}
