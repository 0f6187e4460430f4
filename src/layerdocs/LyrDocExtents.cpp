// The document's extents, area of interest, coordinate systems and visibility conditions.
#include "layerdocs/LyrDoc.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "layerdocs/CoordSysChangeJournal.h"
#include "layerdocs/DisplayReferences.h"
#include "renderers/DRect.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/AnnotationObjectSheet.h"
#include "sheets/GridSheet.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kHuge = DBL_MAX;

void Grow(XYZPt& min, XYZPt& max, const XYZPt& point)
{
    min.x = std::min(min.x, point.x);
    min.y = std::min(min.y, point.y);
    min.z = std::min(min.z, point.z);
    max.x = std::max(max.x, point.x);
    max.y = std::max(max.y, point.y);
    max.z = std::max(max.z, point.z);
}

// Holds stores of the layer file back (Store still writes the corrections) for as long as
// it lives.
class StoreHeldBack
{
public:
    explicit StoreHeldBack(bool& deferred) : m_deferred(deferred), m_before(deferred) { m_deferred = true; }
    ~StoreHeldBack() { m_deferred = m_before; }
    StoreHeldBack(const StoreHeldBack&) = delete;
    StoreHeldBack& operator=(const StoreHeldBack&) = delete;

private:
    bool& m_deferred;
    bool m_before;
};

// Lets Store write the layer file for as long as it lives, even when stores are deferred.
class StoreForced
{
public:
    explicit StoreForced(bool& deferred) : m_deferred(deferred), m_before(deferred) { m_deferred = false; }
    ~StoreForced() { m_deferred = m_before; }
    StoreForced(const StoreForced&) = delete;
    StoreForced& operator=(const StoreForced&) = delete;

private:
    bool& m_deferred;
    bool m_before;
};

// Splits path into its folder and file name.
CCoordSysChangeJournal::Item FileItem(const CString& path)
{
    CCoordSysChangeJournal::Item item;
    const int slash = path.ReverseFind('/');
    item.folder = slash >= 0 ? path.Left(slash) : CString(".");
    item.name = slash >= 0 ? path.Mid(slash + 1) : path;
    return item;
}

// What a change of the coordinate system may rewrite: the shapefile set of every group, the
// grid file of a grid group, the drawing-object store of annotation groups, and the corrections
// files of the layer that move with the objects.
std::vector<CCoordSysChangeJournal::Item> CoordSysChangeItems(const std::vector<CObjectGroupData*>& groups,
                                                              const CString& layerFolder)
{
    std::vector<CCoordSysChangeJournal::Item> items;
    for (CObjectGroupData* group : groups) {
        const CSheet* sheet = group->GetSheet();
        items.push_back({sheet->GetDataFolder(), sheet->GetGroupName(), true});
        if (const auto* grid = dynamic_cast<const CGridSheet*>(sheet))
            items.push_back(FileItem(grid->GetGridFilePath()));
        if (dynamic_cast<const CAnnotationObjectSheet*>(sheet))
            items.push_back({sheet->GetDataFolder(), CAnnotationObjectSheet::kStorageName, true});
    }
    if (!layerFolder.IsEmpty())
        for (const char* name : {"EntityCorrections.dat", "OverPostingCorrections.dat"})
            items.push_back({layerFolder, name, false});
    return items;
}

} // namespace

// --- Extents --------------------------------------------------------------------------------

void CLyrDoc::ResetExtents()
{
    m_Attributes.SetExtents(XYZPt{kHuge, kHuge, kHuge}, XYZPt{-kHuge, -kHuge, -kHuge});
}

bool CLyrDoc::InvalidExtents() const
{
    const XYZPt min = m_Attributes.GetMinPt();
    const XYZPt max = m_Attributes.GetMaxPt();
    auto bad = [](double v) { return v == kHuge || v == -kHuge; };
    return bad(min.x) || bad(min.y) || bad(max.x) || bad(max.y);
}

void CLyrDoc::RecreateExtents() const
{
    CLyrDoc& self = const_cast<CLyrDoc&>(*this);
    XYZPt min{kHuge, kHuge, kHuge};
    XYZPt max{-kHuge, -kHuge, -kHuge};
    self.m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData& group, CSheet& sheet) {
        // ArcSDE layers report the extents of the whole server table, not of this layer.
        if (group.GetSheetType() == stSDE || std::strcmp(sheet.GetRuntimeClass()->m_lpszClassName, "CSDESheet") == 0)
            return;
        XYZPt sheetMin, sheetMax;
        if (sheet.RecreateExtents() > 0 && sheet.GetExtents(sheetMin, sheetMax)) {
            Grow(min, max, sheetMin);
            Grow(min, max, sheetMax);
        }
    });
    self.m_Attributes.SetExtents(min, max);
}

