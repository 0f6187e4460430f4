/*
 * Turns numbers, strings and graphs of objects into a little-endian byte stream and back, through
 * one buffer in front of a file. An archive either loads or stores for its whole life, and the
 * typed operations end in Read or Write, which check that direction. Objects and classes draw
 * their indexes from one shared series; a repeated one is written as its index alone, so shared
 * and circular references survive. Loading rebuilds the same numbering from the order of the
 * stream, so both sides must handle the same items in the same order. Failures are thrown, and
 * Close or Abort ends the use of the file.
 */
#include "platform/mfc/Archive.h"

#include "platform/ScopeGuard.h"
#include "platform/mfc/File.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <memory>
#include <string>

namespace {

// The first WORD of a class or object record. Indexes below 0x7FFF fit in the WORD, with the high
// bit set for a class; 0x7FFF says that a DWORD with the index follows, and 0xFFFF that a class is
// described in full.
constexpr WORD kNullTag = 0x0000;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000;
// Keeps indexes clear of the top bit, which marks a class in the DWORD form.
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;

// Strings are read in pieces so that a damaged length cannot ask for gigabytes up front.
constexpr size_t kReadChunk = 64 * 1024;

// Picks the shortest form for the code point: six bits go in each trailing byte and the rest in
// the lead byte. U+20AC takes three bytes, E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

// Keeps the file pointer but never deletes or closes the file, which must outlive the archive or
// its Close. The buffer has at least 128 bytes, whatever size is asked for.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void*)
    : m_pFile(file),
      m_loading((mode & load) != 0),
      m_noFlushOnDelete((mode & bNoFlushOnDelete) != 0),
      m_buffer(static_cast<size_t>(std::max(bufferSize, 128)))
{
    if (file == nullptr)
        AfxThrowInvalidArgException();
    m_strFileName = file->GetFilePath();
    // Each later entry of this array is paired with a NextMapIndex call, which keeps the array
    // position and the index in step.
    m_loadArray.push_back({}); // index 0: the null object
}

// Flushes what is pending unless the mode forbids it. A failure to write is swallowed here because
// a destructor must not throw; code that needs to know of it calls Close itself first.
CArchive::~CArchive()
{
    if (m_pFile == nullptr)
        return;
    if (m_noFlushOnDelete) {
        Abort();
        return;
    }
    try {
        Close();
    } catch (CException* e) {
        // MFC exceptions are thrown by pointer, so the one who catches them releases them.
        e->Delete();
        Abort();
    } catch (...) {
        Abort();
    }
}

// Hands the schema out once: a second call during the same Serialize gets -1.
UINT CArchive::GetObjectSchema()
{
    UINT schema = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return schema;
}

// Close and Abort leave a null file, so any read or write after them ends here with an exception.
void CArchive::RequireFile() const
{
    if (m_pFile == nullptr)
        AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
}

void CArchive::RequireLoading() const
{
    RequireFile();
    if (!m_loading)
        AfxThrowArchiveException(CArchiveException::writeOnly, m_strFileName);
}

void CArchive::RequireStoring() const
{
    RequireFile();
    if (m_loading)
        AfxThrowArchiveException(CArchiveException::readOnly, m_strFileName);
}

// --- Buffer -----------------------------------------------------------------------------

void CArchive::FillBuffer()
{
    // While loading, the unread bytes lie from m_cur up to m_max, and an m_max of 0 after a fill
    // means the end of the file. While storing, the bytes from 0 up to m_cur wait to be written.
    m_cur = 0;
    m_max = m_pFile->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
}

void CArchive::FlushStoreBuffer()
{
    if (m_cur > 0) {
        size_t n = m_cur;
        // Reset before the write: if that throws, the destructor's flush finds nothing pending and
        // does not write the same bytes again.
        m_cur = 0;
        m_pFile->Write(m_buffer.data(), static_cast<UINT>(n));
    }
}

// Returns fewer bytes than asked for at the end of the file instead of throwing; ReadExact is the
// strict form. With a 128-byte buffer holding 28 unread bytes, a read of 300 copies those 28 and
// takes the other 272 straight from the file.
UINT CArchive::Read(void* buffer, UINT count)
{
    RequireLoading();
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_cur == m_max) {
            // Large reads go straight to the file once the buffer is drained.
            if (count - done >= m_buffer.size()) {
                UINT n = m_pFile->Read(out + done, count - done);
                done += n;
                break;
            }
            FillBuffer();
            if (m_max == 0)
                break;
        }
        size_t n = std::min<size_t>(count - done, m_max - m_cur);
        std::memcpy(out + done, m_buffer.data() + m_cur, n);
        m_cur += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::Write(const void* buffer, UINT count)
{
    RequireStoring();
    const auto* in = static_cast<const BYTE*>(buffer);
    if (count >= m_buffer.size()) {
        // Pending bytes are older than these and must reach the file first.
        FlushStoreBuffer();
        m_pFile->Write(in, count);
        return;
    }
    // The count is below the buffer size here, so after a flush it always fits.
    if (m_cur + count > m_buffer.size())
        FlushStoreBuffer();
    std::memcpy(m_buffer.data() + m_cur, in, count);
    m_cur += count;
}

// Turns a short read into an endOfFile exception; the bytes read before it are already in the
// caller's buffer. Sizes beyond a UINT are read in steps.
void CArchive::ReadExact(void* buffer, size_t size)
{
    auto* out = static_cast<BYTE*>(buffer);
    while (size > 0) {
        UINT step = static_cast<UINT>(std::min<size_t>(size, UINT_MAX));
        UINT n = Read(out, step);
        if (n < step)
            AfxThrowArchiveException(CArchiveException::endOfFile, m_strFileName);
        out += n;
        size -= n;
    }
}

// On a big-endian machine the caller's bytes are reversed in place, so they must be a copy that is
// not needed afterwards.
void CArchive::WriteBytesLE(unsigned char* bytes, size_t size)
{
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + size);
    Write(bytes, static_cast<UINT>(size));
}

