/*
 * Makes a rewrite of many files undoable by recording it first. Begin locks a new journal, lists
 * the items and the files to save, syncs that list, makes the copies and only then appends
 * "ready". After a crash, Open takes the lock and rebuilds m_items and m_copies from the text, so
 * Restore and Finish work the same after either call. To undo, call Restore before Finish, because
 * Finish deletes the copies that Restore needs. The lock lasts as long as m_fd stays open.
 */
#include "layerdocs/CoordSysChangeJournal.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kJournalName = "CoordSysChange.txt";
constexpr const char* kHeader = "Lithoscape coordinate system change 1";
constexpr const char* kCopySuffix = ".~coordsys";
// Stands for the journal's own folder in a line; ItemFolder turns it back into m_folder.
constexpr const char* kThisFolder = ".";
// A journal lists a few dozen files; anything much larger is not one of ours.
constexpr off_t kLargestJournal = 16 * 1024 * 1024;

// Shared by every journal of the process.
CCoordSysChangeJournal::StepObserver g_observer = nullptr;

// Fields of a journal line are separated by single spaces; a byte that would break the line
// or the fields is written as %XX.
std::string Escape(const CString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : std::string(text.GetString())) {
        // Without the cast, bytes from 0x80 up could be negative and pass the test for control
        // characters; as it is, they are written unchanged.
        const auto byte = static_cast<unsigned char>(c);
        // "Layer 1.shp" becomes "Layer%201.shp". The percent sign is escaped too, as %25, so
        // Unescape can take each one as the start of a code.
        if (byte <= 0x20 || byte == 0x7F || byte == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& text, CString& out)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain += text[i];
            continue;
        }
        // Both digits must exist: "%20" at the end passes (0 + 2 < 3), while a trailing "%2" is
        // refused.
        if (i + 2 >= text.size())
            return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "%2F" gives 2 * 16 + 15 = 47, a slash, which is why Open checks names only after
        // unescaping them.
        plain += static_cast<char>(high * 16 + low);
        i += 2;
    }
    out = plain.c_str();
    return true;
}

// A coordinate system as the hexadecimal digits of its archive record, which gives it back
// exactly.
std::string SystemToHex(const CTCoordSys& system)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // Serialize handles both directions and so is not const; with a storing archive it is used
        // here only to write.
        const_cast<CTCoordSys&>(system).Serialize(ar);
        // Closing flushes the archive's buffer into the file, so this must come before GetData and
        // GetLength.
        ar.Close();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    const BYTE* bytes = file.GetData();
    for (ULONGLONG i = 0; i < file.GetLength(); ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0F];
    }
    return hex;
}

bool SystemFromHex(const std::string& hex, CTCoordSys& system)
{
    // Two digits make one byte, so an odd length means a damaged record; an empty one covers a
    // line without a value.
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    try {
        // The file reads directly from the buffer of bytes, which therefore has to outlive it and
        // stay unchanged.
        CMemFile file(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        system.Serialize(ar);
        ar.Close();
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and released with Delete.
        e->Delete();
        return false;
    }
    // A record can load without an exception and still give no usable system. On false, system may
    // already have been altered.
    return system.isInitialized() != 0;
}

bool WriteAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, left);
        if (done < 0 && errno == EINTR)
            continue;
        // A write that makes no progress counts as a failure, since retrying it could loop
        // forever.
        if (done <= 0)
            return false;
        // A write may take only part of the data; the loop goes on with the rest.
        data += done;
        left -= static_cast<size_t>(done);
    }
    return true;
}

