// Creation of the map-object automation objects by ProgID.
#include "platform/mapobjects/MoObjectFactory.h"

#include "platform/com/ClassRegistry.h"
#include "platform/mapobjects/MoDataObjects.h"
#include "platform/mapobjects/MoImageLayer.h"
#include "platform/mapobjects/MoRendererObjects.h"
#include "platform/mapobjects/MoShapeObjects.h"

#include <mutex>

namespace mo {

// Makes map-object automation objects by name in two ways: directly through CreateMapObject, or
// through the process's class registry after RegisterMapObjects has run. Registration walks the
// name list and stores for each name a function that calls CreateMapObject again, so both ways end
// in the same chain of comparisons. A name therefore has to be in the list and also be handled by
// CreateMapObject or by the property holders' Create.
const std::vector<std::string>& MapObjectProgIds()
{
    static const std::vector<std::string> ids = {
        "MapObjects2.DataConnection", "MapObjects2.MapLayer",         "MapObjects2.TableDesc",
        "MapObjects2.Rectangle",      "MapObjects2.Point",            "MapObjects2.Points",
        "MapObjects2.Line",           "MapObjects2.Polygon",          "MapObjects2.GroupRenderer",
        "MapObjects2.ValueMapRenderer", "MapObjects2.LabelRenderer",  "MapObjects2.ClassBreaksRenderer",
        "MapObjects2.Symbol",         "MapObjects2.TextSymbol",     "MapObjects2.ImageLayer"};
    return ids;
}

IDispatch* CreateMapObject(const std::string& progId)
{
    if (progId == "MapObjects2.DataConnection")
        return new CMoDataConnectionObject();
    if (progId == "MapObjects2.MapLayer")
        return new CMoMapLayerObject();
    if (progId == "MapObjects2.TableDesc")
        return new CMoTableDescObject();
    if (progId == "MapObjects2.Rectangle")
        return new CMoRectangleObject();
    if (progId == "MapObjects2.Point")
        return new CMoPointObject();
    if (progId == "MapObjects2.Points")
        return new CMoPointsObject();
    if (progId == "MapObjects2.Line")
        return new CMoLineObject();
    if (progId == "MapObjects2.Polygon")
        return new CMoPolygonObject();
    if (progId == "MapObjects2.ImageLayer")
        return new CMoImageLayerObject();
    if (progId == "MapObjects2.GroupRenderer")
        return new CMoGroupRendererObject();
    // ValueMapRenderer, LabelRenderer, ClassBreaksRenderer, Symbol and TextSymbol are made here; a
    // name unknown there too comes back as null.
    return CMoPropertyBagObject::Create(progId);
}

void RegisterMapObjects()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The lambda captures progId by value, since the stored function is called after this loop
        // has ended.
        for (const std::string& progId : MapObjectProgIds())
            RegisterProgID(progId.c_str(), std::function<IUnknown*()>([progId]() -> IUnknown* { return CreateMapObject(progId); }));
    });
}


} // namespace mo
