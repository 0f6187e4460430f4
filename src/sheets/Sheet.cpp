/*
 * Holds the base part of a sheet: its construction and teardown, the fields taken from an entity
 * description, and the default answers a subclass may override. A description enters through
 * TakeEntityDesc, which stores the pointer and lets SetupFieldRoles derive the shape type, role
 * flags and Z names from it. Create and SetRecordFields both fill in the folder, group name and
 * kind, but only Create handles a coordinate system and only SetRecordFields takes a description.
 * Extents start out inverted and are later replaced from a map-object rectangle.
 */
#include "sheets/Sheet.h"

#include "formats/FastShapeFile.h"
#include "formats/GeoCode.h"
#include "frame/Edition.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/Archive.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "renderers/DrawContext.h"
#include "renderers/Renderer.h"
#include "sheets/FieldExchangePlan.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/SheetCopyWork.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"

IMPLEMENT_SERIAL(CSheet, CObject, 1)

namespace {

// Both fields must exist, since a point needs its X and its Y; a description without a table
// counts as having neither.
bool TableHasFields(const CEntityDesc& desc, const char* first, const char* second)
{
    const CTableDesc* table = desc.GetTableDesc();
    return table && table->GetField(first) && table->GetField(second);
}

} // namespace

int CSheet::CurrentRecordSchema()
{
    return Edition::SheetRecordSchema();
}

CSheet::CSheet()
{
    // A sheet without map-object components still works as a record holder: the renderer
    // simply stays empty, without a report.
    m_pGroupRenderer = mo::CreateMapObject("MapObjects2.GroupRenderer");
}

CSheet::~CSheet()
{
    m_Renderers.clear();
    ReleaseReusableShape();
    m_Copy.transform.reset();
    // The subclass part is already destroyed here, so the base version is named outright; a
    // subclass has to close what it added in its own destructor.
    CSheet::AccessFiles(mpSheetNone, nullptr);
    m_pCoordSys.reset();
    if (m_pGroupRenderer) {
        m_pGroupRenderer->Release();
        m_pGroupRenderer = nullptr;
    }
    m_pEntityCorrections = nullptr;
    m_pDisplayCoordSys.reset();
}

void CSheet::ReleaseReusableShape()
{
    // Clearing the pointer after the release makes a second call harmless, which matters because
    // the destructor calls this whatever state the copy is in.
    if (m_Copy.reusableShape) {
        m_Copy.reusableShape->Release();
        m_Copy.reusableShape = nullptr;
    }
    m_Copy.reusableShapeType = 0;
}

void CSheet::EmptyExtents()
{
    // Minima above maxima mark the extents as empty: taking the minimum and maximum with a first x
    // of 5 turns both bounds into 5.
    m_MinPt = XYZPt{DBL_MAX, DBL_MAX, DBL_MAX};
    m_MaxPt = XYZPt{-DBL_MAX, -DBL_MAX, -DBL_MAX};
}

long CSheet::TakeExtentsOf(IDispatch* extent)
{
    if (!extent)
        return 0;
    // The wrapper takes over the caller's reference, so the caller must not release extent
    // afterwards. A rectangle has no z, so the z bounds stay as they were.
    CMoRectangle rectangle(extent, TRUE);
    m_MinPt.x = rectangle.GetLeft();
    m_MinPt.y = rectangle.GetTop();
    m_MaxPt.x = rectangle.GetRight();
    m_MaxPt.y = rectangle.GetBottom();
    return 1;
}

void CSheet::TakeEntityDesc(CEntityDesc* desc)
{
    m_pEntityDesc = desc;
    SetupFieldRoles();
}

