// CLyrDocReference: one client's hold on a layer document, with its own access status.
#pragma once

#include "layerdocs/LyrDoc.h"
#include "platform/mfc/String.h"

#include <vector>

class CLyrDocInstance;
class CORVException;
class CTCoordSys;

/// A client's hold on a layer. Every reference has its own status (mpLayerAccess) and a
/// stack of saved statuses; all references to one layer folder share one CLyrDocInstance and
/// through it one CLyrDoc, whose level is the highest status among them. Made by the client,
/// usually on the stack or as a member; destroying it lets go of the layer.
class CLyrDocReference
{
    friend class CLyrDocMgr;
    friend class CLyrDocInstance;

public:
    CLyrDocReference();
    /// Lets go of the layer (status -1); the document goes with its last reference.
    ~CLyrDocReference();
    CLyrDocReference(const CLyrDocReference&) = delete;
    CLyrDocReference& operator=(const CLyrDocReference&) = delete;

    /// Opens the layer folder: afterwards the status is 1, or 2 with readOnly. allowUnloaded
    /// lets a layer whose read access is refused open frozen. error (may be null) receives the
    /// code of a failure; without it the library tells the user itself. Non-zero on success.
    int Open(const char* folder, int allowUnloaded, CORVException* error, int readOnly);
    /// Makes a new layer named layerName of the layer type layerTypeName under parentPath
    /// (relativeBase and the name give the folder inside it), with coordSys as its storage
    /// system and its data in dataFolder (null: the layer folder). Afterwards the status is 5.
    /// error (may be null) receives the code of a failure. Non-zero on success.
    int Create(const char* parentPath, const char* relativeBase, const char* layerName, const char* layerTypeName,
               const CTCoordSys& coordSys, const char* dataFolder, CORVException* error);

    /// The document (not owned), null when the reference holds none.
    CLyrDoc* GetLyrDoc() const;

    /// The status; -1 whenever the reference holds no document.
    mpLayerAccess GetLayerStatus() const;
    BOOL IsLayerInvalid() const { return GetLayerStatus() < 0; }
    BOOL IsLayerOpen() const { return GetLayerStatus() > 0; }
    BOOL IsVslReadable() const { return GetLayerStatus() >= mpLayerVslRead; }
    BOOL IsLayerReadable() const { return GetLayerStatus() >= mpLayerRead; }
    BOOL IsVslWritable() const { return GetLayerStatus() >= mpLayerVslWrite; }
    BOOL IsLayerStatusWrite() const { return GetLayerStatus() >= mpLayerWrite; }

    /// Asks for a status; the document moves to the new highest status of its references.
    /// False, keeping the old status, when it could not.
    bool SetLayerStatus(mpLayerAccess status);
    int MakeInvalid() { return SetLayerStatus(mpLayerClosed) ? 1 : 0; }
    int MakeVslRead() { return SetLayerStatus(mpLayerVslRead) ? 1 : 0; }
    int MakeReadOnly() { return SetLayerStatus(mpLayerRead) ? 1 : 0; }
    int MakeVslWrite() { return SetLayerStatus(mpLayerVslWrite) ? 1 : 0; }
    /// Status 5 with exclusive non-zero, else 4; on success the document's over-posting
    /// corrections are loaded (once per document). 1 on success, else 0.
    int MakeExclusive(int exclusive);

    /// Saves the status on the stack.
    void PushStatus();
    /// Goes back to the status on top of the stack, which is taken off also when the change
    /// fails. 0 with an empty stack.
    int PopStatus();
    /// The status PopStatus would go back to (the current one with an empty stack).
    mpLayerAccess GetNextPopStatus() const;
    /// Takes the top status off the stack without going back to it; false when it is empty.
    bool RemovePopStatus();

    /// Gives the reference a logger (the reference owns it; null: none) for the document that
    /// the next Create or Open makes, which takes it over; a logger held before is deleted.
    /// False, changing nothing, for a logger that a document or another reference owns.
    bool SetMessageLogger(CMessageLogger* logger) { return m_MessageLogger.Reset(logger); }

    /// The host's read-only override, lent to the document while a status change runs.
    int GetReadOnlyOverride() const { return m_nReadOnlyOverride; }
    void SetReadOnlyOverride(int value) { m_nReadOnlyOverride = value; }

private:
    void Attach(CLyrDocInstance* instance);
    void Dereference();
    void SetInstance(CLyrDocInstance* instance) { m_pInstance = instance; }

    mpLayerAccess m_nStatus = mpLayerClosed;
    // Entries above the top stay in the array; later pushes overwrite them.
    std::vector<mpLayerAccess> m_StatusStack;
    short m_nStackTop = -1;
    CLyrDocInstance* m_pInstance = nullptr; // not owned: the manager owns instances
    CMessageLoggerHolder m_MessageLogger;
    int m_nReadOnlyOverride = 0;
};
