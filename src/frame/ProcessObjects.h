// Process-wide objects of the library: made on first use, destroyed in a fixed order at unload.
#pragma once

#include "platform/ScopeGuard.h"

#include <atomic>
#include <functional>

/// When a process-wide object is destroyed at unload: lower ranks first, and within one rank
/// the newest first. The document manager goes before the data-connection pool because its
/// destructor stores and closes documents that still use their connections.
enum class ProcessObjectRank : int
{
    DocumentManager = 100,
    DataConnections = 200,
    Caches = 300,
};

/// The list of process-wide objects made so far.
class CProcessObjects
{
public:
    /// Destroys every object made so far in rank order; each is made again on its next use.
    /// Runs when the library is unloaded; tests call it to start from a clean process.
    static void DestroyAll();
    /// The number of objects alive (for tests).
    static int GetCount();

    /// Records the destroyer of an object just made. Called by CProcessObject.
    static void Register(ProcessObjectRank rank, std::function<void()> destroy);
    /// Held while an object is made or the list is changed (recursive: making one object may
    /// make another).
    static void Lock();
    static void Unlock();
};

/// A process-wide object of type T, made with T's default constructor on first use.
/// Declare it at namespace scope or as a static member: it is constant-initialised and
/// trivially destructible, so it is usable at any point of static initialisation.
template <class T, ProcessObjectRank Rank>
class CProcessObject
{
public:
    constexpr CProcessObject() = default;
    CProcessObject(const CProcessObject&) = delete;
    CProcessObject& operator=(const CProcessObject&) = delete;

    /// The object, made now when it does not exist yet.
    T& Get()
    {
        if (T* object = m_object.load(std::memory_order_acquire))
            return *object;
        CProcessObjects::Lock();
        const CScopeGuard unlock([] { CProcessObjects::Unlock(); });
        T* object = m_object.load(std::memory_order_relaxed);
        if (!object) {
            object = new T();
            m_object.store(object, std::memory_order_release);
            CProcessObjects::Register(Rank, [this] { delete m_object.exchange(nullptr); });
        }
        return *object;
    }
    T* operator->() { return &Get(); }
    T& operator*() { return Get(); }
    operator T&() { return Get(); }

    /// True while the object exists.
    bool IsCreated() const { return m_object.load(std::memory_order_acquire) != nullptr; }

private:
    std::atomic<T*> m_object{nullptr};
};
