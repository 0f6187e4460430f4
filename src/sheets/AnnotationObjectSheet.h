// CAnnotationObjectSheet: the sheet of free annotation graphics (circles, ellipses, rectangles,
// lines, polygons and texts) kept in the layer's drawing-object store.
#pragma once

#include "sheets/Sheet.h"

class CEntityMgr;
class CSDO;
class CSDOInterfaceMO;
class CSDOList;

/// The entities of an annotation-object group are drawing objects in the layer's one
/// "Annotation Object.sdo" file, which every annotation-object sheet of the layer shares; each
/// sheet sees only the objects of its own kind. The shapefile side of the base stays for the
/// map control and for the operations this sheet leaves to the base. The sheet record is the
/// base record alone.
class CAnnotationObjectSheet : public CSheet
{
    DECLARE_SERIAL(CAnnotationObjectSheet)
public:
    /// The storage name of the store inside its file.
    static constexpr const char* kStorageName = "Annotation Object";
    /// The store's file in the data folder.
    static constexpr const char* kStoreFileName = "Annotation Object.sdo";

    CAnnotationObjectSheet();
    /// Closes the sheet's files first.
    ~CAnnotationObjectSheet() override;

    /// The layer's drawing-object store (not owned; the document owns it and outlives the
    /// sheet); null: the sheet has none and its store operations fail.
    void SetSDOInterface(CSDOInterfaceMO* store) { m_pSDOInterface = store; }
    CSDOInterfaceMO* GetSDOInterface() const { return m_pSDOInterface; }

    /// The drawing-object kind of an entity type: 2500-100 circle 0, 2500-101 ellipse 1,
    /// 2500-102 rectangle 4, 2500-104 line 2, 2500-106 polygon 3, 2500-107 text 5; -1 for any
    /// other type.
    static int EntityTypeToSDOType(DWORD typeKey);
    /// The kind of this sheet's entity type; -1 without a description.
    int EntityTypeToSDOType() const;

    /// A new entity of desc from the manager, only for descriptions of geometry 8; null
    /// otherwise or for a missing manager or description. Caller owns the result.
    [[nodiscard]] static CEntity* NewEntity3D(const CEntityMgr* manager, const CEntityDesc* desc);

    // --- CSheet ----------------------------------------------------------------------------
    /// The base's referencing (its result ignored), then the store is pointed at the folder;
    /// false without a store.
    bool ReferenceDataFiles(CString& folder) override;
    /// Adds the entity's drawing object to the store; the new unique id, 0 when the entity
    /// carries no object or the store refused or could not keep it (told to the user).
    unsigned long AddEntity(CEntity* entity) override;
    /// Adds every entity that carries a drawing object; the number added. The store is saved
    /// once at the end; when that fails the additions are taken back and 0 is returned.
    long AddEntities(CEntities* entities) override;
    /// Removes the entities' objects from the store: the number removed; -1 without write
    /// access, for an empty list, or when the store could not be saved (told to the user).
    short DeleteEntities(CEntities& entities) override;
    /// Gives the entities' objects their nodes as new points; the number of objects updated,
    /// 0 when the store could not keep them (told to the user; the stored objects are as
    /// before).
    int UpdateEntities(CEntities* entities) override;
    /// Adds 1 to the next unique id and returns it.
    long GetNextID() override;
    /// Objects of the sheet's kind within distance of the first point.
    long SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, double distance,
                          const char* expression) override;
    /// Objects of the sheet's kind touching the closed ring of points (at least 3, the last
    /// equal to the first), or with method non-zero touching the ring's box.
    long SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                     const char* expression) override;
    int SetupRenderers(const CTCoordSys* const display) override;
    /// The extents of every object in the store (all kinds); z stays empty. 0 when the store
    /// is missing or closed.
    long RecreateExtents() override;
    /// The number of objects of the sheet's kind.
    long GetObjectCount() const override;
    /// The base update, then every object of the store moves into newSys. 0 on success; the
    /// base's code when it failed; 1 when the store is missing or the objects could not be
    /// moved or saved.
    unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg* dialog) override;
    /// Copies the objects of the sheet's kind from the store of another layer folder (source
    /// names a file in it); true when the copy ran to the end.
    bool CopyObjects(const CString& source, const CTCoordSys* sourceSys, CMapStringToOb* fieldMap,
                     CMapFieldToValueMap* valueMap, int clipMode, const CTExtents* clip, CUpdateCoordsysDlg* dialog,
                     CWnd* progress, CTwoPtPolyDataList* twoPointPolys, CSheet* sourceSheet) override;
    /// The base files, then the store's file when it does not exist yet (else the store is
    /// opened).
    bool CreateFiles(CEntityDesc* desc) override;
    /// Removes the objects of the sheet's kind from the store (and the store's file when no
    /// object of any kind is left), then the base files.
    bool DeleteFiles() override;
    bool OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error) override;
    /// Closes the base's map objects and the store. Changes the store holds but its file
    /// does not are written first; when they cannot be, the store stays open and the result
    /// is false.
    bool CloseObjectFiles() override;

private:
    /// The store, opened when the sheet is open and the store is not (another sheet of the
    /// layer may have closed it); null when there is none or it cannot be opened.
    CSDOInterfaceMO* OpenStore();
    /// Saves the store unless the sheet holds it exclusively; false (told to the user) when
    /// the file could not be written.
    bool SaveStore(bool always);
    /// Grows the extents by an object's box (z 0).
    void GrowExtents(const CSDO& object);
    /// Turns found objects into entities of the sheet's description appended to found.
    void MakeFoundEntities(CSDOList& objects, CEntities& found);
    /// Whether searches may look at this sheet: a map layer and the description's search switch.
    bool IsObjectSearchable() const;

    CSDOInterfaceMO* m_pSDOInterface = nullptr; // not owned: the layer document's
    long m_nPainterToken = 0; // how the annotation-object component finds this sheet's objects
};
