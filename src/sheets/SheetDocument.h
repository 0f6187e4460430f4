// What a sheet asks of the layer document it belongs to. The layer document (CLyrDoc) answers;
// a sheet without a document does without.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

class CDataConnection;
class CDisplayReferences;
class CEntityCorrections;
class CMapEntityIDs;
class COverPostingCorrections;
class CSheet;
class CTExtents;

class ISheetDocument
{
public:
    /// The layer's corrections of an entity type, null when it has none.
    virtual CEntityCorrections* GetEntityCorrections(DWORD typeId) = 0;
    /// The layer's over-posting corrections, null when it has none.
    virtual COverPostingCorrections* GetPostingCorrections() const = 0;
    /// The displays that show the layer, null when none was made.
    virtual CDisplayReferences* GetDisplayReferences() const = 0;
    /// The map from unique ids to entities of the sheet's object group, null when it has none.
    virtual CMapEntityIDs* GetEntityIDs(const CSheet* sheet) = 0;
    /// The lowest (most negative) unique id given to a deleted entity of an object group.
    virtual long GetLowestDelID(DWORD groupId) = 0;
    /// True when the layer holds deviated wells.
    virtual bool HasDeviatedWells() const = 0;
    /// The layer's folder.
    virtual CString GetLayerPath() const = 0;
    /// The layer's name as shown to the user.
    virtual CString GetDisplayName() const = 0;
    /// The data connection of the layer's database sheets, null when there is none.
    virtual CDataConnection* GetDataConnection() = 0;
    /// The layer's area of interest; false when it has none.
    virtual bool GetAOIExtents(CTExtents& extents) const = 0;
    /// Marks the layer file changed after a sheet changed the settings it stores, and stores
    /// the file now when the document may write it.
    virtual void StoreChangedSheetSettings() = 0;

protected:
    ~ISheetDocument() = default;
};