void SyncFolder(const CString& folder)
{
    // Syncing a file does not by itself secure its name in the folder, so creations, renames and
    // removals need this as well. It is best effort: errors are not reported.
    const int fd = ::open(folder.IsEmpty() ? "." : folder.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool IsRegularFile(const CString& path)
{
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link is not regular even if its target is.
    return ::lstat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// The names of folder's regular files that belong to the set name: "<name>." followed by an
// extension, neither a copy of ours nor the work file of a reprojection (both carry ".~").
std::vector<CString> SetFiles(const CString& folder, const CString& name, bool withWorkFiles)
{
    std::vector<CString> files;
    DIR* dir = ::opendir(folder.IsEmpty() ? "." : folder.GetString());
    if (!dir)
        return files;
    const std::string prefix = std::string(name.GetString()) + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // For the set "Roads" this keeps "Roads.shp" but drops "Roads2.shp" and the bare "Roads.",
        // which has nothing after the dot.
        if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The search starts at the dot that ends the prefix, so "Roads.~coordsys" is caught, while
        // a ".~" inside the set's own name does not exclude its files.
        if (!withWorkFiles && file.find(".~", prefix.size() - 1) != std::string::npos)
            continue;
        if (IsRegularFile(BuildPathName(folder, file.c_str())))
            files.emplace_back(file.c_str());
    }
    ::closedir(dir);
    return files;
}

// Copies source to target (made new, with source's permissions) and puts it on disk.
bool CopyToDisk(const CString& source, const CString& target)
{
    const int in = ::open(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    struct stat status {};
    ::fstat(in, &status);
    ::unlink(target);
    // With any old copy unlinked above, O_EXCL ensures that the data goes into a new file and not
    // through an entry that appeared in between.
    const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, status.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, std::string(buffer, static_cast<size_t>(got)))) {
            ok = false;
            break;
        }
    }
    // The call stands before "&& ok" so that it runs even after a failed copy; the same goes for
    // close, whose error also spoils the copy.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(target);
    return ok;
}

CString SystemError(const char* what, const CString& path)
{
    CString text;
    // Reads errno at this point, so callers build the message before Close or unlink can overwrite
    // it.
    text.Format("%s '%s': %s", what, path.GetString(), std::strerror(errno));
    return text;
}

} // namespace

CCoordSysChangeJournal::CCoordSysChangeJournal(const CString& folder)
    : m_folder(folder), m_path(BuildPathName(folder, kJournalName))
{
}

CCoordSysChangeJournal::~CCoordSysChangeJournal()
{
    Close();
}

const char* CCoordSysChangeJournal::GetFileName()
{
    return kJournalName;
}

bool CCoordSysChangeJournal::Exists(const CString& folder)
{
    struct stat status {};
    // Any entry of that name counts, even one that Open would report as unreadable.
    return ::lstat(BuildPathName(folder, kJournalName), &status) == 0;
}

void CCoordSysChangeJournal::SetStepObserver(StepObserver observer)
{
    g_observer = observer;
}

void CCoordSysChangeJournal::NotifyStep(CoordSysChangeStep step)
{
    if (g_observer)
        g_observer(step);
}

CString CCoordSysChangeJournal::ItemFolder(const CString& stored) const
{
    return stored == kThisFolder ? m_folder : stored;
}

// Files beside the journal are named relative to it, so that a copied layer folder settles
// its own files; a data folder elsewhere is named in full.
CString CCoordSysChangeJournal::StoredFolder(const CString& folder) const
{
    // With the trailing slashes trimmed, "/data/roads/" and "/data/roads" are the same folder and
    // both are stored as ".".
    CString a(folder), b(m_folder);
    a.TrimRight("/");
    b.TrimRight("/");
    return a == b ? CString(kThisFolder) : folder;
}

bool CCoordSysChangeJournal::Lock()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The zero length covers the whole file. The lock belongs to this open descriptor, not to the
    // process, so a second journal object in the same process is refused too. The call does not
    // wait.
    return ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
}

void CCoordSysChangeJournal::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Closing releases the lock; -1 makes a second Close harmless.
    m_fd = -1;
}

void CCoordSysChangeJournal::SyncFolders() const
{
    // The set syncs each folder once, however many items share it.
    std::set<std::string> folders{m_folder.GetString()};
    for (const Item& item : m_items)
        folders.insert(item.folder.GetString());
    for (const std::string& folder : folders)
        SyncFolder(folder.c_str());
}

