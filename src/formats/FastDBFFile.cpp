/*
 * Appends records to a dBASE table that already exists on disk. Write opens the file, checks that
 * its fields match the schema when it holds records, and rewrites the header; AppendRecord calls
 * it when needed. Each record then goes straight to the offset its number gives, or waits in
 * m_Pending while a batch is open. m_nRecordCount ties the methods together: it includes pending
 * records, and dropping a record lowers it. WriteRecordCount and Close bring the count in the file
 * up to date.
 */
#include "formats/FastDBFFile.h"

#include "formats/DbfEncoding.h"
#include "formats/DbfFormat.h"
#include "formats/PositionedWrite.h"
#include "platform/win/UIService.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cstring>

using namespace DbfFormat;

// Copies the schema and works out the path only; the file is opened by Write.
CFastDBFFile::CFastDBFFile(const CString& folder, const CString& name, const DbfSchema* schema)
    : m_strName(name), m_strFolder(folder)
{
    if (schema)
        m_Tables = *schema;
    m_strPath = BuildPathName(m_strFolder, m_strName, "dbf");
}

// A failure while closing cannot be reported from here; a caller that needs to know calls Close
// itself.
CFastDBFFile::~CFastDBFFile()
{
    Close();
}

// Until Write has detected the table's encoding, the answer is UTF-8.
CString CFastDBFFile::GetEncodingName() const
{
    return m_pEncoding ? m_pEncoding->GetName() : CString("UTF-8");
}

// Returns false so that a caller can record the reason and leave in one statement.
bool CFastDBFFile::Fail(const CString& reason)
{
    m_strLastError = reason;
    return false;
}

bool CFastDBFFile::Close()
{
    if (!m_pFile)
        return true;
    // Records of a batch that was never written do not count.
    EndBatch(false);
    bool ok = true;
    if (m_nRecordCount != 0)
    {
        const unsigned char end = kFileEnd;
        unsigned char count[4];
        PutLE32(count, m_nRecordCount);
        // m_nRecordLength leaves out the deletion flag, hence the 1 added for each record.
        const long endOffset = static_cast<long>(m_nHeaderLength) + static_cast<long>(m_nRecordCount) * (m_nRecordLength + 1);
        ok = std::fseek(m_pFile, endOffset, SEEK_SET) == 0 && std::fwrite(&end, 1, 1, m_pFile) == 1 &&
             std::fseek(m_pFile, 4, SEEK_SET) == 0 && std::fwrite(count, 1, 4, m_pFile) == 4;
    }
    // Buffered bytes may reach the file only now, so a failing fclose counts as a failed write.
    // The pointer is cleared either way, since the stream is gone.
    if (std::fclose(m_pFile) != 0)
        ok = false;
    m_pFile = nullptr;
    if (!ok)
        Fail("the end of table " + m_strPath + " cannot be written");
    return ok;
}

// Call it after EndBatch(true): the count includes records still pending in memory, which the file
// does not hold yet.
bool CFastDBFFile::WriteRecordCount()
{
    if (!m_pFile)
        return false;
    unsigned char count[4];
    PutLE32(count, m_nRecordCount);
    // The end marker may not fit where the file cannot grow; readers go by the count.
    const unsigned char end = kFileEnd;
    WriteFullyAt(fileno(m_pFile), &end, 1, RecordOffset(m_nRecordCount));
    return WriteFullyAt(fileno(m_pFile), count, 4, 4);
}

