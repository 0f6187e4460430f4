// Shared enumerations and type-key helpers of the entity library.
#pragma once

#include "platform/win/WinTypes.h"

/// Geometry of an entity type. Codes are stored in description records and catalogue files.
enum mpGeometryTypes : int
{
    mpPoint = 0,        ///< single located point
    mpLine = 1,         ///< open or closed polyline
    mpPolygon = 2,      ///< ring(s), stored as polygons
    mpLineSet = 3,      ///< polyline drawn as a set of segments (stored as lines)
    mpLineMarker = 4,   ///< polyline carrying markers (stored as lines)
    mpText = 5,         ///< text laid out in a box (stored as polygons)
    mpRectangle = 6,    ///< axis-aligned box (stored as polygons)
    mpImage = 7,        ///< posted image outline (stored as polygons)
    mpSolid3D = 8,      ///< three-dimensional drawing object (stored as polygons)
};

/// How a Z value of an entity type is carried. Combinations are sums of the attribute kinds.
enum mpZTypes : int
{
    mpZNone = 0,
    mpZAttribute1 = 1,  ///< one Z attribute (kind 1) on the entity
    mpZAttribute2 = 2,  ///< Z attribute of kind 2
    mpZAttribute4 = 4,  ///< Z attribute of kind 4
    mpZAttribute2And4 = 6,
    mpZNodes = 8,       ///< Z stored on every node (3D shapes)
};

/// The kind of scale a visibility condition value is given in.
enum mpDisplayScale : int
{
    mpScaleRatio = 0,   ///< the denominator N of a 1:N display scale
};

/// What a visibility condition applies to.
enum mpVisTarget : int
{
    mpVisText = 0,
    mpVisLayer = 1,
};

/// Kinds of render description. The list is open: kinds are plain codes and
/// renderer modules register the description classes they bring (see CSymbolDesc).
enum mpRenderType : int
{
    mpRenderNone = 0,
    mpRenderDefault = 1,           ///< CRenderDefault
    mpRenderSymbolLibrary = 2,     ///< default symbol drawn from a well-symbol library
    mpRenderContour = 4,           ///< CRenderContour
    mpRenderGrid = 5,              ///< CRenderGrid
    mpRenderFault = 6,             ///< CRenderFault
    mpRenderPostedImage = 7,       ///< CRenderPostedImage
    mpRenderPie = 8,               ///< CRenderPie (proportional pies)
    mpRenderClassBreaks = 9,       ///< CRenderClassBreaks
    mpRenderSpectrum = 10,         ///< CRenderSpectrum
    mpRenderPostText = 12,         ///< CRenderPostText
    mpRenderWellSymbol = 13,
    mpRenderFaultPolygon = 15,     ///< CRenderFault of the second fault kind
    mpRenderThematic = 16,         ///< CRenderThematic
    mpRenderAnnotationText = 17,
    mpRenderAnnotationObject = 18,
    mpRenderArcObjects = 24,       ///< CRenderArcObjects
};

/// Field type codes of attribute tables (the variant codes of the stores).
enum mpFieldTypes : int
{
    mpFieldLong = 3,
    mpFieldDouble = 5,
    mpFieldDate = 7,
    mpFieldString = 8,
    mpFieldBoolean = 11,
};

/// An entity type id: the major (class) code in the high word, the minor (type) code in the low word.
inline constexpr DWORD MakeEntityTypeKey(WORD major, WORD minor) { return (static_cast<DWORD>(major) << 16) | minor; }
inline constexpr WORD EntityTypeMajor(DWORD key) { return static_cast<WORD>(key >> 16); }
inline constexpr WORD EntityTypeMinor(DWORD key) { return static_cast<WORD>(key & 0xFFFF); }

/// Values that stand for "no value" in stored numeric fields.
inline constexpr LONG ENTIVEL_UNSET_LONG = 2147483647;
inline constexpr double ENTIVEL_UNSET_DOUBLE = 3.4028234663852886e38;
inline constexpr double ENTIVEL_NO_Z = 1.7976931348623157e308;
