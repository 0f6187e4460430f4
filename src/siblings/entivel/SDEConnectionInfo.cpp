/*
 * Formats, compares and serializes the settings that identify one ArcSDE connection.
 */
#include "siblings/entivel/SDEConnectionInfo.h"

#include "platform/mfc/Archive.h"

CString CSDEConnectionInfo::GetDisplayName(int /*form*/) const
{
    // Server "gis", instance "5151", database "roads" and user "ann" give "gis:5151/roads (ann)".
    CString name = m_strServer + ":" + m_strInstance;
    if (!m_strDatabase.IsEmpty())
        name += "/" + m_strDatabase;
    if (!m_strUser.IsEmpty())
        name += " (" + m_strUser + ")";
    return name;
}

bool CSDEConnectionInfo::operator==(const CSDEConnectionInfo& other) const
{
    return m_strServer.CompareNoCase(other.m_strServer) == 0 && m_strInstance == other.m_strInstance &&
           m_strDatabase == other.m_strDatabase && m_strUser.CompareNoCase(other.m_strUser) == 0;
}

void CSDEConnectionInfo::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<int>(1) << m_strServer << m_strInstance << m_strDatabase << m_strUser << m_strVersion;
        return;
    }
    int version = 0;
    ar >> version >> m_strServer >> m_strInstance >> m_strDatabase >> m_strUser >> m_strVersion;
    // Loading may reuse an object that already had a password; clearing it keeps the old password
    // from being paired with the settings just read.
    m_strPassword.Empty();
}
