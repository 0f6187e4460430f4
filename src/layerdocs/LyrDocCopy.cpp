// Bringing objects into a layer: the objects of an outside shapefile set into a new object
// group, and all objects of another layer's group into the group of the same type here.
#include "layerdocs/LyrDoc.h"

#include "sheets/UpdateCoordsysDlg.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "layerdocs/ObjectGroupData.h"
#include "layerdocs/TwoPtPolyData.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"

#include <memory>

namespace {

void CopyMessage(const char* text, const char* caption = "Copy Objects")
{
    SafeMessageBox(text, caption, MB_OK | MB_ICONSTOP);
}

// A progress dialog made from the library's resources, destroyed with the object.
class ProgressDialog
{
public:
    // The resource state guard lives just for the inner block, so it covers the creation of the
    // dialog and is gone before the layer name is set.
    explicit ProgressDialog(const CString& layer)
    {
        {
            CLithoscapeDLLState resources;
            m_dialog.Create(CUpdateCoordsysDlg::IDD);
        }
        m_dialog.SetLayer(layer);
    }
    // The window goes before the member that stands for it, on every way out of the block that
    // holds the object.
    ~ProgressDialog() { m_dialog.DestroyWindow(); }
    // A copy would destroy its window a second time from its own destructor.
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;
    CUpdateCoordsysDlg& operator*() { return m_dialog; }
    CUpdateCoordsysDlg* operator->() { return &m_dialog; }

private:
    CUpdateCoordsysDlg m_dialog;
};

} // namespace

// Opens a copy on the sheet of this type; the EndCopyObjects call with the same id closes it.
// Without such a group both calls do nothing.
void CLyrDoc::PrepareCopyObjects(DWORD groupId)
{
    if (CSheet* sheet = FindObjectGroup(groupId))
        sheet->PrepareCopyObjects();
}

void CLyrDoc::EndCopyObjects(DWORD groupId)
{
    if (CSheet* sheet = FindObjectGroup(groupId))
        sheet->EndCopyObjects();
}

void CLyrDoc::PrepareCopyObjects(const CEntityDesc* desc)
{
    if (desc)
        PrepareCopyObjects(desc->GetTypeKey());
}

void CLyrDoc::EndCopyObjects(const CEntityDesc* desc)
{
    if (desc)
        EndCopyObjects(desc->GetTypeKey());
}

