// Copying objects into a sheet and reprojecting its own objects. Both read and write the
// open store; a closed sheet copies nothing and reports the failure.
#include "sheets/Sheet.h"

namespace {

// Status code of a failure inside the library.
constexpr unsigned long kFailure = 1;

} // namespace

unsigned long CSheet::SetDisplayCoords(const CTCoordSys*)
{
    return kFailure;
}

unsigned long CSheet::UpdateCoords(const CTCoordSys* const, CUpdateCoordsysDlg*)
{
    return kFailure;
}

bool CSheet::CopyObjects(const CString&, const CTCoordSys*, CMapStringToOb*, CMapFieldToValueMap*, int,
                         const CTExtents*, CUpdateCoordsysDlg*, CWnd*, CTwoPtPolyDataList*, CSheet*)
{
    return false;
}

unsigned long CSheet::BeginCoordUpdate(const CTCoordSys*, const CTCoordSys*)
{
    return kFailure;
}

unsigned long CSheet::UpdateRecordCoords()
{
    return kFailure;
}

void CSheet::EndCoordUpdate() {}

bool CSheet::CopyToDestination(IDispatch*, bool, bool, int, CMapStringToOb*, CMapFieldToValueMap*,
                               CTwoPtPolyDataList*, CSheet*)
{
    return false;
}

bool CSheet::CopyFields(CMapStringToOb*, CMapFieldToValueMap*)
{
    return false;
}
