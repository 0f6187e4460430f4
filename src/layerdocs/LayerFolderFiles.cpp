#include "layerdocs/LayerFolderFiles.h"

#include "platform/win/Shell.h"
#include "siblings/trelloc/FileUtilities.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

CString NativeFolderPath(LPCSTR folder)
{
    return NativePath(folder ? folder : "");
}

ULONGLONG SumOfFolderEntries(LPCSTR folder)
{
    const CString base = NativeFolderPath(folder);
    ULONGLONG total = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFile(base + "/*.*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        struct stat status{};
        if (::stat(base + "/" + name.c_str(), &status) == 0)
            total += static_cast<ULONGLONG>(status.st_size);
    } while (FindNextFile(search, &found));
    FindClose(search);
    return total;
}

bool FreeSpaceExceeds(LPCSTR destination, ULONGLONG needed)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceEx(NativeFolderPath(destination), &available, nullptr, nullptr))
        return true;
    return available.QuadPart > needed;
}

bool CopyAllFilesOrNothing(LPCSTR source, LPCSTR destination, CString& error)
{
    error.Empty();
    const fs::path from(NativeFolderPath(source).str());
    const fs::path to(NativeFolderPath(destination).str());

    // The files about to be replaced are kept, by hard link where the file system allows it,
    // in a folder of their own beside the layer's files until the copy is complete.
    std::error_code status;
    const CString keptFolder = MakeUniqueTempFolder(to.c_str(), ".replaced-");
    if (keptFolder.IsEmpty()) {
        error = CString("The folder \"") + to.c_str() + "\" cannot be written.";
        return false;
    }
    const fs::path kept(keptFolder.str());
    std::vector<std::string> replaced, added;
    for (fs::directory_iterator it(from, status), end; !status && it != end; it.increment(status)) {
        if (!it->is_regular_file())
            continue;
        const fs::path name = it->path().filename();
        std::error_code kind;
        const fs::file_status target = fs::symlink_status(to / name, kind);
        if (!fs::exists(target)) {
            added.push_back(name.string());
            continue;
        }
        // Anything but a plain file in the way makes the copy fail on its own.
        if (!fs::is_regular_file(target))
            continue;
        std::error_code linkError;
        fs::create_hard_link(to / name, kept / name, linkError);
        if (linkError)
            fs::copy_file(to / name, kept / name, linkError);
        if (linkError) {
            error = CString("The file \"") + (to / name).c_str() + "\" cannot be kept: " + linkError.message().c_str();
            fs::remove_all(kept, linkError);
            return false;
        }
        replaced.push_back(name.string());
    }
    if (status) {
        error = CString("The folder \"") + from.c_str() + "\" cannot be read: " + status.message().c_str();
        fs::remove_all(kept, status);
        return false;
    }

    CFileUtilities files;
    if (files.ShellCopyAllFiles(source, destination, true)) {
        fs::remove_all(kept, status);
        return true;
    }
    error = files.GetErrorString();
    // Each file was written beside its target and renamed over it: putting the kept files back
    // and removing the added ones restores the folder.
    for (const std::string& name : replaced)
        fs::rename(kept / name, to / name, status);
    for (const std::string& name : added)
        fs::remove(to / name, status);
    fs::remove_all(kept, status);
    return false;
}
