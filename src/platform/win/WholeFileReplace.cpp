/*
 * Writes the new contents to a temporary file in the target's own folder, flushes it and renames
 * it over the target. A reader of the path therefore sees either the old file or the complete new
 * one. Each failure before the rename goes through one exit that removes the temporary file and
 * reports the error number.
 */
#include "platform/win/WholeFileReplace.h"

#include <cerrno>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside target, open for writing; -1 with errno set when none could be made.
int CreateBeside(const std::string& target, std::string& created)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    // The bounds are inclusive and sizeof counts the terminator: 63 - 2 = 61, the index of the
    // last of 62 characters.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = target + ".";
        for (int i = 0; i < 10; ++i)
            name += kLetters[pick(source)];
        name += ".tmp";
        // O_EXCL makes the call fail when the name exists, even as a link, so no file of another
        // owner is opened or cut short.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = name;
            return fd;
        }
        // Only a name already taken is worth another draw; other errors would come back each time.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool ReplaceFileWhole(const CString& target, const void* data, std::size_t size, int* errorNumber)
{
    const std::string path = target.GetString();
    std::string temporary;
    const int fd = CreateBeside(path, temporary);
    // The error comes in as an argument because unlink may change errno.
    auto fail = [&](int error) {
        if (errorNumber)
            *errorNumber = error;
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return false;
    };
    if (fd < 0)
        return fail(errno);

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t done = ::write(fd, bytes, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // errno is saved before close can overwrite it. A write of zero bytes counts as a full
            // disk, so the loop cannot spin.
            const int error = done < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(error);
        }
        bytes += done;
        left -= static_cast<std::size_t>(done);
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    temporary.clear();
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
