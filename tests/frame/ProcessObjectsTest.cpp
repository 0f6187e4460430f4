/*
 * Checks that process-wide objects are made on first use, and that DestroyAll takes the manager
 * down while the pool its destructor reads still exists. The helper destructors append to one
 * shared list, which the first test compares as a whole.
 */
#include "frame/ProcessObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_destroyed;

struct Pool
{
    ~Pool() { g_destroyed.push_back("pool"); }
    bool alive = true;
};
CProcessObject<Pool, ProcessObjectRank::DataConnections> s_pool;

// Like the document manager: its destructor still uses the pool.
struct Manager
{
    ~Manager()
    {
        g_destroyed.push_back(s_pool.IsCreated() && s_pool->alive ? "manager (pool alive)" : "manager (no pool)");
    }
};
CProcessObject<Manager, ProcessObjectRank::DocumentManager> s_manager;

struct Cache
{
    explicit Cache(int value = 7) : value(value) {}
    ~Cache() { g_destroyed.push_back("cache"); }
    int value;
};
CProcessObject<Cache, ProcessObjectRank::Caches> s_cache;

} // namespace

TEST(CProcessObjects, DestroysTheManagerBeforeThePoolWhateverTheOrderOfMaking)
{
    CProcessObjects::DestroyAll();
    // Must follow DestroyAll, because destroying objects left by an earlier test adds entries to
    // the list.
    g_destroyed.clear();
    s_cache.Get();
    s_pool.Get();
    s_manager.Get();
    CProcessObjects::DestroyAll();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"manager (pool alive)", "pool", "cache"}));
    EXPECT_FALSE(s_pool.IsCreated());
    EXPECT_EQ(CProcessObjects::GetCount(), 0);
}

TEST(CProcessObject, MadeOnFirstUseAndAgainAfterAReset)
{
    CProcessObjects::DestroyAll();
    EXPECT_FALSE(s_cache.IsCreated());
    // The arrow makes the object on this first use. The 42 goes with it at DestroyAll, and the
    // next use starts again from the default 7.
    s_cache->value = 42;
    EXPECT_TRUE(s_cache.IsCreated());
    EXPECT_EQ(s_cache->value, 42) << "the same object on every use";
    CProcessObjects::DestroyAll();
    EXPECT_EQ(s_cache->value, 7) << "a fresh object after the reset";
    CProcessObjects::DestroyAll();
}