int CLyrDoc::GetExtents(XYZPt& min, XYZPt& max) const
{
    if (InvalidExtents() && !IsLayerFrozen() && HaveMOReadAccess()) {
        RecreateExtents();
        // Store writes only with write access to the layer file; a reader keeps the rebuilt
        // extents in memory.
        if (!InvalidExtents())
            const_cast<CLyrDoc*>(this)->Store();
    }
    min = m_Attributes.GetMinPt();
    max = m_Attributes.GetMaxPt();
    return InvalidExtents() ? 0 : 1;
}

bool CLyrDoc::GetExtents(tagDRECT& rect) const
{
    XYZPt min, max;
    if (!GetExtents(min, max))
        return false;
    rect.left = std::min(min.x, max.x);
    rect.right = std::max(min.x, max.x);
    rect.top = std::max(min.y, max.y);
    rect.bottom = std::min(min.y, max.y);
    return true;
}

bool CLyrDoc::GetExtents(CTExtents& extents) const
{
    const CTCoordSys* system = GetCoordSys();
    if (!system)
        return false;
    XYZPt min, max;
    const bool valid = GetExtents(min, max) != 0;
    if (extents.initCoordSystem(*system) != 0)
        return false;
    if (!valid || extents.setExtents(min, max) != 0)
        return false;
    return extents.isInitialized() != 0;
}

bool CLyrDoc::GetDereferencedExtents(tagDRECT& rect) const
{
    if (m_bDisplaysReferenced)
        return GetExtents(rect);
    if (!m_pSavedExtents)
        return false;
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!m_pSavedExtents->getExtents(top, bottom, right, left))
        return false;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return true;
}

bool CLyrDoc::GetExtentsObjectGroup(DWORD typeId, XYZPt& min, XYZPt& max) const
{
    CObjectGroupData* group = GetObjectGroup(typeId);
    if (!group || !group->GetSheet())
        return false;
    return group->GetSheet()->GetExtents(min, max) != 0;
}

CString CLyrDoc::GetLayerAOI() const
{
    CString area, rest;
    CLayerNameHelper::SplitRelativePath(GetLayerName(), area, rest);
    return area;
}

bool CLyrDoc::GetAOIExtents(CTExtents& extents) const
{
    const CString area = GetLayerAOI();
    if (!area.IsEmpty()) {
        std::unique_ptr<COVAoiItemData> item(COVProjectInfo::Aoi(area));
        if (!item)
            return false;
        extents = item->Extents();
    } else {
        extents = COVProjectInfo::ExtentsJr(COVProjectInfo::kStoredSystem);
    }
    const CTCoordSys* system = GetCoordSys();
    if (extents.isInitialized() && system && extents.transform(*system) == 0)
        return extents.isInitialized() != 0;
    return false;
}

// --- Coordinate systems -----------------------------------------------------------------------

const CTLengthUnit* CLyrDoc::GetLengthUnit() const
{
    const CTCoordSys* system = GetCoordSys();
    return system ? system->getUnitLengthPtr() : nullptr;
}

int CLyrDoc::GetMapSizeUnit() const
{
    const CTLengthUnit* unit = GetLengthUnit();
    return unit ? unit->getType() : mpMapUnits;
}

bool CLyrDoc::CanDisplayInCoordSys(const CTCoordSys& system) const
{
    bool can = true;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        const CTCoordSys* own = sheet.IsAutoProjected() ? sheet.GetDisplayCoords() : sheet.GetCoordSys();
        if (own && *own != system)
            can = false;
    });
    return can;
}

const CTCoordSys* CLyrDoc::GetDisplayCoordSys() const
{
    if (!IsAutoProjected())
        return GetCoordSys();
    const CTCoordSys* found = nullptr;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        if (sheet.IsAutoProjected())
            found = sheet.GetDisplayCoords();
    });
    return found;
}

bool CLyrDoc::SetDisplayCoordSys(const CTCoordSys* system)
{
    if (!IsAutoProjected())
        return false;
    const CTCoordSys* current = GetDisplayCoordSys();
    if (current == system)
        return true;
    if (current)
        return system && *current == *system;
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        CSheet* sheet = group ? group->GetSheet() : nullptr;
        if (!sheet)
            continue;
        if (!sheet->IsAutoProjected() || sheet->SetDisplayCoords(system) != 0)
            return false;
    }
    return true;
}

