/*
 * Reads, rewrites and appends fixed-length dBASE records through one BlockFile, holding a single
 * raw record in memory at a time. OpenRead, OpenUpdate and Create all pass through FinishOpen,
 * which sizes the buffers from the record length and notes the count and file size that a failed
 * write falls back to. Reads run from GoToRecord, which loads the raw record, to FieldText, which
 * trims and converts a field. Writes run through EnsureHeader, FormatRecord and WriteAt, and may
 * stay in memory until Flush. Close completes a table open for update or appending by writing its
 * end marker and record count.
 */
#include "formats/DBFFile.h"

#include "formats/DBFRecord.h"
#include "formats/DbfEncoding.h"
#include "formats/DbfFormat.h"
#include "formats/SharedStream.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace DbfFormat;

// --- Free helpers -------------------------------------------------------------

CString CDBFValueList::GetFieldDataAsStr(short index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_values.size() ? m_values[static_cast<size_t>(index)] : CString();
}

// The flags live in their own vector, which may be shorter than the texts; an index past its end
// counts as not missing.
bool CDBFValueList::IsMissingNumber(short index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_missing.size() && m_missing[static_cast<size_t>(index)];
}

// A negative index is ignored. A gap is filled with empty texts: Set(2, x) on an empty list leaves
// three values, the first two empty, and GetFieldCount then gives 3.
void CDBFValueList::Set(int index, const CString& value)
{
    if (index < 0)
        return;
    if (static_cast<size_t>(index) >= m_values.size())
        m_values.resize(static_cast<size_t>(index) + 1);
    m_values[static_cast<size_t>(index)] = value;
}

// Grows only the flags, so marking a field past the last text does not raise GetFieldCount.
void CDBFValueList::SetMissing(int index, bool missing)
{
    if (index < 0)
        return;
    if (static_cast<size_t>(index) >= m_missing.size())
        m_missing.resize(static_cast<size_t>(index) + 1);
    m_missing[static_cast<size_t>(index)] = missing;
}

char DbfTypeLetter(int fieldType)
{
    switch (fieldType)
    {
    case 8: return 'C';
    case 7: return 'D';
    case 11: return 'L';
    default: return 'N';
    }
}

// The arguments say what others may do, while the flags say what they are denied, so the sense
// turns round: sharing reads only means denying writes.
int DbfShareFlag(bool shareRead, bool shareWrite)
{
    if (shareRead && shareWrite)
        return kShareDenyNO;
    if (shareRead)
        return kShareDenyWR;
    if (shareWrite)
        return kShareDenyRD;
    return kShareDenyRW;
}

unsigned char DbfYearByte(const std::tm& t)
{
    char twoDigits[8] = {};
    char fourDigits[16] = {};
    std::strftime(twoDigits, sizeof twoDigits, "%y", &t);
    std::strftime(fourDigits, sizeof fourDigits, "%Y", &t);
    int year = std::atoi(twoDigits);
    // Four-digit years compare as text in the same order as numbers. 1999 gives 99 and stays so;
    // 2024 gives 24, then 124.
    if (std::strcmp(fourDigits, "1999") > 0)
        year += 100;
    return static_cast<unsigned char>(year);
}

// --- Opening and closing ------------------------------------------------------

CDBFFile::CDBFFile(const char* folder, const char* name)
    : m_strName(name ? name : ""), m_strFolder(folder ? folder : "")
{
}

CDBFFile::~CDBFFile()
{
    Close();
}

CString CDBFFile::PathName() const
{
    return BuildPathName(m_strFolder, m_strName, "dbf");
}

// Runs at each open, before any field text is converted. The driver byte is also remembered,
// because Create puts it into the new header.
void CDBFFile::TakeEncoding(unsigned char languageDriver)
{
    m_nLanguageDriver = languageDriver;
    m_pEncoding = std::make_unique<DbfEncoding>(DbfEncoding::Detect(languageDriver, BuildPathName(m_strFolder, m_strName, "cpg")));
}

