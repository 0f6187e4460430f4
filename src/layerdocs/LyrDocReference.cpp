/*
 * Holds one client's access status for a layer and carries its wishes to the document that several
 * references may share. Open and Create check their input, hand the reference to the document
 * manager and then settle its status. Later status changes, including those from PopStatus and the
 * Make methods, go through SetLayerStatus, which stores the wish and has the shared instance apply
 * the highest one. Reaching the closed status ends in Dereference, which signs the reference off
 * and has the manager remove an instance nobody holds. Saved statuses belong to one attachment, so
 * both Attach and Dereference empty the stack.
 */
#include "layerdocs/LyrDocReference.h"

#include "frame/LithoscapeDLLState.h"
#include "frame/StatLayerTypes.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "layerdocs/LyrDocInstance.h"
#include "layerdocs/LyrDocMgr.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/sorvik/PathFunctions.h"

#include <memory>

CLyrDocReference::CLyrDocReference() = default;

CLyrDocReference::~CLyrDocReference()
{
    // The document may live on through other references, so its override is cleared before this
    // one lets go. SetLayerStatus puts back the value it finds, which is then 0.
    if (CLyrDoc* document = GetLyrDoc())
        document->SetReadOnlyOverride(0);
    if (m_pInstance)
        MakeInvalid();
    // A refused close leaves the reference attached, and this call detaches it all the same. After
    // a successful close the instance is already null and the call returns early.
    Dereference();
    m_StatusStack.clear();
}

CLyrDoc* CLyrDocReference::GetLyrDoc() const
{
    return m_pInstance ? m_pInstance->GetLyrDoc() : nullptr;
}

// Without an instance the stored m_nStatus is not consulted and the answer is closed.
mpLayerAccess CLyrDocReference::GetLayerStatus() const
{
    return m_pInstance ? m_nStatus : mpLayerClosed;
}

bool CLyrDocReference::SetLayerStatus(mpLayerAccess status)
{
    // Asking for the present status succeeds without touching the document. A detached reference
    // can therefore be closed again with true, while any other status gets false below.
    if (GetLayerStatus() == status)
        return true;
    CLyrDoc* document = GetLyrDoc();
    if (!document)
        return false;

    // The wish is stored first because ApplyHighestStatus takes no argument and can learn it only
    // from the references. If one reference drops from 5 to 1 while another holds 4, the document
    // has to settle at 4.
    const mpLayerAccess old = m_nStatus;
    m_nStatus = status;
    const int documentOverride = document->GetReadOnlyOverride();
    document->SetReadOnlyOverride(m_nReadOnlyOverride);
    const bool applied = m_pInstance->ApplyHighestStatus();
    if (!applied)
        m_nStatus = old;
    // The document gets its own override back after a refusal as well. This must happen before
    // Dereference, which can take the document away with its last reference.
    document->SetReadOnlyOverride(documentOverride);

    // Tests the status that resulted, not the one asked for: after a refused close the old status
    // is back and the reference stays attached.
    if (m_nStatus == mpLayerClosed)
        Dereference();
    return applied;
}

int CLyrDocReference::MakeExclusive(int exclusive)
{
    // Zero does not mean letting go: it asks for mpLayerWrite, so a reference at 1 rises to 4.
    if (!SetLayerStatus(exclusive ? mpLayerExclusive : mpLayerWrite))
        return 0;
    // Edits of posted texts are recorded from now on; the corrections are read once.
    if (CLyrDoc* document = GetLyrDoc())
        document->LoadPostingCorrections();
    return 1;
}

void CLyrDocReference::PushStatus()
{
    ++m_nStackTop;
    // The array grows only when the top passes its earlier high mark. Two pushes use indexes 0 and
    // 1; after one pop the next push overwrites index 1 without a resize.
    if (static_cast<size_t>(m_nStackTop) >= m_StatusStack.size())
        m_StatusStack.resize(static_cast<size_t>(m_nStackTop) + 1, mpLayerClosed);
    m_StatusStack[static_cast<size_t>(m_nStackTop)] = GetLayerStatus();
}

int CLyrDocReference::PopStatus()
{
    if (m_nStackTop < 0)
        return 0;
    const mpLayerAccess saved = m_StatusStack[static_cast<size_t>(m_nStackTop)];
    // Going back to the status already held counts as success, so on a filled stack 0 means that
    // the change was refused.
    const bool changed = SetLayerStatus(saved);
    // Going back to -1 detaches the reference, which empties the stack.
    if (m_nStackTop >= 0)
        --m_nStackTop;
    return changed ? 1 : 0;
}