DWORD CLyrDoc::SetCoordSys(const CTCoordSys& system)
{
    if (m_nLevel < mpLayerWrite || !m_pDisplayReferences->IsEmpty())
        return 0xFFFFFFFF;

    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    std::vector<CObjectGroupData*> withSheets;
    groups.ForEachGroupWithSheet([&](CObjectGroupData& group, CSheet&) { withSheets.push_back(&group); });

    // The change is all or nothing: every sheet must be able to move its data, and the data
    // can only move from a system the layer has.
    const std::unique_ptr<CTCoordSys> oldSystem =
        GetCoordSys() ? std::make_unique<CTCoordSys>(*GetCoordSys()) : nullptr;
    if (!withSheets.empty()) {
        if (!oldSystem)
            return static_cast<DWORD>(cobrant::kBadSourceSystem);
        for (CObjectGroupData* group : withSheets)
            if (!group->CanTransformCoords())
                return static_cast<DWORD>(cobrant::kFailure);
    }
    // A system the attribute record refuses changes nothing.
    if (!system.isInitialized())
        return static_cast<DWORD>(m_Attributes.SetCoordSys(system));

    if (withSheets.empty()) {
        m_Attributes.SetCoordSys(system);
        if (!groups.IsEmpty())
            ResetExtents();
        if (Store())
            WriteProjectionFile(GetLayerFileFolder());
        return 0;
    }

    // A change that a crash cut short is settled before another one starts.
    if (!SettleCoordSysChange())
        return static_cast<DWORD>(cobrant::kFailure);
    // Moved posts stand where the posted texts are: they move with them, also when they were
    // not read yet.
    for (CObjectGroupData* group : withSheets)
        if (group->GetEntityTypeKey() == MakeEntityTypeKey(0, 402))
            LoadPostingCorrections();
    CCoordSysChangeJournal journal(GetLayerFileFolder());
    CString why;
    if (!journal.Begin(*oldSystem, system, CoordSysChangeItems(withSheets, GetLayerPath()), why)) {
        CString text;
        text.Format("The coordinate system of the '%s' layer could not be changed:\n%s",
                    CLayerNameHelper::GetDisplayName(GetLayerName()).GetString(), why.GetString());
        SafeMessageBox(text, "Problem", MB_OK | MB_ICONSTOP);
        return static_cast<DWORD>(cobrant::kFailure);
    }

    CUpdateCoordsysDlg dialog;
    {
        CLithoscapeDLLState resources;
        dialog.Create(CUpdateCoordsysDlg::IDD);
    }
    dialog.SetLayer(GetDisplayName());
    dialog.ShowWindow(SW_SHOW);

    DWORD code = 0;
    XYZPt min{kHuge, kHuge, kHuge};
    XYZPt max{-kHuge, -kHuge, -kHuge};
    std::vector<CSheet*> moved;
    bool undone = true;
    {
        // The layer file keeps naming the old system and the old sheet records until every
        // group has moved: it is what tells a later open which way to settle the change.
        StoreHeldBack heldBack(m_bStoreDeferred);
        for (CObjectGroupData* group : withSheets) {
            CSheet* sheet = group->GetSheet();
            dialog.SetEntityName(group->GetGroupName());
            code = sheet->UpdateCoords(&system, &dialog);
            if (code != 0)
                break;
            moved.push_back(sheet);
            XYZPt sheetMin, sheetMax;
            if (sheet->GetExtents(sheetMin, sheetMax)) {
                Grow(min, max, sheetMin);
                Grow(min, max, sheetMax);
            }
            CCoordSysChangeJournal::NotifyStep(CoordSysChangeStep::GroupMoved);
        }
        // A failed group moves the sheets done so far back; the layer keeps its old system.
        for (auto it = moved.rbegin(); code != 0 && it != moved.rend(); ++it)
            if ((*it)->UpdateCoords(oldSystem.get(), &dialog) != 0)
                undone = false;
    }
    if (code != 0) {
        dialog.DestroyWindow();
        Store();
        if (undone) {
            journal.Finish();
        } else {
            // The copies stay: the next open puts every group back as it was.
            CString text;
            text.Format("The object groups of the '%s' layer that had moved to the new coordinate system could "
                        "not all be moved back.\nThe layer will be returned to its former coordinate system when "
                        "it is next opened.",
                        CLayerNameHelper::GetDisplayName(GetLayerName()).GetString());
            SafeMessageBox(text, "Problem", MB_OK | MB_ICONSTOP);
        }
        return code;
    }

    // Every group has moved. What follows the groups is written before the layer file, which
    // makes the change stand.
    m_Attributes.SetCoordSys(system);
    m_Attributes.SetExtents(min, max);
    dialog.DestroyWindow();
    StorePostingCorrections();
    SaveEntityCorrections();
    BOOL stored = FALSE;
    {
        StoreForced forced(m_bStoreDeferred);
        stored = Store();
    }
    if (!stored) {
        // Store has said why. The journal and the copies stay: whichever system the layer file
        // names when the layer is next opened or changed, the groups are brought to it.
        return static_cast<DWORD>(cobrant::kFailure);
    }
    CCoordSysChangeJournal::NotifyStep(CoordSysChangeStep::LayerFileStored);
    WriteProjectionFile(GetLayerFileFolder());
    CCoordSysChangeJournal::NotifyStep(CoordSysChangeStep::ProjectionWritten);
    journal.Finish();
    CCoordSysChangeJournal::NotifyStep(CoordSysChangeStep::Finished);
    return 0;
}

