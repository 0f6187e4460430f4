// A map-object shape of a known shape type.
#include "sheets/MoShapeExt.h"

#include "formats/GeoCode.h"
#include "platform/mapobjects/MoObjectFactory.h"

namespace {

// Reads a dispatch property into a new reference.
LPDISPATCH GetObjectProperty(LPDISPATCH object, DISPID dispid)
{
    // FALSE makes the driver borrow the object, so the caller's reference survives; the result is
    // a reference the caller must release.
    COleDispatchDriver driver(object, FALSE);
    LPDISPATCH result = nullptr;
    driver.GetProperty(dispid, VT_DISPATCH, &result);
    return result;
}

} // namespace

CMoShapeExt::CMoShapeExt()
{
    Init();
}

CMoShapeExt::~CMoShapeExt()
{
    ReleaseDispatch();
    Release();
}

void CMoShapeExt::Init()
{
    (void)m_pShape.release();
    m_shapeType = -1;
}

BOOL CMoShapeExt::Create(int shapeType, bool createObject)
{
    mo::RegisterMapObjects();
    // The code is stored before the switch, so one without a wrapper is remembered too: 25 with
    // createObject false returns TRUE and leaves type 25 with a null wrapper.
    m_shapeType = shapeType;
    const char* progId = nullptr;
    switch (shapeType) {
    case GeoCode::kPoint: m_pShape = std::make_unique<CMoPoint>(); progId = "MapObjects2.Point"; break;
    case GeoCode::kLine: m_pShape = std::make_unique<CMoLine>(); progId = "MapObjects2.Line"; break;
    case GeoCode::kPolygon: m_pShape = std::make_unique<CMoPolygon>(); progId = "MapObjects2.Polygon"; break;
    default: return createObject ? FALSE : TRUE;
    }
    if (createObject) {
        m_pShape->CreateDispatch(progId);
        if (!m_pShape->m_lpDispatch) {
            // Only the wrapper goes; m_shapeType keeps the requested code.
            Release();
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CMoShapeExt::Attach(LPDISPATCH shape, BOOL autoRelease)
{
    // An existing wrapper is reused without comparing types, so the caller must attach a shape of
    // the type it was created for. A null shape on an empty holder has type 0 and fails in Create.
    if (!m_pShape && !Create(static_cast<int>(GetShapeType(shape)), true))
        return FALSE;
    if (!m_pShape)
        return FALSE;
    m_pShape->AttachDispatch(shape, autoRelease);
    return TRUE;
}

long CMoShapeExt::GetShapeType(LPDISPATCH shape)
{
    if (!shape)
        return 0;
    // GetIDsOfNames takes non-const text, hence the local copy of the name.
    std::u16string name = u"ShapeType";
    LPOLESTR names[] = {name.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(shape->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid)))
        return 0;
    COleDispatchDriver driver(shape, FALSE);
    long type = 0;
    driver.GetProperty(dispid, VT_I4, &type);
    return type;
}

LPDISPATCH CMoShapeExt::GetDispatch() const
{
    return m_pShape ? m_pShape->m_lpDispatch : nullptr;
}

void CMoShapeExt::ReleaseDispatch()
{
    if (m_pShape)
        m_pShape->ReleaseDispatch();
}

void CMoShapeExt::Release()
{
    m_pShape.reset();
}

CMoPoint* CMoShapeExt::GetPoint() const
{
    if (m_shapeType != GeoCode::kPoint || !GetDispatch())
        return nullptr;
    // The new wrapper releases a reference when it is deleted, so it needs one besides that of
    // m_pShape.
    GetDispatch()->AddRef();
    return new CMoPoint(GetDispatch(), TRUE);
}

CMoParts* CMoShapeExt::GetParts() const
{
    if ((m_shapeType != GeoCode::kLine && m_shapeType != GeoCode::kPolygon) || !GetDispatch())
        return nullptr;
    return new CMoParts(GetObjectProperty(GetDispatch(), 2), TRUE);
}

bool CMoShapeExt::GetReferencePoint(double& x, double& y) const
{
    LPDISPATCH shape = GetDispatch();
    if (!shape)
        return false;
    CMoPoint point;
    switch (m_shapeType) {
    case GeoCode::kPoint:
        // The local point releases its reference at the end of the function; without this AddRef
        // it would use up the holder's.
        shape->AddRef();
        point.AttachDispatch(shape, TRUE);
        break;
    case GeoCode::kLine: {
        CMoParts parts(GetObjectProperty(shape, 2), TRUE);
        COleVariant zero(0L, VT_I4);
        // The same zero index picks the first part and then the first point in it.
        CMoPoints points(parts.Item(zero), TRUE);
        point.AttachDispatch(points.Item(zero), TRUE);
        break;
    }
    case GeoCode::kPolygon: point.AttachDispatch(GetObjectProperty(shape, 3), TRUE); break;
    case GeoCode::kRectangle: point.AttachDispatch(GetObjectProperty(shape, 7), TRUE); break;
    default: return false;
    }
    // GetXYZM delivers four values at once; z and m are dropped.
    double z = 0.0, m = 0.0;
    point.GetXYZM(&x, &y, &z, &m);
    return true;
}

bool GetShapeExtent(LPDISPATCH shape, COleDispatchDriver& extent, int shapeType)
{
    DISPID dispid = 0;
    switch (shapeType) {
    case GeoCode::kLine:
    case GeoCode::kPolygon: dispid = 1; break;
    case GeoCode::kRectangle: dispid = 24; break;
    default: return false;
    }
    if (!shape)
        return false;
    COleDispatchDriver holder(shape, TRUE);
    // The holder releases once on leaving, even when the property call throws, so the caller's
    // reference count ends unchanged.
    shape->AddRef();   // the holder's own reference while it works
    extent.AttachDispatch(GetObjectProperty(shape, dispid), TRUE);
    return true;
}
