// The shapefile store of a plain sheet: creating, opening, closing and deleting its files.
// Until the map-object store is attached to sheets, a plain sheet has no files to reach: it
// stays closed, and every request to open it is refused with a reason.
#include "sheets/Sheet.h"

namespace {

void Refuse(CSheetAccessException* error, const CString& group)
{
    if (!error)
        return;
    CString text;
    text.Format("The data files of the object group '%s' cannot be opened.", group);
    error->SetMessage(text);
    error->SetType(CSheetAccessException::saeFailure);
}

} // namespace

bool CSheet::CloseFiles()
{
    m_OpenMode = mpSheetNone;
    m_WriteMode = mpSheetNone;
    return true;
}

bool CSheet::ReferenceDataFiles(CString&)
{
    return false;
}

CString CSheet::MakeObjectGroupName(SheetType, const CEntityDesc*, const char* name)
{
    return CString(name ? name : "");
}

bool CSheet::CreateFiles(CEntityDesc* desc)
{
    TakeEntityDesc(desc);
    return false;
}

bool CSheet::AccessFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode == mpSheetNone)
        return CSheet::CloseFiles();
    Refuse(error, m_strObjectGroupName);
    return false;
}

bool CSheet::DeleteFiles()
{
    return false;
}

CDataConnection* CSheet::GetDataConnection(CSheetAccessException* error)
{
    Refuse(error, m_strObjectGroupName);
    return nullptr;
}

bool CSheet::CreateObjectFiles()
{
    return false;
}

bool CSheet::SetupMOObjects(CSheetAccessException* error)
{
    Refuse(error, m_strObjectGroupName);
    return false;
}

bool CSheet::OpenObjectFiles(mpSheetAccess, CSheetAccessException* error)
{
    Refuse(error, m_strObjectGroupName);
    return false;
}

bool CSheet::CloseObjectFiles()
{
    return true;
}

CMoMapLayer* CSheet::GetNewMapLayer() const
{
    return nullptr;
}
