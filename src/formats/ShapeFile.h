// The library's own shapefile reader and writer: reads, rewrites in place and appends records
// of an existing shapefile set (main file .shp, index .shx, attribute table .dbf).
#pragma once

#include "formats/DBFFile.h"
#include "formats/ShapeDataInterface.h"
#include "formats/ShapeHeader.h"
#include "formats/BlockFile.h"

#include <cstdio>
#include <memory>
#include <vector>

class CDBFRecord;
class CEntity;
class CTableXchg;
class CXYZMShape;

/// A shapefile set opened for reading, rewriting or appending. The set must exist; it is never
/// created here. Made by CreateShapeFileForGeoType; the geometry classes finish the main-file
/// and index headers when they are destroyed. Records written are kept back and reach the
/// files a block at a time (and at FinishHeaders and Close); reads see them at once. A write
/// the files refuse fails the call that made it, or the next one that writes a block; the set
/// then goes back to its last whole record and claims none after it.
class CShapeFile : public CShapeDataSetInterface
{
public:
    CShapeFile(const CShapeFile&) = delete;
    CShapeFile& operator=(const CShapeFile&) = delete;
    /// Closes the main file and the index; the table closes itself.
    ~CShapeFile() override;

    /// Does nothing.
    void PrepareRecord() override {}
    /// Rewrites the current record (set by GoToRecord or ReadShape): its geometry, then the
    /// attributes of record when given. A stored record of another shape type keeps its
    /// geometry and only its attributes are written. False when shape is not a CXYZMShape,
    /// record not a CDBFRecord, or a write fails.
    bool WriteRecord(CShapeInterface* shape, CShapeDataInterface* record) override;
    /// Writes one record: over the current record when one is set, else appended. A shape
    /// without points is written as a null record. A rewrite never grows the record: false
    /// when the new record would be longer than the stored one.
    virtual bool WriteShape(const CXYZMShape& shape) = 0;
    /// Appends one record from count x, y, z triples with optional m values (null: 0) and
    /// appends attrs to the table (null attrs: no table record). Nothing for count 0. False,
    /// with nothing written, when an attribute does not fit its field; false when a write fails.
    virtual bool WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m) = 0;
    /// Appends one record made from the entity's nodes, part by part (a point set takes the
    /// first node), as the append-only writer makes its records: m is the measure field's
    /// value of each node, or with fault set (lines and polygons) the node's fault kind and
    /// influence. row goes to the table (null: no table record). Nothing for an entity
    /// without nodes; false as WritePoints. Not virtual, and kept in a source of its own, so
    /// that readers of sets do not need the entity library.
    bool WriteEntity(const CEntity& entity, const CTableXchg* row, bool fault);
    /// Sets the size of a point record from the Z and M flags.
    virtual void UpdateRecordSize() {}
    /// Writes the main-file length into the main-file header.
    virtual bool WriteFileLength();
    /// Writes the shape type of files with M or Z into both headers (Z wins).
    virtual bool WriteShapeType() { return true; }

    /// Opens the set for rewriting and appending; the caller sets has-M and has-Z first.
    bool OpenUpdate(bool shareRead, bool shareWrite);
    /// Opens the set read-only; the shape type in the header sets has-M (21, 23, 25) or
    /// has-M and has-Z (11, 13, 15).
    bool OpenRead(bool shareRead, bool shareWrite);
    /// Opens the set for appending, denying others all access, and lets the table write its
    /// header from schema (null: the one set by SetAttributeSchema).
    bool Create(const DbfSchema* schema);
    /// Hands over an attribute schema; the next write creates the set with it.
    void SetAttributeSchema(const DbfSchema& schema);
    /// Calls Create when a new schema was handed over.
    bool EnsureCreated();
    /// Makes record n current; false when the index has no entry n or the record lies outside
    /// the main file.
    bool GoToRecord(long n);
    /// Reads record n into shape (a record of another type reads as a shape without parts) and,
    /// when given, its attributes. False when there is no record n, it is damaged, or its
    /// attributes cannot be read (a record marked deleted in the table is not read). A measure
    /// the file marks "no data" (below -1e38) reads as the missing value, FLT_MAX.
    bool ReadShape(long n, CXYZMShape& shape, CDBFRecord* record);
    /// The shape type and content length in words of the current record (GoToRecord, ReadShape).
    int GetCurrentShapeType() const { return m_nCurrentShapeType; }
    long GetCurrentContentWords() const { return m_nCurrentContentWords; }
    /// True when the table marks record n as deleted.
    bool IsRecordDeleted(long n) { return m_DbfFile.IsDeleted(n); }
    /// Writes a null record over the current record, else appended.
    bool WriteNullRecord();
    /// Brings both headers up to date (length, shape type, box, ranges); nothing when the set
    /// has no records or nothing was written.
    bool FinishHeaders();
    /// Closes the main file and the index.
    void Close();

    /// The four box doubles from the main-file header.
    bool ReadHeaderBox(double box[4]);
    /// Grows a box by the corners (xmin, ymin, zmin) and (xmax, ymax, zmax) of the header.
    void GrowExtentsByFileBox(double minPt[3], double maxPt[3]) const;
    /// x and y of point record n.
    bool ReadPointXY(long n, double& x, double& y);
    /// Reads the raw content of record n into a caller-owned malloc buffer, growing it as
    /// needed; returns the number of bytes read, 0 on failure.
    long ReadRecordContent(long n, unsigned char*& buffer, long& bufferSize);
    /// The largest and the summed point counts of the polyline and polygon records.
    void GetMaxAndTotalPoints(long& maxPoints, long& totalPoints);

    void SetHasM(bool hasM) { m_bHasM = hasM; }
    void SetHasZ(bool hasZ) { m_bHasZ = hasZ; }
    bool HasM() const { return m_bHasM; }
    bool HasZ() const { return m_bHasZ; }
    void SetMeasureFieldName(const CString& name) { m_strMeasureField = name; }
    long GetRecordCount() const { return m_Header.recordCount; }
    /// Header box and ranges: xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax.
    const double* GetBox() const { return m_Header.box; }
    /// The geometry code: 21 point, 22 line, 23 polygon.
    int GetGeometryCode() const { return m_nGeoCode; }
    CDBFFile& GetTable() { return m_DbfFile; }
    /// The reason of the last failure.
    const CString& GetLastError() const { return m_strLastError; }