// Succeeds only when the group was made, filled, displayed and named in a stored layer file. On a
// failure after the group was made it is deleted again, so the caller finds either a complete new
// group or none.
bool CLyrDoc::CopyObjects(CEntityDesc* desc, const CString& source, const CTCoordSys* sourceSys,
                          CMapStringToOb* fieldMap, int clipMode, CTExtents* extents)
{
    if (m_nLevel < mpLayerWrite || !desc)
        return false;
    const DWORD typeId = desc->GetTypeKey();

    bool copied = false;
    bool created = false;
    {
        // CreateObjectGroup is not used here because it also displays and stores: the layer file
        // must not name the group before its objects are in.
        CObjectGroupData* group = CreateObjectGroupFiles(stDefault, desc, nullptr, true, nullptr);
        if (!group) {
            CopyMessage("Could not create object group in layer.");
        } else {
            // Position 0 puts the group at the head of the list, or right behind the leading text
            // groups when it is not one of them itself.
            AddNewObjectGroup(group, 0);
            created = true;
        }
    }
    CSheet* sheet = created ? FindObjectGroup(typeId) : nullptr;
    if (sheet && sheet->GetCoordSys() && sourceSys) {
        // Held by value, since UpdateCoords changes the system of the sheet and the former one is
        // needed for the way back.
        const CTCoordSys kept(*sheet->GetCoordSys());
        ProgressDialog first(GetLayerName());

        // The empty group takes the source's system for the copy and goes back afterwards.
        bool moveBack = false;
        // Stays true when both systems are equal or merely equivalent: the copy then runs without
        // any conversion, and moveBack stays false.
        bool ready = true;
        if (kept != *sourceSys) {
            const int compatible = kept.howCompatible(*sourceSys);
            if (compatible == cobrant::kTransformable) {
                first->ShowWindow(SW_SHOW);
                // UpdateCoords reports success with 0. The way back is due only if this first move
                // worked.
                ready = sheet->UpdateCoords(sourceSys, &*first) == 0;
                moveBack = ready;
            } else if (compatible != cobrant::kEquivalent) {
                CopyMessage("Coordinate systems are not compatible!", "Error!");
                ready = false;
            }
        }

        if (ready) {
            bool done = false;
            {
                // This dialog has a block of its own, so that it is gone before the move back
                // reports its progress to the first one.
                ProgressDialog second(GetLayerName());
                second->SetWindowText("Copying to Layer");
                second->EnableCancel(true, CString("Cancelling will delete the ") + desc->GetName() +
                                               " entity from the layer.\nReally Cancel?");
                sheet->PrepareCopyObjects();
                done = sheet->CopyObjects(source, sourceSys, fieldMap, nullptr, clipMode, extents, &*second, nullptr,
                                          nullptr, nullptr);
                // Runs after a failed or cancelled copy too, so that the preparation is closed in
                // either case.
                sheet->EndCopyObjects();
            }
            // A failed copy is not moved back, as its group is deleted further down. A failed move
            // back counts as a failed copy.
            if (done && moveBack)
                done = sheet->UpdateCoords(&kept, &*first) == 0;
            if (done) {
                // Only now are the sheet's bounds in the layer's own system; taken before the move
                // back they would mix two systems.
                GrowExtentsBySheet(*sheet);
                if (DisplayObjectGroup(FindObjectGroupData(typeId))) {
                    copied = Store() != FALSE;
                    if (!copied) {
                        // A group the layer file does not name would be lost with the document:
                        // it goes again, and the caller learns that nothing was added.
                        CopyMessage("The layer file could not be saved: the copied objects were removed again.");
                        DoDeleteObjectGroup(FindObjectGroupData(typeId));
                        return false;
                    }
                }
            }
        }
    }
    if (copied)
        return true;
    // Every failure after the group was made ends here, except the failed store, which has removed
    // the group itself. DeleteObjectGroup returns 0 on success.
    if (created && DeleteObjectGroup(typeId) != 0)
        CopyMessage("Could not delete new object group in layer.");
    return false;
}

// Needs exactly the write level, where CopyObjects also takes higher ones. A missing target group
// is created first and stays even if the copy then fails.
bool CLyrDoc::AppendObjectGroup(CEntityDesc* desc, CObjectGroupData* sourceGroup, CMapStringToOb* fieldMap,
                                CMapFieldToValueMap* valueMap, int clipMode, CTExtents* extents, CWnd* parent)
{
    if (m_nLevel != mpLayerWrite)
        return false;
    CWaitCursor wait;
    CSheet* sourceSheet = sourceGroup ? sourceGroup->GetSheet() : nullptr;
    if (!desc || !sourceGroup->GetEntityDesc() || !sourceSheet || !sourceSheet->GetCoordSys())
        return false;
    CString path;
    sourceSheet->MakeFilePath(path);

    const DWORD typeId = desc->GetTypeKey();
    if (!FindObjectGroupData(typeId)) {
        // Position 1 appends the group at the tail, or at the head for the text types. The lookup
        // below decides whether the creation worked, not the return value.
        CreateObjectGroup(stDefault, desc, nullptr, 1, true, nullptr);
        wait.Restore();
    }
    CSheet* target = FindObjectGroup(typeId);
    if (!target)
        return false;

    // Collects polygons of two points met during the copy. They belong in another group, which may
    // have to be created, so they are written after the copy on the target has ended.
    CTwoPtPolyDataList twoPointPolys;
    target->PrepareCopyObjects();
    const bool copied = target->CopyObjects(path, sourceSheet->GetCoordSys(), fieldMap, valueMap, clipMode, extents,
                                            nullptr, parent, &twoPointPolys, sourceSheet);
    target->EndCopyObjects();
    if (!twoPointPolys.IsEmpty())
        AddTwoPtPolygonList(twoPointPolys);
    if (copied) {
        GrowExtentsBySheet(*target);
        Store();
    }
    return copied;
}