// Only the converter changes; the language-driver byte stays that of this table. Call it after
// opening, since opening the table detects the encoding afresh and replaces this one.
void CDBFFile::UseEncodingOf(const CDBFFile& original)
{
    m_pEncoding = std::make_unique<DbfEncoding>(original.GetEncodingName());
}

CString CDBFFile::GetEncodingName() const
{
    return m_pEncoding ? m_pEncoding->GetName() : CString("UTF-8");
}

CString CDBFFile::FieldText(const CDBFFieldInfo& field) const
{
    // The buffer starts with the deletion flag and m_nOffset counts from the byte after it, hence
    // the 1. The field has no terminator, so every step below works with a size.
    const char* bytes = m_RecordBuffer.data() + 1 + field.m_nOffset;
    // The padding goes before any conversion; no code page a table may use has a space or a
    // control character as part of another character.
    size_t size = field.m_nLength;
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (size > 0 && blank(bytes[size - 1]))
        --size;
    while (size > 0 && blank(*bytes))
    {
        ++bytes;
        --size;
    }
    // Numbers, dates and logicals are ASCII in every code page a table may use.
    const bool text = field.m_cType != 'N' && field.m_cType != 'F' && field.m_cType != 'D' && field.m_cType != 'L';
    // Without a converter, or for the ASCII types, the bytes are taken as they are.
    CString value = m_pEncoding && text ? m_pEncoding->ToUtf8(bytes, size) : CString(bytes, static_cast<int>(size));
    value.Trim();
    return value;
}

// Returns false so that a caller can record the reason and fail in one statement. Only the latest
// reason is kept.
bool CDBFFile::Fail(const char* format, const char* detail)
{
    m_strLastError.Format(format, detail);
    return false;
}

bool CDBFFile::OpenRead(bool shareRead, bool shareWrite)
{
    return Open("rb", DbfShareFlag(shareRead, shareWrite), Mode::Read);
}

bool CDBFFile::OpenUpdate(bool shareRead, bool shareWrite)
{
    return Open("r+b", DbfShareFlag(shareRead, shareWrite), Mode::Update);
}

bool CDBFFile::Open(const char* mode, int shareFlag, Mode openMode)
{
    // A table already open is finished first. This also leaves the mode at Closed, which is how it
    // stays if anything below fails.
    Close();
    const CString path = PathName();
    m_pFile = OpenSharedStream(path, mode, shareFlag);
    if (!m_pFile)
        return Fail("cannot open the table %s", path);
    // The stream holds the share locks; every read and write goes through the block.
    m_Block.Attach(fileno(m_pFile));
    // The order matters: FinishOpen sizes its buffers from the record length read by ReadHeader
    // and saves the count read by ReadRecordCount.
    if (!ReadHeader() || !ReadRecordCount() || !FinishOpen())
    {
        m_Block.Attach(-1);
        std::fclose(m_pFile);
        m_pFile = nullptr;
        m_Fields.clear();
        return false;
    }
    m_Mode = openMode;
    return true;
}

bool CDBFFile::ReadHeader()
{
    unsigned char header[32];
    if (!m_Block.Read(0, header, 32))
        return Fail("the header of table %s cannot be read", m_strName);
    m_nVersion = header[0];
    m_nRecordLength = GetLE16(header + 10);
    TakeEncoding(header[kLanguageDriverOffset]);
    unsigned headerLengthInFile = 0;
    if (!ReadFieldDescriptors(m_Fields, headerLengthInFile))
        return false;
    // The header length is 32 per field + 33 in the tables this library writes; tables from
    // other programs may hold more after the terminator, which their header length covers.
    m_nHeaderLength = static_cast<unsigned>(32 * m_Fields.size() + 33);
    // With three fields the computed length is 32 * 3 + 33 = 129. A stored length of 200 is taken
    // instead, as the records then start at 200; a stored length below 129 is ignored, since it
    // would put records inside the descriptors.
    const unsigned stored = GetLE16(header + 8);
    if (stored > m_nHeaderLength)
        m_nHeaderLength = stored;
    (void)headerLengthInFile;
    unsigned sum = 0;
    for (const CDBFFieldInfo& field : m_Fields)
        sum += field.m_nLength;
    // The extra 1 is the deletion flag: fields of 10 and 8 bytes need a record of at least 19.
    // This check keeps every field inside the record buffer, which FieldText and ReadLong rely on.
    if (m_nRecordLength < 1 || sum + 1 > m_nRecordLength)
        return Fail("the field lengths of table %s do not agree with its record length", m_strName);
    return true;
}

