/*
 * Turns system definitions into PROJ objects and joins pairs of them by coordinate operations,
 * with both results cached in one library-wide state behind one mutex. A definition is resolved
 * first, with its angles brought to degrees and its axis facts filled in; the operation lookup
 * then takes two resolved systems and uses their definition texts as its key. Resolved objects
 * hold shares of their PROJ context, so emptying the caches at the last shut-down does not pull it
 * away from them.
 */
#include "siblings/cobrant/Cobrant.h"

#include "siblings/cobrant/CobrantPrivate.h"
#include "siblings/cobrant/TLengthUnit.h"

#include <proj_experimental.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace cobrant_detail {
namespace {

// Caches hold at most this many entries; older entries are dropped whole, which is
// safe because every user holds its own share of what it resolved.
constexpr size_t kCacheLimit = 256;

struct Library
{
    // The library's own share; handles of resolved systems and operations hold others, so
    // resetting this one does not end a context still in use.
    std::shared_ptr<ProjContext> context;
    std::map<std::string, std::shared_ptr<const CrsInfo>> systems;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const OpInfo>> operations;
    // Result codes of pairs that could not be joined, so that asking again does not repeat PROJ's
    // search.
    std::map<std::pair<std::string, std::string>, int> failedOperations;
    int initCount = 0;
    // Counts attempts to make an operation, failed ones included; identity pairs and cache hits
    // leave it alone.
    std::size_t operationsMade = 0;
};

// Guards g_library. It is not recursive, so code that holds it must call ContextLocked and not
// CurrentContext, which would lock it again.
std::mutex g_mutex;
Library g_library;

void LogToContext(void* data, int level, const char* message)
{
    // PROJ numbers its more talkative levels higher, so debug and trace messages are dropped here.
    if (level <= PJ_LOG_ERROR && message)
        static_cast<ProjContext*>(data)->lastMessage = message;
}

std::shared_ptr<ProjContext> ContextLocked()
{
    if (!g_library.context)
        g_library.context = std::make_shared<ProjContext>();
    return g_library.context;
}

// Call it before an insert: a map that has reached 256 entries is emptied, and the new entry
// becomes its only one.
template <class Map>
void Bound(Map& map)
{
    if (map.size() >= kCacheLimit)
        map.clear();
}

// A PROJ string names an operation unless it says it is a coordinate system.
std::string AsCrsDefinition(const std::string& definition)
{
    // For example "+proj=utm +zone=33" gets " +type=crs" added, while "EPSG:25833" passes
    // unchanged.
    size_t start = definition.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && definition.compare(start, 5, "+proj") == 0 &&
        definition.find("+type=crs") == std::string::npos)
        return definition + " +type=crs";
    return definition;
}

bool IsGeographicType(PJ_TYPE type)
{
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
           type == PJ_TYPE_GEOGRAPHIC_CRS;
}

void FillAxisInfo(PJ_CONTEXT* ctx, const PJ* crs, CrsInfo& info)
{
    PJ* horizontal = HorizontalCrs(ctx, crs);
    if (!horizontal)
        return;
    PJ_TYPE type = proj_get_type(horizontal);
    info.isGeographic = IsGeographicType(type);
    info.isRelative = type == PJ_TYPE_ENGINEERING_CRS;

    double factor = 0.0;
    if (PJ* cs = proj_crs_get_coordinate_system(ctx, horizontal)) {
        const int axes = proj_cs_get_axis_count(ctx, cs);
        // The first axis gives the factor for the whole system: metres per unit for lengths,
        // radians per unit for angles.
        if (axes > 0)
            proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr, &factor, nullptr, nullptr, nullptr);
        for (int axis = 0; axis < axes && axis < 2; ++axis) {
            const char* name = nullptr;
            const char* direction = nullptr;
            if (!proj_cs_get_axis_info(ctx, cs, axis, &name, nullptr, &direction, nullptr, nullptr, nullptr, nullptr))
                continue;
            const std::string dir = direction ? direction : "";
            const bool northSouth = dir == "north" || dir == "south";
            if (axis == 0)
                info.northFirst = northSouth;
            // Names are sorted by direction, not position: in a latitude-first system axis 0 fills
            // nameY and axis 1 fills nameX. The text belongs to cs, so it is copied before cs is
            // destroyed.
            if (name && *name)
                (northSouth ? info.nameY : info.nameX) = name;
        }
        proj_destroy(cs);
    }
    // The factor of a geographic system is in radians, so the metres per unit come from the
    // degree's length unit instead.
    if (info.isGeographic) {
        info.axisUnits = mpDecimalDegrees;
        info.axisMetersPerUnit = CTLengthUnit(mpDecimalDegrees).getMetersPerUnit();
    } else if (factor > 0.0) {
        info.axisUnits = CTLengthUnit::typeFromMetersPerUnit(factor);
        info.axisMetersPerUnit = factor;
        if (info.isRelative && info.axisUnits == mpMapUnits)
            info.axisUnits = mpRelativeUnits;
    }
    proj_destroy(horizontal);
}

