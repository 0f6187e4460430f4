// CLyrDocMgr: the process's documents, one per layer folder, shared through references.
#pragma once

#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDocInstance.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CLyrDoc;
class CLyrDocReference;
class CTCoordSys;

/// The manager's list of instances; it owns them.
class CLyrDocInstanceList : public CTypedPtrList<CPtrList, CLyrDocInstance*>
{
public:
    CLyrDocInstanceList() : CTypedPtrList<CPtrList, CLyrDocInstance*>(10) {}
};

/// The documents of the process. Every instance, and with it its document, belongs to the
/// manager; references come and go through LoadDocObject and CreateDocObject.
class CLyrDocMgr
{
public:
    CLyrDocMgr();
    /// Destroys every instance (and so every document: writable layer files are stored).
    virtual ~CLyrDocMgr();
    CLyrDocMgr(const CLyrDocMgr&) = delete;
    CLyrDocMgr& operator=(const CLyrDocMgr&) = delete;

    /// Attaches reference to the document of layerFile, opening it when no instance has it.
    /// A checked-out layer (checkedOut) is known by the layer file of its remote folder, as
    /// recorded in the check-out audit file. readOnly asks for status 2. Non-zero on success.
    int LoadDocObject(CLyrDocReference& reference, const char* layerFile, int allowUnloaded, int readOnly,
                      bool checkedOut);
    /// Makes a new document for layerFile and attaches reference. Fails when an instance has
    /// the path already. Non-zero on success.
    int CreateDocObject(CLyrDocReference& reference, const char* layerFile, const char* dataFolder, DWORD typeId,
                        const CTCoordSys& coordSys);
    /// The instance filed under layerFile (the same folder, whatever the spelling), or null.
    CLyrDocInstance* FindInstance(const char* layerFile) const;
    /// Destroys the instance when the manager holds it; nothing otherwise.
    void RemoveInstance(CLyrDocInstance* instance);
    /// Whether a layer open here could be shown in system without reprojection.
    bool CanDisplayInCoordSys(const char* layerFile, const CTCoordSys& system) const;
    /// The number of instances (for the host's checks).
    int GetInstanceCount() const { return static_cast<int>(m_Instances.GetCount()); }

    /// A new document read from layerFile without access negotiation (level -1); null when it
    /// cannot be read. Caller owns the result; release it with DeleteDocObjectQuiet.
    [[nodiscard]] static CLyrDoc* LoadDocObjectQuiet(const char* layerFile);
    /// Deletes a document made by LoadDocObjectQuiet; nothing for any other.
    static void DeleteDocObjectQuiet(CLyrDoc* document);

    // --- Whole layer folders --------------------------------------------------------------
    /// Deletes a layer folder (to the trash) while the layer is blocked for other users; a
    /// layer open in this process is refused. Without confirm the user is not asked. Non-zero
    /// when the folder was deleted.
    static int Delete(const char* folder, int confirm);
    /// Moves a layer folder to destination under blocks of both layers, then renames the
    /// folder-named files; a layer open in this process is refused. Non-zero on success.
    static int Move(const char* source, const char* destination, int confirm);
    /// Copies the entries of a layer folder into destination under blocks of both layers, then
    /// renames the folder-named files. A failed copy removes only what it made. Non-zero on
    /// success (also when there was nothing to copy).
    static int Copy(const char* source, const char* destination, int confirm);
    /// Whether the destination's drive has more free space than the source folder's entries
    /// take (yes when the free space cannot be determined).
    static int EnoughRoomToCopy(const char* source, const char* destination);

    /// The key under which a layer file is filed: the canonical absolute path, so that two
    /// spellings of one folder meet. A path that does not exist keeps its absolute form.
    static CString MakeKey(const char* layerFile);
    /// The layer file of the remote layer that a checked-out folder's audit file names; empty
    /// when the audit file cannot be read or names none.
    static CString CheckedOutLayerFile(const char* folder);

private:
    CLyrDocInstanceList m_Instances;
};

/// The process's document manager, made on first use.
extern CProcessObject<CLyrDocMgr, ProcessObjectRank::DocumentManager> g_LyrDocMgr;