// Walks the 32-byte descriptors that follow the 32-byte header until a terminator byte. On failure
// the list is left empty, never half filled.
bool CDBFFile::ReadFieldDescriptors(CDBFFieldInfoArray& fields, unsigned& headerLengthInFile)
{
    fields.clear();
    unsigned offset = 0;
    // A header length field of 16 bits bounds the number of descriptors.
    for (long position = 32; position + 32 <= 0xFFFF; position += 32)
    {
        unsigned char descriptor[32];
        // The first byte is read alone because the terminator may be the last byte of the file,
        // where asking for a full descriptor would be a short read and fail.
        if (!m_Block.Read(position, descriptor, 1))
        {
            fields.clear();
            return Fail("the field descriptors of table %s cannot be read", m_strName);
        }
        if (descriptor[0] == kHeaderEnd || descriptor[0] == 0x08)
        {
            // The length includes the terminator: after three fields it stands at 128, so the
            // result is 129.
            headerLengthInFile = static_cast<unsigned>(position + 1);
            return true;
        }
        if (!m_Block.Read(position + 1, descriptor + 1, 31))
        {
            fields.clear();
            return Fail("the field descriptors of table %s cannot be read", m_strName);
        }
        CDBFFieldInfo field;
        // The name may fill its space without a zero byte, so the search for its end stops at 10
        // characters.
        field.m_strName = CString(reinterpret_cast<const char*>(descriptor), static_cast<int>(strnlen(reinterpret_cast<const char*>(descriptor), 10)));
        field.m_cType = static_cast<char>(descriptor[11]);
        field.m_nLength = descriptor[16];
        field.m_nDecimals = descriptor[17];
        // Offsets are running sums of the lengths before them: fields of 10, 8 and 5 bytes start
        // at 0, 10 and 18, not counting the deletion flag.
        field.m_nOffset = offset;
        offset += field.m_nLength;
        fields.push_back(field);
    }
    fields.clear();
    return Fail("the header of table %s has no end", m_strName);
}

bool CDBFFile::ReadRecordCount()
{
    unsigned char count[4];
    if (!m_Block.Read(4, count, 4))
        return Fail("the record count of table %s cannot be read", m_strName);
    m_nRecordCount = GetLE32(count);
    return true;
}

// Both openings call this once the record length and count are settled, and before anything is
// written to the table.
bool CDBFFile::FinishOpen()
{
    try
    {
        m_RecordBuffer.assign(m_nRecordLength + 1, 0);
        // Rounds up to a multiple of 4 with at least two bytes beyond the record: a length of 19
        // gives 24, and so does 20.
        m_RecordImage.assign((m_nRecordLength + 2 + 3) / 4 * 4, 0);
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("Error - DbfFile::FinishOpen.\nUnable to allocate memory for temporary buffer.\n\n", stderr);
        return Fail("no memory for the records of table %s", m_strName);
    }
    // The buffer was just cleared, so no record may count as loaded.
    m_nBufferedRecord = -1;
    m_nSavedCount = m_nRecordCount;
    struct stat info {};
    // This size is the floor below which CutBack will not shorten the file. If it cannot be
    // learned, the floor is 0 and the record count alone decides.
    m_nBytesAtOpen = fstat(fileno(m_pFile), &info) == 0 ? static_cast<long>(info.st_size) : 0;
    return true;
}

