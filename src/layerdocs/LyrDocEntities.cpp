// Entity writes through the document: adds, updates, deletions and type changes handed to the
// sheets group by group, two-point polygons, the end-of-fill check and custom colours.
#include "layerdocs/LyrDoc.h"
#include "sheets/PostedImageSheet.h"
#include "sheets/GridSheet.h"
#include "siblings/entivel/GridEntity.h"

#include "frame/Utilities.h"
#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/TwoPtPolyData.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/MoBounds.h"
#include "sheets/Sheet.h"
#include "sheets/SheetBatch.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/ListEntityIDs.h"
#include "siblings/farlith/KivMsgBox.h"
#include "siblings/kestrane/LayerNameHelper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Entity types with a fixed role in the writes.
constexpr DWORD kTwoPtPolygon = MakeEntityTypeKey(0, 110);
// Deleting posted texts hides them, so their group is also kept when entities are deleted.
constexpr DWORD kPostedTextKey = MakeEntityTypeKey(0, 402);
// Updates of kGridNode entities are sent to the group with this key.
constexpr DWORD kGridMesh = MakeEntityTypeKey(20, 400);
constexpr DWORD kGridNode = MakeEntityTypeKey(20, 310);
// Like kGridNode, skipped when entities are deleted.
constexpr DWORD kSeismicGridNode = MakeEntityTypeKey(2100, 301);

// The "Type" field of a two-point polygon holds this many characters of the type's name.
constexpr int kTwoPtTypeNameLength = 25;

constexpr const char* kChangeTypeCaption = "Change Entity Type";
// LayerComplete checks this name before it looks for images outside the area, and its message box
// keeps the user's choice under the same name.
constexpr const char* kShowPostedImageValue = "ShowPostedImageOutsideExtents";

// The type id of the sheet's description; 0 without one.
DWORD SheetTypeKey(const CSheet& sheet)
{
    return sheet.GetEntityDesc() ? sheet.GetEntityDesc()->GetTypeKey() : 0;
}

// The first two nodes of an entity, across its parts.
bool FirstTwoNodes(const CEntity& entity, const CNode*& first, const CNode*& second)
{
    // Parts are walked in order until two nodes are found, so an entity with two parts of one node
    // each yields one node from each part.
    std::vector<const CNode*> nodes;
    for (int part = 0; part < entity.PartCount() && nodes.size() < 2; ++part)
        for (int i = 0; i < entity.NodeCount(part) && nodes.size() < 2; ++i)
            nodes.push_back(entity.GetNode(i, part));
    // A missing node among the two gives false and leaves both outputs untouched; the callers then
    // write the entity as an ordinary one.
    if (nodes.size() < 2 || !nodes[0] || !nodes[1])
        return false;
    first = nodes[0];
    second = nodes[1];
    return true;
}

// A polygon group receiving an entity of exactly two nodes writes a two-point polygon instead.
bool IsTwoPtPolygonFor(const CEntityDesc& groupDesc, const CEntity& entity)
{
    // The geometry asked for is that of the receiving group, while the nodes are counted over the
    // whole entity.
    return groupDesc.GetGeometryType() == mpPolygon && entity.GetNodes().Count() == 2;
}

// A sheet reports its deletions in 16 bits (-1 when it was given nothing or refused); the
// whole count of a larger deletion is kept by the sheet beside it.
long DeletedCount(CSheet& sheet, short reported)
{
    // The low 16 bits of a large count can look like a small positive one: 65546 deletions are
    // reported as 10, and the count kept by the sheet gives 65546 back.
    if (reported > 0)
        return std::max<long>(reported, sheet.GetLastDeleteCount());
    // A count above 32767 arrives negative: 40000 deletions are reported as -25536, and adding
    // 65536 gives 40000 again.
    if (reported < -1)
        return static_cast<long>(reported) + 65536;
    return 0;
}

// Compares class names up the chain of base classes, so a class derived from CPostedImageSheet
// passes too. AddPostedImage relies on this before its static_cast.
bool IsPostedImageSheet(const CSheet& sheet)
{
    for (const CRuntimeClass* runtime = sheet.GetRuntimeClass(); runtime; runtime = runtime->m_pBaseClass)
        if (runtime->m_lpszClassName && std::strcmp(runtime->m_lpszClassName, "CPostedImageSheet") == 0)
            return true;
    return false;
}

} // namespace

