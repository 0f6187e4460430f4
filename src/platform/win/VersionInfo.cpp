/*
 * Keeps version resources in memory, one block per module file, and answers the Win32 version
 * queries from them. Registration and lookup both turn a file name into the same key through
 * FileKey, so a block is found again only if the two names resolve alike. A reader calls
 * GetFileVersionInfoSize, passes a buffer of at least that size to GetFileVersionInfo, and then
 * lets VerQueryValue point into that buffer. The table is shared by all threads and is read and
 * changed under its mutex.
 */
#include "platform/win/VersionInfo.h"

#include "platform/win/ModuleState.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// The block a version resource is read into: a magic word, the fixed information and one
// translation, in this order.
constexpr DWORD kBlockMagic = 0x4C535652; // "RVSL"

struct Block
{
    // VerQueryValue tests this word before it treats a caller's buffer as a Block, so it has to
    // stay the first member.
    DWORD magic = kBlockMagic;
    VS_FIXEDFILEINFO fixed;
    WORD translation[2] = {};
};

struct Resources
{
    std::mutex mutex;
    std::map<std::string, Block> byFile;
};

Resources& TheResources()
{
    // Allocated once and not deleted, so a module that unregisters during exit still finds the
    // mutex and the map.
    static auto* resources = new Resources;
    return *resources;
}

std::string FileKey(LPCSTR fileName)
{
    if (!fileName || !*fileName)
        return std::string();
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist. The name as spelled is then the key, and a
    // lookup must use the same spelling.
    return realpath(fileName, resolved) ? std::string(resolved) : std::string(fileName);
}

bool FindBlock(LPCSTR fileName, Block& block)
{
    const std::string key = FileKey(fileName);
    std::lock_guard<std::mutex> lock(TheResources().mutex);
    auto it = TheResources().byFile.find(key);
    if (it == TheResources().byFile.end())
        return false;
    block = it->second;
    return true;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        // A slash counts as a backslash and only A to Z are folded, so "/varfileinfo/translation"
        // matches "\VarFileInfo\Translation".
        char x = *a == '/' ? '\\' : *a;
        char y = *b == '/' ? '\\' : *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // One string may have ended before the other; only two terminators together mean equal.
    return *a == *b;
}

} // namespace

void AfxRegisterVersionResource(HMODULE module, const VS_FIXEDFILEINFO& info, WORD language, WORD codePage)
{
    const std::string key = FileKey(AfxGetModuleFileName(module));
    if (key.empty())
        return;
    Block block;
    block.fixed = info;
    block.fixed.dwSignature = VS_FFI_SIGNATURE;
    block.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    block.translation[0] = language;
    block.translation[1] = codePage;
    std::lock_guard<std::mutex> lock(TheResources().mutex);
    TheResources().byFile[key] = block;
}

void AfxUnregisterVersionResource(HMODULE module)
{
    const std::string key = FileKey(AfxGetModuleFileName(module));
    std::lock_guard<std::mutex> lock(TheResources().mutex);
    TheResources().byFile.erase(key);
}

DWORD GetFileVersionInfoSize(LPCSTR fileName, DWORD* handle)
{
    if (handle)
        *handle = 0;
    Block block;
    return FindBlock(fileName, block) ? static_cast<DWORD>(sizeof(Block)) : 0;
}

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD /*handle*/, DWORD size, LPVOID data)
{
    Block block;
    if (!data || size < sizeof(Block) || !FindBlock(fileName, block))
        return FALSE;
    std::memcpy(data, &block, sizeof(Block));
    return TRUE;
}

BOOL VerQueryValue(LPCVOID data, LPCSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (!data || !subBlock || !buffer)
        return FALSE;
    // The pointers handed out lead into the caller's buffer, so they last only as long as that
    // buffer does.
    auto* block = static_cast<Block*>(const_cast<void*>(data));
    if (block->magic != kBlockMagic)
        return FALSE;
    if (EqualNoCase(subBlock, "\\")) {
        *buffer = &block->fixed;
        if (length)
            *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (EqualNoCase(subBlock, "\\VarFileInfo\\Translation")) {
        *buffer = block->translation;
        if (length)
            *length = sizeof(block->translation);
        return TRUE;
    }
    return FALSE;
}
