/*
 * Keeps a sheet's annotation objects in a store file in the data folder, beside the files CSheet
 * handles. One store serves the sheets of a layer, and each sheet works on the object kind that
 * EntityTypeToSDOType derives from its entity type. Adds and updates follow one path: OpenStore,
 * change the store, SaveStore, take the change back if the save fails, then tell the displays.
 * Searches wrap the found objects in new entities, and a registered painter draws the objects
 * straight from the store.
 */
#include "sheets/AnnotationObjectSheet.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "frame/Utilities.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/SDOInterfaceMO.h"
#include "platform/components/RenderServers.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/MoBounds.h"
#include "sheets/SheetAccessException.h"
#include "sheets/MoGroupRendererEx.h"
#include "renderers/Renderer.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/SymbolDesc.h"

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

IMPLEMENT_SERIAL(CAnnotationObjectSheet, CSheet, 1)

namespace {

// Sent to the progress window with the percentage as WPARAM; a result of zero stops the copy.
constexpr UINT kCopyProgressMessage = 3634;
constexpr int kAnnotationRenderType = 18;

bool CopyFailure(const char* text, CWnd* owner = nullptr)
{
    SafeMessageBox(text, "Copy Objects", MB_OK | MB_ICONERROR, owner);
    return false;
}

// The points an update gives an object: the nodes of every part of the entity, in order.
std::vector<SDOPt> NodePoints(const CEntity& entity)
{
    std::vector<SDOPt> points;
    for (int part = 0; part < entity.PartCount(); ++part)
        for (int i = 0; i < entity.NodeCount(part); ++i)
            if (const CNode* node = entity.GetNode(i, part))
                points.push_back(SDOPt{node->GetX(), node->GetY()});
    return points;
}

std::string StoreFilePath(const CString& folder)
{
    return (std::filesystem::path(folder.GetString()) / CAnnotationObjectSheet::kStoreFileName).string();
}

} // namespace

CAnnotationObjectSheet::CAnnotationObjectSheet() = default;

CAnnotationObjectSheet::~CAnnotationObjectSheet()
{
    // The painter holds this sheet's pointer, so it has to be unregistered before the sheet is
    // gone.
    UnregisterDrawingObjectPainter(m_nPainterToken);
    AccessFiles(mpSheetNone, nullptr);
}

// Keys without a case, such as (2500, 103) or (2500, 105), give sdoNone. DeleteFiles takes that as
// a sign to delete no objects.
int CAnnotationObjectSheet::EntityTypeToSDOType(DWORD typeKey)
{
    switch (typeKey) {
    case MakeEntityTypeKey(2500, 100):
        return sdoCircle;
    case MakeEntityTypeKey(2500, 101):
        return sdoEllipse;
    case MakeEntityTypeKey(2500, 102):
        return sdoRectangle;
    case MakeEntityTypeKey(2500, 104):
        return sdoLine;
    case MakeEntityTypeKey(2500, 106):
        return sdoPolygon;
    case MakeEntityTypeKey(2500, 107):
        return sdoText;
    default:
        return sdoNone;
    }
}

int CAnnotationObjectSheet::EntityTypeToSDOType() const
{
    return m_pEntityDesc ? EntityTypeToSDOType(m_pEntityDesc->GetTypeKey()) : sdoNone;
}

CEntity* CAnnotationObjectSheet::NewEntity3D(const CEntityMgr* manager, const CEntityDesc* desc)
{
    if (!manager || !desc || desc->GetGeometryType() != 8)
        return nullptr;
    return manager->NewEntity(desc);
}

// --- Store ------------------------------------------------------------------------------------

CSDOInterfaceMO* CAnnotationObjectSheet::OpenStore()
{
    // Returns the store, opened on demand, or null. A store that is already open is returned
    // whatever the access mode; a closed one is opened only if the sheet has an access mode and a
    // data folder.
    if (!m_pSDOInterface)
        return nullptr;
    if (!m_pSDOInterface->IsOpen()) {
        if (m_OpenMode == mpSheetNone || m_strDataFolder.IsEmpty())
            return nullptr;
        if (!m_pSDOInterface->Open(m_strDataFolder, kStorageName))
            return nullptr;
    }
    return m_pSDOInterface;
}

