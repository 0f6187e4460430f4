// Map layer of the map-object engine: a geo dataset with its searches, extent and index.
#pragma once

#include "platform/mapobjects/GeoDataset.h"
#include "platform/mapobjects/MoGeometry.h"
#include "platform/mapobjects/Recordset.h"

#include <memory>
#include <optional>
#include <string>

namespace mo {

/// A layer over a geo dataset. Searches take attribute expressions in the SQL where-clause
/// form ("RenderId = 5", "f < -99999 OR f > -99999", "Name = 'x' AND n >= 2"); an empty
/// expression takes every record. When a filter shape is set, every record set of the layer
/// (Records and the searches) holds only records that meet the filter shape by the filter
/// operator.
class MapLayer
{
public:
    /// The layer's name: the set's name unless set otherwise.
    std::string Name() const;
    void SetName(const std::string& name) { m_name = name; }
    /// Free text kept with the layer (the library keeps the data folder here).
    const std::string& Tag() const { return m_tag; }
    void SetTag(const std::string& tag) { m_tag = tag; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }

    std::shared_ptr<GeoDataset> GetGeoDataset() const { return m_geoDataset; }
    void SetGeoDataset(std::shared_ptr<GeoDataset> geoDataset) { m_geoDataset = std::move(geoDataset); }
    /// Whether the layer has a geo dataset whose shapes it can use.
    bool Valid() const;
    /// Shape type of the set (0 without one).
    long ShapeType() const;
    /// Bounding rectangle of the records; throws when the layer is not valid.
    Rect Extent() const;

    /// Every record (limited by the filter).
    std::shared_ptr<Recordset> Records() const;
    /// Records whose attributes meet the expression; throws for an expression that does
    /// not parse.
    std::shared_ptr<Recordset> SearchExpression(const std::string& expression) const;
    /// Records within a distance of a shape that meet the expression.
    std::shared_ptr<Recordset> SearchByDistance(const Shape& shape, double distance, const std::string& expression) const;
    /// Records in the relation of a search method to a shape that meet the expression.
    std::shared_ptr<Recordset> SearchShape(const Shape& shape, long method, const std::string& expression) const;

    /// Builds the spatial index; unless forced an existing index is kept. True when the set
    /// has an index afterwards.
    bool BuildIndex(bool force);

    // --- Filter -----------------------------------------------------------
    const std::optional<Shape>& FilterShape() const { return m_filterShape; }
    void SetFilterShape(std::optional<Shape> shape) { m_filterShape = std::move(shape); }
    long FilterOperator() const { return m_filterOperator; }
    void SetFilterOperator(long method) { m_filterOperator = method; }
    const std::string& FilterExpression() const { return m_filterExpression; }
    void SetFilterExpression(const std::string& expression) { m_filterExpression = expression; }
    /// The long property 21 that callers set beside the filter shape; kept, not interpreted.
    long FilterMode() const { return m_filterMode; }
    void SetFilterMode(long mode) { m_filterMode = mode; }

private:
    std::shared_ptr<detail::ShapeStore> RequireStore(const char* operation) const;
    std::shared_ptr<Recordset> Select(const char* operation, const std::string& expression, const Shape* shape,
                                      long method, double distance) const;

    std::string m_name;
    std::string m_tag;
    bool m_visible = true;
    std::shared_ptr<GeoDataset> m_geoDataset;
    std::optional<Shape> m_filterShape;
    long m_filterOperator = moEdgeTouchOrAreaIntersect;
    std::string m_filterExpression;
    long m_filterMode = 0;
};

} // namespace mo
