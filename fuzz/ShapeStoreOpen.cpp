// Feeds arbitrary bytes to the map-object engine as the three files of a shapefile set, opens
// it, reads every field of every record and, when the selector asks, deletes the first record
// and ends the editing session: nothing may crash, abort, hang or leak in our code; what the
// files do not allow ends in the engine's own errors.
//
// Input layout: one selector byte (bit 0: edit), two little-endian 16-bit lengths of the main
// file and the index, then the main file, the index and the table.
#include "platform/mapobjects/DataConnection.h"
#include "platform/mapobjects/MapLayer.h"
#include "platform/mapobjects/Recordset.h"

#include <cpl_error.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void RemoveFolder()
{
    for (const char* file : {"/set.shp", "/set.shx", "/set.dbf", "/set.qix", "/set.cpg"})
        unlink((g_folder + file).c_str());
    rmdir(g_folder.c_str());
}

const std::string& Folder()
{
    if (g_folder.empty()) {
        char name[64];
        std::strcpy(name, access("/dev/shm", W_OK) == 0 ? "/dev/shm/lsstoreXXXXXX" : "/tmp/lsstoreXXXXXX");
        if (!mkdtemp(name))
            std::abort();
        g_folder = name;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (CPLSetErrorHandler(CPLQuietErrorHandler), true);
    (void)quiet;
    if (size < 5 || size > (1u << 18))
        return 0;
    const bool edit = (data[0] & 1) != 0;
    size_t shpSize = data[1] | (data[2] << 8);
    size_t shxSize = data[3] | (data[4] << 8);
    data += 5;
    size -= 5;
    shpSize = shpSize < size ? shpSize : size;
    shxSize = shxSize < size - shpSize ? shxSize : size - shpSize;
    Put(Folder() + "/set.shp", data, shpSize);
    Put(Folder() + "/set.shx", data + shpSize, shxSize);
    Put(Folder() + "/set.dbf", data + shpSize + shxSize, size - shpSize - shxSize);
    unlink((Folder() + "/set.qix").c_str());

    mo::DataConnection connection;
    connection.SetDatabase(Folder());
    if (!connection.Connect())
        std::abort();
    try {
        auto set = connection.FindGeoDataset("set");
        if (!set)
            return 0;
        mo::MapLayer layer;
        layer.SetGeoDataset(set);
        auto records = layer.Records();
        if (!records)
            return 0;
        int walked = 0;
        for (records->MoveFirst(); !records->IsEOF() && walked < 256; records->MoveNext(), ++walked)
            for (long i = 0; i < records->FieldCount(); ++i)
                (void)records->GetValueAsString(i);
        if (edit && records->Count() > 0) {
            records->MoveFirst();
            records->Delete();
            records->StopEditing();
        }
    } catch (const mo::Error&) {
    }
    return 0;
}
