// CModuleVersion: the version resource of a module.
#pragma once

#include "platform/win/VersionInfo.h"

#include <memory>

/// The fixed file information of a module's version resource, and its first translation.
class CModuleVersion : public VS_FIXEDFILEINFO
{
public:
    CModuleVersion() = default;
    virtual ~CModuleVersion();
    CModuleVersion(const CModuleVersion&) = delete;
    CModuleVersion& operator=(const CModuleVersion&) = delete;

    /// Reads the version resource of the module (null: the main program). The fixed
    /// information is cleared and the code page set to 1252 first; false when the module has
    /// no version resource or its root block cannot be read (the information then stays
    /// cleared). True when the block's signature is 0xFEEF04BD.
    bool GetFileVersionInfo(HMODULE module);

    /// The first translation of the block: language id and code page (1252 until read).
    WORD GetLanguage() const { return m_wLanguage; }
    WORD GetCodePage() const { return m_wCodePage; }

private:
    std::unique_ptr<BYTE[]> m_pVersionInfo;
    WORD m_wLanguage = 0;
    WORD m_wCodePage = 1252;
};
