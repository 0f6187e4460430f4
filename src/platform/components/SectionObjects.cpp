/*
 * Reads geological-style section features from a vector file through GDAL and offers them to
 * callers as read-only automation objects. ReadSectionItems turns the first layer's features into
 * plain records; CreateSectionCollection then takes such records over. From the collection a
 * caller steps down to an item, its shape and single points, each made anew when asked for.
 * Collection, items and shapes share the same immutable record by reference count, so an object
 * stays usable after the one it came from is released.
 */
#include "platform/components/SectionObjects.h"

#include "platform/mapobjects/MoDispatchObject.h"

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <memory>
#include <strings.h>

namespace sectrix {

namespace {

using mo::Args;
using mo::InvokeFailure;
using mo::MemberName;

using Item = std::shared_ptr<const SectionItem>;

// Holds its own copy of the two coordinates and therefore depends on no record.
class CSectionPoint final : public mo::CMoDispatchObject
{
public:
    CSectionPoint(double x, double y) : CMoDispatchObject(false), m_x(x), m_y(y) {}
    const char* ClassName() const override { return "SectionPoint"; }

protected:
    const std::vector<MemberName>& Names() const override
    {
        static const std::vector<MemberName> names = {{"X", DISPID_POINT_X}, {"Y", DISPID_POINT_Y}};
        return names;
    }
    void Call(DISPID dispid, WORD flags, const Args&, VARIANT* result) override
    {
        if (!IsGet(flags))
            NoMember();
        if (dispid == DISPID_POINT_X)
            mo::ReturnDouble(result, m_x);
        else if (dispid == DISPID_POINT_Y)
            mo::ReturnDouble(result, m_y);
        else
            NoMember();
    }

private:
    double m_x;
    double m_y;
};

// A view of a record's geometry as numbered parts. Parts and points both count from 0, and the
// part may be left out, which means part 0.
class CSectionShape final : public mo::CMoDispatchObject
{
public:
    explicit CSectionShape(Item item) : m_item(std::move(item)) {}
    const char* ClassName() const override { return "SectionShape"; }

protected:
    const std::vector<MemberName>& Names() const override
    {
        static const std::vector<MemberName> names = {{"PointCount", DISPID_SHAPE_COUNT},
                                                      {"Point", DISPID_SHAPE_POINT}};
        return names;
    }
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override
    {
        if (!IsGet(flags))
            NoMember();
        if (dispid == DISPID_SHAPE_COUNT) {
            args.Expect(0, 1);
            const auto* part = Part(args.Has(0) ? args.Long(0) : 0);
            // A part that does not exist has 0 points, so a caller can find the end of the parts
            // by counting; asking for a point of it fails with DISP_E_BADINDEX instead.
            mo::ReturnLong(result, part ? static_cast<long>(part->size()) : 0);
        } else if (dispid == DISPID_SHAPE_POINT) {
            args.Expect(1, 2);
            const long index = args.Long(0);
            const auto* part = Part(args.Has(1) ? args.Long(1) : 0);
            if (!part || index < 0 || index >= static_cast<long>(part->size()))
                throw InvokeFailure{DISP_E_BADINDEX, 0};
            const auto& [x, y] = (*part)[static_cast<size_t>(index)];
            mo::ReturnNewObject(result, new CSectionPoint(x, y));
        } else {
            NoMember();
        }
    }

private:
    // Null for a number outside the parts, including part 0 of a record without geometry. The
    // pointer leads into the record, which m_item keeps alive.
    const std::vector<std::pair<double, double>>* Part(long part) const
    {
        if (part < 0 || part >= static_cast<long>(m_item->parts.size()))
            return nullptr;
        return &m_item->parts[static_cast<size_t>(part)];
    }
    Item m_item;
};

class CSectionItem final : public mo::CMoDispatchObject
{
public:
    explicit CSectionItem(Item item) : m_item(std::move(item)) {}
    const char* ClassName() const override { return "SectionItem"; }

protected:
    const std::vector<MemberName>& Names() const override
    {
        static const std::vector<MemberName> names = {
            {"Type", DISPID_ITEM_TYPE}, {"Shape", DISPID_ITEM_SHAPE}, {"Attribute", DISPID_ITEM_ATTRIBUTE}};
        return names;
    }
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override
    {
        if (!IsGet(flags))
            NoMember();
        switch (dispid) {
        case DISPID_ITEM_TYPE:
            mo::ReturnLong(result, m_item->type);
            return;
        case DISPID_ITEM_SHAPE:
            // The shape shares the whole record, so no coordinates are copied.
            mo::ReturnNewObject(result, new CSectionShape(m_item));
            return;
        case DISPID_ITEM_ATTRIBUTE: {
            // Attribute takes a name and a variant by reference: the value goes into the variant,
            // and the answer says whether the name was found.
            args.Expect(2, 2);
            const std::string name = args.Text(0);
            const COleVariant* found = nullptr;
            // Names match without regard to case. The loop runs to the end, so among names that
            // differ only in case the last one visited counts.
            for (const auto& [key, value] : m_item->attributes)
                if (strcasecmp(key.c_str(), name.c_str()) == 0)
                    found = &value;
            VARIANT& out = args.Raw(1);
            // The value can only be handed back through a reference to a variant, so another kind
            // of second argument is refused before anything is written.
            if (out.vt != (VT_BYREF | VT_VARIANT) || !out.pvarVal)
                throw InvokeFailure{DISP_E_TYPEMISMATCH, 1};
            // Frees what the caller's variant held and leaves it empty when the name is unknown,
            // so no old value can pass for the attribute.
            VariantClear(out.pvarVal);
            if (found)
                VariantCopy(out.pvarVal, found);
            mo::ReturnBool(result, found != nullptr);
            return;
        }
        default:
            NoMember();
        }
    }

private:
    Item m_item;
};

class CSectionCollection final : public mo::CMoDispatchObject
{
public:
    explicit CSectionCollection(std::vector<SectionItem> items)
    {
        // Each record gets its own reference count, so an item taken from the collection keeps
        // just its own record alive and not all of them.
        for (SectionItem& item : items)
            m_items.push_back(std::make_shared<const SectionItem>(std::move(item)));
    }
    const char* ClassName() const override { return "Sections"; }

protected:
    const std::vector<MemberName>& Names() const override
    {
        static const std::vector<MemberName> names = {{"Count", DISPID_SECTIONS_COUNT}, {"Item", DISPID_SECTIONS_ITEM}};
        return names;
    }
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override
    {
        if (!IsGet(flags))
            NoMember();
        if (dispid == DISPID_SECTIONS_COUNT) {
            mo::ReturnLong(result, static_cast<long>(m_items.size()));
        } else if (dispid == DISPID_SECTIONS_ITEM) {
            args.Expect(1, 1);
            const long index = args.Long(0);
            if (index < 0 || index >= static_cast<long>(m_items.size()))
                throw InvokeFailure{DISP_E_BADINDEX, 0};
            // Two reads of the same index give two objects over one record, so callers cannot
            // compare items by pointer.
            mo::ReturnNewObject(result, new CSectionItem(m_items[static_cast<size_t>(index)]));
        } else {
            NoMember();
        }
    }

private:
    std::vector<Item> m_items;
};

// "2400-200" or a number; 0 when the text is neither.
long ParseType(const char* text)
{
    char* end = nullptr;
    const long major = std::strtol(text, &end, 10);
    // strtol leaves end at the start when it finds no digits, which tells "abc" from a real
    // number. The text "0" also gives 0 and so counts as no type.
    if (end == text)
        return 0;
    if (*end == '-') {
        const char* minorText = end + 1;
        const long minor = std::strtol(minorText, &end, 10);
        // The second number needs at least one digit and nothing after it: "2400-" and "2400-200x"
        // both give 0.
        if (end == minorText || *end)
            return 0;
        // The first number goes above the low 16 bits and the second into them: "2400-200" gives
        // 2400 * 65536 + 200 = 157286600.
        return (major << 16) | (minor & 0xFFFF);
    }
    return *end ? 0 : major;
}

// Adds a geometry's points to the item as parts, calling itself for collections: a multipolygon of
// two polygons gives two parts. A missing geometry adds none, an empty one a part without points.
void AddGeometry(OGRGeometryH geometry, SectionItem& item)
{
    if (!geometry)
        return;
    const int children = OGR_G_GetGeometryCount(geometry);
    // A polygon also has children, its rings, but must not be split here, or its holes would
    // become parts of their own. wkbFlatten drops the Z and M variants, so a 3D polygon is
    // recognised too.
    if (children > 0 && wkbFlatten(OGR_G_GetGeometryType(geometry)) != wkbPolygon) {
        for (int i = 0; i < children; ++i)
            AddGeometry(OGR_G_GetGeometryRef(geometry, i), item);
        return;
    }
    if (children > 0) // a polygon: its outer ring
        geometry = OGR_G_GetGeometryRef(geometry, 0);
    std::vector<std::pair<double, double>> part;
    for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
        part.emplace_back(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i));
    item.parts.push_back(std::move(part));
}

} // namespace