// --- Lookups and extents ----------------------------------------------------------------------

CObjectGroupData* CLyrDoc::FindObjectGroupData(DWORD groupId) const
{
    // Returns the first match in list order. The type is read from the description held by the
    // sheet, so a group without a sheet is passed over and a found group has a sheet the callers
    // can use unchecked.
    const CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (group && group->GetSheet() && SheetTypeKey(*group->GetSheet()) == groupId)
            return group;
    }
    return nullptr;
}

CSheet* CLyrDoc::FindObjectGroup(DWORD groupId) const
{
    CObjectGroupData* group = FindObjectGroupData(groupId);
    return group ? group->GetSheet() : nullptr;
}

CEntityMgr* CLyrDoc::GetEntityDefMgr()
{
    // Made on first use and kept by the document, so the returned pointer is not the caller's to
    // delete.
    if (!m_pEntityMgr)
        m_pEntityMgr = std::make_unique<CEntityMgr>(1);
    return m_pEntityMgr.get();
}

// Called after writes to bring the layer's bounds up to the sheet's. Both corners of the sheet are
// run against them, because either can lie outside on its own. A sheet without extents leaves the
// layer's bounds as they are.
void CLyrDoc::GrowExtentsBySheet(CSheet& sheet)
{
    XYZPt sheetMin, sheetMax;
    if (!sheet.GetExtents(sheetMin, sheetMax))
        return;
    XYZPt min = m_Attributes.GetMinPt();
    XYZPt max = m_Attributes.GetMaxPt();
    UpdateBounds(sheetMin, min, max);
    UpdateBounds(sheetMax, min, max);
    m_Attributes.SetExtents(min, max);
}

// --- Two-point polygons -----------------------------------------------------------------------

CObjectGroupData* CLyrDoc::TwoPtPolyGroup()
{
    // Creates the group on first need. The callers get null when it could not be made and must
    // give up the write.
    if (CObjectGroupData* group = FindObjectGroupData(kTwoPtPolygon))
        return group;
    std::unique_ptr<CEntityDesc> desc(GetEntityDefMgr()->CopyEntityDesc(kTwoPtPolygon));
    if (!desc)
        return nullptr;
    // The new group takes its own copy of the description, so this one may be freed on return. The
    // lookup afterwards tells whether the creation worked.
    CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true, nullptr);
    return FindObjectGroupData(kTwoPtPolygon);
}

// Writes from bare coordinates and hands back the result of the sheet, 0 when nothing was written.
// The entity serves for this one write and is freed here.
unsigned long CLyrDoc::AddTwoPtPolygon(CString typeName, XYZPt first, XYZPt second)
{
    CObjectGroupData* group = TwoPtPolyGroup();
    if (!group)
        return 0;
    CSheet* sheet = group->GetSheet();
    std::unique_ptr<CEntity> entity(GetEntityDefMgr()->NewEntity(sheet->GetEntityDesc()));
    if (!entity)
        return 0;
    entity->SetAttrValue("Type", typeName.Left(kTwoPtTypeNameLength));
    const XYZPt points[2] = {first, second};
    const unsigned long written = sheet->AddEntityXYZ(entity.get(), points, 2, nullptr);
    if (written)
        GrowExtentsBySheet(*sheet);
    return written;
}

// The returned entity belongs to the caller and comes back even when the sheet did not store it;
// written tells the two cases apart, and 0 means not stored. Null means that no group or no entity
// could be made.
CEntity* CLyrDoc::WriteTwoPtPolygon(const CString& typeName, const CNode& first, const CNode& second,
                                    unsigned long& written)
{
    written = 0;
    CObjectGroupData* group = TwoPtPolyGroup();
    if (!group)
        return nullptr;
    CSheet* sheet = group->GetSheet();
    std::unique_ptr<CEntity> entity(GetEntityDefMgr()->NewEntity(sheet->GetEntityDesc()));
    if (!entity)
        return nullptr;
    entity->SetAttrValue("Type", typeName.Left(kTwoPtTypeNameLength));
    // The nodes keep the node row of the two-point type; only location and selection move.
    entity->AddNode()->CopyNonTable(first);
    entity->AddNode()->CopyNonTable(second);
    written = sheet->AddEntity(entity.get());
    if (written)
        GrowExtentsBySheet(*sheet);
    return entity.release();
}

