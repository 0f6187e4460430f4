/*
 * Checks how the lists and CStringArray store themselves through an archive and how they behave
 * when edited. The serialising tests write to a memory file in an inner scope, so the archive is
 * gone before the file is rewound, then load into a container that already holds an element. That
 * element shows whether loading appends, as CStringList does, or replaces, as CStringArray does.
 * The editing tests check which POSITION values and indexes hold after removals.
 */
#include "platform/mfc/Collections.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace collections_test {

namespace {

std::vector<BYTE> Bytes(const CMemFile& file)
{
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

class CItem : public CObject
{
public:
    explicit CItem(int id) : m_id(id) {}
    int m_id;
};

// An element that counts its live instances and fails to load when its value is negative.
class CCounted : public CObject
{
    DECLARE_SERIAL(CCounted)
public:
    CCounted() { ++live; }
    explicit CCounted(int value) : m_value(value) { ++live; }
    ~CCounted() override { --live; }
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_value;
        } else {
            ar >> m_value;
            // The value is checked only after it was read, so -1 stores normally and the failure
            // comes with an object already created.
            if (m_value < 0)
                AfxThrowArchiveException(CArchiveException::badIndex, nullptr);
        }
    }
    int m_value = 0;
    static inline int live = 0;
};
IMPLEMENT_SERIAL(CCounted, CObject, 1)

} // namespace

TEST(CObList, LoadThatFailsPartWayLeavesTheListAsItWasAndNothingAlive)
{
    CCounted a(1), b(2), broken(-1);
    CObList stored;
    stored.AddTail(&a);
    stored.AddTail(&b);
    // Loading gives the same pointer twice, so clean-up must delete it once; a second delete would
    // bring the live count below the expected value.
    stored.AddTail(&a); // a reference to an object written before
    stored.AddTail(&broken);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        stored.Serialize(ar);
    }
    file.SeekToBegin();
    CCounted kept(7);
    CObList read;
    read.AddTail(&kept);
    // Taken with a, b, broken and kept alive, which makes 4; a loaded element that leaks would
    // leave the count higher.
    const int before = CCounted::live;
    {
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(
            {
                try {
                    read.Serialize(ar);
                } catch (CArchiveException* e) {
                    // The archive exception is thrown by pointer and has to be released, so it is
                    // deleted here and replaced by a type that EXPECT_THROW can match.
                    e->Delete();
                    throw std::runtime_error("failed");
                }
            },
            std::runtime_error);
    }
    EXPECT_EQ(CCounted::live, before) << "the elements read before the failure are deleted";
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead(), &kept);
}

TEST(CStringList, SerializeWritesCountThenStringsAndLoadAppends)
{
    CStringList posts;
    posts.AddTail("A1");
    posts.AddTail("B");
    posts.AddTail("A1");
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        posts.Serialize(ar);
    }
    EXPECT_EQ(Bytes(file), (std::vector<BYTE>{0x03, 0x00, 0x02, 'A', '1', 0x01, 'B', 0x02, 'A', '1'}));

    file.SeekToBegin();
    CStringList read;
    read.AddTail("kept");
    {
        CArchive ar(&file, CArchive::load);
        read.Serialize(ar);
    }
    ASSERT_EQ(read.GetCount(), 4);
    EXPECT_EQ(read.GetHead(), "kept");
    EXPECT_EQ(read.GetTail(), "A1");
    // After loading, the list is kept, A1, B, A1, so the first match is the second element and the
    // next one is the tail.
    POSITION second = read.Find("A1");
    EXPECT_EQ(read.Find("A1", second), read.GetTailPosition()) << "Find continues after the given position";
}

TEST(CStringList, PositionsStayValidWhileOtherElementsAreRemoved)
{
    CStringList list;
    for (const char* s : {"a", "b", "c", "d", "e"})
        list.AddTail(s);
    // At "b", remove it and an element behind the walk; the walk goes on from "c".
    std::vector<CString> seen;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // GetNext moves pos on before the element is looked at, so the old position is saved for
        // RemoveAt. When b goes, pos already points to c.
        POSITION current = pos;
        seen.push_back(list.GetNext(pos));
        if (seen.back() == "b") {
            list.RemoveAt(current);
            list.RemoveAt(list.Find("a"));
        }
    }
    EXPECT_EQ(seen, (std::vector<CString>{"a", "b", "c", "d", "e"}));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetHead(), "c");
    list.AddHead("z");
    list.InsertAfter(list.GetHeadPosition(), "y");
    EXPECT_EQ(list.GetAt(list.FindIndex(1)), "y");
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST(CTypedPtrList, RemovingOtherElementsKeepsPositionsValid)
{
    CItem a(1), b(2), c(3);
    CTypedPtrList<CObList, CItem*> list;
    POSITION pa = list.AddTail(&a);
    POSITION pb = list.AddTail(&b);
    POSITION pc = list.AddTail(&c);
    list.RemoveAt(pb);
    EXPECT_EQ(list.GetAt(pa)->m_id, 1);
    EXPECT_EQ(list.GetAt(pc)->m_id, 3);
    POSITION walk = pa;
    // With b gone, a is followed directly by c, so one step from pa lands on pc.
    EXPECT_EQ(list.GetNext(walk), &a);
    EXPECT_EQ(walk, pc);
    EXPECT_EQ(list.Find(&c), pc);
    EXPECT_EQ(list.Find(&b), nullptr);

    CTypedPtrList<CPtrList, CItem*> pointers;
    pointers.AddHead(&c);
    pointers.AddHead(&a);
    EXPECT_EQ(pointers.RemoveHead(), &a);
    EXPECT_EQ(pointers.GetHead(), &c);
}

TEST(CStringArray, SerializeRoundTripsAndReplaces)
{
    CStringArray wells;
    wells.Add("W-1");
    wells.Add(CString(std::string(300, 'w')));
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        wells.Serialize(ar);
    }
    std::vector<BYTE> bytes = Bytes(file);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 6), (std::vector<BYTE>{0x02, 0x00, 0x03, 'W', '-', '1'}));

    file.SeekToBegin();
    CStringArray read;
    read.Add("old");
    {
        CArchive ar(&file, CArchive::load);
        read.Serialize(ar);
    }
    // Two and not three: the old element is gone.
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[0], "W-1");
    EXPECT_EQ(read[1].GetLength(), 300);
}

TEST(CStringArray, EditingOperations)
{
    CStringArray a;
    // Setting index 2 of an empty array grows it to three, the first two strings empty. The calls
    // then give a, empty, c; a, b, empty, c; and finally a, b, c.
    a.SetAtGrow(2, "c");
    EXPECT_EQ(a.GetSize(), 3);
    a.SetAt(0, "a");
    a.InsertAt(1, "b");
    a.RemoveAt(2);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[0], "a");
    EXPECT_EQ(a[1], "b");
    EXPECT_EQ(a[2], "c");
    EXPECT_EQ(a.GetUpperBound(), 2);
    try {
        a.RemoveAt(5);
        ADD_FAILURE() << "removal beyond the end accepted";
    } catch (CInvalidArgException* e) {
        e->Delete();
    }
}

} // namespace collections_test