bool CCoordSysChangeJournal::Begin(const CTCoordSys& from, const CTCoordSys& to, const std::vector<Item>& items,
                                   CString& error)
{
    Close();
    m_from = from;
    m_to = to;
    m_items = items;
    m_copies.clear();
    // O_EXCL makes an existing journal fail the call without touching it, so a change that is
    // still unsettled can't be overwritten.
    m_fd = ::open(m_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        error = SystemError("Could not create the journal", m_path);
        return false;
    }
    if (!Lock()) {
        error = SystemError("Could not lock the journal", m_path);
        // The journal was created just above by this call, so it can be removed again.
        Close();
        ::unlink(m_path);
        return false;
    }

    std::string text = std::string(kHeader) + "\n";
    // These two lines are for human readers; Open skips whatever starts with '#'.
    text += "# from: " + std::string(from.getName().GetString()) + "\n";
    text += "# to: " + std::string(to.getName().GetString()) + "\n";
    text += "from " + SystemToHex(from) + "\n";
    text += "to " + SystemToHex(to) + "\n";
    for (const Item& item : items) {
        text += std::string(item.wholeSet ? "set " : "file ") + Escape(StoredFolder(item.folder)) + " " +
                Escape(item.name) + "\n";
        if (item.wholeSet) {
            // Work files are left out: they are not part of the set's old state and Restore is to
            // delete them.
            for (const CString& name : SetFiles(item.folder, item.name, false))
                m_copies.push_back(Copy{item.folder, name});
        } else if (IsRegularFile(BuildPathName(item.folder, item.name))) {
            m_copies.push_back(Copy{item.folder, item.name});
        }
    }
    for (const Copy& copy : m_copies)
        text += "copy " + Escape(StoredFolder(copy.folder)) + " " + Escape(copy.name) + "\n";

    // The list is on disk before the first copy is made, so that no copy is ever unknown.
    bool ok = WriteAll(m_fd, text) && ::fsync(m_fd) == 0;
    if (ok)
        SyncFolder(m_folder);
    else
        error = SystemError("Could not write the journal", m_path);
    for (size_t i = 0; ok && i < m_copies.size(); ++i) {
        const CString original = BuildPathName(m_copies[i].folder, m_copies[i].name);
        if (!CopyToDisk(original, original + kCopySuffix)) {
            error = SystemError("Could not copy", original);
            ok = false;
        }
    }
    if (ok) {
        // The names of the copies must be on disk before "ready" is, or a crash could leave a
        // ready journal whose copies are missing.
        SyncFolders();
        ok = WriteAll(m_fd, "ready\n") && ::fsync(m_fd) == 0;
        if (!ok)
            error = SystemError("Could not write the journal", m_path);
    }
    if (!ok) {
        // m_copies may name copies that were never reached; Finish accepts missing files, then
        // removes the journal as well.
        Finish();
        return false;
    }
    NotifyStep(CoordSysChangeStep::JournalWritten);
    return true;
}

CCoordSysChangeJournal::Found CCoordSysChangeJournal::Open(CString& error)
{
    Close();
    m_items.clear();
    m_copies.clear();
    // Opened for writing although it is only read, because a write lock needs a writable
    // descriptor.
    m_fd = ::open(m_path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        if (errno == ENOENT)
            return Found::None;
        error = SystemError("Could not open the journal", m_path);
        return Found::Unreadable;
    }
    if (!Lock()) {
        // Taken before the calls below can change errno. These two values mean that someone else
        // holds the lock.
        const bool busy = errno == EAGAIN || errno == EACCES;
        error = SystemError("Could not lock the journal", m_path);
        Close();
        return busy ? Found::Busy : Found::Unreadable;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kLargestJournal) {
        error.Format("'%s' is not a journal of this library.", m_path.GetString());
        // From here on the descriptor stays open whatever is returned, so the lock is held until
        // Close or the destructor.
        return Found::Unreadable;
    }
    std::string text(static_cast<size_t>(status.st_size), '\0');
    if (status.st_size > 0 && ::pread(m_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        error = SystemError("Could not read the journal", m_path);
        return Found::Unreadable;
    }

    // Only whole lines count: a line cut short by a crash was never acted on.
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        // A final "ready" without its newline is dropped, so that journal counts as unprepared.
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A journal cut short before its first line was complete: nothing had been listed yet.
    if (lines.empty() && std::string(kHeader).compare(0, text.size(), text) == 0)
        return Found::Unprepared;
    if (lines.empty() || lines[0] != kHeader) {
        error.Format("'%s' is not a journal of this version of the library.", m_path.GetString());
        return Found::Unreadable;
    }
    bool ready = false, haveFrom = false, haveTo = false, damaged = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        // A line without a space, such as "ready", is all kind and no rest.
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (kind == "ready") {
            ready = true;
        } else if (kind == "from") {
            haveFrom = SystemFromHex(rest, m_from);
        } else if (kind == "to") {
            haveTo = SystemFromHex(rest, m_to);
        } else if (kind == "set" || kind == "file" || kind == "copy") {
            const size_t split = rest.find(' ');
            CString folder, name;
            // A name must be a single entry of its folder; with a slash or "..", Restore and
            // Finish could delete or replace files elsewhere.
            if (split == std::string::npos || !Unescape(rest.substr(0, split), folder) ||
                !Unescape(rest.substr(split + 1), name) || name.IsEmpty() || name.Find('/') >= 0 || name == ".." ||
                name == ".") {
                damaged = true;
                continue;
            }
            if (kind == "copy")
                m_copies.push_back(Copy{ItemFolder(folder), name});
            else
                m_items.push_back(Item{ItemFolder(folder), name, kind == "set"});
        } else {
            damaged = true;
        }
    }
    // Tested before the damage: without "ready" no group has moved, so bad lines don't matter and
    // the caller can simply drop the copies.
    if (!ready)
        return Found::Unprepared;
    if (damaged || !haveFrom || !haveTo) {
        error.Format("The journal '%s' is damaged.", m_path.GetString());
        return Found::Unreadable;
    }
    return Found::Prepared;
}