// The count is dropped here: a returned entity shows that it was made, not that it was stored. The
// caller owns it.
CEntity* CLyrDoc::AddTwoPtPolygon(CString typeName, const CNode* first, const CNode* second)
{
    if (!first || !second)
        return nullptr;
    unsigned long written = 0;
    return WriteTwoPtPolygon(typeName, *first, *second, written);
}

CEntity* CLyrDoc::AddTwoPtPolygon(const CTwoPtPolyData& record)
{
    return AddTwoPtPolygon(record.GetName(), record.GetFirstNode(), record.GetSecondNode());
}

void CLyrDoc::AddTwoPtPolygonList(const CTwoPtPolyDataList& list)
{
    // The returned entity is not needed once its record is stored, and the pointer frees it at the
    // end of each turn.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        std::unique_ptr<CEntity> dropped(AddTwoPtPolygon(list.GetNext(pos)));
}

// --- Adds -------------------------------------------------------------------------------------

unsigned long CLyrDoc::AddEntity(CEntity* entity, const XYZPt* points, long count, const double* values)
{
    if (m_nLevel < mpLayerVslWrite)
        return 0;
    // Every sheet of the layer holds its index for the whole write, whichever group it goes to.
    // A record written alone leaves the index to the end of the next batch or of write access:
    // rebuilding it for each record would make appends cost as much as the whole set.
    std::vector<std::unique_ptr<CSheetRecordScope>> scopes;
    // The scopes live until the method returns, so they cover the lookup, the corrections and the
    // write on every path.
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        scopes.push_back(std::make_unique<CSheetRecordScope>(sheet));
    });

    // The group follows from the type of the entity; an entity whose type has no group here is not
    // written, and the result is 0.
    CObjectGroupData* group = entity ? FindObjectGroupData(entity->GetTypeID()) : nullptr;
    if (!group)
        return 0;
    CSheet* sheet = group->GetSheet();
    // Done before the choice below, so that it applies to two-point polygons as well.
    RemoveAddedPostFromDeletedPostOverpostingCorrections(entity);
    const CEntityDesc* desc = sheet->GetEntityDesc();
    // Such a shape goes to the two-point group with the name of this group's description as its
    // type. The attributes of the entity and the given values are not passed on.
    if (desc->GetGeometryType() == mpPolygon && count == 2 && points)
        return AddTwoPtPolygon(desc->GetName(), points[0], points[1]);
    const unsigned long written = sheet->AddEntityXYZ(entity, points, count, values);
    if (written)
        GrowExtentsBySheet(*sheet);
    return written;
}

// Raises the open count of each sheet present at the start and remembers which ones. The
// destructor must lower exactly these, or the counts would no longer balance.
CLyrDoc::CWriteBatch::CWriteBatch(CLyrDoc& document) : m_document(document)
{
    m_document.m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        sheet.RaiseExclusiveOpenCount();
        m_sheets.push_back(&sheet);
    });
}

CLyrDoc::CWriteBatch::~CWriteBatch()
{
    // Only the sheets still in the layer: a group deleted during the run took its sheet along.
    m_document.m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        // A group added during the run was never raised and is skipped. The remembered pointers
        // are only compared, not followed, as the sheet behind one may be gone.
        if (std::find(m_sheets.begin(), m_sheets.end(), &sheet) == m_sheets.end())
            return;
        sheet.LowerExclusiveOpenCount();
        // The index work put off during the run is done here, once per sheet, after its open count
        // has been lowered.
        sheet.RebuildIndexIfDirty();
    });
}

unsigned long CLyrDoc::AddPostedImage(DWORD groupId, HENHMETAFILE metafile, XYZPt point, const char* wellId,
                                      double imageWidth, double imageHeight, double insertHeight,
                                      const CStringArray* names, const CStringArray* values)
{
    if (m_nLevel < mpLayerWrite)
        return 0;
    CSheet* sheet = FindObjectGroup(groupId);
    // The test of the class makes the static_cast below valid.
    if (!sheet || !IsPostedImageSheet(*sheet))
        return 0;
    unsigned long written = 0;
    {
        // The block ends the batch before the sheet is asked for its extents.
        CSheetBatch batch(*sheet);
        written = static_cast<CPostedImageSheet*>(sheet)->AddPostedImage(metafile, point, wellId, imageWidth,
                                                                          imageHeight, insertHeight, names, values);
    }
    if (written)
        GrowExtentsBySheet(*sheet);
    return written;
}

