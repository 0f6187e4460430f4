// Creating layers and object groups: the new layer's folder, the new document, and new object
// groups with their sheets and files at their place in the group order.
#include "layerdocs/LyrDoc.h"

#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "layerdocs/DisplayReferences.h"
#include "layerdocs/LyrDocReference.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/MessageLogger.h"
#include "siblings/sorvik/PathFunctions.h"
#include "siblings/trelloc/FileUtilities.h"

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

// Entity types that stay in a run at the head of the group list: posted texts and drawn
// annotation texts.
constexpr DWORD kPostedText = MakeEntityTypeKey(0, 402);
constexpr DWORD kAnnotationText = MakeEntityTypeKey(2500, 107);

bool IsLeadingType(DWORD key)
{
    return key == kPostedText || key == kAnnotationText;
}

CString WithoutTrailingSeparator(CString path)
{
    if (path.GetLength() > 1 && (path.Right(1) == "/" || path.Right(1) == "\\"))
        path = path.Left(path.GetLength() - 1);
    return path;
}

} // namespace

// --- The new layer's folder -----------------------------------------------------------------

DWORD CLyrDoc::CreateLayerFolder(const char* parentPath, const char* relativeBase, const char* layerName,
                                 CString& folder, CString& inUseText)
{
    folder = BuildPathName(parentPath, CLayerNameHelper::MakeRelativePath(relativeBase, layerName));
    CLithoscapeDLLState guard;

    struct stat status{};
    if (::stat(folder, &status) != 0) {
        if (::mkdir(folder, 0777) == 0)
            return 0;
        if (errno == EACCES)
            return 5;
        if (errno == ENOENT)
            return 3;
        return static_cast<DWORD>(orv::kFolderNotMade);
    }
    if (!S_ISDIR(status.st_mode))
        return static_cast<DWORD>(orv::kPathIsFile);

    CStringArray holders;
    if (g_AccessManager.IsLayerInUse(folder, holders, 0)) {
        if (holders.GetSize() >= 2)
            inUseText.Format("%s on %s", holders.GetAt(0), holders.GetAt(1));
        return static_cast<DWORD>(orv::kLayerInUse);
    }
    if (!IsLayer(folder))
        return 0;

    CString question;
    question.Format("The layer %s exists.\r\nIs it OK to overwrite?", folder);
    if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return static_cast<DWORD>(orv::kCancelled);

    CLyrDocReference reference;
    if (!reference.Open(folder, 0, nullptr, 1)) {
        AfxMessageBox("Unable to open the layer for access.");
        return static_cast<DWORD>(orv::kCancelled);
    }
    const CReadOnlyLayerStatus readOnly = reference.GetLyrDoc()->GetReadOnlyStatus();
    const CString name = reference.GetLyrDoc()->GetLayerName();
    // The old layer's files are let go of before they are deleted.
    reference.MakeInvalid();
    if (readOnly.IsReadOnly()) {
        CString text;
        text.Format("The layer %s was set\nto read only by %s on %s.\n\nUnable to overwrite this layer.",
                    CLayerNameHelper::GetDisplayName(name), readOnly.GetUser(), readOnly.GetDate().Format("%B %d, %Y"));
        if (!readOnly.GetReason().IsEmpty())
            text += CString(".\n\n") + readOnly.GetReason();
        AfxMessageBox(text);
        if (CMessageLogger* logger = CMessageLogger::Instance(false))
            logger->LogMessage(text);
        return static_cast<DWORD>(orv::kCancelled);
    }
    CFileUtilities::ShellDeleteAllFiles(folder);
    return 0;
}

// --- The new document -----------------------------------------------------------------------

int CLyrDoc::Create(const char* layerName, const char* layerFile, const char* dataFolder, DWORD typeId,
                    const CTCoordSys& coordSys)
{
    if (m_dwCookie == 0)
        return 0;
    CacheVsl();
    SetLayerAccess(mpLayerClosed, true);

    m_Attributes.SetLayerTypeId(typeId);
    m_Attributes.SetLayerName(layerName);
    const CString layerPath = WithoutTrailingSeparator(GetPathParent(layerFile, 1));
    const CString dataPath = WithoutTrailingSeparator(dataFolder && *dataFolder ? CString(dataFolder) : layerPath);
    m_Attributes.SetPaths(layerFile, layerPath, dataPath);
    m_bDataFolderDiffers = layerPath.CompareNoCase(dataPath) != 0 ? 1 : 0;

    if (coordSys.isInitialized() && m_Attributes.SetCoordSys(coordSys) == 0 && GetDataConnection()) {
        m_nLevel = mpLayerNone;
        const bool moved = SetLayerAccess(mpLayerRead, true);
        if (moved)
            Store();
        return moved ? 1 : 0;
    }
    SetLayerAccess(mpLayerClosed, true);
    return 0;
}

// --- Object groups --------------------------------------------------------------------------