bool CCoordSysChangeJournal::Restore(CString& error)
{
    // Comparing the folder text exactly is enough, because a copy takes its folder from its item
    // in Begin, and in Open both pass through ItemFolder.
    auto listed = [this](const CString& folder, const CString& name) {
        for (const Copy& copy : m_copies)
            if (copy.folder == folder && copy.name == name)
                return true;
        return false;
    };
    // What the change made: files of the sets that were not there before (a new spatial
    // index, the work files of a reprojection) and listed files that did not exist.
    for (const Item& item : m_items) {
        // Work files are included this time, so leftovers of an interrupted reprojection are
        // removed along with new files.
        const std::vector<CString> names =
            item.wholeSet ? SetFiles(item.folder, item.name, true) : std::vector<CString>{item.name};
        for (const CString& name : names) {
            const std::string text = name.GetString();
            const std::string suffix = kCopySuffix;
            // The copies belong to no list but must survive this loop, since the next one renames
            // them back.
            if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
                continue;
            if (listed(item.folder, name))
                continue;
            const CString path = BuildPathName(item.folder, name);
            // A file that is already gone is fine; an earlier, interrupted Restore may have
            // removed it.
            if (::unlink(path) != 0 && errno != ENOENT) {
                error = SystemError("Could not remove", path);
                return false;
            }
        }
    }
    // A copy already put back is gone: its file holds the old content again.
    for (const Copy& copy : m_copies) {
        const CString original = BuildPathName(copy.folder, copy.name);
        const CString saved = original + kCopySuffix;
        if (!IsRegularFile(saved))
            continue;
        // The rename replaces the file in one step, so a crash leaves either the changed file with
        // its copy or the old content without one, and a repeated run handles both.
        if (::rename(saved, original) != 0) {
            error = SystemError("Could not restore", original);
            return false;
        }
    }
    SyncFolders();
    return true;
}

bool CCoordSysChangeJournal::Finish()
{
    bool ok = true;
    for (const Copy& copy : m_copies) {
        const CString saved = BuildPathName(copy.folder, copy.name) + kCopySuffix;
        // One failure does not stop the loop, so as many copies as possible go now; the journal
        // stays to name the rest.
        if (::unlink(saved) != 0 && errno != ENOENT)
            ok = false;
    }
    // The removals are synced before the journal goes; otherwise a crash could bring back copies
    // that no journal lists.
    SyncFolders();
    if (!ok)
        return false;
    if (::unlink(m_path) != 0 && errno != ENOENT)
        return false;
    SyncFolder(m_folder);
    // The lock is released only after the journal is gone, so nobody can start settling it in
    // between.
    Close();
    return true;
}