// Returns -1 without write access and otherwise the number of entities written. Entities whose
// type has no group in the layer are passed over without a message, so a result below the size of
// the list means that some were not stored.
long CLyrDoc::AddEntities(CEntities& entities)
{
    if (m_nLevel < mpLayerVslWrite)
        return -1;
    CWaitCursor wait;
    // The corrections are adjusted for all given entities before anything is written, also for
    // those no group will take.
    for (CEntity* entity : entities)
        RemoveAddedPostFromDeletedPostOverpostingCorrections(entity);
    entities.OrderByTypeThenFeatureId();

    long count = 0;
    // An entity goes to the first group of its type and is not offered to a second one. It is
    // entered only after its type matched, as the test stops at the first failed condition.
    std::set<const CEntity*> taken;
    // A two-point group made on the way joins the end of the list and is visited too.
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        const CEntityDesc* desc = sheet.GetEntityDesc();
        if (!desc)
            return;
        CSheetBatch scope(sheet);
        CEntities batch(0);
        for (CEntity* entity : entities) {
            if (entity->GetTypeID() != desc->GetTypeKey() || !taken.insert(entity).second)
                continue;
            const CNode* first = nullptr;
            const CNode* second = nullptr;
            // Written at once and kept out of the batch. With five polygons, two of them having
            // two nodes, this branch adds 2 to the count and the batch the other 3, if all are
            // stored.
            if (IsTwoPtPolygonFor(*desc, *entity) && FirstTwoNodes(*entity, first, second)) {
                unsigned long written = 0;
                std::unique_ptr<CEntity> made(WriteTwoPtPolygon(desc->GetName(), *first, *second, written));
                if (written)
                    ++count;
                // Also taken when the write failed: the shape is not tried again as an ordinary
                // polygon.
                continue;
            }
            batch.AddTail(entity);
        }
        if (batch.IsEmpty())
            return;
        // Entities that carry a deleted record's feature id bring that record back.
        const long written = batch.PseudoUnDelete() ? sheet.UpdateEntities(&batch) : sheet.AddEntities(&batch);
        // A negative result from the sheet must not lower the count already reached by other
        // groups.
        if (written > 0) {
            count += written;
            GrowExtentsBySheet(sheet);
        }
    });
    return count;
}

// The caller's group id picks the sheet; the type of the entity is not compared with it. Two-node
// polygons are still diverted to the two-point group, and the result is then that of the write
// there.
unsigned long CLyrDoc::AddObjectGroupEntity(DWORD groupId, CEntity* entity)
{
    if (m_nLevel < mpLayerVslWrite || !entity)
        return 0;
    CSheet* sheet = FindObjectGroup(groupId);
    if (!sheet)
        return 0;
    RemoveAddedPostFromDeletedPostOverpostingCorrections(entity);
    const CEntityDesc* desc = sheet->GetEntityDesc();
    const CNode* first = nullptr;
    const CNode* second = nullptr;
    if (IsTwoPtPolygonFor(*desc, *entity) && FirstTwoNodes(*entity, first, second)) {
        unsigned long written = 0;
        std::unique_ptr<CEntity> made(WriteTwoPtPolygon(desc->GetName(), *first, *second, written));
        return written;
    }
    const unsigned long written = sheet->AddEntity(entity);
    if (written)
        GrowExtentsBySheet(*sheet);
    return written;
}

// --- Updates and deletions --------------------------------------------------------------------

