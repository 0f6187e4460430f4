// Drawing of map layers, image layers and shapes for the map control (folder-private).
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/com/Unknown.h"
#include "platform/mapobjects/MoGeometry.h"

#include <string>

namespace mo::draw {

/// Map to device pixels: px = (x - left) * scale + offsetX, py = (top - y) * scale + offsetY.
struct ViewTransform
{
    double left = 0.0;
    double top = 0.0;
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    /// The visible map rectangle.
    Rect visible;

    double X(double x) const { return (x - left) * scale + offsetX; }
    double Y(double y) const { return (top - y) * scale + offsetY; }
};

/// Draws a "MapObjects2.MapLayer" with its renderer, reading only the features that meet the
/// visible rectangle; false with error set when the layer's files cannot be read.
bool DrawMapLayer(CDC& dc, IDispatch* layer, const ViewTransform& view, std::string& error);
/// Draws a "MapObjects2.ImageLayer"; false with error set when its file cannot be read.
bool DrawImageLayer(CDC& dc, IDispatch* layer, const ViewTransform& view, std::string& error);
/// Draws one shape with a symbol object ("MapObjects2.Symbol"; null: the default symbol).
void DrawShape(CDC& dc, const Shape& shape, IDispatch* symbol, const ViewTransform& view);

} // namespace mo::draw
