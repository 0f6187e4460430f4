#include "formats/FastShapeFile.h"

#include "formats/PositionedWrite.h"
#include "formats/ShapeByteOrder.h"
#include "formats/ShapeRecordCodec.h"
#include "formats/SharedStream.h"
#include "formats/TableDescList.h"
#include "formats/XYZMShape.h"
#include "platform/win/UIService.h"
#include "sheets/FaultKindValue.h"
#include "siblings/entivel/Entity.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kHeaderBytes = 100;
constexpr std::int32_t kHeaderWords = 50;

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
    const double empty[8] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    std::copy(empty, empty + 8, m_dBox);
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
    const std::int32_t plain = m_nGeoCode == 21 ? 1 : m_nGeoCode == 22 ? 3 : 5;
    return m_bHasZ ? plain + 10 : m_bHasM ? plain + 20 : plain;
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
    unsigned char header[kHeaderBytes];
    if (!ReadAt(m_pShp, 0, header, sizeof header))
    {
        CloseFiles();
        return Fail("the header of " + m_strShpPath + " cannot be read");
    }
    m_nFileLength = GetBE32(header + 24);
    if (m_nFileLength < kHeaderWords)
    {
        const long size = FileSize(m_pShp);
        m_nFileLength = size >= kHeaderBytes ? static_cast<std::int32_t>(size / 2) : kHeaderWords;
    }
    std::memcpy(m_dBox, header + 36, sizeof m_dBox);

    m_pShx = OpenSharedStream(m_strShxPath, "r+b", kShareDenyNO);
    if (!m_pShx)
    {
        CloseFiles();
        AfxMessageBox("Unable to create SHX file.");
        return Fail("Unable to create SHX file.");
    }
    unsigned char index[kHeaderBytes];
    if (!ReadAt(m_pShx, 0, index, sizeof index))
    {
        CloseFiles();
        return Fail("the header of " + m_strShxPath + " cannot be read");
    }
    const long entries = std::max(0L, (FileSize(m_pShx) - kHeaderBytes) / 8);
    m_nRecordCount = static_cast<std::int32_t>(std::clamp((GetBE32(index + 24) - 50L) / 4, 0L, entries));

    // The table opens now, so that a table that cannot take records stops the first write
    // before any shape is written.
    if (!m_DbfFile.Write())
    {
        CloseFiles();
        m_nRecordCount = 0;
        return Fail(m_DbfFile.GetLastError());
    }
    if (m_DbfFile.GetRecordCount() != static_cast<unsigned>(m_nRecordCount))
    {
        CString reason;
        reason.Format("the table of %s holds %u records and its index %d: new records would get the attributes of others",
                      m_strName, m_DbfFile.GetRecordCount(), m_nRecordCount);
        CloseFiles();
        m_DbfFile.Close();
        m_nRecordCount = 0;
        return Fail(reason);
    }

    const std::int32_t start[2] = {SwapBytes32(9994), SwapBytes32(1)};
    if (!WriteAt(m_pShp, 0, start, sizeof start) || std::fflush(m_pShp) != 0)
    {
        CloseFiles();
        m_DbfFile.Close();
        m_nRecordCount = 0;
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
    if (m_nGeoCode == 21)
        ShapeRecord::EncodePoint(shape.front().front(), RecordShapeType(), m_bHasZ, hasM, record);
    else
    {
        // Polygons are stored as the map-object store stores them: outer rings clockwise.
        const bool polygon = m_nGeoCode == 23;
        if (polygon)
            ShapeRecord::OrientRings(shape);
        if (!ShapeRecord::EncodeParts(shape, RecordShapeType(), m_bHasZ, hasM, polygon, record))
            return Fail("the shape has too many points for one record");
    }
    if (static_cast<long>(m_nFileLength) + 4 + record.contentWords > INT32_MAX)
        return Fail("the main file " + m_strShpPath + " would exceed the format's size");

    // The attributes go first: a value that does not fit its field stops the record here.
    // Without a row the record is written without values, so that it keeps its place.
    const CDBFValueList noValues;
    const bool attributes = row ? m_DbfFile.AppendRecord(&static_cast<const CDBFValueSource&>(CTableXchgValues(*row)))
                                : m_DbfFile.AppendRecord(&noValues);
    if (!attributes)
        return Fail(m_DbfFile.GetLastError());

    const std::int32_t recordNumber = m_nRecordCount + 1;
    ShapeRecord::PutHeader(record, recordNumber);
    const std::int32_t entry[2] = {SwapBytes32(m_nFileLength), SwapBytes32(record.contentWords)};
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
            WriteFullyAt(fileno(m_pShp), record.bytes.data(), record.bytes.size(), static_cast<long>(m_nFileLength) * 2) &&
            WriteFullyAt(fileno(m_pShx), entry, sizeof entry, kHeaderBytes + 8L * m_nRecordCount);
        if (!written)
        {
            // Whatever reached the files lies past the records counted and is overwritten by
            // the next record or cut off at the end; the table record goes back with it.
            m_DbfFile.DropLastRecord();
            return Fail("writing a record of the shapefile set " + m_strName + " failed");
        }
    }

    ShapeRecord::TakeIntoHeaderBox(record, m_nRecordCount == 0, m_bHasZ, hasM, m_dBox, m_bFirstZRecord, m_bFirstMRecord);
    ++m_nRecordCount;
    m_nFileLength += record.contentWords + 4;
    m_bAppended = true;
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
    std::copy(m_dBox, m_dBox + 8, m_Saved.box);
    m_Saved.firstZRecord = m_bFirstZRecord;
    m_Saved.firstMRecord = m_bFirstMRecord;
    m_Saved.fileLength = m_nFileLength;
    m_Saved.recordCount = m_nRecordCount;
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
    const bool kept = m_nRecordCount > m_Saved.recordCount;
    bool written = write || !kept;
    if (write && kept)
    {
        // The table first, as for single records: its records are taken back when the shapes
        // or the index entries cannot be written.
        written = m_DbfFile.EndBatch(true);
        if (!written)
            Fail(m_DbfFile.GetLastError());
        else if (!WriteFullyAt(fileno(m_pShp), m_PendingShp.data(), m_PendingShp.size(), static_cast<long>(m_Saved.fileLength) * 2) ||
                 !WriteFullyAt(fileno(m_pShx), m_PendingShx.data(), m_PendingShx.size(), kHeaderBytes + 8L * m_Saved.recordCount))
        {
            written = false;
            m_DbfFile.DropRecordsAfter(static_cast<unsigned>(m_Saved.recordCount));
            Fail("writing records of the shapefile set " + m_strName + " failed");
        }
    }
    m_DbfFile.EndBatch(false);
    if (!written)
    {
        // Whatever reached the files lies past the records counted and is overwritten by the
        // next record or cut off at the end.
        std::copy(m_Saved.box, m_Saved.box + 8, m_dBox);
        m_bFirstZRecord = m_Saved.firstZRecord;
        m_bFirstMRecord = m_Saved.firstMRecord;
        m_nFileLength = m_Saved.fileLength;
        m_nRecordCount = m_Saved.recordCount;
        m_bAppended = m_Saved.appended;
    }
    m_PendingShp.clear();
    m_PendingShx.clear();
    return written;
}

