// The records of a shapefile set: reading, rewriting, appending and deleting them.
#include "platform/mapobjects/ShapeStore.h"

#include "platform/ScopeGuard.h"
#include "platform/mapobjects/ShapeStoreFiles.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace mo::detail {

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
int ShapeStore::FieldIndex(const std::string& name) const
{
    // Tables hold a few dozen fields at most: a scan without allocation beats hashing a
    // lowered copy of the name on every field access.
    const std::vector<FieldDesc>& fields = m_table.Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (strcasecmp(fields[i].name.c_str(), name.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

std::int64_t ShapeStore::RecordCount() const
{
    if (m_skipsMarked)
        return static_cast<std::int64_t>(m_liveFids.size());
    return m_layer->GetFeatureCount(TRUE) + (m_direct.active ? m_direct.count : 0);
}

OGRLayer* ShapeStore::Layer() const
{
    Settle("Update");
    return m_layer;
}

std::int64_t ShapeStore::FidOfPosition(std::int64_t position) const
{
    if (position < 1)
        return -1;
    if (m_skipsMarked)
        return position <= static_cast<std::int64_t>(m_liveFids.size()) ? m_liveFids[position - 1] : -1;
    return position <= RecordCount() ? position - 1 : -1;
}

std::int64_t ShapeStore::PositionOfFid(std::int64_t fid) const
{
    if (m_skipsMarked) {
        auto it = std::lower_bound(m_liveFids.begin(), m_liveFids.end(), fid);
        return it != m_liveFids.end() && *it == fid ? (it - m_liveFids.begin()) + 1 : -1;
    }
    return fid + 1;
}

std::unique_ptr<OGRFeature> ShapeStore::Read(std::int64_t fid, bool withShape) const
{
    if (fid < 0 || IsDeleted(fid))
        return nullptr;
    Settle("Update");
    std::unique_ptr<OGRFeature> feature;
    OGRFeatureDefn* definition = m_layer->GetLayerDefn();
    if (withShape || definition->GetGeomFieldCount() < 1 || definition->IsGeometryIgnored()) {
        feature.reset(m_layer->GetFeature(fid));
    } else {
        // The driver skips the main file while the layer's geometry is ignored; the flag is the
        // layer's own, so it is set for this one read only and every other reader and writer of
        // the layer sees whole records.
        definition->SetGeometryIgnored(TRUE);
        const CScopeGuard restore([definition] { definition->SetGeometryIgnored(FALSE); });
        feature.reset(m_layer->GetFeature(fid));
    }
    if (feature)
        RestoreLeadingBlanks(*feature);
    return feature;
}

bool ShapeStore::ReadRawRecord(std::int64_t fid, std::vector<char>& record) const
{
    // Without table descriptors that match the driver's fields there is no layout to read by.
    if (fid < 0 || IsDeleted(fid) || m_native.empty() || m_native.front().width <= 0)
        return false;
    Settle("Update");
    const char* bytes = RawRecord(fid, m_layer->GetLayerDefn()->GetFieldCount());
    if (!bytes)
        return false;
    record.assign(bytes, bytes + m_raw.recordLength);
    return true;
}

void ShapeStore::CloseRawTable() const
{
    if (m_raw.fd >= 0)
        ::close(m_raw.fd);
    m_raw = RawTable{};
}

const char* ShapeStore::RawRecord(std::int64_t fid, int count) const
{
    if (fid < 0)
        return nullptr;
    // The shapefile driver numbers its fields as the table's descriptors stand.
    if (m_raw.fd < 0 && m_raw.failedFor == count)
        return nullptr;
    if (m_raw.fd < 0 || static_cast<int>(m_raw.textFields.size()) != count) {
        CloseRawTable();
        m_raw.failedFor = count; // until the table is read below
        const std::string path = PathOf(m_folder, m_name, ".dbf");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        unsigned char start[32];
        std::vector<DbfField> fields;
        const bool read = ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
                          ReadDbfHeader(path, fields);
        RawTable raw;
        raw.fd = fd;
        raw.headerLength = start[8] | (start[9] << 8);
        raw.recordLength = start[10] | (start[11] << 8);
        int offset = 1; // after the deletion flag
        for (const DbfField& field : fields) {
            raw.textFields.emplace_back(offset, field.kind == 'C' ? field.width : 0);
            offset += field.width;
        }
        if (!read || static_cast<int>(raw.textFields.size()) != count || offset > raw.recordLength) {
            ::close(fd);
            return nullptr;
        }
        m_raw = std::move(raw);
    }

    if (m_raw.stale) {
        // The driver keeps the last record it wrote in its buffer until it moves on: the table
        // is brought up to date before its bytes are read.
        if (m_updatable && m_driverWrote) {
            CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
            DeferredInterrupts deferred;
            WriteIndexAhead();
            if (m_layer->SyncToDisk() != OGRERR_NONE)
                return nullptr;
        }
        m_raw.block.clear();
        m_raw.firstFid = 0;
        m_raw.fidCount = 0;
        m_raw.stale = false;
    }
    if (fid < m_raw.firstFid || fid >= m_raw.firstFid + m_raw.fidCount) {
        // Walks go forward: the records after this one are read with it.
        constexpr std::int64_t kReadAhead = 64 * 1024;
        const std::int64_t records = std::max<std::int64_t>(1, kReadAhead / m_raw.recordLength);
        m_raw.block.resize(static_cast<size_t>(records * m_raw.recordLength));
        const off_t position = static_cast<off_t>(m_raw.headerLength) + static_cast<off_t>(fid) * m_raw.recordLength;
        const ssize_t got = ::pread(m_raw.fd, m_raw.block.data(), m_raw.block.size(), position);
        m_raw.firstFid = fid;
        m_raw.fidCount = got > 0 ? got / m_raw.recordLength : 0;
        if (m_raw.fidCount == 0)
            return nullptr;
    }
    if (fid >= m_raw.firstFid + m_raw.fidCount)
        return nullptr;
    return m_raw.block.data() + static_cast<size_t>(fid - m_raw.firstFid) * m_raw.recordLength;
}

void ShapeStore::RestoreLeadingBlanks(OGRFeature& feature) const
{
    // Only a text value the driver gave out can have lost blanks.
    const int count = feature.GetFieldCount();
    bool anyText = false;
    for (int i = 0; i < count && !anyText; ++i)
        anyText = feature.GetFieldDefnRef(i)->GetType() == OFTString && feature.IsFieldSetAndNotNull(i) &&
                  *feature.GetFieldAsString(i) != '\0';
    if (!anyText)
        return;
    const char* record = RawRecord(feature.GetFID(), count);
    if (!record)
        return;
    for (int i = 0; i < count; ++i) {
        const auto [offset, width] = m_raw.textFields[static_cast<size_t>(i)];
        if (width == 0 || !feature.IsFieldSetAndNotNull(i))
            continue;
        const char* bytes = record + offset;
        size_t size = strnlen(bytes, static_cast<size_t>(width));
        size_t blanks = 0;
        while (blanks < size && bytes[blanks] == ' ')
            ++blanks;
        if (blanks == 0)
            continue;
        while (size > blanks && bytes[size - 1] == ' ')
            --size;
        // The rest must be the value the driver gave: bytes not yet written, or a table changed
        // behind the store, leave the value as the driver read it.
        std::string rest(bytes + blanks, size - blanks);
        const char* value = feature.GetFieldAsString(i);
        if (!m_encoding.empty() && !EQUAL(m_encoding.c_str(), CPL_ENC_UTF8)) {
            char* recoded = CPLRecode(rest.c_str(), m_encoding.c_str(), CPL_ENC_UTF8);
            rest = recoded;
            CPLFree(recoded);
        }
        if (rest.empty() || rest != value)
            continue;
        feature.SetField(i, (std::string(blanks, ' ') + rest).c_str());
    }
}

void ShapeStore::Rewrite(OGRFeature& feature)
{
    const NotedWrite noted(*this);
    if (!m_updatable)
        throw Error(kErrAccessDenied, "Update: the shapefile set '" + m_name + "' is read-only");
    if (IsDeleted(feature.GetFID()))
        throw Error(kErrFail, "Update: the record was deleted");
    SettleNow("Update");
    CPLErrorReset();
    if (m_layer->SetFeature(&feature) != OGRERR_NONE)
        throw Error(kErrFail, "Update: cannot rewrite a record of '" + m_name + "': " + CPLGetLastErrorMsg());
    NoteDriverFailure();
    m_dirty = true;
    m_driverWrote = true;
    m_geometryChanged = true;
    m_raw.stale = true;
    NoteRewrittenBox(feature);
}

void ShapeStore::Append(OGRFeature& feature, bool batch)
{
    const NotedWrite noted(*this);
    if (!m_updatable)
        throw Error(kErrAccessDenied, "Update: the shapefile set '" + m_name + "' is read-only");
    // The first records of a batch go through the driver: handing the files to the store and
    // back costs two opens, which only a longer batch repays. A record written alone goes to
    // the store at once: the driver would rewrite its whole index file to flush it.
    if (m_directAppends && (!batch || m_direct.active || ++m_batchDriverAppends > kSmallBatch) && AppendDirect(feature)) {
        m_dirty = true;
        m_raw.stale = true;
        return;
    }
    SettleNow("Update");
    feature.SetFID(OGRNullFID);
    CPLErrorReset();
    if (m_layer->CreateFeature(&feature) != OGRERR_NONE)
        throw Error(kErrFail, "Update: cannot append a record to '" + m_name + "': " + CPLGetLastErrorMsg());
    if (m_skipsMarked)
        m_liveFids.push_back(feature.GetFID());
    NoteDriverFailure();
    m_dirty = true;
    m_driverWrote = true;
    m_raw.stale = true;
}

void ShapeStore::Delete(std::int64_t fid)
{
    const NotedWrite noted(*this);
    if (!m_updatable)
        throw Error(kErrAccessDenied, "Delete: the shapefile set '" + m_name + "' is read-only");
    SettleNow("Delete");
    if (fid < 0 || PositionOfFid(fid) < 1 || fid >= m_layer->GetFeatureCount(TRUE) || IsDeleted(fid))
        throw Error(kErrFail, "Delete: there is no current record");
    CPLErrorReset();
    if (m_layer->DeleteFeature(fid) != OGRERR_NONE)
        throw Error(kErrFail, "Delete: cannot delete a record of '" + m_name + "': " + CPLGetLastErrorMsg());
    NoteDriverFailure();
    m_deleted.insert(fid);
    m_dirty = true;
    m_driverWrote = true;
    m_raw.stale = true;
}

} // namespace mo::detail
