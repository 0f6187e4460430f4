#include "formats/ReprojectShapefile.h"

#include "formats/DBFRecord.h"
#include "formats/GeoCode.h"
#include "formats/ShapeByteOrder.h"
#include "formats/ShapeExtents.h"
#include "formats/ShapeFile.h"
#include "formats/ShapeFileType.h"
#include "formats/ShapeHeader.h"
#include "formats/ShapeRecordCodec.h"
#include "formats/XYZMShape.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The files of a set that a reprojection rewrites; the projection file only when the set has one.
constexpr int kSetFiles = 3;
constexpr int kPrjFile = 3;
constexpr const char* kExtensions[kSetFiles + 1] = {"shp", "shx", "dbf", "prj"};

bool IsZType(int type)
{
    return type == ShapeFileType::kPointZ || type == ShapeFileType::kPolyLineZ || type == ShapeFileType::kPolygonZ;
}
bool IsMType(int type)
{
    return type == ShapeFileType::kPointM || type == ShapeFileType::kPolyLineM || type == ShapeFileType::kPolygonM;
}
int Family(int type) { return type % 10; }  // 1 point, 3 line, 5 polygon

// The names a run gives its files beside the set "name": the new files
// "name.~reproject<8 hex digits>.shp" (.shx, .dbf), links to the old files under the same base
// with "-old" added, and while the new files take the old ones' places the commit mark
// "name.~reproject<digits>.commit".
constexpr const char* kRunInfix = ".~reproject";

CString MarkPath(const CString& directory, const CString& base)
{
    return BuildPathName(directory, base, "commit");
}

