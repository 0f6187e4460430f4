/*
 * Keeps a shapefile set in step: the geometry file, its index and the attribute table, where
 * record n of one belongs to row n of the others. Reading goes through GoToRecord, which follows
 * the index entry to a record and stores its place, length and type for the decoding methods.
 * Writing encodes a shape and hands it to PutRecord, which overwrites the current record, or
 * appends when m_nCurrentRecord is negative. Bytes gather in two blocks until FlushAll writes them
 * with the table and Checkpoint notes the state that Recover can return to. The point, line and
 * polygon classes supply the shape types and must finish the headers in their own destructors.
 */
#include "formats/ShapeFile.h"

#include "formats/DBFRecord.h"
#include "formats/GeoCode.h"
#include "formats/ShapeByteOrder.h"
#include "formats/ShapeExtents.h"
#include "formats/ShapeRecordCodec.h"
#include "formats/ShapeFileType.h"
#include "formats/SharedStream.h"
#include "formats/XYZMShape.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// ReadLE32 and GetDouble copy file bytes straight into numbers, and WriteTypeForFlags writes an
// integer straight from memory. On a big-endian machine these would come out reversed. The
// big-endian fields of the format go through GetBE32 and PutBE32 instead.
static_assert(std::endian::native == std::endian::little, "the shapefile code writes little-endian values in place");

