// Version resources of modules: the fixed file information and the translation of a module,
// and the calls that read them.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

/// The signature that opens every fixed file information block.
inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
inline constexpr DWORD VOS__WINDOWS32 = 0x00000004;
inline constexpr DWORD VFT_DLL = 0x00000002;
inline constexpr DWORD VFT_APP = 0x00000001;

/// The fixed file information: thirteen 32-bit words.
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature = 0;
    DWORD dwStrucVersion = 0;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 13 * sizeof(DWORD));

/// Gives a module a version resource: its fixed information (the signature and structure
/// version are filled in) and one translation (language id, code page). A module loaded from
/// a file is known by that file; registering again replaces the resource.
void AfxRegisterVersionResource(HMODULE module, const VS_FIXEDFILEINFO& info, WORD language, WORD codePage);
/// Removes a module's version resource.
void AfxUnregisterVersionResource(HMODULE module);

/// The size of the version-information block of a module file; 0 when it has none.
/// handle (may be null) receives 0.
DWORD GetFileVersionInfoSize(LPCSTR fileName, DWORD* handle);
/// Copies the module file's version-information block (at most size bytes); FALSE when it
/// has none or the buffer is too small.
BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
/// Finds a value in a version-information block: "\" gives the fixed file information,
/// "\VarFileInfo\Translation" the translations (language id and code page, 16 bits each).
/// buffer points into block; FALSE when the block has no such value.
BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

inline DWORD GetFileVersionInfoSizeA(LPCSTR f, DWORD* h) { return GetFileVersionInfoSize(f, h); }
inline BOOL GetFileVersionInfoA(LPCSTR f, DWORD h, DWORD s, LPVOID d) { return GetFileVersionInfo(f, h, s, d); }
inline BOOL VerQueryValueA(LPCVOID b, LPCSTR s, LPVOID* p, UINT* l) { return VerQueryValue(b, s, p, l); }
