// Geo dataset of the map-object engine.
#include "platform/mapobjects/GeoDataset.h"

#include "platform/mapobjects/ShapeStore.h"

namespace mo {

// Answers each query from the one ShapeStore it was given and caches none of the answers here. The
// constructor rejects a null store by throwing, and that check is what lets the other methods use
// m_store without testing it.
GeoDataset::GeoDataset(std::shared_ptr<detail::ShapeStore> store) : m_store(std::move(store))
{
    if (!m_store)
        throw Error(kErrFail, "GeoDataset: no shapefile set");
}

GeoDataset::~GeoDataset() = default;

std::string GeoDataset::Name() const { return m_store->Name(); }
std::string GeoDataset::Folder() const { return m_store->Folder(); }
long GeoDataset::ShapeType() const { return m_store->ShapeType(); }
bool GeoDataset::HasZ() const { return m_store->HasZ(); }
bool GeoDataset::HasMeasure() const { return m_store->HasM(); }
bool GeoDataset::Updatable() const { return m_store->Updatable(); }

} // namespace mo
