#include "formats/ShapeDataInterface.h"

#include "formats/XYZMShape.h"

bool CShapeDataInterface::GetPoint(const char* xFieldName, const char* yFieldName, CXYZMPt& point)
{
    GetDouble(xFieldName, &point.x);
    const bool result = GetDouble(yFieldName, &point.y);
    point.z = 0.0;
    point.m = 0.0;
    return result;
}

bool CShapeDataInterface::SetPoint(const char* xFieldName, const char* yFieldName, const CXYZMPt& point)
{
    SetDouble(xFieldName, &point.x);
    return SetDouble(yFieldName, &point.y);
}
