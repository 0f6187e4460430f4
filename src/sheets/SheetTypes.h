// Kinds of sheet, sheet access modes and the small value types of the sheet interface.
#pragma once

/// Which sheet class serves an object group. Stored as a 32-bit value in the object group's
/// record and in the sheet record; values outside the list are kept as read.
enum SheetType : int
{
    stDefault = 0,            ///< no kind of its own: the entity type chooses the class
    stExternal = 1,           ///< entities supplied by the host
    stImage = 2,              ///< a raster image
    stDefaultAlt = 3,         ///< chooses like stDefault
    stCADPoint = 4,
    stCADLine = 5,
    stCADArea = 6,
    stCADText = 7,
    stSDE = 8,                ///< an ArcSDE layer
    stPies = 9,               ///< pie charts at wells
    stDrainageEllipses = 10,  ///< drainage ellipses at wells
    stArcObjects = 11,        ///< an ArcGIS layer
};

/// How a sheet's files are open.
enum mpSheetAccess : int
{
    mpSheetNone = 0,
    mpSheetRead = 1,
    mpSheetWrite = 2,
    mpSheetExclusive = 3,
};

/// A point of two doubles, as the host passes search points.
struct tagDPNT2D
{
    double x = 0.0;
    double y = 0.0;
};

/// A point of three doubles.
struct tagDPNT3D
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Handles and classes the interface names before their subsystems define them.
typedef struct HDC__* HDC;