void CSheet::SetupFieldRoles()
{
    // A null description leaves the shape type, flags and names from the previous one in place.
    const CEntityDesc* desc = m_pEntityDesc;
    if (!desc)
        return;
    const DWORD key = desc->GetTypeKey();
    // Unlike the flags, the shape type is replaced each time. It must be set before the grid test
    // below, which reads it.
    m_nShapeType = CSheet::ShapeTypeOfGeometry(desc->GetGeometryType());
    // The flags only grow here: a description given later never clears what an earlier one set.
    if (key == MakeEntityTypeKey(2300, 100) || key == MakeEntityTypeKey(2300, 200) ||
        key == MakeEntityTypeKey(2300, 201))
        m_bFaultDragField = true;
    // Only polygon types get the grid flag. A polygon of key (2100, 100) gets the origin flag as
    // well, while one of key (20, 400) gets the grid flag alone.
    if (m_nShapeType == GeoCode::kPolygon && (key == MakeEntityTypeKey(20, 400) || key == MakeEntityTypeKey(2100, 100)))
        m_bGridFields = true;
    if (key == MakeEntityTypeKey(2100, 100))
        m_bOriginFields = true;
    if (TableHasFields(*desc, "DataPtX", "DataPtY"))
        m_bDataPtFields = true;
    if (TableHasFields(*desc, "JustPtX", "JustPtY"))
        m_bJustPtFields = true;
    // Type 6 combines 2 and 4: it fills both of their name pairs, while types 1, 2 and 4 fill one
    // pair each. Names of a kind the new type lacks are not cleared.
    m_nZType = desc->GetZType();
    if (m_nZType == 1) {
        m_strZName1 = desc->GetZName(1);
        m_strZShortName1 = desc->GetShortAttributeName(m_strZName1, 1);
    }
    if (m_nZType == 2 || m_nZType == 6) {
        m_strZName2 = desc->GetZName(2);
        m_strZShortName2 = desc->GetShortAttributeName(m_strZName2, 1);
    }
    if (m_nZType == 4 || m_nZType == 6) {
        m_strZName4 = desc->GetZName(4);
        m_strZShortName4 = desc->GetShortAttributeName(m_strZName4, 1);
    }
}

void CSheet::SetRecordFields(const char* folder, const char* groupName, SheetType type, CEntityDesc* desc)
{
    m_strDataFolder = folder ? folder : "";
    m_strObjectGroupName = groupName ? groupName : "";
    m_SheetType = type;
    TakeEntityDesc(desc);
}

// --- Base behaviours -------------------------------------------------------------------------

int CSheet::Create(const char* folder, const char* groupName, const CTCoordSys* const coordSys, SheetType type)
{
    m_strDataFolder = folder ? folder : "";
    m_strObjectGroupName = groupName ? groupName : "";
    // The old system is dropped before the new one is checked, so after a refusal the sheet has no
    // system but already carries the new folder and group name.
    m_pCoordSys.reset();
    if (coordSys) {
        if (!coordSys->isInitialized())
            return 0;
        m_pCoordSys = std::make_unique<CTCoordSys>(*coordSys);
    }
    m_SheetType = type;
    return 1;
}

void CSheet::Render(const CDrawContext&)
{
    // The map control draws a map-object sheet through its map layer.
}

// Forwards to the virtual overload, so a subclass overrides only the context version and is
// reached through either call.
void CSheet::Render(HDC dc, CMapDisplay*, CQuickTrans* trans, mpMapSizeUnits sizeUnits)
{
    CDrawContext context;
    context.dc = dc;
    context.trans = trans;
    context.units = sizeUnits;
    Render(context);
}

int CSheet::ApplyGeometryChanges(CEntityDesc*)
{
    return 1;
}

void CSheet::RetainGeometrySettings(CEntityDesc*) {}

bool CSheet::IsMOSheet()
{
    return true;
}

bool CSheet::IsAutoProjected() const
{
    return false;
}

CTCoordSys* CSheet::GetDisplayCoords()
{
    return m_pDisplayCoordSys.get();
}

CString CSheet::CheckMetadataChanges()
{
    return CString();
}

mpSheetAccess CSheet::GetSheetAccess()
{
    // This is the open mode, held apart from the write mode that GetWriteMode returns.
    return m_OpenMode;
}

void CSheet::Disconnect() {}

void CSheet::PrepareCopyObjects() {}

void CSheet::EndCopyObjects() {}

// --- Non-virtual members ---------------------------------------------------------------------

void CSheet::MakeFilePath(CString& path) const
{
    // The empty folder has to be handled first, because the last-character lookup below would
    // otherwise use index -1.
    if (m_strDataFolder.IsEmpty()) {
        path = m_strObjectGroupName;
        return;
    }
    path = m_strDataFolder;
    const char last = m_strDataFolder[m_strDataFolder.GetLength() - 1];
    // Either kind of slash counts as a separator: "data" and "wells" give "data/wells", and
    // "data/" gives the same without a doubled slash.
    if (last != '/' && last != '\\')
        path += "/";
    path += m_strObjectGroupName;
}

short CSheet::IndexOfID(const std::vector<DWORD>& ids, DWORD id)
{
    // Scans from the front, so duplicates yield the lowest position: 9 in {7, 9, 9} gives 1.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return static_cast<short>(i);
    return -1;
}