long CLyrDoc::UpdateEntities(CEntities& entities, bool movedPosts)
{
    // -1 tells a refused call apart from 0, where no record was updated.
    if (m_nLevel < mpLayerVslWrite)
        return -1;
    // The moves are noted before any sheet is written.
    if (movedPosts)
        AddMovedPostsToOverpostingCorrections(entities);
    entities.OrderByTypeThenFeatureId();

    long total = 0;
    std::set<const CEntity*> taken;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        const DWORD key = SheetTypeKey(sheet);
        // Without a description there is no type to match entities against.
        if (key == 0)
            return;
        CSheetBatch scope(sheet);
        CEntities batch(0);
        for (CEntity* entity : entities) {
            // Grid nodes are stored through their grid mesh.
            const DWORD type = entity->GetTypeID() == kGridNode ? kGridMesh : entity->GetTypeID();
            // For a grid mesh both its own entities and its nodes pass this test and end up in one
            // batch.
            if (type == key && taken.insert(entity).second)
                batch.AddTail(entity);
        }
        if (batch.IsEmpty())
            return;
        const int updated = sheet.UpdateEntities(&batch);
        // Node values of a grid mesh go to its grid file now.
        if (auto* grid = dynamic_cast<CGridSheet*>(&sheet))
            grid->SaveGridIfModified();
        // Moved objects may now lie beyond the former bounds of the layer, which are extended to
        // take them in.
        if (updated > 0) {
            total += updated;
            GrowExtentsBySheet(sheet);
        }
    });
    return total;
}

// Reading is enough here, whereas SetZGrid needs write access. The result is null without a mesh
// group or when its sheet is not a grid sheet.
CGridEntity* CLyrDoc::GetZGrid()
{
    if (m_nLevel < mpLayerRead || m_Attributes.GetObjectGroups().IsEmpty())
        return nullptr;
    auto* grid = dynamic_cast<CGridSheet*>(FindObjectGroup(kGridMesh));
    return grid ? grid->GetZGrid() : nullptr;
}

bool CLyrDoc::SetZGrid(CGridEntity& entity)
{
    if (m_nLevel < mpLayerVslWrite || m_Attributes.GetObjectGroups().IsEmpty())
        return false;
    auto* grid = dynamic_cast<CGridSheet*>(FindObjectGroup(kGridMesh));
    if (!grid || !grid->SetZGrid(&entity))
        return false;
    // The new grid may reach further than the one before.
    GrowExtentsBySheet(*grid);
    return true;
}

// Returns -1 without write access, otherwise the number of records deleted or hidden. It works in
// two passes: the sheets delete their own entities first, then the groups that ended up empty are
// removed.
long CLyrDoc::DeleteEntities(CEntities& entities, bool deletedPosts)
{
    CWaitCursor wait;
    if (m_nLevel < mpLayerVslWrite)
        return -1;
    // The corrections are told while the records are still there.
    if (deletedPosts)
        AddDeletedPostsToOverpostingCorrections(entities);
    entities.OrderByTypeThenFeatureId();

    long total = 0;
    // Remembers the types that lost records, because the removal of empty groups waits until the
    // walk over the group list is over. Groups that were already empty and lost nothing are left
    // alone.
    std::vector<DWORD> changedTypes;
    std::set<const CEntity*> taken;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        const DWORD key = SheetTypeKey(sheet);
        // Grid nodes belong to their mesh and are never deleted on their own.
        if (key == 0 || key == kGridNode || key == kSeismicGridNode)
            return;
        CSheetBatch scope(sheet);
        CEntities batch(0);
        for (CEntity* entity : entities)
            if (entity->GetTypeID() == key && taken.insert(entity).second)
                batch.AddTail(entity);
        if (batch.IsEmpty())
            return;
        // Posted texts are hidden so that the posting does not put them back.
        const long count = key == kPostedTextKey ? std::max(sheet.HideEntities(&batch), 0)
                                              : DeletedCount(sheet, sheet.DeleteEntities(batch));
        // Neither a refusal nor a deletion that hit no record puts the type on the list for the
        // second pass.
        if (count > 0) {
            total += count;
            if (std::find(changedTypes.begin(), changedTypes.end(), key) == changedTypes.end())
                changedTypes.push_back(key);
        }
    });

    // A group left without objects goes, files and all. A count that cannot be taken (-1)
    // keeps the group: its records may still be there.
    for (DWORD key : changedTypes) {
        // Hidden texts must keep their group, as their records still serve to stop the posting
        // from bringing them back.
        if (key == kPostedTextKey)
            continue;
        CSheet* sheet = FindObjectGroup(key);
        // Looked up anew by type, since the sheets of the first pass were not kept. If a group
        // held 3 objects and all 3 were deleted, the count is 0 and the group goes.
        if (sheet && sheet->GetObjectCount() == 0)
            DeleteObjectGroup(key);
    }
    return total;
}

// --- Type changes -----------------------------------------------------------------------------