mpLayerAccess CLyrDocReference::GetNextPopStatus() const
{
    return m_nStackTop < 0 ? GetLayerStatus() : m_StatusStack[static_cast<size_t>(m_nStackTop)];
}

bool CLyrDocReference::RemovePopStatus()
{
    if (m_nStackTop < 0)
        return false;
    --m_nStackTop;
    return true;
}

void CLyrDocReference::Attach(CLyrDocInstance* instance)
{
    m_pInstance = instance;
    if (instance && instance->GetLyrDoc()) {
        // The new reference starts at the document's level but not above mpLayerRead, so attaching
        // alone does not raise the document. A document at 5 gives 2, one at 1 gives 1.
        const mpLayerAccess level = instance->GetLyrDoc()->GetLayerAccess();
        m_nStatus = level > mpLayerRead ? mpLayerRead : level;
    }
    if (instance)
        instance->AddReference(this);
    m_nStackTop = -1;
    // Runs after AddReference, so that Dereference finds the reference registered and an instance
    // without other references is removed.
    if (m_nStatus == mpLayerClosed)
        Dereference();
}

void CLyrDocReference::Dereference()
{
    // The members are reset before the instance is called, so that the reference already answers
    // as closed during those calls and a repeated call finds nothing to do.
    m_nStatus = mpLayerClosed;
    m_nStackTop = -1;
    CLyrDocInstance* instance = m_pInstance;
    m_pInstance = nullptr;
    if (!instance)
        return;
    // A reference that lets go is no longer the one the host works through.
    if (CLyrDoc* document = instance->GetLyrDoc(); document && document->GetCurReference() == this)
        document->SetCurReference(nullptr);
    // The count is asked only after signing off. Once RemoveInstance has been called, the instance
    // must not be used.
    instance->RemoveReference(this);
    if (instance->GetReferenceCount() == 0)
        g_LyrDocMgr->RemoveInstance(instance);
}

int CLyrDocReference::Open(const char* folder, int allowUnloaded, CORVException* error, int readOnly)
{
    CWaitCursor wait;
    const CString path = folder ? folder : "";
    const bool checkedOut = CLyrDoc::HasCheckOutAuditFile(path);

    // Also serves as the mark that the caller passed no error object, which decides on the message
    // box at the end.
    std::unique_ptr<CORVException> ownError;
    if (!error) {
        ownError = std::make_unique<CORVException>();
        error = ownError.get();
    }
    error->InitFromMessageTable(0);

    const bool projectActive = !COVProjectInfo::Path().IsEmpty();
    const CString displayName = projectActive ? CLayerNameHelper::GetDisplayName(path) : path;

    // Every check runs; a later failure's code replaces an earlier one.
    int result = 1;
    if (!IsLayerInvalid()) {
        error->InitFromMessageTable(orv::kReferenceInUse);
        result = 0;
    }
    if (!CLyrDoc::IsLayer(path)) {
        error->InitFromMessageTable(orv::kNotALayer, path);
        result = 0;
    }
    if (projectActive && !checkedOut && !CLayerNameHelper::IsPathValid(path)) {
        error->InitFromMessageTable(orv::kPathNotInProject, displayName);
        result = 0;
    }

    const HWND owner = MainWindowHandle();
    // Set once the user has been told, so that the closing box does not repeat it. A refusal by
    // LoadDocObject counts as told too.
    bool shown = false;
    if (result) {
        try {
            int ok = 1;
            const CString problems = CLyrDoc::ValidateFiles(path, ok);
            if (!ok) {
                CString text;
                text.Format("Access to the layer '%s' was denied.\n\n%s", displayName, problems);
                ::MessageBox(owner, text, "Layer Access Error", MB_OK | MB_ICONSTOP);
                result = 0;
                shown = true;
            } else if (!g_LyrDocMgr->LoadDocObject(*this, MakeVslFileName(path), allowUnloaded, readOnly,
                                                   checkedOut)) {
                result = 0;
                shown = true;
            } else if (CLyrDoc* document = GetLyrDoc(); document && !document->IsLayerFrozen()) {
                // A frozen document skips this check and counts as opened with the status it has.
                // Otherwise a read-only open must reach mpLayerRead, while a normal one needs only
                // mpLayerVslRead.
                if (readOnly) {
                    if (!IsLayerReadable() && !MakeReadOnly()) {
                        CString text;
                        text.Format("'%s' Layer Status could not be set to Read Only.", displayName);
                        ::MessageBox(owner, text, "Layer Open Error", MB_OK | MB_ICONSTOP);
                        result = 0;
                        shown = true;
                    }
                } else if (!IsVslReadable()) {
                    CString text;
                    text.Format("'%s' Layer Status could not be Opened.", displayName);
                    ::MessageBox(owner, text, "Layer Open Error", MB_OK | MB_ICONSTOP);
                    result = 0;
                    shown = true;
                }
            }
            // A read-only open writes nothing, not even the projection file.
            if (result && !readOnly)
                if (CLyrDoc* document = GetLyrDoc())
                    document->WriteProjectionFile(path);
        } catch (CArchiveException* e) {
            error->InitFromArchiveException(e);
            e->Delete();
            // The exception may come after attaching, for instance from WriteProjectionFile, so
            // the handlers close the reference. For one still detached this changes nothing.
            MakeInvalid();
            result = 0;
        } catch (CFileException* e) {
            error->InitFromFileException(e);
            e->Delete();
            MakeInvalid();
            result = 0;
        } catch (CORVException* e) {
            *error = *e;
            e->Delete();
            MakeInvalid();
            result = 0;
        } catch (CException* e) {
            e->Delete();
            error->InitFromMessageTable(orv::kDocumentNotCreated);
            MakeInvalid();
            result = 0;
        } catch (...) {
            error->InitFromMessageTable(orv::kDocumentNotCreated);
            MakeInvalid();
            result = 0;
        }
    }

    // A failure the user was told about still leaves its trace in the caller's error.
    if (!result && !error->IsSet())
        error->InitFromMessageTable(orv::kNotOpened, displayName);
    // Only a caller without an error object gets this box, and not after a cancel. The more
    // specific boxes above appear for both kinds of caller.
    if (ownError && !result && !shown && error->GetCode() != orv::kCancelled) {
        CString text;
        text.Format("Could not open layer '%s'\n\n%s", displayName, error->GetMessageText());
        ::MessageBox(owner, text, "Error Opening Layer", MB_OK | MB_ICONEXCLAMATION);
    }
    return result;
}

