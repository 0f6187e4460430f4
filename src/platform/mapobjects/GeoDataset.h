// Geo dataset of the map-object engine: one shapefile set found or created through a data
// connection.
#pragma once

#include "platform/mapobjects/MoTypes.h"

#include <memory>
#include <string>

namespace mo {

namespace detail {
class ShapeStore;
}

/// A shapefile set. Several geo datasets, layers and record sets of one set share one open
/// store, so what one of them writes the others read.
class GeoDataset
{
public:
    explicit GeoDataset(std::shared_ptr<detail::ShapeStore> store);
    ~GeoDataset();

    /// Base name of the set's files.
    std::string Name() const;
    /// Folder of the set's files.
    std::string Folder() const;
    /// 21 point, 22 line, 23 polygon (0 when the files name another kind).
    long ShapeType() const;
    bool HasZ() const;
    bool HasMeasure() const;
    /// Whether the files can be written.
    bool Updatable() const;
    /// The Boolean property 4 of a geo dataset: whether other programs may share the files
    /// while they are open. Kept for the callers that set it; the files are always opened
    /// shared here.
    bool AllowSharing() const { return m_allowSharing; }
    void SetAllowSharing(bool allow) { m_allowSharing = allow; }

    const std::shared_ptr<detail::ShapeStore>& Store() const { return m_store; }

private:
    std::shared_ptr<detail::ShapeStore> m_store;
    bool m_allowSharing = true;
};

} // namespace mo