bool CLyrDoc::PrepareToChangeEntitiesType(CEntities* entities, const CEntityDesc* target, CStringList& problems)
{
    // True means that the change can go ahead. False with an empty list means there is nothing to
    // do or an argument is missing; false with entries gives the reasons to show to the user. The
    // tests carry on after a problem, so that the list is complete.
    problems.RemoveAll();
    if (!entities || !target)
        return false;
    const DWORD targetKey = target->GetTypeKey();
    CListEntityIDs types;
    types.FillWithUniqueIds(*entities);
    // Stops only if all entities already have the target type. A mixed selection that contains it
    // goes on to the tests.
    if (types.size() == 1 && types.front() == targetKey)
        return false;

    CEntityMgr* mgr = GetEntityDefMgr();
    // The types that the entity manager rules out for a change; they are barred both as source and
    // as target.
    CListEntityIDs fixedTypes;
    fixedTypes.FillWithInvalidIds(*mgr);
    for (DWORD type : types) {
        if (!fixedTypes.Contains(type))
            continue;
        const CEntityDesc* desc = mgr->LookupEntityDesc(type);
        CString text;
        text.Format("'%s' entities cannot be changed to another type.", desc ? desc->GetName() : CString());
        problems.AddTail(text);
    }
    // Tested apart from the loop above, because the target type need not occur among the entities.
    if (fixedTypes.Contains(targetKey)) {
        CString text;
        text.Format("Entities cannot be changed to '%s' type entities.", target->GetName());
        problems.AddTail(text);
    }

    // Works on the distinct geometries, so a hundred lines give one message and not a hundred.
    CListGeometryTypes geometries;
    geometries.FillWithUniqueGeometryTypes(*entities);
    for (int geometry : geometries) {
        if (CEntityDesc::GeometryCanTransform(geometry, target->GetGeometryType()))
            continue;
        CString text;
        text.Format("'%s' geometry cannot be transformed into '%s' geometry.", MpGeometryTypeAsString(geometry),
                    MpGeometryTypeAsString(target->GetGeometryType()));
        problems.AddTail(text);
    }

    // A closed target takes lines only if they end on the node they start from, and polygons only
    // if they are not partial.
    if (CEntityDesc::IsClosedType(targetKey)) {
        for (const CEntity* entity : *entities) {
            const bool openLine = entity->GetGeometryType() == mpLine && !entity->AreFirstLastNodesEqual();
            const bool partialPolygon = entity->GetGeometryType() == mpPolygon && entity->IsPartial();
            if (openLine || partialPolygon) {
                CString text;
                text.Format("Unclosed shapes cannot be transformed into '%s' type entities.", target->GetName());
                problems.AddTail(text);
                // One open shape is enough to refuse the change, and the text names no single
                // entity.
                break;
            }
        }
    }
    return problems.IsEmpty() != FALSE;
}