bool CAnnotationObjectSheet::SaveStore(bool always)
{
    // Under exclusive access a caller may let the write wait by passing false, as AddEntity does;
    // true then means put off, not written. OpenObjectFiles writes such changes when the access is
    // lowered, and CloseObjectFiles before the store closes.
    if (!always && m_OpenMode == mpSheetExclusive)
        return true;
    // A sheet without a store interface also ends in the error message.
    if (m_pSDOInterface && m_pSDOInterface->Save())
        return true;
    CString text;
    text.Format("The annotation objects could not be saved in '%s'.\n%s", StoreFilePath(m_strDataFolder).c_str(),
                m_pSDOInterface ? m_pSDOInterface->GetErrorString().GetString() : "");
    SafeMessageBox(text, "Annotation Objects", MB_OK | MB_ICONERROR);
    return false;
}

bool CAnnotationObjectSheet::ReferenceDataFiles(CString& folder)
{
    CSheet::ReferenceDataFiles(folder);
    if (!m_pSDOInterface)
        return false;
    m_pSDOInterface->SetSDOFilePath(folder);
    return true;
}

bool CAnnotationObjectSheet::CreateFiles(CEntityDesc* desc)
{
    // The shapefile side's result does not decide: the objects live in the store.
    CSheet::CreateFiles(desc);
    if (!m_pSDOInterface)
        return false;
    std::error_code error;
    // A store file that exists may hold objects of the layer's other sheets, so it is kept and
    // opened; a new one is made only where there is none.
    if (!std::filesystem::exists(StoreFilePath(m_strDataFolder), error))
        return m_pSDOInterface->Create(m_strDataFolder, kStorageName, m_pCoordSys.get()) != FALSE;
    TakeEntityDesc(desc);
    if (!m_pSDOInterface->IsOpen())
        m_pSDOInterface->Open(m_strDataFolder, kStorageName);
    return true;
}

bool CAnnotationObjectSheet::DeleteFiles()
{
    if (m_pSDOInterface && !m_strDataFolder.IsEmpty()) {
        const bool open = m_pSDOInterface->IsOpen() || m_pSDOInterface->Open(m_strDataFolder, kStorageName);
        if (open) {
            const int kind = EntityTypeToSDOType();
            bool saved = true;
            // Deletes this sheet's kind only, and saves only if something went. If the save fails,
            // the store is neither closed nor its file removed.
            if (kind != sdoNone && m_pSDOInterface->DeleteAll(kind) > 0)
                saved = SaveStore(true);
            // The file goes only when its last object went and nothing of it is left unsaved.
            const bool empty = saved && m_pSDOInterface->GetObjectCount() == 0;
            // Close stands before the empty test so that the store closes even when other sheets'
            // objects keep the file alive.
            if (saved && m_pSDOInterface->Close() && empty) {
                const std::string path = StoreFilePath(m_strDataFolder);
                // A file that is already gone counts as deleted. Any other error returns before
                // the base class deletes its own files.
                if (std::remove(path.c_str()) != 0 && errno != ENOENT)
                    return false;
            }
        }
    }
    return CSheet::DeleteFiles();
}

bool CAnnotationObjectSheet::OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode == m_OpenMode)
        return true;
    // Changes put off under exclusive access are written before the access drops. The test relies
    // on the enum ranking mpSheetExclusive above the lesser modes.
    if (m_OpenMode == mpSheetExclusive && mode < mpSheetExclusive && m_pSDOInterface && m_pSDOInterface->IsOpen())
        SaveStore(true);
    bool result = CSheet::OpenObjectFiles(mode, error);
    if (mode != mpSheetNone) {
        bool opened = false;
        if (m_pSDOInterface) {
            opened = m_pSDOInterface->IsOpen() || m_pSDOInterface->Open(m_strDataFolder, kStorageName);
            std::error_code missing;
            if (!opened && !std::filesystem::exists(StoreFilePath(m_strDataFolder), missing)) {
                // A group whose objects were never drawn has no store yet: read, it shows
                // nothing; written, the store starts empty.
                opened = mode == mpSheetRead ||
                         m_pSDOInterface->Create(m_strDataFolder, kStorageName, m_pCoordSys.get());
            }
            if (!opened && error)
                error->SetMessage(m_pSDOInterface->GetErrorString());
        }
        result = result && opened;
    } else {
        CloseObjectFiles();
    }
    return result;
}

bool CAnnotationObjectSheet::CloseObjectFiles()
{
    bool closed = true;
    if (m_pSDOInterface && m_pSDOInterface->IsOpen()) {
        // The store is the layer's: changes made through this or another sheet while it was
        // held exclusively are written before it closes, and kept open when they cannot be.
        if (m_pSDOInterface->IsModified() && !SaveStore(true))
            closed = false;
        else
            closed = m_pSDOInterface->Close() != FALSE;
    }
    // The base class is called first in this expression, so its files are closed even if the store
    // had to stay open.
    return CSheet::CloseObjectFiles() && closed;
}