protected:
    CShapeFile(const char* directory, const char* name, int geoCode);

    /// The shape type this object writes for its Z and M flags, and whether a stored type is
    /// one this object reads.
    virtual int RecordShapeType() const = 0;
    virtual bool IsOwnShapeType(int type) const = 0;
    /// Reads the geometry of the current record from its content.
    virtual bool ReadGeometry(CXYZMShape& shape) = 0;

    /// Writes a multi-part record of this object's shape type; closes rings when asked.
    bool WritePartsRecord(const CXYZMShape& shape, bool closeRings);
    /// Reads a multi-part record when its type is this object's.
    bool ReadPartsShape(CXYZMShape& shape);
    /// Appends a one-part record from triples, with its attributes first.
    bool AppendPoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m, bool closeRing);
    /// Appends a shape after its table record; polygons get their rings turned the standard way.
    bool AppendShape(CXYZMShape& shape, const CDBFValueSource* attrs, bool closeRings);
    /// Writes the shape type of files with M or Z at offset 32 of both headers.
    bool WriteTypeForFlags(int mType, int zType);
    /// Finishes the headers unless the set was opened read-only or nothing was written.
    void FinishOnDestroy();

    bool Fail(const CString& reason);
    bool OpenFiles(const char* mode, int shareFlag, bool readOnly);
    bool ReadHeaders();
    long FileSizeOf(std::FILE* file) const;
    bool WriteMainAt(long byteOffset, const void* data, size_t size);
    bool WriteIndexAt(long byteOffset, const void* data, size_t size);
    bool FlushBoth();
    /// Writes what the main file, the index and the table keep back, and notes the set as
    /// wholly written; false when a write failed.
    bool FlushAll();
    /// Notes the counts and lengths of a set whose files hold every record written so far.
    void Checkpoint();
    /// After a failed write: writes the whole records kept back, or goes back to the last
    /// checkpoint when that fails too; cuts off the bytes of records not wholly written.
    void Recover();
    /// Writes a whole record (header and content) and its index entry, at the current record
    /// or appended; updates length and count when appending.
    bool PutRecord(std::vector<unsigned char>& bytes, int contentWords);
    bool ReadContent(std::vector<unsigned char>& content);

    ShapeRecord::HeaderFacts m_Header;   // lengths, count, box and ranges the headers get
    int m_nGeoCode;
    CString m_strMeasureField;
    bool m_bHasM = false;
    bool m_bHasZ = false;
    CString m_strName;
    CString m_strDirectory;
    std::int32_t m_nConstant = 1;
    std::int32_t m_nFileCode;
    std::int32_t m_nCurrentRecord = -1;
    std::int32_t m_nCurrentOffset = -1;
    CString m_strShpPath;
    CString m_strShxPath;
    std::FILE* m_pShp = nullptr;
    std::FILE* m_pShx = nullptr;
    bool m_bSchemaChanged = false;
    CDBFFile m_DbfFile;

    // State of the open set beyond the record layout.
    bool m_bReadOnly = false;
    bool m_bWritten = false;
    long m_nMainBytes = 0;
    std::int32_t m_nCurrentContentWords = 0;
    std::int32_t m_nCurrentShapeType = 0;
    std::vector<unsigned char> m_Content;
    BlockFile m_ShpBlock;
    BlockFile m_ShxBlock;
    // Kept back bytes are written once a block holds this many.
    static constexpr size_t kFlushBytes = 1 << 20;
    ShapeRecord::HeaderFacts m_Saved;   // the counts at the last checkpoint
    long m_nSavedMainBytes = 0;
    unsigned m_nSavedTableRecords = 0;
    long m_nShpBytesAtOpen = 0;
    long m_nShxBytesAtOpen = 0;
    CString m_strLastError;
};

