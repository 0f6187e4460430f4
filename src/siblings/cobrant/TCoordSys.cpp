/*
 * Holds one coordinate system as its definition text, a unit code and a share of the resolved PROJ
 * system, and answers questions about it. The ways to set it, from text, EPSG number, relative
 * unit, XML, archive or VARIANT, meet in initResolved, which changes the object only after each
 * check has passed. Without a resolved system the object counts as not initialised, though the
 * stored-form readers may still keep its text and unit. Names, parameters and WKT are drawn from
 * PROJ on request and copied out, because PROJ's strings belong to its objects.
 */
#include "siblings/cobrant/TCoordSys.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/CobrantPrivate.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleVariant.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/mfc/Archive.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

using cobrant_detail::CrsInfo;
using cobrant_detail::PjHandle;

namespace {

// Versions of the archive block and of the XML form; readers refuse newer forms.
constexpr DWORD kArchiveVersion = 1;
// Raise it when the elements change meaning; the reader accepts 1 up to this number.
constexpr int kXmlVersion = 1;

// Relative systems are engineering systems on a local datum, in the given unit.
CString RelativeDefinition(mpMapSizeUnits units)
{
    CTLengthUnit unit(units);
    CString definition;
    // The factor is written with 17 significant digits, enough for a double to be read back
    // unchanged.
    definition.Format("ENGCRS[\"Relative\",EDATUM[\"Local\"],CS[Cartesian,2],"
                      "AXIS[\"x\",east,ORDER[1]],AXIS[\"y\",north,ORDER[2]],"
                      "LENGTHUNIT[\"%s\",%.17g]]",
                      unit.getName().GetString(), unit.getMetersPerUnit());
    return definition;
}

// Whether coordinates of the system may be labelled with the given unit. No conversion follows
// from it: the unit must match the axes, except for relative systems and for axes whose unit has
// no code, where there is nothing to check against.
bool UnitsAgree(const CrsInfo& info, mpMapSizeUnits units)
{
    if (units == info.axisUnits || info.isRelative || info.axisUnits == mpMapUnits)
        return true;
    if (info.isGeographic)
        return units == mpDecimalDegrees;
    CTLengthUnit unit(units);
    // The tolerance is relative, 1 part in 10 million. The international and the US survey foot
    // differ by about 2 parts in a million, so they are told apart.
    return unit.isMapLength() &&
           std::fabs(unit.getMetersPerUnit() - info.axisMetersPerUnit) <= 1e-7 * info.axisMetersPerUnit;
}

// Fixed notation unless it is longer than maxDigits characters, sign and point included; 0 or less
// sets no limit. With 2 decimals, 6378137 is "6378137.00", 10 characters, so a limit of 8 turns it
// into "6.38e+06".
std::string FormatNumber(double value, int maxDigits, int decimals)
{
    // Large enough for the longest case, a double of 309 digits with a point, a sign and 17
    // decimals.
    char buffer[512];
    decimals = std::clamp(decimals, 0, 17);
    int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (maxDigits > 0 && length > maxDigits)
        std::snprintf(buffer, sizeof buffer, "%.*e", decimals, value);
    return buffer;
}

// One named parameter of a system: a text, or a number with the name of its unit.
struct Parameter
{
    std::string name;
    std::string text;
    bool isNumber = false;
    double number = 0.0;
    std::string unit;
};

// Lists the parameters of the horizontal part in a fixed order: with general, the descriptive
// entries first, then in either case those of the map projection. Without general, a system that
// is not projected gives an empty list. The entries own their texts, so the PROJ objects can be
// destroyed before returning.
std::vector<Parameter> CollectParameters(PJ_CONTEXT* ctx, const PJ* crs, bool general)
{
    std::vector<Parameter> result;
    PJ* horizontal = cobrant_detail::HorizontalCrs(ctx, crs);
    if (!horizontal)
        return result;
    // Missing and empty texts add no entry, so a caller sees the parameter as absent.
    auto addText = [&](const char* name, const char* text) {
        if (text && *text)
            result.push_back({name, text, false, 0.0, {}});
    };
    auto addNumber = [&](const char* name, double value, const char* unit) {
        Parameter p;
        p.name = name;
        p.isNumber = true;
        p.number = value;
        p.unit = unit ? unit : "";
        result.push_back(std::move(p));
    };

    // Only a projected system has a conversion; it stays null for the others and the later steps
    // skip it.
    PJ* conversion = proj_get_type(horizontal) == PJ_TYPE_PROJECTED_CRS ? proj_crs_get_coordoperation(ctx, horizontal)
                                                                        : nullptr;
    if (general) {
        addText("Name", proj_get_name(horizontal));
        if (conversion) {
            const char* method = nullptr;
            proj_coordoperation_get_method_info(ctx, conversion, &method, nullptr, nullptr);
            addText("Projection", method);
        }
        if (PJ* geodetic = proj_crs_get_geodetic_crs(ctx, horizontal)) {
            addText("Geographic System", proj_get_name(geodetic));
            proj_destroy(geodetic);
        }
        // The forced form also gives a datum when the system is defined on a datum ensemble.
        if (PJ* datum = proj_crs_get_datum_forced(ctx, horizontal)) {
            addText("Datum", proj_get_name(datum));
            proj_destroy(datum);
        }
        if (PJ* ellipsoid = proj_get_ellipsoid(ctx, horizontal)) {
            addText("Ellipsoid", proj_get_name(ellipsoid));
            double a = 0.0, b = 0.0, inverseFlattening = 0.0;
            int computed = 0;
            if (proj_ellipsoid_get_parameters(ctx, ellipsoid, &a, &b, &computed, &inverseFlattening)) {
                addNumber("Semi-major Axis", a, "metre");
                addNumber("Inverse Flattening", inverseFlattening, "");
            }
            proj_destroy(ellipsoid);
        }
        if (PJ* meridian = proj_get_prime_meridian(ctx, horizontal)) {
            addText("Prime Meridian", proj_get_name(meridian));
            proj_destroy(meridian);
        }
        if (PJ* cs = proj_crs_get_coordinate_system(ctx, horizontal)) {
            const char* unitName = nullptr;
            if (proj_cs_get_axis_count(ctx, cs) > 0 &&
                proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr, nullptr, &unitName, nullptr, nullptr))
                addText("Unit", unitName);
            proj_destroy(cs);
        }
    }
    // These entries come from the definition of the projection, so their names and number vary
    // with its method.
    if (conversion) {
        int count = proj_coordoperation_get_param_count(ctx, conversion);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            const char* valueText = nullptr;
            const char* unitName = nullptr;
            double value = 0.0;
            if (!proj_coordoperation_get_param(ctx, conversion, i, &name, nullptr, nullptr, &value, &valueText,
                                               nullptr, &unitName, nullptr, nullptr, nullptr) ||
                !name)
                continue;
            // A parameter with a text value is listed as text. Otherwise it is a number, and the
            // unit "unity" is left blank so that a scale factor reads "0.9996" without a unit
            // word.
            if (valueText && *valueText)
                addText(name, valueText);
            else
                addNumber(name, value, unitName && std::string(unitName) != "unity" ? unitName : "");
        }
        proj_destroy(conversion);
    }
    proj_destroy(horizontal);
    return result;
}

} // namespace

