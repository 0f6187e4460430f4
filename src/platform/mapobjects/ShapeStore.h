// Folder-private: one open shapefile set, shared by every geo dataset, layer and record set of
// the process that reaches it. Holds the GDAL handle; only sources of this folder include it.
#pragma once

#include "platform/mapobjects/MoGeometry.h"
#include "platform/mapobjects/TableDesc.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mo::detail {

/// How a table field is kept in the dBASE file.
struct NativeField
{
    char kind = 'C';       ///< dBASE type letter: C, N, F, D, L
    int ogrIndex = -1;     ///< index in the OGR feature definition
    OGRFieldType ogrType = OFTString;   ///< the type OGR reads the field as
    int width = 0;         ///< width and decimals in the table header
    int decimals = 0;
};

/// One shapefile set (.shp, .shx, .dbf and companions) opened through GDAL.
///
/// Record positions. The position of a record (its "FeatureId") is its record number in the
/// files, counted from 1. Deleting a record only marks it: during an editing session deleted
/// records keep their positions, so a walk that deletes records as it goes sees every later
/// record at the position it had when the walk began. Ending the session (Commit) packs the
/// files: marked records are removed for good and every later record moves up, so deleting
/// records 3 and 5 of 6 makes records 4 and 6 the new 3 and 4. Records that another program
/// left marked are skipped and positions count only the live ones; opening never writes, and
/// they are packed away with the session's own deletions.
class ShapeStore
{
public:
    ~ShapeStore();
    ShapeStore(const ShapeStore&) = delete;
    ShapeStore& operator=(const ShapeStore&) = delete;

    /// Opens the set folder/name (no extension), sharing an instance already open. Null when
    /// the set has no main file; throws, naming the file, when its files cannot be read.
    static std::shared_ptr<ShapeStore> Open(const std::string& folder, const std::string& name);
    /// Creates a new set; throws when it exists or cannot be created.
    static std::shared_ptr<ShapeStore> Create(const std::string& folder, const std::string& name, long shapeType,
                                              const TableDesc& table, bool hasZ, bool hasM);
    /// Opens a layer of a GeoPackage for reading (an ArcSDE server's layer), sharing an
    /// instance already open. Records keep the order of their ids. Null when the database has
    /// no such layer; throws when the file cannot be read.
    static std::shared_ptr<ShapeStore> OpenGeoPackageLayer(const std::string& path, const std::string& name);
    /// Whether the files of a set exist.
    static bool Exists(const std::string& folder, const std::string& name);
    /// Path of a companion file: folder/name + extension (".shp", ".dbf" ...).
    static std::string PathOf(const std::string& folder, const std::string& name, const char* extension);

    const std::string& Folder() const { return m_folder; }
    const std::string& Name() const { return m_name; }
    long ShapeType() const { return m_shapeType; }
    bool HasZ() const { return m_hasZ; }
    bool HasM() const { return m_hasM; }
    /// Whether the main file's shape type gives records measures (the M and the 3D types),
    /// whether or not the driver reads them.
    bool FileCarriesMeasures() const
    {
        return m_fileShapeType == 11 || m_fileShapeType == 13 || m_fileShapeType == 15 || m_fileShapeType == 18 ||
               m_fileShapeType == 21 || m_fileShapeType == 23 || m_fileShapeType == 25 || m_fileShapeType == 28;
    }
    bool Updatable() const { return m_updatable; }
    const TableDesc& Table() const { return m_table; }
    const std::vector<NativeField>& Native() const { return m_native; }
    /// The OGR layer, with every record appended so far in its files.
    OGRLayer* Layer() const;
    /// The layer's feature definition (new records are made from it).
    OGRFeatureDefn* Definition() const { return m_layer->GetLayerDefn(); }
    /// Field index of a name, case-insensitive; -1 when absent.
    int FieldIndex(const std::string& name) const;

