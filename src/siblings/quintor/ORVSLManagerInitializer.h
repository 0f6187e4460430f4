// CORVSLManagerInitializer: the zone-data manager of the current project.
#pragma once

class CDataInterface;

class CORVSLManagerInitializer
{
public:
    /// The zone-data interface of the current project database (a new object after the
    /// project changes); null without a project database. Not owned by the caller.
    static CDataInterface* GetZoneDataInterface();
};