CTCoordSys::CTCoordSys() = default;
// Copies share the resolved system, which is constant, so changing one object by a new init does
// not affect the other.
CTCoordSys::CTCoordSys(const CTCoordSys& other) = default;
CTCoordSys::CTCoordSys(CTCoordSys&& other) noexcept = default;
CTCoordSys& CTCoordSys::operator=(const CTCoordSys& other) = default;
CTCoordSys& CTCoordSys::operator=(CTCoordSys&& other) noexcept = default;
CTCoordSys::~CTCoordSys() = default;

int CTCoordSys::init(const char* definition, mpMapSizeUnits units)
{
    // Trimmed first because the text becomes both the cache key and the stored definition; stray
    // blanks would make a second entry for the same system.
    CString text(definition);
    text.Trim();
    return initResolved(text, units);
}

int CTCoordSys::initFromEPSG(int code)
{
    CString definition;
    definition.Format("EPSG:%d", code);
    // Passing mpMapUnits asks initResolved to take the unit of the system's own axes.
    return initResolved(definition, mpMapUnits);
}

int CTCoordSys::initRelative(mpMapSizeUnits units)
{
    // The unit goes in twice: as the length unit inside the definition and as the unit code, since
    // the axis unit alone may not give back the same code.
    return initResolved(RelativeDefinition(units), units);
}