bool CFastShapeFile::WritePoints(const double* xyz, long count, const CTableXchg* row, const double* m)
{
    if (!xyz || count <= 0)
        return true;
    if (m_nGeoCode == 21)
        count = 1;
    CXYZMShape shape;
    shape.emplace_back();
    shape.back().reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        shape.back().emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], m ? m[i] : 0.0);
    return Append(std::move(shape), row);
}

double CFastShapeFile::MeasureOf(const CNode& node, bool fault) const
{
    const CTableXchg* row = node.GetTableXchg();
    if (fault)
    {
        CString kind;
        double influence = static_cast<double>(FLT_MAX);
        if (row)
        {
            row->GetFieldData("Displacement (U,D,X,T)", kind);
            row->GetFieldData("Fault Influence", influence);
        }
        return EncodeKindValue(kind, influence);
    }
    double value = 0.0;
    if (row && !m_strMeasureField.IsEmpty())
        row->GetFieldData(m_strMeasureField, value);
    return value;
}

bool CFastShapeFile::WriteEntity(const CEntity& entity, const CTableXchg* row, bool fault)
{
    const CNodes& nodes = entity.GetNodes();
    CXYZMShape shape;
    for (int part = 0; part < nodes.PartCount(); ++part)
    {
        const int count = nodes.NodeCount(part);
        if (count == 0)
            continue;
        CXYZMPts points;
        points.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const CNode* node = nodes.Item(i, part);
            // A point record takes the measure field only; the fault encoding is for lines.
            const bool faultNode = fault && m_nGeoCode != 21;
            points.emplace_back(node->GetX(), node->GetY(), node->GetZ(), MeasureOf(*node, faultNode));
        }
        shape.push_back(std::move(points));
        if (m_nGeoCode == 21)
            break;
    }
    if (shape.empty())
        return true;
    return Append(std::move(shape), row);
}

bool CFastShapeFile::FinishHeaders()
{
    bool ok = true;
    const std::int32_t length = SwapBytes32(m_nFileLength);
    const std::int32_t indexLength = SwapBytes32(kHeaderWords + 4 * m_nRecordCount);
    ok = WriteAt(m_pShp, 24, &length, 4) && ok;
    ok = WriteAt(m_pShx, 24, &indexLength, 4) && ok;
    if (m_bHasM || m_bHasZ)
    {
        const std::int32_t type = RecordShapeType();
        ok = WriteAt(m_pShp, 32, &type, 4) && WriteAt(m_pShx, 32, &type, 4) && ok;
    }
    ok = WriteAt(m_pShp, 36, m_dBox, sizeof m_dBox) && WriteAt(m_pShx, 36, m_dBox, sizeof m_dBox) && ok;
    ok = std::fflush(m_pShp) == 0 && std::fflush(m_pShx) == 0 && ok;
    // Bytes of a failed write past the last record are cut off.
    ok = ftruncate(fileno(m_pShp), static_cast<off_t>(m_nFileLength) * 2) == 0 && ok;
    ok = ftruncate(fileno(m_pShx), kHeaderBytes + 8L * m_nRecordCount) == 0 && ok;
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