bool CDBFFile::Flush()
{
    if (!m_pFile)
        return true;
    if (!m_Block.Flush())
    {
        Fail("writing table %s failed", m_strName);
        // The block drops its bytes when it cannot write them, so the records counted since the
        // last good flush are gone and the count must go back with them.
        CutBack(m_nSavedCount);
        return false;
    }
    m_nSavedCount = m_nRecordCount;
    return true;
}

// Also the recovery step after a failed write, so it sets the count, the saved count, the buffers
// and the file length together.
void CDBFFile::CutBack(unsigned count)
{
    if (!m_pFile)
        return;
    // Whole records kept back are written if they can be; else the table goes back to the
    // records it held at its last flush.
    if (!m_Block.Flush())
    {
        m_Block.Discard();
        count = std::min(count, m_nSavedCount);
    }
    // The buffered record may be one that is cut off or whose rewrite was lost, so the next access
    // must read it again.
    m_nBufferedRecord = -1;
    // Nothing to cut: a count at or above the present one never adds records.
    if (count >= m_nRecordCount)
    {
        m_nSavedCount = m_nRecordCount;
        return;
    }
    m_nRecordCount = count;
    m_nSavedCount = count;
    // The bytes read ahead may include records past the cut, and must not be served after it.
    m_Block.Discard();
    // Records cut off leave the file; what it held when opened stays.
    const long end = std::max(static_cast<long>(m_nHeaderLength) + static_cast<long>(count) * static_cast<long>(m_nRecordLength), m_nBytesAtOpen);
    struct stat info {};
    // Only shortens the file; a file already at or below the end is left alone, as ftruncate would
    // otherwise extend it with zeros.
    if (fstat(fileno(m_pFile), &info) == 0 && info.st_size > end)
        (void)ftruncate(fileno(m_pFile), static_cast<off_t>(end));
}

bool CDBFFile::Close()
{
    bool ok = true;
    if (m_pFile)
    {
        if (m_Mode == Mode::Update || m_Mode == Mode::Append)
        {
            // Records kept back go first: the count written is that of the records written.
            ok = Flush();
            const unsigned char end = kFileEnd;
            unsigned char count[4];
            // Taken after the flush, because a failed flush lowers m_nRecordCount.
            PutLE32(count, m_nRecordCount);
            // The end marker goes right after the last record: header 129 and three records of 19
            // bytes put it at 186. The count goes to offset 4, where ReadRecordCount looks for it.
            // The earlier result is tested last, so the marker and count are still attempted after
            // a failed flush.
            ok = WriteAt(static_cast<long>(m_nHeaderLength) + static_cast<long>(m_nRecordCount) * m_nRecordLength, &end, 1) &&
                 WriteAt(4, count, 4) && Flush() && ok;
        }
        // Detaching drops whatever is still kept back, so it must follow the flush above; it also
        // comes before fclose, which ends the descriptor.
        m_Block.Attach(-1);
        // A failing fclose counts as a failed close too. The stream is gone either way, so the
        // pointer is cleared.
        if (std::fclose(m_pFile) != 0)
            ok = false;
        m_pFile = nullptr;
        if (!ok)
            Fail("the end of table %s cannot be written", m_strName);
    }
    m_Mode = Mode::Closed;
    m_nBufferedRecord = -1;
    return ok;
}

// --- Appending -------------------------------------------------------------

bool CDBFFile::SetHeaderFromTables(const DbfSchema& schema)
{
    unsigned recordLength = 0;
    CDBFFieldInfoArray fields;
    CString error;
    if (!BuildFields(schema, fields, recordLength, error))
        return Fail("%s", error);
    m_Fields = fields;
    m_nRecordLength = recordLength;
    m_nHeaderLength = static_cast<unsigned>(32 * m_Fields.size() + 33);
    BuildHeaderImage(m_HeaderImage, LocalDateNow(), m_nRecordCount, m_Fields.size(), m_nRecordLength);
    m_bHeaderDirty = true;
    return true;
}

