// Tests of module states, extension-library lists, resource handles and module file names.
#include "platform/win/ModuleState.h"

#include <gtest/gtest.h>

#include <gnu/libc-version.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// Builds distinct, non-null handles that serve only as identities; no library is loaded there.
// FakeModule(1) is 0x7001000.
HINSTANCE FakeModule(std::uintptr_t n)
{
    return reinterpret_cast<HINSTANCE>(0x7000000 + n * 0x1000);
}

// Counts how often a module appears in the state's library list. The lock is held for the whole
// walk, since another thread could otherwise unlink an entry between two steps.
int CountEntries(AFX_MODULE_STATE* state, HMODULE module)
{
    int count = 0;
    AfxLockGlobals(CRIT_DYNLINKLIST);
    for (CDynLinkLibrary* entry = state->m_libraryList.GetHead(); entry; entry = entry->m_pNextDLL)
        count += entry->m_hModule == module ? 1 : 0;
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
    return count;
}

} // namespace

TEST(CDynLinkLibrary, JoinsTheListOfTheCurrentModuleAndLeavesItWhenDeleted)
{
    AFX_EXTENSION_MODULE extension;
    ASSERT_TRUE(AfxInitExtensionModule(extension, FakeModule(1)));
    EXPECT_EQ(extension.hResource, FakeModule(1));
    // A null module handle is refused.
    EXPECT_FALSE(AfxInitExtensionModule(extension, nullptr));

    AFX_MODULE_STATE application(FakeModule(10), "app");
    AFX_MODULE_STATE plugin(FakeModule(11), "plugin");
    CDynLinkLibrary* inApplication = nullptr;
    CDynLinkLibrary* inPlugin = nullptr;
    {
        // Makes the given state current until the enclosing scope ends, so the braces in this test
        // decide which state is active.
        AFX_MANAGE_STATE(&application);
        EXPECT_EQ(AfxGetModuleState(), &application);
        // The constructor links the new object into the list of the state that is current at this
        // moment. The same extension can so be in several lists, with one object for each.
        inApplication = new CDynLinkLibrary(extension);
        {
            AFX_MANAGE_STATE(&plugin);
            inPlugin = new CDynLinkLibrary(extension);
        }
        EXPECT_EQ(AfxGetModuleState(), &application) << "the inner scope restored the outer state";
    }
    EXPECT_EQ(CountEntries(&application, FakeModule(1)), 1);
    EXPECT_EQ(CountEntries(&plugin, FakeModule(1)), 1);

    // No managed state is in scope any more, yet the entry leaves the list it joined and not that
    // of whichever module is current now.
    delete inApplication;
    EXPECT_EQ(CountEntries(&application, FakeModule(1)), 0);
    EXPECT_EQ(CountEntries(&plugin, FakeModule(1)), 1) << "each module has its own list";
    delete inPlugin;
    EXPECT_EQ(plugin.m_libraryList.GetCount(), 0);
}

TEST(AfxSetResourceHandle, GuardsNestAndRestoreInOrder)
{
    AFX_MODULE_STATE state(FakeModule(20));
    AFX_MANAGE_STATE(&state);
    EXPECT_EQ(AfxGetResourceHandle(), FakeModule(20));

    struct ResourceGuard
    {
        // The initializer saves the old handle before the body replaces it. Destructors run in
        // reverse order, so the handles go 22, 21, 20 on the way out.
        explicit ResourceGuard(HINSTANCE module) : saved(AfxGetResourceHandle()) { AfxSetResourceHandle(module); }
        ~ResourceGuard() { AfxSetResourceHandle(saved); }
        HINSTANCE saved;
    };
    {
        ResourceGuard outer(FakeModule(21));
        {
            ResourceGuard inner(FakeModule(22));
            EXPECT_EQ(AfxGetResourceHandle(), FakeModule(22));
        }
        EXPECT_EQ(AfxGetResourceHandle(), FakeModule(21));
    }
    EXPECT_EQ(AfxGetResourceHandle(), FakeModule(20));
    EXPECT_EQ(AfxGetInstanceHandle(), FakeModule(20));
}

