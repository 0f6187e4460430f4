// Records made from entities: kept apart from the reader and writer of sets, which do not
// need the entity library.
#include "formats/ShapeFile.h"

#include "formats/EntityShape.h"
#include "formats/GeoCode.h"
#include "formats/TableDescList.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/TableXchg.h"

bool CShapeFile::WriteEntity(const CEntity& entity, const CTableXchg* row, bool fault)
{
    CXYZMShape shape = EntityShape(entity, m_nGeoCode, m_strMeasureField, fault);
    if (shape.empty())
        return true;
    if (!EnsureCreated())
        return false;
    if (!m_pShp || !m_pShx || m_bReadOnly)
        return Fail("the shapefile set " + m_strName + " is not open for writing");
    if (!row)
        return AppendShape(shape, nullptr, m_nGeoCode == GeoCode::kPolygon);
    const CTableXchgValues values(*row);
    return AppendShape(shape, &values, m_nGeoCode == GeoCode::kPolygon);
}
