// The dialogs that ask for ArcSDE connection settings and for a user name and password.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

class CSDEConnectionInfo;

inline constexpr UINT IDD_SDE_CONNECTION = 10080;
inline constexpr UINT IDD_SDE_PASSWORD = 10081;
inline constexpr UINT IDC_SDE_SERVER = 38747;
inline constexpr UINT IDC_SDE_INSTANCE = 38748;
inline constexpr UINT IDC_SDE_DATABASE = 38749;
inline constexpr UINT IDC_SDE_USER = 38750;
inline constexpr UINT IDC_SDE_PASSWORD = 38751;
inline constexpr UINT IDC_SDE_TEST = 38752;
inline constexpr UINT IDC_SDE_DISPLAY_NAME = 38754;
inline constexpr UINT IDC_SDE_PASSWORD_USER = 38755;

/// Adds both templates to the library's resources (once).
void RegisterSDEDialogTemplates();

/// Asks for the user name and password of one connection.
class CDialogSDEPassword : public CDialog
{
public:
    static constexpr UINT IDD = IDD_SDE_PASSWORD;

    CDialogSDEPassword(const CSDEConnectionInfo* settings, const char* user, const char* password, CWnd* parent = nullptr);
    ~CDialogSDEPassword() override;

    CString GetUserName() const { return m_strUser; }
    CString GetPassword() const { return m_strPassword; }
    /// The connection asked for (not owned; null when none was given).
    const CSDEConnectionInfo* GetSettings() const { return m_pSettings; }

    /// Runs with the library's resources.
    INT_PTR DoModal() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    CString m_strDisplayName;
    CString m_strPassword;
    CString m_strUser;
    const CSDEConnectionInfo* m_pSettings;
};

/// Edits ArcSDE connection settings and tests them.
class CDialogSDEConnection : public CDialog
{
public:
    static constexpr UINT IDD = IDD_SDE_CONNECTION;

    explicit CDialogSDEConnection(CWnd* parent = nullptr);
    ~CDialogSDEConnection() override;

    /// The settings the dialog starts from and fills on OK (not owned); with prefix set the
    /// server is shown without its driver prefix and written back with one.
    void SetConnectionInfo(CSDEConnectionInfo* target, int prefix = 0)
    {
        m_pTarget = target;
        m_nPrefix = prefix;
    }

    /// Runs with the library's resources.
    INT_PTR DoModal() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    /// The "Test Connection" button.
    void OnTestConnection();

    /// Settings made from the fields as they stand.
    void MakeSettings(CSDEConnectionInfo& settings) const;

private:
    CString m_strServer;
    CString m_strInstance;
    CString m_strDatabase;
    CString m_strUser;
    CString m_strPassword;
    CSDEConnectionInfo* m_pTarget = nullptr;
    int m_nPrefix = 0;
};

/// How the host asks the user for ArcSDE connection settings, edits and tests them.
class CSDEConnectionInfoUI
{
public:
    /// Whether a connection with these settings succeeds (failures are shown to the user).
    static bool TestConnection(const CSDEConnectionInfo& settings);
    /// New settings the user entered and that connect (the caller owns them); null otherwise.
    static CSDEConnectionInfo* GetConnection();
    /// Edits settings in place; IDOK or IDCANCEL.
    static int EditConnection(CSDEConnectionInfo& settings, int prefix);

private:
    CSDEConnectionInfoUI() = default;
    ~CSDEConnectionInfoUI() = default;
};