// Create clears the pending mark only when it succeeds, so after a failure the next write tries
// again.
bool CDBFFile::EnsureHeader()
{
    return m_bHeaderDirty ? Create(nullptr) : true;
}

bool CDBFFile::Create(const DbfSchema* schema)
{
    if (!schema && !m_bHeaderDirty)
        return Fail("no fields are given for table %s", m_strName);
    // Close leaves m_Fields and m_nRecordLength alone, and a pending schema depends on that: with
    // a null schema they are used below as they stand.
    Close();
    const CString path = PathName();
    // This mode opens an existing file without emptying it, which lets the old count, language
    // driver and records be examined first.
    m_pFile = OpenSharedStream(path, "r+b", kShareDenyRW);
    if (!m_pFile)
        return Fail("cannot open the table %s", path);
    m_Block.Attach(fileno(m_pFile));
    // Undoes the opening for every later failure. The reason must already be recorded, as this
    // sets none.
    auto failOpen = [this]() {
        m_Block.Attach(-1);
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return false;
    };

    if (schema)
    {
        CDBFFieldInfoArray fields;
        unsigned recordLength = 0;
        CString error;
        if (!BuildFields(*schema, fields, recordLength, error))
        {
            Fail("%s", error);
            return failOpen();
        }
        m_Fields = fields;
        m_nRecordLength = recordLength;
    }
    m_nHeaderLength = static_cast<unsigned>(32 * m_Fields.size() + 33);

    // A file too short to hold a count, such as an empty one, is taken as a table without records.
    if (!ReadRecordCount())
        m_nRecordCount = 0;
    // The table keeps its encoding: the new header carries its language-driver byte.
    unsigned char driver = 0;
    // Must read the old byte before the new header is written over it; a file too short for it
    // gives driver 0.
    TakeEncoding(m_Block.Read(static_cast<long>(kLanguageDriverOffset), &driver, 1) ? driver : 0);
    unsigned char next = kFileEnd;
    // The byte where the first record would start decides: no byte there, or the end marker, means
    // no records. The count is then set to 0 whatever the header says.
    m_bHasRecords = m_Block.Read(static_cast<long>(m_nHeaderLength), &next, 1) && next != kFileEnd;
    if (!m_bHasRecords)
        m_nRecordCount = 0;
    else
    {
        // A table that holds records keeps its header: the new records must have its layout.
        CDBFFieldInfoArray existing;
        unsigned headerLengthInFile = 0;
        unsigned char header[32];
        // Records are found by position alone, so a different record length or field layout would
        // make old and new records unreadable together.
        if (!m_Block.Read(0, header, 32) ||
            !ReadFieldDescriptors(existing, headerLengthInFile) || !SameLayout(existing, m_Fields) ||
            GetLE16(header + 10) != m_nRecordLength)
        {
            Fail("the fields of table %s differ from those of the records to append", m_strName);
            return failOpen();
        }
        // As in ReadHeader, a longer stored header moves the start of the records, and appending
        // must follow it.
        if (GetLE16(header + 8) > m_nHeaderLength)
            m_nHeaderLength = GetLE16(header + 8);
    }
    if (!FinishOpen())
        return failOpen();

    if (m_nRecordCount == 0)
    {
        BuildHeaderImage(m_HeaderImage, LocalDateNow(), 0, m_Fields.size(), m_nRecordLength);
        // Set afterwards because BuildHeaderImage is not given the driver; m_nLanguageDriver holds
        // the byte that TakeEncoding kept.
        m_HeaderImage[kLanguageDriverOffset] = m_nLanguageDriver;
        const std::vector<unsigned char> block = BuildHeaderBlock(m_HeaderImage, m_Fields);
        // Goes through the block like a record, so the header may reach the file only at a later
        // Flush or Close.
        if (!WriteAt(0, block.data(), block.size()))
            return failOpen();
    }
    // Both are set last, so a failed opening leaves the schema pending and the mode Closed.
    m_bHeaderDirty = false;
    m_Mode = Mode::Append;
    return true;
}

