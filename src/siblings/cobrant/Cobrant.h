// Start-up and shut-down of the coordinate-system library, and its result codes.
#pragma once

/// Starts the library: opens the coordinate-operation context and its caches.
/// Calls nest; each call needs a matching TermCobrant. The library also starts by
/// itself on first use, so a missing call is not an error. Returns 0.
int InitCobrant();

/// Ends one InitCobrant. The last one drops the context and the caches; systems and
/// transforms still alive keep what they hold and stay usable. Returns 0.
int TermCobrant();

/// Result codes of the library. 0 is success everywhere; codes from 1024 on are the
/// coordinate-operation engine's own (their texts come from the engine).
namespace cobrant {
inline constexpr int kSuccess = 0;
/// Failure inside the library.
inline constexpr int kFailure = 1;
/// A coordinate system is missing or not valid.
inline constexpr int kNoCoordSys = 247;
/// The source system of a transformation is missing or not valid.
inline constexpr int kBadSourceSystem = 287;
/// The target system of a transformation is missing or not valid.
inline constexpr int kBadTargetSystem = 288;
/// Display extents that cannot be read.
inline constexpr int kExtentsUnreadable = 314;
/// howCompatible: the two systems are the same system.
inline constexpr int kEquivalent = 388;
/// howCompatible: coordinates can be transformed between the two systems.
inline constexpr int kTransformable = 389;
/// howCompatible: no transformation joins the two systems.
inline constexpr int kNotCompatible = 390;
/// A definition that the coordinate-operation engine does not accept.
inline constexpr int kBadDefinition = 391;
/// The map unit does not agree with the unit of the system's axes.
inline constexpr int kUnitMismatch = 392;
/// Extents that are not set, or bounds that are not numbers.
inline constexpr int kBadExtents = 393;
/// A point could not be transformed.
inline constexpr int kPointNotTransformed = 394;
/// A VARIANT that does not hold a coordinate system.
inline constexpr int kBadVariant = 395;
/// A parameter the system does not have.
inline constexpr int kNoSuchParameter = 396;
/// A stored block or element of a newer or damaged form.
inline constexpr int kBadStoredForm = 397;
/// First code of the coordinate-operation engine's own error numbers.
inline constexpr int kEngineCodesFrom = 1024;
} // namespace cobrant
