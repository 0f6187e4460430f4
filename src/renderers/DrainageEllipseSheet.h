// CDrainageEllipseSheet: the self-drawing sheet that keeps a layer's drainage ellipses.
#pragma once

#include "sheets/Sheet.h"

class CDrainageEllipseFactory;

/// What the host uses to reach the factory of a drainage ellipse sheet.
class CDrainageEllipseFactoryMessenger
{
public:
    virtual ~CDrainageEllipseFactoryMessenger() = default;
    virtual void FactoryChanged(int reason) = 0;
    /// Takes a copy of factory (the caller keeps its own) and stores the layer.
    virtual void SetFactory(const CDrainageEllipseFactory* factory) = 0;
    virtual CDrainageEllipseFactory* GetFactory() = 0;
};

class CDrainageEllipseSheet : public CSheet, public CDrainageEllipseFactoryMessenger
{
    DECLARE_SERIAL(CDrainageEllipseSheet)
public:
    CDrainageEllipseSheet();
    ~CDrainageEllipseSheet() override;

    // --- Sheet operations ---------------------------------------------------------------------
    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    void Render(HDC dc, CMapDisplay* display, CQuickTrans* trans, mpMapSizeUnits sizeUnits) override;
    unsigned long AddEntity(CEntity* entity) override;
    long AddEntities(CEntities* entities) override;
    short DeleteEntities(CEntities& entities) override;
    int UpdateEntities(CEntities* entities) override;
    long GetNextID() override;
    long SearchExpression(CEntities& found, const char* expression) override;
    bool IsMOSheet() override;
    int SetupRenderers(const CTCoordSys* const display) override;
    int GetExtents(XYZPt& min, XYZPt& max) override;
    long RecreateExtents() override;
    int BuildIndex(int force, int deleteFirst) override;
    long GetObjectCount() const override;
    bool IsAutoProjected() const override;
    unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog) override;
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
    long GetHighFeatureID() override;

    // --- Messenger ------------------------------------------------------------------------
    void FactoryChanged(int reason) override;
    void SetFactory(const CDrainageEllipseFactory* factory) override;
    CDrainageEllipseFactory* GetFactory() override { return m_pFactory; }

    /// The layer folder relative to the project folder (the check-out folder as it is while
    /// the layer is checked out elsewhere).
    CString RelativeLayerPath() const;

protected:
    CDrainageEllipseFactory* m_pFactory = nullptr;
};