// --- Entity writes ------------------------------------------------------------------------------

void CAnnotationObjectSheet::GrowExtents(const CSDO& object)
{
    // Both corners of the bounding box go into the sheet's extents, with z as 0. Deleting entities
    // does not shrink the extents again; RecreateExtents works them out anew.
    const SDOBox& box = object.GetBoundingBox();
    if (box.IsEmpty())
        return;
    UpdateBounds(XYZPt{box.minX, box.minY, 0.0}, m_MinPt, m_MaxPt);
    UpdateBounds(XYZPt{box.maxX, box.maxY, 0.0}, m_MinPt, m_MaxPt);
}

unsigned long CAnnotationObjectSheet::AddEntity(CEntity* entity)
{
    if (!entity || !entity->GetSDO())
        return 0;
    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return 0;
    CSDO* object = entity->GetSDO();
    const DWORD id = store->Add(object);
    if (id == 0)
        return 0;
    if (!SaveStore(false)) {
        // Not kept: the object leaves the store again, so nothing claims it was written.
        CSDOList added(false);
        // The object still carries its new id when Delete receives it; the id goes back to 0 only
        // afterwards.
        added.Add(object);
        store->Delete(added);
        object->SetID(0);
        return 0;
    }
    // The entity gets its id only after the save, so a failed write leaves the entity's own id as
    // it was.
    entity->SetUniqueId(id);
    GrowExtents(*object);
    m_bChangedSinceDrawn = true;
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr) {
        CEntities one(0);
        one.AddTail(entity);
        displays->AddEntitiesToSelection(&one, true);
    }
    return id;
}

long CAnnotationObjectSheet::AddEntities(CEntities* entities)
{
    if (!entities)
        return 0;
    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return 0;
    // false: the list borrows the objects, which stay with their entities.
    CSDOList added(false);
    std::vector<CEntity*> written;
    for (CEntity* entity : *entities) {
        CSDO* object = entity ? entity->GetSDO() : nullptr;
        // Entities without an object and objects the store refuses are passed over; the others
        // still go in. Five entities with one of each kind give a result of 3.
        if (!object)
            continue;
        if (store->Add(object) == 0)
            continue;
        added.Add(object);
        written.push_back(entity);
    }
    if (written.empty())
        return 0;
    // One save covers the whole batch, even under exclusive access. If it fails, the objects added
    // here leave the store again and the result is 0.
    if (!SaveStore(true)) {
        store->Delete(added);
        for (CSDO* object : added)
            object->SetID(0);
        return 0;
    }
    for (CEntity* entity : written) {
        entity->SetUniqueId(entity->GetSDO()->GetID());
        GrowExtents(*entity->GetSDO());
    }
    m_bChangedSinceDrawn = true;
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
        displays->AddEntitiesToSelection(entities, true);
    return static_cast<long>(written.size());
}

short CAnnotationObjectSheet::DeleteEntities(CEntities& entities)
{
    // -1 reports an unmet precondition or a failed save; 0 means that the store deleted nothing.
    if (m_OpenMode != mpSheetWrite && m_OpenMode != mpSheetExclusive)
        return -1;
    if (entities.IsEmpty())
        return -1;
    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return -1;
    CSDOList objects(false);
    for (CEntity* entity : entities)
        if (entity && entity->GetSDO())
            objects.Add(entity->GetSDO());
    const int deleted = store->Delete(objects);
    // A store that cannot write keeps the deletion and writes it with its next save.
    if (deleted > 0 && !SaveStore(true))
        return -1;
    // The full count is kept here, while the return value is limited to what a short holds: 40000
    // deletions return 32767.
    m_nLastDeleteCount = deleted;
    m_bChangedSinceDrawn = true;
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
        displays->RemoveEntitiesFromSelection(&entities, true);
    return static_cast<short>(deleted > SHRT_MAX ? SHRT_MAX : deleted);
}

