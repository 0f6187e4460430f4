#include "formats/FastShapeFile.h"

#include "formats/GeoCode.h"
#include "formats/PositionedWrite.h"
#include "formats/ShapeByteOrder.h"
#include "formats/ShapeFileType.h"
#include "formats/ShapeRecordCodec.h"
#include "formats/SharedStream.h"
#include "formats/TableDescList.h"
#include "formats/XYZMShape.h"
#include "platform/win/UIService.h"
#include "formats/EntityShape.h"
#include "siblings/entivel/Entity.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long FileSize(std::FILE* file)
{
    struct stat info {};
    return file && fstat(fileno(file), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

bool WriteAt(std::FILE* file, long offset, const void* data, size_t size)
{
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(data, 1, size, file) == size;
}

bool ReadAt(std::FILE* file, long offset, void* data, size_t size)
{
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(data, 1, size, file) == size;
}

// The table writer copies the schema it is given, so a temporary may be passed.
const DbfSchema* SchemaPointer(const DbfSchema& schema) { return &schema; }

} // namespace

CFastShapeFile::CFastShapeFile(int geoCode, const char* directory, const char* name, const CTableDescList& tables,
                               bool hasM, const char* measureField, bool hasZ)
    : m_strMeasureField(measureField),
      m_bHasM(hasM),
      m_bHasZ(hasZ),
      m_strName(name),
      m_strDirectory(directory),
      m_nGeoCode(geoCode),
      m_DbfFile(directory, name, SchemaPointer(DbfSchemaFromTables(tables)))
{
    // The fast writer keeps every header fact it was given: box and both ranges.
    m_Header.writeZ = true;
    m_Header.writeM = true;
    m_strShpPath = BuildPathName(m_strDirectory, m_strName, "shp");
    m_strShxPath = BuildPathName(m_strDirectory, m_strName, "shx");
}

CFastShapeFile::~CFastShapeFile()
{
    EndBatch(false);
    if (m_bAppended)
        FinishHeaders();
    CloseFiles();
}

bool CFastShapeFile::Fail(const CString& reason)
{
    m_strLastError = reason;
    return false;
}

void CFastShapeFile::CloseFiles()
{
    if (m_pShp)
        std::fclose(m_pShp);
    if (m_pShx)
        std::fclose(m_pShx);
    m_pShp = m_pShx = nullptr;
}

std::int32_t CFastShapeFile::RecordShapeType() const
{
    using namespace ShapeFileType;
    if (m_nGeoCode == GeoCode::kPoint)
        return m_bHasZ ? kPointZ : m_bHasM ? kPointM : kPoint;
    if (m_nGeoCode == GeoCode::kLine)
        return m_bHasZ ? kPolyLineZ : m_bHasM ? kPolyLineM : kPolyLine;
    return m_bHasZ ? kPolygonZ : m_bHasM ? kPolygonM : kPolygon;
}

bool CFastShapeFile::Open()
{
    if (m_pShp)
        return true;
    m_pShp = OpenSharedStream(m_strShpPath, "r+b", kShareDenyNO);
    if (!m_pShp)
    {
        AfxMessageBox("Unable to create SHP file.");
        return Fail("Unable to create SHP file.");
    }
    unsigned char* header = m_ShpHeader;
    if (!ReadAt(m_pShp, 0, header, kShapeHeaderBytes))
    {
        CloseFiles();
        return Fail("the header of " + m_strShpPath + " cannot be read");
    }
    m_Header.fileWords = GetBE32(header + 24);
    if (m_Header.fileWords < kShapeHeaderWords)
    {
        const long size = FileSize(m_pShp);
        m_Header.fileWords = size >= kShapeHeaderBytes ? static_cast<std::int32_t>(size / 2) : kShapeHeaderWords;
    }
    std::memcpy(m_Header.box, header + 36, sizeof m_Header.box);
    m_Header.shapeType = m_bHasM || m_bHasZ ? RecordShapeType() : 0;

    m_pShx = OpenSharedStream(m_strShxPath, "r+b", kShareDenyNO);
    if (!m_pShx)
    {
        CloseFiles();
        AfxMessageBox("Unable to create SHX file.");
        return Fail("Unable to create SHX file.");
    }
    unsigned char* index = m_ShxHeader;
    if (!ReadAt(m_pShx, 0, index, kShapeHeaderBytes))
    {
        CloseFiles();
        return Fail("the header of " + m_strShxPath + " cannot be read");
    }
    const long entries = std::max(0L, (FileSize(m_pShx) - kShapeHeaderBytes) / 8);
    m_Header.recordCount = static_cast<std::int32_t>(std::clamp((GetBE32(index + 24) - 50L) / 4, 0L, entries));

    // The table opens now, so that a table that cannot take records stops the first write
    // before any shape is written.
    if (!m_DbfFile.Write())
    {
        CloseFiles();
        m_Header.recordCount = 0;
        return Fail(m_DbfFile.GetLastError());
    }
    if (m_DbfFile.GetRecordCount() != static_cast<unsigned>(m_Header.recordCount))
    {
        CString reason;
        reason.Format("the table of %s holds %u records and its index %d: new records would get the attributes of others",
                      m_strName, m_DbfFile.GetRecordCount(), m_Header.recordCount);
        CloseFiles();
        m_DbfFile.Close();
        m_Header.recordCount = 0;
        return Fail(reason);
    }

    const std::int32_t start[2] = {SwapBytes32(9994), SwapBytes32(1)};
    std::memcpy(m_ShpHeader, start, sizeof start);
    if (!WriteAt(m_pShp, 0, start, sizeof start) || std::fflush(m_pShp) != 0)
    {
        CloseFiles();
        m_DbfFile.Close();
        m_Header.recordCount = 0;
        return Fail("writing " + m_strShpPath + " failed");
    }
    if (m_bBatch)
        SaveBatchStart();
    return true;
}

bool CFastShapeFile::Append(CXYZMShape shape, const CTableXchg* row)
{
    if (!m_pShp && !Open())
        return false;
    const bool hasM = m_bHasM || m_bHasZ;
    ShapeRecord::Encoded record;
    if (m_nGeoCode == GeoCode::kPoint)
        ShapeRecord::EncodePoint(shape.front().front(), RecordShapeType(), m_bHasZ, hasM, record);
    else
    {
        // Polygons are stored as the map-object store stores them: outer rings clockwise.
        const bool polygon = m_nGeoCode == GeoCode::kPolygon;
        if (polygon)
            ShapeRecord::OrientRings(shape);
        if (!ShapeRecord::EncodeParts(shape, RecordShapeType(), m_bHasZ, hasM, polygon, record))
            return Fail("the shape has too many points for one record");
    }
    if (static_cast<long>(m_Header.fileWords) + 4 + record.contentWords > INT32_MAX)
        return Fail("the main file " + m_strShpPath + " would exceed the format's size");

    // The attributes go first: a value that does not fit its field stops the record here.
    // Without a row the record is written without values, so that it keeps its place.
    const CDBFValueList noValues;
    const bool attributes = row ? m_DbfFile.AppendRecord(&static_cast<const CDBFValueSource&>(CTableXchgValues(*row)))
                                : m_DbfFile.AppendRecord(&noValues);
    if (!attributes)
        return Fail(m_DbfFile.GetLastError());

    const std::int32_t recordNumber = m_Header.recordCount + 1;
    ShapeRecord::PutHeader(record, recordNumber);
    const std::int32_t entry[2] = {SwapBytes32(m_Header.fileWords), SwapBytes32(record.contentWords)};
    if (m_bBatch)
    {
        m_PendingShp.insert(m_PendingShp.end(), record.bytes.begin(), record.bytes.end());
        const auto* entryBytes = reinterpret_cast<const unsigned char*>(entry);
        m_PendingShx.insert(m_PendingShx.end(), entryBytes, entryBytes + sizeof entry);
    }
    else
    {
        // Every record lies at a place the writer knows: no seek and no stream buffer.
        const bool written =
            WriteFullyAt(fileno(m_pShp), record.bytes.data(), record.bytes.size(), static_cast<long>(m_Header.fileWords) * 2) &&
            WriteFullyAt(fileno(m_pShx), entry, sizeof entry, kShapeHeaderBytes + 8L * m_Header.recordCount);
        if (!written)
        {
            // Whatever reached the files lies past the records counted and is overwritten by
            // the next record or cut off at the end; the table record goes back with it.
            m_DbfFile.DropLastRecord();
            return Fail("writing a record of the shapefile set " + m_strName + " failed");
        }
    }

    m_Header.TakeAppended(record, m_bHasZ, hasM);
    m_bAppended = true;
    // A record written on its own is a batch of one: the headers follow it. The record is in
    // the files whatever happens to them; they are written again with the next record.
    if (!m_bBatch && !UpdateHeaders())
        m_strLastError = "the headers of the shapefile set " + m_strName + " cannot be written";
    return true;
}

void CFastShapeFile::BeginBatch()
{
    if (m_bBatch)
        return;
    m_bBatch = true;
    // Before the set is open the batch starts from what the opening finds.
    if (m_pShp)
        SaveBatchStart();
}

void CFastShapeFile::SaveBatchStart()
{
    m_Saved.header = m_Header;
    m_Saved.appended = m_bAppended;
    m_PendingShp.clear();
    m_PendingShx.clear();
    m_DbfFile.BeginBatch();
}

bool CFastShapeFile::EndBatch(bool write)
{
    if (!m_bBatch)
        return true;
    m_bBatch = false;
    if (!m_pShp)
    {
        // Nothing was opened, so nothing was kept.
        m_DbfFile.EndBatch(false);
        return true;
    }
    const bool kept = m_Header.recordCount > m_Saved.header.recordCount;
    bool written = write || !kept;
    if (write && kept)
    {
        // The table first, as for single records: its records are taken back when the shapes
        // or the index entries cannot be written.
        written = m_DbfFile.EndBatch(true);
        if (!written)
            Fail(m_DbfFile.GetLastError());
        else if (!WriteFullyAt(fileno(m_pShp), m_PendingShp.data(), m_PendingShp.size(), static_cast<long>(m_Saved.header.fileWords) * 2) ||
                 !WriteFullyAt(fileno(m_pShx), m_PendingShx.data(), m_PendingShx.size(), kShapeHeaderBytes + 8L * m_Saved.header.recordCount))
        {
            written = false;
            m_DbfFile.DropRecordsAfter(static_cast<unsigned>(m_Saved.header.recordCount));
            Fail("writing records of the shapefile set " + m_strName + " failed");
        }
    }
    m_DbfFile.EndBatch(false);
    if (!written)
    {
        // Whatever reached the files lies past the records counted and is overwritten by the
        // next record or cut off at the end.
        m_Header = m_Saved.header;
        m_bAppended = m_Saved.appended;
    }
    m_PendingShp.clear();
    m_PendingShx.clear();
    // The headers follow the batch, so that a process that dies later keeps its records.
    if (write && kept && written && !UpdateHeaders())
        m_strLastError = "the headers of the shapefile set " + m_strName + " cannot be written";
    return written;
}

bool CFastShapeFile::WritePoints(const double* xyz, long count, const CTableXchg* row, const double* m)
{
    if (!xyz || count <= 0)
        return true;
    if (m_nGeoCode == GeoCode::kPoint)
        count = 1;
    CXYZMShape shape;
    shape.emplace_back();
    shape.back().reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        shape.back().emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], m ? m[i] : 0.0);
    return Append(std::move(shape), row);
}

