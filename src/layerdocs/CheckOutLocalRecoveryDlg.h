// CCheckOutLocalRecoveryDlg: the choice of repair after an interrupted check-out of a layer.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

/// Explains an interrupted check-out (the audit information text given to the constructor)
/// and offers the repairs of its variant as radio buttons. The caller sets the four flags,
/// runs DoModal and reads GetOption whatever button closed the dialog.
///
/// Variants, from the flags (remote audit, allow closing, same project, checked out elsewhere):
///   checked out elsewhere            check-out on another machine: do not use / cancel on server
///   no remote audit                  server audit file missing: copy under another name /
///                                    delete the local copy / do nothing
///   not the same project             other project or host: close the application / cancel
///   otherwise                        local check-out: check in / cancel / copy under another
///                                    name / close the application (or do not use)
class CCheckOutLocalRecoveryDlg : public CDialog
{
public:
    static constexpr UINT IDD = 10079;
    static constexpr int IDC_EXPLANATION = 38744;
    static constexpr int IDC_OPTION_1 = 38739;
    static constexpr int IDC_OPTION_2 = 38741;
    static constexpr int IDC_OPTION_3 = 38742;
    static constexpr int IDC_OPTION_4 = 38743;

    /// Option codes.
    enum Option : int
    {
        kCheckIn = 0,
        kCancelCheckOut = 1,
        kCheckInNewName = 2,
        kDeleteLocalCopy = 3,
        kCloseApplication = 4,
        kDoNothing = 5,
        kDoNotUse = 6,
    };

    /// info is the audit information text; parent may be null.
    CCheckOutLocalRecoveryDlg(const CString& info, CWnd* parent = nullptr);

    bool m_bRemoteAuditPresent = true;
    bool m_bAllowClose = true;
    bool m_bSameProject = true;
    bool m_bCheckedOutElsewhere = false;

    /// The chosen option (the pre-selected one until the user picks another).
    int GetOption() const { return m_nOption; }
    /// The explanation shown (after OnInitDialog).
    const CString& GetExplanation() const { return m_strExplanation; }

    BOOL OnInitDialog() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    /// The option of the first radio button in this variant.
    int FirstOption() const;

    CString m_strInfo;
    CString m_strExplanation;
    int m_nOption = kDoNotUse;
};
