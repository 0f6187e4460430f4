/*
 * Reads a module's version block by way of its file: the handle gives a path, the path gives the
 * size and bytes of the block, and the block is then queried for its fixed part and first
 * translation.
 */
#include "frame/ModuleVersion.h"

#include "platform/win/ModuleState.h"

#include <cstring>

CModuleVersion::~CModuleVersion() = default;

bool CModuleVersion::GetFileVersionInfo(HMODULE module)
{
    static_cast<VS_FIXEDFILEINFO&>(*this) = VS_FIXEDFILEINFO();
    m_wCodePage = 1252;
    m_pVersionInfo.reset();

    char fileName[MAX_PATH];
    if (GetModuleFileNameA(module, fileName, MAX_PATH) == 0)
        return false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
    if (size == 0)
        return false;
    m_pVersionInfo = std::make_unique<BYTE[]>(size);
    if (!GetFileVersionInfoA(fileName, handle, size, m_pVersionInfo.get()))
        return false;
    LPVOID fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(m_pVersionInfo.get(), "\\", &fixed, &length) || !fixed || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    // The fixed part lies inside the block, so it is copied out. The cast aims the copy at the
    // base part alone and keeps it off the virtual table pointer and the members.
    std::memcpy(static_cast<VS_FIXEDFILEINFO*>(this), fixed, sizeof(VS_FIXEDFILEINFO));

    LPVOID translation = nullptr;
    if (VerQueryValueA(m_pVersionInfo.get(), "\\VarFileInfo\\Translation", &translation, &length) && translation &&
        length >= 4) {
        // The entry is two words, language then code page: bytes 09 04 E4 04 give 0x0409 and 1252.
        // A block without a translation still counts as read.
        WORD words[2];
        std::memcpy(words, translation, sizeof(words));
        m_wLanguage = words[0];
        m_wCodePage = words[1];
    }
    return dwSignature == VS_FFI_SIGNATURE;
}
