// CArchive: MFC's binary archive over a CFile, byte for byte.
//
// Numbers are little-endian. A CString is a length (one byte below 255; else 0xFF and a
// WORD below 0xFFFE; else 0xFF, 0xFFFF and a DWORD) and its bytes; a wide string starts
// with 0xFF 0xFFFE, then the same length forms in characters, then UTF-16LE. Objects are
// written with WORD tags: 0 null, 0xFFFF a new class (schema WORD, name length WORD, name),
// 0x8000|n a class seen before, n an object seen before, 0x7FFF then a DWORD for indexes
// too big for a WORD. Classes and objects share one index space starting at 1.
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Time.h"

#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CFile;

class CArchive
{
public:
    enum Mode : UINT
    {
        store = 0,
        load = 1,
        bNoFlushOnDelete = 2,
        bNoByteSwap = 4,
    };

    /// An archive over an open file. mode is store or load, maybe with bNoFlushOnDelete.
    /// The file is not owned; bufferSize is the size of the archive's buffer (the caller's
    /// buffer argument is accepted for compatibility and not used).
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    /// Closes the archive (writing what is buffered) unless bNoFlushOnDelete; errors are
    /// swallowed here, so call Close to see them.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return m_loading; }
    BOOL IsStoring() const { return !m_loading; }
    BOOL IsByteSwapping() const { return FALSE; }
    /// True when a loading archive has no unread bytes in its buffer.
    BOOL IsBufferEmpty() const { return m_cur == m_max; }
    /// The file, or null after Close or Abort.
    CFile* GetFile() const { return m_pFile; }

    /// The schema of the object being read (for versionable classes); -1 when unknown.
    /// Resets it to -1, as each object asks once.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

    /// Reads up to count bytes; fewer only at the end of the file.
    UINT Read(void* buffer, UINT count);
    /// Writes count bytes.
    void Write(const void* buffer, UINT count);
    /// Storing: writes the buffer to the file. Loading: puts the file back at the
    /// archive's reading position.
    void Flush();
    /// Flushes and detaches from the file (which stays open).
    void Close();
    /// Detaches from the file without writing what is buffered; never throws.
    void Abort();

    /// Reads a text line up to "\n", without "\r\n" or "\n"; FALSE at the end when nothing was read.
    BOOL ReadString(CString& line);
    /// Reads at most maxChars - 1 characters of a line, keeping its "\n"; null at the end.
    char* ReadString(char* buffer, UINT maxChars);
    /// Writes the text without terminator or line end.
    void WriteString(const char* text);

    /// A count: a WORD below 0xFFFF, else 0xFFFF and a DWORD.
    DWORD_PTR ReadCount();
    void WriteCount(DWORD_PTR count);

