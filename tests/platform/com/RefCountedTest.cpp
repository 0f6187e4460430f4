/*
 * Checks a reference-counting base that gives a class with two COM interfaces one shared count.
 * The test object adds one to an integer of the test in its destructor, so deletion can be seen
 * without touching freed memory. One test steps the count through both interfaces on a single
 * thread; the other works it from eight threads at once and then gives back the creator's
 * reference.
 */
#include "platform/com/RefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct IFirst : IUnknown
{
    virtual int First() = 0;

protected:
    // Protected, so delete through an interface pointer does not compile and holders have to use
    // Release.
    ~IFirst() = default;
};

struct ISecond : IUnknown
{
    virtual int Second() = 0;

protected:
    ~ISecond() = default;
};

/// An object with two interfaces that reports its destruction.
class CTwoFaced final : public CRefCounted<IFirst, ISecond>
{
public:
    explicit CTwoFaced(int& destroyed) : m_destroyed(destroyed) {}

    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    int First() override { return 1; }
    int Second() override { return 2; }

private:
    ~CTwoFaced() override { ++m_destroyed; }

    // Refers to the test's integer, which has to outlive the object.
    int& m_destroyed;
};

} // namespace

TEST(CRefCounted, EveryInterfaceSharesOneCountAndTheLastReleaseDeletesOnce)
{
    int destroyed = 0;
    auto* object = new CTwoFaced(destroyed);
    IFirst* first = object;
    ISecond* second = object;
    EXPECT_EQ(object->RefCount(), 1u);
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(CRefCounted, ReferencesTakenAndGivenBackOnManyThreadsKeepTheCount)
{
    int destroyed = 0;
    auto* object = new CTwoFaced(destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([object, t] {
            IFirst* first = object;
            ISecond* second = object;
            // Odd threads count through the first interface, even ones through the second. The
            // object holds two IUnknown bases, so each cast has to go by way of one interface.
            IUnknown* side = t % 2 ? static_cast<IUnknown*>(first) : static_cast<IUnknown*>(second);
            for (int i = 0; i < 20000; ++i) {
                side->AddRef();
                side->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // The creator's reference keeps the count above zero during the 160000 pairs; a lost update
    // would leave a number other than 1.
    EXPECT_EQ(object->RefCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    object->Release();
    EXPECT_EQ(destroyed, 1);
}
