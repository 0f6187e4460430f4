// An empty registry in memory, installed for the scope's lifetime.
#pragma once

#include "platform/win/Registry.h"

class ScopedMemoryRegistry
{
public:
    ScopedMemoryRegistry() : m_previous(AfxSetRegistryStore(std::make_unique<CRegistryStore>())) {}
    /// Installs a store kept in a file instead (for tests of the file store).
    explicit ScopedMemoryRegistry(const std::string& filePath)
        : m_previous(AfxSetRegistryStore(std::make_unique<CRegistryStore>(filePath)))
    {
    }
    ~ScopedMemoryRegistry() { AfxSetRegistryStore(std::move(m_previous)); }
    ScopedMemoryRegistry(const ScopedMemoryRegistry&) = delete;
    ScopedMemoryRegistry& operator=(const ScopedMemoryRegistry&) = delete;

private:
    std::unique_ptr<CRegistryStore> m_previous;
};
