// The bounding boxes of a shapefile set's records, kept in memory for the searches: a search
// reads only the records whose boxes meet its window instead of every record of the set.
#include "platform/mapobjects/ShapeStore.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <algorithm>
#include <cmath>

namespace mo::detail {

namespace {

// Boxes added since the last sort are scanned one by one; past this many (or an eighth of the
// sorted ones) they are sorted in.
constexpr size_t kMostRecentBoxes = 4096;

// Reads the shapes of records with every attribute left out, restoring the layer's own choice
// of ignored fields afterwards (other readers of the layer need whole records).
class GeometryOnly
{
public:
    explicit GeometryOnly(OGRLayer* layer) : m_layer(layer)
    {
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        CPLStringList ignored;
        for (int i = 0; i < definition->GetFieldCount(); ++i) {
            if (definition->GetFieldDefn(i)->IsIgnored())
                m_previous.AddString(definition->GetFieldDefn(i)->GetNameRef());
            ignored.AddString(definition->GetFieldDefn(i)->GetNameRef());
        }
        if (definition->IsGeometryIgnored())
            m_previous.AddString("OGR_GEOMETRY");
        if (definition->IsStyleIgnored())
            m_previous.AddString("OGR_STYLE");
        ignored.AddString("OGR_STYLE");
        layer->SetIgnoredFields(const_cast<const char**>(ignored.List()));
    }
    ~GeometryOnly() { m_layer->SetIgnoredFields(const_cast<const char**>(m_previous.List())); }
    GeometryOnly(const GeometryOnly&) = delete;
    GeometryOnly& operator=(const GeometryOnly&) = delete;

private:
    OGRLayer* m_layer;
    CPLStringList m_previous;
};

// Reads the shape of every record of fids, deleted ones included.
void VisitShapes(OGRLayer* layer, const std::vector<std::int64_t>& fids,
                 const std::function<void(std::int64_t, const OGRGeometry*)>& visit)
{
    if (fids.empty())
        return;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    const GeometryOnly geometryOnly(layer);
    for (std::int64_t fid : fids) {
        std::unique_ptr<OGRFeature> feature(layer->GetFeature(fid));
        if (feature)
            visit(fid, feature->GetGeometryRef());
    }
}

} // namespace

void ShapeStore::ReadShapes(const std::vector<std::int64_t>& fids,
                            const std::function<void(std::int64_t, const OGRGeometry*)>& visit) const
{
    std::vector<std::int64_t> live;
    live.reserve(fids.size());
    for (std::int64_t fid : fids)
        if (fid >= 0 && !IsDeleted(fid))
            live.push_back(fid);
    Settle("Update");
    VisitShapes(m_layer, live, visit);
}

namespace {

// The box of a shape; false for no shape, an empty one or one with a coordinate that is not a
// number (no window meets such a box, and it cannot be sorted).
bool BoxOf(const OGRGeometry* geometry, OGREnvelope& envelope)
{
    if (!geometry || geometry->IsEmpty())
        return false;
    geometry->getEnvelope(&envelope);
    return !std::isnan(envelope.MinX) && !std::isnan(envelope.MinY) && !std::isnan(envelope.MaxX) &&
           !std::isnan(envelope.MaxY);
}

} // namespace

void ShapeStore::UpdateBoxes() const
{
    BoxIndex& boxes = m_boxes;
    const std::int64_t count = RecordCount();
    // Records renumbered by a pack, or fewer records than the boxes cover: start again.
    if (boxes.built && (boxes.generation != Generation() || count < boxes.covered))
        ForgetBoxes();
    boxes.built = true;
    boxes.generation = Generation();
    if (boxes.covered < count) {
        std::vector<std::int64_t> fids;
        fids.reserve(static_cast<size_t>(count - boxes.covered));
        for (std::int64_t position = boxes.covered + 1; position <= count; ++position)
            if (const std::int64_t fid = FidOfPosition(position); fid >= 0)
                fids.push_back(fid);
        Settle("Update");
        VisitShapes(m_layer, fids, [&boxes](std::int64_t fid, const OGRGeometry* geometry) {
            OGREnvelope envelope;
            if (BoxOf(geometry, envelope))
                boxes.recent.push_back(RecordBox{envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY, fid});
        });
        boxes.covered = count;
    }
    if (boxes.recent.size() <= std::max(kMostRecentBoxes, boxes.sorted.size() / 8))
        return;
    // Sort the recent boxes in; of a record rewritten since its box was taken only the last
    // box is kept (the recent ones come after the sorted ones and keep their order).
    std::vector<RecordBox>& all = boxes.sorted;
    all.insert(all.end(), boxes.recent.begin(), boxes.recent.end());
    boxes.recent.clear();
    std::stable_sort(all.begin(), all.end(), [](const RecordBox& a, const RecordBox& b) { return a.fid < b.fid; });
    auto last = std::unique(all.rbegin(), all.rend(), [](const RecordBox& a, const RecordBox& b) { return a.fid == b.fid; });
    all.erase(all.begin(), last.base());
    std::sort(all.begin(), all.end(), [](const RecordBox& a, const RecordBox& b) { return a.minX < b.minX; });
    boxes.widest = 0.0;
    for (const RecordBox& box : all)
        boxes.widest = std::max(boxes.widest, box.maxX - box.minX);
}

void ShapeStore::NoteRewrittenBox(const OGRFeature& feature) const
{
    if (!m_boxes.built)
        return;
    const std::int64_t position = PositionOfFid(feature.GetFID());
    // A record past the covered ones has its box read with them.
    if (position < 1 || position > m_boxes.covered)
        return;
    OGREnvelope envelope;
    if (BoxOf(feature.GetGeometryRef(), envelope))
        m_boxes.recent.push_back(RecordBox{envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY, feature.GetFID()});
}

std::vector<std::int64_t> ShapeStore::RecordsInBox(const Rect& window) const
{
    UpdateBoxes();
    const BoxIndex& boxes = m_boxes;
    auto meets = [&window](const RecordBox& box) {
        return box.minX <= window.right && box.maxX >= window.left && box.minY <= window.top && box.maxY >= window.bottom;
    };
    std::vector<std::int64_t> fids;
    // No sorted box that starts left of the window by more than the widest box can reach it.
    auto box = std::lower_bound(boxes.sorted.begin(), boxes.sorted.end(), window.left - boxes.widest,
                                [](const RecordBox& b, double x) { return b.minX < x; });
    for (; box != boxes.sorted.end() && box->minX <= window.right; ++box)
        if (meets(*box))
            fids.push_back(box->fid);
    for (const RecordBox& recent : boxes.recent)
        if (meets(recent))
            fids.push_back(recent.fid);
    // Record order is the order of the ids.
    std::sort(fids.begin(), fids.end());
    fids.erase(std::unique(fids.begin(), fids.end()), fids.end());
    return fids;
}

} // namespace mo::detail