namespace {

// Copies rather than casts, because a field can lie at any byte of a buffer. The caller must have
// checked that four bytes are there.
std::int32_t ReadLE32(const unsigned char* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Doubles in a record follow a 4-byte type, so x of a point sits at byte 4 and is not aligned to
// 8. The copy makes that harmless; the caller checks the length.
double GetDouble(const unsigned char* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// The three type tests accept the plain, Z and M variants alike, so reading follows each record's
// own variant. Writing is stricter and compares with the exact RecordShapeType.
bool IsLineType(int type)
{
    return type == ShapeFileType::kPolyLine || type == ShapeFileType::kPolyLineZ || type == ShapeFileType::kPolyLineM;
}
bool IsPolygonType(int type)
{
    return type == ShapeFileType::kPolygon || type == ShapeFileType::kPolygonZ || type == ShapeFileType::kPolygonM;
}
bool IsPointType(int type)
{
    return type == ShapeFileType::kPoint || type == ShapeFileType::kPointZ || type == ShapeFileType::kPointM;
}

} // namespace

// --- Construction and opening --------------------------------------------------

CShapeFile::CShapeFile(const char* directory, const char* name, int geoCode)
    : m_nGeoCode(geoCode),
      m_strName(name ? name : ""),
      m_strDirectory(directory ? directory : ""),
      m_nFileCode(SwapBytes32(9994)),
      m_DbfFile(directory, name)
{
    // xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax: every range starts empty.
    const double empty[8] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    // The order is that of the file header, with both minimums of x and y before their maximums,
    // but z and m as pairs. GrowExtentsByFileBox relies on these positions.
    std::copy(empty, empty + 8, m_Header.box);
    m_strShpPath = BuildPathName(m_strDirectory, m_strName, "shp");
    m_strShxPath = BuildPathName(m_strDirectory, m_strName, "shx");
}

// Writes kept-back bytes but does not finish the headers: that needs the virtual RecordShapeType,
// and the derived part is already gone here. The derived destructors call FinishOnDestroy first.
CShapeFile::~CShapeFile()
{
    Close();
}

bool CShapeFile::Fail(const CString& reason)
{
    m_strLastError = reason;
    return false;
}

// Can be called on a set that is already closed, as OpenFiles does. The flush and a possible
// Recover come first because both still need the open descriptors.
void CShapeFile::Close()
{
    // Bytes still kept back are written; a failure is reported as the last error.
    if ((m_ShpBlock.Pending() || m_ShxBlock.Pending()) && !FlushBoth())
        Recover();
    // The blocks borrow the streams' descriptors, so they let go before fclose makes those numbers
    // invalid.
    m_ShpBlock.Attach(-1);
    m_ShxBlock.Attach(-1);
    if (m_pShp)
        std::fclose(m_pShp);
    if (m_pShx)
        std::fclose(m_pShx);
    m_pShp = m_pShx = nullptr;
}

// Gives the size on disk, or -1 without a file or when fstat fails. Bytes still waiting in a block
// are not counted, which is why m_nMainBytes is kept separately.
long CShapeFile::FileSizeOf(std::FILE* file) const
{
    struct stat info {};
    if (!file || fstat(fileno(file), &info) != 0)
        return -1;
    return static_cast<long>(info.st_size);
}

bool CShapeFile::OpenFiles(const char* mode, int shareFlag, bool readOnly)
{
    Close();
    // With no current record, a write straight after opening appends instead of overwriting.
    m_nCurrentRecord = m_nCurrentOffset = -1;
    m_pShp = OpenSharedStream(m_strShpPath, mode, shareFlag);
    if (!m_pShp)
        return Fail("cannot open " + m_strShpPath);
    m_pShx = OpenSharedStream(m_strShxPath, mode, shareFlag);
    if (!m_pShx)
    {
        // Either both streams are open or neither. The reason is set after Close, since Close may
        // store an error of its own.
        Close();
        return Fail("cannot open " + m_strShxPath);
    }
    // The streams hold the share locks; every read and write goes through the blocks.
    m_ShpBlock.Attach(fileno(m_pShp));
    m_ShxBlock.Attach(fileno(m_pShx));
    m_bReadOnly = readOnly;
    return true;
}

bool CShapeFile::ReadHeaders()
{
    unsigned char header[kShapeHeaderBytes];
    // Needs the attached blocks from OpenFiles and an open table, because the Checkpoint at the
    // end also notes the table's record count.
    if (!m_ShpBlock.Read(0, header, kShapeHeaderBytes))
        return Fail("the header of " + m_strShpPath + " cannot be read");
    m_nMainBytes = FileSizeOf(m_pShp);
    m_Header.fileWords = GetBE32(header + 24);
    // The length is in 16-bit words and is also where the next record is appended, so a value
    // below the header's own size would put records over the header. The size on disk takes its
    // place: a 1000-byte file with length 0 gets 500 words.
    if (m_Header.fileWords < kShapeHeaderWords)
        m_Header.fileWords = m_nMainBytes >= kShapeHeaderBytes ? static_cast<std::int32_t>(std::min<long>(m_nMainBytes / 2, INT32_MAX)) : kShapeHeaderWords;
    for (int i = 0; i < 8; ++i)
        m_Header.box[i] = GetDouble(header + 36 + 8 * i);

    unsigned char index[kShapeHeaderBytes];
    if (!m_ShxBlock.Read(0, index, kShapeHeaderBytes))
        return Fail("the header of " + m_strShxPath + " cannot be read");
    const long indexWords = GetBE32(index + 24);
    // An index entry is 8 bytes, or 4 words, after a header of 50 words: an index length of 62
    // words gives (62 - 50) / 4 = 3 records.
    long count = (indexWords - kShapeHeaderWords) / 4;
    // Never believe in more entries than the index holds.
    const long entries = std::max(0L, (FileSizeOf(m_pShx) - kShapeHeaderBytes) / 8);
    m_Header.recordCount = static_cast<std::int32_t>(std::clamp(count, 0L, entries));
    // Recover never cuts the files below these sizes, so bytes present at opening survive a failed
    // write.
    m_nShpBytesAtOpen = m_nMainBytes;
    m_nShxBytesAtOpen = FileSizeOf(m_pShx);
    Checkpoint();
    return true;
}

bool CShapeFile::OpenUpdate(bool shareRead, bool shareWrite)
{
    if (!OpenFiles("r+b", DbfShareFlag(shareRead, shareWrite), false))
        return false;
    // The table opens before ReadHeaders runs, so that the checkpoint taken there sees its real
    // record count. If either step fails, all three files are closed again.
    if (!m_DbfFile.OpenUpdate(shareRead, shareWrite) || !ReadHeaders())
    {
        if (m_strLastError.IsEmpty() || !m_DbfFile.IsOpen())
            m_strLastError = m_DbfFile.GetLastError();
        Close();
        m_DbfFile.Close();
        return false;
    }
    UpdateRecordSize();
    return true;
}

// Unlike OpenUpdate, takes the measure and z flags from the shape type in the header. The flags
// are only raised here, and a Z type raises both because its records have room for measures too.
bool CShapeFile::OpenRead(bool shareRead, bool shareWrite)
{
    if (!OpenFiles("rb", DbfShareFlag(shareRead, shareWrite), true))
        return false;
    if (!m_DbfFile.OpenRead(shareRead, shareWrite) || !ReadHeaders())
    {
        if (!m_DbfFile.IsOpen())
            m_strLastError = m_DbfFile.GetLastError();
        Close();
        m_DbfFile.Close();
        return false;
    }
    unsigned char type[4];
    if (m_ShpBlock.Read(32, type, 4))
    {
        const std::int32_t shapeType = ReadLE32(type);
        using namespace ShapeFileType;
        if (shapeType == kPointM || shapeType == kPolyLineM || shapeType == kPolygonM)
            m_bHasM = true;
        else if (shapeType == kPointZ || shapeType == kPolyLineZ || shapeType == kPolygonZ)
            m_bHasM = m_bHasZ = true;
    }
    // Comes after the flags, since the size of a point record depends on them.
    UpdateRecordSize();
    return true;
}

bool CShapeFile::Create(const DbfSchema* schema)
{
    // Opens the pair with sharing denied, then has the table created, and only then reads the
    // headers. Each failure closes what was opened before it.
    if (!OpenFiles("r+b", kShareDenyRW, false))
        return false;
    if (!m_DbfFile.Create(schema))
    {
        m_strLastError = m_DbfFile.GetLastError();
        Close();
        return false;
    }
    if (!ReadHeaders())
    {
        Close();
        m_DbfFile.Close();
        return false;
    }
    if (m_Header.recordCount == 0)
    {
        unsigned char start[8];
        // The constructor has already swapped the file code, so it is copied as it stands: 9994 is
        // 0x270A and lands as the bytes 00 00 27 0A. m_nConstant is in native order and needs
        // PutBE32.
        std::memcpy(start, &m_nFileCode, 4);
        PutBE32(start + 4, m_nConstant);
        if (!WriteMainAt(0, start, 8) || !FlushBoth())
        {
            Close();
            m_DbfFile.Close();
            return false;
        }
    }
    UpdateRecordSize();
    // Cleared only after every step has succeeded, so after a failure the next write tries to
    // create the set again.
    m_bSchemaChanged = false;
    return true;
}

// Only hands the fields to the table and marks the set. The files are created by the first write,
// through EnsureCreated.
void CShapeFile::SetAttributeSchema(const DbfSchema& schema)
{
    m_bSchemaChanged = true;
    m_DbfFile.SetHeaderFromTables(schema);
}

bool CShapeFile::EnsureCreated()
{
    // Passes no schema because SetAttributeSchema has already given it to the table. The write
    // methods call this before they test for open streams, since Create is what opens them.
    return m_bSchemaChanged ? Create(nullptr) : true;
}

// --- Reading ---------------------------------------------------------------------

bool CShapeFile::GoToRecord(long n)
{
    // Records count from 1. The members for the current record are assigned only at the very end,
    // so a failed call leaves the previous position in place.
    if (!m_pShp || !m_pShx || n < 1 || n > m_Header.recordCount)
        return Fail("the index has no such record");
    unsigned char entry[8];
    // Entry n starts 8 * (n - 1) bytes after the 100-byte header: record 3 is at byte 116.
    if (!m_ShxBlock.Read(kShapeHeaderBytes + 8 * (n - 1), entry, 8))
        return Fail("the index entry cannot be read");
    const long offset = GetBE32(entry);
    // Offsets count 16-bit words, so offset 50 means byte 100, the first place after the header. A
    // smaller offset would lie inside the header and is refused below.
    const long headerByte = offset * 2;
    if (offset < kShapeHeaderWords || headerByte + 8 > m_nMainBytes)
        return Fail("the index points outside the main file");
    unsigned char header[12];
    if (!m_ShpBlock.Read(headerByte, header, 8))
        return Fail("the record header cannot be read");
    const long contentWords = GetBE32(header + 4);
    // m_nMainBytes includes records still kept back, so a record can be found again before it is
    // flushed. This test also bounds the buffer that ReadContent allocates.
    if (contentWords < 0 || headerByte + 8 + contentWords * 2 > m_nMainBytes)
        return Fail("the record runs past the end of the main file");
    // Content too short to hold a type counts as a null shape, type 0.
    std::int32_t type = 0;
    if (contentWords >= 2)
    {
        if (!m_ShpBlock.Read(headerByte + 8, header + 8, 4))
            return Fail("the record cannot be read");
        type = ReadLE32(header + 8);
    }
    m_nCurrentRecord = static_cast<std::int32_t>(n);
    m_nCurrentOffset = static_cast<std::int32_t>(offset);
    m_nCurrentContentWords = static_cast<std::int32_t>(contentWords);
    m_nCurrentShapeType = type;
    return true;
}

bool CShapeFile::ReadContent(std::vector<unsigned char>& content)
{
    // GoToRecord has read the shape type already: the rest follows it.
    const size_t bytes = static_cast<size_t>(m_nCurrentContentWords) * 2;
    // The buffer starts at the shape type, so positions in it equal the positions within the
    // record's content.
    content.resize(bytes);
    if (bytes < 4)
        return true;
    std::memcpy(content.data(), &m_nCurrentShapeType, 4);
    // Skips the 8-byte record header and the 4 type bytes already held: a record at word 50 is
    // read from byte 112.
    return bytes == 4 || m_ShpBlock.Read(static_cast<long>(m_nCurrentOffset) * 2 + 12, content.data() + 4, bytes - 4);
}

bool CShapeFile::ReadShape(long n, CXYZMShape& shape, CDBFRecord* record)
{
    if (!GoToRecord(n))
        return false;
    shape.clear();
    // A record of another kind of shape is no failure: ReadGeometry returns true and the shape
    // stays empty. Only damaged content clears the shape and fails.
    if (!ReadGeometry(shape))
    {
        shape.clear();
        return Fail("the record is damaged");
    }
    if (record && !m_DbfFile.ReadRecord(n, *record))
        return Fail(m_DbfFile.GetLastError());
    return true;
}

bool CShapeFile::ReadPartsShape(CXYZMShape& shape)
{
    const int type = m_nCurrentShapeType;
    if (!IsOwnShapeType(type))
        return true;
    if (!ReadContent(m_Content))
        return false;
    const unsigned char* c = m_Content.data();
    const size_t bytes = m_Content.size();
    // 44 bytes hold the type (4), the box (32) and the counts of parts and points (4 each).
    if (bytes < 44)
        return false;
    const std::int32_t parts = ReadLE32(c + 36);
    const std::int32_t points = ReadLE32(c + 40);
    if (parts < 0 || points < 0)
        return false;
    // Part starts come first, then 16 bytes per point. With 2 parts and 10 points the points begin
    // at 44 + 8 = 52 and end at 52 + 160 = 212, where a z block would begin.
    const size_t pointsAt = 44 + 4 * static_cast<size_t>(parts);
    const size_t zAt = pointsAt + 16 * static_cast<size_t>(points);
    if (zAt > bytes)
        return false;
    std::vector<std::int32_t> starts;
    for (std::int32_t i = 0; i < parts && parts >= 2; ++i)
    {
        const std::int32_t start = ReadLE32(c + 44 + 4 * i);
        // Starts may repeat, which gives an empty part, but may not fall or pass the point count.
        // Otherwise end - start below would be negative and become a huge size in reserve.
        if (start < 0 || start > points || (!starts.empty() && start < starts.back()))
            return false;
        starts.push_back(start);
    }
    // The start of a single part is not read: it is taken as 0, as is a record that names no
    // parts.
    if (starts.empty())
        starts.push_back(0);
    if (points == 0)
        return true;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const std::int32_t end = i + 1 < starts.size() ? starts[i + 1] : points;
        CXYZMPts part;
        part.reserve(static_cast<size_t>(end - starts[i]));
        for (std::int32_t p = starts[i]; p < end; ++p)
            part.emplace_back(GetDouble(c + pointsAt + 16 * p), GetDouble(c + pointsAt + 16 * p + 8));
        shape.push_back(std::move(part));
    }
    // The blocks follow the record's own type: Z and M for the Z types, M for the M types.
    // An M block may be left out, as the format allows.
    const bool recordHasZ = type == ShapeFileType::kPolyLineZ || type == ShapeFileType::kPolygonZ;
    const bool recordHasM = recordHasZ || type == ShapeFileType::kPolyLineM || type == ShapeFileType::kPolygonM;
    // A z or m block is a range of two doubles followed by one double per point. For 10 points
    // that is 16 + 80 = 96 bytes, so a z block at 212 puts the measures at 308.
    const size_t block = 16 + 8 * static_cast<size_t>(points);
    size_t mAt = zAt;
    if (recordHasZ)
    {
        if (zAt + block > bytes)
            return false;
        // Steps over the stored range. The values then run on through the parts in point order
        // without a break, so one position serves all the parts.
        size_t at = zAt + 16;
        for (CXYZMPts& part : shape)
            for (CXYZMPt& point : part)
            {
                point.z = GetDouble(c + at);
                at += 8;
            }
        mAt = zAt + block;
    }
    if (recordHasM && mAt + block > bytes)
    {
        // A record of a type with measures that left its M block out has no data for them.
        for (CXYZMPts& part : shape)
            for (CXYZMPt& point : part)
                point.m = ShapeRecord::MeasureFromFile(ShapeRecord::kNoDataMeasure);
    }
    else if (recordHasM)
    {
        size_t at = mAt + 16;
        for (CXYZMPts& part : shape)
            for (CXYZMPt& point : part)
            {
                point.m = ShapeRecord::MeasureFromFile(GetDouble(c + at));
                at += 8;
            }
    }
    return true;
}

bool CShapeFilePoint::ReadGeometry(CXYZMShape& shape)
{
    const int type = m_nCurrentShapeType;
    if (!IsPointType(type))
        return true;
    if (!ReadContent(m_Content))
        return false;
    const unsigned char* c = m_Content.data();
    const size_t bytes = m_Content.size();
    // The type and two coordinates take 20 bytes. A z adds 8 and a measure another 8, so a Z
    // record is 28 bytes without its measure and 36 with it. In an M record the measure stands at
    // byte 20, where a Z record has its z.
    if (bytes < 20)
        return false;
    CXYZMPt point(GetDouble(c + 4), GetDouble(c + 12));
    if (type == ShapeFileType::kPointZ)
    {
        if (bytes < 28)
            return false;
        point.z = GetDouble(c + 20);
        // A measure left out of the record has no data.
        point.m = ShapeRecord::MeasureFromFile(bytes >= 36 ? GetDouble(c + 28) : ShapeRecord::kNoDataMeasure);
    }
    else if (type == ShapeFileType::kPointM && bytes >= 28)
        point.m = ShapeRecord::MeasureFromFile(GetDouble(c + 20));
    shape.emplace_back();
    shape.back().push_back(point);
    return true;
}

bool CShapeFile::ReadHeaderBox(double box[4])
{
    unsigned char bytes[32];
    // Reads the limits of x and y from bytes 36 to 67 through the block, not from m_Header, which
    // takes in new records before the headers are finished. On failure the caller's box is
    // unchanged.
    if (!m_pShp || !m_ShpBlock.Read(36, bytes, 32))
        return false;
    for (int i = 0; i < 4; ++i)
        box[i] = GetDouble(bytes + 8 * i);
    return true;
}

void CShapeFile::GrowExtentsByFileBox(double minPt[3], double maxPt[3]) const
{
    // Picks the two corners out of the header order: positions 0, 1 and 4 are the minimums, 2, 3
    // and 5 the maximums. A file without z has unset values there, and UpdateBounds leaves the z
    // range alone for them.
    const double low[3] = {m_Header.box[0], m_Header.box[1], m_Header.box[4]};
    const double high[3] = {m_Header.box[2], m_Header.box[3], m_Header.box[5]};
    ShapeExtents::UpdateBounds(low, minPt, maxPt);
    ShapeExtents::UpdateBounds(high, minPt, maxPt);
}

bool CShapeFile::ReadPointXY(long n, double& x, double& y)
{
    // Ten words are 20 bytes: the type, x and y. Reading only the 16 coordinate bytes avoids
    // decoding the whole record; x and y change only on success.
    if (!GoToRecord(n) || !IsPointType(m_nCurrentShapeType) || m_nCurrentContentWords < 10)
        return false;
    unsigned char bytes[16];
    if (!m_ShpBlock.Read(static_cast<long>(m_nCurrentOffset) * 2 + 12, bytes, 16))
        return false;
    x = GetDouble(bytes);
    y = GetDouble(bytes + 8);
    return true;
}

long CShapeFile::ReadRecordContent(long n, unsigned char*& buffer, long& bufferSize)
{
    if (!GoToRecord(n))
        return 0;
    const long bytes = static_cast<long>(m_nCurrentContentWords) * 2;
    if (!buffer || bufferSize < bytes)
    {
        // The buffer belongs to the caller and must come from malloc, as it is replaced with free.
        // The old one is released only once the larger one exists, so when memory runs out the
        // caller's pointer and size remain valid.
        unsigned char* larger = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max(bytes, 1L))));
        if (!larger)
            return 0;
        std::free(buffer);
        buffer = larger;
        bufferSize = bytes;
    }
    if (bytes == 0)
        return 0;
    // Starts after the 8-byte record header, so the first bytes delivered are the shape type. A
    // return of 0 stands for a failure as well as for a record without content.
    if (!m_ShpBlock.Read(static_cast<long>(m_nCurrentOffset) * 2 + 8, buffer, static_cast<size_t>(bytes)))
        return 0;
    return bytes;
}

