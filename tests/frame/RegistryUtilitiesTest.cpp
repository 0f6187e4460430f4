/*
 * Tests the registry key and value wrappers and ReadUserRegDword inside a scoped in-memory
 * registry. Each test makes a key under the current user, writes through its handle, then reads
 * back through the key's value list, a value object or the helper function.
 */
#include "frame/OVRegKey.h"
#include "frame/Utilities.h"

#include "support/MemoryRegistry.h"

#include <gtest/gtest.h>

namespace {
constexpr const char* kKey = "Software\\Orvanta\\Tools\\Mapstead\\DontShowAgain";
} // namespace

TEST(COVRegKey, CreateOpensOrMakesAndCloseResets)
{
    // Declared before the key so that the key is destroyed first, while this registry is still in
    // place.
    ScopedMemoryRegistry registry;
    COVRegKey key;
    DWORD disposition = 0;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey, nullptr, KEY_ALL_ACCESS, &disposition), 0);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(key.GetPath(), kKey);
    EXPECT_EQ(key.GetAccess(), KEY_ALL_ACCESS);
    ASSERT_NE(key.GetValues(), nullptr);
    ASSERT_NE(key.GetSubKeys(), nullptr);

    // The key exists by now, so the same call opens it and the disposition changes from created to
    // opened.
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey, nullptr, KEY_READ, &disposition), 0);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    const HKEY held = key.GetHandle();
    EXPECT_NE(key.Create(HKEY_LOCAL_MACHINE, "Software\\Orvanta", nullptr, KEY_ALL_ACCESS, nullptr), 0);
    EXPECT_EQ(key.GetHandle(), held) << "a failed create keeps the key that was open";
    EXPECT_EQ(key.GetPath(), kKey);

    EXPECT_EQ(key.Close(), 0);
    EXPECT_EQ(key.GetHandle(), nullptr);
    EXPECT_TRUE(key.GetPath().IsEmpty());
    EXPECT_EQ(key.GetAccess(), 0u);
    EXPECT_EQ(key.GetValues(), nullptr);
    EXPECT_EQ(key.Close(), 0) << "closing a closed key";
}

TEST(COVRegValue, ValuesReadBackByType)
{
    ScopedMemoryRegistry registry;
    COVRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey, nullptr, KEY_ALL_ACCESS, nullptr), 0);
    COVRegValue written;
    ASSERT_EQ(written.SetDWORD(key.GetHandle(), "ShowPostedImageOutsideExtents", 1), 0);
    EXPECT_EQ(written.GetType(), REG_DWORD);
    // The size counts the terminating null: "/data/checkout" has 14 characters, so 15 bytes are
    // stored, and GetString gives the text back without the null.
    ASSERT_EQ(written.SetValue(key.GetHandle(), "Folder", "/data/checkout", 15, REG_SZ), 0);
    EXPECT_EQ(written.GetName(), "Folder");

    COVRegValue value;
    ASSERT_EQ(key.GetValues()->GetValue("ShowPostedImageOutsideExtents", value), 0);
    EXPECT_EQ(value.GetType(), REG_DWORD);
    EXPECT_EQ(value.GetDWORD(), 1u) << "a DWORD value holds the number itself";
    EXPECT_TRUE(value.GetData().empty());

    ASSERT_EQ(key.GetValues()->GetValue("Folder", value), 0);
    EXPECT_EQ(value.GetType(), REG_SZ);
    EXPECT_EQ(value.GetString(), "/data/checkout");
    EXPECT_EQ(value.GetName(), "Folder");

    CString name;
    // "Folder" was written second but has index 0, so indexes do not follow the order of writing.
    // With two values stored, index 2 is the first one past the end.
    EXPECT_EQ(key.GetValues()->GetName(0, name), 0);
    EXPECT_EQ(name, "Folder");
    EXPECT_EQ(key.GetValues()->GetName(2, name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
}

TEST(COVRegValue, EmptyOrMissingValuesLeaveTheObjectAsItWas)
{
    ScopedMemoryRegistry registry;
    COVRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey, nullptr, KEY_ALL_ACCESS, nullptr), 0);
    // Written with the plain API call to get a value that exists but holds no bytes.
    ASSERT_EQ(RegSetValueExA(key.GetHandle(), "Empty", 0, REG_BINARY, nullptr, 0), 0);
    COVRegValue value;
    ASSERT_EQ(value.SetDWORD(key.GetHandle(), "Kept", 9), 0);

    // Success does not mean the object was filled: an empty value returns 0 and still leaves the
    // name and number of "Kept" in place.
    EXPECT_EQ(value.QueryValue(key.GetHandle(), "Empty"), 0);
    EXPECT_EQ(value.GetName(), "Kept");
    EXPECT_EQ(value.GetDWORD(), 9u);

    EXPECT_NE(value.QueryValue(key.GetHandle(), "Missing"), 0);
    EXPECT_EQ(value.GetName(), "Kept");

    value.Clear();
    EXPECT_EQ(value.GetType(), 0u);
    EXPECT_TRUE(value.GetName().IsEmpty());
}

TEST(ReadUserRegDword, TrueOnlyForValuesThatFitInFourBytes)
{
    ScopedMemoryRegistry registry;
    COVRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kKey, nullptr, KEY_ALL_ACCESS, nullptr), 0);
    COVRegValue value;
    value.SetDWORD(key.GetHandle(), "Number", 0x01020304);
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    value.SetValue(key.GetHandle(), "Eight", eight, 8, REG_BINARY);
    value.SetValue(key.GetHandle(), "Two", eight, 2, REG_BINARY);

    DWORD number = 0;
    EXPECT_TRUE(ReadUserRegDword(kKey, "Number", &number));
    EXPECT_EQ(number, 0x01020304u);
    EXPECT_FALSE(ReadUserRegDword(kKey, "Eight", &number));
    EXPECT_FALSE(ReadUserRegDword(kKey, "Missing", &number));
    EXPECT_FALSE(ReadUserRegDword("Software\\Nowhere", "Number", &number));
    // Zeroed so that the upper two bytes are known whether or not the read touches them. The
    // stored bytes 1 and 2 are taken lowest first, which gives 0x0201.
    number = 0;
    EXPECT_TRUE(ReadUserRegDword(kKey, "Two", &number));
    EXPECT_EQ(number, 0x0201u);
}