int CAnnotationObjectSheet::UpdateEntities(CEntities* entities)
{
    if (!entities)
        return 0;
    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return 0;
    CSDOList changed(false);
    CSDOList previous(true); // the stored objects as they were, to go back to
    std::vector<CSDO*> objects;
    for (CEntity* entity : *entities) {
        CSDO* object = entity ? entity->GetSDO() : nullptr;
        if (!object)
            continue;
        // An entity without nodes keeps its object's points.
        std::vector<SDOPt> points = NodePoints(*entity);
        if (!points.empty())
            object->SetPointList(points);
        GrowExtents(*object);
        // The stored version is cloned before Update replaces it. An object the store does not
        // know, or holds as another type, has nothing to go back to and is left out of the list.
        if (const CSDO* stored = store->Lookup(object->GetID()); stored && stored->GetType() == object->GetType())
            previous.Add(stored->Clone());
        changed.Add(object);
    }
    const int updated = store->Update(changed);
    // A failed save puts the former versions back into the store; the entities keep the points
    // they were given above.
    if (updated > 0 && !SaveStore(true)) {
        store->Update(previous);
        return 0;
    }
    m_bChangedSinceDrawn = true;
    if (CDisplayReferences* displays = m_pLyrDoc ? m_pLyrDoc->GetDisplayReferences() : nullptr)
        displays->UpdateEntitiesInSelection(entities, true);
    return updated;
}

long CAnnotationObjectSheet::GetNextID()
{
    // The member holds the last id given out. Entities added to the store take the store's id
    // instead.
    return ++m_nNextUniqueID;
}

// --- Searches ----------------------------------------------------------------------------------

bool CAnnotationObjectSheet::IsObjectSearchable() const
{
    return m_pMapLayer && m_pEntityDesc && m_pEntityDesc->IsSearchOn();
}

void CAnnotationObjectSheet::MakeFoundEntities(CSDOList& objects, CEntities& found)
{
    CEntityMgr manager(0);
    for (int i = 0; i < objects.GetCount(); ++i) {
        CEntity* entity = manager.NewEntity(m_pEntityDesc);
        if (!entity)
            continue;
        // Detach takes the object out of the list, so the index steps back to meet the one that
        // moved up: i goes from 0 to -1 and, after ++i, to 0 again. An object for which no entity
        // can be made stays in the list and i moves on.
        CSDO* object = objects.Detach(i--);
        entity->SetSDO(object);
        entity->SetUniqueId(object->GetID());
        entity->CopySDOToNode();
        found.AddTail(entity);
    }
}

long CAnnotationObjectSheet::SearchByDistance(IDispatch*, CEntities& found, tagDPNT2D* points, long count,
                                              double distance, const char*)
{
    if (!IsObjectSearchable() || !points || count < 1)
        return 0;
    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return 0;
    CSDOList objects;
    // The first point is the centre of the search; further points are ignored. The result is the
    // store's own count of hits.
    const int n = store->SearchPoint(points[0].x, points[0].y, distance, EntityTypeToSDOType(), objects);
    MakeFoundEntities(objects, found);
    return n;
}

long CAnnotationObjectSheet::SearchShape(IDispatch*, CEntities& found, tagDPNT2D* points, long count, short method,
                                         const char*)
{
    if (!IsObjectSearchable() || !points || count < 3)
        return 0;
    // The ring has to be closed, with first and last point exactly equal; there is no tolerance. A
    // triangle thus needs four points.
    if (points[0].x != points[count - 1].x || points[0].y != points[count - 1].y)
        return 0;
    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return 0;
    std::vector<SDOPt> ring;
    ring.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        ring.push_back(SDOPt{points[i].x, points[i].y});
    CSDOList objects;
    const int kind = EntityTypeToSDOType();
    // Any non-zero method searches by rectangle, zero by polygon; both get the same ring.
    const int n = method != 0 ? store->SearchRectangle(ring, kind, objects) : store->SearchPolygon(ring, kind, objects);
    MakeFoundEntities(objects, found);
    return n;
}

// --- Drawing, extents and counts -----------------------------------------------------------------

