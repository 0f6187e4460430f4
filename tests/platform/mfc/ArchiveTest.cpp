/*
 * Pins down the exact bytes that CArchive writes and how it behaves on short, damaged or
 * misdirected input. Store captures what a storing archive leaves in a memory file, and the tests
 * compare this with byte lists written out by hand. Loader feeds such bytes to a loading archive,
 * so one list can serve both directions. ArchiveCause turns an expected exception into its cause
 * code, and the small CObject classes supply object records with different schema settings.
 * Objects created by loading have no owner, so the tests delete them.
 */
#include "platform/mfc/Archive.h"

#include "platform/mfc/Collections.h"
#include "platform/mfc/File.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Runs a store through an archive on a memory file and returns the bytes written.
Bytes Store(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // Values may still sit in the archive's buffer, so it has to be closed before the file's
        // length and data are read below.
        ar.Close();
    }
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// Loads from the given bytes; the memory file keeps its own copy.
struct Loader
{
    // Members are built first, so the archive is attached while the file is still empty and the
    // body then fills it. This works because nothing is extracted until the constructor has
    // finished.
    explicit Loader(const Bytes& bytes)
    {
        if (!bytes.empty())
            file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        // Writing leaves the position behind the last byte; without the rewind the first read
        // would find the end of the file.
        file.SeekToBegin();
    }
    // Has to stay declared before ar: it is then built first and destroyed last, and the archive
    // holds a pointer to it.
    CMemFile file;
    CArchive ar{&file, CArchive::load};
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Adds neither a length prefix nor a closing zero, so expected byte lists must spell out the
// length in front of it.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs fn, which must throw a CArchiveException; returns its cause (-1 when none was thrown).
int ArchiveCause(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (CArchiveException* e) {
        // The cause is copied first because Delete may free the exception. Exceptions of other
        // types are not caught here and fail the calling test.
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// --- Test classes -----------------------------------------------------------------------

class CNode : public CObject
{
    DECLARE_SERIAL(CNode)
public:
    CNode() = default;
    explicit CNode(int value) : m_value(value) {}
    // Both branches must keep the same order, number first and object second, since the stream has
    // no field marks. ReadObject(nullptr) accepts an object of whatever class the record names.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_value;
            ar.WriteObject(m_pShared);
        } else {
            ar >> m_value;
            m_pShared = ar.ReadObject(nullptr);
        }
    }
    int m_value = 0;
    // After loading it points to an object the archive created, so the test has to delete that
    // object too, and only once if several nodes share it.
    CObject* m_pShared = nullptr; // not owned
};
IMPLEMENT_SERIAL(CNode, CObject, 1)

class CLeaf : public CObject
{
    DECLARE_SERIAL(CLeaf)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << m_tag;
        else
            ar >> m_tag;
    }
    WORD m_tag = 0;
};
IMPLEMENT_SERIAL(CLeaf, CObject, 2)

// Schema 3, versionable: reads schema 2 records, which lack the second number.
class CVersioned : public CObject
{
    DECLARE_SERIAL(CVersioned)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_first << m_second;
            return;
        }
        // Asked for before the fields are read, because the schema decides whether a second number
        // follows. Reading that number unconditionally from a schema 2 record would take bytes of
        // the next record.
        m_readSchema = ar.GetObjectSchema();
        ar >> m_first;
        if (m_readSchema >= 3)
            ar >> m_second;
    }
    int m_first = 0;
    int m_second = -1;
    UINT m_readSchema = 0;
};
// Without the VERSIONABLE_SCHEMA flag a stored schema 2 would be refused as a mismatch, as happens
// for CLeaf.
IMPLEMENT_SERIAL(CVersioned, CObject, VERSIONABLE_SCHEMA | 3)

// Has run-time information and dynamic creation but no schema: archives refuse it.
class CDynamicOnly : public CObject
{
    DECLARE_DYNCREATE(CDynamicOnly)
};
IMPLEMENT_DYNCREATE(CDynamicOnly, CObject)

} // namespace

// --- Strings ------------------------------------------------------------------------------