int CLyrDocReference::Create(const char* parentPath, const char* relativeBase, const char* layerName,
                             const char* layerTypeName, const CTCoordSys& coordSys, const char* dataFolder,
                             CORVException* error)
{
    std::unique_ptr<CORVException> ownError;
    if (!error) {
        ownError = std::make_unique<CORVException>();
        error = ownError.get();
    }
    error->InitFromMessageTable(0);

    // The steps below run only while result is 1, so the first failure's code stays, unlike in
    // Open.
    int result = 1;
    if (!IsLayerInvalid()) {
        error->InitFromMessageTable(orv::kReferenceInUse);
        result = 0;
    } else if (!CLyrDoc::IsValidLayerTypeName(layerTypeName)) {
        error->InitFromMessageTable(orv::kUnknownLayerType);
        result = 0;
    }

    CString name = layerName ? layerName : "";
    name.Trim(" ");
    if (result) {
        DWORD flags = 0;
        const CString problem = CLayerNameHelper::CheckName(name, flags, 1, nullptr, false);
        if (!problem.IsEmpty()) {
            CLithoscapeDLLState resources;
            error->InitFromStringTable(38659, 0, 0, TRUE, name, problem);
            result = 0;
        }
    }

    CString folder;
    if (result) {
        CString inUseText;
        // Zero means success; any other value is itself the message code. The folder path comes
        // back through the fourth argument and names the layer in the message.
        const DWORD code = CLyrDoc::CreateLayerFolder(parentPath, relativeBase, name, folder, inUseText);
        if (code != 0) {
            error->InitFromMessageTable(static_cast<HRESULT>(code), CLayerNameHelper::GetDisplayName(folder),
                                        inUseText);
            result = 0;
        }
    }

    if (result) {
        const UINT typeId = CStatLayerTypes::GetLayerTypes().GetIdFromName(layerTypeName);
        if (!g_LyrDocMgr->CreateDocObject(*this, MakeVslFileName(folder), dataFolder, typeId, coordSys)) {
            error->InitFromMessageTable(orv::kDocumentNotCreated);
            result = 0;
        } else if (CLyrDoc* document = GetLyrDoc()) {
            // StorePostingCorrections drops moved and deleted posts while the document's settings
            // for them are 0, so a new layer starts out keeping neither.
            document->SetRemoveDeletedPosts(0);
            document->SetRetainMovedPosts(0);
            document->SetRetainAddedPosts(0);
        }
    }

    if (result && !MakeExclusive(1)) {
        error->InitFromMessageTable(orv::kNotExclusive);
        result = 0;
    }

    if (ownError && !result && error->GetCode() != orv::kCancelled)
        error->ReportError(static_cast<UINT>(-1), 0);
    return result;
}