// The common end of the ways to set the object. Both checks come before the first assignment, so
// on failure the previous system, text and unit stay as they were.
int CTCoordSys::initResolved(const CString& definition, mpMapSizeUnits units)
{
    std::shared_ptr<const CrsInfo> info;
    int code = cobrant_detail::ResolveCrs(definition.str(), info);
    if (code != cobrant::kSuccess)
        return code;
    // The result can still be mpMapUnits when the axis unit has no code.
    if (units == mpMapUnits)
        units = info->axisUnits;
    else if (!UnitsAgree(*info, units))
        return cobrant::kUnitMismatch;
    // The text is kept as passed in, not in PROJ's form, because the stored forms write it and
    // resolve it again.
    m_definition = definition;
    m_units = units;
    m_lengthUnit = CTLengthUnit(units);
    m_crs = std::move(info);
    return cobrant::kSuccess;
}

void CTCoordSys::clear()
{
    m_definition.Empty();
    m_units = mpMapUnits;
    m_lengthUnit = CTLengthUnit();
    m_crs.reset();
}

int CTCoordSys::isInitialized() const
{
    return m_crs ? 1 : 0;
}

CString CTCoordSys::getName() const
{
    return m_crs ? CString(m_crs->name) : CString();
}

CString CTCoordSys::getStoragePath() const
{
    if (!m_crs)
        return CString();
    auto context = cobrant_detail::CurrentContext();
    const char* area = nullptr;
    CString path;
    // A system without an area of use gives just "/" and its name. The area text belongs to the
    // system's object, so it is copied at once.
    if (proj_get_area_of_use(context->ctx, m_crs->crs->pj, nullptr, nullptr, nullptr, nullptr, &area) && area)
        path = area;
    path += "/";
    path += m_crs->name.c_str();
    return path;
}

bool CTCoordSys::isLatLong() const
{
    return m_crs && m_crs->isGeographic;
}

bool CTCoordSys::isRelative() const
{
    return m_crs && m_crs->isRelative;
}

CString CTCoordSys::getDescriptiveName() const
{
    return getName();
}

bool CTCoordSys::enterAsXY() const
{
    // An object that is not initialised counts as x first.
    return !m_crs || !m_crs->northFirst;
}

CString CTCoordSys::getNameX() const
{
    return CString(m_crs ? m_crs->nameX.c_str() : "X");
}

CString CTCoordSys::getNameY() const
{
    return CString(m_crs ? m_crs->nameY.c_str() : "Y");
}

void CTCoordSys::getOutputFormat(int& format, int& precision) const
{
    format = 0;
    // Eight decimals of a degree are about 1 mm on the ground; two decimals of a metre are 1 cm.
    precision = isLatLong() ? 8 : 2;
}

void CTCoordSys::coordinateToString(double value, int format, int isX, CString& text, int precision)
{
    (void)format;
    (void)isX;
    text.Format("%.*f", precision < 0 ? 0 : precision, value);
}

int CTCoordSys::operator==(const CTCoordSys& other) const
{
    // With neither side resolved, the kept text and unit decide. With just one side resolved the
    // result is 0, even if the texts are equal.
    if (!m_crs || !other.m_crs)
        return !m_crs && !other.m_crs && m_definition == other.m_definition && m_units == other.m_units;
    // The unit is compared as well, so the same system labelled with another unit code is not
    // equal.
    return m_units == other.m_units && cobrant_detail::AreEquivalent(*m_crs, *other.m_crs);
}