// --- Reading -----------------------------------------------------------------

int CDBFFile::FieldIndex(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_Fields.size(); ++i)
        if (m_Fields[i].m_strName.CompareNoCase(name) == 0)
            return static_cast<int>(i);
    return -1;
}

const CDBFFieldInfo* CDBFFile::GetFieldInfo(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Fields.size() ? &m_Fields[static_cast<size_t>(index)] : nullptr;
}

// Records are numbered from 1. The raw bytes stay in m_RecordBuffer for FieldText and the deletion
// tests, until another record is loaded or a write makes them stale.
bool CDBFFile::GoToRecord(long n)
{
    // Reading several fields of one record in turn costs one read.
    if (n == m_nBufferedRecord)
        return true;
    if (!m_pFile || n < 1 || static_cast<unsigned long>(n) > m_nRecordCount)
        return Fail("table %s has no such record", m_strName);
    // Cleared before the read, so that after a failure no record passes for loaded.
    m_nBufferedRecord = -1;
    // Record 3 with a header of 129 and records of 19 bytes starts at 129 + 2 * 19 = 167.
    const long position = static_cast<long>(m_nHeaderLength) + (n - 1) * static_cast<long>(m_nRecordLength);
    if (!m_Block.Read(position, m_RecordBuffer.data(), m_nRecordLength))
        return Fail("a record of table %s cannot be read", m_strName);
    m_nBufferedRecord = n;
    return true;
}

bool CDBFFile::IsDeleted(long n)
{
    return GoToRecord(n) && m_RecordBuffer[0] == '*';
}

bool CDBFFile::ReadString(long n, int field, CString& value, char& type)
{
    value.Empty();
    const CDBFFieldInfo* info = GetFieldInfo(field);
    if (!info)
        return false;
    // Set before the record is read, so a caller learns the type even when the record is deleted
    // or unreadable; an unknown field leaves it unchanged.
    type = info->m_cType;
    if (!GoToRecord(n) || m_RecordBuffer[0] == '*')
        return false;
    value = FieldText(*info);
    return true;
}

bool CDBFFile::ReadLong(long n, int field, long& value)
{
    value = 2147483647;
    const CDBFFieldInfo* info = GetFieldInfo(field);
    if (!info || !GoToRecord(n) || m_RecordBuffer[0] == '*')
        return false;
    // Copied to get a terminator: fields lie side by side, and atol on the buffer itself could run
    // "12" on into a following "345". A blank field gives 0 and still succeeds.
    const std::string text(m_RecordBuffer.data() + 1 + info->m_nOffset, info->m_nLength);
    value = std::atol(text.c_str());
    return true;
}

bool CDBFFile::ReadRecord(long n, CDBFRecord& record)
{
    // Sized before anything can fail, so on failure the caller still has one empty text per field.
    record.assign(m_Fields.size(), CString());
    if (!GoToRecord(n))
        return false;
    if (m_RecordBuffer[0] == '*')
        return Fail("a record of table %s is marked deleted", m_strName);
    for (size_t i = 0; i < m_Fields.size(); ++i)
        record[i] = FieldText(m_Fields[i]);
    return true;
}

// --- Writing -----------------------------------------------------------------

bool CDBFFile::WriteAt(long offset, const void* data, size_t size)
{
    // Records are kept back and written a block at a time.
    if (!m_Block.Write(offset, data, size))
    {
        Fail("writing table %s failed", m_strName);
        CutBack(m_nRecordCount);
        return false;
    }
    // The limit is a quarter of the block's own capacity, so the flush here comes first and
    // m_nSavedCount keeps up. From an empty block, records of 19 bytes reach 1048576 bytes at the
    // 55189th.
    return m_Block.Pending() < kFlushBytes || Flush();
}

