// A sheet for the document tests whose files always open, whose extents and coordinate updates
// the test chooses, and whose record can be made to fail while it is written.
#pragma once

#include "formats/FastShapeFile.h"
#include "formats/TableDescList.h"
#include "layerdocs/LyrDoc.h"
#include "platform/mfc/Archive.h"
#include "sheets/Sheet.h"
#include "siblings/sorvik/DirectoryLocker.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/TableDesc.h"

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
        bool throwWhileStoring = false;
        double shift = 1000.0;              // a move out of UTM zone 15 moves x by this much
        int updates = 0;
        int writersHeldWhenLeavingExclusive = 0; // sheets whose writer the document left open
        std::vector<const CTCoordSys*> rendererSystems; // SetupRenderers calls, in order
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
    CString MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name) override { return name; }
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
};

/// A document that makes test sheets and opens its protected members to the tests.
class TestDoc : public CLyrDoc
{
public:
    explicit TestDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}

    using CLyrDoc::Create;
    using CLyrDoc::InvalidExtents;
    using CLyrDoc::Open;
    using CLyrDoc::SetLayerAccess;

    /// Whether the document holds its layer-folder lock.
    bool FolderLocked() const { return m_pDirectoryLocker && m_pDirectoryLocker->IsLocked(); }
    /// Whether the displays hold the layer's map layers (also while frozen).
    bool DisplaysReferenced() const { return m_bDisplaysReferenced; }

    CSheet* CreateSheetObject(DWORD, SheetType type, bool independence, CArcObjectsLayerInfo*) override
    {
        auto* sheet = new CTestSheet;
        sheet->SetAOIIndependent(independence);
        sheet->SetSheetType(type);
        sheet->SetDocument(this);
        return sheet;
    }
};