TEST(CArchive, StringLengthFormsMatchMfcBytes)
{
    struct Case
    {
        size_t length;
        Bytes prefix;
    };
    // The lengths sit around each change of form. Up to 254 one byte suffices; 255 needs 0xFF and
    // a WORD. 65534 would be the WORD 0xFFFE, which marks a wide string, so it already takes 0xFF,
    // 0xFFFF and a DWORD. 70000 is 0x11170, stored as 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'a');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + i % 26);
        Bytes bytes = Store([&](CArchive& ar) { ar << CString(text); });
        EXPECT_EQ(bytes, Cat({c.prefix, Text(text)}));

        Loader in(bytes);
        CString back;
        in.ar >> back;
        EXPECT_EQ(back.str(), text);
        EXPECT_TRUE(in.ar.IsBufferEmpty());
    }
}

TEST(CArchive, CStringLiteralIsWrittenAsString)
{
    // A literal converts to bool more readily than to CString, so a wrong overload would write a
    // single byte here instead of the length and six letters.
    EXPECT_EQ(Store([](CArchive& ar) { ar << "Faults"; }), Cat({{0x06}, Text("Faults")}));
}

TEST(CArchive, WideStringIsReadAsUtf8)
{
    // "Pé€𝄞" in UTF-16LE: P, U+00E9, U+20AC, then the surrogate pair of U+1D11E.
    const Bytes wide = {0xFF, 0xFE, 0xFF, 0x05, 'P', 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD};
    Loader in(wide);
    CString text;
    in.ar >> text;
    // Five UTF-16 units become 1 + 2 + 3 + 4 = 10 UTF-8 bytes. The surrogates must be joined
    // first: 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E.
    EXPECT_EQ(text.str(), "P\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");

    // The wide form's long length: 0xFF 0xFFFE, then 0xFF and a WORD count of characters.
    Bytes longWide = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};
    // The WORD 0x012C is 300 and counts characters, so 600 bytes follow it.
    for (int i = 0; i < 300; ++i) {
        longWide.push_back('x');
        longWide.push_back(0);
    }
    Loader in2(longWide);
    in2.ar >> text;
    EXPECT_EQ(text.str(), std::string(300, 'x'));
}

// --- Numbers, counts, times -------------------------------------------------------------------

TEST(CArchive, PrimitivesAreLittleEndianWithMfcSizes)
{
    const CTime when = CTime::FromSeconds(0x0000000112345678LL);
    Bytes bytes = Store([&](CArchive& ar) {
        ar << static_cast<BYTE>(0xAB) << static_cast<WORD>(0x1234) << static_cast<LONG>(-2)
           << static_cast<DWORD>(0xDEADBEEF) << 7 << static_cast<BOOL>(TRUE) << 1.5f << 2.0
           << static_cast<LONGLONG>(-3) << static_cast<ULONGLONG>(0x0102030405060708ULL)
           << static_cast<short>(-2) << 'z' << true << 5L << when;
    });
    const Bytes expected = {
        0xAB,                                           // BYTE
        0x34, 0x12,                                     // WORD
        0xFE, 0xFF, 0xFF, 0xFF,                         // LONG
        0xEF, 0xBE, 0xAD, 0xDE,                         // DWORD
        0x07, 0x00, 0x00, 0x00,                         // int
        0x01, 0x00, 0x00, 0x00,                         // BOOL
        0x00, 0x00, 0xC0, 0x3F,                         // float 1.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, // double 2.0
        0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // LONGLONG
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // ULONGLONG
        0xFE, 0xFF,                                     // short
        'z',                                            // char
        0x01,                                           // bool: one byte
        0x05, 0x00, 0x00, 0x00,                         // long: 32 bits
        0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, // CTime: signed 64-bit seconds
    };
    EXPECT_EQ(bytes, expected);

    Loader in(bytes);
    BYTE b; WORD w; LONG l; DWORD d; int i; BOOL flag; float f; double x; LONGLONG ll; ULONGLONG ull;
    short s; char c; bool yes; long lg; CTime t;
    // The stream holds no type marks: the 63 bytes come back right only when extracted in the same
    // order with the same widths.
    in.ar >> b >> w >> l >> d >> i >> flag >> f >> x >> ll >> ull >> s >> c >> yes >> lg >> t;
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(flag, TRUE);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(ll, -3);
    EXPECT_EQ(ull, 0x0102030405060708ULL);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(c, 'z');
    EXPECT_TRUE(yes);
    EXPECT_EQ(lg, 5L);
    EXPECT_EQ(t, when);
}