// Copies first and deletes afterwards: a source goes only when its copy is known to be stored, so
// a failed write leaves the old entity in the layer. True means that every copy was written. The
// new entities are handed over in created.
bool CLyrDoc::ChangeEntitiesType(CEntities* entities, const CEntityDesc* target, CEntities* created)
{
    if (!entities || !target || !created)
        return false;
    // The default sizes are worked out on a copy, as the given description is const and stays as
    // it is.
    std::unique_ptr<CEntityDesc> desc(target->CopyVirtual());
    const DWORD key = desc->GetTypeKey();

    CObjectGroupData* group = FindObjectGroupData(key);
    if (!group) {
        bool haveExtents = false;
        XYZPt min, max;
        // A layer without extents skips the size calculation, and the group is then created with
        // false for aoiIndependent.
        if (GetExtents(min, max)) {
            CTExtents extents;
            // Each step needs the one before: first the coordinate system, then the corners, then
            // the sizes. The first two report success with 0, the last with true.
            const bool sized = GetCoordSys() && extents.initCoordSystem(*GetCoordSys()) == 0 &&
                               extents.setExtents(min, max) == 0 &&
                               desc->CalculateDefaultSizes(
                                   CLayerNameHelper::GetProjectPath(GetLayerPath(), GetLayerName()), extents);
            if (!sized) {
                SafeMessageBox("Error initializing extents for new entity type.", kChangeTypeCaption,
                               MB_OK | MB_ICONSTOP);
                return false;
            }
            haveExtents = true;
        }
        if (!CreateObjectGroup(stDefault, desc.get(), nullptr, 0, haveExtents, nullptr)) {
            SafeMessageBox("Could not create files for new entity type.", kChangeTypeCaption, MB_OK);
            return false;
        }
        // CreateObjectGroup reports just success or failure, so the new group has to be looked up.
        group = FindObjectGroupData(key);
        if (!group) {
            SafeMessageBox("Could not find files for new entity type.", kChangeTypeCaption, MB_OK);
            return false;
        }
    }
    CSheet* sheet = group->GetSheet();

    CWaitCursor wait;
    CEntityMgr* mgr = GetEntityDefMgr();
    CTwoPtPolyDataList twoPoint;
    // Filled in step with twoPoint: the record and its source have the same position, which is how
    // the source is found again after the write.
    std::vector<CEntity*> twoPointSources;
    std::vector<std::pair<CEntity*, CEntity*>> copies; // source, new entity
    CEntities batch(0);
    for (CEntity* entity : *entities) {
        // Takes entities of a single part with two nodes. They cannot form an area and are written
        // to the two-point group further down.
        if (desc->GetGeometryType() == mpPolygon && entity->PartCount() == 1 && entity->NodeCount(0) == 2) {
            const CEntityDesc* sourceDesc = mgr->LookupEntityDesc(entity->GetTypeID());
            // The record is named after the type the entity had, not after the target, which keeps
            // a trace of its origin.
            CTwoPtPolyData record(sourceDesc ? sourceDesc->GetName().GetString() : "");
            record.SetNodes(entity->GetNode(0), entity->GetNode(1));
            twoPoint.AddTail(record);
            twoPointSources.push_back(entity);
            continue;
        }
        CEntity* made = mgr->NewEntity(desc.get());
        if (!made) {
            SafeMessageBox("Could not create new entity.", kChangeTypeCaption, MB_OK);
            // No entity has been written or deleted yet, so all sources are still in place; the
            // ones made so far are already in created.
            return false;
        }
        for (int part = 0; part < entity->PartCount(); ++part) {
            // Copies part by part, so that a shape of several parts keeps its structure.
            made->PreAllocateNodes(entity->NodeCount(part), part);
            for (int i = 0; i < entity->NodeCount(part); ++i) {
                const CNode* node = entity->GetNode(i, part);
                if (!node)
                    break;
                made->AddNode(part)->CopyNonTable(*node);
            }
        }
        // The same object is in both lists, so the feature id it gets in the write can be read
        // from it below.
        created->AddTail(made);
        batch.AddTail(made);
        copies.emplace_back(entity, made);
    }

    // Only sources whose copy was written may go. A copy the sheet did not write keeps no
    // feature id; when the sheet's count and the ids disagree nothing is taken as written.
    CEntities written(0);
    // Turns false with the first copy that is missing, in the batch or among the two-point
    // polygons.
    bool everyWritten = true;
    if (!batch.IsEmpty()) {
        const long count = sheet->AddEntities(&batch);
        if (count > 0)
            GrowExtentsBySheet(*sheet);
        long withIds = 0;
        for (const auto& copy : copies)
            if (copy.second->GetFeatureId() > 0)
                ++withIds;
        // With 5 copies and a count of 5 all sources may go, without a look at the ids. With a
        // count of 3 and 3 ids those 3 go; with a count of 3 and 4 ids it is unclear which were
        // stored, and none goes.
        if (count >= batch.GetCount()) {
            for (const auto& copy : copies)
                written.AddTail(copy.first);
        } else {
            everyWritten = false;
            if (withIds <= count)
                for (const auto& copy : copies)
                    if (copy.second->GetFeatureId() > 0)
                        written.AddTail(copy.first);
        }
    }

    if (!twoPoint.IsEmpty()) {
        size_t index = 0;
        for (POSITION pos = twoPoint.GetHeadPosition(); pos; ++index) {
            const CTwoPtPolyData& record = twoPoint.GetNext(pos);
            unsigned long result = 0;
            // The entity goes to created even if it was not stored; only the result decides
            // whether its source may be deleted.
            CEntity* made = WriteTwoPtPolygon(record.GetName(), *record.GetFirstNode(), *record.GetSecondNode(), result);
            if (made)
                created->AddTail(made);
            if (result)
                written.AddTail(twoPointSources[index]);
            else
                everyWritten = false;
        }
        CString text;
        text.Format("%d of the entities were transformed into 'Two-Point Polygons'.",
                    static_cast<int>(twoPoint.GetCount()));
        SafeMessageBox(text, kChangeTypeCaption, MB_OK | MB_ICONEXCLAMATION);
    }

    // Comes last, when all the writes are done. Passing true records the sources in the
    // corrections as deleted posts, and a source group that becomes empty is removed along with
    // them.
    if (!written.IsEmpty())
        DeleteEntities(written, true);
    return everyWritten;
}

