#include "renderers/DrainageEllipseSheet.h"

#include "renderers/DrainageEllipseFactory.h"

#include "sheets/SheetDocument.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Archive.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <memory>

IMPLEMENT_SERIAL(CDrainageEllipseSheet, CSheet, 1)

CDrainageEllipseSheet::CDrainageEllipseSheet() : m_pFactory(new CDrainageEllipseFactory) {}

CDrainageEllipseSheet::~CDrainageEllipseSheet()
{
    delete m_pFactory;
    m_pFactory = nullptr;
}

CString CDrainageEllipseSheet::RelativeLayerPath() const
{
    ISheetDocument* document = GetDocument();
    if (!document)
        return CString();
    std::string layer = document->GetLayerPath().str();
    std::string project = COVProjectInfo::Path().str();
    while (project.size() > 1 && (project.back() == '/' || project.back() == '\\'))
        project.pop_back();
    // Inside the project the path becomes relative; a folder elsewhere (a check-out folder)
    // stays absolute, so the two are never joined.
    if (!project.empty() && layer.compare(0, project.size(), project) == 0 &&
        (layer.size() == project.size() || layer[project.size()] == '/' || layer[project.size()] == '\\')) {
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
    if (factory == m_pFactory)
        return;
    delete m_pFactory;
    // Without a factory of the caller's the sheet keeps a default one.
    m_pFactory = factory ? new CDrainageEllipseFactory(*factory) : new CDrainageEllipseFactory;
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
        int version = 0;
        ar >> version;
    }
    m_pFactory->Serialize(ar);
    return CSheet::SerializeSheet(ar, desc, folder);
}

CString CDrainageEllipseSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    return CString(name ? name : "");
}

// --- Drawing and computation ----------------------------------------------------------------------

void CDrainageEllipseSheet::Render(HDC hdc, CMapDisplay*, CQuickTrans* trans, mpMapSizeUnits sizeUnits)
{
    CDC dc;
    dc.Attach(hdc);
    const bool drawing = m_pFactory->GetIsDrawing();
    m_pFactory->SetIsDrawing(true);
    try {
        m_pFactory->Draw(&dc, trans, false, sizeUnits);
    } catch (...) {
        m_pFactory->SetIsDrawing(drawing);
        dc.Detach();
        throw;
    }
    m_pFactory->SetIsDrawing(drawing);
    dc.Detach();
}

int CDrainageEllipseSheet::SetupRenderers(const CTCoordSys* const display)
{
    if (IsAutoProjected())
        SetDisplayCoords(display);
    m_pFactory->SetLayerPath(RelativeLayerPath());
    m_pFactory->Update(display);
    return 1;
}

long CDrainageEllipseSheet::GetObjectCount() const
{
    return m_pFactory->GetEllipseLayerCount();
}

// --- Everything a sheet without entities or files answers -----------------------------------------

unsigned long CDrainageEllipseSheet::AddEntity(CEntity*) { return 0; }
long CDrainageEllipseSheet::AddEntities(CEntities*) { return 0; }
short CDrainageEllipseSheet::DeleteEntities(CEntities&) { return -1; }
int CDrainageEllipseSheet::UpdateEntities(CEntities*) { return 0; }
long CDrainageEllipseSheet::GetNextID() { return CSheet::GetNextID(); }
long CDrainageEllipseSheet::SearchExpression(CEntities&, const char*) { return 0; }
bool CDrainageEllipseSheet::IsMOSheet() { return false; }
int CDrainageEllipseSheet::GetExtents(XYZPt&, XYZPt&) { return 0; }
long CDrainageEllipseSheet::RecreateExtents() { return 0; }
int CDrainageEllipseSheet::BuildIndex(int, int) { return 1; }
bool CDrainageEllipseSheet::IsAutoProjected() const { return true; }
unsigned long CDrainageEllipseSheet::UpdateCoords(const CTCoordSys* const, CUpdateCoordsysDlg*) { return 0; }
CMoRecordsetEx* CDrainageEllipseSheet::GetNewRecordSet(const char*) const { return nullptr; }
bool CDrainageEllipseSheet::CopyObjects(const CString&, const CTCoordSys*, CMapStringToOb*, CMapFieldToValueMap*, int,
                                        const CTExtents*, CUpdateCoordsysDlg*, CWnd*, CTwoPtPolyDataList*, CSheet*)
{
    return false;
}
bool CDrainageEllipseSheet::CreateFiles(CEntityDesc*) { return true; }
bool CDrainageEllipseSheet::AccessFiles(mpSheetAccess, CSheetAccessException*) { return true; }
bool CDrainageEllipseSheet::DeleteFiles() { return true; }
CDataConnection* CDrainageEllipseSheet::GetDataConnection(CSheetAccessException*) { return nullptr; }
bool CDrainageEllipseSheet::CreateObjectFiles() { return true; }
bool CDrainageEllipseSheet::SetupMOObjects(CSheetAccessException*) { return true; }
bool CDrainageEllipseSheet::OpenObjectFiles(mpSheetAccess, CSheetAccessException*) { return true; }
bool CDrainageEllipseSheet::CloseObjectFiles() { return true; }
CMoMapLayer* CDrainageEllipseSheet::GetNewMapLayer() const { return nullptr; }
long CDrainageEllipseSheet::GetHighFeatureID() { return 0; }
