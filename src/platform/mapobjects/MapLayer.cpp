// Map layer of the map-object engine.
#include "platform/mapobjects/MapLayer.h"

#include "platform/mapobjects/OgrShapes.h"
#include "platform/mapobjects/ShapeStore.h"

#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mo {

// Answers searches over a geo dataset by turning them into lists of record ids. Apart from an
// unfiltered request for the records, each search goes through Select, which compiles the
// where-clauses, narrows the records by bounding box and then tests the exact relation. The
// layer's filter shape, operator and expression are read at the time of each search, so a later
// change does not alter a recordset's id list already made.
std::string MapLayer::Name() const
{
    // Setting an empty name brings the dataset's own name back.
    if (!m_name.empty() || !m_geoDataset)
        return m_name;
    return m_geoDataset->Name();
}

bool MapLayer::Valid() const
{
    return m_geoDataset && m_geoDataset->ShapeType() != moShapeTypeNull;
}

long MapLayer::ShapeType() const
{
    return m_geoDataset ? m_geoDataset->ShapeType() : 0;
}

// Gate for the methods that need records: it throws with the caller's operation name in the
// message, so none of them has to test for a missing dataset or a null shape type.
std::shared_ptr<detail::ShapeStore> MapLayer::RequireStore(const char* operation) const
{
    if (!Valid())
        throw Error(kErrFail, std::string(operation) + ": the layer has no valid geo dataset");
    return m_geoDataset->Store();
}

Rect MapLayer::Extent() const
{
    return RequireStore("Extent")->Extent();
}

std::shared_ptr<Recordset> MapLayer::Records() const
{
    auto store = RequireStore("Records");
    // Without a filter no id list is built; nullopt stands for the whole store, while Select
    // passes an explicit list.
    if (!m_filterShape && m_filterExpression.empty())
        return std::make_shared<Recordset>(store, std::nullopt);
    return Select("Records", std::string(), nullptr, 0, 0.0);
}

std::shared_ptr<Recordset> MapLayer::SearchExpression(const std::string& expression) const
{
    return Select("SearchExpression", expression, nullptr, 0, 0.0);
}

std::shared_ptr<Recordset> MapLayer::SearchByDistance(const Shape& shape, double distance, const std::string& expression) const
{
    if (distance < 0.0)
        throw Error(kErrInvalidArg, "SearchByDistance: negative distance");
    // The negative method tells Select to test by distance instead of by a relation.
    return Select("SearchByDistance", expression, &shape, -1, distance);
}

std::shared_ptr<Recordset> MapLayer::SearchShape(const Shape& shape, long method, const std::string& expression) const
{
    if (method < moExtentOverlap || method > moIdentical)
        throw Error(kErrInvalidArg, "SearchShape: unknown search method " + std::to_string(method));
    return Select("SearchShape", expression, &shape, method, 0.0);
}

namespace {

// One compiled where-clause; an empty text accepts everything.
class Query
{
public:
    Query(OGRLayer* layer, const std::string& text, const char* operation)
    {
        if (text.empty())
            return;
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        // Clears any earlier message, so that the text appended to the exception comes from this
        // compile.
        CPLErrorReset();
        m_query = std::make_unique<OGRFeatureQuery>();
        if (m_query->Compile(layer, text.c_str()) != OGRERR_NONE)
            throw Error(kErrInvalidArg, std::string(operation) + ": the expression \"" + text +
                                            "\" is not valid: " + CPLGetLastErrorMsg());
    }
    bool Accepts(OGRFeature& feature) const { return !m_query || m_query->Evaluate(&feature); }
    bool Empty() const { return !m_query; }

private:
    std::unique_ptr<OGRFeatureQuery> m_query;
};

} // namespace

