/*
 * Holds a layer's pie definition, builds the pies from it and answers drawing, searching and 3D
 * requests from the resulting list. SetupRenderers stores the display coordinates and has
 * RecreatePies fill and index m_pPieList; Render, the searches and FillIVGeometry then work on
 * that list without building it again. A changed definition enters through UpdatePieFactory, which
 * stores it in the layer document and either re-renders the pies or just refreshes the displays.
 * Searches turn the pies they find into well entities, whose ids stay the same from one search to
 * the next.
 */
#include "renderers/PiesSheet.h"

#include "renderers/ConditionalPie.h"
#include "renderers/DrawContext.h"
#include "renderers/PieFactory.h"

#include "layerdocs/DisplayReferences.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/MapEntityIDs.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/win/UIService.h"
#include "sheets/IVRenderData.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/SpatialIndex.h"
#include "siblings/fenwold/Vector.h"

#include <memory>

IMPLEMENT_SERIAL(CPiesSheet, CSheet, 1)

CPiesSheet::CPiesSheet()
    : m_pPieFactory(std::make_unique<CPieFactory>()), m_pPieList(std::make_unique<CConditionalPieList>())
{
}

CPiesSheet::~CPiesSheet() = default;

CLyrDoc* CPiesSheet::LayerDocument() const
{
    // Null when there is no document or it is of another class, so callers test the result.
    return dynamic_cast<CLyrDoc*>(GetDocument());
}

// --- Record ----------------------------------------------------------------------------------------

int CPiesSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(2);
        // Version 2 promises a factory record, so a sheet without a definition stores a newly made
        // one and keeps it afterwards.
        if (!m_pPieFactory)
            m_pPieFactory = std::make_unique<CPieFactory>();
        m_pPieFactory->Serialize(ar);
    } else {
        unsigned int version = 0;
        ar >> version;
        // A version 1 record has no factory: nothing is read for it and the current definition
        // stays. The base sheet's data follows in either case.
        if (version > 1) {
            if (!m_pPieFactory)
                m_pPieFactory = std::make_unique<CPieFactory>();
            m_pPieFactory->Serialize(ar);
        }
    }
    return CSheet::SerializeSheet(ar, desc, folder);
}

CString CPiesSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    return CString(name ? name : "");
}

// --- Host ------------------------------------------------------------------------------------------

void CPiesSheet::SetPieFactory(const CPieFactory* factory)
{
    // Handing in the sheet's own factory changes nothing and causes no store.
    if (factory && factory == m_pPieFactory.get())
        return;
    CLyrDoc* document = LayerDocument();
    // The definition lives in the layer file: it changes only where the file may be written.
    if (document && !document->HaveVslWriteAccess()) {
        AfxMessageBox("The pie definition cannot be changed: the layer file is not open for writing.", MB_OK);
        return;
    }
    // The sheet keeps a copy and the caller keeps its own object; null removes the definition.
    m_pPieFactory = factory ? std::make_unique<CPieFactory>(*factory) : nullptr;
    if (document) {
        document->SetModifiedFlag(TRUE);
        // A failed store is only reported: the new definition stays in use in memory, with the
        // document marked as modified.
        if (!document->Store())
            AfxMessageBox("The pie definition could not be stored in the layer file.", MB_OK);
    }
}

void CPiesSheet::UpdatePieFactory(const CPieFactory* factory)
{
    // The comparison has to come before SetPieFactory, which replaces the old definition. A
    // missing definition on either side counts as needing a requery.
    const bool requery = !m_pPieFactory || !factory || m_pPieFactory->ChangesRequireRequery(*factory);
    SetPieFactory(factory);
    if (requery) {
        RefreshPies();
    } else if (CLyrDoc* document = LayerDocument()) {
        if (CDisplayReferences* displays = document->GetDisplayReferences())
            displays->RefreshAll();
    }
}

void CPiesSheet::RefreshPies()
{
    if (CLyrDoc* document = LayerDocument())
        document->ReRender(static_cast<DWORD>(MakeEntityTypeKey(10, 103)));
}