    /// Number of records in the files, deleted-but-not-packed ones included.
    std::int64_t RecordCount() const;
    /// Number of live records.
    std::int64_t LiveCount() const { return RecordCount() - static_cast<std::int64_t>(m_deleted.size()); }
    /// Whether a record was deleted in the current session.
    bool IsDeleted(std::int64_t fid) const { return m_deleted.count(fid) != 0; }
    /// The record id of a 1-based position, -1 when there is none; and back.
    std::int64_t FidOfPosition(std::int64_t position) const;
    std::int64_t PositionOfFid(std::int64_t fid) const;
    /// Reads a record; null for a deleted or missing one. Without withShape the record's
    /// shape is left out (the main file is not read) and the feature has no geometry.
    std::unique_ptr<OGRFeature> Read(std::int64_t fid, bool withShape = true) const;
    /// Copies the table bytes of a record (deletion flag first) into record, as the table
    /// holds them once every write of the store is in it; false when the set has no table of
    /// its own or the record is not in it (the record is then read through Read).
    bool ReadRawRecord(std::int64_t fid, std::vector<char>& record) const;

    /// The ids of the records whose bounding boxes meet a window (edges included), in record
    /// order: every record whose shape meets the window is among them, and some that do not
    /// (deleted records, records rewritten since). The boxes are kept in memory from the first
    /// call and follow appends, rewrites and packs.
    std::vector<std::int64_t> RecordsInBox(const Rect& window) const;
    /// Reads the shapes of records without their attributes and hands each to visit (null for a
    /// record without a shape); deleted and missing records are passed over. visit must not
    /// call the store.
    void ReadShapes(const std::vector<std::int64_t>& fids,
                    const std::function<void(std::int64_t, const OGRGeometry*)>& visit) const;

    /// Rewrites an existing record.
    void Rewrite(OGRFeature& feature);
    /// Appends a record; its fid is set in the feature. Within a batch (the caller flushes
    /// when the batch ends) records may be kept back and written to the files in blocks;
    /// every other call sees them as written, and a failed write is reported by the call
    /// that writes them out (the next flush at the latest).
    void Append(OGRFeature& feature, bool batch = false);
    /// Marks a record deleted (it keeps its position until Commit).
    void Delete(std::int64_t fid);
    /// Writes buffered changes to the files. Throws when they could not all be written (a
    /// full disk, a file-size limit): the set is then cut back to its last complete record.
    void Flush();
    /// Ends an editing session: packs deleted records away, brings the header extent up to
    /// date, flushes and drops spatial indexes that no longer match the records. Throws as
    /// Flush does.
    void Commit();
    /// Number of packs so far, and the fid map of a pack (old fid -> new fid, -1 deleted).
    int Generation() const { return static_cast<int>(m_remaps.size()); }
    std::int64_t Remap(std::int64_t fid, int fromGeneration) const;
    /// The new id of the first record at or after fid that survived the packs since
    /// fromGeneration; the record count when none did.
    std::int64_t RemapForward(std::int64_t fid, int fromGeneration) const;

    /// The bounding rectangle of the records (empty rectangle for no records).
    Rect Extent() const;
    /// Whether records were rewritten in place (or packed) since the set was last brought up
    /// to date: the headers' extent may then not yet take in their shapes.
    bool RewritesPending() const { return m_geometryChanged; }
    /// Builds the spatial index (.qix) unless one exists and force is false.
    bool BuildIndex(bool force);
    /// Deletes every spatial index file of the set (.qix, .sbn, .sbx).
    void DropIndex();

    /// Converts between engine values and feature fields of a table field.
    Value GetField(const OGRFeature& feature, int tableIndex) const;
    /// The value GetField gives for a record read by ReadRawRecord, decoded from its bytes;
    /// false, value untouched, when only the driver's conversions give it (dates, logicals,
    /// texts beyond ASCII, numbers other than plain decimals).
    bool GetRawField(const std::vector<char>& record, int tableIndex, Value& value) const;
    void SetField(OGRFeature& feature, int tableIndex, const Value& value) const;
    /// The text of a field as ValueAsString gives it.
    std::string GetFieldText(const OGRFeature& feature, int tableIndex) const;

private:
    ShapeStore() = default;
    /// Counts a write to the set when it goes, whichever way the call that may write ends: read
    /// handles of the set opened before are not used again.
    class NotedWrite
    {
    public:
        explicit NotedWrite(const ShapeStore& store) : m_store(store) {}
        NotedWrite(const NotedWrite&) = delete;
        NotedWrite& operator=(const NotedWrite&) = delete;
        ~NotedWrite()
        {
            if (m_store.m_writes)
                m_store.m_writes->fetch_add(1);
        }