bool CFastShapeFile::WriteEntity(const CEntity& entity, const CTableXchg* row, bool fault)
{
    CXYZMShape shape = EntityShape(entity, m_nGeoCode, m_strMeasureField, fault);
    if (shape.empty())
        return true;
    return Append(std::move(shape), row);
}

bool CFastShapeFile::UpdateHeaders()
{
    if (!m_pShp || !m_pShx)
        return false;
    // The table first: a count it gives never exceeds the records of the shape files.
    bool ok = m_DbfFile.WriteRecordCount();
    ok = ShapeRecord::WriteHeaderFacts(m_Header, ShapeRecord::HeaderImageSink(m_ShpHeader),
                                       ShapeRecord::HeaderImageSink(m_ShxHeader)) && ok;
    // Both headers from the length on, in one write each.
    ok = WriteFullyAt(fileno(m_pShx), m_ShxHeader + 24, kShapeHeaderBytes - 24, 24) && ok;
    ok = WriteFullyAt(fileno(m_pShp), m_ShpHeader + 24, kShapeHeaderBytes - 24, 24) && ok;
    return ok;
}

bool CFastShapeFile::FinishHeaders()
{
    bool ok = UpdateHeaders();
    // Bytes of a failed write past the last record are cut off.
    ok = ftruncate(fileno(m_pShp), static_cast<off_t>(m_Header.fileWords) * 2) == 0 && ok;
    ok = ftruncate(fileno(m_pShx), kShapeHeaderBytes + 8L * m_Header.recordCount) == 0 && ok;
    if (!ok)
        Fail("the headers of the shapefile set " + m_strName + " cannot be written");
    return ok;
}

CFastShapeFile* CreateFastShapeFileForGeoType(int geometryType, const char* directory, const char* name,
                                              const CTableDescList& tables, bool hasM, const char* measureField,
                                              bool hasZ)
{
    switch (geometryType)
    {
    case 0: return new CFastShapeFilePoint(directory, name, tables, hasM, measureField, hasZ);
    case 1: return new CFastShapeFileLine(directory, name, tables, hasM, measureField, hasZ);
    case 2:
    case 5:
    case 6:
    case 7:
    case 8: return new CFastShapeFilePolygon(directory, name, tables, hasM, measureField, hasZ);
    default: return nullptr;
    }
}
