// CUserWaitDialog: asks the holders of a layer to unload it and waits for their answers.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

class CStringArray;

/// Sends the unload request for the layer's cookie, lists the holders still to unload and
/// plays an animation until write access is granted (DLG_RESULT_GRANTED), a holder refuses
/// (DLG_RESULT_REFUSED, after telling the user) or the user gives up (IDCANCEL, the request is
/// withdrawn). Also IDCANCEL when the manager does not take the request. Registered with the
/// access manager for the cookie while its window exists.
class CUserWaitDialog : public CDialog
{
public:
    static constexpr UINT IDD = 10033;

    /// parent may be null.
    explicit CUserWaitDialog(CWnd* parent = nullptr);
    ~CUserWaitDialog() override;

    /// The holders as pairs user, machine (not owned; must outlive the dialog's window). A
    /// holder that unloads is taken out of the list.
    void SetHolders(CStringArray* holders) { m_pHolders = holders; }
    void SetLayerName(const CString& name) { m_strLayerName = name; }
    void SetLayerCookie(DWORD cookie) { m_dwCookie = cookie; }
    DWORD GetLayerCookie() const { return m_dwCookie; }

    /// Runs the dialog with the library's resources.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    /// Withdraws the request, then ends with IDCANCEL.
    void OnCancel() override;

    CListBox& GetHolderList() { return m_listHolders; }
    CAnimateCtrl& GetAnimation() { return m_animate; }
    const CString& GetHeading() const { return m_strHeading; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnDestroy() override;

private:
    LRESULT OnAccessGranted();
    LRESULT OnUnloadRefused(WPARAM wParam);
    LRESULT OnHolderRemoved(WPARAM wParam);
    LRESULT OnUserUnloaded(WPARAM wParam, LPARAM lParam);
    /// The heading for count holders, shown at once.
    void SetHeading(INT_PTR count);

    CListBox m_listHolders;
    CAnimateCtrl m_animate;
    CString m_strHeading;
    CStringArray* m_pHolders = nullptr; // not owned
    CString m_strLayerName;
    DWORD m_dwCookie = 0;
};
