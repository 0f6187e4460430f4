// CDrainageEllipseSheet: the self-drawing sheet that keeps a layer's drainage ellipses.
#pragma once

#include "sheets/SheetWithoutFiles.h"

#include <memory>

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

class CDrainageEllipseSheet : public CSheetWithoutFiles, public CDrainageEllipseFactoryMessenger
{
    DECLARE_SERIAL(CDrainageEllipseSheet)
public:
    CDrainageEllipseSheet();
    ~CDrainageEllipseSheet() override;

    // --- Sheet operations ---------------------------------------------------------------------
    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    using CSheet::Render;
    void Render(const CDrawContext& context) override;
    long SearchExpression(CEntities& found, const char* expression) override;
    int SetupRenderers(const CTCoordSys* const display) override;
    long GetObjectCount() const override;

    // --- Messenger ------------------------------------------------------------------------
    void FactoryChanged(int reason) override;
    void SetFactory(const CDrainageEllipseFactory* factory) override;
    CDrainageEllipseFactory* GetFactory() override { return m_pFactory.get(); }

    /// The layer folder relative to the project folder (the check-out folder as it is while
    /// the layer is checked out elsewhere).
    CString RelativeLayerPath() const;

protected:
    std::unique_ptr<CDrainageEllipseFactory> m_pFactory; ///< never null
};
