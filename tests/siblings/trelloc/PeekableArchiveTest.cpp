/*
 * Tests reading a version number that only newer records carry. DoVersioning stores a tag and the
 * version, or on loading looks ahead for the tag: if found, it consumes both and returns the
 * stored version; if not, it returns kUntaggedVersion and leaves the position alone. Each test
 * writes in an inner scope, since the archive passes its buffered bytes to the file when it is
 * destroyed.
 */
#include "siblings/trelloc/PeekableArchive.h"

#include "platform/mfc/File.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr DWORD kTag = 0xBEEFBEEF;

std::vector<BYTE> Bytes(CMemFile& file)
{
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

} // namespace

TEST(CPeekableArchive, StoresTagThenVersion)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        EXPECT_EQ(CPeekableArchive::DoVersioning(ar, kTag, 3), 3u);
        ar << static_cast<DWORD>(42);
    }
    // Values are little-endian, so the tag's low byte 0xEF comes first.
    EXPECT_EQ(Bytes(file), (std::vector<BYTE>{0xEF, 0xBE, 0xEF, 0xBE, 0x03, 0x00, 0x00, 0x00, 42, 0, 0, 0}));
}

TEST(CPeekableArchive, ReadsTheVersionAfterTheTag)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << CString("attributes") << kTag << static_cast<DWORD>(2) << static_cast<DWORD>(42);
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CString text;
    ar >> text;
    // The stored 2 is returned, not the 3 that this code would write.
    EXPECT_EQ(CPeekableArchive::DoVersioning(ar, kTag, 3), 2u);
    DWORD next = 0;
    ar >> next;
    EXPECT_EQ(next, 42u);
}

TEST(CPeekableArchive, UntaggedDataIsVersionOneAndStaysUnread)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // More than one archive buffer before the sheet list, so the look-ahead crosses it.
        for (int i = 0; i < 1500; ++i)
            ar << static_cast<DWORD>(i);
        ar << static_cast<DWORD>(0x12345678) << CString("sheet");
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    DWORD value = 0;
    for (int i = 0; i < 1500; ++i)
        ar >> value;
    EXPECT_EQ(CPeekableArchive::DoVersioning(ar, kTag, 3), CPeekableArchive::kUntaggedVersion);
    ar >> value;
    // Getting the whole value back proves that the look-ahead consumed none of its bytes.
    EXPECT_EQ(value, 0x12345678u);
    CString text;
    ar >> text;
    EXPECT_EQ(text, "sheet");
    EXPECT_EQ(CPeekableArchive::DoVersioning(ar, kTag, 3), CPeekableArchive::kUntaggedVersion) << "at the end";
}

TEST(CPeekableArchive, PeekNearTheEndGivesWhatIsThere)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << static_cast<WORD>(0xBEEF);
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    BYTE bytes[4] = {};
    // Four bytes are asked for and two exist: the count tells how much of the buffer is valid, and
    // the WORD can still be read.
    EXPECT_EQ(CPeekableArchive::Peek(ar, bytes, 4), 2u);
    WORD word = 0;
    ar >> word;
    EXPECT_EQ(word, 0xBEEF);
}