void CArchive::ReadBytesLE(unsigned char* bytes, size_t size)
{
    RequireLoading();
    ReadExact(bytes, size);
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + size);
}

// When loading, moves the file back to where the reader stands: with 100 bytes buffered and 30
// consumed it seeks by -70, so that other code can go on reading the file from there.
void CArchive::Flush()
{
    if (m_pFile == nullptr)
        return;
    if (m_loading) {
        // Hand the unread part of the buffer back to the file.
        if (m_max > m_cur)
            m_pFile->Seek(-static_cast<LONGLONG>(m_max - m_cur), CFile::current);
        m_cur = m_max = 0;
    } else {
        FlushStoreBuffer();
    }
}

// Only lets go of the file, which stays open. If the flush throws, the archive stays attached to
// it.
void CArchive::Close()
{
    Flush();
    m_pFile = nullptr;
}

// Drops buffered bytes in either direction without touching the file or its position.
void CArchive::Abort()
{
    m_pFile = nullptr;
    m_cur = m_max = 0;
}

// --- Numbers and strings -----------------------------------------------------------------

CArchive& CArchive::operator<<(long value)
{
    // A long has 64 bits on some platforms but takes four bytes in the stream; a value that does
    // not fit is refused rather than cut.
    if (value < INT32_MIN || value > INT32_MAX)
        AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    return Put(static_cast<std::int32_t>(value));
}

CArchive& CArchive::operator<<(unsigned long value)
{
    if (value > UINT32_MAX)
        AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    return Put(static_cast<std::uint32_t>(value));
}

// Writes the length in the smallest form that holds it, then the bytes without a terminator. A
// length of 254 is the byte FE, and 300 is FF 2C 01. A length of 0xFFFE moves on to the DWORD
// form, because ReadStringLength takes that WORD as the mark of a wide string.
CArchive& CArchive::operator<<(const CString& value)
{
    RequireStoring();
    const ULONGLONG length = static_cast<ULONGLONG>(value.str().size());
    if (length < 0xFF) {
        Put(static_cast<BYTE>(length));
    } else if (length < 0xFFFE) {
        Put<BYTE>(0xFF);
        Put(static_cast<WORD>(length));
    } else {
        Put<BYTE>(0xFF);
        Put<WORD>(0xFFFF);
        if (length < 0xFFFFFFFF) {
            Put(static_cast<DWORD>(length));
        } else {
            Put<DWORD>(0xFFFFFFFF);
            Put<ULONGLONG>(length);
        }
    }
    const char* data = value.str().data();
    ULONGLONG left = length;
    while (left > 0) {
        UINT step = static_cast<UINT>(std::min<ULONGLONG>(left, 1u << 30));
        Write(data, step);
        data += step;
        left -= step;
    }
    return *this;
}