TEST(CArchive, NegativeTimeBeforeEpochRoundTrips)
{
    Bytes bytes = Store([](CArchive& ar) { ar << CTime::FromSeconds(-86400); });
    // -86400 is -0x15180, whose two's complement ends in 0xFFFEAE80.
    EXPECT_EQ(bytes, (Bytes{0x80, 0xAE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    Loader in(bytes);
    CTime t;
    in.ar >> t;
    EXPECT_EQ(t.GetTime(), -86400);
}

TEST(CArchive, CountsUseWordBelowFfffElseEscapeAndDword)
{
    struct Case
    {
        DWORD_PTR count;
        Bytes bytes;
    };
    // 0xFFFF is the escape, so the count 0xFFFF itself cannot use the short form and takes six
    // bytes.
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x12345678, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes bytes = Store([&](CArchive& ar) { ar.WriteCount(c.count); });
        EXPECT_EQ(bytes, c.bytes);
        Loader in(bytes);
        EXPECT_EQ(in.ar.ReadCount(), c.count);
    }
}

TEST(CArchive, LongOutsideThirtyTwoBitsIsRefused)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    // With a 64-bit long this is 2^32, whose low 32 bits are zero; cutting it to the four stored
    // bytes would silently save 0.
    EXPECT_EQ(ArchiveCause([&] { ar << 0x100000000L; }), CArchiveException::genericException);
}

// --- Objects ------------------------------------------------------------------------------------

TEST(CArchive, ObjectGraphWritesClassTagsAndBackReferences)
{
    // first -> shared leaf; second (same class) -> the same leaf; then first again.
    CLeaf leaf;
    leaf.m_tag = 0xBEEF;
    CNode first(10), second(20);
    first.m_pShared = &leaf;
    second.m_pShared = &leaf;

    Bytes bytes = Store([&](CArchive& ar) {
        ar << static_cast<const CObject*>(&first) << static_cast<const CObject*>(&second)
           << static_cast<const CObject*>(&first) << static_cast<const CObject*>(nullptr);
    });
    // Classes and objects draw indexes from one sequence starting at 1, with 0 for null. An object
    // gets its index before its own fields are written: first takes 2, and only then does its leaf
    // bring in class 3 and object 4.
    const Bytes expected = Cat({
        // first: new class CNode (index 1), object index 2
        {0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}, Text("CNode"),
        {0x0A, 0x00, 0x00, 0x00},
        // its leaf: new class CLeaf (index 3), object index 4
        {0xFF, 0xFF, 0x02, 0x00, 0x05, 0x00}, Text("CLeaf"),
        {0xEF, 0xBE},
        // second: class seen before (0x8000 | 1), object index 5
        {0x01, 0x80},
        {0x14, 0x00, 0x00, 0x00},
        // the shared leaf again: back-reference to object 4
        {0x04, 0x00},
        // first again: back-reference to object 2; then the null object
        {0x02, 0x00},
        {0x00, 0x00},
    });
    EXPECT_EQ(bytes, expected);

    Loader in(bytes);
    CNode* a = nullptr;
    CNode* b = nullptr;
    CNode* again = nullptr;
    CObject* none = reinterpret_cast<CObject*>(1);
    in.ar >> a >> b >> again >> none;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->m_value, 10);
    EXPECT_EQ(b->m_value, 20);
    EXPECT_EQ(again, a);
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(a->m_pShared, nullptr);
    EXPECT_EQ(a->m_pShared, b->m_pShared);
    ASSERT_TRUE(a->m_pShared->IsKindOf(RUNTIME_CLASS(CLeaf)));
    EXPECT_EQ(static_cast<CLeaf*>(a->m_pShared)->m_tag, 0xBEEF);
    // Both nodes point to this one leaf and again equals a, so three deletes free everything that
    // was loaded.
    delete a->m_pShared;
    delete a;
    delete b;
}

