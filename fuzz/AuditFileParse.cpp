// Feeds arbitrary bytes to the audit-file reader as the audit file of a folder, then builds the
// text shown to the user from what was read: nothing may crash, hang or leak.
#include "layerdocs/AuditFileHandler.h"
#include "platform/mfc/Collections.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A file of its own in a memory-backed folder when there is one, removed at exit.
std::string g_path;

void Remove() { unlink(g_path.c_str()); }

const std::string& Path()
{
    if (g_path.empty()) {
        char name[64];
        std::strcpy(name, access("/dev/shm", W_OK) == 0 ? "/dev/shm/lsauditXXXXXX" : "/tmp/lsauditXXXXXX");
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        g_path = name;
        std::atexit(Remove);
    }
    return g_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::FILE* file = std::fopen(Path().c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    CAuditFileHandler handler;
    CStringArray lines;
    if (handler.ParseAuditFile(Path().c_str(), lines))
        (void)CAuditFileHandler::GetAuditInfoString(lines);
    return 0;
}
