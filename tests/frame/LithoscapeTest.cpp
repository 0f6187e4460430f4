/*
 * The library is started and stopped as an extension of a host module. InitLithoscape puts an
 * entry into the library list of the current module state and starts the sibling libraries;
 * TermLithoscape takes the entry out and stops them. The start counts outlive a single test, so
 * tests that start the library do so under a host of their own and stop it as often. The remaining
 * tests cover module names, the resource guard, the registered message, the serial classes and the
 * version data.
 */
#include "frame/Lithoscape.h"

#include "frame/BuildInfo.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/ModuleVersion.h"
#include "frame/SerialClasses.h"
#include "platform/mfc/Object.h"
#include "platform/win/Messages.h"
#include "siblings/dorvane/Dorvane.h"
#include "siblings/penwick/Penwick.h"
#include "siblings/plenair/Plenair.h"
#include "siblings/tessaline/Tessaline.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The numbers only serve as identities to compare; no loaded module stands behind them.
HINSTANCE FakeHandle(std::uintptr_t value)
{
    return reinterpret_cast<HINSTANCE>(value);
}

// A host module of its own, current on this thread for the scope.
class ScopedHostModule
{
public:
    // The order of the members matters: m_state has to be built before m_previous, whose
    // initialiser makes it current and keeps the state that was current until then.
    explicit ScopedHostModule(const char* name) : m_state(FakeHandle(0x5000), name), m_previous(AfxSetModuleState(&m_state)) {}
    // The former state is put back before m_state is destroyed, so the thread is not left with a
    // dead one. Nested hosts must therefore end in reverse order, as scopes do.
    ~ScopedHostModule() { AfxSetModuleState(m_previous); }
    AFX_MODULE_STATE& State() { return m_state; }
    int Entries() const { return m_state.m_libraryList.GetCount(); }
    int LibraryEntries() const
    {
        int count = 0;
        for (CDynLinkLibrary* entry = m_state.m_libraryList.GetHead(); entry; entry = entry->m_pNextDLL)
            count += !entry->m_bSystem && entry->m_hModule == GetLithoscapeModuleHandle();
        return count;
    }

private:
    AFX_MODULE_STATE m_state;
    AFX_MODULE_STATE* m_previous;
};

} // namespace

TEST(InitLithoscape, SecondCallFromOneModuleAddsNothing)
{
    ScopedHostModule host("host");
    InitLithoscape();
    InitLithoscape();
    EXPECT_EQ(host.LibraryEntries(), 1);
    EXPECT_EQ(host.Entries(), 1);
    // One stop for each start, although only a single entry was added.
    TermLithoscape();
    TermLithoscape();
}

TEST(InitLithoscape, TermThenInitAddsTheEntryAgain)
{
    ScopedHostModule host("host");
    InitLithoscape();
    TermLithoscape();
    EXPECT_EQ(host.Entries(), 0);
    InitLithoscape();
    EXPECT_EQ(host.LibraryEntries(), 1);
    TermLithoscape();
    EXPECT_EQ(host.Entries(), 0);
}

TEST(InitLithoscape, EachModuleGetsItsOwnEntry)
{
    ScopedHostModule first("first");
    InitLithoscape();
    {
        ScopedHostModule second("second");
        InitLithoscape();
        EXPECT_EQ(second.LibraryEntries(), 1);
        TermLithoscape();
        EXPECT_EQ(second.Entries(), 0);
    }
    // The first host is current again here, and the stop inside the block has not touched its
    // entry.
    EXPECT_EQ(first.LibraryEntries(), 1);
    TermLithoscape();
}

