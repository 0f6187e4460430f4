// CSheetWithoutFiles: the answers of a sheet that draws itself and keeps no entities, records
// or files of its own (the pies, the drainage ellipses, an ArcGIS layer).
#pragma once

#include "sheets/Sheet.h"

// Overrides the virtual calls that would reach records, map objects or files. Members without an
// override still run the CSheet code and arrive here through virtual dispatch: HideEntities, for
// example, ends in this UpdateEntities and returns 0. A new CSheet virtual that touches the store
// needs an answer here too, or its inherited body runs.
class CSheetWithoutFiles : public CSheet
{
public:
    unsigned long AddEntity(CEntity* entity) override;
    long AddEntities(CEntities* entities) override;
    short DeleteEntities(CEntities& entities) override;
    int UpdateEntities(CEntities* entities) override;
    bool IsMOSheet() override;
    // Writes neither corner: min and max keep the values the caller gave them.
    int GetExtents(XYZPt& min, XYZPt& max) override;
    long RecreateExtents() override;
    int BuildIndex(int force, int deleteFirst) override;
    bool IsAutoProjected() const override;
    unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog) override;
    // Returns null, so a caller has no record set to walk or delete.
    CMoRecordsetEx* GetNewRecordSet(const char* expression) const override;
    bool CopyObjects(const CString& source, const CTCoordSys* sourceSys, CMapStringToOb* fieldMap,
                     CMapFieldToValueMap* valueMap, int clipMode, const CTExtents* clip, CUpdateCoordsysDlg* dialog,
                     CWnd* progress, CTwoPtPolyDataList* twoPointPolys, CSheet* sourceSheet) override;
    bool CreateFiles(CEntityDesc* desc) override;
    bool AccessFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    bool DeleteFiles() override;
    CDataConnection* GetDataConnection(CSheetAccessException* error) override;
    bool CreateObjectFiles() override;
    bool SetupMOObjects(CSheetAccessException* error) override;
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    bool CloseObjectFiles() override;
    CMoMapLayer* GetNewMapLayer() const override;
    // Stays 0, as no record has a position that could serve as an id.
    long GetHighFeatureID() override;
};