// A latitude-longitude system whose angles are not in degrees (grads, radians) as the same
// system in degrees; null for any other system. The map units have no code for other angles,
// so such a system reports degrees, and its coordinates are given and taken in degrees.
PJ* InDegrees(PJ_CONTEXT* ctx, const PJ* crs)
{
    constexpr double kRadiansPerDegree = 0.017453292519943295;
    PJ* horizontal = HorizontalCrs(ctx, crs);
    if (!horizontal)
        return nullptr;
    double factor = 0.0;
    if (IsGeographicType(proj_get_type(horizontal))) {
        if (PJ* cs = proj_crs_get_coordinate_system(ctx, horizontal)) {
            if (proj_cs_get_axis_count(ctx, cs) > 0)
                proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr, &factor, nullptr, nullptr, nullptr);
            proj_destroy(cs);
        }
    }
    proj_destroy(horizontal);
    // The factor is still 0 for a system that is not geographic. Grads give about 0.015708 against
    // 0.017453 for degrees, so they go on to the conversion.
    if (factor <= 0.0 || std::fabs(factor - kRadiansPerDegree) <= 1e-12 * kRadiansPerDegree)
        return nullptr;
    return proj_crs_alter_cs_angular_unit(ctx, crs, "degree", kRadiansPerDegree, "EPSG", "9122");
}

} // namespace

ProjContext::ProjContext()
{
    ctx = proj_context_create();
    proj_log_func(ctx, this, LogToContext);
    // Transformations use the grids installed with the engine, never the network.
    proj_context_set_enable_network(ctx, 0);
}

ProjContext::~ProjContext()
{
    proj_context_destroy(ctx);
}

PjHandle::~PjHandle()
{
    // The destructor body runs before the members are released, so the object goes while its
    // context still exists.
    if (pj)
        proj_destroy(pj);
}

std::shared_ptr<ProjContext> CurrentContext()
{
    std::lock_guard lock(g_mutex);
    return ContextLocked();
}

// Recurses until neither a bound nor a compound system is left, so a bound system over a compound
// one yields the compound's first part. Each level destroys its own intermediate object, and the
// result is a new object or null.
PJ* HorizontalCrs(PJ_CONTEXT* ctx, const PJ* crs)
{
    PJ_TYPE type = proj_get_type(crs);
    if (type == PJ_TYPE_BOUND_CRS) {
        PJ* base = proj_get_source_crs(ctx, crs);
        if (!base)
            return nullptr;
        PJ* result = HorizontalCrs(ctx, base);
        proj_destroy(base);
        return result;
    }
    if (type == PJ_TYPE_COMPOUND_CRS) {
        PJ* first = proj_crs_get_sub_crs(ctx, crs, 0);
        if (!first)
            return nullptr;
        PJ* result = HorizontalCrs(ctx, first);
        proj_destroy(first);
        return result;
    }
    return proj_clone(ctx, crs);
}