TEST(InitLithoscape, SystemEntriesAreNotTakenForTheLibrary)
{
    ScopedHostModule host("host");
    // Built from the library's own module record, so only the system flag tells this entry from
    // the one InitLithoscape adds.
    auto* system = new CDynLinkLibrary(GetLithoscapeExtensionModule(), TRUE);
    InitLithoscape();
    EXPECT_EQ(host.Entries(), 2);
    TermLithoscape();
    ASSERT_EQ(host.Entries(), 1);
    EXPECT_EQ(host.State().m_libraryList.GetHead(), system);
    // TermLithoscape left this entry alone, so the test deletes it while the host whose list holds
    // it still exists.
    delete system;
}

TEST(InitLithoscape, StartsAndStopsTheSiblingLibraries)
{
    ScopedHostModule host("host");
    // Earlier starts may still count, so the checks compare with this value and not with zero.
    const int dorvane = GetDorvaneStartCount();
    InitLithoscape();
    EXPECT_EQ(GetDorvaneStartCount(), dorvane + 1);
    // The siblings are compared with each other, which holds as long as nothing else starts one of
    // them alone and leaves it running.
    EXPECT_EQ(GetPlenairStartCount(), GetDorvaneStartCount());
    EXPECT_EQ(GetTessalineStartCount(), GetDorvaneStartCount());
    EXPECT_EQ(GetPenwickStartCount(), GetDorvaneStartCount());
    TermLithoscape();
    EXPECT_EQ(GetDorvaneStartCount(), dorvane);
    EXPECT_EQ(GetPenwickStartCount(), dorvane);
}

TEST(TermLithoscape, WithoutInitOnlyStopsTheSiblings)
{
    ScopedHostModule host("host");
    // This raises the count first, so that the stop below returns it to its old value and not
    // below it.
    InitDorvane();
    const int before = GetDorvaneStartCount();
    TermLithoscape();
    EXPECT_EQ(GetDorvaneStartCount(), before - 1);
    EXPECT_EQ(host.Entries(), 0);
}

TEST(LithoscapeModule, EntryPointFilledTheExtensionModuleRecord)
{
    const AFX_EXTENSION_MODULE& module = GetLithoscapeExtensionModule();
    EXPECT_TRUE(module.bInitialized);
    EXPECT_EQ(module.hModule, GetLithoscapeModuleHandle());
    EXPECT_TRUE(LithoscapeDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)) << "TRUE even when the record fails";
    EXPECT_TRUE(LithoscapeDllMain(GetLithoscapeModuleHandle(), DLL_THREAD_ATTACH, nullptr));
    EXPECT_EQ(module.hModule, GetLithoscapeModuleHandle()) << "a failed attach leaves the record as it was";
}

TEST(LithoscapeModule, NamesMatchTheEditionNameAndTheBuiltFile)
{
    const CString built = GetLongModuleFileName(AfxGetModuleFileName(GetLithoscapeModuleHandle()));
    // "liblithoscape" has 13 characters; what follows in the file name is left open.
    EXPECT_EQ(built.Left(13), "liblithoscape");
    EXPECT_TRUE(IsLithoscapeModuleName(built));
    EXPECT_TRUE(IsLithoscapeModuleName("Lithoscape.dll"));
    EXPECT_TRUE(IsLithoscapeModuleName("LITHOSCAPE.DLL"));
    EXPECT_FALSE(IsLithoscapeModuleName("Lithoscape.dll.bak"));
    EXPECT_FALSE(IsLithoscapeModuleName("libother.so"));
    EXPECT_FALSE(IsLithoscapeModuleName(""));
}

TEST(LithoscapeModule, LongNameFollowsLinksToTheFile)
{
    ScopedTempFolder folder;
    const std::string target = folder.WriteFile("liblithoscape.so.10.2.0", "x");
    std::filesystem::create_symlink(target, folder / "LITHOS~1.SO");
    EXPECT_EQ(GetLongModuleFileName((folder / "LITHOS~1.SO").c_str()), "liblithoscape.so.10.2.0");
    // With no file to follow, the last part of the path comes back as given.
    EXPECT_EQ(GetLongModuleFileName((folder / "missing.so").c_str()), "missing.so");
    EXPECT_EQ(GetLongModuleFileName(""), "");
}

