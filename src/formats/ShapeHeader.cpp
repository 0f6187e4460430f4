/*
 * Gathers length, count, box and ranges record by record and writes them at the offsets that both
 * headers share. Encoded records enter through TakeAppended or TakeBox, and WriteHeaderFacts then
 * passes the totals to two sinks. HeaderImageSink serves as such a sink over memory, which the
 * caller must keep alive as long as the sink.
 */
#include "formats/ShapeHeader.h"

#include "formats/ShapeByteOrder.h"
#include "formats/ShapeRecordCodec.h"

#include <cstring>

namespace ShapeRecord {

void HeaderFacts::TakeBox(const Encoded& record, bool firstBox, bool hasZ, bool hasM)
{
    TakeIntoHeaderBox(record, firstBox, hasZ, hasM, box, firstZ, firstM);
}

void HeaderFacts::TakeAppended(const Encoded& record, bool hasZ, bool hasM)
{
    // Runs before the count goes up, because a count of zero marks the first box.
    TakeBox(record, recordCount == 0, hasZ, hasM);
    ++recordCount;
    // The extra 4 words are the record's own 8-byte header: a first point of 10 words takes the
    // length from 50 to 64.
    fileWords += record.contentWords + 4;
}

bool WriteHeaderFacts(const HeaderFacts& facts, const HeaderSink& main, const HeaderSink& index)
{
    // Lengths are big-endian words at byte 24; type, box and ranges little-endian from byte 32.
    unsigned char length[4];
    PutBE32(length, facts.fileWords);
    bool ok = main(24, length, 4);
    PutBE32(length, facts.IndexWords());
    // The index call stands before ok so that a failed main write does not skip it.
    ok = index(24, length, 4) && ok;
    if (facts.shapeType != 0)
    {
        const std::int32_t type = facts.shapeType;
        ok = main(32, &type, 4) && index(32, &type, 4) && ok;
    }
    auto put = [&](long offset, int first, int count) {
        unsigned char bytes[32];
        for (int i = 0; i < count; ++i)
            std::memcpy(bytes + 8 * i, &facts.box[first + i], 8);
        ok = main(offset, bytes, 8 * static_cast<std::size_t>(count)) &&
             index(offset, bytes, 8 * static_cast<std::size_t>(count)) && ok;
    };
    if (facts.writeBox)
        put(36, 0, 4);
    if (facts.writeZ)
        put(68, 4, 2);
    if (facts.writeM)
        put(84, 6, 2);
    return ok;
}

HeaderSink HeaderImageSink(unsigned char image[100])
{
    return [image](long offset, const void* data, std::size_t size) {
        if (offset < 0 || static_cast<std::size_t>(offset) + size > 100)
            return false;
        std::memcpy(image + offset, data, size);
        return true;
    };
}

} // namespace ShapeRecord
