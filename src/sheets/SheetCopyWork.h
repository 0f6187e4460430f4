// The state of a copy of objects into a sheet, shared by the sources of the sheet that run it.
#pragma once

#include "platform/mapobjects/MoDrivers.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TTransform.h"

#include <memory>

/// What a running copy holds besides the working transform of CSheet: the clip, the prepared
/// values of the system fields and the source's field handles. Made by PrepareCopy, dropped at
/// the end of the copy.
struct SheetCopyWork
{
    // Clipping: from the source system into the clip extents' system, and from there into the
    // storage system, each with whether the points change at all.
    const CTExtents* clip = nullptr; // not owned
    CTTransform toClip;
    CTTransform clipToStore;
    bool toClipDiffers = false;
    bool clipToStoreDiffers = false;
    bool clipped = false; // the record in progress was cut by the clip

    // Values of the system fields of every new record.
    long uniqueId = 0;
    long typeId = 0;
    long override = 0;
    long customColor = -99999;

    // The source record set's fields and table description.
    CMoFields sourceFields;
    CMoTableDesc sourceTable;
    bool sourceHasZ = false;
    bool sourceHasMeasure = false;
};
