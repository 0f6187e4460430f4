/*
 * Flattens a map-object shape into plain vectors of x, y pairs that the layer exporters can walk
 * without touching the object again. The caller's buffers are reused, so their old contents stay
 * behind the valid count.
 */
#include "formats/LayerExportShapes.h"

#include "formats/GeoCode.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "sheets/MoPointsExt.h"
#include "sheets/MoShapeExt.h"

bool ReadExportShape(IDispatch* shape, ExportShapeParts& parts)
{
    // Reset before any test, so a refused shape leaves no parts of the previous record showing as
    // valid.
    parts.count = 0;
    parts.type = 0;
    if (!shape)
        return false;
    const long type = CMoShapeExt::GetShapeType(shape);
    auto next = [&parts]() -> std::vector<double>& {
        // The outer vector only grows, and clear keeps each part's capacity. Growing may move the
        // parts, so a returned reference holds only until the next call.
        if (parts.parts.size() <= parts.count)
            parts.parts.emplace_back();
        std::vector<double>& part = parts.parts[parts.count++];
        part.clear();
        return part;
    };
    if (type == GeoCode::kPoint) {
        CMoPoint point(shape, FALSE);
        double x = 0, y = 0, z = 0, m = 0;
        point.GetXYZM(&x, &y, &z, &m);
        std::vector<double>& part = next();
        part.push_back(x);
        part.push_back(y);
        parts.type = GeoCode::kPoint;
        return true;
    }
    if (type != GeoCode::kLine && type != GeoCode::kPolygon)
        return false;
    parts.type = static_cast<int>(type);
    CMoLine figure(shape, FALSE);
    CMoParts shapeParts(figure.GetParts(), TRUE);
    // A shape without a parts object still succeeds, with a count of 0.
    const long partCount = shapeParts.m_lpDispatch ? shapeParts.GetCount() : 0;
    for (long p = 0; p < partCount; ++p) {
        CMoPointsExt points;
        points.Attach(shapeParts.Item(COleVariant(p)));
        const long n = points.GetCount();
        std::vector<double>& part = next();
        part.resize(static_cast<std::size_t>(n) * 2);
        for (long k = 0; k < n; ++k) {
            part[2 * k] = points.m_pX[k];
            part[2 * k + 1] = points.m_pY[k];
        }
    }
    return true;
}
