// Inside of the coordinate-system library: the PROJ context, resolved systems and the
// cache of coordinate operations. Only the library's own sources include this header.
#pragma once

#include "siblings/cobrant/MapSizeUnits.h"

#include <proj.h>

#include <cstddef>
#include <memory>
#include <string>

namespace cobrant_detail {

/// One PROJ context. Objects made in it hold a share of it, so it outlives them.
struct ProjContext
{
    ProjContext();
    ~ProjContext();
    ProjContext(const ProjContext&) = delete;
    ProjContext& operator=(const ProjContext&) = delete;

    PJ_CONTEXT* ctx = nullptr;
    /// The engine's last logged error text (its log goes here, not to stderr).
    std::string lastMessage;
};

/// A PROJ object with the context it was made in.
struct PjHandle
{
    PjHandle(std::shared_ptr<ProjContext> context, PJ* object) : context(std::move(context)), pj(object) {}
    ~PjHandle();
    PjHandle(const PjHandle&) = delete;
    PjHandle& operator=(const PjHandle&) = delete;

    std::shared_ptr<ProjContext> context;
    PJ* pj = nullptr;
};

/// What a system's definition resolved to.
struct CrsInfo
{
    std::shared_ptr<PjHandle> crs;
    /// The text the cache knows the system by (the definition as given).
    std::string key;
    std::string name;
    /// Unit code of the horizontal axes; mpMapUnits when no code of ours fits.
    mpMapSizeUnits axisUnits = mpMapUnits;
    double axisMetersPerUnit = 1.0;
    bool isGeographic = false;
    bool isRelative = false;
    /// The first axis points north or south (latitude first, northing first).
    bool northFirst = false;
    /// The names of the east-west and the north-south axes ("Easting", "Latitude").
    std::string nameX = "X";
    std::string nameY = "Y";
};

/// A coordinate operation between two resolved systems, easting/northing order on both
/// sides. An identity operation has no PROJ object.
struct OpInfo
{
    std::shared_ptr<PjHandle> op;
    bool identity = false;
};

/// The current context, made on first use.
std::shared_ptr<ProjContext> CurrentContext();

/// Resolves a definition (authority code, WKT or PROJ string) through the cache.
/// Returns 0, or kBadDefinition.
int ResolveCrs(const std::string& definition, std::shared_ptr<const CrsInfo>& out);

/// Whether two resolved systems are the same system (PROJ's equivalence test, with the
/// axis order of latitude-longitude systems left aside).
bool AreEquivalent(const CrsInfo& a, const CrsInfo& b);

/// The operation from source to target through the cache. Returns 0, kNotCompatible, or
/// the engine's error number.
int ResolveOperation(const CrsInfo& source, const CrsInfo& target, std::shared_ptr<const OpInfo>& out);

/// How many operations the engine has made since the process started (the cache's misses).
std::size_t OperationsMade();

/// The engine's text for one of its error numbers.
std::string EngineErrorText(int code);

/// The horizontal part of a system: the base of a bound system, the first part of a
/// compound one, else the system itself. Caller owns the result.
PJ* HorizontalCrs(PJ_CONTEXT* ctx, const PJ* crs);

} // namespace cobrant_detail
