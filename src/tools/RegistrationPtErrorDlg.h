// CRegistrationPtErrorDlg: the point the select-point tool could not hand to the digitizer
// registration wizard, in the map and in the project database coordinate systems; and the
// select-point tool's hint about snapping, which the user may turn off for good.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

class CTCoordSys;

/// The modal error dialog of the select-point tool. The database rows stay empty, and the
/// database description names the failure, when the point cannot be brought into the project
/// database's system.
class CRegistrationPtErrorDlg : public CDialog
{
public:
    static constexpr UINT IDD = 10078;
    static constexpr UINT IDC_ICON = 38728;
    static constexpr UINT IDC_DB_X_NAME = 38729;
    static constexpr UINT IDC_DB_Y_NAME = 38730;
    static constexpr UINT IDC_DB_X = 38731;
    static constexpr UINT IDC_DB_Y = 38732;
    static constexpr UINT IDC_DB_SYSTEM = 38733;
    static constexpr UINT IDC_MAP_X_NAME = 38734;
    static constexpr UINT IDC_MAP_Y_NAME = 38735;
    static constexpr UINT IDC_MAP_X = 38736;
    static constexpr UINT IDC_MAP_Y = 38737;
    static constexpr UINT IDC_MAP_SYSTEM = 38738;

    /// parent may be null.
    explicit CRegistrationPtErrorDlg(CWnd* parent = nullptr);

    /// Fills the texts for the map point (x, y) of mapSystem (null: no map system, both sides
    /// then hold only the coordinates' names "X" and "Y").
    void SetPoint(const CTCoordSys* mapSystem, double x, double y);

    BOOL OnInitDialog() override;

    // The texts, each shown by one control. Rows come in the order the system enters its
    // coordinates: X first, or Y first for latitude-first systems.
    CString m_strDbX;
    CString m_strDbXName;
    CString m_strDbY;
    CString m_strDbYName;
    CString m_strDbSystem;
    CString m_strMapX;
    CString m_strMapXName;
    CString m_strMapY;
    CString m_strMapYName;
    CString m_strMapSystem;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

/// The registry key (under HKEY_CURRENT_USER) and value of the select-point hint: the string
/// "No" turns it off; anything else (a missing key or value, another type, "no", "No ")
/// leaves it on.
inline constexpr const char* kRegistrationPointHintKey = "Software\\Orvanta\\Tools\\Mapstead\\Options";
inline constexpr const char* kRegistrationPointHintValue = "RegistrationPointHint";

/// Whether the select-point hint is to be shown.
bool IsRegistrationPointHintWanted();
/// Shows the hint (a box with the check box "Don't show this again."); when the user ticks it,
/// writes "No", creating the key when it is missing. A failed write is not reported.
void ShowRegistrationPointHint();