void CShapeFile::GetMaxAndTotalPoints(long& maxPoints, long& totalPoints)
{
    maxPoints = totalPoints = 0;
    // The loop has no count of its own: it stops at the first number GoToRecord refuses. It moves
    // the current record as it goes.
    for (long n = 1; GoToRecord(n); ++n)
    {
        const int type = m_nCurrentShapeType;
        if (!(IsLineType(type) || IsPolygonType(type)) || m_nCurrentContentWords < 22)
            continue;
        unsigned char bytes[4];
        // The point count is at byte 40 of the content, after the 8-byte record header. The test
        // for 22 words, 44 bytes, makes sure it is there.
        if (!m_ShpBlock.Read(static_cast<long>(m_nCurrentOffset) * 2 + 8 + 40, bytes, 4))
            continue;
        const long points = ReadLE32(bytes);
        if (points < 0)
            continue;
        maxPoints = std::max(maxPoints, points);
        totalPoints += points;
    }
}

// --- Writing -------------------------------------------------------------------

bool CShapeFile::WriteMainAt(long byteOffset, const void* data, size_t size)
{
    // Success may only mean that the block has taken the bytes. They are known to be written once
    // a flush succeeds.
    if (!m_ShpBlock.Write(byteOffset, data, size))
        return Fail("writing " + m_strShpPath + " failed");
    return true;
}

