// CSDOInterfaceMO: the drawing-object store of a layer, converting map points into the pixels
// of the map window it draws in.
#pragma once

#include "siblings/entivel/SDOInterface.h"

/// What a map window offers the store for its conversions: its visible extent and client size,
/// refreshed when its cache is stale. The map window implements it.
class CMapPixelCache
{
public:
    virtual ~CMapPixelCache() = default;
    /// The left and top edges and the width and height of the visible map in map units, and
    /// the client width and height in pixels. False when the window cannot give them.
    virtual bool GetMapPixelCache(double& left, double& top, double& mapWidth, double& mapHeight, int& pixelWidth,
                                  int& pixelHeight) = 0;
};

/// The layer's drawing-object store. The document makes, owns and deletes it; annotation-object
/// sheets hold it without owning it. The base's window (not owned) must be a map window that
/// implements CMapPixelCache before anything is converted.
class CSDOInterfaceMO : public CSDOStructuredStorageInterface
{
public:
    CSDOInterfaceMO() = default;
    ~CSDOInterfaceMO() override = default;

    /// Converts a map point into pixels of the map window, rounding half away from zero.
    /// False (pixel untouched) without a window, or when the window's map or client size is
    /// zero.
    bool MapToPixel(SDOPt point, POINT* pixel) override;

    /// The conversion itself: (x - left) * pixelWidth / mapWidth and (top - y) * pixelHeight /
    /// mapHeight, each rounded half away from zero. False for a zero-sized map or client area.
    static bool ConvertMapToPixel(SDOPt point, double left, double top, double mapWidth, double mapHeight,
                                  int pixelWidth, int pixelHeight, POINT* pixel);
};
