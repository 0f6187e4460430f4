// A sheet for the document tests whose files always open, whose extents and coordinate updates
// the test chooses, and whose record can be made to fail while it is written.
#pragma once

#include "formats/FastShapeFile.h"
#include "formats/TableDescList.h"
#include "layerdocs/LyrDoc.h"
#include "platform/mfc/Archive.h"
#include "sheets/MoBounds.h"
#include "sheets/Sheet.h"
#include "siblings/sorvik/DirectoryLocker.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableDesc.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CTestSheet : public CSheet
{
    DECLARE_SERIAL(CTestSheet)
public:
    /// What every test sheet does; reset by each test.
    struct Script
    {
        std::set<std::string> failUpdateOf; // group names whose coordinate update fails
        std::set<std::string> failAccessOf; // group names whose files cannot be opened
        std::set<std::string> failDeleteOf; // group names whose data files cannot be deleted
        bool throwWhileStoring = false;
        double shift = 1000.0;              // a move out of UTM zone 15 moves x by this much
        int updates = 0;
        int writersHeldWhenLeavingExclusive = 0; // sheets whose writer the document left open
        std::vector<const CTCoordSys*> rendererSystems; // SetupRenderers calls, in order

        // Entity writes. With recordWrites the sheets keep their entities in memory: a written
        // entity gets the next unique and feature id and widens the extents by its nodes.
        bool recordWrites = false;
        struct Call
        {
            std::string op;       // "AddEntity", "AddEntities", "UpdateEntities", "DeleteEntities", "HideEntities"
            std::string group;    // the sheet's group name
            std::vector<DWORD> types;
            std::vector<long> featureIds;  // as handed over
            std::vector<std::string> typeFields; // the "Type" field of each entity
            short openCount = 0;  // the exclusive-open count during the call
        };
        std::vector<Call> calls;
        std::map<std::string, int> writeLimitOf;      // group name -> entities written before failing
        // group name -> the count DeleteEntities reports and the whole count it keeps
        std::map<std::string, std::pair<short, long>> deleteResultOf;
        std::set<std::string> renderDisabledOf;       // group names without an enabled render description

        std::vector<Call> CallsOf(const std::string& op) const
        {
            std::vector<Call> found;
            for (const Call& call : calls)
                if (call.op == op)
                    found.push_back(call);
            return found;
        }
    };
    static Script& Behaviour()
    {
        static Script script;
        return script;
    }

    void SetTestExtents(const XYZPt& min, const XYZPt& max)
    {
        m_MinPt = min;
        m_MaxPt = max;
    }

    // Test groups are named as the test names them, not by class, type and name.
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override
    {
        return name ? CString(name) : CSheet::MakeObjectGroupName(type, desc, name);
    }
    bool CreateFiles(CEntityDesc* desc) override
    {
        TakeEntityDesc(desc);
        return true;
    }
    bool AccessFiles(mpSheetAccess mode, CSheetAccessException* error) override
    {
        if (mode != mpSheetNone && Behaviour().failAccessOf.count(m_strObjectGroupName.GetString())) {
            if (error)
                error->SetMessage("locked by the test");
            return false;
        }
        // Like the shapefile store: exclusive mode appends through a writer, which leaving
        // the mode finishes unless the document closed it before.
        if (m_OpenMode == mpSheetExclusive && mode != mpSheetExclusive) {
            if (m_pFastShapeFile)
                ++Behaviour().writersHeldWhenLeavingExclusive;
            CloseFastShapeFile();
        }
        if (mode == mpSheetExclusive && m_OpenMode != mpSheetExclusive)
            AttachWriter();
        m_OpenMode = mode;
        return true;
    }
    bool DeleteFiles() override
    {
        return Behaviour().failDeleteOf.count(m_strObjectGroupName.GetString()) == 0 && CSheet::DeleteFiles();
    }
    // Test sheets keep no data files: pointing them at a folder always works.
    bool ReferenceDataFiles(CString& folder) override
    {
        m_strDataFolder = folder;
        return true;
    }
    /// Whether the sheet holds an append writer.
    bool HasWriter() const { return m_pFastShapeFile != nullptr; }
    int SetupRenderers(const CTCoordSys* const display) override
    {
        Behaviour().rendererSystems.push_back(display);
        return 1;
    }
    long RecreateExtents() override { return m_MinPt.x <= m_MaxPt.x ? 1 : 0; }
    unsigned long UpdateCoords(const CTCoordSys* const newSys, CUpdateCoordsysDlg*) override
    {
        ++Behaviour().updates;
        if (Behaviour().failUpdateOf.count(m_strObjectGroupName.GetString()))
            return 500;
        // Moving into UTM zone 15 (where every test layer starts) undoes a move out of it.
        CTCoordSys home;
        home.initFromEPSG(32615);
        double shift = Behaviour().shift;
        if (newSys && m_pCoordSys && *newSys == *m_pCoordSys)
            shift = 0.0;
        else if (newSys && *newSys == home)
            shift = -shift;
        m_MinPt.x += shift;
        m_MaxPt.x += shift;
        m_pCoordSys = newSys ? std::make_unique<CTCoordSys>(*newSys) : nullptr;
        return 0;
    }
    // A writer touches no file before its first write.
    void AttachWriter()
    {
        CTableDescList tables;
        tables.AddTail(const_cast<CTableDesc*>(&CEntityMgr::m_BaseObjectTable));
        m_pFastShapeFile.reset(CreateFastShapeFileForGeoType(m_pEntityDesc ? m_pEntityDesc->GetGeometryType() : 0,
                                                             m_strDataFolder, m_strObjectGroupName, tables, false, "",
                                                             false));
        tables.RemoveAll();
    }
    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override
    {
        if (ar.IsStoring() && Behaviour().throwWhileStoring)
            AfxThrowFileException(CFileException::diskFull, 28, "test");
        return CSheet::SerializeSheet(ar, desc, folder);
    }

    // --- Entity writes (with recordWrites) ------------------------------------------------------
    unsigned long AddEntity(CEntity* entity) override
    {
        if (!Behaviour().recordWrites)
            return CSheet::AddEntity(entity);
        Record("AddEntity", {entity});
        return Write(entity) ? entity->GetUniqueId() : 0;
    }
    long AddEntities(CEntities* entities) override
    {
        if (!Behaviour().recordWrites)
            return CSheet::AddEntities(entities);
        Record("AddEntities", List(*entities));
        long written = 0;
        for (CEntity* entity : *entities)
            written += Write(entity) ? 1 : 0;
        return written;
    }
    int UpdateEntities(CEntities* entities) override
    {
        if (!Behaviour().recordWrites)
            return CSheet::UpdateEntities(entities);
        Record("UpdateEntities", List(*entities));
        int updated = 0;
        for (CEntity* entity : *entities)
            if (entity->GetFeatureId() > 0 && WithinLimit()) {
                Grow(*entity);
                ++updated;
            }
        return updated;
    }
    short DeleteEntities(CEntities& entities) override
    {
        if (!Behaviour().recordWrites)
            return CSheet::DeleteEntities(entities);
        Record("DeleteEntities", List(entities));
        short deleted = 0;
        for (CEntity* entity : entities)
            if (entity->GetFeatureId() > 0) {
                entity->SetFeatureId(--m_nLowestDelID);
                --m_nObjects;
                ++deleted;
            }
        m_nLastDeleteCount = deleted;
        auto scripted = Behaviour().deleteResultOf.find(m_strObjectGroupName.GetString());
        if (scripted == Behaviour().deleteResultOf.end())
            return deleted;
        m_nLastDeleteCount = scripted->second.second;
        return scripted->second.first;
    }
    int HideEntities(CEntities* entities) override
    {
        if (!Behaviour().recordWrites)
            return CSheet::HideEntities(entities);
        Record("HideEntities", List(*entities));
        return entities->GetCount();
    }
    long GetObjectCount() const override
    {
        return Behaviour().recordWrites ? m_nObjects : CSheet::GetObjectCount();
    }
    bool HasEnabledRenderDescs() override
    {
        return Behaviour().renderDisabledOf.count(m_strObjectGroupName.GetString()) == 0;
    }
    /// The entities written so far.
    long GetObjects() const { return m_nObjects; }

private:
    static std::vector<CEntity*> List(const CEntities& entities) { return {entities.begin(), entities.end()}; }
    void Record(const char* op, const std::vector<CEntity*>& entities)
    {
        Script::Call call;
        call.op = op;
        call.group = m_strObjectGroupName.GetString();
        call.openCount = m_nExclusiveOpenCount;
        for (CEntity* entity : entities) {
            call.types.push_back(entity->GetTypeID());
            call.featureIds.push_back(entity->GetFeatureId());
            CString type;
            entity->GetAttrValue("Type", type);
            call.typeFields.push_back(type.GetString());
        }
        Behaviour().calls.push_back(call);
    }
    bool WithinLimit()
    {
        auto limit = Behaviour().writeLimitOf.find(m_strObjectGroupName.GetString());
        if (limit == Behaviour().writeLimitOf.end())
            return true;
        if (limit->second <= 0)
            return false;
        --limit->second;
        return true;
    }
    // A failed write leaves the entity as it was: no id, no extents.
    bool Write(CEntity* entity)
    {
        if (!entity || !WithinLimit())
            return false;
        if (entity->GetUniqueId() == 0)
            entity->SetUniqueId(static_cast<DWORD>(GetNextID()));
        entity->SetFeatureId(++m_nObjects);
        Grow(*entity);
        return true;
    }
    void Grow(const CEntity& entity)
    {
        for (int part = 0; part < entity.PartCount(); ++part)
            for (int i = 0; i < entity.NodeCount(part); ++i) {
                const CNode* node = entity.GetNode(i, part);
                UpdateBounds(XYZPt{node->GetX(), node->GetY(), node->GetZ()}, m_MinPt, m_MaxPt);
            }
    }
    long m_nObjects = 0;
};