// --- End of fill and colours ------------------------------------------------------------------

void CLyrDoc::LayerComplete()
{
    // The corrections of each type with a group pick up where its unique ids stand; those of
    // types without a group are dropped (a corrected type starts again empty).
    for (DWORD type : m_EntityCorrections.GetTypeIds()) {
        // A type that still has a group keeps its corrections and takes the last id of the sheet
        // as its mark.
        if (CSheet* sheet = FindObjectGroup(type)) {
            m_EntityCorrections.Lookup(type)->SetUniqueIdMark(static_cast<DWORD>(sheet->GetLastID()));
            continue;
        }
        m_EntityCorrections.RemoveKey(type);
        // Types that take corrections get a fresh empty set in place of the removed one; other
        // types keep none.
        if (CEntityDesc::IsCorrectedType(type))
            m_EntityCorrections.SetAt(type, std::make_unique<CEntityCorrections>(type));
    }

    // Checked after the corrections, so that switching off the message does not switch off that
    // work.
    if (CKivMsgBox::IsSuppressed(kShowPostedImageValue))
        return;
    CTExtents area;
    // Without a known area nothing can be called outside it.
    if (!GetAOIExtents(area))
        return;
    // Picks between the two texts below: one speaks of the project, the other names the area of
    // interest of the layer.
    const bool namedArea = !GetLayerAOI().IsEmpty();
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        XYZPt min, max;
        if (!IsPostedImageSheet(sheet) || !sheet.GetEntityDesc() || !sheet.GetExtents(min, max))
            return;
        // The group is reported as soon as one corner of its bounds lies outside the area, even if
        // most of its images are inside.
        if (area.isWithin(min) && area.isWithin(max))
            return;
        const CString description = sheet.GetEntityDesc()->GetDescription();
        CString text;
        if (!namedArea)
            text.Format("'%s' entities were placed outside the extents of the project.\n\n"
                        "If you want to see these posted images and move them back within the project extents:\n"
                        "Choose 'File'->'Map Properties'->'General...' and choose \"Extents of Map Layers\" from the "
                        "'Crop Map To' drop-down.\n"
                        "\tThis will expand the map extents to include all the posted images.\n"
                        "Choose 'View'->'Display Active AOI'.\n"
                        "\tThis will draw a rectangle around the active AOI or Project.",
                        description);
        else
            text.Format("'%s' entities were placed outside the extents of the layer's area of interest <%s>.\n\n"
                        "If you want to see these posted images and move them back within the AOI:\n"
                        "Choose 'File'->'Map Properties'->'General...' and choose \"Extents of Map Layers\" from the "
                        "'Crop Map To' drop-down.\n"
                        "\tThis will expand the map extents to include all the posted images.\n"
                        "Choose 'View'->'Display Active AOI'.\n"
                        "\tThis will draw a rectangle around the active AOI or Project.",
                        description, GetLayerAOI());
        CKivMsgBox box(nullptr);
        box.SetTitle("Posted Images");
        box.SetMessage(text);
        box.AddButton(IDOK, "OK", TRUE);
        box.SetIcon(MB_ICONINFORMATION);
        box.SetDontShowAgainValue(kShowPostedImageValue);
        box.DoModal();
    });
}

// Returns 1 if at least one sheet changed something and 0 otherwise, also without write access; it
// is a flag and not a number of sheets.
int CLyrDoc::ClearCustomColors()
{
    if (m_nLevel < mpLayerWrite)
        return 0;
    int changed = 0;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        // Sheets without an enabled render description are not asked to clear anything. The flag
        // is only ever raised, so a later sheet without changes does not reset it.
        if (sheet.HasEnabledRenderDescs() && sheet.ClearCustomColors())
            changed = 1;
    });
    return changed;
}
