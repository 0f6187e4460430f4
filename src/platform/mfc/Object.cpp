/*
 * Keeps one process-wide table from class name to CRuntimeClass and builds lookup, creation by
 * name and kind tests on it. Static AFX_CLASSINIT objects enter classes through Register during
 * static initialisation, and FromName and Replace later work on the same table under its mutex.
 * Kind tests don't use the table: they follow the base-class pointers of the descriptions
 * themselves. The stream operators pass the work on to the archive.
 */
#include "platform/mfc/Object.h"

#include "platform/mfc/Archive.h"

#include <cstring>
#include <map>
#include <utility>
#include <mutex>
#include <string>

namespace {

struct ClassRegistry
{
    std::mutex mutex;
    // Holds pointers without owning the descriptions. The transparent std::less<> lets FromName
    // search by string_view without building a std::string.
    std::map<std::string, CRuntimeClass*, std::less<>> byName;
};

// Function-local so that registration from any translation unit's static
// initialisation finds the registry constructed.
ClassRegistry& TheClassRegistry()
{
    static ClassRegistry registry;
    return registry;
}

} // namespace

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* baseClass) const
{
    if (baseClass == nullptr)
        return FALSE;
    // Classes match by the address of their description, not by name, so two descriptions that
    // share a name stay different classes here.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == baseClass)
            return TRUE;
    }
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className)
{
    if (className == nullptr)
        return nullptr;
    ClassRegistry& registry = TheClassRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.byName.find(std::string_view(className));
    return it == registry.byName.end() ? nullptr : it->second;
}

CObject* CRuntimeClass::CreateObject(const char* className)
{
    // FromName has released the registry mutex by the time the factory runs, so a constructor may
    // itself use the registry.
    CRuntimeClass* runtimeClass = FromName(className);
    return runtimeClass ? runtimeClass->CreateObject() : nullptr;
}

void CRuntimeClass::Register(CRuntimeClass* runtimeClass)
{
    if (runtimeClass == nullptr || runtimeClass->m_lpszClassName == nullptr)
        return;
    ClassRegistry& registry = TheClassRegistry();
    std::lock_guard lock(registry.mutex);
    // emplace leaves an existing entry as it is, and a later class of the same name is ignored
    // without notice.
    registry.byName.emplace(runtimeClass->m_lpszClassName, runtimeClass);
}

CRuntimeClass* CRuntimeClass::Replace(CRuntimeClass* runtimeClass)
{
    if (runtimeClass == nullptr || runtimeClass->m_lpszClassName == nullptr)
        return nullptr;
    ClassRegistry& registry = TheClassRegistry();
    std::lock_guard lock(registry.mutex);
    // For a free name operator[] inserts a null slot, which the exchange then returns as "nothing
    // replaced".
    CRuntimeClass*& slot = registry.byName[runtimeClass->m_lpszClassName];
    return std::exchange(slot, runtimeClass);
}

CRuntimeClass* CObject::GetThisClass()
{
    // Written out by hand because LS_IMPLEMENT_RUNTIMECLASS needs a base class, and the null base
    // here ends the walk in IsDerivedFrom.
    static CRuntimeClass s_class{"CObject", static_cast<int>(sizeof(CObject)), kNoSchema, nullptr, nullptr};
    return &s_class;
}

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return CObject::GetThisClass();
}

static const AFX_CLASSINIT s_classInit_CObject(CObject::GetThisClass());

void CObject::Serialize(CArchive&)
{
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

CArchive& operator>>(CArchive& ar, CObject*& pOb)
{
    pOb = ar.ReadObject(nullptr);
    return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& pOb)
{
    pOb = ar.ReadObject(nullptr);
    return ar;
}

CArchive& operator<<(CArchive& ar, const CObject* pOb)
{
    ar.WriteObject(pOb);
    return ar;
}
