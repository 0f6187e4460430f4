#include "layerdocs/ReadOnlyLayerStatus.h"

#include "platform/mfc/Archive.h"

IMPLEMENT_SERIAL(CReadOnlyLayerStatus, CObject, 0)

CReadOnlyLayerStatus::CReadOnlyLayerStatus(bool readOnly, const char* user, const char* reason, const CTime& date)
    : m_bReadOnly(readOnly), m_strUser(user), m_strReason(reason), m_Date(date)
{
}

void CReadOnlyLayerStatus::Copy(const CReadOnlyLayerStatus& other)
{
    m_bReadOnly = other.m_bReadOnly;
    m_strUser = other.m_strUser;
    m_strReason = other.m_strReason;
    m_Date = other.m_Date;
}

void CReadOnlyLayerStatus::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(0) << static_cast<BYTE>(m_bReadOnly ? 1 : 0) << m_strUser << m_strReason << m_Date;
        return;
    }
    DWORD reserved = 0;
    BYTE flag = 0;
    ar >> reserved >> flag >> m_strUser >> m_strReason >> m_Date;
    m_bReadOnly = flag != 0;
}