// Each form's highest value says that a larger form follows. After the wide mark 0xFFFE the length
// starts again from its byte form, and it then counts 16-bit units, not bytes.
ULONGLONG CArchive::ReadStringLength(bool& wide)
{
    wide = false;
    BYTE byteLength = Get<BYTE>();
    if (byteLength < 0xFF)
        return byteLength;
    WORD wordLength = Get<WORD>();
    if (wordLength == 0xFFFE) {
        wide = true;
        byteLength = Get<BYTE>();
        if (byteLength < 0xFF)
            return byteLength;
        wordLength = Get<WORD>();
    }
    if (wordLength < 0xFFFF)
        return wordLength;
    DWORD dwordLength = Get<DWORD>();
    if (dwordLength < 0xFFFFFFFF)
        return dwordLength;
    return Get<ULONGLONG>();
}

CArchive& CArchive::operator>>(CString& value)
{
    RequireLoading();
    bool wide = false;
    ULONGLONG length = ReadStringLength(wide);
    if (!wide) {
        std::string text;
        // The text grows only as its data arrives, so a false length fails at the end of the file
        // after at most one piece too many.
        while (length > 0) {
            size_t step = static_cast<size_t>(std::min<ULONGLONG>(length, kReadChunk));
            size_t at = text.size();
            text.resize(at + step);
            ReadExact(text.data() + at, step);
            length -= step;
        }
        value = std::move(text);
    } else {
        std::u16string text;
        while (length > 0) {
            size_t step = static_cast<size_t>(std::min<ULONGLONG>(length, kReadChunk));
            size_t at = text.size();
            text.resize(at + step);
            for (size_t i = 0; i < step; ++i)
                text[at + i] = static_cast<char16_t>(Get<WORD>());
            length -= step;
        }
        value = Utf16ToUtf8(text);
    }
    return *this;
}