bool CShapeFile::WriteIndexAt(long byteOffset, const void* data, size_t size)
{
    if (!m_ShxBlock.Write(byteOffset, data, size))
        return Fail("writing " + m_strShxPath + " failed");
    return true;
}

bool CShapeFile::FlushBoth()
{
    // Both blocks are flushed before either result is tested, so trouble with the main file does
    // not hold the index back.
    const bool shp = m_ShpBlock.Flush();
    const bool shx = m_ShxBlock.Flush();
    if (!shp || !shx)
        return Fail("writing the shapefile set " + m_strName + " failed");
    return true;
}

bool CShapeFile::FlushAll()
{
    // The checkpoint moves forward only after the geometry, the index and the table have all been
    // written. Taken earlier, it would let Recover return to records that one of the files lacks.
    if (!FlushBoth())
        return false;
    if (!m_DbfFile.Flush())
        return Fail(m_DbfFile.GetLastError());
    Checkpoint();
    return true;
}

void CShapeFile::Checkpoint()
{
    m_Saved = m_Header;
    m_nSavedMainBytes = m_nMainBytes;
    m_nSavedTableRecords = m_DbfFile.GetRecordCount();
}

void CShapeFile::Recover()
{
    // Whole records kept back are written if they can be; otherwise the set goes back to the
    // last point where all its files were written, and claims nothing after it.
    const CString reason = m_strLastError;
    // FlushBoth stores its own message when it fails, so the first reason is held aside and put
    // back afterwards.
    if (FlushBoth())
        Checkpoint();
    else
    {
        m_ShpBlock.Discard();
        m_ShxBlock.Discard();
        m_Header = m_Saved;
        m_nMainBytes = m_nSavedMainBytes;
        m_DbfFile.CutBack(m_nSavedTableRecords);
    }
    m_strLastError = reason;
    // Bytes of a record that was not wholly written are cut off; what the files held when
    // opened stays.
    const long shpEnd = std::max(static_cast<long>(m_Header.fileWords) * 2, m_nShpBytesAtOpen);
    const long shxEnd = std::max(kShapeHeaderBytes + 8L * m_Header.recordCount, m_nShxBytesAtOpen);
    // Anything past the last counted record is left over from a partial write. With 5 records the
    // index ends at 100 + 40 = 140 bytes, unless it was already longer when opened.
    if (m_pShp && FileSizeOf(m_pShp) > shpEnd)
        (void)ftruncate(fileno(m_pShp), static_cast<off_t>(shpEnd));
    if (m_pShx && FileSizeOf(m_pShx) > shxEnd)
        (void)ftruncate(fileno(m_pShx), static_cast<off_t>(shxEnd));
    m_nMainBytes = std::min(m_nMainBytes, std::max(shpEnd, FileSizeOf(m_pShp)));
    // The old position may name a record that has just been given up, so the next write appends
    // unless a record is sought again.
    m_nCurrentRecord = m_nCurrentOffset = -1;
}

