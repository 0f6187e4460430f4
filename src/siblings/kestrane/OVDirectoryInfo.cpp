#include "siblings/kestrane/OVDirectoryInfo.h"

#include "siblings/sorvik/PathName.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <link.h>

#ifndef LITHOSCAPE_DATA_DIR
#define LITHOSCAPE_DATA_DIR "data"
#endif
#ifndef LITHOSCAPE_DATA_FROM_LIB
#define LITHOSCAPE_DATA_FROM_LIB "../share/lithoscape"
#endif

namespace {

// The installed data folder beside a library file's folder, or empty when there is none.
std::string DataBeside(const char* libraryFile)
{
    if (!libraryFile || !*libraryFile)
        return {};
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(libraryFile).parent_path() / LITHOSCAPE_DATA_FROM_LIB;
    if (!std::filesystem::is_regular_file(folder / "LayerTypes.txt", error))
        return {};
    return std::filesystem::weakly_canonical(folder, error).string();
}

int FindLibrary(struct dl_phdr_info* info, size_t, void* result)
{
    const char* name = info->dlpi_name;
    const char* slash = name ? std::strrchr(name, '/') : nullptr;
    const char* base = slash ? slash + 1 : name;
    if (base && std::strncmp(base, "liblithoscape", 13) == 0) {
        std::string found = DataBeside(name);
        if (!found.empty()) {
            *static_cast<std::string*>(result) = std::move(found);
            return 1;
        }
    }
    return 0;
}

// The data folder of an installed product: found relative to the library file that holds
// this code, or to the product's shared library loaded in the process.
std::string InstalledDataFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&COVDirectoryInfo::DataDirectory), &info) != 0) {
        std::string found = DataBeside(info.dli_fname);
        if (!found.empty())
            return found;
    }
    std::string found;
    dl_iterate_phdr(&FindLibrary, &found);
    return found;
}

} // namespace

CString COVDirectoryInfo::DataDirectory(int /*kind*/)
{
    const char* env = std::getenv("LITHOSCAPE_DATA_DIR");
    if (env && *env)
        return Sorvik::CPathName(env).GetPath();
    static const std::string installed = InstalledDataFolder();
    return Sorvik::CPathName(installed.empty() ? LITHOSCAPE_DATA_DIR : installed.c_str()).GetPath();
}