TEST(CArchive, LargeIndexesUseTheBigTagEscape)
{
    // 0x7FFE objects mapped ahead push the next indexes past what a WORD tag holds.
    std::vector<CLeaf> mapped(0x7FFE);
    CLeaf leaf;
    Bytes bytes = Store([&](CArchive& ar) {
        for (const CLeaf& m : mapped)
            ar.MapObject(&m);
        ar.WriteObject(&leaf); // class index 0x7FFF, object index 0x8000
        ar.WriteObject(&leaf);
        CLeaf other;
        ar.WriteObject(&other); // class seen before, index 0x7FFF
    });
    // A WORD tag spends its top bit on marking classes and 0x7FFF on the escape, leaving 0x7FFE as
    // its largest index. Beyond that a DWORD follows: 0x8000 for the repeated leaf, 0x80007FFF for
    // the class at 0x7FFF.
    const Bytes expected = Cat({
        {0xFF, 0xFF, 0x02, 0x00, 0x05, 0x00}, Text("CLeaf"), {0x00, 0x00},
        {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00},
        {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80}, {0x00, 0x00},
    });
    EXPECT_EQ(bytes, expected);

    Loader in(bytes);
    // The loading side must map equally many objects first, or its indexes would not line up with
    // the stored ones.
    for (const CLeaf& m : mapped)
        in.ar.MapObject(&m);
    CObject* first = in.ar.ReadObject(RUNTIME_CLASS(CLeaf));
    CObject* back = in.ar.ReadObject(RUNTIME_CLASS(CLeaf));
    CObject* second = in.ar.ReadObject(RUNTIME_CLASS(CLeaf));
    EXPECT_EQ(first, back);
    EXPECT_NE(second, first);
    delete first;
    delete second;
}

TEST(CArchive, SchemaMismatchOfFixedClassIsBadSchema)
{
    // A CLeaf record claiming schema 1 (the class is at schema 2).
    const Bytes bytes = Cat({{0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}, Text("CLeaf"), {0x00, 0x00}});
    Loader in(bytes);
    EXPECT_EQ(ArchiveCause([&] { delete in.ar.ReadObject(nullptr); }), CArchiveException::badSchema);
}

TEST(CArchive, VersionableClassReadsOlderSchema)
{
    // The second record begins with 0x8001, class index 1 again, and carries no schema of its own.
    const Bytes older = Cat({{0xFF, 0xFF, 0x02, 0x00, 0x0A, 0x00}, Text("CVersioned"), {0x2A, 0x00, 0x00, 0x00},
                             {0x01, 0x80}, {0x2B, 0x00, 0x00, 0x00}});
    Loader in(older);
    CVersioned* a = nullptr;
    CVersioned* b = nullptr;
    in.ar >> a >> b;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_readSchema, 2u);
    EXPECT_EQ(a->m_first, 42);
    EXPECT_EQ(a->m_second, -1);
    EXPECT_EQ(b->m_readSchema, 2u) << "the stored schema holds for every object of the class";
    EXPECT_EQ(b->m_first, 43);
    delete a;
    delete b;

    // The current schema is written without the versionable flag and read in full.
    CVersioned current;
    current.m_first = 1;
    current.m_second = 2;
    Bytes bytes = Store([&](CArchive& ar) { ar.WriteObject(&current); });
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0xFF, 0xFF, 0x03, 0x00}));
    Loader back(bytes);
    CVersioned* c = nullptr;
    back.ar >> c;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_readSchema, 3u);
    EXPECT_EQ(c->m_second, 2);
    delete c;
}

TEST(CArchive, BadClassAndIndexAreReported)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        const CRuntimeClass* requested;
        int cause;
    };
    // In the last case the class takes index 1 and its object index 2, so the tag 0x8002 uses an
    // object's index as a class.
    const Case cases[] = {
        {"unknown class", Cat({{0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}, Text("CNone")}), nullptr, CArchiveException::badClass},
        {"not serialisable", Cat({{0xFF, 0xFF, 0x01, 0x00, 0x0C, 0x00}, Text("CDynamicOnly")}), nullptr, CArchiveException::badClass},
        {"wrong class", Cat({{0xFF, 0xFF, 0x02, 0x00, 0x05, 0x00}, Text("CLeaf"), {0, 0}}), RUNTIME_CLASS(CNode), CArchiveException::badClass},
        {"object never read", {0x05, 0x00}, nullptr, CArchiveException::badIndex},
        {"class never read", {0x03, 0x80}, nullptr, CArchiveException::badIndex},
        {"class index names object", Cat({{0xFF, 0xFF, 0x02, 0x00, 0x05, 0x00}, Text("CLeaf"), {0, 0}, {0x02, 0x80}}), nullptr, CArchiveException::badIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loader in(c.bytes);
        std::vector<CObject*> read;
        int cause = ArchiveCause([&] {
            // Reads until something throws; objects loaded before the bad record are kept for
            // deletion. If no bad record were found, the end of the data would stop the loop with
            // a different cause.
            for (;;)
                read.push_back(in.ar.ReadObject(c.requested));
        });
        EXPECT_EQ(cause, c.cause);
        for (CObject* o : read)
            delete o;
    }
}