int CTCoordSys::howCompatible(const CTCoordSys& other) const
{
    if (!m_crs || !other.m_crs)
        return cobrant::kNoCoordSys;
    // Asks for the operation from this system to the other, in that direction, which also puts it
    // in the cache for a later transformation.
    std::shared_ptr<const cobrant_detail::OpInfo> op;
    int code = cobrant_detail::ResolveOperation(*m_crs, *other.m_crs, op);
    if (code != cobrant::kSuccess)
        return cobrant::kNotCompatible;
    return op->identity ? cobrant::kEquivalent : cobrant::kTransformable;
}

const CTLengthUnit* CTCoordSys::getUnitLengthPtr() const
{
    // The pointer leads into this object: it is valid only as long as the object lives, and a
    // later init changes what it shows.
    return m_crs && m_lengthUnit.isMapLength() ? &m_lengthUnit : nullptr;
}

// Converts by way of metres: 2 km on a map in metres becomes 2000. The length comes back unchanged
// when this system has no map length unit, when the given unit is not a map length, or when both
// units are the same.
double CTCoordSys::calcLengthInMapUnits(double length, const CTLengthUnit& unit) const
{
    const CTLengthUnit* mapUnit = getUnitLengthPtr();
    if (!mapUnit || !unit.isMapLength() || unit == *mapUnit)
        return length;
    return mapUnit->lengthInUnits(unit.lengthInMeters(length));
}

// Moves a point by distances north and east. Note the argument order: y before x and north before
// east, but outX before outY. The outputs are set to the start point first, so they hold it when
// the call fails.
int CTCoordSys::offset(double y, double x, double north, double east, const CTLengthUnit& unit, double& outX,
                       double& outY) const
{
    outX = x;
    outY = y;
    if (!isInitialized())
        return cobrant::kNoCoordSys;
    if (isLatLong()) {
        // Degrees are reckoned on a sphere with this radius. 1000 m north is 1000 / 6378137 *
        // 57.29578, about 0.00898 degrees of latitude; 1000 m east at latitude 60, where the
        // cosine is 0.5, is about 0.01797 degrees of longitude.
        constexpr double kRadius = 6378137.0;
        constexpr double kDegrees = 180.0 / 3.141592653589793;
        const double northMeters = unit.lengthInMeters(north);
        const double eastMeters = unit.lengthInMeters(east);
        outY = y + northMeters / kRadius * kDegrees;
        const double c = std::cos(y / kDegrees);
        // At the poles the cosine goes to 0 and the division would blow up, so the longitude stays
        // as it was.
        if (c > 1e-12)
            outX = x + eastMeters / (kRadius * c) * kDegrees;
        return 0;
    }
    outX = x + calcLengthInMapUnits(east, unit);
    outY = y + calcLengthInMapUnits(north, unit);
    return 0;
}

// Gives the system as ESRI WKT. Returns 1, or 0 with text left untouched when there is no system
// or no such form.
int CTCoordSys::createEBNFString(CString& text) const
{
    if (!m_crs)
        return 0;
    auto context = cobrant_detail::CurrentContext();
    const char* wkt = proj_as_wkt(context->ctx, m_crs->crs->pj, PJ_WKT1_ESRI, nullptr);
    if (!wkt) {
        // A bound or compound system has no ESRI form; its horizontal part has.
        if (PJ* horizontal = cobrant_detail::HorizontalCrs(context->ctx, m_crs->crs->pj)) {
            wkt = proj_as_wkt(context->ctx, horizontal, PJ_WKT1_ESRI, nullptr);
            if (wkt)
                text = wkt;
            // The WKT text belongs to horizontal, so it had to be copied before this; afterwards
            // only its being null is tested.
            proj_destroy(horizontal);
            return wkt ? 1 : 0;
        }
        return 0;
    }
    text = wkt;
    return 1;
}

