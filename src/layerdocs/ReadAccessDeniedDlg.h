// CReadAccessDeniedDlg: the modeless notice that read access to a layer was refused.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

/// Shows why read access was refused when a layer was opened frozen. Made, shown and
/// destroyed by the layer document (CLyrDoc::ShowReadAccessDeniedDialog). While its window
/// exists it is registered with the access manager for the layer's cookie; OK, closing it and
/// MSG_READ_DENIED_CLEARED only hide it.
class CReadAccessDeniedDlg : public CDialog
{
public:
    static constexpr UINT IDD = 10035;

    /// parent may be null.
    explicit CReadAccessDeniedDlg(CWnd* parent = nullptr);
    ~CReadAccessDeniedDlg() override;

    void SetMessage(const CString& text) { m_strMessage = text; }
    const CString& GetMessage() const { return m_strMessage; }
    void SetLayerCookie(DWORD cookie) { m_dwCookie = cookie; }
    DWORD GetLayerCookie() const { return m_dwCookie; }

    /// Makes the (hidden) window from the library's resources.
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

protected:
    void OnDestroy() override;

private:
    CString m_strMessage;
    DWORD m_dwCookie = 0;
};