/// Polylines: shape types 3, 23 (M) and 13 (Z).
class CShapeFileLine : public CShapeFile
{
public:
    CShapeFileLine(const char* directory, const char* name);
    ~CShapeFileLine() override;
    bool WriteShape(const CXYZMShape& shape) override;
    bool WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m) override;
    bool WriteShapeType() override;

protected:
    int RecordShapeType() const override;
    bool IsOwnShapeType(int type) const override;
    bool ReadGeometry(CXYZMShape& shape) override { return ReadPartsShape(shape); }
};

/// Points: shape types 1, 21 (M) and 11 (Z); records of 10, 14 or 18 words.
class CShapeFilePoint : public CShapeFile
{
public:
    CShapeFilePoint(const char* directory, const char* name);
    ~CShapeFilePoint() override;
    bool WriteShape(const CXYZMShape& shape) override;
    bool WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m) override;
    void UpdateRecordSize() override;
    bool WriteShapeType() override;
    /// The content length of a point record in words.
    int GetRecordSize() const { return m_nRecordSize; }

protected:
    int RecordShapeType() const override;
    bool IsOwnShapeType(int type) const override;
    bool ReadGeometry(CXYZMShape& shape) override;

private:
    int m_nRecordSize = 10;
};

/// Polygons: shape types 5, 25 (M) and 15 (Z); rings are closed when written.
class CShapeFilePolygon : public CShapeFile
{
public:
    CShapeFilePolygon(const char* directory, const char* name);
    ~CShapeFilePolygon() override;
    bool WriteShape(const CXYZMShape& shape) override;
    bool WritePoints(const double* xyz, long count, const CDBFValueSource* attrs, const double* m) override;
    bool WriteShapeType() override;

protected:
    int RecordShapeType() const override;
    bool IsOwnShapeType(int type) const override;
    bool ReadGeometry(CXYZMShape& shape) override { return ReadPartsShape(shape); }
};

/// The shapefile class for a geometry type of an entity description: 0 point, 1 line,
/// 2 and 5 to 8 polygon; null for any other. The caller owns the result.
[[nodiscard]] CShapeFile* CreateShapeFileForGeoType(int geometryType, const char* directory, const char* name);
