// Deleting object groups: the group, its sheet and the sheet's data files, then the layer
// extents and the layer file.
#include "layerdocs/LyrDoc.h"

#include "layerdocs/DisplayReferences.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mfc/Exception.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/sorvik/PathFunctions.h"

#include <memory>

bool CLyrDoc::DataFilesInLayerFolder(const CSheet& sheet) const
{
    const CString layerFolder = MakeAbsolutePath(GetLayerPath());
    return !layerFolder.IsEmpty() && layerFolder == MakeAbsolutePath(sheet.GetDataFolder());
}

long CLyrDoc::DeleteObjectGroup(DWORD groupId)
{
    if (groupId != 0) {
        CObjectGroupData* group = FindObjectGroupData(groupId);
        if (!group)
            return -3;
        if (m_nLevel < mpLayerVslWrite)
            return -2;
        // The group is gone from the list whatever became of its files, so the layer file
        // is stored either way; files left behind are still reported.
        const bool filesGone = DoDeleteObjectGroup(group);
        if (!Store())
            return -4;
        return filesGone ? 0 : -5;
    }
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    groups.RemoveNulls();
    while (!groups.IsEmpty()) {
        const CObjectGroupData* first = groups.GetHead();
        const long result = DeleteObjectGroup(first->GetEntityTypeKey());
        if (result != 0)
            return result;
        groups.RemoveNulls();
    }
    return 0;
}

bool CLyrDoc::DoDeleteObjectGroup(CObjectGroupData* group)
{
    if (!group)
        return true;
    std::unique_ptr<CObjectGroupData> owned(group);
    if (group->GetEntityDesc())
        if (CEntityCorrections* corrections = GetEntityCorrections(group->GetEntityTypeKey()))
            corrections->ObjectGroupDeleted();

    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    if (POSITION pos = groups.Find(group))
        groups.RemoveAt(pos);
    // The displays let go of the group's map layer before its files close.
    if (IsLayerReferenced())
        m_pDisplayReferences->RefreshMOLayers();

    bool result = true;
    if (std::unique_ptr<CSheet> sheet{group->GetSheet()}) {
        group->SetSheet(nullptr);
        try {
            if (!sheet->AccessFiles(mpSheetNone, nullptr))
                result = false;
            else if (!m_bDataFolderDiffers)
                // A data folder read from a layer file may name any folder: only files inside
                // the layer folder are ever deleted with a group; files kept outside it are
                // left on purpose, not a failure.
                result = !DataFilesInLayerFolder(*sheet) || sheet->DeleteFiles();
        } catch (CException* e) {
            e->Delete();
            result = false;
        }
    }

    ResetExtents();
    CObjectGroupDataList& remaining = m_Attributes.GetObjectGroups();
    for (POSITION pos = remaining.GetHeadPosition(); pos;) {
        CObjectGroupData* other = remaining.GetNext(pos);
        if (other && other->GetSheet())
            GrowExtentsBySheet(*other->GetSheet());
    }
    return result;
}
