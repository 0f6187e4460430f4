// The facts the two headers of a shapefile set hold (main-file length, record
// count, shape type, box and Z and M ranges), kept in one value taken from the encoded records
// and written into the headers by one function, whichever writer made the records.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>

/// Both files of a set open with a header of 100 bytes (50 16-bit words).
inline constexpr long kShapeHeaderBytes = 100;
inline constexpr std::int32_t kShapeHeaderWords = 50;

namespace ShapeRecord {

struct Encoded;

/// What a set's headers say about its records.
struct HeaderFacts
{
    std::int32_t fileWords = 50;    ///< main-file length in 16-bit words (the index length follows the count)
    std::int32_t recordCount = 0;
    std::int32_t shapeType = 0;     ///< written into both headers when not 0; else the stored type stays
    double box[8] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    bool writeBox = true;   ///< write xmin, ymin, xmax, ymax
    bool writeZ = false;    ///< write zmin, zmax
    bool writeM = false;    ///< write mmin, mmax
    bool firstZ = true;     ///< the Z range holds no record's range yet
    bool firstM = true;     ///< the M range holds no record's range yet

    /// Takes an encoded record into the box and ranges: with firstBox its box replaces x and
    /// y, else widens them; with hasZ and hasM its ranges do the same, replacing the first time.
    void TakeBox(const Encoded& record, bool firstBox, bool hasZ, bool hasM);
    /// Takes a record appended at the end: its box, one more record, the file longer by it.
    void TakeAppended(const Encoded& record, bool hasZ, bool hasM);
    /// The index length in 16-bit words.
    std::int32_t IndexWords() const { return 50 + 4 * recordCount; }
};

/// Writes bytes at an offset of a file; false when they were not all written.
using HeaderSink = std::function<bool(long offset, const void* data, std::size_t size)>;

/// Writes the facts into the main-file header (through main) and the index header (through
/// index): the lengths, the shape type when set, the box and the ranges asked for. Every piece
/// is tried; false when one failed.
bool WriteHeaderFacts(const HeaderFacts& facts, const HeaderSink& main, const HeaderSink& index);

/// A sink that writes into a 100-byte header image.
HeaderSink HeaderImageSink(unsigned char image[100]);

} // namespace ShapeRecord