int CLyrDoc::CreateObjectGroup(SheetType type, CEntityDesc* desc, const char* name, int atEnd, bool aoiIndependent,
                               CArcObjectsLayerInfo* arcInfo)
{
    if (!EditionHasSheetType(type)) {
        SafeMessageBox("This edition of the library cannot make object groups of this kind "
                       "(pie charts, drainage ellipses or ArcGIS layers).",
                       "Create Object Group", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (desc && desc->GetTypeKey() == kPostedText && desc->GetTableDesc()) {
        // Posted texts carry their font and box settings per record.
        struct TextField
        {
            const char* name;
            int type;
            int width;
        };
        static constexpr TextField kTextFields[] = {
            {"FontName", 8, 32}, {"FontStyle", 3, 12}, {"Fill", 3, 12}, {"Border", 3, 12}, {"CharSet", 3, 12},
        };
        CTableDesc* table = desc->GetTableDesc();
        for (const TextField& field : kTextFields) {
            if (table->GetFieldIndex(field.name) >= 0)
                continue;
            CFieldDesc added(field.name, field.name, field.type, field.width, -1, 4);
            table->AddField(added);
        }
    }

    CObjectGroupData* group = CreateObjectGroupFiles(type, desc, name, aoiIndependent, arcInfo);
    if (!group)
        return 0;
    AddNewObjectGroup(group, atEnd);
    if (m_nLevel == mpLayerExclusive)
        return 1;
    if (!DisplayObjectGroup(group))
        return 0;
    return Store();
}

CObjectGroupData* CLyrDoc::CreateObjectGroupFiles(SheetType type, CEntityDesc* desc, const char* name,
                                                  bool aoiIndependent, CArcObjectsLayerInfo* arcInfo)
{
    if (m_nLevel <= mpLayerRead || !desc)
        return nullptr;

    // The group owns its own copy of the description; the sheet points at that copy.
    auto group = std::make_unique<CObjectGroupData>();
    group->SetEntityDesc(desc, TRUE);
    CEntityDesc* copy = group->GetEntityDesc();
    if (!copy)
        return nullptr;

    // The new group can be drawn by its attributes once the user sets that up. The check of the
    // fields that renderers draw by changes nothing: a renderer by a field the table lacks is
    // reported when the displays set it up.
    copy->AddDynamicRenderingDescriptors();
    copy->ValidateRenderingFields(nullptr);

    // A well-path group whose table marks deviated wells draws them through its own renderer.
    constexpr int kDeviatedRenderType = 13;
    if (copy->GetTypeKey() == MakeEntityTypeKey(2000, 1) && copy->GetTableDesc() &&
        copy->GetTableDesc()->GetFieldIndex("Deviated") >= 0 && copy->GetRenderDesc(kDeviatedRenderType))
        copy->RemoveRenderDesc(kDeviatedRenderType);

    std::unique_ptr<CSheet> sheet(CreateSheetObject(copy->GetTypeKey(), type, aoiIndependent, arcInfo));
    if (!sheet)
        return nullptr;
    const CString groupName = sheet->MakeObjectGroupName(type, copy, name);
    if (!sheet->Create(m_Attributes.GetDataPath(), groupName, GetCoordSys(), type) || !sheet->CreateFiles(copy) ||
        !sheet->AccessFiles(MakeSheetAccessMode(m_nLevel), nullptr))
        return nullptr;

    if (type == stExternal || type == stSDE)
        sheet->RecreateExtents();
    // Negative ids that entities of this document still carry are not handed out again.
    sheet->UpdateLowestDelID();

    group->SetGroupName(groupName);
    group->SetSheetType(type);
    sheet->SetRecordFields(m_Attributes.GetDataPath(), groupName, type, copy);
    group->SetSheet(sheet.release());
    return group.release();
}

void CLyrDoc::AddNewObjectGroup(CObjectGroupData* group, int atEnd)
{
    CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
    groups.RemoveNulls();
    const bool leading = IsLeadingType(group->GetEntityTypeKey());

    // The last group of the run of text groups at the head of the list; groups without a
    // description do not end the run.
    POSITION lastOfRun = nullptr;
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        const POSITION at = pos;
        const CObjectGroupData* existing = groups.GetNext(pos);
        if (!existing->GetEntityDesc())
            continue;
        if (!IsLeadingType(existing->GetEntityTypeKey()))
            break;
        lastOfRun = at;
    }

    if (atEnd) {
        if (leading)
            groups.AddHead(group);
        else
            groups.AddTail(group);
        return;
    }
    if (!lastOfRun || leading)
        groups.AddHead(group);
    else
        groups.InsertAfter(lastOfRun, group);
}

bool CLyrDoc::DisplayObjectGroup(CObjectGroupData*)
{
    // The displays take the new group with their next rebuild of the layer's map layers.
    if (IsLayerReferenced()) {
        m_pDisplayReferences->SetupRenderers();
        m_pDisplayReferences->RefreshMOLayers();
    }
    return true;
}
