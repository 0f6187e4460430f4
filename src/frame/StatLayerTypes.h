// CStatLayerTypes: the process's table of layer types, read on first use.
#pragma once

#include "frame/ProcessObjects.h"
#include "siblings/trelloc/GeoLayerTypes.h"

/// The layer-type table of the process. It is empty until first asked for; GetLayerTypes
/// reads it then, and again on each call while it is still empty (reading failed).
class CStatLayerTypes
{
public:
    /// Empties the table and reads it again; the result of CGeoLayerTypes::Load (TRUE when
    /// the types were read).
    static int Load();
    /// Empties the table.
    static void Unload();
    /// The table, read first when it holds no entry. When reading fails the empty table is
    /// returned, in which no layer type name is found.
    static CGeoLayerTypes& GetLayerTypes();

    /// The table itself.
    static CProcessObject<CGeoLayerTypes, ProcessObjectRank::Caches> m_LayerTypes;
};