CString CPiesSheet::GetHostName()
{
    if (ISheetDocument* document = GetDocument())
        return document->GetDisplayName();
    return "<Unknown Layer>";
}

// --- Pies ------------------------------------------------------------------------------------------

void CPiesSheet::RecreatePies()
{
    // Emptying comes first, so a sheet without a definition ends up with no pies instead of the
    // previous ones.
    m_pPieList->RemoveAll(); // re-indexes the emptied list
    if (!m_pPieFactory)
        return;
    const CTCoordSys* display = GetDisplayCoords();
    // Pies are placed in display coordinates when these are set, otherwise in the sheet's own
    // system, and in a default one when neither exists.
    const CTCoordSys* system = display ? display : GetCoordSys();
    m_pPieFactory->CreatePies(m_pPieList.get(), system ? *system : CTCoordSys());
    // The index is built once the list is full, because the searches go through the index and not
    // through the list.
    if (CQuadtreeIndex* index = m_pPieList->GetSpatialIndex())
        index->Index();
}

int CPiesSheet::SetupRenderers(const CTCoordSys* const display)
{
    // RecreatePies reads the display coordinates back from the sheet, so they have to be set
    // first.
    SetDisplayCoords(display);
    RecreatePies();
    return 1;
}

void CPiesSheet::Render(const CDrawContext& context)
{
    if (m_pPieFactory)
        m_pPieFactory->Draw(m_pPieList.get(), context, false);
}

long CPiesSheet::GetObjectCount() const
{
    return static_cast<long>(m_pPieList->GetCount());
}

// Gives a well a number that stays the same for as long as its entry is in the map. If wells A and
// B both have checksum 500, A asked first gets 500 and B gets 501; a later well with checksum 501
// moves on to 502. The number can therefore depend on the order in which wells are first seen.
long CPiesSheet::FeatureIdOf(const CString& wellId)
{
    long id = static_cast<long>(static_cast<int32_t>(COVNAAccessMgr::GetCRC32(wellId, wellId.GetLength())));
    // Another well with the same checksum takes the next id nobody holds.
    for (;;) {
        const auto it = m_WellsByFeatureId.find(id);
        if (it == m_WellsByFeatureId.end()) {
            m_WellsByFeatureId.emplace(id, wellId);
            return id;
        }
        if (it->second == wellId)
            return id;
        // After the largest 32-bit value the search continues at the smallest, so the id stays
        // within 32 signed bits.
        id = id == 0x7FFFFFFFL ? -0x7FFFFFFFL - 1 : id + 1;
    }
}

// Appends an entity for each usable pie of the given list, or of the whole sheet when pies is
// null. The result is the size of found, including entities the caller already had in it.
long CPiesSheet::CreateWellEntities(CEntities& found, const CConditionalPieList* pies)
{
    CLyrDoc* document = LayerDocument();
    CEntityMgr* manager = document ? document->GetEntityDefMgr() : nullptr;
    if (!manager)
        return 0;
    const CConditionalPieList& list = pies ? *pies : *m_pPieList;
    CMapEntityIDs* ids = document->GetEntityIDs(this);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        CConditionalPie* pie = list.GetNext(pos);
        // Without a first point there is no place for the entity's node.
        if (!pie || !pie->GetPointIndex(0))
            continue;
        std::unique_ptr<CEntity> entity(manager->NewEntity(GetEntityDesc()));
        if (!entity)
            continue;
        const long featureId = FeatureIdOf(pie->m_strWellID);
        // A well met before shares the entity id handed out then.
        CEIDShPtr shared;
        if (ids && ids->Lookup(featureId, shared)) {
            entity->SetEntityID(shared);
        } else {
            // A well met for the first time gets its number here, and its entity id is recorded so
            // that later searches take the branch above.
            entity->SetFeatureId(featureId);
            entity->SetUniqueId(static_cast<DWORD>(featureId));
            if (ids)
                ids->Insert(featureId, entity->GetEntityID());
        }
        if (entity->GetTableXchg())
            entity->SetAttrValue("Well ID", pie->m_strWellID);
        const CIndexablePoint* point = pie->GetPointIndex(0);
        // Ownership passes to found only when the node was added; otherwise the smart pointer
        // deletes the entity.
        if (entity->AddNode(point->GetXIndex(), point->GetYIndex(), 0.0))
            found.AddTail(entity.release());
    }
    return found.GetCount();
}