bool CDBFFile::WriteRecord(long n, const std::vector<CString>& values)
{
    // Comes before the mode test, because creating a pending table is what sets the mode to
    // Append.
    if (!EnsureHeader())
        return false;
    if (!m_pFile || (m_Mode != Mode::Update && m_Mode != Mode::Append))
        return Fail("table %s is not open for writing", m_strName);
    // The old bytes are needed three times below: for the deletion mark, for comparing texts and
    // for copying kept fields.
    if (!GoToRecord(n))
        return false;
    // Rewriting a deleted record would bring it back to life.
    if (m_RecordBuffer[0] == '*')
        return Fail("a deleted record of table %s cannot be rewritten", m_strName);
    // A field whose value is the text read from it keeps its bytes: a number another program
    // marked missing with '*', its own number format and any byte of another encoding stay.
    std::vector<bool> keep(m_Fields.size(), false);
    for (size_t i = 0; i < m_Fields.size(); ++i)
    {
        // A value not supplied counts as empty, so it keeps a field that is already blank and
        // blanks one that is not.
        CString text = i < values.size() ? values[i] : CString();
        text.Trim();
        keep[i] = text == FieldText(m_Fields[i]);
    }
    CString error;
    const bool formatted = FormatRecord(
        m_Fields, m_nRecordLength,
        [&values, &keep](int i, CString& text, bool& missing) {
            // A kept field is formatted as empty and gets its old bytes afterwards, so old
            // contents that FormatRecord might refuse cannot make the rewrite fail.
            text = !keep[static_cast<size_t>(i)] && static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : CString();
            text.Trim();
            // The values carry no missing flags here, so a text that reads as -99999 stands for a
            // missing number; "-99999.00" does too.
            missing = !text.IsEmpty() && std::atof(text) == -99999.0;
        },
        m_RecordImage, error, m_pEncoding.get());
    if (!formatted)
        return Fail("%s", error);
    // Must follow FormatRecord, which fills the image. Both buffers have the deletion flag first,
    // so the same offset serves for both.
    for (size_t i = 0; i < m_Fields.size(); ++i)
        if (keep[i])
            std::memcpy(m_RecordImage.data() + 1 + m_Fields[i].m_nOffset, m_RecordBuffer.data() + 1 + m_Fields[i].m_nOffset,
                        m_Fields[i].m_nLength);
    m_RecordImage[0] = m_RecordBuffer[0];
    // The buffer still holds the old contents; forgetting it makes the next read fetch the new
    // ones, or the true state if the write fails.
    m_nBufferedRecord = -1;
    const long position = static_cast<long>(m_nHeaderLength) + (n - 1) * static_cast<long>(m_nRecordLength);
    return WriteAt(position, m_RecordImage.data(), m_nRecordLength);
}

bool CDBFFile::AppendRecord(const CDBFValueSource* values)
{
    if (!values)
        return true;
    if (!EnsureHeader())
        return false;
    if (!m_pFile || (m_Mode != Mode::Update && m_Mode != Mode::Append))
        return Fail("table %s is not open for writing", m_strName);
    CString error;
    // Missing numbers come from the source's own flags, not from the text as in WriteRecord. All
    // fields are formatted before any byte is written, so a refused value leaves the table as it
    // was.
    const bool formatted = FormatRecord(
        m_Fields, m_nRecordLength,
        [values](int i, CString& text, bool& missing) {
            text = values->GetFieldDataAsStr(static_cast<short>(i));
            missing = values->IsMissingNumber(static_cast<short>(i));
        },
        m_RecordImage, error, m_pEncoding.get());
    if (!formatted)
        return Fail("%s", error);
    // The place right after the last record, where a closed table has its end marker; the record
    // overwrites it and Close writes a new one.
    const long position = static_cast<long>(m_nHeaderLength) + static_cast<long>(m_nRecordCount) * m_nRecordLength;
    if (!WriteAt(position, m_RecordImage.data(), m_nRecordLength))
        return false;
    // Counted only once the write is accepted, so a refused record is never included in the count
    // that Close stores.
    ++m_nRecordCount;
    return true;
}