int ResolveCrs(const std::string& definition, std::shared_ptr<const CrsInfo>& out)
{
    out.reset();
    if (definition.empty())
        return cobrant::kBadDefinition;
    // Held while PROJ builds the system, so two callers with the same new definition do not both
    // build it.
    std::lock_guard lock(g_mutex);
    auto found = g_library.systems.find(definition);
    if (found != g_library.systems.end()) {
        out = found->second;
        return cobrant::kSuccess;
    }
    std::shared_ptr<ProjContext> context = ContextLocked();
    PJ* crs = proj_create(context->ctx, AsCrsDefinition(definition).c_str());
    if (!crs)
        return cobrant::kBadDefinition;
    if (!proj_is_crs(crs)) {
        proj_destroy(crs);
        return cobrant::kBadDefinition;
    }
    // Done before the axis facts are read and the entry is cached, so later operations also work
    // in degrees.
    if (PJ* degrees = InDegrees(context->ctx, crs)) {
        proj_destroy(crs);
        crs = degrees;
    }
    auto info = std::make_shared<CrsInfo>();
    info->crs = std::make_shared<PjHandle>(context, crs);
    // The text as given, without an added "+type=crs". Two spellings of one system therefore make
    // two entries, here and in the operation cache.
    info->key = definition;
    if (const char* name = proj_get_name(crs))
        info->name = name;
    FillAxisInfo(context->ctx, crs, *info);
    Bound(g_library.systems);
    g_library.systems.emplace(definition, info);
    out = std::move(info);
    return cobrant::kSuccess;
}

bool AreEquivalent(const CrsInfo& a, const CrsInfo& b)
{
    if (&a == &b || a.crs == b.crs)
        return true;
    return proj_is_equivalent_to(a.crs->pj, b.crs->pj, PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS) != 0;
}

int ResolveOperation(const CrsInfo& source, const CrsInfo& target, std::shared_ptr<const OpInfo>& out)
{
    out.reset();
    // The order matters: source to target and target to source are separate entries.
    auto key = std::make_pair(source.key, target.key);
    std::lock_guard lock(g_mutex);
    if (auto found = g_library.operations.find(key); found != g_library.operations.end()) {
        out = found->second;
        return cobrant::kSuccess;
    }
    if (auto failed = g_library.failedOperations.find(key); failed != g_library.failedOperations.end())
        return failed->second;

    auto info = std::make_shared<OpInfo>();
    if (AreEquivalent(source, target)) {
        // The entry has no PROJ object, so users must test identity before they touch op.
        info->identity = true;
    } else {
        std::shared_ptr<ProjContext> context = ContextLocked();
        ++g_library.operationsMade;
        PJ* op = proj_create_crs_to_crs_from_pj(context->ctx, source.crs->pj, target.crs->pj, nullptr, nullptr);
        // Puts easting or longitude first on both sides, whatever axis order the systems declare.
        // It returns a new object, so the first one is destroyed either way.
        PJ* normalized = op ? proj_normalize_for_visualization(context->ctx, op) : nullptr;
        if (op)
            proj_destroy(op);
        if (!normalized) {
            // No operation joins the two systems (a local system and a georeferenced
            // one, or systems the engine knows no path between).
            Bound(g_library.failedOperations);
            g_library.failedOperations.emplace(key, cobrant::kNotCompatible);
            return cobrant::kNotCompatible;
        }
        info->op = std::make_shared<PjHandle>(context, normalized);
    }
    Bound(g_library.operations);
    g_library.operations.emplace(key, info);
    out = std::move(info);
    return cobrant::kSuccess;
}

std::size_t OperationsMade()
{
    std::lock_guard lock(g_mutex);
    return g_library.operationsMade;
}

std::string EngineErrorText(int code)
{
    std::shared_ptr<ProjContext> context = CurrentContext();
    const char* text = proj_context_errno_string(context->ctx, code);
    return text ? std::string(text) : std::string();
}

} // namespace cobrant_detail

int InitCobrant()
{
    std::lock_guard lock(cobrant_detail::g_mutex);
    ++cobrant_detail::g_library.initCount;
    cobrant_detail::ContextLocked();
    return cobrant::kSuccess;
}

int TermCobrant()
{
    std::lock_guard lock(cobrant_detail::g_mutex);
    auto& library = cobrant_detail::g_library;
    // After two InitCobrant calls the first TermCobrant goes from 2 to 1 and returns, and the
    // second reaches 0 and clears. A count already at 0 also clears, which covers a library that
    // started by itself.
    if (library.initCount > 0 && --library.initCount > 0)
        return cobrant::kSuccess;
    library.operations.clear();
    library.failedOperations.clear();
    library.systems.clear();
    library.context.reset();
    return cobrant::kSuccess;
}