long CPiesSheet::SearchByDistance(IDispatch*, CEntities& found, tagDPNT2D* points, long count, double distance,
                                  const char*)
{
    const CEntityDesc* desc = GetEntityDesc();
    if (!desc || !desc->IsSearchOn() || !points || count < 1 || !m_pPieList->GetSpatialIndex())
        return 0;
    CConditionalPieList near(false);
    // Only the first point counts, and the index expects the squared distance: a radius of 5 is
    // passed as 25.
    m_pPieList->GetSpatialIndex()->SearchByDistance(CXYZPt(points[0].x, points[0].y, 0.0), distance * distance, near);
    CreateWellEntities(found, &near);
    return found.GetCount();
}

long CPiesSheet::SearchShape(IDispatch*, CEntities& found, tagDPNT2D* points, long count, short, const char*)
{
    // The same rule as the distance search: a description that is not searchable finds nothing.
    const CEntityDesc* desc = GetEntityDesc();
    if (!desc || !desc->IsSearchOn() || !points || count < 1 || !m_pPieList->GetSpatialIndex())
        return 0;
    CDShape shape;
    // Unlike the distance search, this one uses all the points, in the order given, as corners of
    // the shape.
    for (long i = 0; i < count; ++i)
        shape.AddPoint(points[i].x, points[i].y);
    CConditionalPieList inside(false);
    m_pPieList->GetSpatialIndex()->SearchShape(shape, inside);
    CreateWellEntities(found, &inside);
    return found.GetCount();
}

// --- 3D render data ----------------------------------------------------------------------------

void CPiesSheet::DetermineIVGeometryType(SIVRenderData* data)
{
    if (!data)
        return;
    data->geometryType = 1;
    data->flatFlag = 1;
}

void CPiesSheet::FillIVGeometry(SIVRenderData* data, CMoRecordsetEx*)
{
    if (!data)
        return;
    // Set even when there are no pies; in that case the vertex count and pointer keep their
    // earlier values.
    data->missingValues = 0;
    Fenwold::CVector points;
    points.Reset(400, 100);
    for (POSITION pos = m_pPieList->GetHeadPosition(); pos;)
        if (const CConditionalPie* pie = m_pPieList->GetNext(pos))
            points.Append(static_cast<float>(pie->m_dX), static_cast<float>(pie->m_dY), 0.0f);
    // The count is read before Detach takes the buffer away from the vector.
    const int n = points.GetCount();
    if (n < 1)
        return;
    std::unique_ptr<Fenwold::CFloatTriple[]> triples(points.Detach());
    // Three floats per pie, x, y and a z of 0: pies at (1, 2) and (3, 4) give 1, 2, 0, 3, 4, 0.
    // The array is handed over through data, so whoever holds data has to free it with delete[].
    auto* vertices = new float[static_cast<size_t>(n) * 3];
    for (int i = 0; i < n; ++i) {
        vertices[i * 3] = triples[i].x;
        vertices[i * 3 + 1] = triples[i].y;
        vertices[i * 3 + 2] = triples[i].z;
    }
    data->vertexCount = n;
    data->vertices = vertices;
}

long CPiesSheet::FillIVShapeData(IDispatch*, short, bool, long, CNode*, double, double, double, SIVRenderData*)
{
    // Pies have no shapes to add, so data is left as it was.
    return 0;
}

// --- Everything a sheet without records or files answers ---------------------------------------

bool CPiesSheet::MakeEntityFromRecord(CMoShapeExt&, CMoFields&, CEntity*) { return false; }
// Expressions are not evaluated here: the answer is 0 and the list stays unchanged.
long CPiesSheet::SearchExpression(CEntities&, const char*) { return 0; }
