// Appends at write level cut short by Ctrl-C or a kill: the set opens afterwards, in the library
// and in other programs, with every record whose write was acknowledged.
#include "EntitySheetFixture.h"

#include "platform/mapobjects/DataConnection.h"
#include "support/ScriptedUI.h"

#include <gdal.h>
#include <ogr_api.h>

#include <csignal>
#include <fstream>
#include <cstdio>
#include <set>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace interrupted_append_test {

namespace {

constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);
constexpr DWORD kLines = MakeEntityTypeKey(10, 2);

// Starts a child that opens the group for writing and appends records one by one, writing the
// unique id of each acknowledged write to a pipe. Returns the child's id; reads go through fd.
pid_t StartAppending(EntityGroup& group, int& fd, bool lines)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        if (!group.sheet.AccessFiles(mpSheetWrite, nullptr))
            ::_exit(3);
        for (int i = 0;; ++i) {
            std::unique_ptr<CEntity> entity(lines ? group.New({{double(i), 0, 0}, {double(i) + 1, 1, 0}, {double(i), 2, 0}})
                                                  : group.New({{double(i), double(i % 7), 0}}));
            const unsigned long id = group.sheet.AddEntity(entity.get());
            if (id == 0)
                ::_exit(4);
            const std::string line = std::to_string(id) + "\n";
            if (::write(pipeEnds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(5);
        }
    }
    ::close(pipeEnds[1]);
    fd = pipeEnds[0];
    return pid;
}

// Reads acknowledged ids until at least count arrived or the pipe closed.
void ReadAcks(int fd, std::set<long>& acked, size_t count, std::string& buffer)
{
    char chunk[256];
    while (acked.size() < count) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return;
        buffer.append(chunk, static_cast<size_t>(got));
        for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1))
            acked.insert(std::stol(buffer.substr(0, end)));
    }
}

// The unique ids OGR reads from the set; false when OGR cannot open it.
bool OgrIds(const std::string& shp, std::set<long>& ids, std::string& error)
{
    GDALAllRegister();
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset) {
        error = CPLGetLastErrorMsg();
        return false;
    }
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    const int field = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "UniqueId");
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        ids.insert(OGR_F_GetFieldAsInteger(feature, field));
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return true;
}

} // namespace

TEST(CSheet, AppendCutShortBySignalLeavesASetEveryReaderOpensWithEveryAcknowledgedRecord)
{
    // The moment of the signal falls anywhere in the write after the last acknowledged one.
    for (const int signal : {SIGINT, SIGKILL})
        for (const bool lines : {false, true})
            for (size_t acks : {1u, 3u, 7u, 12u, 20u, 31u, 45u}) {
                SCOPED_TRACE(std::string(signal == SIGINT ? "SIGINT" : "SIGKILL") + (lines ? " lines" : " points") +
                             " after " + std::to_string(acks));
                EntityGroup group(lines ? kLines : kPoints, mpSheetNone);
                int fd = -1;
                const pid_t child = StartAppending(group, fd, lines);
                ASSERT_GT(child, 0);
                std::set<long> acked;
                std::string buffer;
                ReadAcks(fd, acked, acks, buffer);
                ::kill(child, signal);
                int status = 0;
                ::waitpid(child, &status, 0);
                ReadAcks(fd, acked, SIZE_MAX, buffer);
                ::close(fd);
                ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
                ASSERT_GE(acked.size(), acks);

                // The library first: a kill in the middle of the driver's index leaves an index
                // no program opens until the library has repaired it.
                std::vector<std::string> told;
                mo::SetDamageSink([&](const std::string& text) { told.push_back(text); });
                const bool opened = group.sheet.AccessFiles(mpSheetRead, nullptr);
                mo::SetDamageSink(nullptr);
                ASSERT_TRUE(opened);
                EXPECT_LE(told.size(), 1u);
                if (signal == SIGINT) {
                    EXPECT_TRUE(told.empty()) << "Ctrl-C waits for the headers: " << told[0];
                }
                const std::vector<long> ids = group.Column("UniqueId");
                const std::set<long> read(ids.begin(), ids.end());
                for (long id : acked)
                    EXPECT_TRUE(read.count(id)) << "the library lost acknowledged record " << id;

                std::set<long> ogr;
                std::string error;
                EXPECT_TRUE(OgrIds(group.File(".shp"), ogr, error)) << error;
                for (long id : acked)
                    EXPECT_TRUE(ogr.count(id)) << "OGR lost acknowledged record " << id;
            }
}

TEST(CSheet, SetWhoseIndexWasCutShortOpensRepairedToItsLastWholeRecordWithOneMessage)
{
    // What a kill between the driver's index header and its last entry leaves: the header counts
    // six entries, the file holds five; the main file holds the sixth record whole, the table
    // holds it, or (its header and records not yet written) does not.
    for (const bool lines : {false, true})
        for (const bool tableHasSixth : {true, false}) {
            SCOPED_TRACE(std::string(lines ? "lines" : "points") + (tableHasSixth ? ", table of six" : ", table of five"));
            EntityGroup group(lines ? kLines : kPoints, mpSheetWrite);
            for (int i = 0; i < 6; ++i) {
                std::unique_ptr<CEntity> entity(lines ? group.New({{double(i), 0, 0}, {double(i) + 1, 1, 0}})
                                                      : group.New({{double(i), double(i), 0}}));
                ASSERT_NE(group.sheet.AddEntity(entity.get()), 0u);
            }
            ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
            std::filesystem::resize_file(group.File(".shx"), 100 + 5 * 8);
            if (!tableHasSixth) {
                std::fstream table(group.File(".dbf"), std::ios::in | std::ios::out | std::ios::binary);
                unsigned char header[12];
                table.read(reinterpret_cast<char*>(header), sizeof header);
                const long headerLength = header[8] | header[9] << 8;
                const long recordLength = header[10] | header[11] << 8;
                table.seekp(4);
                table.put(5);
                table.close();
                std::filesystem::resize_file(group.File(".dbf"), static_cast<std::uintmax_t>(headerLength + 5 * recordLength));
            }
            std::set<long> ogr;
            std::string error;
            ASSERT_FALSE(OgrIds(group.File(".shp"), ogr, error)) << "the fixture is not the torn index other programs refuse";

            std::vector<std::string> told;
            mo::SetDamageSink([&](const std::string& text) { told.push_back(text); });
            const bool opened = group.sheet.AccessFiles(mpSheetRead, nullptr);
            mo::SetDamageSink(nullptr);
            ASSERT_TRUE(opened);
            const std::vector<long> expected = tableHasSixth ? std::vector<long>{1, 2, 3, 4, 5, 6} : std::vector<long>{1, 2, 3, 4, 5};
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(group.File(".shp")), std::string::npos) << told[0];
            EXPECT_NE(told[0].find("holds " + std::to_string(expected.size()) + " records"), std::string::npos) << told[0];
            EXPECT_EQ(group.Column("UniqueId"), expected);
            ASSERT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
            ASSERT_TRUE(OgrIds(group.File(".shp"), ogr, error)) << error;
            EXPECT_EQ(ogr, std::set<long>(expected.begin(), expected.end()));
        }
}

} // namespace interrupted_append_test
