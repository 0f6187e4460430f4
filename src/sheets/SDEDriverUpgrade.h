// What the shapefile sheet's data-source set-up needs of an ArcSDE sheet to move its layer from
// the 8.x to the 9.1 ArcSDE driver.
#pragma once

#include "platform/mfc/String.h"

class CSDEConnectionInfo;

/// Implemented by the ArcSDE sheet next to CSheet. When the set-up of the map objects does not
/// find the layer and the connection settings name an "sde8" server, the set-up drops the
/// connection, points the settings at the 9.1 driver and looks the layer up again with the
/// credentials the sheet took from its connection.
class CSDEDriverUpgrade
{
public:
    virtual ~CSDEDriverUpgrade() = default;

    /// The connection settings of the group's entity description (not owned; stored with the
    /// layer file); null when there are none.
    virtual CSDEConnectionInfo* GetSDEConnectionInfo() = 0;
    /// The user name and password the sheet copied from its data connection. They live in
    /// memory only and must never reach the layer file.
    virtual CString GetConnectionUser() const = 0;
    virtual CString GetConnectionPassword() const = 0;
};
