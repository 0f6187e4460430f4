/*
 * Turns shapes and points into the bytes of shapefile records and carries their boxes and ranges
 * into header totals. EncodeParts or EncodePoint fills an Encoded with 8 blank bytes and the
 * content; PutHeader then fills in those bytes, and TakeIntoHeaderBox merges the box and ranges.
 * OrientRings changes the shape itself, so it has to run before encoding to have an effect.
 */
#include "formats/ShapeRecordCodec.h"

#include "formats/ShapeByteOrder.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>

namespace ShapeRecord {

namespace {

// The points of a record in file order, with the start index of each part.
void Flatten(const CXYZMShape& shape, bool closeRings, std::vector<std::int32_t>& starts, std::vector<const CXYZMPt*>& points)
{
    starts.clear();
    points.clear();
    for (const CXYZMPts& part : shape)
    {
        // Empty parts are left out here and in PartsContentWords alike; both must skip and close
        // by the same rules, or the stated length would not match the bytes.
        if (part.empty())
            continue;
        starts.push_back(static_cast<std::int32_t>(points.size()));
        for (const CXYZMPt& point : part)
            points.push_back(&point);
        // Only x and y decide whether a ring is closed. The closing point is a second pointer to
        // the first one, so the shape stays unchanged but must outlive the list.
        if (closeRings && (part.back().x != part.front().x || part.back().y != part.front().y))
            points.push_back(&part.front());
    }
}

class Writer
{
public:
    explicit Writer(std::vector<unsigned char>& bytes, size_t reserve) : m_bytes(bytes)
    {
        m_bytes.clear();
        m_bytes.reserve(reserve);
        // Keeps room for the record header, which PutHeader writes once the record number is
        // known.
        m_bytes.assign(8, 0);
    }
    void Int(std::int32_t v) { Append(&v, 4); }
    void Dbl(double v) { Append(&v, 8); }

private:
    void Append(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    std::vector<unsigned char>& m_bytes;
};

} // namespace

long PartsContentWords(const CXYZMShape& shape, bool hasZ, bool hasM, bool closeRings)
{
    long parts = 0, points = 0;
    for (const CXYZMPts& part : shape)
    {
        if (part.empty())
            continue;
        ++parts;
        points += static_cast<long>(part.size());
        if (closeRings && (part.back().x != part.front().x || part.back().y != part.front().y))
            ++points;
    }
    // The 22 words are type, box and two counts (4 + 32 + 8 bytes). An open triangle that gets
    // closed has 4 points: 22 + 2 + 32 = 56 words, and 80 with measures.
    long words = 22 + 2 * parts + 8 * points;
    if (hasZ)
        words += 8 + 4 * points;
    if (hasM)
        words += 8 + 4 * points;
    return words;
}

bool EncodeParts(const CXYZMShape& shape, std::int32_t shapeType, bool hasZ, bool hasM, bool closeRings, Encoded& out)
{
    const long contentWords = PartsContentWords(shape, hasZ, hasM, closeRings);
    // Keeps the whole record, twice the words plus 8 header bytes, within a signed 32-bit byte
    // count. On refusal out is untouched.
    if (contentWords > INT32_MAX / 2 - 4)
        return false;
    std::vector<std::int32_t> starts;
    std::vector<const CXYZMPt*> points;
    Flatten(shape, closeRings, starts, points);

    double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const CXYZMPt* point : points)
    {
        Widen(point->x, box[0], box[2]);
        Widen(point->y, box[1], box[3]);
    }
    Writer record(out.bytes, 8 + static_cast<size_t>(contentWords) * 2);
    record.Int(shapeType);
    for (double v : box)
        record.Dbl(v);
    record.Int(static_cast<std::int32_t>(starts.size()));
    record.Int(static_cast<std::int32_t>(points.size()));
    for (std::int32_t start : starts)
        record.Int(start);
    for (const CXYZMPt* point : points)
    {
        record.Dbl(point->x);
        record.Dbl(point->y);
    }
    auto block = [&](double CXYZMPt::*member, double range[2], bool measures) {
        range[0] = DBL_MAX;
        range[1] = -DBL_MAX;
        for (const CXYZMPt* point : points)
            if (!measures || MeasureToFile(point->*member) != kNoDataMeasure)
                Widen(point->*member, range[0], range[1]);
        // Missing measures are "no data" and take no part in the range.
        const bool none = range[0] > range[1];
        // Without a single value the file gets the "no data" mark, while the range in out stays
        // inverted (low above high), which TakeIntoHeaderBox recognises and skips.
        record.Dbl(none ? kNoDataMeasure : range[0]);
        record.Dbl(none ? kNoDataMeasure : range[1]);
        for (const CXYZMPt* point : points)
            record.Dbl(measures ? MeasureToFile(point->*member) : point->*member);
    };
    if (hasZ)
        block(&CXYZMPt::z, out.zRange, false);
    if (hasM)
        block(&CXYZMPt::m, out.mRange, true);
    std::memcpy(out.box, box, sizeof box);
    out.contentWords = static_cast<std::int32_t>(contentWords);
    return true;
}

namespace {

// Twice the signed area of a ring, closed or not: positive when it runs anticlockwise.
double TwiceArea(const CXYZMPts& ring)
{
    double sum = 0.0;
    for (size_t i = 0, n = ring.size(); i < n; ++i)
    {
        const CXYZMPt& a = ring[i];
        // The index wraps to the first point, so an open ring is closed here; in a closed one that
        // extra step adds zero. The square (0,0), (1,0), (1,1), (0,1) gives 2.
        const CXYZMPt& b = ring[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// Whether a point lies inside a ring (even-odd rule).
bool Inside(const CXYZMPts& ring, double x, double y)
{
    bool inside = false;
    for (size_t i = 0, n = ring.size(), j = n - 1; i < n; j = i++)
    {
        const CXYZMPt& a = ring[i];
        const CXYZMPt& b = ring[j];
        // The first test passes only for edges whose ends lie on different sides of y, so the
        // division never meets a level edge.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

} // namespace

// Makes outer rings clockwise and holes anticlockwise, and tells whether a ring was turned. A
// ring's role follows from how many other rings contain its first point: 0 or 2 make it outer, 1 a
// hole.
bool OrientRings(CXYZMShape& shape)
{
    bool turned = false;
    for (size_t r = 0; r < shape.size(); ++r)
    {
        CXYZMPts& ring = shape[r];
        if (ring.size() < 3)
            continue;
        const double area = TwiceArea(ring);
        // A ring without area has no direction to correct.
        if (area == 0.0)
            continue;
        int depth = 0;
        for (size_t o = 0; o < shape.size(); ++o)
            if (o != r && shape[o].size() >= 3 && Inside(shape[o], ring.front().x, ring.front().y))
                ++depth;
        const bool outer = depth % 2 == 0;
        if (outer == (area < 0.0))
            continue;
        const bool closed = ring.back().x == ring.front().x && ring.back().y == ring.front().y;
        // The first point stays in place, and so does the closing one: A, B, C, A becomes A, C, B,
        // A. Depths found for later rings are unaffected, since direction plays no part in Inside.
        std::reverse(ring.begin() + 1, closed ? ring.end() - 1 : ring.end());
        turned = true;
    }
    return turned;
}

void EncodePoint(const CXYZMPt& point, std::int32_t shapeType, bool hasZ, bool hasM, Encoded& out)
{
    Writer record(out.bytes, 8 + 36);
    record.Int(shapeType);
    record.Dbl(point.x);
    record.Dbl(point.y);
    if (hasZ)
        record.Dbl(point.z);
    const double m = MeasureToFile(point.m);
    if (hasM)
        record.Dbl(m);
    // A point's content has no box, so the box and ranges set here serve the headers alone. A
    // missing measure gives an inverted range.
    out.box[0] = out.box[2] = point.x;
    out.box[1] = out.box[3] = point.y;
    out.zRange[0] = out.zRange[1] = point.z;
    out.mRange[0] = m == kNoDataMeasure ? DBL_MAX : m;
    out.mRange[1] = m == kNoDataMeasure ? -DBL_MAX : m;
    out.contentWords = 10 + (hasZ ? 4 : 0) + (hasM ? 4 : 0);
}

// Call after encoding, which clears the bytes. The length leaves out these 8 bytes, and both
// numbers are big-endian, unlike the content.
void PutHeader(Encoded& record, std::int32_t recordNumber)
{
    PutBE32(record.bytes.data(), recordNumber);
    PutBE32(record.bytes.data() + 4, record.contentWords);
}

void TakeIntoHeaderBox(const Encoded& record, bool firstBox, bool hasZ, bool hasM, double header[8], bool& firstZ,
                       bool& firstM)
{
    if (firstBox)
        std::copy(record.box, record.box + 4, header);
    else
    {
        Widen(record.box[0], header[0], header[2]);
        Widen(record.box[2], header[0], header[2]);
        Widen(record.box[1], header[1], header[3]);
        Widen(record.box[3], header[1], header[3]);
    }
    auto take = [](bool& first, const double range[2], double& low, double& high) {
        // The flag stays set here, so the first record that does have a value still replaces the
        // header's range instead of widening it.
        if (range[0] > range[1])
            return;  // no value to take
        if (first)
        {
            low = range[0];
            high = range[1];
            first = false;
            return;
        }
        Widen(range[0], low, high);
        Widen(range[1], low, high);
    };
    if (hasZ)
        take(firstZ, record.zRange, header[4], header[5]);
    if (hasM)
        take(firstM, record.mRange, header[6], header[7]);
}

} // namespace ShapeRecord