// The outputs are set together once the WKT exists; on 0 none of the three has changed. The unit
// is written as its code number, so metres give "2".
int CTCoordSys::createTextRecords(CString& name, CString& wkt, CString& units) const
{
    if (!m_crs)
        return 0;
    auto context = cobrant_detail::CurrentContext();
    const char* options[] = {"MULTILINE=NO", nullptr};
    const char* text = proj_as_wkt(context->ctx, m_crs->crs->pj, PJ_WKT2_2019, options);
    if (!text)
        return 0;
    name = m_crs->name;
    wkt = text;
    units.Format("%d", static_cast<int>(m_units));
    return 1;
}

int CTCoordSys::getParameterNames(std::vector<CString>& names, int flags) const
{
    names.clear();
    if (!m_crs)
        return cobrant::kNoCoordSys;
    auto context = cobrant_detail::CurrentContext();
    // Bit 0 of flags adds the descriptive entries such as the datum and ellipsoid; without it only
    // projection parameters are listed.
    for (const Parameter& p : CollectParameters(context->ctx, m_crs->crs->pj, (flags & 1) != 0))
        names.emplace_back(p.name);
    return cobrant::kSuccess;
}

int CTCoordSys::getParameterValue(const char* name, CString& value, int maxDigits, int decimals) const
{
    value.Empty();
    if (!m_crs)
        return cobrant::kNoCoordSys;
    if (!name)
        return cobrant::kNoSuchParameter;
    auto context = cobrant_detail::CurrentContext();
    // Searches the full list, descriptive entries included, whatever flags the names were fetched
    // with. The match is exact, upper and lower case included, and the first one wins.
    for (const Parameter& p : CollectParameters(context->ctx, m_crs->crs->pj, true)) {
        if (p.name != name)
            continue;
        std::string text = p.isNumber ? FormatNumber(p.number, maxDigits, decimals) : p.text;
        // A false easting of 500000 with 2 decimals reads "500000.00 metre".
        if (p.isNumber && !p.unit.empty())
            text += " " + p.unit;
        value = text;
        return cobrant::kSuccess;
    }
    return cobrant::kNoSuchParameter;
}

// Writes or reads the system as child elements of node. An object that is not initialised still
// writes its kept text and unit, and reading accepts them again without resolving.
int CTCoordSys::SerializeXML(pugi::xml_document* document, pugi::xml_node& node, bool storing)
{
    if (storing) {
        node.append_child("Version").text().set(kXmlVersion);
        node.append_child("Definition").text().set(m_definition.GetString());
        node.append_child("Units").text().set(static_cast<int>(m_units));
        // For readers of the file only; the definition alone defines the system.
        if (m_crs)
            node.append_child("Name").text().set(m_crs->name.c_str());
        return cobrant::kSuccess;
    }
    pugi::xml_node version = node.child("Version");
    pugi::xml_node definition = node.child("Definition");
    pugi::xml_node units = node.child("Units");
    // All three elements are required. A version that is not a number reads as 0 and is refused
    // with those above kXmlVersion, before the object is changed.
    if (!version || !definition || !units || version.text().as_int(0) < 1 ||
        version.text().as_int(0) > kXmlVersion)
        return cobrant::kBadStoredForm;
    CString text(definition.text().get());
    auto unitCode = static_cast<mpMapSizeUnits>(units.text().as_int(mpMapUnits));
    // An empty definition stands for no system; the stored unit is dropped with it.
    if (text.IsEmpty()) {
        clear();
        return cobrant::kSuccess;
    }
    // A definition that does not resolve still returns success, so callers must ask isInitialized
    // to learn whether the system is usable.
    if (initResolved(text, unitCode) != cobrant::kSuccess) {
        // Kept as stored, so that writing it again loses nothing; it is not initialised.
        clear();
        m_definition = text;
        m_units = unitCode;
    }
    return cobrant::kSuccess;
}