void SyncDirectory(const CString& directory)
{
    const int fd = ::open(directory.IsEmpty() ? "." : directory.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

bool CreateMark(const CString& mark)
{
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(mark);
    return ok;
}

// The new set written beside the old one: three files under a name nobody else uses, removed
// again unless Commit put them in place of the old ones.
class SetBeside
{
public:
    SetBeside(const CString& directory, const CString& name) : m_directory(directory), m_name(name) {}
    SetBeside(const SetBeside&) = delete;
    SetBeside& operator=(const SetBeside&) = delete;
    ~SetBeside()
    {
        CloseStreams();
        if (!m_committed)
            for (const CString& path : m_paths)
                if (!path.IsEmpty())
                    ::unlink(path);
    }

    // Makes the three files, each with the permissions of the file it will replace.
    bool Create()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            CString base;
            base.Format("%s%s%08x", m_name, kRunInfix, static_cast<unsigned>(random()));
            int made = 0;
            for (; made < 3; ++made)
            {
                const CString path = BuildPathName(m_directory, base, kExtensions[made]);
                struct stat original {};
                const mode_t mode = ::stat(BuildPathName(m_directory, m_name, kExtensions[made]), &original) == 0
                                        ? (original.st_mode & 07777)
                                        : 0644;
                const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
                if (fd < 0)
                    break;
                ::fchmod(fd, mode);
                m_paths[made] = path;
                if (made < 2)
                    m_streams[made] = ::fdopen(fd, "w+b");
                else
                    ::close(fd);
                if (made < 2 && !m_streams[made])
                {
                    ::close(fd);
                    ++made;
                    break;
                }
            }
            if (made == 3)
            {
                m_base = base;
                for (std::FILE* stream : m_streams)
                    std::setvbuf(stream, nullptr, _IOFBF, 1 << 20);
                return true;
            }
            CloseStreams();
            for (CString& path : m_paths)
                if (!path.IsEmpty())
                {
                    ::unlink(path);
                    path.Empty();
                }
        }
        return false;
    }

    // Writes the projection file beside the others, with the permissions of the one it replaces.
    bool WriteCompanion(int file, const CString& text)
    {
        const CString path = BuildPathName(m_directory, m_base, kExtensions[file]);
        struct stat original {};
        const mode_t mode = ::stat(BuildPathName(m_directory, m_name, kExtensions[file]), &original) == 0
                                ? (original.st_mode & 07777)
                                : 0644;
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
            return false;
        m_paths[file] = path;
        ::fchmod(fd, mode);
        const size_t size = static_cast<size_t>(text.GetLength());
        bool ok = ::write(fd, text.GetString(), size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        return ok;
    }

    std::FILE* Shp() const { return m_streams[0]; }
    std::FILE* Shx() const { return m_streams[1]; }
    const CString& Base() const { return m_base; }
    const CString& Path(int i) const { return m_paths[i]; }

    // Flushes the main file and the index to the disk; false when a write failed.
    bool Finish()
    {
        bool ok = true;
        for (std::FILE*& stream : m_streams)
        {
            ok = std::fflush(stream) == 0 && !std::ferror(stream) && ::fsync(::fileno(stream)) == 0 && ok;
            ok = std::fclose(stream) == 0 && ok;
            stream = nullptr;
        }
        return ok;
    }

    // Puts the new files in place of the old ones; any failure puts the old ones back. A
    // commit mark written first lets the next open or run finish a commit a crash cut short:
    // each new file replaces its old one in a single rename, so the set never lacks a file.
    bool Commit()
    {
        const CString mark = MarkPath(m_directory, m_base);
        if (!CreateMark(mark))
            return false;
        // The projection file takes part only when the run wrote one.
        CString backups[kSetFiles + 1];
        bool ok = true;
        for (int i = 0; i < kSetFiles + 1 && ok; ++i)
        {
            if (m_paths[i].IsEmpty())
                continue;
            const CString target = BuildPathName(m_directory, m_name, kExtensions[i]);
            backups[i] = BuildPathName(m_directory, m_base + "-old", kExtensions[i]);
            // A link keeps the old file in place; where links are not had, it moves aside.
            ok = ::link(target, backups[i]) == 0 || ::rename(target, backups[i]) == 0;
            if (!ok)
                backups[i].Empty();
        }
        for (int i = 0; i < kSetFiles + 1 && ok; ++i)
            if (!m_paths[i].IsEmpty())
                ok = ::rename(m_paths[i], BuildPathName(m_directory, m_name, kExtensions[i])) == 0;
        if (!ok)
            for (int i = 0; i < kSetFiles + 1; ++i)
                if (!backups[i].IsEmpty())
                    ::rename(backups[i], BuildPathName(m_directory, m_name, kExtensions[i]));
        SyncDirectory(m_directory);
        for (const CString& backup : backups)
            if (!backup.IsEmpty())
                ::unlink(backup);
        ::unlink(mark);
        SyncDirectory(m_directory);
        m_committed = ok;
        return ok;
    }

private:
    void CloseStreams()
    {
        for (std::FILE*& stream : m_streams)
            if (stream)
            {
                std::fclose(stream);
                stream = nullptr;
            }
    }

    CString m_directory;
    CString m_name;
    CString m_base;
    CString m_paths[kSetFiles + 1];
    std::FILE* m_streams[2] = {nullptr, nullptr};
    bool m_committed = false;
};

// The set written beside the old one, record by record: the conversion of each record (the
// reprojection state of the data set) ends in WriteRecord, which encodes the converted shape in
// the layout of the record it replaces and writes the converted attributes when they changed.
class RecordWriter final : public CShapeDataSetInterface
{
public:
    RecordWriter(CShapeFile& set, CDBFFile* newTable, ShapeRecord::HeaderFacts& facts)
        : m_set(set), m_newTable(newTable), m_facts(facts)
    {
        const int code = set.GetGeometryCode();
        m_ownFamily = code == GeoCode::kPoint  ? ShapeFileType::kPoint
                      : code == GeoCode::kLine ? ShapeFileType::kPolyLine
                                               : ShapeFileType::kPolygon;
    }

    /// The record about to be converted, and its attributes as they were read.
    void Begin(long number, const CDBFRecord* original)
    {
        m_number = number;
        m_original = original ? *original : CDBFRecord(nullptr);
    }
    const ShapeRecord::Encoded& Encoded() const { return m_encoded; }

    void PrepareRecord() override {}

    bool WriteRecord(CShapeInterface* shapeInterface, CShapeDataInterface* record) override
    {
        auto* shape = dynamic_cast<CXYZMShape*>(shapeInterface);
        if (!shape)
            return false;
        const int type = m_set.GetCurrentShapeType();
        const long words = m_set.GetCurrentContentWords();
        if (type == 0 || !shape->HasPoints())
        {
            // A null record stays a null record.
            m_encoded.bytes.assign(12, 0);
            m_encoded.contentWords = 2;
        }
        else
        {
            // A record of another geometry would be left in the old system: the run stops.
            if (Family(type) != m_ownFamily)
                return false;
            // The record keeps its own layout: its type and whether it carries an M block.
            const bool recordZ = IsZType(type);
            bool recordM = IsMType(type);
            if (Family(type) == 1)
            {
                recordM = recordM || (recordZ && words >= 18);
                ShapeRecord::EncodePoint(shape->front().front(), type, recordZ, recordM, m_encoded);
            }
            else
            {
                recordM = recordM || (recordZ && ShapeRecord::PartsContentWords(*shape, true, true, false) <= words);
                if (!ShapeRecord::EncodeParts(*shape, type, recordZ, recordM, false, m_encoded))
                    return false;
            }
            m_facts.TakeBox(m_encoded, false, recordZ, recordM);
        }
        // Attributes that did not change keep their bytes in the copied table.
        auto* values = dynamic_cast<CDBFRecord*>(record);
        if (m_newTable && values && static_cast<const std::vector<CString>&>(*values) !=
                                        static_cast<const std::vector<CString>&>(m_original))
            return m_newTable->WriteRecord(m_number, *values);
        return true;
    }

private:
    CShapeFile& m_set;
    CDBFFile* m_newTable;
    ShapeRecord::HeaderFacts& m_facts;
    int m_ownFamily = ShapeFileType::kPolygon;
    long m_number = 0;
    CDBFRecord m_original{nullptr};
    ShapeRecord::Encoded m_encoded;
};

// A set that says its coordinate system in a projection file gets the new system's text there,
// so that other programs place the moved coordinates right. A set without one is left without.
bool HasProjectionFile(const CString& directory, const CString& name)
{
    struct stat info {};
    return ::stat(BuildPathName(directory, name, kExtensions[kPrjFile]), &info) == 0;
}

bool WriteProjectionBeside(SetBeside& beside, const CString& directory, const CString& name, const CTCoordSys& target)
{
    if (!HasProjectionFile(directory, name))
        return true;
    CString text;
    return target.createEBNFString(text) && !text.IsEmpty() && beside.WriteCompanion(kPrjFile, text);
}

bool ReadHeader(const CString& path, unsigned char header[kShapeHeaderBytes])
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    const bool ok = std::fread(header, 1, kShapeHeaderBytes, file) == static_cast<size_t>(kShapeHeaderBytes);
    std::fclose(file);
    return ok;
}

} // namespace