// Returns FALSE only when no byte was left; an empty line gives TRUE with an empty string. The
// line end is dropped, be it LF or CRLF.
BOOL CArchive::ReadString(CString& line)
{
    RequireLoading();
    std::string text;
    bool any = false;
    char ch;
    while (Read(&ch, 1) == 1) {
        any = true;
        if (ch == '\n')
            break;
        text += ch;
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    line = std::move(text);
    return any ? TRUE : FALSE;
}

// Unlike the CString form, this one keeps the line feed and turns CRLF into a lone LF. maxChars
// counts the terminator, so 81 allows 80 characters. The result is null when nothing was stored.
char* CArchive::ReadString(char* buffer, UINT maxChars)
{
    RequireLoading();
    if (buffer == nullptr || maxChars == 0)
        return nullptr;
    UINT n = 0;
    char ch;
    while (n + 1 < maxChars && Read(&ch, 1) == 1) {
        if (ch == '\n') {
            if (n > 0 && buffer[n - 1] == '\r')
                --n;
            buffer[n++] = '\n';
            break;
        }
        buffer[n++] = ch;
    }
    buffer[n] = '\0';
    return n == 0 ? nullptr : buffer;
}

// Writes the bare bytes, with neither length nor terminator; ReadString finds the end only if the
// text brings its own line feed.
void CArchive::WriteString(const char* text)
{
    if (text == nullptr)
        AfxThrowInvalidArgException();
    Write(text, static_cast<UINT>(std::strlen(text)));
}

DWORD_PTR CArchive::ReadCount()
{
    WORD count = Get<WORD>();
    if (count != 0xFFFF)
        return count;
    DWORD big = Get<DWORD>();
    if (big != 0xFFFFFFFF)
        return big;
    return static_cast<DWORD_PTR>(Get<ULONGLONG>());
}

// Uses the same stepping as string lengths but starts at a WORD: 70000 is written as FF FF, then
// 70 11 01 00. ReadCount must mirror each step.
void CArchive::WriteCount(DWORD_PTR count)
{
    if (count < 0xFFFF) {
        Put(static_cast<WORD>(count));
        return;
    }
    Put<WORD>(0xFFFF);
    if (count < 0xFFFFFFFF) {
        Put(static_cast<DWORD>(count));
    } else {
        Put<DWORD>(0xFFFFFFFF);
        Put(static_cast<ULONGLONG>(count));
    }
}

// --- Objects ------------------------------------------------------------------------------

DWORD CArchive::NextMapIndex()
{
    if (m_nMapCount >= kMaxMapCount)
        AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    return m_nMapCount++;
}

// Class index 5 becomes 0x8005 and object index 5 stays 0x0005. Index 0x7FFF takes the long form,
// so a short class tag never reaches 0xFFFF, the mark of a new class.
void CArchive::WriteTagIndex(DWORD index, bool isClass)
{
    if (index < kBigObjectTag) {
        Put(static_cast<WORD>(isClass ? (kClassTag | index) : index));
    } else {
        Put(kBigObjectTag);
        Put(isClass ? (kBigClassTag | index) : index);
    }
}

// Gives an object an index without writing or reading anything, for one that is serialized by a
// direct call. Both directions must do this at the same point, or all later indexes shift.
void CArchive::MapObject(const CObject* object)
{
    if (m_loading) {
        m_loadArray.push_back({const_cast<CObject*>(object), nullptr});
        NextMapIndex();
    } else if (object && !m_storeMap.contains(object)) {
        m_storeMap.emplace(object, NextMapIndex());
    }
}

// Describes a class in full the first time (schema, name length, name) and by its index after
// that. The versionable flag is stripped because it is not part of the schema number.
void CArchive::WriteClass(const CRuntimeClass* runtimeClass)
{
    RequireStoring();
    if (runtimeClass == nullptr || !runtimeClass->IsSerializable())
        AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    auto it = m_storeMap.find(runtimeClass);
    if (it != m_storeMap.end()) {
        WriteTagIndex(it->second, true);
        return;
    }
    const size_t nameLength = std::strlen(runtimeClass->m_lpszClassName);
    if (nameLength >= 0xFFFF)
        AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    Put(kNewClassTag);
    Put(static_cast<WORD>(runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA));
    Put(static_cast<WORD>(nameLength));
    Write(runtimeClass->m_lpszClassName, static_cast<UINT>(nameLength));
    m_storeMap.emplace(runtimeClass, NextMapIndex());
}

// The class is written before the object takes its index, the order in which ReadObject counts. If
// a new class gets index n, its first object gets n + 1, and a later reference to that object is
// just that tag.
void CArchive::WriteObject(const CObject* object)
{
    RequireStoring();
    if (object == nullptr) {
        Put(kNullTag);
        return;
    }
    auto it = m_storeMap.find(object);
    if (it != m_storeMap.end()) {
        WriteTagIndex(it->second, false);
        return;
    }
    WriteClass(object->GetRuntimeClass());
    // The object takes its index before its data, so that objects it refers to can refer back.
    m_storeMap.emplace(object, NextMapIndex());
    // Serialize is one non-const method for both directions; the cast allows it to be called on a
    // const object for storing.
    const_cast<CObject*>(object)->Serialize(*this);
}

// Returns the class of a new object that follows, or null with the index in objectTag when the
// stream refers to an object already read or to the null object.
CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema, DWORD* objectTag)
{
    RequireLoading();
    // The requested class only bounds the class read; it may be an abstract base
    // without a schema of its own.
    const WORD tag = Get<WORD>();
    DWORD index = 0;
    // Brings both forms to one layout: the short tag 0x8005 becomes 0x80000005, just as the long
    // form stores it, so the checks below need only one class bit.
    if (tag == kBigObjectTag)
        index = Get<DWORD>();
    else
        index = (static_cast<DWORD>(tag & kClassTag) << 16) | (tag & ~kClassTag);

    if (tag != kNewClassTag && !(index & kBigClassTag)) {
        // An object tag: the caller resolves it.
        if (objectTag)
            *objectTag = index;
        return nullptr;
    }

    CRuntimeClass* runtimeClass = nullptr;
    UINT storedSchema = 0;
    if (tag == kNewClassTag) {
        storedSchema = Get<WORD>();
        const WORD nameLength = Get<WORD>();
        std::string name(nameLength, '\0');
        ReadExact(name.data(), nameLength);
        runtimeClass = CRuntimeClass::FromName(name.c_str());
        if (runtimeClass == nullptr || !runtimeClass->IsSerializable())
            AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
        const UINT ownSchema = runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA;
        // Only a versionable class may differ from its stored schema. The stored number is
        // remembered, since later references to the class carry only its index.
        if (ownSchema != storedSchema) {
            if (!(runtimeClass->m_wSchema & VERSIONABLE_SCHEMA))
                AfxThrowArchiveException(CArchiveException::badSchema, m_strFileName);
            m_schemaMap[runtimeClass] = storedSchema;
        }
        NextMapIndex();
        m_loadArray.push_back({nullptr, runtimeClass});
    } else {
        const DWORD classIndex = index & ~kBigClassTag;
        // The index comes from the stream and may be damaged: the null slot, a position past the
        // end and a slot that holds an object are all refused.
        if (classIndex == 0 || classIndex >= m_loadArray.size() || m_loadArray[classIndex].runtimeClass == nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
        runtimeClass = m_loadArray[classIndex].runtimeClass;
        auto it = m_schemaMap.find(runtimeClass);
        storedSchema = it != m_schemaMap.end() ? it->second : (runtimeClass->m_wSchema & ~VERSIONABLE_SCHEMA);
    }

    if (requested && !runtimeClass->IsDerivedFrom(requested))
        AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    // Without a place to put it, the schema is left for GetObjectSchema to pick up.
    if (schema)
        *schema = storedSchema;
    else
        m_nObjectSchema = storedSchema;
    if (objectTag)
        *objectTag = index;
    return runtimeClass;
}

void CArchive::SerializeClass(const CRuntimeClass* runtimeClass)
{
    if (m_loading)
        ReadClass(runtimeClass);
    else
        WriteClass(runtimeClass);
}

// Compares addresses among the entries added since the mark, an earlier size of the load array.
// Class entries hold a null object, which is why a null argument never matches.
bool CArchive::IsLoadedSince(const CObject* object, size_t mark) const
{
    for (size_t i = mark; i < m_loadArray.size(); ++i)
        if (m_loadArray[i].object == object && object)
            return true;
    return false;
}

// A new object passes to the caller, while a repeated reference returns the same pointer again, so
// callers that share an object must agree on which of them deletes it.
CObject* CArchive::ReadObject(const CRuntimeClass* requested)
{
    UINT schema = 0;
    DWORD objectTag = 0;
    CRuntimeClass* runtimeClass = ReadClass(requested, &schema, &objectTag);
    if (runtimeClass == nullptr) {
        // Tag 0 finds the null object in slot 0; a slot that holds a class is no object.
        if (objectTag >= m_loadArray.size() || m_loadArray[objectTag].runtimeClass != nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
        // In a circular graph this object may still be in the middle of its own Serialize, with
        // members not yet read.
        CObject* object = m_loadArray[objectTag].object;
        if (object && requested && !object->IsKindOf(requested))
            AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
        return object;
    }

    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    if (!object)
        AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    // Indexed before its data is read, so that its members can refer back to it.
    NextMapIndex();
    // Kept as a position because nested reads grow the array and may move its entries.
    const size_t slot = m_loadArray.size();
    m_loadArray.push_back({object.get(), nullptr});
    // Objects nested in this one set their own schema; the guard puts the outer one back on return
    // and on a throw.
    const UINT savedSchema = m_nObjectSchema;
    m_nObjectSchema = schema;
    {
        const CScopeGuard restoreSchema([this, savedSchema] { m_nObjectSchema = savedSchema; });
        // The half-read object dies with a failure; the archive is unusable after it anyway.
        const CUndoOnThrow forget([this, slot] { m_loadArray[slot].object = nullptr; });
        object->Serialize(*this);
    }
    // Reached only after a complete read; on a throw the slot is cleared first and the object
    // deleted afterwards.
    return object.release();
}
