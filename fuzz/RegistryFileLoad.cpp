// Feeds arbitrary bytes to the file store behind HKEY_CURRENT_USER as its file, then reads
// every key and value and writes one value back: nothing may crash, hang or leak, and the
// write must leave a file that reads back with that value.
#include "platform/win/Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void Remove()
{
    for (const char* file : {"/registry.txt", "/registry.txt.damaged"})
        unlink((g_folder + file).c_str());
    rmdir(g_folder.c_str());
}

const std::string& Folder()
{
    if (g_folder.empty()) {
        char name[64];
        std::strcpy(name, access("/dev/shm", W_OK) == 0 ? "/dev/shm/lsregXXXXXX" : "/tmp/lsregXXXXXX");
        if (!mkdtemp(name))
            std::abort();
        g_folder = name;
        std::atexit(Remove);
    }
    return g_folder;
}

// Walks every key below path, reading its values.
void Walk(CRegistryStore& store, const std::string& path, int depth)
{
    if (depth > 600)
        std::abort(); // deeper than the store may hold
    if (auto values = store.Values(path))
        for (const RegistryValue& value : *values)
            (void)store.GetValue(path, value.name);
    if (auto keys = store.SubKeys(path))
        for (const std::string& key : *keys)
            Walk(store, path.empty() ? key : path + "\\" + key, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    const std::string path = Folder() + "/registry.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    {
        CRegistryStore store(path);
        Walk(store, "", 0);
        if (store.SetValue("Software\\Fuzz", "Written", REG_DWORD, {1, 2, 3, 4}) != ERROR_SUCCESS)
            return 0;
    }
    CRegistryStore reread(path);
    auto value = reread.GetValue("Software\\Fuzz", "Written");
    if (!value || value->data != std::vector<BYTE>{1, 2, 3, 4})
        std::abort(); // the store lost its own write
    return 0;
}
