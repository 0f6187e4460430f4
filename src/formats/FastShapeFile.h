// Append-only shapefile writers: new entities go to the end of an existing set, one shape
// record, one index entry and one table record each; the headers follow every write, so a
// process that dies loses at most the batch it was writing.
#pragma once

#include "formats/FastDBFFile.h"
#include "formats/ShapeHeader.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CEntity;
class CTableDescList;
class CTableXchg;
class CXYZMShape;

/// The writer of one existing shapefile set. Nothing is touched until the first write, which
/// opens the main file, the index and the table; a failed open shows "Unable to create SHP
/// file." or "Unable to create SHX file." and the next write tries again. Every write either
/// appends one shape record together with one table record, or appends nothing and returns
/// false: the numbers of shapes and table records never drift apart.
class CFastShapeFile
{
public:
    CFastShapeFile(const CFastShapeFile&) = delete;
    CFastShapeFile& operator=(const CFastShapeFile&) = delete;
    /// Brings the headers up to date when records were appended, cuts off the bytes of failed
    /// writes past the last record, and closes the files.
    virtual ~CFastShapeFile();

    /// True when the table held records before the first append (the caller then deletes the
    /// set's spatial-index files once the writer is gone).
    virtual bool HadExistingRecords() const { return m_DbfFile.HadExistingRecords(); }
    /// True when this writer appended records (the set's spatial index is then stale).
    bool HasAppended() const { return m_bAppended; }
    /// Appends one record from count x, y, z triples, with m values from m (null: 0) and the
    /// attributes of row (null: a record without values). Nothing for count 0 (true). False,
    /// with nothing appended, when the set cannot be opened, an attribute does not fit its
    /// field, or a write fails; GetLastError tells why.
    virtual bool WritePoints(const double* xyz, long count, const CTableXchg* row, const double* m);
    /// Appends an entity with the attributes of row. The m of a node is, with fault, the
    /// encoding of its "Displacement (U,D,X,T)" and "Fault Influence", else its value of the
    /// measure field (0 when it has none). Nothing for an entity without nodes (true).
    virtual bool WriteEntity(const CEntity& entity, const CTableXchg* row, bool fault);
    /// Opens the set for appending (done by the first write); false with the reason shown.
    virtual bool Open();

    /// Starts a batch: records written from now on are encoded and checked as usual, and
    /// counted, but kept in memory until EndBatch, which writes them to the three files at
    /// once. A record a write reports appended counts only once EndBatch(true) succeeded.
    void BeginBatch();
    /// Ends a batch. With write, the kept records are written; true when they all reached the
    /// files (or none were kept). Without write (false when records were kept), or when a
    /// write fails (false, GetLastError tells why), none of them counts: counts and box are
    /// back where BeginBatch found them. Records kept when the writer is destroyed do not
    /// count either.
    bool EndBatch(bool write);
    /// True between BeginBatch and EndBatch.
    bool InBatch() const { return m_bBatch; }
    /// The number of records and bytes the current batch keeps.
    long GetBatchRecords() const { return m_bBatch && m_pShp ? m_Header.recordCount - m_Saved.header.recordCount : 0; }
    size_t GetBatchBytes() const { return m_PendingShp.size() + m_PendingShx.size() + m_DbfFile.GetBatchBytes(); }

    /// The number of records in the set (0 until it is opened).
    long GetRecordCount() const { return m_Header.recordCount; }
    /// Header box and ranges: xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax.
    const double* GetBox() const { return m_Header.box; }
    const CString& GetLastError() const { return m_strLastError; }

protected:
    /// geoCode: 21 points, 22 lines, 23 polygons.
    CFastShapeFile(int geoCode, const char* directory, const char* name, const CTableDescList& tables, bool hasM,
                   const char* measureField, bool hasZ);

    /// The shape type of the records for the Z and M flags.
    std::int32_t RecordShapeType() const;
    /// Appends the shape as one record with its attributes.
    bool Append(CXYZMShape shape, const CTableXchg* row);

private:
    bool Fail(const CString& reason);
    /// Writes the record counts, lengths, box and ranges of the records written so far into
    /// the three headers; false when a write failed.
    bool UpdateHeaders();
    bool FinishHeaders();
    void CloseFiles();

    /// Remembers the state an open set's batch starts from.
    void SaveBatchStart();

    ShapeRecord::HeaderFacts m_Header;
    unsigned char m_ShpHeader[100] = {};   // the headers as read at open, kept up to date
    unsigned char m_ShxHeader[100] = {};
    CString m_strMeasureField;
    bool m_bHasM;
    bool m_bHasZ;
    CString m_strName;
    CString m_strDirectory;
    int m_nGeoCode;
    CString m_strShpPath;
    CString m_strShxPath;
    std::FILE* m_pShp = nullptr;
    std::FILE* m_pShx = nullptr;
    bool m_bAppended = false;
    CFastDBFFile m_DbfFile;
    CString m_strLastError;

    // The state a batch started from, and the shape and index records it keeps.
    struct SavedState
    {
        ShapeRecord::HeaderFacts header;
        bool appended = false;
    };
    bool m_bBatch = false;
    SavedState m_Saved {};
    std::vector<unsigned char> m_PendingShp;
    std::vector<unsigned char> m_PendingShx;
};

/// Appends polylines (shape types 3, 23 with M, 13 with Z).
class CFastShapeFileLine final : public CFastShapeFile
{
public:
    CFastShapeFileLine(const char* directory, const char* name, const CTableDescList& tables, bool hasM,
                       const char* measureField, bool hasZ)
        : CFastShapeFile(22, directory, name, tables, hasM, measureField, hasZ) {}
};

/// Appends points (shape types 1, 21 with M, 11 with Z): the first point of what is written.
class CFastShapeFilePoint final : public CFastShapeFile
{
public:
    CFastShapeFilePoint(const char* directory, const char* name, const CTableDescList& tables, bool hasM,
                        const char* measureField, bool hasZ)
        : CFastShapeFile(21, directory, name, tables, hasM, measureField, hasZ) {}
    /// The content length of a point record in words: 10, 14 with M, 18 with Z.
    int GetRecordSize() const { return RecordShapeType() == 11 ? 18 : RecordShapeType() == 21 ? 14 : 10; }
};

/// Appends polygons (shape types 5, 25 with M, 15 with Z); an open ring is closed.
class CFastShapeFilePolygon final : public CFastShapeFile
{
public:
    CFastShapeFilePolygon(const char* directory, const char* name, const CTableDescList& tables, bool hasM,
                          const char* measureField, bool hasZ)
        : CFastShapeFile(23, directory, name, tables, hasM, measureField, hasZ) {}
};

/// The writer for a geometry type of an entity description: 0 point, 1 line, 2 and 5 to 8
/// polygon; null for any other. The caller owns the result.
[[nodiscard]] CFastShapeFile* CreateFastShapeFileForGeoType(int geometryType, const char* directory, const char* name,
                                                            const CTableDescList& tables, bool hasM,
                                                            const char* measureField, bool hasZ);
