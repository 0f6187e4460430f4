// CPiesSheet: the self-drawing sheet of a pie layer. It keeps one pie definition in the layer
// file and the pies computed from it, and hosts the definition for the pie editor.
#pragma once

#include "renderers/PieFactoryHost.h"
#include "sheets/SheetWithoutFiles.h"

#include <map>
#include <memory>

class CConditionalPieList;
class CLyrDoc;
class CPieFactory;

class CPiesSheet : public CSheetWithoutFiles, public CPieFactoryHost
{
    DECLARE_SERIAL(CPiesSheet)
public:
    CPiesSheet();
    ~CPiesSheet() override;

    // --- Sheet operations ---------------------------------------------------------------------
    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    using CSheet::Render;
    void Render(const CDrawContext& context) override;
    bool MakeEntityFromRecord(CMoShapeExt& shape, CMoFields& fields, CEntity* entity) override;
    long SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, double distance,
                          const char* expression) override;
    long SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                     const char* expression) override;
    long SearchExpression(CEntities& found, const char* expression) override;
    int SetupRenderers(const CTCoordSys* const display) override;
    long GetObjectCount() const override;
    void DetermineIVGeometryType(SIVRenderData* data) override;
    void FillIVGeometry(SIVRenderData* data, CMoRecordsetEx* records) override;
    long FillIVShapeData(IDispatch* shape, short shapeType, bool partial, long recordId, CNode* scratch, double z,
                         double top, double bottom, SIVRenderData* data) override;

    // --- Host ---------------------------------------------------------------------------------
    CPieFactory* GetPieFactory() override { return m_pPieFactory.get(); }
    /// Keeps a copy of factory (none for null) and stores the layer file. Needs write access
    /// to the layer file when the sheet belongs to a document; a refused or failed store is
    /// reported.
    void SetPieFactory(const CPieFactory* factory) override;
    void UpdatePieFactory(const CPieFactory* factory) override;
    void RefreshPies() override;
    CString GetHostName() override;

    /// Rebuilds the pie list from the definition.
    void RecreatePies();
    /// Appends one well entity per pie of pies (the sheet's own when null); returns the
    /// output list's count.
    long CreateWellEntities(CEntities& found, const CConditionalPieList* pies);
    CConditionalPieList* GetPieList() const { return m_pPieList.get(); }

private:
    CLyrDoc* LayerDocument() const;
    /// The feature id of a well: the CRC-32 of its id, or the next free id when another well
    /// holds that one already.
    long FeatureIdOf(const CString& wellId);

    std::unique_ptr<CPieFactory> m_pPieFactory; ///< null when the sheet holds none
    std::unique_ptr<CConditionalPieList> m_pPieList;
    std::map<long, CString> m_WellsByFeatureId;
};
