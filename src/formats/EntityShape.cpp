/*
 * Copies an entity's nodes, part by part and in order, into a shape of x, y, z and m points. One
 * lambda chooses where each m comes from, the fault measure or a field of the node's row.
 */
#include "formats/EntityShape.h"

#include "formats/FaultKindValue.h"
#include "formats/GeoCode.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/Node.h"
#include "siblings/entivel/TableXchg.h"

#include <utility>

CXYZMShape EntityShape(const CEntity& entity, int geoCode, const CString& measureField, bool fault)
{
    // A point record takes the measure field only; the fault encoding is for lines and polygons.
    const bool point = geoCode == GeoCode::kPoint;
    const bool faultNodes = fault && !point;
    auto measureOf = [&](const CNode& node) {
        if (faultNodes)
            return FaultNodeMeasure(node);
        double value = 0.0;
        if (const CTableXchg* row = node.GetTableXchg(); row && !measureField.IsEmpty())
            row->GetFieldData(measureField, value);
        return value;
    };
    const CNodes& nodes = entity.GetNodes();
    CXYZMShape shape;
    for (int part = 0; part < nodes.PartCount(); ++part)
    {
        const int count = nodes.NodeCount(part);
        if (count == 0)
            continue;
        CXYZMPts points;
        points.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const CNode* node = nodes.Item(i, part);
            points.emplace_back(node->GetX(), node->GetY(), node->GetZ(), measureOf(*node));
        }
        shape.push_back(std::move(points));
        // Empty parts have skipped this test, so the loop ends after the first part added: with
        // parts of 0, 3 and 2 nodes, a point shape gets the 3.
        if (point)
            break;
    }
    return shape;
}