void CompleteInterruptedReprojection(const char* directory, const char* name)
{
    const CString folder(directory ? directory : "");
    const std::string prefix = std::string(name ? name : "") + kRunInfix;
    // The runs that left files: their base names, and whether each reached its commit.
    std::map<std::string, bool> runs;
    std::error_code ec;
    for (fs::directory_iterator it(folder.IsEmpty() ? "." : folder.GetString(), ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string file = it->path().filename().string();
        if (file.compare(0, prefix.size(), prefix) != 0 || file.size() < prefix.size() + 8)
            continue;
        const std::string digits = file.substr(prefix.size(), 8);
        if (digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        const std::string base = file.substr(0, prefix.size() + 8);
        const std::string rest = file.substr(base.size());
        if (rest != ".shp" && rest != ".shx" && rest != ".dbf" && rest != ".prj" && rest != "-old.shp" &&
            rest != "-old.shx" && rest != "-old.dbf" && rest != "-old.prj" && rest != ".commit")
            continue;
        runs[base] = runs[base] || rest == ".commit";
    }
    for (const auto& [base, committing] : runs)
    {
        const CString runBase(base.c_str());
        // A run that reached its commit has complete new files: they take their places.
        // Any other run's files are the leftovers of a run that never finished.
        for (const char* extension : kExtensions)
        {
            const CString fresh = BuildPathName(folder, runBase, extension);
            if (committing)
                ::rename(fresh, BuildPathName(folder, CString(name), extension));
            ::unlink(fresh);
        }
        SyncDirectory(folder);
        for (const char* extension : kExtensions)
            ::unlink(BuildPathName(folder, runBase + "-old", extension));
        ::unlink(MarkPath(folder, runBase));
        SyncDirectory(folder);
    }
}

long ReprojectShapefile(const char* directory, const char* name, bool hasZ, bool hasM, const char* measureField,
                        int zKind, const char* zField1, const char* zField2, const char* zField4, double minPt[3],
                        double maxPt[3], int geometryType, long recordCount, const CTCoordSys* source,
                        const CTCoordSys* target, IReprojectProgress* progress, const ReprojectFieldRoles* roles)
{
    CompleteInterruptedReprojection(directory, name);
    std::unique_ptr<CShapeFile> set(CreateShapeFileForGeoType(geometryType, directory, name));
    if (!set)
        return kReprojectFailed;
    set->SetHasM(hasM);
    set->SetMeasureFieldName(measureField ? measureField : "");
    set->SetHasZ(hasZ);
    // Others may go on reading the set, but nobody may change it while it is rewritten.
    if (!set->OpenRead(true, false))
        return kReprojectFailed;

    if (!source || !target || !source->isInitialized() || !target->isInitialized())
        return kReprojectNoCoordSys;

    // The corrections move with their records on a copy that replaces them only when the
    // whole set was rewritten, so that a failed run leaves both as they were.
    ReprojectFieldRoles sheet;
    CEntityCorrections corrections;
    if (roles)
    {
        sheet = *roles;
        if (roles->corrections)
        {
            corrections = *roles->corrections;
            sheet.corrections = &corrections;
        }
    }

    // Without records only the projection file has anything to change.
    if (recordCount <= 0 && !HasProjectionFile(directory, name))
        return 0;
    if (recordCount > set->GetRecordCount())
        return kReprojectFailed;

    CDBFFile& table = set->GetTable();
    const int overrideField = table.FieldIndex("Override");
    const char* zField = zKind == 1 ? zField1 : (zKind == 2 || zKind == 6) ? zField2 : zKind == 4 ? zField4 : nullptr;
    if (zField && table.FieldIndex(zField) < 0)
        zField = nullptr;
    const bool readAttributes = roles || zField;

    SetBeside beside(directory, name);
    if (!beside.Create())
        return kReprojectFailed;
    unsigned char shpHeader[kShapeHeaderBytes], shxHeader[kShapeHeaderBytes];
    std::error_code ec;
    if (!ReadHeader(BuildPathName(directory, name, "shp"), shpHeader) || !ReadHeader(BuildPathName(directory, name, "shx"), shxHeader) ||
        !fs::copy_file(BuildPathName(directory, name, "dbf").str(), beside.Path(2).str(), fs::copy_options::overwrite_existing, ec))
        return kReprojectFailed;
    std::unique_ptr<CDBFFile> newTable;
    if (roles)
    {
        newTable = std::make_unique<CDBFFile>(directory, beside.Base());
        if (!newTable->OpenUpdate(false, false))
            return kReprojectFailed;
        newTable->UseEncodingOf(table);
    }
    std::FILE* shp = beside.Shp();
    std::FILE* shx = beside.Shx();
    // The headers are written again at the end with the new lengths and box.
    if (std::fwrite(shpHeader, 1, kShapeHeaderBytes, shp) != kShapeHeaderBytes || std::fwrite(shxHeader, 1, kShapeHeaderBytes, shx) != kShapeHeaderBytes)
        return kReprojectFailed;

    double low[3], high[3];
    std::copy(minPt, minPt + 3, low);
    std::copy(maxPt, maxPt + 3, high);
    // The box and ranges of the records written in the new system; lengths and count.
    ShapeRecord::HeaderFacts facts;
    std::int32_t& offsetWords = facts.fileWords;
    RecordWriter writer(*set, newTable.get(), facts);
    if (const long code = writer.SetUpReprojection(roles ? &sheet : nullptr, source, target))
        return code;
    CXYZMShape shape;
    CDBFRecord record(&table);
    ShapeRecord::Encoded encoded;
    unsigned char* raw = nullptr;
    long rawSize = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> rawOwner(nullptr, &std::free);
    int lastPercent = -1;

    for (long n = 1; n <= recordCount; ++n)
    {
        bool hidden = false;
        long overrideValue = 0;
        if (overrideField >= 0 && table.ReadLong(n, overrideField, overrideValue))
        {
            // The missing numbers of the table mean "not set", which is 0.
            const bool unset = overrideValue == 2147483647 || overrideValue == 999999 || overrideValue == -99999;
            hidden = !unset && (overrideValue & 4) != 0;
        }

        if (hidden)
        {
            // A hidden record keeps its bytes: shape and attributes as they were.
            const long bytes = set->ReadRecordContent(n, raw, rawSize);
            rawOwner.release();
            rawOwner.reset(raw);
            if (bytes < 4)
                return kReprojectFailed;
            encoded.bytes.assign(8, 0);
            encoded.bytes.insert(encoded.bytes.end(), raw, raw + bytes);
            encoded.contentWords = static_cast<std::int32_t>(bytes / 2);
        }
        else
        {
            if (!set->ReadShape(n, shape, readAttributes ? &record : nullptr))
                return kReprojectFailed;
            CDBFRecord* values = readAttributes ? &record : nullptr;
            writer.Begin(n, values);
            const long code = sheet.postedImage
                                  ? writer.ConvertPostedImageRecord(&sheet, low, high, zKind, zField, zField, zField,
                                                                    values, values, shape)
                                  : writer.ConvertRecord(roles ? &sheet : nullptr, low, high, zKind, zField, zField,
                                                         zField, values, values, shape);
            if (code != 0)
                return code;
            encoded = writer.Encoded();
        }

        ShapeRecord::PutHeader(encoded, static_cast<std::int32_t>(n));
        unsigned char entry[8];
        PutBE32(entry, offsetWords);
        PutBE32(entry + 4, encoded.contentWords);
        if (static_cast<long>(offsetWords) + 4 + encoded.contentWords > INT32_MAX ||
            std::fwrite(encoded.bytes.data(), 1, encoded.bytes.size(), shp) != encoded.bytes.size() ||
            std::fwrite(entry, 1, 8, shx) != 8)
            return kReprojectFailed;
        offsetWords += 4 + encoded.contentWords;

        const int percent = static_cast<int>(static_cast<double>(n) / static_cast<double>(recordCount) * 100.0);
        if (percent != lastPercent)
        {
            lastPercent = percent;
            if (progress && !progress->SetProgress(percent))
                return kReprojectCancelled;
        }
    }

    // Records past recordCount are carried over as they are.
    for (long n = std::max(recordCount, 0L) + 1; n <= set->GetRecordCount(); ++n)
    {
        const long bytes = set->ReadRecordContent(n, raw, rawSize);
        rawOwner.release();
        rawOwner.reset(raw);
        if (bytes < 4)
            return kReprojectFailed;
        unsigned char header[8], entry[8];
        PutBE32(header, static_cast<std::int32_t>(n));
        PutBE32(header + 4, static_cast<std::int32_t>(bytes / 2));
        PutBE32(entry, offsetWords);
        PutBE32(entry + 4, static_cast<std::int32_t>(bytes / 2));
        if (std::fwrite(header, 1, 8, shp) != 8 || std::fwrite(raw, 1, static_cast<size_t>(bytes), shp) != static_cast<size_t>(bytes) ||
            std::fwrite(entry, 1, 8, shx) != 8)
            return kReprojectFailed;
        offsetWords += 4 + static_cast<std::int32_t>(bytes / 2);
    }

    // The headers: new lengths; the box and ranges that records gave; the rest as it was.
    facts.recordCount = static_cast<std::int32_t>(set->GetRecordCount());
    facts.writeBox = facts.box[0] <= facts.box[2];
    facts.writeZ = facts.box[4] <= facts.box[5];
    facts.writeM = facts.box[6] <= facts.box[7];
    if (!ShapeRecord::WriteHeaderFacts(facts, ShapeRecord::HeaderImageSink(shpHeader), ShapeRecord::HeaderImageSink(shxHeader)))
        return kReprojectFailed;
    if (std::fseek(shp, 0, SEEK_SET) != 0 || std::fwrite(shpHeader, 1, kShapeHeaderBytes, shp) != kShapeHeaderBytes ||
        std::fseek(shx, 0, SEEK_SET) != 0 || std::fwrite(shxHeader, 1, kShapeHeaderBytes, shx) != kShapeHeaderBytes)
        return kReprojectFailed;
    if (newTable && !newTable->Close())
        return kReprojectFailed;
    if (!WriteProjectionBeside(beside, directory, name, *target))
        return kReprojectFailed;
    newTable.reset();
    if (!beside.Finish())
        return kReprojectFailed;
    // The old set is closed before the new one takes its place.
    set.reset();
    if (!beside.Commit())
        return kReprojectFailed;
    std::copy(low, low + 3, minPt);
    std::copy(high, high + 3, maxPt);
    if (roles && roles->corrections)
        *roles->corrections = corrections;
    return 0;
}
