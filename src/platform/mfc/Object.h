// CObject and run-time class information: class names, dynamic creation and the
// serial registration that archives use to write and read objects by class name.
#pragma once

#include "platform/win/WinTypes.h"

class CArchive;
class CObject;

/// Marks a schema as versionable: an archive holding an older schema of the class is read
/// (the object asks CArchive::GetObjectSchema) instead of being refused.
inline constexpr UINT VERSIONABLE_SCHEMA = 0x80000000;

/// Schema of classes that have run-time information but are not serialisable.
inline constexpr UINT kNoSchema = 0xFFFF;

/// Run-time description of a class derived from CObject.
struct CRuntimeClass
{
    const char* m_lpszClassName;        ///< the class name written into archives
    int m_nObjectSize;                  ///< sizeof the class
    UINT m_wSchema;                     ///< schema number, maybe with VERSIONABLE_SCHEMA; 0xFFFF when not serialisable
    CObject* (*m_pfnCreateObject)();    ///< null for classes that cannot be created dynamically
    CRuntimeClass* m_pBaseClass;        ///< null for CObject

    /// A new object of the class, or null when the class cannot be created dynamically.
    /// Caller owns the result.
    [[nodiscard]] CObject* CreateObject() const;
    /// True when this class is baseClass or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* baseClass) const;
    /// True for classes registered with a schema (IMPLEMENT_SERIAL).
    BOOL IsSerializable() const { return m_wSchema != kNoSchema; }

    /// The registered class of that name, or null.
    static CRuntimeClass* FromName(const char* className);
    /// A new object of the registered class of that name, or null. Caller owns the result.
    [[nodiscard]] static CObject* CreateObject(const char* className);
    /// Adds a class to the process-wide registry; the first class of a name wins.
    static void Register(CRuntimeClass* runtimeClass);
    /// Puts a class in the place of the registered class of its name (a host's own version of
    /// a library class); the class it replaced, or null when the name was free.
    static CRuntimeClass* Replace(CRuntimeClass* runtimeClass);
};

/// Registers a class from a namespace-scope object of the class's source file.
struct AFX_CLASSINIT
{
    explicit AFX_CLASSINIT(CRuntimeClass* runtimeClass) { CRuntimeClass::Register(runtimeClass); }
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// The class's CRuntimeClass is a function-local static, so it is ready whenever it is first
// asked for, whatever the order in which translation units initialise.
#define DECLARE_DYNAMIC(class_name)                  \
public:                                              \
    static CRuntimeClass* GetThisClass();            \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)   \
    DECLARE_DYNCREATE(class_name)    \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define LS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                 \
    CRuntimeClass* class_name::GetThisClass()                                                  \
    {                                                                                          \
        static CRuntimeClass s_class{#class_name, static_cast<int>(sizeof(class_name)),        \
                                     static_cast<UINT>(schema), create,                        \
                                     base_class_name::GetThisClass()};                         \
        return &s_class;                                                                       \
    }                                                                                          \
    CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); } \
    static const AFX_CLASSINIT s_classInit_##class_name(class_name::GetThisClass());

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    LS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                      \
    CObject* class_name::CreateObject() { return new class_name; }            \
    LS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                              \
    CObject* class_name::CreateObject() { return new class_name; }                         \
    LS_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, class_name::CreateObject) \
    [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& pOb)                  \
    {                                                                                      \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));          \
        return ar;                                                                         \
    }

/// Root of the classes with run-time information and serialisation.
class CObject
{
public:
    virtual ~CObject() = default;

    /// The class's run-time information.
    virtual CRuntimeClass* GetRuntimeClass() const;
    static CRuntimeClass* GetThisClass();

    /// Writes or reads the object's own data; the base does nothing.
    virtual void Serialize(CArchive& ar);
    /// Checks the object's invariants; a no-op in this build.
    virtual void AssertValid() const {}

    /// True when the object's class is runtimeClass or derives from it.
    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
    BOOL IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

/// Reads an object of any serialisable class (null when the archive holds the null object).
/// Caller owns a newly read object.
CArchive& operator>>(CArchive& ar, CObject*& pOb);
CArchive& operator>>(CArchive& ar, const CObject*& pOb);
/// Writes an object with its class information, or a back-reference when written before.
CArchive& operator<<(CArchive& ar, const CObject* pOb);