void CTCoordSys::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        CString name, wkt, units;
        if (m_crs)
            createTextRecords(name, wkt, units);
        // Version, definition, unit, WKT: the reading half must take them in this order and with
        // these types. The WKT is empty when the object is not initialised.
        archive << kArchiveVersion << m_definition << static_cast<LONG>(m_units) << wkt;
        return;
    }
    DWORD version = 0;
    CString definition, wkt;
    LONG units = mpMapUnits;
    archive >> version;
    // Checked before the rest is read, because the fields after the version depend on it. The
    // object is still unchanged when this throws.
    if (version < 1 || version > kArchiveVersion)
        AfxThrowArchiveException(CArchiveException::badSchema, archive.m_strFileName);
    archive >> definition >> units >> wkt;
    auto unitCode = static_cast<mpMapSizeUnits>(units);
    if (definition.IsEmpty()) {
        clear();
        return;
    }
    // The definition is tried first, so the object keeps its short form. When the WKT has to serve
    // instead, the WKT becomes the object's definition.
    if (initResolved(definition, unitCode) == cobrant::kSuccess)
        return;
    // The definition names something this engine's catalogue lacks: the stored WKT
    // still defines the same system.
    if (!wkt.IsEmpty() && initResolved(wkt, unitCode) == cobrant::kSuccess)
        return;
    clear();
    m_definition = definition;
    m_units = unitCode;
}

// Packs the definition and the unit code into an array of two VARIANTs, the form initFromVariant
// reads. The old content of variant is released first, and on 0 it is left empty.
int CTCoordSys::createVariant(tagVARIANT& variant) const
{
    VariantClear(&variant);
    if (!m_crs)
        return 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    if (!array)
        return 0;
    COleVariant definition(m_definition);
    COleVariant units(static_cast<int>(m_units), VT_I4);
    LONG index = 0;
    // Putting an element copies it, so the local variants release their own values and the array
    // keeps its copies.
    if (FAILED(SafeArrayPutElement(array, &index, &definition)) ||
        (index = 1, FAILED(SafeArrayPutElement(array, &index, &units)))) {
        SafeArrayDestroy(array);
        return 0;
    }
    // Ownership of the array passes to the caller, who releases it with VariantClear.
    variant.vt = VT_ARRAY | VT_VARIANT;
    variant.parray = array;
    return 1;
}

int CTCoordSys::initFromVariant(const tagVARIANT& variant, bool acceptTextForms)
{
    COleVariant value;
    // Works on a copy with references followed, so the conversions below do not alter the caller's
    // value.
    if (FAILED(VariantCopyInd(&value, &variant)))
        return cobrant::kBadVariant;

    if (value.vt == (VT_ARRAY | VT_VARIANT)) {
        SAFEARRAY* array = value.parray;
        LONG lower = 0, upper = -1;
        // One dimension with two elements is required, whatever the lower bound: 0 to 1 and 1 to 2
        // both pass.
        if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper - lower != 1)
            return cobrant::kBadVariant;
        COleVariant definition, units;
        LONG index = lower;
        // The first element must be text already; the second may be of another type as long as it
        // converts to a 32-bit integer.
        if (FAILED(SafeArrayGetElement(array, &index, &definition)) ||
            (index = lower + 1, FAILED(SafeArrayGetElement(array, &index, &units))) || definition.vt != VT_BSTR ||
            FAILED(VariantChangeType(&units, &units, 0, VT_I4)))
            return cobrant::kBadVariant;
        CString text = BSTRToText(definition.bstrVal);
        text.Trim();
        return initResolved(text, static_cast<mpMapSizeUnits>(units.lVal));
    }
    // The array form was tried first; plain text and EPSG numbers are taken only if the caller
    // allows them.
    if (!acceptTextForms)
        return cobrant::kBadVariant;
    switch (value.vt) {
    case VT_BSTR:
        return init(BSTRToText(value.bstrVal));
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
        // Brings the integer types to one; a number beyond 32 bits fails to convert and is
        // refused.
        if (FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
            return cobrant::kBadVariant;
        return initFromEPSG(value.lVal);
    default:
        return cobrant::kBadVariant;
    }
}
