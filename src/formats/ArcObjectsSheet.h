// CArcObjectsSheet: the sheet of an object group holding one ESRI ArcGIS layer, which the
// ArcObjects view component keeps, projects and draws.
#pragma once

#include "sheets/Sheet.h"

#include <memory>

class CArcObjectsLayer;
class CArcObjectsLayerInfo;

/// Keeps no entities and no files of its own: it owns the layer's description and its handle
/// in the component, puts the layer into the component's map when its files are opened and
/// takes it out when they are closed, and draws the layer through the component.
class CArcObjectsSheet : public CSheet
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
    void Render(HDC dc, CMapDisplay* display, CQuickTrans* trans, mpMapSizeUnits sizeUnits) override;
    unsigned long AddEntity(CEntity* entity) override;
    long AddEntities(CEntities* entities) override;
    short DeleteEntities(CEntities& entities) override;
    int UpdateEntities(CEntities* entities) override;
    bool IsMOSheet() override;
    int SetupRenderers(const CTCoordSys* const display) override;
    int GetExtents(XYZPt& min, XYZPt& max) override;
    long RecreateExtents() override;
    int BuildIndex(int force, int deleteFirst) override;
    long GetObjectCount() const override;
    bool IsAutoProjected() const override;
    unsigned long SetDisplayCoords(const CTCoordSys* display) override;
    unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog) override;
    CMoRecordsetEx* GetNewRecordSet(const char* expression) const override;
    bool CopyObjects(const CString& source, const CTCoordSys* sourceSys, CMapStringToOb* fieldMap,
                     CMapFieldToValueMap* valueMap, int clipMode, const CTExtents* clip, CUpdateCoordsysDlg* dialog,
                     CWnd* progress, CTwoPtPolyDataList* twoPointPolys, CSheet* sourceSheet) override;
    bool CreateFiles(CEntityDesc* desc) override;
    /// Adds the layer to the component's map when the sheet opens from closed, removes it when
    /// it closes. False with the record's type 1 when the layer could not be added.
    bool AccessFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    bool DeleteFiles() override;
    CDataConnection* GetDataConnection(CSheetAccessException* error) override;
    bool CreateObjectFiles() override;
    bool SetupMOObjects(CSheetAccessException* error) override;
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    bool CloseObjectFiles() override;
    CMoMapLayer* GetNewMapLayer() const override;
    long GetHighFeatureID() override;

private:
    /// Puts the layer into the component's map; after a failed addition the layer is taken out
    /// again and the handle unset, so the next opening tries anew.
    bool AddToMap(CSheetAccessException* error);
    bool IsFileLayer() const;

    std::unique_ptr<CArcObjectsLayerInfo> m_pLayerInfo;
    std::unique_ptr<CArcObjectsLayer> m_pLayer;
};