/// A test sheet that answers to the class name of the posted-image sheets.
class CTestPostedImageSheet : public CTestSheet
{
public:
    CRuntimeClass* GetRuntimeClass() const override
    {
        static CRuntimeClass s_class{"CPostedImageSheet", static_cast<int>(sizeof(CTestPostedImageSheet)), 0xFFFF,
                                     nullptr, CTestSheet::GetThisClass()};
        return &s_class;
    }
};

/// A document that makes test sheets and opens its protected members to the tests.
class TestDoc : public CLyrDoc
{
public:
    explicit TestDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}

    using CLyrDoc::AddTwoPtPolygon;
    using CLyrDoc::AddTwoPtPolygonList;
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::InvalidExtents;
    using CLyrDoc::Open;
    using CLyrDoc::SetLayerAccess;

    /// Whether the document holds its layer-folder lock.
    bool FolderLocked() const { return m_pDirectoryLocker && m_pDirectoryLocker->IsLocked(); }
    /// Whether the displays hold the layer's map layers (also while frozen).
    bool DisplaysReferenced() const { return m_bDisplaysReferenced; }

    CSheet* CreateSheetObject(DWORD typeKey, SheetType type, bool independence, CArcObjectsLayerInfo*) override
    {
        CTestSheet* sheet = typeKey == MakeEntityTypeKey(2000, 100) ? new CTestPostedImageSheet : new CTestSheet;
        sheet->SetAOIIndependent(independence);
        sheet->SetSheetType(type);
        sheet->SetDocument(this);
        return sheet;
    }
};
