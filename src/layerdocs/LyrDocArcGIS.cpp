// The layer's ArcGIS group: making it, and the questions about its layer that the view
// component answers.
#include "layerdocs/LyrDoc.h"

#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsSheet.h"
#include "formats/ArcObjectsView.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/com/ComError.h"
#include "siblings/entivel/EntityDesc.h"

namespace {

constexpr DWORD kArcGISGroup = MakeEntityTypeKey(10, 105);

/// Raster files, CAD drawings and layer files have a file behind them; ArcSDE layers do not.
bool IsFileBased(const CArcObjectsLayerInfo& info)
{
    const aoLayerType type = info.GetLayerType();
    return type == aoLayerRasterFile || type == aoLayerCADFile || type == aoLayerLYRFile;
}

} // namespace

int CLyrDoc::CreateArcObjectsObjectGroup(CEntityDesc* desc, const CArcObjectsLayerInfo& info, const char* name,
                                         int atEnd)
{
    // The document reaches its ArcGIS layer through the one group of type 10-105: a group of
    // another type, or a second ArcGIS group, could never be reached and is not made.
    if (!desc || desc->GetTypeKey() != kArcGISGroup || FindObjectGroup(kArcGISGroup))
        return 0;
    const bool fileBased = IsFileBased(info);
    // The sheet takes a copy of its own of the description; info itself is not changed.
    if (!CreateObjectGroup(stArcObjects, desc, name, atEnd, fileBased, const_cast<CArcObjectsLayerInfo*>(&info)))
        return 0;

    auto* sheet = dynamic_cast<CArcObjectsSheet*>(FindObjectGroup(kArcGISGroup));
    if (!sheet)
        return 0;
    // The sheet already points at the group's copy of the description (set with its record).
    sheet->SetAOIIndependent(fileBased);
    if (fileBased && sheet->RecreateExtents()) {
        // The layer takes in what the file covers; the extents reach the layer file now unless
        // the layer is open exclusively, where they go with the store at the end.
        GrowExtentsBySheet(*sheet);
        if (m_nLevel != mpLayerExclusive)
            Store();
    }
    return 1;
}

// --- Questions about the ArcGIS layer ----------------------------------------------------------

namespace {

/// The ArcGIS layer of sheet (its handle in the view component), or null. The sheet adds the
/// layer to the component's map first when it is not there.
CArcObjectsLayer* ArcGISLayer(CSheet* sheet)
{
    auto* arcSheet = dynamic_cast<CArcObjectsSheet*>(sheet);
    return arcSheet ? arcSheet->GetArcObjectsLayer() : nullptr;
}

} // namespace

bool CLyrDoc::GetArcObjectsLayerChildren(const char* child, CStringArray& children)
{
    try {
        CArcObjectsLayer* layer = ArcGISLayer(FindObjectGroup(kArcGISGroup));
        return layer && CArcObjectsView::Instance().GetLayerChildren(*layer, child, children);
    } catch (const _com_error&) {
        children.RemoveAll();
        return false;
    }
}

CString CLyrDoc::GetArcObjectsLayerName()
{
    try {
        CArcObjectsLayer* layer = ArcGISLayer(FindObjectGroup(kArcGISGroup));
        return layer ? CArcObjectsView::Instance().GetLayerName(*layer) : CString();
    } catch (const _com_error&) {
        return CString();
    }
}

bool CLyrDoc::GetArcObjectsChildVisible(const char* child)
{
    try {
        CArcObjectsLayer* layer = ArcGISLayer(FindObjectGroup(kArcGISGroup));
        return layer && CArcObjectsView::Instance().GetChildVisible(*layer, child);
    } catch (const _com_error&) {
        return false;
    }
}

bool CLyrDoc::SetArcObjectsChildVisible(const char* child, bool visible)
{
    try {
        CArcObjectsLayer* layer = ArcGISLayer(FindObjectGroup(kArcGISGroup));
        return layer && CArcObjectsView::Instance().SetChildVisible(*layer, child, visible);
    } catch (const _com_error&) {
        return false;
    }
}

bool CLyrDoc::GetArcObjectsChildValid(const char* child)
{
    try {
        CArcObjectsLayer* layer = ArcGISLayer(FindObjectGroup(kArcGISGroup));
        return layer && CArcObjectsView::Instance().GetChildValid(*layer, child);
    } catch (const _com_error&) {
        return false;
    }
}
