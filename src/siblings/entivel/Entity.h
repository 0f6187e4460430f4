// Entities: one object of an entity type with its nodes in parts, its field values and its
// shared id; and ordered lists of entities.
#pragma once

#include "platform/mfc/Collections.h"
#include "siblings/entivel/EntityID.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/ListEntityDescs.h"
#include "siblings/entivel/Node.h"
#include "siblings/trelloc/SDO.h"

#include <memory>
#include <vector>

class CArchive;
class CEntityDesc;
class CRgn;
class CNearestResult;
class CXYZPt;
class CTTransform;
class CEntityCorrection;

/// One entity. Made by CEntityMgr::NewEntity from a description: the entity then carries the
/// type id (major << 16 | minor), the geometry, a row over the base object table and the
/// type's object table, and the layout of its node rows. A copy shares the shared id (it adds a
/// holder); everything else is copied.
class CEntity
{
public:
    /// An entity of no type, without field values (a reading target for Serialize).
    CEntity();
    /// An entity of the description's type, as CEntityMgr::NewEntity makes it.
    CEntity(const CEntityDesc& desc, const CTableDesc* baseObjectTable, const CTableDesc* baseNodeTable);
    CEntity(const CEntity& other);
    CEntity& operator=(const CEntity& other);
    virtual ~CEntity();

    /// Deletes an entity made by this library.
    void Delete() { delete this; }

    DWORD GetTypeID() const { return m_TypeID; }
    DWORD GetTypeKey() const { return m_TypeID; }
    int GetGeometryType() const { return m_nGeometry; }

    // --- Nodes ---------------------------------------------------------------
    CNodes& GetNodes() { return m_Nodes; }
    const CNodes& GetNodes() const { return m_Nodes; }
    int PartCount() const { return m_Nodes.PartCount(); }
    int NodeCount(int part = 0) const { return m_Nodes.NodeCount(part); }
    /// The node at index in part, null past the end. Not owned.
    CNode* GetNode(int index, int part = 0) { return m_Nodes.Item(index, part); }
    const CNode* GetNode(int index, int part = 0) const { return m_Nodes.Item(index, part); }
    /// Appends a node with the type's node row to part and returns it (null for a negative part).
    CNode* AddNode(int part = 0);
    CNode* AddNode(double x, double y, double z, int part = 0);
    /// Reserves room for count nodes in part.
    void PreAllocateNodes(int count, int part = 0) { m_Nodes.PreAllocate(count, part); }
    /// A fresh node with the type's node row (not added).
    CNode MakeNode() const { return m_NodeTemplate; }
    /// True when the first node of the first part and the last node of the last part lie at the
    /// same x and y; false without nodes.
    bool AreFirstLastNodesEqual() const;
    /// Polygons (and the stored-as-polygon geometries) whose first ring is open: the "IsPartial" field.
    bool IsPartial() const;
    /// Lines and polygons may hold several parts when their type allows it.
    bool SupportsMultiPart() const { return m_bMultiPart; }
    /// Bounding box of all nodes; false without nodes.
    bool GetExtents(double& minX, double& minY, double& maxX, double& maxY) const;

    // --- Field values --------------------------------------------------------
    /// The entity's field values, null for an entity without any. Owned by the entity.
    CTableXchg* GetTableXchg() { return m_pXchg.get(); }
    const CTableXchg* GetTableXchg() const { return m_pXchg.get(); }
    /// A field value as text; false when the field is missing or null.
    bool GetAttrValue(const char* name, CString& value) const;
    /// Sets a field from text; false when the field is missing or the text does not convert.
    bool SetAttrValue(const char* name, const char* value);
    /// The map tip of the entity: one line "Name: value" per field of the description's own
    /// table that has a value, in the table's order (the long name, else the column name),
    /// joined by line feeds; empty without a description or values. The three options are
    /// passed as 0 by every caller and change nothing.
    CString GetMapTipText(const CEntityDesc* desc, int option1, int option2, int option3) const;

