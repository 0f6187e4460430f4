// CArcObjectsSheet: the sheet of an object group holding one ESRI ArcGIS layer, which the
// ArcObjects view component keeps, projects and draws.
#pragma once

#include "sheets/SheetWithoutFiles.h"

#include <memory>

class CArcObjectsLayer;
class CArcObjectsLayerInfo;

/// Keeps no entities and no files of its own: it owns the layer's description and its handle
/// in the component, puts the layer into the component's map when its files are opened and
/// takes it out when they are closed, and draws the layer through the component.
class CArcObjectsSheet : public CSheetWithoutFiles
{
    DECLARE_SERIAL(CArcObjectsSheet)
public:
    /// A plain description and an unset handle.
    CArcObjectsSheet();
    ~CArcObjectsSheet() override;

    /// Takes a copy of info (null: no description); nothing when info is the sheet's own.
    void SetArcObjectsLayerInfo(const CArcObjectsLayerInfo* info);
    /// The description (owned by the sheet), null when it has none.
    const CArcObjectsLayerInfo* GetArcObjectsLayerInfo() const { return m_pLayerInfo.get(); }
    /// The handle (owned by the sheet); puts the layer into the component's map first when it
    /// is not there. The access mode is never lowered; the id stays unset when the layer could
    /// not be added.
    CArcObjectsLayer* GetArcObjectsLayer() const;

    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    using CSheet::Render;
    void Render(const CDrawContext& context) override;
    int SetupRenderers(const CTCoordSys* const display) override;
    int GetExtents(XYZPt& min, XYZPt& max) override;
    long RecreateExtents() override;
    long GetObjectCount() const override;
    unsigned long SetDisplayCoords(const CTCoordSys* display) override;
    /// Adds the layer to the component's map when the sheet opens from closed, removes it when
    /// it closes. False with the record's type 1 when the layer could not be added.
    bool AccessFiles(mpSheetAccess mode, CSheetAccessException* error) override;

private:
    /// Puts the layer into the component's map; after a failed addition the layer is taken out
    /// again and the handle unset, so the next opening tries anew.
    bool AddToMap(CSheetAccessException* error);
    bool IsFileLayer() const;

    std::unique_ptr<CArcObjectsLayerInfo> m_pLayerInfo;
    std::unique_ptr<CArcObjectsLayer> m_pLayer;
};