bool CFastDBFFile::Write()
{
    if (m_pFile)
        return true;
    unsigned recordLength = 0;
    CString error;
    if (!BuildFields(m_Tables, m_Fields, recordLength, error))
        return Fail(error);
    m_nFields = static_cast<int>(m_Fields.size());
    // From here on the member excludes the deletion flag, while the local recordLength includes
    // it.
    m_nRecordLength = recordLength - 1;
    m_nHeaderLength = static_cast<unsigned>(32 * m_nFields + 33);
    m_Descriptors.clear();
    for (const CDBFFieldInfo& field : m_Fields)
    {
        std::vector<unsigned char> descriptor(32);
        BuildDescriptor(field, descriptor.data());
        m_Descriptors.push_back(std::move(descriptor));
    }

    // "r+b" neither creates nor empties a file, so the table must already be there and its records
    // survive the opening.
    m_pFile = std::fopen(m_strPath, "r+b");
    if (!m_pFile)
    {
        AfxMessageBox("Unable to create DBF file");
        return Fail("Unable to create DBF file");
    }
    // The language-driver byte names the table's code page: the header written below keeps it.
    unsigned char languageDriver = 0;
    if (std::fseek(m_pFile, static_cast<long>(kLanguageDriverOffset), SEEK_SET) != 0 ||
        std::fread(&languageDriver, 1, 1, m_pFile) != 1)
        languageDriver = 0;
    m_pEncoding = std::make_unique<DbfEncoding>(
        DbfEncoding::Detect(languageDriver, BuildPathName(m_strFolder, m_strName, "cpg")));
    // The first byte after the header tells whether records follow: the end marker there, or
    // nothing to read, means an empty table, and its count starts at 0.
    unsigned char next = kFileEnd;
    const bool hasRecords = std::fseek(m_pFile, static_cast<long>(m_nHeaderLength), SEEK_SET) == 0 &&
                            std::fread(&next, 1, 1, m_pFile) == 1 && next != kFileEnd;
    m_bHasRecords = hasRecords ? 1 : 0;
    m_nRecordCount = 0;
    if (hasRecords)
    {
        // The new records follow the old ones, so the table's fields must be the schema's.
        unsigned char header[32];
        CDBFFieldInfoArray existing;
        bool same = std::fseek(m_pFile, 0, SEEK_SET) == 0 && std::fread(header, 1, 32, m_pFile) == 32 &&
                    GetLE16(header + 10) == recordLength;
        if (same)
        {
            unsigned offset = 0;
            // Walks the descriptors, 32 bytes each, up to the terminator. Only the first byte is
            // read before that test, because the terminator stands alone and 31 more bytes may not
            // follow it.
            for (long position = 32;; position += 32)
            {
                unsigned char d[32];
                if (std::fseek(m_pFile, position, SEEK_SET) != 0 || std::fread(d, 1, 1, m_pFile) != 1)
                {
                    same = false;
                    break;
                }
                if (d[0] == kHeaderEnd || d[0] == 0x08)
                    break;
                // One field more than the schema has already proves a difference, so a header
                // without a terminator cannot keep the loop running through the file.
                if (std::fread(d + 1, 1, 31, m_pFile) != 31 || existing.size() > m_Fields.size())
                {
                    same = false;
                    break;
                }
                CDBFFieldInfo field;
                field.m_strName = CString(reinterpret_cast<const char*>(d), static_cast<int>(strnlen(reinterpret_cast<const char*>(d), 10)));
                field.m_cType = static_cast<char>(d[11]);
                field.m_nLength = d[16];
                field.m_nDecimals = d[17];
                field.m_nOffset = offset;
                offset += field.m_nLength;
                existing.push_back(field);
            }
            same = same && SameLayout(existing, m_Fields);
            // The header written back keeps the table's own letters ('F' stays 'F').
            for (size_t i = 0; same && i < existing.size(); ++i)
                m_Descriptors[i][11] = static_cast<unsigned char>(existing[i].m_cType);
        }
        if (!same)
        {
            std::fclose(m_pFile);
            m_pFile = nullptr;
            return Fail("the fields of table " + m_strPath + " differ from those of the records to append");
        }
        if (GetLE16(header + 8) > m_nHeaderLength)
            m_nHeaderLength = GetLE16(header + 8);
        m_nRecordCount = GetLE32(header + 4);
    }
    // The floor for dropping: records found in the table at opening are never taken away.
    m_nRecordsAtOpen = m_nRecordCount;
    // A batch begun before the table was open starts after the records it holds.
    m_nBatchStart = m_nRecordCount;

    // The header keeps the count of the records already there, so that a run that stops
    // early never hides them.
    unsigned char image[32];
    BuildHeaderImage(image, LocalDateNow(), m_nRecordCount, m_Fields.size(), recordLength);
    // BuildHeaderImage leaves this byte zero; without putting it back, the table would lose the
    // mark of its code page.
    image[kLanguageDriverOffset] = languageDriver;
    std::vector<unsigned char> block(image, image + 32);
    // Takes the stored descriptors instead of building new ones, as they may carry the type
    // letters read from the table.
    for (const auto& descriptor : m_Descriptors)
        block.insert(block.end(), descriptor.begin(), descriptor.end());
    block.push_back(kHeaderEnd);
    const long recordsEnd = static_cast<long>(m_nHeaderLength) + static_cast<long>(m_nRecordCount) * recordLength;
    // The last fseek also makes stdio hand the buffered header to the file, before records are
    // written past the stream through its descriptor.
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0 || std::fwrite(block.data(), 1, block.size(), m_pFile) != block.size() ||
        std::fseek(m_pFile, recordsEnd, SEEK_SET) != 0)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return Fail("writing the header of table " + m_strPath + " failed");
    }
    try
    {
        // Allocates the record buffer up front, rounded up to a multiple of 4: a record of 20
        // bytes gets 24. FormatRecord sets the size to the record length but keeps this memory, so
        // appending need not allocate it again.
        m_RecordImage.assign((recordLength + 2 + 3) / 4 * 4, 0);
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("Error - DbfFile::Write.\nUnable to allocate memory for temporary buffer.\n\n", stderr);
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return Fail("no memory for the records of table " + m_strPath);
    }
    return true;
}