    // --- Ids -----------------------------------------------------------------
    /// The shared id; every entity has one from construction.
    const CEIDShPtr& GetEntityID() const { return m_EID; }
    /// Joins the holders of another shared id (an empty handle is ignored).
    void SetEntityID(const CEIDShPtr& id);
    /// Leaves the shared id: the entity keeps the values in an id of its own.
    void DereferenceEntityID();
    DWORD GetUniqueId() const { return m_EID->GetUniqueID(); }
    /// Sets the unique id in the shared id (seen by every holder).
    void SetUniqueId(DWORD id) { m_EID->SetUniqueID(id); }
    LONG GetFeatureId() const { return m_EID->GetFeatureID(); }
    /// Sets the feature id in the shared id (seen by every holder).
    void SetFeatureId(LONG id) { m_EID->SetFeatureID(id); }

    /// Marks the entity as read from or written to a shapefile the layer does not own.
    void OnExternalShapefile(bool external) { m_bExternalShapefile = external; }
    bool IsOnExternalShapefile() const { return m_bExternalShapefile; }
    /// Lets the entity take over files it brought from the clipboard into the data folder.
    /// Entities of this library bring no files along; always true.
    bool PasteFromClipboard(const char* dataFolder) { return true; }

    // --- Drawing object ------------------------------------------------------
    /// The entity's drawing object (annotation objects), null when it has none. Owned by the
    /// entity.
    CSDO* GetSDO() { return m_pSDO.get(); }
    const CSDO* GetSDO() const { return m_pSDO.get(); }
    /// Gives the entity a drawing object (the entity takes it over; null removes it).
    void SetSDO(CSDO* object) { m_pSDO.reset(object); }
    /// Replaces the nodes of part 0 by the drawing object's points (z 0); false without one.
    bool CopySDOToNode();

    /// The correction attached during a coordinate update; not owned, may be null.
    const CEntityCorrection* GetEntityCorrection() const { return m_pCorrection; }
    void SetEntityCorrection(const CEntityCorrection* correction) { m_pCorrection = correction; }

    // --- Hit region ------------------------------------------------------------
    /// The region, in device units, that the display built for the entity while drawing it
    /// (an empty region on first use). Owned by the entity; a copy starts without one.
    CRgn* GetRegion();
    /// Empties the hit region.
    void PurgeRegions();
    /// True when the device point lies in the hit region (false while it is empty).
    bool IsInRegion(int x, int y) const;

    /// Writes or reads the entity's own record (type, geometry, ids, field values, nodes and,
    /// when it has one, its drawing object).
    /// Reading gives the entity a new shared id of its own.
    void Serialize(CArchive& ar);

    /// Reprojects every node (x, y and z) and the drawing object. 0 on success; otherwise the transform's code, and
    /// the entity is unchanged.
    int Transform(const CTTransform& transform);

    // --- Nearest search and shape changes -----------------------------------
    /// What of the entity lies near point (map units) within the squared tolerance: the
    /// nearest segment (with its foot), node and resize handle, written into result (distances, indices
    /// and code reset first; points, rectangle and status written only when found). Circles, ellipses and rectangles are searched through their
    /// drawing object, everything else through the nodes of part 0. endsOnly tests only the
    /// first and last node (and the first segment). True when a segment or node of the node
    /// walk was found, or the rotate handle of an ellipse.
    bool FindNearest(const CXYZPt& point, double tolerance, bool endsOnly, CNearestResult& result) const;

