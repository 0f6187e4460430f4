// Feeds arbitrary bytes to the shapefile and dBASE readers as the three files of a set:
// nothing may crash, hang or read out of bounds.
//
// Input layout: one selector byte (bits 0-1 choose point, line or polygon; bit 2 pairs the
// main file with a valid empty table instead of the fuzzed one; bit 3 also rewrites record 1
// in place), two little-endian 16-bit lengths of the main file and the index, then the main
// file, the index and the table.
#include "formats/DBFFile.h"
#include "formats/DBFRecord.h"
#include "formats/ShapeFile.h"
#include "formats/XYZMShape.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

char g_folder[64];

void RemoveFolder()
{
    for (const char* file : {"/set.shp", "/set.shx", "/set.dbf"})
        unlink((std::string(g_folder) + file).c_str());
    rmdir(g_folder);
}

// A memory-backed folder when there is one: the target writes three files per input.
const char* Folder()
{
    if (!g_folder[0])
    {
        std::strcpy(g_folder, access("/dev/shm", W_OK) == 0 ? "/dev/shm/lsfuzzXXXXXX" : "/tmp/lsfuzzXXXXXX");
        if (!mkdtemp(g_folder))
            std::abort();
        std::atexit(RemoveFolder);
    }
    return g_folder;
}

void Put(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A table with one character and one numeric field and no records.
const uint8_t kEmptyTable[] = {
    3, 124, 1, 1, 0, 0, 0, 0, 97, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    'V', 'A', 'L', 0, 0, 0, 0, 0, 0, 0, 0, 'N', 0, 0, 0, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x0D, 0x1A};

void ReadTable(const std::string& folder)
{
    CDBFFile table(folder.c_str(), "set");
    if (!table.OpenRead(true, true))
        return;
    CDBFRecord record(&table);
    const long count = std::min<long>(table.GetRecordCount(), 256);
    for (long n = 1; n <= count + 1; ++n)
    {
        table.IsDeleted(n);
        if (table.ReadRecord(n, record))
        {
            for (int i = 0; i < table.GetFieldCount(); ++i)
            {
                const CString name = table.GetFieldInfo(i)->m_strName;
                long l;
                double d;
                CString s;
                record.GetLong(name, &l);
                record.GetDouble(name, &d);
                record.GetString(i, s);
            }
        }
        CString text;
        char type;
        long value;
        table.ReadString(n, 0, text, type);
        table.ReadLong(n, table.GetFieldCount() - 1, value);
    }
}

void ReadSet(const std::string& folder, int geometry, bool rewrite)
{
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(geometry, folder.c_str(), "set"));
    if (!set->OpenRead(true, true))
        return;
    CXYZMShape shape;
    CDBFRecord record(&set->GetTable());
    const long count = std::min<long>(set->GetRecordCount(), 256);
    for (long n = 0; n <= count + 1; ++n)
    {
        set->ReadShape(n, shape, (n & 1) ? &record : nullptr);
        double x, y;
        set->ReadPointXY(n, x, y);
    }
    unsigned char* buffer = nullptr;
    long size = 0;
    set->ReadRecordContent(1, buffer, size);
    std::free(buffer);
    long maxPoints, totalPoints;
    set->GetMaxAndTotalPoints(maxPoints, totalPoints);
    double box[4];
    set->ReadHeaderBox(box);
    set.reset();

    if (!rewrite)
        return;
    std::unique_ptr<CShapeFile> update(CreateShapeFileForGeoType(geometry, folder.c_str(), "set"));
    update->SetHasZ(geometry == 1);
    if (!update->OpenUpdate(true, false))
        return;
    CDBFRecord updated(&update->GetTable());
    if (update->ReadShape(1, shape, &updated))
    {
        for (CXYZMPts& part : shape)
            for (CXYZMPt& point : part)
                point.x += 1;
        update->WriteRecord(&shape, &updated);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t selector = data[0];
    size_t shpSize = data[1] | static_cast<size_t>(data[2]) << 8;
    size_t shxSize = data[3] | static_cast<size_t>(data[4]) << 8;
    data += 5;
    size -= 5;
    shpSize = std::min(shpSize, size);
    shxSize = std::min(shxSize, size - shpSize);
    const std::string folder = Folder();
    Put(folder + "/set.shp", data, shpSize);
    Put(folder + "/set.shx", data + shpSize, shxSize);
    if (selector & 4)
        Put(folder + "/set.dbf", kEmptyTable, sizeof kEmptyTable);
    else
        Put(folder + "/set.dbf", data + shpSize + shxSize, size - shpSize - shxSize);

    ReadTable(folder);
    const int geometries[] = {0, 1, 2, 2};
    ReadSet(folder, geometries[selector & 3], (selector & 8) != 0);
    return 0;
}