bool CShapeFile::PutRecord(std::vector<unsigned char>& bytes, int contentWords)
{
    const bool appending = m_nCurrentRecord < 0;
    const long recordNumber = appending ? m_Header.recordCount + 1L : m_nCurrentRecord;
    const long offsetWords = appending ? m_Header.fileWords : m_nCurrentOffset;
    // Offsets are signed 32-bit word counts in both files. The 4 words are the record header; only
    // appending can make the file longer.
    if (appending && offsetWords + 4L + contentWords > INT32_MAX)
        return Fail("the main file " + m_strShpPath + " would exceed the format's size");
    // The caller leaves the first 8 bytes free for the record number and the content length, since
    // only here is it known which record is written.
    PutBE32(bytes.data(), static_cast<std::int32_t>(recordNumber));
    PutBE32(bytes.data() + 4, contentWords);
    unsigned char entry[8];
    PutBE32(entry, static_cast<std::int32_t>(offsetWords));
    PutBE32(entry + 4, contentWords);
    m_bWritten = true;
    // The index entry is tried only after the main file has taken the record. The header totals
    // are not yet raised, so after a failure they do not count this record.
    if (!WriteMainAt(offsetWords * 2, bytes.data(), bytes.size()) ||
        !WriteIndexAt(kShapeHeaderBytes + 8 * (recordNumber - 1), entry, 8))
    {
        Recover();
        return false;
    }
    if (appending)
    {
        // A plain point has 10 words of content. Appended at word 50, it moves the end to 50 + 10
        // + 4 = 64, so the next record starts at byte 128. A rewritten record keeps its place and
        // changes neither total.
        m_Header.fileWords += contentWords + 4;
        ++m_Header.recordCount;
    }
    // Counts the record before it reaches the disk, so GoToRecord accepts it. Rewriting inside the
    // file leaves the size as it was.
    m_nMainBytes = std::max(m_nMainBytes, offsetWords * 2 + static_cast<long>(bytes.size()));
    // Records are kept back and written a block at a time, together with their attributes.
    if (m_ShpBlock.Pending() < kFlushBytes && m_ShxBlock.Pending() < kFlushBytes)
        return true;
    // Reached when either block holds kFlushBytes or more. A failure here can concern earlier
    // records too, because Recover may go back to the last checkpoint.
    if (FlushAll())
        return true;
    Recover();
    return false;
}