// --- Visibility conditions ------------------------------------------------------------------

namespace {

// Calls visit(desc) for the entity description of every group that has one, in list order.
template <class Visit>
void ForEachEntityDesc(CObjectGroupDataList& groups, Visit visit)
{
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        CObjectGroupData* group = groups.GetNext(pos);
        if (CEntityDesc* desc = group ? group->GetEntityDesc() : nullptr)
            visit(*desc);
    }
}

} // namespace

int CLyrDoc::SetMinVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value)
{
    int result = m_Attributes.SetMinVisibleCondition(target, kind, value);
    if (result != 0) {
        ForEachEntityDesc(m_Attributes.GetObjectGroups(), [&](CEntityDesc& desc) {
            if (target == 0)
                result = desc.SetMinTextVisibleParms(value, kind);
            else if (target == 1)
                result = desc.SetMinVisibleParms(value, kind);
        });
    }
    Store();
    return result;
}

int CLyrDoc::SetMaxVisibleCondition(mpVisTarget target, mpDisplayScale kind, double value)
{
    int result = m_Attributes.SetMaxVisibleCondition(target, kind, value);
    if (result != 0) {
        ForEachEntityDesc(m_Attributes.GetObjectGroups(), [&](CEntityDesc& desc) {
            if (target == 0)
                result = desc.SetMaxTextVisibleParms(value, kind);
            else if (target == 1)
                result = desc.SetMaxVisibleParms(value, kind);
        });
    }
    Store();
    return result;
}

void CLyrDoc::RemoveMinVisibleCondition(mpVisTarget target)
{
    m_Attributes.RemoveMinVisibleCondition(target);
    ForEachEntityDesc(m_Attributes.GetObjectGroups(), [&](CEntityDesc& desc) {
        if (target == 0)
            desc.RemoveMinTextVisibleCond();
        else if (target == 1)
            desc.RemoveMinVisibleCond();
    });
    Store();
}

void CLyrDoc::RemoveMaxVisibleCondition(mpVisTarget target)
{
    m_Attributes.RemoveMaxVisibleCondition(target);
    ForEachEntityDesc(m_Attributes.GetObjectGroups(), [&](CEntityDesc& desc) {
        if (target == 0)
            desc.RemoveMaxTextVisibleCond();
        else if (target == 1)
            desc.RemoveMaxVisibleCond();
    });
    Store();
}

// --- Metadata -------------------------------------------------------------------------------

void CLyrDoc::CheckForMetadataChanges()
{
    CString changes;
    m_Attributes.GetObjectGroups().ForEachGroupWithSheet([&](CObjectGroupData&, CSheet& sheet) {
        const CString found = sheet.CheckMetadataChanges();
        if (!found.IsEmpty())
            changes += CString("\n") + found;
    });
    if (changes.IsEmpty())
        return;
    // Only a document with write access to the layer file stores it (Store checks).
    Store();
    CString text;
    text.Format("MetaData changes were detected in the underlying data of the '%s' layer.\n"
                "The following changes were made:\n%s",
                CLayerNameHelper::GetDisplayName(GetLayerName()), changes);
    SafeMessageBox(text, "Information", MB_OK | MB_ICONINFORMATION);
}
