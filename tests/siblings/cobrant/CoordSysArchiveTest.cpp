// The archive block of a coordinate system.
#include "siblings/cobrant/TCoordSys.h"

#include "siblings/cobrant/Cobrant.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The archive has to be closed before the file is read, and the bytes are copied into a vector
// because the file is local and ends with this call.
std::vector<BYTE> Store(CTCoordSys& system)
{
    CMemFile file;
    CArchive archive(&file, CArchive::store);
    system.Serialize(archive);
    // Closing flushes what the archive still buffers; without it the length and data below could
    // miss the end of the block.
    archive.Close();
    const BYTE* data = file.GetData();
    return std::vector<BYTE>(data, data + file.GetLength());
}

// Lets archive exceptions pass to the caller, which is what LoadFailure relies on.
void Load(const std::vector<BYTE>& bytes, CTCoordSys& system)
{
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    // Writing leaves the position at the end, so reading without this rewind would find no bytes.
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    system.Serialize(archive);
}

// The cause of the archive exception that reading throws; -1 when nothing is thrown.
int LoadFailure(const std::vector<BYTE>& bytes, CTCoordSys& system)
{
    try {
        Load(bytes, system);
    } catch (CArchiveException* e) {
        int cause = e->m_cause;
        // MFC exceptions are thrown by pointer and the catcher must delete them, so the cause is
        // copied out first.
        e->Delete();
        return cause;
    }
    return -1;
}

// Builds the expected bytes by hand, independently of Serialize: a four-byte 1, the definition,
// the unit as four bytes and the WKT, each text led by a one-byte length. Block("", 71, "") gives
// 1 0 0 0, 0, 71 0 0 0, 0, ten bytes in all.
std::vector<BYTE> Block(const char* definition, int units, const char* wkt)
{
    std::vector<BYTE> bytes = {1, 0, 0, 0};
    auto putString = [&](const char* text) {
        size_t n = std::strlen(text);
        // A length byte of 0xFF announces the long string form, so 254 characters is the most this
        // helper can encode.
        EXPECT_LT(n, 255u);
        bytes.push_back(static_cast<BYTE>(n));
        bytes.insert(bytes.end(), text, text + n);
    };
    putString(definition);
    // The low byte goes first, so unit 2 becomes 2 0 0 0.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<BYTE>((units >> (8 * i)) & 0xFF));
    putString(wkt);
    return bytes;
}

TEST(CTCoordSys, ArchiveBlockReadsBackEqual)
{
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(mpFeet), 0);
    CTCoordSys proj;
    ASSERT_EQ(proj.init("+proj=utm +zone=15 +datum=NAD27 +units=us-ft"), 0);
    CTCoordSys unresolvable;
    // With an unknown code and no WKT to fall back on, loading still succeeds but leaves the
    // system uninitialised. It must keep its definition and unit, so that storing it again loses
    // nothing.
    Load(Block("EPSG:99999999", 2, ""), unresolvable);
    ASSERT_FALSE(unresolvable.isInitialized());

    std::vector<CTCoordSys> systems(6);
    ASSERT_EQ(systems[0].initFromEPSG(27700), 0);
    ASSERT_EQ(systems[1].initFromEPSG(32040), 0);
    ASSERT_EQ(systems[2].initFromEPSG(4326), 0);
    systems[3] = relative;
    systems[4] = proj;
    systems[5] = unresolvable;
    systems.emplace_back();  // no definition
    for (CTCoordSys& original : systems) {
        std::vector<BYTE> bytes = Store(original);
        CTCoordSys copy;
        // The target starts as a different system, so anything Load fails to replace shows up
        // below, even when the stored system is empty.
        ASSERT_EQ(copy.initFromEPSG(4277), 0);
        Load(bytes, copy);
        EXPECT_TRUE(copy == original) << original.getDefinition().GetString();
        EXPECT_EQ(copy.getDefinition(), original.getDefinition());
        EXPECT_EQ(copy.getUnitsType(), original.getUnitsType());
        EXPECT_EQ(Store(copy), bytes) << "written again, the block is the same";
    }
    EXPECT_EQ(proj.getUnitsType(), mpUSSurveyFeet);
}

TEST(CTCoordSys, ArchiveBlockLayout)
{
    CTCoordSys none;
    EXPECT_EQ(Store(none), Block("", 71, ""));

    CTCoordSys bng;
    ASSERT_EQ(bng.initFromEPSG(27700), 0);
    std::vector<BYTE> bytes = Store(bng);
    // The fixed part is 19 bytes: 4 for the version, 1 for the length 10, 10 characters and 4 for
    // the unit.
    std::vector<BYTE> head = {1, 0, 0, 0, 10, 'E', 'P', 'S', 'G', ':', '2', '7', '7', '0', '0', 2, 0, 0, 0};
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    // The WKT that follows is a long CString (0xFF and a WORD length) holding the system.
    ASSERT_EQ(bytes[head.size()], 0xFF);
    // The length is stored low byte first: DC 05 reads as 220 + 5 * 256 = 1500.
    size_t length = bytes[head.size() + 1] | (bytes[head.size() + 2] << 8);
    // Three bytes of length prefix and then the WKT must account for the whole rest, so nothing
    // may follow the WKT.
    ASSERT_EQ(bytes.size(), head.size() + 3 + length);
    CTCoordSys fromWkt;
    ASSERT_EQ(fromWkt.init(CString(reinterpret_cast<const char*>(&bytes[head.size() + 3]), static_cast<int>(length))), 0);
    EXPECT_EQ(fromWkt.howCompatible(bng), cobrant::kEquivalent);
}

TEST(CTCoordSys, ArchiveBlockFallsBackOnItsWkt)
{
    // A code this catalogue does not know, stored with the WKT of the system it named.
    CTCoordSys bng;
    ASSERT_EQ(bng.initFromEPSG(27700), 0);
    CString name, wkt, units;
    ASSERT_NE(bng.createTextRecords(name, wkt, units), 0);
    // 13 is the length of "EPSG:99999999" and must change with that text.
    std::vector<BYTE> bytes = {1, 0, 0, 0, 13};
    for (char c : std::string("EPSG:99999999"))
        bytes.push_back(static_cast<BYTE>(c));
    bytes.insert(bytes.end(), {2, 0, 0, 0, 0xFF, static_cast<BYTE>(wkt.GetLength() & 0xFF),
                               static_cast<BYTE>(wkt.GetLength() >> 8)});
    bytes.insert(bytes.end(), wkt.GetString(), wkt.GetString() + wkt.GetLength());
    CTCoordSys system;
    Load(bytes, system);
    EXPECT_TRUE(system == bng);
}

TEST(CTCoordSys, ArchiveBlockOfANewerVersionIsRefused)
{
    std::vector<BYTE> bytes = Block("EPSG:4326", 0, "");
    // Only the low byte of the version changes, so the rest of the block stays readable and the
    // refusal can come only from the version.
    bytes[0] = 2;
    CTCoordSys system;
    ASSERT_EQ(system.initFromEPSG(27700), 0);
    EXPECT_EQ(LoadFailure(bytes, system), CArchiveException::badSchema);
    EXPECT_EQ(system.getDefinition(), "EPSG:27700");
    // The length byte promises nine characters but two follow, so reading runs off the end. The
    // system must keep its old definition even though the failure comes midway through the block.
    EXPECT_EQ(LoadFailure({1, 0, 0, 0, 9, 'E', 'P'}, system), CArchiveException::endOfFile) << "a cut block";
    EXPECT_EQ(system.getDefinition(), "EPSG:27700");
}

} // namespace