bool CShapeFile::WriteNullRecord()
{
    if (!EnsureCreated())
        return false;
    if (!m_pShp || !m_pShx || m_bReadOnly)
        return Fail("the shapefile set " + m_strName + " is not open for writing");
    // The 8-byte header, filled in by PutRecord, and shape type 0.
    std::vector<unsigned char> bytes(12, 0);
    // The content is just the type, 2 words. The extents are left alone because there is no point
    // to add.
    return PutRecord(bytes, 2);
}

bool CShapeFile::WritePartsRecord(const CXYZMShape& shape, bool closeRings)
{
    if (!EnsureCreated())
        return false;
    if (!m_pShp || !m_pShx || m_bReadOnly)
        return Fail("the shapefile set " + m_strName + " is not open for writing");
    const bool rewriting = m_nCurrentRecord >= 0;
    // A null record may be given a shape, but the length test below still applies to it.
    // Overwriting another type would mix shape types in one file.
    if (rewriting && m_nCurrentShapeType != 0 && m_nCurrentShapeType != RecordShapeType())
        return Fail("the record holds another shape type");
    // A shape without points becomes a null record, which keeps the record numbers in step with
    // the table rows.
    if (!shape.HasPoints())
        return WriteNullRecord();

    const bool hasZ = m_bHasZ;
    // Z records carry a measure block as well, so the size and the encoding must both include it.
    const bool hasM = m_bHasM || m_bHasZ;
    bool close = closeRings;
    long contentWords = ShapeRecord::PartsContentWords(shape, hasZ, hasM, close);
    if (rewriting && contentWords > m_nCurrentContentWords && close)
    {
        // A ring stored open stays open rather than growing past the record's bytes.
        close = false;
        contentWords = ShapeRecord::PartsContentWords(shape, hasZ, hasM, close);
    }
    // A record cannot grow in place, because the next one begins right behind it. A shorter shape
    // is accepted and the bytes after it stay unused.
    if (rewriting && contentWords > m_nCurrentContentWords)
        return Fail("the new shape does not fit in the bytes of the record it would replace");
    ShapeRecord::Encoded encoded;
    if (!ShapeRecord::EncodeParts(shape, RecordShapeType(), hasZ, hasM, close, encoded))
        return Fail("the shape has too many points for one record");
    // Must be noted before PutRecord, which raises the record count when it appends. The box is
    // taken over only after the record has been accepted.
    const bool wasEmpty = m_Header.recordCount == 0;
    if (!PutRecord(encoded.bytes, static_cast<int>(contentWords)))
        return false;
    m_Header.TakeBox(encoded, wasEmpty, hasZ, hasM);
    return true;
}

