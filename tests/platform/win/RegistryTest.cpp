// Tests of the registry calls and the file store behind HKEY_CURRENT_USER.
#include "platform/win/Registry.h"

#include "support/ForkedRun.h"
#include "support/MemoryRegistry.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

const char* const kMapstead = "Software\\Orvanta\\Tools\\Mapstead";

// Creates the key with any missing parents, or opens it if it exists. The caller owns the handle
// and must close it; on failure the test is marked failed and null comes back.
HKEY CreateKey(const char* path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

/// Writes one value of each type under the Mapstead key.
void WriteSampleValues()
{
    HKEY key = CreateKey("Software\\Orvanta\\Tools\\Mapstead\\DontShowAgain");
    const DWORD zero = 0;
    ASSERT_EQ(RegSetValueEx(key, "ShowPostedImageOutsideExtents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                            4),
              ERROR_SUCCESS);
    // String sizes include the terminating zero: 3 for "No" and, below, 8 for "default".
    ASSERT_EQ(RegSetValueEx(key, "RegistrationPointHint", 0, REG_SZ, reinterpret_cast<const BYTE*>("No"), 3),
              ERROR_SUCCESS);
    const BYTE blob[] = {0x00, 0xFF, 0x25, 0x0A, 0x40};
    // Both the name and the data are awkward for a text file: the name has spaces and a percent
    // sign, the data a zero byte.
    ASSERT_EQ(RegSetValueEx(key, "Odd name %@ with spaces", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    // An empty name addresses the default value of the key.
    ASSERT_EQ(RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8), ERROR_SUCCESS);
    RegCloseKey(key);
    // A key without values or subkeys, to see whether the store writes it at all.
    RegCloseKey(CreateKey("Software\\Orvanta\\Tools\\Mapstead\\Options"));
}

// Reads a value in two calls: the first, without a buffer, asks for the size, and the second
// fetches the data. A missing key, a missing value and an empty value all give an empty vector.
std::vector<BYTE> Query(const char* path, const char* name, DWORD* type = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    std::vector<BYTE> data;
    if (RegQueryValueEx(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        EXPECT_EQ(RegQueryValueEx(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    return data;
}

} // namespace

TEST(CRegistryStore, ValuesSurviveAReopenOfTheFileStore)
{
    ScopedTempFolder folder;
    // The config folder does not exist yet, so the store has to create it.
    const std::string file = folder / "config/registry.txt";
    {
        // The inner scope ends this store before the file is examined and opened again.
        ScopedMemoryRegistry store(file);
        WriteSampleValues();
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // Besides the store only its lock file may remain; a temporary file from saving would fail the
    // test.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "config"))
        EXPECT_TRUE(entry.path().filename() == "registry.txt" || entry.path().filename() == "registry.txt.lock")
            << "left behind: " << entry.path();

    ScopedMemoryRegistry reopened(file);
    const std::string dontShow = std::string(kMapstead) + "\\DontShowAgain";
    DWORD type = 0;
    EXPECT_EQ(Query(dontShow.c_str(), "ShowPostedImageOutsideExtents", &type), (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(type, REG_DWORD);
    // The name is written in lower case here to show that value names ignore case after reloading
    // too.
    EXPECT_EQ(Query(dontShow.c_str(), "registrationpointhint", &type), (std::vector<BYTE>{'N', 'o', 0}));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Query(dontShow.c_str(), "Odd name %@ with spaces", &type), (std::vector<BYTE>{0x00, 0xFF, 0x25, 0x0A, 0x40}));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(Query(dontShow.c_str(), "").size(), 8u);
    HKEY options = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\orvanta\\tools\\mapstead\\OPTIONS", 0, KEY_READ, &options),
              ERROR_SUCCESS)
        << "an empty key is kept, and key names ignore case";
    RegCloseKey(options);
}

TEST(CRegistryStore, TwoWritersOfOneFileKeepEachOthersChanges)
{
    ScopedTempFolder folder;
    const std::string file = folder / "registry.txt";
    // Both stores are opened before anything is written, so neither can know the other's changes
    // from its first load.
    CRegistryStore first(file);
    CRegistryStore second(file);
    ASSERT_TRUE(first.CreateKey(kMapstead));
    ASSERT_EQ(first.SetValue(kMapstead, "A", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    // If this write saved only what the second store had loaded at the start, value A would be
    // lost from the file.
    ASSERT_EQ(second.SetValue(kMapstead, "B", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS)
        << "the second store sees the key the first one made";

    EXPECT_TRUE(first.GetValue(kMapstead, "B").has_value()) << "reads pick up the other writer's change";
    // A fresh store sees only what is in the file, so finding both values proves that neither
    // write undid the other.
    CRegistryStore third(file);
    EXPECT_TRUE(third.GetValue(kMapstead, "A").has_value());
    EXPECT_TRUE(third.GetValue(kMapstead, "B").has_value());
}

TEST(CRegistryStore, DamagedLinesAreSkippedAndTheFileIsKept)
{
    ScopedTempFolder folder;
    // K opens a key and the V lines after it belong to that key: name, type, then data as hex
    // digits, with a space in a name written as %20. The Bad line has seven digits, which is not a
    // whole number of bytes.
    const std::string file = folder.WriteFile("registry.txt", "# header\n"
                                                              "K Software\\Test\n"
                                                              "V Good 4 2a000000\n"
                                                              "V Bad 4 2a00000\n"
                                                              "garbage line\n"
                                                              "V Also%20Good 1 6f6b00\n");
    CRegistryStore store(file);
    ASSERT_TRUE(store.GetValue("Software\\Test", "Good").has_value());
    EXPECT_EQ(store.GetValue("Software\\Test", "Good")->data, (std::vector<BYTE>{0x2a, 0, 0, 0}));
    EXPECT_TRUE(store.GetValue("Software\\Test", "Also Good").has_value());
    // The bad line costs only its own value; lines before and after it are still read.
    EXPECT_FALSE(store.GetValue("Software\\Test", "Bad").has_value());
    // A copy of the damaged file is kept beside it, so skipped lines are not lost for good.
    EXPECT_TRUE(std::filesystem::exists(file + ".damaged"));
}

TEST(CRegistryStore, KeyPathsDeeperThanTheSystemAllowsAreSkippedNotFollowed)
{
    ScopedTempFolder folder;
    // Builds one key line with 20000 levels below Deep, placed between good content and one more
    // value.
    std::string deep = "K Deep";
    for (int level = 0; level < 20000; ++level)
        deep += "\\L";
    const std::string file = folder.WriteFile("registry.txt", "K Software\\Test\nV Good 4 2a000000\n" + deep + "\nV Lost 4 01000000\n");
    // In a child: a store that recursed per level would end it.
    const ForkedResult result = RunForked([&] {
        // Each return code names the check that failed, and 0 means all passed, because the result
        // reaches the parent only as an exit code.
        CRegistryStore store(file);
        if (!store.GetValue("Software\\Test", "Good"))
            return 1;
        // The line is dropped as a whole: not even its first level becomes a key.
        if (store.KeyExists("Deep"))
            return 2;
        // Skipping a line must not leave the store unusable for writing.
        if (store.SetValue("Software\\Test", "Next", REG_DWORD, {1, 0, 0, 0}) != ERROR_SUCCESS)
            return 3;
        // 600 levels are past the 512 that the Windows registry allows, so creating a key is held
        // to the limit as well as loading.
        std::string tooDeep = "Deep";
        for (int level = 0; level < 600; ++level)
            tooDeep += "\\L";
        return store.CreateKey(tooDeep, nullptr) ? 4 : 0;
    });
    EXPECT_TRUE(result.finished);
    // A stack overflow would end the child by a signal, so 0 shows it returned normally.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(file + ".damaged"));
}

TEST(CRegistryStore, DefaultFileFollowsTheConfigurationVariables)
{
    // Saves one environment variable and restores it at the end of the test. The had flag tells an
    // unset variable from an empty one, so a variable that was absent is removed again and not
    // left empty.
    struct Env
    {
        const char* name;
        std::string saved;
        bool had;
        explicit Env(const char* n) : name(n), had(std::getenv(n) != nullptr) { saved = had ? std::getenv(n) : ""; }
        ~Env() { had ? setenv(name, saved.c_str(), 1) : unsetenv(name); }
    } lithoscape("LITHOSCAPE_CONFIG_HOME"), xdg("XDG_CONFIG_HOME"), home("HOME");

    setenv("LITHOSCAPE_CONFIG_HOME", "/cfg/ls", 1);
    setenv("XDG_CONFIG_HOME", "/cfg/xdg", 1);
    setenv("HOME", "/home/someone", 1);
    // All three variables are set and the application's own wins. Each is then removed to reveal
    // the next in line.
    EXPECT_EQ(CRegistryStore::DefaultFilePath(), "/cfg/ls/registry.txt");
    unsetenv("LITHOSCAPE_CONFIG_HOME");
    // The first variable names the folder itself, while the other two get a subfolder added.
    EXPECT_EQ(CRegistryStore::DefaultFilePath(), "/cfg/xdg/lithoscape/registry.txt");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(CRegistryStore::DefaultFilePath(), "/home/someone/.config/lithoscape/registry.txt");
}

TEST(RegQueryValueEx, ReportsSizesAndErrorsAsTheSystemDoes)
{
    ScopedMemoryRegistry registry;
    HKEY key = CreateKey("Software\\Orvanta\\Tools\\Mapstead\\AutoUnload");
    const DWORD seconds = 45;
    ASSERT_EQ(RegSetValueEx(key, "ReadUnloadSeconds", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), 4),
              ERROR_SUCCESS);
    // A null pointer is accepted with size 0, which stores a value that exists but has no data.
    ASSERT_EQ(RegSetValueEx(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // Without a buffer the call succeeds and reports only type and size.
    EXPECT_EQ(RegQueryValueEx(key, "ReadUnloadSeconds", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, REG_DWORD);

    BYTE oneByte = 0xEE;
    // Size goes in as the capacity of the buffer and comes out as the size needed: 1 becomes 4, so
    // a caller can retry with enough room.
    size = 1;
    EXPECT_EQ(RegQueryValueEx(key, "ReadUnloadSeconds", nullptr, nullptr, &oneByte, &size), ERROR_MORE_DATA)
        << "a one-byte read of a DWORD fails";
    EXPECT_EQ(size, 4u);

    DWORD value = 0;
    size = sizeof(value);
    EXPECT_EQ(RegQueryValueEx(key, "readunloadseconds", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 45u);

    size = 99;
    EXPECT_EQ(RegQueryValueEx(key, "Empty", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    // The size is overwritten with 0 and not left at 99, so a caller can tell how much is valid.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, because the call could not know how much fits.
    EXPECT_EQ(RegQueryValueEx(key, "ReadUnloadSeconds", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), nullptr),
              ERROR_INVALID_PARAMETER);

    EXPECT_EQ(RegDeleteValue(key, "Empty"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "Empty"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle is no longer known, so a second close and the query below are both rejected.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(key, "ReadUnloadSeconds", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST(RegOpenKeyEx, OpensOnlyExistingKeysAndHonoursTheAccessAsked)
{
    ScopedMemoryRegistry registry;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMapstead, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A failed open leaves no handle to close.
    EXPECT_EQ(key, nullptr);

    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kMapstead, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The disposition is the only sign whether the key is new; both calls succeed and return a
    // handle.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kMapstead, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMapstead, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    const DWORD one = 1;
    // Rights are fixed when the handle is opened: this one may read, so writing fails although the
    // key exists.
    EXPECT_EQ(RegSetValueEx(readOnly, "X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyEx(readOnly, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED)
        << "making a subkey needs the right on the parent";
    RegCloseKey(readOnly);

    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(RegEnumKeyEx, ListsSubkeysByNameAndDeletesOnlyLeaves)
{
    ScopedMemoryRegistry registry;
    // Created out of order on purpose, so that the sorted listing below cannot come from the order
    // of creation.
    for (const char* name : {"Options", "AutoUnload", "MapColors", "DontShowAgain"})
        RegCloseKey(CreateKey((std::string(kMapstead) + "\\" + name).c_str()));
    RegCloseKey(CreateKey((std::string(kMapstead) + "\\Options\\Deeper").c_str()));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMapstead, 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // Reset in every round, since the call replaces the capacity with the length of the name,
        // not counting the terminator.
        DWORD size = sizeof(name);
        const LONG result = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(size, std::strlen(name));
        names.push_back(name);
    }
    // Only direct subkeys are listed, so Deeper below Options is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"AutoUnload", "DontShowAgain", "MapColors", "Options"}));
    // The first name, AutoUnload, needs 11 bytes with its terminator.
    DWORD small = 4;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMapstead, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // A key with subkeys cannot be deleted. Once Deeper is gone the same call succeeds, and a
    // third one finds nothing.
    EXPECT_EQ(RegDeleteKey(key, "Options"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(key, "Options\\Deeper"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(key, "Options"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(key, "Options"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(RegSetValueEx, WritingToADeletedKeyFails)
{
    ScopedMemoryRegistry registry;
    HKEY key = CreateKey("Software\\Gone");
    HKEY software = CreateKey("Software");
    // The key is deleted through its parent while the first handle is still open.
    ASSERT_EQ(RegDeleteKey(software, "Gone"), ERROR_SUCCESS);
    const DWORD one = 1;
    // The old handle stays known but its key is gone, so the error differs from that of a closed
    // handle, and the write does not bring the key back.
    EXPECT_EQ(RegSetValueEx(key, "X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(key, "X", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // A handle to a deleted key still has to be closed.
    RegCloseKey(key);
    RegCloseKey(software);
}
