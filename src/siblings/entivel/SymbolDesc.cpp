#include "siblings/entivel/SymbolDesc.h"

#include <mutex>
#include <typeinfo>

namespace {

struct KindRegistry
{
    std::mutex mutex;
    std::map<int, CSymbolDesc::Factory> factories;
};

KindRegistry& Registry()
{
    static KindRegistry registry;
    return registry;
}

} // namespace

CSymbolDesc::CSymbolDesc(int type, const char* name) : m_nType(type), m_strName(name)
{
}

CString CSymbolDesc::GetSetting(const char* key) const
{
    auto it = m_Settings.find(CString(key));
    return it == m_Settings.end() ? CString() : it->second;
}

void CSymbolDesc::SetSetting(const char* key, const char* value)
{
    m_Settings[CString(key)] = CString(value);
}

bool CSymbolDesc::IsEqual(const CSymbolDesc& other) const
{
    return typeid(*this) == typeid(other) && m_nType == other.m_nType && m_strName == other.m_strName &&
           m_bEnabled == other.m_bEnabled && m_Settings == other.m_Settings;
}

void CSymbolDesc::RegisterKind(int type, Factory factory)
{
    KindRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (factory)
        registry.factories[type] = std::move(factory);
    else
        registry.factories.erase(type);
}

std::unique_ptr<CSymbolDesc> CSymbolDesc::Create(int type)
{
    Factory factory;
    {
        KindRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.factories.find(type);
        if (it != registry.factories.end())
            factory = it->second;
    }
    std::unique_ptr<CSymbolDesc> desc = factory ? factory() : nullptr;
    if (!desc)
        desc = std::make_unique<CSymbolDesc>(type);
    desc->SetType(type);
    return desc;
}
void CSymbolDesc::SerializeSettings(CArchive&) {}
