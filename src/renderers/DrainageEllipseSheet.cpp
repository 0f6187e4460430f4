/*
 * A sheet that owns one ellipse factory and hands it the storing, computing and drawing.
 * SetupRenderers gives the factory its layer path and recomputes its wells for a display system,
 * and Render draws the result. The constructor makes the factory and SetFactory swaps in another,
 * so the methods use m_pFactory without a null check. The layer path is taken afresh from the
 * document in both SetFactory and SetupRenderers.
 */
#include "renderers/DrainageEllipseSheet.h"

#include "renderers/DrainageEllipseFactory.h"
#include "renderers/DrawContext.h"

#include "sheets/SheetDocument.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Archive.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <memory>

IMPLEMENT_SERIAL(CDrainageEllipseSheet, CSheet, 1)

CDrainageEllipseSheet::CDrainageEllipseSheet() : m_pFactory(std::make_unique<CDrainageEllipseFactory>()) {}

// Defaulted here, where the factory's type is complete, as unique_ptr needs in order to delete it.
CDrainageEllipseSheet::~CDrainageEllipseSheet() = default;

// With project "/data/p/" and layer "/data/p/maps/w" the result is "maps/w". It is empty without a
// document, or when the layer is the project folder itself. The comparison is case-sensitive and
// treats the two kinds of slash as different characters.
CString CDrainageEllipseSheet::RelativeLayerPath() const
{
    ISheetDocument* document = GetDocument();
    if (!document)
        return CString();
    std::string layer = document->GetLayerPath().str();
    std::string project = COVProjectInfo::Path().str();
    // Trailing separators go so that the prefix test works with or without them; a lone "/" is
    // kept.
    while (project.size() > 1 && (project.back() == '/' || project.back() == '\\'))
        project.pop_back();
    // Inside the project the path becomes relative; a folder elsewhere (a check-out folder)
    // stays absolute, so the two are never joined.
    if (!project.empty() && layer.compare(0, project.size(), project) == 0 &&
        (layer.size() == project.size() || layer[project.size()] == '/' || layer[project.size()] == '\\')) {
        // The character after the prefix had to be a separator or the end, so "/data/p2/w" is not
        // taken to lie inside "/data/p".
        layer.erase(0, project.size());
        while (!layer.empty() && (layer.front() == '/' || layer.front() == '\\'))
            layer.erase(0, 1);
    }
    size_t first = 0;
    while (first < layer.size() && (layer[first] == ' ' || layer[first] == '\t' || layer[first] == '\n' ||
                                    layer[first] == '\r'))
        ++first;
    return CString(layer.substr(first).c_str());
}

// --- Messenger ----------------------------------------------------------------------------------

void CDrainageEllipseSheet::FactoryChanged(int) {}

void CDrainageEllipseSheet::SetFactory(const CDrainageEllipseFactory* factory)
{
    // Handing the sheet its own factory changes nothing, so no copy is made and no settings are
    // stored.
    if (factory == m_pFactory.get())
        return;
    // Without a factory of the caller's the sheet keeps a default one.
    m_pFactory = factory ? std::make_unique<CDrainageEllipseFactory>(*factory)
                         : std::make_unique<CDrainageEllipseFactory>();
    // The new factory gets this sheet's path, whatever path it came with, before the document
    // stores the settings.
    m_pFactory->SetLayerPath(RelativeLayerPath());
    if (ISheetDocument* document = GetDocument())
        document->StoreChangedSheetSettings();
}

// --- Record ----------------------------------------------------------------------------------------

int CDrainageEllipseSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(1);
    } else {
        // The number is read only to move past it; skipping the read would shift everything the
        // factory and the base class load next.
        int version = 0;
        ar >> version;
    }
    // The order is part of the stored format: number, factory, then the base sheet's data, the
    // same for writing and reading.
    m_pFactory->Serialize(ar);
    return CSheet::SerializeSheet(ar, desc, folder);
}

CString CDrainageEllipseSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    // A null name gives an empty group name; the sheet type and the entity description play no
    // part.
    return CString(name ? name : "");
}

// --- Drawing and computation ----------------------------------------------------------------------

void CDrainageEllipseSheet::Render(const CDrawContext& context)
{
    // The sheet's ellipses are drawn whatever the factory's own drawing switch says; the switch
    // is back as it was on every way out.
    class CDrawingOn
    {
    public:
        explicit CDrawingOn(CDrainageEllipseFactory& factory) : m_factory(factory), m_bWas(factory.GetIsDrawing())
        {
            m_factory.SetIsDrawing(true);
        }
        ~CDrawingOn() { m_factory.SetIsDrawing(m_bWas); }
        CDrawingOn(const CDrawingOn&) = delete;
        CDrawingOn& operator=(const CDrawingOn&) = delete;

    private:
        CDrainageEllipseFactory& m_factory;
        bool m_bWas;
    } drawing(*m_pFactory);
    m_pFactory->Draw(context, false);
}

int CDrainageEllipseSheet::SetupRenderers(const CTCoordSys* const display)
{
    // A sheet that is not auto-projected keeps its own coordinates, yet its wells are still
    // computed for the display system below.
    if (IsAutoProjected())
        SetDisplayCoords(display);
    // Set before Update, because the factory places its well-id file by the layer's folder and the
    // document's path may have changed since SetFactory.
    m_pFactory->SetLayerPath(RelativeLayerPath());
    m_pFactory->Update(display);
    return 1;
}

long CDrainageEllipseSheet::GetObjectCount() const
{
    // Counts layer definitions, not the ellipses drawn for their wells.
    return m_pFactory->GetEllipseLayerCount();
}

// --- Everything a sheet without entities or files answers -----------------------------------------

long CDrainageEllipseSheet::SearchExpression(CEntities&, const char*) { return 0; }