int CAnnotationObjectSheet::SetupRenderers(const CTCoordSys* const display)
{
    // The old renderers and painter go first, so a repeated set-up does not leave two painters
    // registered, and a disabled description leaves none.
    m_Renderers.clear();
    UnregisterDrawingObjectPainter(m_nPainterToken);
    m_nPainterToken = 0;
    if (m_pGroupRenderer) {
        CMoGroupRendererEx group(m_pGroupRenderer, FALSE);
        // The count is read once and index 0 removed that many times, since the remaining
        // renderers move up.
        for (short count = group.GetCount(); count > 0; --count)
            group.Remove(0);
    }
    const CSymbolDesc* desc =
        m_pEntityDesc ? m_pEntityDesc->GetRenderDesc(static_cast<mpRenderType>(kAnnotationRenderType)) : nullptr;
    if (!desc || !desc->IsEnabled())
        return 1;
    try {
        if (SetupFactoryRenderer(desc, m_pEntityDesc, kAnnotationRenderType, display)) {
            // The component draws this sheet's objects from the layer's store, in the
            // drawing's own mapping.
            m_nPainterToken = RegisterDrawingObjectPainter(
                m_strDataFolder.GetString(), static_cast<long>(m_pEntityDesc->GetTypeKey()),
                [this](CDC& dc, const std::function<bool(double, double, POINT&)>& toPixel) {
                    // Tested at drawing time, because the store can be closed after the painter
                    // was registered.
                    if (!m_pSDOInterface || !m_pSDOInterface->IsOpen())
                        return false;
                    return m_pSDOInterface->Draw(&dc, EntityTypeToSDOType(), [&toPixel](SDOPt point, POINT* pixel) {
                               return pixel && toPixel(point.x, point.y, *pixel);
                           }) != FALSE;
                });
        }
        if (m_pMapLayer)
            m_pMapLayer->SetRenderer(m_pGroupRenderer);
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
    }
    return 1;
}

long CAnnotationObjectSheet::RecreateExtents()
{
    EmptyExtents();
    if (!m_pSDOInterface || !m_pSDOInterface->IsOpen())
        return 0;
    // The extents start from their emptied values and grow over the store. GrowExtents takes top,
    // bottom, right and left, in that order, so the arguments must not be put in x, y order.
    double minX = m_MinPt.x, minY = m_MinPt.y, maxX = m_MaxPt.x, maxY = m_MaxPt.y;
    const BOOL grown = m_pSDOInterface->GrowExtents(maxY, minY, maxX, minX);
    m_MinPt.x = minX;
    m_MinPt.y = minY;
    m_MaxPt.x = maxX;
    m_MaxPt.y = maxY;
    return grown ? 1 : 0;
}

long CAnnotationObjectSheet::GetObjectCount() const
{
    if (!m_pSDOInterface)
        return 0;
    return m_pSDOInterface->GetObjectCount(EntityTypeToSDOType());
}

// --- Coordinates and copies ----------------------------------------------------------------------

unsigned long CAnnotationObjectSheet::UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog)
{
    const unsigned long base = CSheet::UpdateCoords(newSys, dialog);
    // 0 is success here. The store is converted only after the base class has succeeded, and is
    // saved at once.
    if (base != 0)
        return base;
    CSDOInterfaceMO* store = OpenStore();
    if (!store || !newSys || !store->UpdateCoordinates(*newSys))
        return cobrant::kFailure;
    if (!SaveStore(true))
        return cobrant::kFailure;
    return 0;
}

