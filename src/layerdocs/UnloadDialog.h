// CUnloadDialog: asks the holder of a layer whether another user may have it unloaded.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

class CLyrDoc;

/// The holder's side of an unload request. The host makes it when the access manager tells a
/// window of its MSG_UNLOAD_REQUESTED, fills it through the setters and acts on the result:
/// IDOK (Yes, or no answer within the time-out), IDCANCEL (No), DLG_RESULT_WITHDRAWN (the
/// requestor withdrew the request). Unless "DisableReadUnload" is set under
/// HKEY_CURRENT_USER\Software\Orvanta\Tools\Mapstead\AutoUnload, the dialog answers IDOK by
/// itself after "ReadUnloadSeconds" seconds (30 when not set) and then, when a layer document
/// was set, shows that document's auto-unload notice.
class CUnloadDialog : public CDialog
{
public:
    static constexpr UINT IDD = 10085;
    /// The id of the time-out timer.
    static constexpr UINT_PTR kUnloadTimerId = 123777;
    /// The registry key of the time-out settings.
    static constexpr const char* kAutoUnloadKey = "Software\\Orvanta\\Tools\\Mapstead\\AutoUnload";

    /// parent may be null.
    explicit CUnloadDialog(CWnd* parent = nullptr);
    ~CUnloadDialog() override;

    void SetUnloadRequestorName(CString name) { m_strRequestorName = name; }
    void SetUnloadRequestorMachine(CString machine) { m_strRequestorMachine = machine; }
    void SetLayerName(const CString& name) { m_strLayerName = name; }
    void SetLayerCookie(DWORD cookie) { m_dwCookie = cookie; }
    DWORD GetLayerCookie() const { return m_dwCookie; }
    /// The document whose auto-unload notice a time-out shows (not owned; may be null).
    void SetLayer(CLyrDoc* layer) { m_pLayer = layer; }

    /// Runs the dialog with the library's resources.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    LRESULT OnUnloadCancel();

    CString m_strRequestorName;
    CString m_strRequestorMachine;
    CString m_strLayerName;
    DWORD m_dwCookie = 0;
    CLyrDoc* m_pLayer = nullptr; // not owned
};
