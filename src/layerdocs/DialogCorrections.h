// CDialogCorrections: the "Bulk Update" question with the two retain options of a set of
// entity corrections.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

class CEntityCorrections;

/// Asks before a change of an entity description updates coordinates in bulk, and lets the user
/// keep moved and re-sized postings. The caller sets the text and the corrections (not owned)
/// and runs it modally; OK writes both options back into the corrections, Cancel nothing.
class CDialogCorrections : public CDialog
{
public:
    static constexpr UINT IDD = 10070;
    static constexpr UINT IDC_RETAIN_MOVED = 38719;
    static constexpr UINT IDC_RETAIN_RESIZED = 38720;
    static constexpr UINT IDC_MESSAGE = 38721;

    /// parent may be null.
    explicit CDialogCorrections(CWnd* parent = nullptr);

    /// Runs the dialog from the library's resources.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    CString m_strMessage;
    int m_nRetainMoved = 0;
    int m_nRetainResized = 0;
    CEntityCorrections* m_pCorrections = nullptr; // not owned

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