    private:
        const ShapeStore& m_store;
    };
    bool OpenFiles(bool update, std::string& reason);
    void ReadGeometryType();
    bool OpenDataset(bool update, std::string& reason);
    /// Flushes the driver's buffers and checks that the three files agree; when a write was
    /// lost, cuts the set back to its complete records and throws, naming the operation.
    void SyncChecked(const char* operation);
    /// Writes the index entries of the records the driver appended since it last wrote its
    /// headers, before it writes the index header that counts them.
    void WriteIndexAhead() const;
    /// Notes a failure the driver reported for the last write.
    void NoteDriverFailure();
    /// Whether the files on disk agree with each other and with the table header kept at open.
    bool FilesAgree() const;
    /// Cuts the closed files back to the records that all three hold whole; their count. With
    /// rebuildIndex, records of the main file past the index's last entry get their entries.
    std::int64_t CutToCompleteRecords(bool rebuildIndex = false);
    /// What is wrong with the files, naming them (their headers count more than they hold, a
    /// header is missing); a general answer when they only disagree with each other.
    std::string DamageFound() const;
    /// When the index alone counts records it does not hold (an append cut short), cuts the
    /// set back to its last whole record and reports it once.
    void RepairCutShortIndex();
    /// Whether the files agree on their record counts and only hold bytes past what their
    /// headers count: records whose headers were not yet written, which every reader passes by.
    bool OnlyLongerThanCounted() const;
    void ReadNativeFields();
    /// Whether records of this set can be appended by the store itself: a point set in a
    /// table of text, number and date fields whose texts are kept as UTF-8.
    void CheckDirectAppends();
    /// Appends a record to the kept-back block; false when the record must go through the
    /// driver (nothing kept then).
    bool AppendDirect(OGRFeature& feature);
    bool BeginDirectAppends();
    /// Writes the kept-back records to the files.
    bool WriteDirectBlock();
    /// Writes the kept-back records and the headers that count them; false when a write failed.
    bool WriteDirectRecords();
    /// Writes the kept-back records and the headers, keeping the files with the store;
    /// throws as SyncChecked does when a write failed.
    void PublishDirect(const char* operation);
    /// Writes kept-back records and the headers and hands the files back to the driver;
    /// throws as SyncChecked does when a write failed.
    void Settle(const char* operation) const;
    void SettleNow(const char* operation);
    /// Cuts the files back to their complete records, reopens them and throws.
    [[noreturn]] void RepairAfterFailedWrite(const char* operation);
    /// The records of a table (its ".dbf" file) marked deleted, in order.
    static void ScanDeletedRecords(const std::string& dbf, std::vector<std::int64_t>& deleted);
    void Pack();
    /// Why the set cannot be packed safely: files that disagree, an index entry outside the
    /// main file or unlike its record, a record of another shape type than the file's; empty
    /// when the set is whole.
    std::string UnpackableDamage() const;

    std::string m_folder;
    std::string m_name;
    std::string m_key;
    std::atomic<std::uint64_t>* m_writes = nullptr; // the writes to a shapefile set, for its read handles
    GDALDataset* m_dataset = nullptr;
    OGRLayer* m_layer = nullptr;
    bool m_updatable = false;
    long m_shapeType = 0;
    bool m_hasZ = false;
    bool m_hasM = false;
    TableDesc m_table;
    std::vector<NativeField> m_native;
    std::unordered_set<std::int64_t> m_deleted;
    bool m_dirty = false;
    bool m_geometryChanged = false;
    std::vector<std::int64_t> m_liveFids;      // the unmarked records, while m_skipsMarked
    bool m_skipsMarked = false;                // other programs left marked records
    std::string m_encoding;                    // the table's encoding as OGR reads it
    bool m_utf8Table = false;                  // the table declares UTF-8: read without recoding
    bool m_writeFailed = false;               // a write since the last check reported a failure
    bool m_agreedAtOpen = false;              // the three files agreed when the set was opened
    std::vector<unsigned char> m_dbfHeader;   // the table header block as found at open

