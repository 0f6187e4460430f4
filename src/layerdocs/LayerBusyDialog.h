// CLayerBusyDialog: tells who holds a layer that write access was refused for, and asks
// whether to request that they unload it.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

class CStringArray;

/// Lists the holders of a layer ("user on machine", leaving out this user on this machine)
/// and asks whether to request an unload. Registered with the access manager for the layer's
/// cookie while its window exists. Results: IDOK (Yes: request an unload), IDCANCEL (No or
/// closed), DLG_RESULT_GRANTED (write access was granted while it was open).
class CLayerBusyDialog : public CDialog
{
public:
    static constexpr UINT IDD = 10034;

    /// parent may be null.
    explicit CLayerBusyDialog(CWnd* parent = nullptr);
    ~CLayerBusyDialog() override;

    /// The holders as pairs user, machine: shown in the form to show, raw in the form the
    /// access manager compares with its own names. Neither is owned; both must outlive the
    /// dialog's window. A holder that unloads while the dialog is open is taken out of both.
    void SetHolders(CStringArray* shown, CStringArray* raw)
    {
        m_pHolders = shown;
        m_pRawHolders = raw;
    }
    void SetLayerName(const CString& name) { m_strLayerName = name; }
    void SetLayerCookie(DWORD cookie) { m_dwCookie = cookie; }
    DWORD GetLayerCookie() const { return m_dwCookie; }

    /// Runs the dialog with the library's resources.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    /// The list box of the holders shown (bound while the window exists).
    CListBox& GetHolderList() { return m_listHolders; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnDestroy() override;

private:
    LRESULT OnAccessGranted();
    LRESULT OnUserUnloaded(WPARAM wParam, LPARAM lParam);
    /// Heading and question for the number of holders in the shown list.
    void SetTexts();

    CListBox m_listHolders;
    CStringArray* m_pHolders = nullptr;    // not owned
    CStringArray* m_pRawHolders = nullptr; // not owned
    CString m_strLayerName;
    DWORD m_dwCookie = 0;
};
