/*
 * Gives fixed answers to the entity and store calls of a sheet, reading and changing no state.
 * Entity calls report that nothing was done, while creating, opening, closing and deleting the
 * store report success, so a caller that treats these as required steps can go on. Pointer results
 * are null and must be tested before use.
 */
#include "sheets/SheetWithoutFiles.h"

unsigned long CSheetWithoutFiles::AddEntity(CEntity*) { return 0; }
long CSheetWithoutFiles::AddEntities(CEntities*) { return 0; }
// The plain sheet also answers -1 when it cannot start a deletion; 0 would read as a deletion that
// removed nothing.
short CSheetWithoutFiles::DeleteEntities(CEntities&) { return -1; }
int CSheetWithoutFiles::UpdateEntities(CEntities*) { return 0; }
bool CSheetWithoutFiles::IsMOSheet() { return false; }
int CSheetWithoutFiles::GetExtents(XYZPt&, XYZPt&) { return 0; }
long CSheetWithoutFiles::RecreateExtents() { return 0; }
int CSheetWithoutFiles::BuildIndex(int, int) { return 1; }
bool CSheetWithoutFiles::IsAutoProjected() const { return true; }
unsigned long CSheetWithoutFiles::UpdateCoords(const CTCoordSys* const, CUpdateCoordsysDlg*) { return 0; }
CMoRecordsetEx* CSheetWithoutFiles::GetNewRecordSet(const char*) const { return nullptr; }
bool CSheetWithoutFiles::CopyObjects(const CString&, const CTCoordSys*, CMapStringToOb*, CMapFieldToValueMap*, int,
                                     const CTExtents*, CUpdateCoordsysDlg*, CWnd*, CTwoPtPolyDataList*, CSheet*)
{
    return false;
}
bool CSheetWithoutFiles::CreateFiles(CEntityDesc*) { return true; }
// m_OpenMode is not changed by this success.
bool CSheetWithoutFiles::AccessFiles(mpSheetAccess, CSheetAccessException*) { return true; }
bool CSheetWithoutFiles::DeleteFiles() { return true; }
CDataConnection* CSheetWithoutFiles::GetDataConnection(CSheetAccessException*) { return nullptr; }
bool CSheetWithoutFiles::CreateObjectFiles() { return true; }
bool CSheetWithoutFiles::SetupMOObjects(CSheetAccessException*) { return true; }
bool CSheetWithoutFiles::OpenObjectFiles(mpSheetAccess, CSheetAccessException*) { return true; }
bool CSheetWithoutFiles::CloseObjectFiles() { return true; }
CMoMapLayer* CSheetWithoutFiles::GetNewMapLayer() const { return nullptr; }
// With 0 here, PeekNextFeatureID answers 1 outside exclusive mode.
long CSheetWithoutFiles::GetHighFeatureID() { return 0; }