std::shared_ptr<Recordset> MapLayer::Select(const char* operation, const std::string& expression, const Shape* shape,
                                            long method, double distance) const
{
    auto store = RequireStore(operation);
    OGRLayer* layer = store->Layer();
    // Both clauses are compiled before any record is read, so a bad expression throws even when no
    // record would be a candidate.
    const Query query(layer, expression, operation);
    const Query filterQuery(layer, m_filterExpression, operation);

    // Candidates by bounding box first; the exact relation is tested on each candidate.
    std::optional<Rect> window;
    std::unique_ptr<OGRGeometry> searchGeometry;
    if (shape) {
        if (shape->IsEmpty())
            throw Error(kErrInvalidArg, std::string(operation) + ": the search shape has no vertex");
        Rect box = shape->GetRect();
        // A point at (10, 20) with distance 5 gives left 5, right 15, bottom 15 and top 25.
        if (method < 0) {
            box.left -= distance;
            box.right += distance;
            box.bottom -= distance;
            box.top += distance;
        }
        window = box;
        searchGeometry = detail::ToOgr(*shape, false, false);
    }
    std::unique_ptr<OGRGeometry> filterGeometry;
    // A filter shape without vertices counts as no filter.
    if (m_filterShape && !m_filterShape->IsEmpty())
        filterGeometry = detail::ToOgr(*m_filterShape, false, false);

    // Only records whose boxes meet the search window and the filter shape's box can meet
    // the shapes (every search method and filter operator asks for that). The window is
    // widened by a hair so that no rounding of a box's corner can keep a record out.
    std::optional<Rect> candidateWindow = window;
    if (filterGeometry) {
        const Rect filterBox = m_filterShape->GetRect();
        if (!candidateWindow) {
            candidateWindow = filterBox;
        } else {
            // Keeps the common part of both boxes: x ranges 0 to 10 and 8 to 20 leave 8 to 10.
            candidateWindow->left = std::max(candidateWindow->left, filterBox.left);
            candidateWindow->right = std::min(candidateWindow->right, filterBox.right);
            candidateWindow->bottom = std::max(candidateWindow->bottom, filterBox.bottom);
            candidateWindow->top = std::min(candidateWindow->top, filterBox.top);
        }
    }
    std::vector<std::int64_t> candidates;
    if (candidateWindow) {
        const Rect& box = *candidateWindow;
        // The slack grows with the largest coordinate, as rounding errors do: 500000 gives 0.0005.
        // The floor of 1.0 keeps it above zero for a box at the origin.
        const double slack = 1e-9 * std::max({1.0, std::fabs(box.left), std::fabs(box.right), std::fabs(box.top),
                                              std::fabs(box.bottom)});
        Rect widened = box;
        widened.left -= slack;
        widened.right += slack;
        widened.bottom -= slack;
        widened.top += slack;
        candidates = store->RecordsInBox(widened);
    } else {
        const std::int64_t count = store->RecordCount();
        candidates.reserve(static_cast<size_t>(count));
        // Positions count from 1 and are translated to record ids, which the reads below expect.
        for (std::int64_t position = 1; position <= count; ++position)
            candidates.push_back(store->FidOfPosition(position));
    }

    // A record without geometry fails as soon as either shape takes part, and passes when neither
    // does.
    auto meetsShapes = [&](const OGRGeometry* geometry) {
        if (filterGeometry) {
            if (!geometry)
                return false;
            const Shape recordShape = detail::FromOgr(geometry, store->ShapeType());
            if (!recordShape.Relates(*m_filterShape, m_filterOperator))
                return false;
        }
        if (searchGeometry) {
            if (!geometry)
                return false;
            OGREnvelope envelope;
            geometry->getEnvelope(&envelope);
            const Rect box{envelope.MinX, envelope.MaxY, envelope.MaxX, envelope.MinY};
            // The box test spares the costlier distance computation; a record at exactly the given
            // distance is accepted.
            if (method < 0)
                return box.Intersects(*window) && !(geometry->Distance(searchGeometry.get()) > distance);
            // This window is the one before widening. The two containing methods skip the test and
            // leave the decision to Relates.
            if (method != moContaining && method != moContainingNoEdgeTouch && !box.Intersects(*window))
                return false;
            const Shape recordShape = detail::FromOgr(geometry, store->ShapeType());
            // The record is the left operand and the search shape the argument; swapping them
            // would reverse containment.
            if (!recordShape.Relates(*shape, method))
                return false;
        }
        return true;
    };

    std::vector<std::int64_t> selected;
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    if (query.Empty() && filterQuery.Empty()) {
        // No attribute is needed: the shapes alone are read.
        store->ReadShapes(candidates, [&](std::int64_t fid, const OGRGeometry* geometry) {
            if (meetsShapes(geometry))
                selected.push_back(fid);
        });
    } else {
        for (const std::int64_t fid : candidates) {
            auto feature = store->Read(fid);
            // Attributes are tested before the shape, so rejected records cost no geometry
            // conversion. A record that cannot be read is left out without an error.
            if (feature && query.Accepts(*feature) && filterQuery.Accepts(*feature) &&
                meetsShapes(feature->GetGeometryRef()))
                selected.push_back(fid);
        }
    }
    // An empty list here means that nothing matched, unlike the nullopt in Records.
    return std::make_shared<Recordset>(store, std::move(selected));
}

bool MapLayer::BuildIndex(bool force)
{
    return RequireStore("BuildIndex")->BuildIndex(force);
}

} // namespace mo