bool CShapeFile::AppendPoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m, bool closeRing)
{
    // Nothing to append counts as success and does not create the files. Points come as x, y, z
    // triples; measures are one per point, or 0 when none are given.
    if (!xyz || count <= 0)
        return true;
    if (!EnsureCreated())
        return false;
    if (!m_pShp || !m_pShx || m_bReadOnly)
        return Fail("the shapefile set " + m_strName + " is not open for writing");
    CXYZMShape shape;
    shape.emplace_back();
    shape.back().reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        shape.back().emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], m ? m[i] : 0.0);
    return AppendShape(shape, attrs, closeRing);
}

bool CShapeFile::AppendShape(CXYZMShape& shape, const CDBFValueSource* attrs, bool closeRings)
{
    // The attributes go first: a value that does not fit its field leaves the set unchanged.
    const unsigned tableRecords = m_DbfFile.GetRecordCount();
    if (!m_DbfFile.AppendRecord(attrs))
    {
        Fail(m_DbfFile.GetLastError());
        Recover();
        return false;
    }
    // Forces PutRecord to append even if a record was being read or rewritten before.
    m_nCurrentRecord = m_nCurrentOffset = -1;
    // Changes the caller's shape: the rings are put in order in place, not in a copy.
    if (m_nGeoCode == GeoCode::kPolygon)
        ShapeRecord::OrientRings(shape);
    const bool written = m_nGeoCode == GeoCode::kPoint ? WriteShape(shape) : WritePartsRecord(shape, closeRings);
    // The row was added before the geometry. Cutting it off again keeps row n beside record n.
    if (!written)
        m_DbfFile.CutBack(tableRecords);
    return written;
}

bool CShapeFile::WriteRecord(CShapeInterface* shape, CShapeDataInterface* record)
{
    // A null shape also ends here, since the cast then gives null. A null record is allowed and
    // means that the attributes stay as they are.
    auto* xyzmShape = dynamic_cast<CXYZMShape*>(shape);
    auto* dbfRecord = record ? dynamic_cast<CDBFRecord*>(record) : nullptr;
    if (!xyzmShape || (record && !dbfRecord))
        return Fail("the shape or the record is not of the shapefile's kind");
    if (m_nGeoCode != GeoCode::kPoint && m_nGeoCode != GeoCode::kLine && m_nGeoCode != GeoCode::kPolygon)
        return false;
    // Works on the record last sought and fails if there is none. Seeking it again refreshes its
    // type and length, on which the tests in WriteShape depend.
    if (!GoToRecord(m_nCurrentRecord))
        return false;
    // A record of another shape type keeps its geometry; only its attributes are rewritten.
    const bool foreign = m_nCurrentShapeType != 0 && m_nCurrentShapeType != RecordShapeType();
    // The geometry goes first, so a shape that does not fit leaves the attributes untouched as
    // well.
    if (!foreign && !WriteShape(*xyzmShape))
        return false;
    if (dbfRecord && !m_DbfFile.WriteRecord(m_nCurrentRecord, *dbfRecord))
        return Fail(m_DbfFile.GetLastError());
    return true;
}

bool CShapeFile::WriteFileLength()
{
    unsigned char length[4];
    PutBE32(length, m_Header.fileWords);
    return WriteMainAt(24, length, 4);
}

bool CShapeFile::WriteTypeForFlags(int mType, int zType)
{
    bool ok = true;
    auto put = [&](std::int32_t type) {
        // The earlier result is tested last, so a write is tried even when one before it failed.
        ok = WriteMainAt(32, &type, 4) && WriteIndexAt(32, &type, 4) && ok;
    };
    if (m_bHasM)
        put(mType);
    // Comes after the M type and overwrites it in the same place, so with both flags set the Z
    // type remains.
    if (m_bHasZ)
        put(zType);
    return ok;
}

bool CShapeFile::FinishHeaders()
{
    // An empty, closed or read-only set has nothing to finish and counts as success.
    if (m_Header.recordCount == 0 || !m_pShp || !m_pShx || m_bReadOnly)
        return true;
    ShapeRecord::HeaderFacts facts = m_Header;
    facts.shapeType = m_bHasM || m_bHasZ ? RecordShapeType() : 0;
    facts.writeBox = true;
    facts.writeZ = m_bHasZ;
    facts.writeM = m_bHasM;
    const bool ok = ShapeRecord::WriteHeaderFacts(
        facts, [this](long offset, const void* data, size_t size) { return WriteMainAt(offset, data, size); },
        [this](long offset, const void* data, size_t size) { return WriteIndexAt(offset, data, size); });
    // Flushes even if a header write failed, so that the records themselves still reach the files.
    // The result is true only when both went well.
    const bool flushed = FlushAll();
    if (!flushed)
        Recover();
    return flushed && ok;
}

void CShapeFile::FinishOnDestroy()
{
    // For the derived destructors, while RecordShapeType still reaches their version. m_bWritten
    // keeps a set that was opened but not written from having its headers rewritten; the result is
    // dropped, as a destructor has no way to return it.
    if (!m_bReadOnly && m_bWritten)
        FinishHeaders();
}

// --- Lines -------------------------------------------------------------------------