bool CAnnotationObjectSheet::CopyObjects(const CString& source, const CTCoordSys* sourceSys, CMapStringToOb*,
                                         CMapFieldToValueMap*, int clipMode, const CTExtents* clip,
                                         CUpdateCoordsysDlg* dialog, CWnd* progress, CTwoPtPolyDataList*, CSheet*)
{
    const int slash = std::max(source.ReverseFind('/'), source.ReverseFind('\\'));
    // The source must name something below a folder: "data/roads" gives the folder "data", while a
    // bare name or one ending in a slash is refused.
    if (slash < 0 || slash == source.GetLength() - 1)
        return CopyFailure("Source file name invalid.");
    const CString folder = source.Left(slash);

    CSDOInterfaceMO* store = OpenStore();
    if (!store)
        return false;
    auto sourceStore = std::make_unique<CSDOInterfaceMO>();
    if (!sourceStore->Open(folder, kStorageName))
        return CopyFailure("Could not open source SDO file.");

    // Clipping: nothing to do when the source lies wholly outside, no tests when wholly inside.
    if (clipMode > 0) {
        if (!clip)
            return false;
        CTExtents extents;
        if (!sourceSys || extents.initCoordSystem(*sourceSys) != 0)
            return CopyFailure("Could not initialise shape file extents.");
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        if (!sourceStore->GetExtents(minX, minY, maxX, maxY))
            return true; // an empty source store: nothing to copy
        if (extents.setExtents(maxY, minY, maxX, minX) != 0)
            return CopyFailure("Could not set SDO file extents object.");
        if (extents.transform(clip->getCoordSys()) != 0)
            return CopyFailure("Could not transform to clipping coordinates.");
        CTExtents common(extents);
        bool overlap = false;
        if (!common.IntersectExtents(*clip, overlap))
            return CopyFailure("Could not get shape file clip intersection.");
        if (!overlap)
            return true;
        // The intersection equals the source extents, so the source lies wholly inside and the
        // test of each object is turned off.
        if (common == extents)
            clipMode = 0;
    }

    // Counts objects of every kind, since the loop walks the whole source store; progress is
    // measured against this number.
    const int count = sourceStore->GetObjectCount();
    if (dialog) {
        if (m_pEntityDesc)
            dialog->SetEntityName(m_pEntityDesc->GetName());
        dialog->SetProgress(0);
        dialog->ShowWindow(SW_SHOW);
    }

    double clipLeft = 0, clipBottom = 0, clipRight = 0, clipTop = 0;
    if (clipMode > 0) {
        // The clip goes into source coordinates here, the other way from the extents above,
        // because the loop tests objects before it transforms them.
        CTExtents inSource(*clip);
        if (!sourceSys || inSource.transform(*sourceSys) != 0)
            return CopyFailure("Could not transform clipping extents to source coordinates.");
        inSource.getExtents(clipTop, clipBottom, clipRight, clipLeft);
    }

    // The store's own system decides whether the objects move.
    CTTransform transform;
    bool transformNeeded = false;
    const CTCoordSys& storeSys = store->GetCoordSys();
    if (sourceSys && sourceSys->isInitialized() && storeSys.isInitialized()) {
        const int compatible = sourceSys->howCompatible(storeSys);
        // Transformable systems are converted, equivalent ones copied as they are, and any other
        // pair is refused. If either system is missing or not initialized, no test is made and the
        // objects keep their coordinates.
        if (compatible == cobrant::kTransformable) {
            transformNeeded = true;
        } else if (compatible != cobrant::kEquivalent) {
            return CopyFailure("Annotation Object Source and Destination Coordinate systems are not compatible!",
                               AfxGetMainWnd());
        }
    }
    const CTLengthUnit* fromUnit = sourceSys ? sourceSys->getUnitLengthPtr() : nullptr;
    const CTLengthUnit* toUnit = storeSys.getUnitLengthPtr();
    if (transformNeeded) {
        transform.setSourceSystem(*sourceSys);
        transform.setTargetSystem(storeSys);
        if (transform.getInitError() != 0 || !fromUnit || !toUnit) {
            CTErrorMsg::MsgBox(transform.getInitError() != 0 ? transform.getInitError() : cobrant::kFailure);
            return false;
        }
    }

    const int kind = EntityTypeToSDOType();
    bool go = true;
    bool anyAdded = false;
    try {
        int lastPercent = -1;
        for (int index = 0; go && index < count; ++index) {
            // Index 1 of 3 gives 33; 100 is not reached, as the index stays below count. Reporting
            // only when the figure changes keeps the calls to 100 at most, however many objects
            // there are.
            const int percent = count > 0 ? static_cast<int>(static_cast<double>(index) / count * 100.0) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                // The dialog has precedence over the progress window; either can stop the loop,
                // and with neither no one is asked.
                if (dialog)
                    go = dialog->SetProgress(percent);
                else if (progress)
                    go = progress->SendMessage(kCopyProgressMessage, static_cast<WPARAM>(percent), 0) != 0;
                if (!go)
                    break;
            }
            const CSDO* object = sourceStore->GetObjectAt(index);
            if (!object || object->GetType() != kind)
                continue;
            if (clipMode > 0 &&
                !CSDOInterface::IsSDOObjectInRectangle(*object, clipLeft, clipBottom, clipRight, clipTop, clipMode == 1))
                continue;
            // A clone is changed, not the source object; its id is cleared so that the source
            // store's number is not carried over.
            std::unique_ptr<CSDO> copy(object->Clone());
            copy->SetID(0);
            // An object that cannot be transformed is left out and the copy goes on.
            if (transformNeeded && CSDOInterface::TransformSDO(copy.get(), transform, *fromUnit, *toUnit) != 0)
                continue;
            if (store->Add(copy.get()) != 0) {
                anyAdded = true;
                GrowExtents(*copy);
            }
        }
    } catch (CException* e) {
        e->ReportError(MB_ICONERROR);
        e->Delete();
        go = false;
    } catch (...) {
        SafeMessageBox("Unknown Exception during Object copy.", "Copy Objects", MB_OK | MB_ICONERROR);
        go = false;
    }
    // Objects added before a cancel or an exception are saved as well, though the result is then
    // false.
    if (anyAdded && !SaveStore(true))
        go = false;
    sourceStore->Close();
    return go;
}
