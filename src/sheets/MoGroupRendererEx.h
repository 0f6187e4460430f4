// The group renderer of a sheet's map layer, holding the library's renderer components.
#pragma once

#include "platform/mapobjects/MoDrivers.h"

/// A MapObjects GroupRenderer whose members are the map-object sides of the library's
/// renderer components.
class CMoGroupRendererEx : public CMoGroupRenderer
{
public:
    CMoGroupRendererEx() = default;
    explicit CMoGroupRendererEx(LPDISPATCH group, BOOL autoRelease = TRUE) : CMoGroupRenderer(group, autoRelease) {}
    virtual ~CMoGroupRendererEx() = default;

    /// Makes a new "MapObjects2.GroupRenderer" in the driver; FALSE when it cannot be made.
    BOOL CreateGroup();
    /// The object a renderer component's "GetMoDispatch" member returns (its reference
    /// handed to the caller); the component itself (no reference added) when it has no
    /// such member or the member gives no object. A failed call throws COleException.
    static LPDISPATCH GetMoDispatch(LPDISPATCH component);
    /// Adds the map-object side of a component; returns its index in the group.
    short AddRenderer(LPDISPATCH component);
    /// The component behind the member at index: the member's "GetORVRenderer" result
    /// (the caller owns the reference), null when the member has no such member.
    LPDISPATCH GetRenderer(short index);
};