    /// Reads an object written by WriteObject. requested, when not null, is the class the
    /// object must be or derive from (else badClass). Returns null for the null object.
    /// A new object is owned by the caller; a back-reference returns the object read before.
    [[nodiscard]] CObject* ReadObject(const CRuntimeClass* requested);
    /// Writes an object with its class, or a back-reference to an object written before.
    void WriteObject(const CObject* object);
    /// Reads a class tag. Returns null for an object tag (its index in objectTag).
    CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* schema = nullptr,
                             DWORD* objectTag = nullptr);
    void WriteClass(const CRuntimeClass* runtimeClass);
    /// WriteClass when storing, ReadClass when loading.
    void SerializeClass(const CRuntimeClass* runtimeClass);
    /// Gives an object an index without writing it (objects the reader already has).
    void MapObject(const CObject* object);

    // --- Storing ------------------------------------------------------------------------
    CArchive& operator<<(bool value) { return Put<BYTE>(value ? 1 : 0); }
    CArchive& operator<<(char value) { return Put(value); }
    CArchive& operator<<(signed char value) { return Put(value); }
    CArchive& operator<<(unsigned char value) { return Put(value); }
    CArchive& operator<<(short value) { return Put(value); }
    CArchive& operator<<(unsigned short value) { return Put(value); }
    CArchive& operator<<(char16_t value) { return Put(static_cast<WORD>(value)); }
    CArchive& operator<<(int value) { return Put(value); }
    CArchive& operator<<(unsigned int value) { return Put(value); }
    /// long is 32 bits in the archive; a value beyond that range throws genericException.
    CArchive& operator<<(long value);
    CArchive& operator<<(unsigned long value);
    CArchive& operator<<(long long value) { return Put(value); }
    CArchive& operator<<(unsigned long long value) { return Put(value); }
    CArchive& operator<<(float value) { return Put(value); }
    CArchive& operator<<(double value) { return Put(value); }
    CArchive& operator<<(const CString& value);
    /// A C string goes out as a CString (not as a pointer converted to bool).
    CArchive& operator<<(const char* value) { return *this << CString(value); }
    CArchive& operator<<(const CTime& value) { return Put<LONGLONG>(value.GetTime()); }
    CArchive& operator<<(const CTimeSpan& value) { return Put<LONGLONG>(value.GetTimeSpan()); }

    // --- Loading ------------------------------------------------------------------------
    CArchive& operator>>(bool& value) { value = Get<BYTE>() != 0; return *this; }
    CArchive& operator>>(char& value) { value = Get<char>(); return *this; }
    CArchive& operator>>(signed char& value) { value = Get<signed char>(); return *this; }
    CArchive& operator>>(unsigned char& value) { value = Get<unsigned char>(); return *this; }
    CArchive& operator>>(short& value) { value = Get<short>(); return *this; }
    CArchive& operator>>(unsigned short& value) { value = Get<unsigned short>(); return *this; }
    CArchive& operator>>(char16_t& value) { value = static_cast<char16_t>(Get<WORD>()); return *this; }
    CArchive& operator>>(int& value) { value = Get<int>(); return *this; }
    CArchive& operator>>(unsigned int& value) { value = Get<unsigned int>(); return *this; }
    CArchive& operator>>(long& value) { value = Get<std::int32_t>(); return *this; }
    CArchive& operator>>(unsigned long& value) { value = Get<std::uint32_t>(); return *this; }
    CArchive& operator>>(long long& value) { value = Get<long long>(); return *this; }
    CArchive& operator>>(unsigned long long& value) { value = Get<unsigned long long>(); return *this; }
    CArchive& operator>>(float& value) { value = Get<float>(); return *this; }
    CArchive& operator>>(double& value) { value = Get<double>(); return *this; }
    /// Reads the one-byte or the wide form; wide text becomes UTF-8.
    CArchive& operator>>(CString& value);
    CArchive& operator>>(CTime& value) { value = CTime::FromSeconds(Get<LONGLONG>()); return *this; }
    CArchive& operator>>(CTimeSpan& value) { value = CTimeSpan(Get<LONGLONG>()); return *this; }

    /// The number of classes and objects read so far, a mark for IsLoadedSince.
    size_t GetLoadedCount() const { return m_loadArray.size(); }
    /// True when object was made by a read after the mark (not a reference to an earlier one).
    bool IsLoadedSince(const CObject* object, size_t mark) const;

    /// The file's path, named by the archive's exceptions.
    CString m_strFileName;

private:
    struct LoadEntry
    {
        CObject* object = nullptr;
        CRuntimeClass* runtimeClass = nullptr;
    };

    template <class T>
    CArchive& Put(T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        WriteBytesLE(bytes, sizeof(T));
        return *this;
    }
    template <class T>
    T Get()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)];
        ReadBytesLE(bytes, sizeof(T));
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    void WriteBytesLE(unsigned char* bytes, size_t size);
    void ReadBytesLE(unsigned char* bytes, size_t size);
    /// Reads exactly size bytes or throws endOfFile.
    void ReadExact(void* buffer, size_t size);
    void RequireLoading() const;
    void RequireStoring() const;
    void RequireFile() const;
    void FillBuffer();
    void FlushStoreBuffer();
    ULONGLONG ReadStringLength(bool& wide);
    DWORD NextMapIndex();
    void WriteTagIndex(DWORD index, bool isClass);

    CFile* m_pFile;
    bool m_loading;
    bool m_noFlushOnDelete;
    std::vector<BYTE> m_buffer;
    size_t m_cur = 0; ///< next byte to read, or bytes buffered for writing
    size_t m_max = 0; ///< loading: bytes in the buffer

    DWORD m_nMapCount = 1;
    std::unordered_map<const void*, DWORD> m_storeMap;
    std::vector<LoadEntry> m_loadArray;
    std::unordered_map<const CRuntimeClass*, UINT> m_schemaMap;
    UINT m_nObjectSchema = static_cast<UINT>(-1);
};
