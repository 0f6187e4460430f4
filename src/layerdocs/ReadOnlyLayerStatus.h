// CReadOnlyLayerStatus: whether a layer is read-only, who made it so, why and when. Its record
// is the last one of the layer file's sheet list.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Time.h"

/// The read-only state of a layer. Record: reserved u32 (written 0), flag u8 (any non-zero
/// byte reads as read-only), user string, reason string, date (CTime, 64-bit seconds).
class CReadOnlyLayerStatus : public CObject
{
    DECLARE_SERIAL(CReadOnlyLayerStatus)
public:
    CReadOnlyLayerStatus() = default;
    CReadOnlyLayerStatus(bool readOnly, const char* user, const char* reason, const CTime& date);
    CReadOnlyLayerStatus(const CReadOnlyLayerStatus& other) : CObject() { Copy(other); }
    CReadOnlyLayerStatus& operator=(const CReadOnlyLayerStatus& other)
    {
        Copy(other);
        return *this;
    }
    ~CReadOnlyLayerStatus() override = default;

    bool IsReadOnly() const { return m_bReadOnly; }
    CString GetUser() const { return m_strUser; }
    CString GetReason() const { return m_strReason; }
    CTime GetDate() const { return m_Date; }

    void Serialize(CArchive& ar) override;

protected:
    void Copy(const CReadOnlyLayerStatus& other);

private:
    bool m_bReadOnly = false;
    CString m_strUser;
    CString m_strReason;
    CTime m_Date;
};