IDispatch* CreateSectionCollection(std::vector<SectionItem> items)
{
    return new CSectionCollection(std::move(items));
}

// Reads all features or none: on false, items is empty and error holds the reason. The coordinate
// system is read before the features, so system may be filled even when a feature then makes the
// call fail.
bool ReadSectionItems(const char* path, std::vector<SectionItem>& items, CString& error, std::string* system)
{
    items.clear();
    if (system)
        system->clear();
    // Registering again does no harm, so no earlier set-up by the caller is needed.
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset || GDALDatasetGetLayerCount(dataset) < 1) {
        error.Format("Cannot read the section file \"%s\".", path);
        if (dataset)
            GDALClose(dataset);
        return false;
    }
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    // Without a coordinate system in the layer, system stays the empty string set above. The
    // handle srs belongs to the layer and is not released here.
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer); srs && system) {
        char* wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
            *system = wkt;
        // GDAL allocated the text, so its own function must free it; this also holds when the
        // export failed, and null is accepted.
        CPLFree(wkt);
    }
    OGR_L_ResetReading(layer);
    bool ok = true;
    int number = 0;
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        ++number;
        SectionItem item;
        for (int i = 0; i < OGR_F_GetFieldCount(feature); ++i) {
            OGRFieldDefnH field = OGR_F_GetFieldDefnRef(feature, i);
            const char* name = OGR_Fld_GetNameRef(field);
            // Unset and null fields are left out, so asking an item for such an attribute answers
            // false and not an empty value.
            if (!OGR_F_IsFieldSetAndNotNull(feature, i))
                continue;
            if (strcasecmp(name, "Type") == 0) {
                // The type is kept in its own member and not among the attributes, so it is
                // reached through Type only.
                item.type = ParseType(OGR_F_GetFieldAsString(feature, i));
                continue;
            }
            const OGRFieldType type = OGR_Fld_GetType(field);
            // GDAL stores booleans as integers with a subtype, so this test has to come before the
            // one for plain integers.
            if (type == OFTInteger && OGR_Fld_GetSubType(field) == OFSTBoolean)
                item.attributes[name] = COleVariant(OGR_F_GetFieldAsInteger(feature, i) != 0);
            else if (type == OFTInteger || type == OFTInteger64)
                item.attributes[name] = COleVariant(static_cast<long long>(OGR_F_GetFieldAsInteger64(feature, i)));
            else if (type == OFTReal)
                item.attributes[name] = COleVariant(OGR_F_GetFieldAsDouble(feature, i));
            else
                item.attributes[name] = COleVariant(OGR_F_GetFieldAsString(feature, i));
        }
        // The geometry belongs to the feature, so its points must be copied before the feature is
        // destroyed.
        AddGeometry(OGR_F_GetGeometryRef(feature), item);
        OGR_F_Destroy(feature);
        // Tested after the feature is destroyed, so leaving the loop here leaks nothing. A missing
        // field and unreadable text both end as type 0.
        if (item.type == 0) {
            error.Format("The section file \"%s\" holds a feature (number %d) without a valid \"Type\".", path, number);
            ok = false;
            break;
        }
        items.push_back(std::move(item));
    }
    // Closing also frees the layer, so neither it nor its features may be used from here on.
    GDALClose(dataset);
    if (!ok)
        items.clear();
    return ok;
}

} // namespace sectrix