TEST(CArchive, TruncatedArchiveThrowsEndOfFileAtEveryCut)
{
    CLeaf leaf;
    leaf.m_tag = 7;
    CNode node(99);
    node.m_pShared = &leaf;
    CStringList names;
    names.AddTail("Wells");
    // 300 characters need the 0xFF and WORD length form, so some cuts fall inside a length.
    names.AddTail(CString(std::string(300, 'n')));
    const Bytes full = Store([&](CArchive& ar) {
        ar << static_cast<const CObject*>(&node);
        names.Serialize(ar);
        ar << CTime::FromSeconds(1000) << 3.25;
    });
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Loader in(Bytes(full.begin(), full.begin() + cut));
        CNode* read = nullptr;
        CStringList list;
        CTime t;
        double d = 0;
        int cause = ArchiveCause([&] {
            in.ar >> read;
            list.Serialize(in.ar);
            in.ar >> t >> d;
        });
        EXPECT_EQ(cause, CArchiveException::endOfFile);
        // Stays null when the node itself could not be read; otherwise the node and its leaf were
        // created by this load and belong to the test.
        if (read) {
            delete read->m_pShared;
            delete read;
        }
    }
}

TEST(CArchive, DamagedStringLengthFailsWithoutHugeAllocation)
{
    // Claims a string of 0xFFFFFFF0 bytes but holds three.
    Loader in({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
    CString s;
    // Trying to reserve the claimed length could raise a different exception, which ArchiveCause
    // would not catch.
    EXPECT_EQ(ArchiveCause([&] { in.ar >> s; }), CArchiveException::endOfFile);
}

TEST(CArchive, WrongDirectionIsReadOnlyOrWriteOnly)
{
    CMemFile file;
    CArchive storing(&file, CArchive::store);
    int i = 0;
    EXPECT_EQ(ArchiveCause([&] { storing >> i; }), CArchiveException::writeOnly);
    storing.Abort();

    Loader in({1, 2, 3, 4});
    EXPECT_EQ(ArchiveCause([&] { in.ar << 5; }), CArchiveException::readOnly);
}

TEST(CArchive, ArchiveOnDiskNamesItsFileAndFlushesOnClose)
{
    ScopedTempFolder dir;
    const std::string path = dir / "Layer.vsl";
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
        CArchive ar(&file, CArchive::store);
        EXPECT_EQ(ar.GetFile(), &file);
        EXPECT_TRUE(ar.IsStoring());
        for (int i = 0; i < 3000; ++i) // more than one 4096-byte buffer
            ar << i;
        ar.Close();
        // 3000 ints are 12000 bytes: two full buffers of 4096 and a rest of 3808 that Close has to
        // flush.
        EXPECT_EQ(file.GetLength(), 12000u);
    }
    {
        CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        CArchive ar(&file, CArchive::load);
        EXPECT_EQ(ar.m_strFileName, CString(path));
        int v = 0;
        for (int i = 0; i < 3000; ++i) {
            ar >> v;
            ASSERT_EQ(v, i);
        }
        try {
            ar >> v;
            ADD_FAILURE() << "read past the end";
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
            EXPECT_EQ(e->m_strFileName, CString(path));
            e->Delete();
        }
    }
}

TEST(CArchive, LoadingFlushReturnsUnreadBytesToFile)
{
    Loader in({1, 0, 0, 0, 2, 0, 0, 0});
    int first = 0;
    in.ar >> first;
    in.ar.Close();
    // Four of eight bytes were used, so Close moves the file back over what the archive had read
    // ahead; without that the position would be 8.
    EXPECT_EQ(in.file.GetPosition(), 4u);
}

TEST(CArchive, TextLinesAndRawBytes)
{
    Bytes bytes = Store([](CArchive& ar) {
        ar.WriteString("first\r\nsecond\nlast");
        ar.Write("\x01\x02", 2);
    });
    EXPECT_EQ(bytes, Text("first\r\nsecond\nlast\x01\x02"));
    // Either line ending is removed, and a last line without one still counts as read; only the
    // call after it returns FALSE.
    Loader in(Text("first\r\nsecond\nlast"));
    CString line;
    ASSERT_TRUE(in.ar.ReadString(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(in.ar.ReadString(line));
    EXPECT_EQ(line, "second");
    ASSERT_TRUE(in.ar.ReadString(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(in.ar.ReadString(line));

    Loader raw({1, 2, 3});
    BYTE buffer[8] = {};
    EXPECT_EQ(raw.ar.Read(buffer, 8), 3u) << "a raw read stops at the end without throwing";
}