    /// Change codes of ChangeShape on success.
    static constexpr UINT kShapeGone = 3;      ///< the change left no entity
    static constexpr UINT kShapeChanged = 10;  ///< the entity was changed
    static constexpr UINT kShapeOpened = 15;   ///< a closed line or polygon was opened
    /// Changes the nodes of part 0. With neither flag: removes node index. With eraseSegment:
    /// removes the segment from node index to index + 1. With breakAt: breaks the line at node
    /// index. A segment erase or break that divides an open line keeps the first piece and
    /// returns the second in splitOff (caller owns it; null otherwise); on a closed line it
    /// opens the ring there instead. tolerance is accepted for callers; positions are given as
    /// indices. False on failure, with code naming the error (ErrorDescription) and the
    /// entity unchanged.
    bool ChangeShape(UINT index, bool eraseSegment, bool breakAt, double tolerance, UINT& code,
                     CEntity*& splitOff);
    /// The text of a ChangeShape error code.
    static CString ErrorDescription(UINT code);

    /// Widens top, bottom, right and left (map units) by the entity: its drawing object's box
    /// when it has one, else its nodes. flag, desc and units are accepted for callers whose
    /// entity sizes depend on them; this library's entities need none. False without nodes.
    bool GrowExtents(double& top, double& bottom, double& right, double& left, int flag, const CEntityDesc* desc,
                     int units) const;

    /// Same type, same id values, same field values and the same nodes.
    bool operator==(const CEntity& other) const;
    bool operator!=(const CEntity& other) const { return !(*this == other); }

private:
    DWORD m_TypeID = 0;
    int m_nGeometry = mpPoint;
    bool m_bMultiPart = false;
    bool m_bExternalShapefile = false;
    CNodes m_Nodes;
    CNode m_NodeTemplate;
    std::unique_ptr<CTableXchg> m_pXchg;
    CEIDShPtr m_EID = CEIDShPtr::Make();
    const CEntityCorrection* m_pCorrection = nullptr;
    std::unique_ptr<CSDO> m_pSDO;
    std::unique_ptr<CRgn> m_pRegion; // a drawing cache: never copied
};

/// An ordered list of entity pointers. Made with owning 1 the list deletes its entities in
/// Clear and its destructor; made with 0 it never deletes them. RemoveAll forgets the
/// entities without deleting them either way (the caller takes them over).
class CEntities
{
public:
    explicit CEntities(int owning = 0) : m_bOwning(owning != 0) {}
    CEntities(const CEntities&) = delete;
    CEntities& operator=(const CEntities&) = delete;
    virtual ~CEntities() { Clear(); }

    bool IsOwning() const { return m_bOwning; }
    /// Appends an entity (a null pointer is ignored); returns its position.
    POSITION AddTail(CEntity* entity);
    POSITION GetHeadPosition() const;
    /// The entity at pos; pos moves to the next position (null after the last).
    CEntity* GetNext(POSITION& pos) const;
    int GetCount() const { return static_cast<int>(m_Entities.size()); }
    bool IsEmpty() const { return m_Entities.empty(); }
    CEntity* GetAt(int index) const;
    /// Forgets every entity without deleting any.
    void RemoveAll() { m_Entities.clear(); }
    /// Empties the list, deleting the entities when the list owns them.
    void Clear();
    /// Empties the list and deletes every entity whatever the owning flag.
    void Delete();
    /// Stable sort by type id, then feature id (ascending, signed).
    void OrderByTypeThenFeatureId();
    /// True when the list holds entities and every one carries a deleted record's feature id
    /// (below 0; new entities carry 0): writing them again brings the deleted records back.
    bool PseudoUnDelete() const;

    std::vector<CEntity*>::const_iterator begin() const { return m_Entities.begin(); }
    std::vector<CEntity*>::const_iterator end() const { return m_Entities.end(); }

    /// The descriptions of the list's entity types, as a layer filled them in (owned by the list).
    CListEntityDescs& GetEntityDescs() { return m_EntityDescs; }
    const CListEntityDescs& GetEntityDescs() const { return m_EntityDescs; }

private:
    bool m_bOwning;
    std::vector<CEntity*> m_Entities;
    CListEntityDescs m_EntityDescs;
};
