// Records made from entities: kept apart from the reader and writer of sets, which do not
// need the entity library.
#include "formats/ShapeFile.h"

#include "formats/TableDescList.h"
#include "formats/XYZMShape.h"
#include "formats/FaultKindValue.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/Node.h"
#include "siblings/entivel/TableXchg.h"

#include <utility>

bool CShapeFile::WriteEntity(const CEntity& entity, const CTableXchg* row, bool fault)
{
    // A point record takes the measure field only; the fault encoding is for lines and polygons.
    const bool faultNodes = fault && m_nGeoCode != 21;
    auto measureOf = [&](const CNode& node) {
        const CTableXchg* values = node.GetTableXchg();
        if (faultNodes)
            return FaultNodeMeasure(node);
        double value = 0.0;
        if (values && !m_strMeasureField.IsEmpty())
            values->GetFieldData(m_strMeasureField, value);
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
        if (m_nGeoCode == 21)
            break;
    }
    if (shape.empty())
        return true;
    if (!EnsureCreated())
        return false;
    if (!m_pShp || !m_pShx || m_bReadOnly)
        return Fail("the shapefile set " + m_strName + " is not open for writing");
    if (!row)
        return AppendShape(shape, nullptr, m_nGeoCode == 23);
    const CTableXchgValues values(*row);
    return AppendShape(shape, &values, m_nGeoCode == 23);
}