TEST(AfxRegisterStringTable, LooksInTheResourceModuleThenTheExtensionLibraries)
{
    AFX_MODULE_STATE state(FakeModule(30));
    AFX_MANAGE_STATE(&state);
    // A table answers false for an id it does not have, which lets the search go on to the next
    // module.
    AfxRegisterStringTable(FakeModule(30), [](UINT id, CString& text) {
        if (id != 1)
            return false;
        text = "from the application";
        return true;
    });
    AfxRegisterStringTable(FakeModule(31), [](UINT id, CString& text) {
        if (id != 1 && id != 10077)
            return false;
        text = id == 1 ? "from the library" : "There is not enough available free space";
        return true;
    });

    CString text;
    // Registering a table is not enough: a library's table is consulted only once the library has
    // an entry in the current module's list.
    EXPECT_FALSE(text.LoadString(10077)) << "the library is not in this module's list yet";
    AFX_EXTENSION_MODULE extension;
    AfxInitExtensionModule(extension, FakeModule(31));
    // Constructed while the state above is current, and so joins its list.
    auto* entry = new CDynLinkLibrary(extension);
    EXPECT_TRUE(text.LoadString(10077));
    EXPECT_EQ(text, "There is not enough available free space");
    EXPECT_TRUE(text.LoadString(1));
    EXPECT_EQ(text, "from the application") << "the current resource module comes first";
    // Both tables know id 1. Making the library the resource module puts its text first.
    AfxSetResourceHandle(FakeModule(31));
    EXPECT_TRUE(text.LoadString(1));
    EXPECT_EQ(text, "from the library");
    AfxSetResourceHandle(FakeModule(30));

    delete entry;
    AfxUnregisterStringTable(FakeModule(30));
    AfxUnregisterStringTable(FakeModule(31));
    // With both tables unregistered, not even the id that each of them had is found.
    EXPECT_FALSE(text.LoadString(1));
}

TEST(AfxLockGlobals, ExcludesOtherThreads)
{
    int shared = 0;
    AfxLockGlobals(CRIT_DYNLINKLIST);
    AfxLockGlobals(CRIT_DYNLINKLIST); // the lock is recursive
    // Blocks in its lock call until the main thread has unlocked twice.
    std::thread other([&] {
        AfxLockGlobals(CRIT_DYNLINKLIST);
        shared = 2;
        AfxUnlockGlobals(CRIT_DYNLINKLIST);
    });
    // Gives the other thread time to reach the lock. If the lock did not exclude it, its 2 would
    // be overwritten by the 1 below and the last check would fail.
    usleep(20000);
    shared = 1;
    EXPECT_EQ(shared, 1);
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
    // The lock counts its owner's calls. Without this second unlock the other thread would never
    // get in and join would hang.
    AfxUnlockGlobals(CRIT_DYNLINKLIST);
    other.join();
    EXPECT_EQ(shared, 2);
}

TEST(GetModuleFileName, NamesTheProgramAndTheLibraryHoldingAnAddress)
{
    char path[4096];
    ASSERT_GT(GetModuleFileName(nullptr, path, sizeof(path)), 0u);
    char expected[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the size less one provide it.
    ASSERT_GT(readlink("/proc/self/exe", expected, sizeof(expected) - 1), 0);
    EXPECT_STREQ(path, expected);

    const HMODULE self = AfxGetModuleHandleOf(reinterpret_cast<const void*>(&AfxGetModuleState));
    EXPECT_EQ(self, GetModuleHandle(nullptr)) << "the stand-ins are linked into the program";
    EXPECT_EQ(AfxGetModuleFileName(self), CString(expected));

    // This function lives in the C library, so its address leads to a module other than the
    // program.
    const HMODULE libc = AfxGetModuleHandleOf(reinterpret_cast<const void*>(&gnu_get_libc_version));
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(AfxGetModuleFileName(libc).Find("libc"), -1);

    char small[4];
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof(small)), sizeof(small)) << "a cut name reports the size";
    // Four bytes hold three characters and the terminator, so a cut name is still a valid string.
    EXPECT_EQ(std::strlen(small), 3u);
}