    /// Puts back the blanks that lead text values in the table. The driver drops them, yet
    /// only trailing blanks pad a dBASE text field: leading ones belong to the value.
    void RestoreLeadingBlanks(OGRFeature& feature) const;
    /// The table bytes of a record in the read-ahead block of a table of count fields; null
    /// when they cannot be had. Valid until the next read of the block.
    const char* RawRecord(std::int64_t fid, int count) const;
    void CloseRawTable() const;
    // The table read directly for the leading blanks: descriptor layout taken when first used.
    struct RawTable
    {
        int fd = -1;
        int headerLength = 0;
        int recordLength = 0;
        std::vector<std::pair<int, int>> textFields;   // per OGR field: offset and width, width 0 unless text
        // Records read ahead, from firstFid on; stale after every write of the store, whose
        // driver may still hold the last record it wrote in its buffer.
        std::vector<char> block;
        std::int64_t firstFid = 0;
        std::int64_t fidCount = 0;
        bool stale = true;
        // The number of fields the table could not be opened or laid out for (-1 none): not
        // tried again for as many fields until the table is closed (a reopen, a pack, the close).
        int failedFor = -1;
    };
    mutable RawTable m_raw;
    std::vector<std::vector<std::int64_t>> m_remaps;

    // Records appended by the store itself, kept back until a block is full or another
    // call needs the files whole.
    struct DirectAppends
    {
        bool active = false;
        std::int64_t base = 0;            // records in the files when the appends began
        std::int64_t count = 0;           // records appended since
        std::int64_t written = 0;         // of those, records already in the files
        std::int64_t shpEnd = 0;          // main file length with every appended record
        std::int64_t shpWrittenEnd = 0;   // main file length with the written ones
        std::int32_t headerLength = 0;
        std::int32_t recordLength = 0;
        unsigned char shpHeader[100] = {};
        double bounds[8] = {};            // xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax
        std::vector<unsigned char> shp, shx, dbf, record;
        std::int64_t published = -1;     // records the headers counted when last written
        bool indexDropped = false;        // the spatial index files are gone since the appends began
        // The three files stay open while the store appends to them (-1: opened per write).
        // Their headers are mapped where the system allows: the headers change with every
        // record published, and a store to the mapping costs no system call. A process that
        // ends leaves what it stored there in the file, as a write would.
        struct File
        {
            int fd = -1;
            unsigned char* header = nullptr;   // the mapped header, null when written through fd
            size_t headerBytes = 0;
            File() = default;
            File(File&& other) noexcept
                : fd(std::exchange(other.fd, -1)), header(std::exchange(other.header, nullptr)),
                  headerBytes(std::exchange(other.headerBytes, 0))
            {
            }
            File& operator=(File&& other) noexcept
            {
                if (this != &other) {
                    Close();
                    fd = std::exchange(other.fd, -1);
                    header = std::exchange(other.header, nullptr);
                    headerBytes = std::exchange(other.headerBytes, 0);
                }
                return *this;
            }
            ~File() { Close(); }
            void Close()
            {
                if (header)
                    ::munmap(header, headerBytes);
                header = nullptr;
                headerBytes = 0;
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            }
        };
        File shpFile, shxFile, dbfFile;
    };
    bool m_directAppends = false;         // the set qualifies for direct appends
    bool m_driverWrote = false;           // the driver wrote since the files were opened
    std::int64_t m_batchDriverAppends = 0;   // records of the batch appended through the driver
    int m_directRestarts = 0;             // direct appends begun after the driver wrote or cut short
    std::int32_t m_fileShapeType = 0;
    DirectAppends m_direct;

    // The bounding boxes of the records, for the searches.
    struct RecordBox
    {
        double minX, minY, maxX, maxY;
        std::int64_t fid;
    };
    struct BoxIndex
    {
        bool built = false;
        int generation = 0;                 // the packs the fids are of
        std::int64_t covered = 0;           // records 1..covered (positions) are in
        std::vector<RecordBox> sorted;      // by minX
        double widest = 0.0;                // the largest width among sorted
        std::vector<RecordBox> recent;      // added since the last sort, scanned whole
    };
    mutable BoxIndex m_boxes;
    /// Brings the boxes up to date with the records (reading those added since).
    void UpdateBoxes() const;
    /// Notes the new shape of a rewritten record.
    void NoteRewrittenBox(const OGRFeature& feature) const;
    /// Forgets every box: the records were cut back or renumbered.
    void ForgetBoxes() const { m_boxes = BoxIndex{}; }
};

} // namespace mo::detail