bool CFastDBFFile::AppendRecord(const CDBFValueSource* values)
{
    // No source means no record, and this counts as success without opening the table.
    if (!values)
        return true;
    if (!m_pFile && !Write())
        return false;
    CString error;
    const bool formatted = FormatRecord(
        m_Fields, m_nRecordLength + 1,
        [values](int i, CString& text, bool& missing) {
            text = values->GetFieldDataAsStr(static_cast<short>(i));
            missing = values->IsMissingNumber(static_cast<short>(i));
        },
        m_RecordImage, error, m_pEncoding.get());
    if (!formatted)
        return Fail(error);
    const size_t size = m_nRecordLength + 1;
    if (m_bBatch)
        m_Pending.insert(m_Pending.end(), m_RecordImage.begin(), m_RecordImage.begin() + static_cast<long>(size));
    else if (!WriteFullyAt(fileno(m_pFile), m_RecordImage.data(), size, RecordOffset(m_nRecordCount)))
        // Whatever reached the file lies past the records counted: the next append overwrites it.
        return Fail("writing a record of table " + m_strPath + " failed");
    // Raised only once the record is written or pending, so a failed append leaves the count as it
    // was.
    ++m_nRecordCount;
    return true;
}

// With a header of 129 bytes and m_nRecordLength 19, record 2 starts at 129 + 2 * 20 = 169. Given
// the record count, it yields the place of the next record, which is also that of the end marker.
long CFastDBFFile::RecordOffset(unsigned record) const
{
    return static_cast<long>(m_nHeaderLength) + static_cast<long>(record) * (static_cast<long>(m_nRecordLength) + 1);
}

// Outside a batch the bytes stay in the file and only the count falls, so the next append writes
// over them. Within a batch only the batch's own records can go, and their bytes leave m_Pending
// too, which keeps its size in step with the count.
bool CFastDBFFile::DropLastRecord()
{
    if (!m_pFile || m_nRecordCount <= m_nRecordsAtOpen)
        return false;
    if (m_bBatch)
    {
        if (m_nRecordCount <= m_nBatchStart)
            return false;
        m_Pending.resize(m_Pending.size() - (m_nRecordLength + 1));
    }
    --m_nRecordCount;
    return true;
}

// An open batch is discarded and ended first, whatever the count asked for. For a table opened
// with 100 records, a count of 40 is raised to 100; a count above the current one changes nothing.
void CFastDBFFile::DropRecordsAfter(unsigned count)
{
    if (m_bBatch)
        EndBatch(false);
    if (count < m_nRecordsAtOpen)
        count = m_nRecordsAtOpen;
    if (count < m_nRecordCount)
        m_nRecordCount = count;
}

void CFastDBFFile::BeginBatch()
{
    // A second call within a batch keeps the first start, so pending records are not lost.
    if (m_bBatch)
        return;
    m_bBatch = true;
    m_nBatchStart = m_nRecordCount;
    m_Pending.clear();
}

// Writes the whole batch in one go at the offset of its first record. If writing is not wanted or
// fails, the count returns to the batch's start, so its records are no longer counted. The result
// is false in both cases, but only a failure sets the error text.
bool CFastDBFFile::EndBatch(bool write)
{
    if (!m_bBatch)
        return true;
    m_bBatch = false;
    bool written = write;
    if (write && !m_Pending.empty())
    {
        written = m_pFile && WriteFullyAt(fileno(m_pFile), m_Pending.data(), m_Pending.size(), RecordOffset(m_nBatchStart));
        if (!written)
            Fail("writing records of table " + m_strPath + " failed");
    }
    if (!written)
        m_nRecordCount = m_nBatchStart;
    m_Pending.clear();
    return written;
}