CShapeFileLine::CShapeFileLine(const char* directory, const char* name) : CShapeFile(directory, name, GeoCode::kLine) {}
CShapeFileLine::~CShapeFileLine() { FinishOnDestroy(); }
int CShapeFileLine::RecordShapeType() const
{
    // The z flag decides first, because a Z type also has room for measures while an M type has
    // none for z.
    return m_bHasZ ? ShapeFileType::kPolyLineZ : m_bHasM ? ShapeFileType::kPolyLineM : ShapeFileType::kPolyLine;
}
bool CShapeFileLine::IsOwnShapeType(int type) const { return IsLineType(type); }
// Lines keep their ends as given; polygons pass true so that open rings are closed.
bool CShapeFileLine::WriteShape(const CXYZMShape& shape) { return WritePartsRecord(shape, false); }
bool CShapeFileLine::WriteShapeType() { return WriteTypeForFlags(ShapeFileType::kPolyLineM, ShapeFileType::kPolyLineZ); }
bool CShapeFileLine::WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m)
{
    return AppendPoints(xyz, count, attrs, m, false);
}

// --- Polygons -----------------------------------------------------------------------

CShapeFilePolygon::CShapeFilePolygon(const char* directory, const char* name) : CShapeFile(directory, name, GeoCode::kPolygon) {}
CShapeFilePolygon::~CShapeFilePolygon() { FinishOnDestroy(); }
int CShapeFilePolygon::RecordShapeType() const
{
    return m_bHasZ ? ShapeFileType::kPolygonZ : m_bHasM ? ShapeFileType::kPolygonM : ShapeFileType::kPolygon;
}
bool CShapeFilePolygon::IsOwnShapeType(int type) const { return IsPolygonType(type); }
bool CShapeFilePolygon::WriteShape(const CXYZMShape& shape) { return WritePartsRecord(shape, true); }
bool CShapeFilePolygon::WriteShapeType() { return WriteTypeForFlags(ShapeFileType::kPolygonM, ShapeFileType::kPolygonZ); }
bool CShapeFilePolygon::WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m)
{
    return AppendPoints(xyz, count, attrs, m, true);
}

// --- Points ---------------------------------------------------------------------------

CShapeFilePoint::CShapeFilePoint(const char* directory, const char* name) : CShapeFile(directory, name, GeoCode::kPoint) {}
CShapeFilePoint::~CShapeFilePoint() { FinishOnDestroy(); }
int CShapeFilePoint::RecordShapeType() const
{
    return m_bHasZ ? ShapeFileType::kPointZ : m_bHasM ? ShapeFileType::kPointM : ShapeFileType::kPoint;
}
bool CShapeFilePoint::IsOwnShapeType(int type) const { return IsPointType(type); }
bool CShapeFilePoint::WriteShapeType() { return WriteTypeForFlags(ShapeFileType::kPointM, ShapeFileType::kPointZ); }
// Sizes in words: type, x and y are 20 bytes or 10 words, a measure makes 14, and z with a measure
// 18. Must run again whenever the flags change, as WriteShape uses this number for both the fit
// test and the record length.
void CShapeFilePoint::UpdateRecordSize() { m_nRecordSize = m_bHasZ ? 18 : m_bHasM ? 14 : 10; }
bool CShapeFilePoint::WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m)
{
    // A point record holds one point, so only the first of the given points is written.
    return AppendPoints(xyz, count > 0 ? 1 : 0, attrs, m, false);
}

bool CShapeFilePoint::WriteShape(const CXYZMShape& shape)
{
    if (!EnsureCreated())
        return false;
    if (!m_pShp || !m_pShx || m_bReadOnly)
        return Fail("the shapefile set " + m_strName + " is not open for writing");
    const bool rewriting = m_nCurrentRecord >= 0;
    if (rewriting && m_nCurrentShapeType != 0 && m_nCurrentShapeType != RecordShapeType())
        return Fail("the record holds another shape type");
    if (!shape.HasPoints())
        return WriteNullRecord();
    if (rewriting && m_nRecordSize > m_nCurrentContentWords)
        return Fail("the new shape does not fit in the bytes of the record it would replace");
    const CXYZMPt* first = nullptr;
    // Leading parts may be empty, so the search goes on to the first part that has a point. Any
    // further points are ignored.
    for (const CXYZMPts& part : shape)
        if (!part.empty())
        {
            first = &part.front();
            break;
        }
    // Worked out before PutRecord, which raises the record count when it appends.
    const long recordNumber = rewriting ? m_nCurrentRecord : m_Header.recordCount + 1L;
    ShapeRecord::Encoded encoded;
    ShapeRecord::EncodePoint(*first, RecordShapeType(), m_bHasZ, m_bHasM || m_bHasZ, encoded);
    if (!PutRecord(encoded.bytes, m_nRecordSize))
        return false;
    m_Header.TakeBox(encoded, recordNumber == 1, m_bHasZ, m_bHasM || m_bHasZ);
    return true;
}

// --- Factory ----------------------------------------------------------------------------

CShapeFile* CreateShapeFileForGeoType(int geometryType, const char* directory, const char* name)
{
    // The caller owns the new object, and no file is opened yet. Codes 2 and 5 to 8 share the
    // polygon class; any other unknown code gives null.
    switch (geometryType)
    {
    case 0: return new CShapeFilePoint(directory, name);
    case 1: return new CShapeFileLine(directory, name);
    case 2:
    case 5:
    case 6:
    case 7:
    case 8: return new CShapeFilePolygon(directory, name);
    default: return nullptr;
    }
}