TEST(CLithoscapeDLLState, InstallsTheLibraryAndRestoresWhatItFound)
{
    ScopedHostModule host("host");
    // Each level sets a handle of its own, 0x1111 outside and 0x2222 between the guards, so the
    // checks show which state a guard has put back.
    AfxSetResourceHandle(FakeHandle(0x1111));
    {
        CLithoscapeDLLState outer;
        EXPECT_EQ(AfxGetResourceHandle(), GetLithoscapeModuleHandle());
        AfxSetResourceHandle(FakeHandle(0x2222));
        {
            CLithoscapeDLLState inner;
            EXPECT_EQ(AfxGetResourceHandle(), GetLithoscapeModuleHandle());
        }
        EXPECT_EQ(AfxGetResourceHandle(), FakeHandle(0x2222)) << "the inner guard restores the outer state";
    }
    EXPECT_EQ(AfxGetResourceHandle(), FakeHandle(0x1111)) << "the outer guard restores the state before both";
}

TEST(LithoscapeModule, RegistersTheLayerSocketClosedMessage)
{
    // Windows numbers registered messages from 0xC000, the value of MAXINTATOM. Registering the
    // same string again returns the same number, so separate modules can agree on the message by
    // its name.
    EXPECT_GE(WM_ORV_NA_LAYER_SOCKET_CLOSED, MAXINTATOM);
    EXPECT_EQ(WM_ORV_NA_LAYER_SOCKET_CLOSED, GetLayerSocketClosedMessage());
    EXPECT_EQ(RegisterWindowMessage("wm_orv_na_layer_socket_closed"), WM_ORV_NA_LAYER_SOCKET_CLOSED);
}

TEST(LithoscapeModule, SerialClassesAreRegisteredWithTheirListedSchemas)
{
    // A class added to the list or taken from it changes this count.
    EXPECT_EQ(GetLithoscapeSerialClasses().size(), 31u);
    for (const SerialClassEntry& entry : GetLithoscapeSerialClasses())
        if (std::string(entry.className) == "CExternalSheet") {
            // MFC keeps the versionable mark as a flag bit within the schema number, so schema 1
            // is listed as 1 combined with that bit.
            EXPECT_EQ(entry.schema, 1u | VERSIONABLE_SCHEMA);
        }
    EXPECT_TRUE(GetMismatchedSerialClasses().empty());
}

TEST(CModuleVersion, ReadsTheVersionOfTheBuild)
{
    CModuleVersion version;
    ASSERT_TRUE(version.GetFileVersionInfo(GetLithoscapeModuleHandle()));
    // This is the fixed signature of a Windows version record. The version words are packed in
    // pairs, the major number in the high half and the minor in the low half.
    EXPECT_EQ(version.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(version.dwFileVersionMS), LITHOSCAPE_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(version.dwFileVersionMS), LITHOSCAPE_VERSION_MINOR);
    EXPECT_EQ(HIWORD(version.dwProductVersionLS), LITHOSCAPE_VERSION_PATCH);
    EXPECT_EQ(version.GetLanguage(), 0x0409);
    EXPECT_EQ(version.GetCodePage(), 1252);
}

TEST(CModuleVersion, ModuleWithoutVersionLeavesTheInformationCleared)
{
    CModuleVersion version;
    // Filled first, so that the failing call after it has something to clear. The code page reads
    // 1252 even without version data.
    ASSERT_TRUE(version.GetFileVersionInfo(GetLithoscapeModuleHandle()));
    EXPECT_FALSE(version.GetFileVersionInfo(nullptr)) << "the test program has no version resource";
    EXPECT_EQ(version.dwSignature, 0u);
    EXPECT_EQ(version.dwFileVersionMS, 0u);
    EXPECT_EQ(version.GetCodePage(), 1252);
}
