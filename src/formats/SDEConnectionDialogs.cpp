/*
 * Builds the two ArcSDE dialogs from templates made in code and tests settings by actually
 * connecting. Both dialogs keep their field values in string members, which UpdateData(TRUE) fills
 * from the controls before OnOK looks at them. The settings dialog closes with IDOK only after a
 * test connection has succeeded, and writes to the caller's target just before that. The password
 * dialog hands its values back through getters instead. CSDEConnectionInfoUI runs the settings
 * dialog for the host and passes the test itself to a CSDEConnecter.
 */
#include "formats/SDEConnectionDialogs.h"

#include "formats/DataConnection.h"
#include "formats/SDEConnecter.h"
#include "frame/Edition.h"
#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "platform/win/UIService.h"
#include "siblings/entivel/SDEConnectionInfo.h"

#include <memory>
#include <mutex>

namespace {

constexpr UINT kSetPasswordChar = 0x00CC; // EM_SETPASSWORDCHAR
constexpr DWORD kPasswordStyle = 0x0020;  // ES_PASSWORD
constexpr DWORD kReadOnlyStyle = 0x0800;  // ES_READONLY
constexpr UINT kHelpCommand = 57670;

using dlgtemplate::At;
using dlgtemplate::Control;
using dlgtemplate::Dialog;

DialogControlTemplate SdeLabel(const char* text, int x, int y, int width = 70)
{
    // Labels share the id -1 because nothing here looks them up again.
    return Control(static_cast<UINT>(-1), "STATIC", text, 0, At(x, y, width, 9));
}

DialogControlTemplate Edit(UINT id, int x, int y, DWORD style = 0, int width = 110)
{
    return Control(id, "EDIT", "", style | WS_TABSTOP | WS_BORDER, At(x, y, width, 13));
}

DialogControlTemplate SdeButton(int id, const char* text, int x, int y, bool isDefault = false, int width = 50)
{
    return Control(static_cast<UINT>(id), "BUTTON", text, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                   At(x, y, width, 14));
}

void RegisterSdeTemplate()
{
    const HINSTANCE module = GetLithoscapeModuleHandle();

    DialogTemplate connection = Dialog("ArcSDE Connection", 214, 162);
    connection.controls = {
        SdeLabel("Server:", 7, 9),           Edit(IDC_SDE_SERVER, 90, 7),
        SdeLabel("Instance:", 7, 27),        Edit(IDC_SDE_INSTANCE, 90, 25),
        SdeLabel("Database (optional):", 7, 45), Edit(IDC_SDE_DATABASE, 90, 43),
        SdeLabel("User Name:", 7, 63),       Edit(IDC_SDE_USER, 90, 61),
        SdeLabel("Password:", 7, 81),        Edit(IDC_SDE_PASSWORD, 90, 79, kPasswordStyle),
        SdeButton(static_cast<int>(IDC_SDE_TEST), "Test Connection", 90, 100, false, 70),
        SdeButton(IDOK, "OK", 7, 141, true),
        SdeButton(IDCANCEL, "Cancel", 82, 141),
        SdeButton(static_cast<int>(kHelpCommand), "Help", 157, 141),
    };
    // The template is filed under the library's module handle, so the dialogs have to run with the
    // library's resources, as DoModal arranges.
    AfxRegisterDialogTemplate(module, IDD_SDE_CONNECTION, std::move(connection));

    DialogTemplate password = Dialog("SDE Connection Password", 187, 121);
    password.controls = {
        SdeLabel("Enter the user name and  password for the SDE connection:", 7, 7, 173),
        Edit(IDC_SDE_DISPLAY_NAME, 7, 21, kReadOnlyStyle, 173),
        SdeLabel("User Name:", 7, 45),       Edit(IDC_SDE_PASSWORD_USER, 70, 43),
        SdeLabel("Password:", 7, 63),        Edit(IDC_SDE_PASSWORD, 70, 61, kPasswordStyle),
        SdeButton(IDOK, "OK", 40, 100, true),
        SdeButton(IDCANCEL, "Cancel", 97, 100),
    };
    AfxRegisterDialogTemplate(module, IDD_SDE_PASSWORD, std::move(password));
}

// Registers the templates while the library's statics are initialized; the value itself carries no
// information.
const bool s_sdeTemplatesRegistered = (RegisterSDEDialogTemplates(), true);

} // namespace

void RegisterSDEDialogTemplates()
{
    static std::once_flag once;
    // The static above and both dialog constructors all come through here, so a dialog made before
    // that static is initialized still finds its template. If the registration throws, call_once
    // leaves the flag unset and the next call tries again.
    std::call_once(once, RegisterSdeTemplate);
}

// --- password ------------------------------------------------------------------------

CDialogSDEPassword::CDialogSDEPassword(const CSDEConnectionInfo* settings, const char* user, const char* password,
                                       CWnd* parent)
    : CDialog(IDD, parent), m_strPassword(password), m_strUser(user), m_pSettings(settings)
{
    RegisterSDEDialogTemplates();
    // Settings may be null; the dialog then shows an empty connection name.
    m_strDisplayName = settings ? settings->GetDisplayName(0) : CString();
}

CDialogSDEPassword::~CDialogSDEPassword()
{
    m_strPassword.Empty();
}

INT_PTR CDialogSDEPassword::DoModal()
{
    // A named local, so that it lasts for the whole modal loop and not just for one statement.
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CDialogSDEPassword::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // UpdateData(TRUE) reads this field back as well, but its edit is read-only, so the name that
    // OnCancel quotes stays the one given.
    DDX_Text(pDX, IDC_SDE_DISPLAY_NAME, m_strDisplayName);
    DDX_Text(pDX, IDC_SDE_PASSWORD, m_strPassword);
    DDX_Text(pDX, IDC_SDE_PASSWORD_USER, m_strUser);
}

BOOL CDialogSDEPassword::OnInitDialog()
{
    CDialog::OnInitDialog();
    CWnd* passwordEdit = GetDlgItem(IDC_SDE_PASSWORD);
    CWnd* userEdit = GetDlgItem(IDC_SDE_PASSWORD_USER);
    if (!passwordEdit || !userEdit)
        return TRUE;
    // Has to follow the base call, when the controls exist; it fixes the masking character as an
    // asterisk.
    passwordEdit->SendMessage(kSetPasswordChar, '*');
    (m_strUser.IsEmpty() ? userEdit : passwordEdit)->SetFocus();
    // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
    // first tab stop. With a known user name the cursor starts in the password field.
    return FALSE;
}

void CDialogSDEPassword::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // Both values are required: a user name with an empty password shows the message and leaves
    // the dialog open.
    if (!m_strUser.IsEmpty() && !m_strPassword.IsEmpty())
    {
        EndDialog(IDOK);
        return;
    }
    MessageBox("Please enter a user name and password or click 'Cancel'", "Error", MB_OK | MB_ICONERROR);
}

void CDialogSDEPassword::OnCancel()
{
    CString text;
    text.Format("If you cancel the connection to the '%s' SDE server, all further attempts to connect to this server "
                "during this session will fail without prompting.\n\nIn order to reattempt connection you will need "
                "to restart the application\n\nContinue?",
                static_cast<const char*>(m_strDisplayName));
    // Answering No returns to the open dialog with the typed text still in its controls.
    if (SafeMessageBox(text, "Warning", MB_YESNO | MB_ICONERROR) == IDNO)
        return;
    // Clears what the constructor or an earlier OnOK left in the members, so the getters return
    // empty strings after a cancel.
    m_strUser.Empty();
    m_strPassword.Empty();
    EndDialog(IDCANCEL);
}

// --- connection settings -------------------------------------------------------------

CDialogSDEConnection::CDialogSDEConnection(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterSDEDialogTemplates();
    MapCommand(IDC_SDE_TEST, [this] { OnTestConnection(); });
}

CDialogSDEConnection::~CDialogSDEConnection()
{
    m_strPassword.Empty();
}

INT_PTR CDialogSDEConnection::DoModal()
{
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CDialogSDEConnection::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SDE_SERVER, m_strServer);
    DDX_Text(pDX, IDC_SDE_INSTANCE, m_strInstance);
    DDX_Text(pDX, IDC_SDE_DATABASE, m_strDatabase);
    DDX_Text(pDX, IDC_SDE_USER, m_strUser);
    DDX_Text(pDX, IDC_SDE_PASSWORD, m_strPassword);
}

BOOL CDialogSDEConnection::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The members are loaded after the base call, so the UpdateData(FALSE) below is what brings
    // them into the controls. Without a target the fields start empty.
    if (m_pTarget)
    {
        m_strServer = m_pTarget->GetServer();
        if (m_nPrefix)
        {
            // Cuts through the first colon: "sde91:gis1" has it at index 5, so Mid(6) shows
            // "gis1". A server without a colon is shown whole.
            const int colon = m_strServer.Find(':');
            if (colon >= 0)
                m_strServer = m_strServer.Mid(colon + 1);
        }
        m_strInstance = m_pTarget->GetInstance();
        m_strDatabase = m_pTarget->GetDatabase();
        m_strUser = m_pTarget->GetUser();
        m_strPassword = m_pTarget->GetPassword();
    }
    UpdateData(FALSE);
    if (CWnd* passwordEdit = GetDlgItem(IDC_SDE_PASSWORD))
        passwordEdit->SendMessage(kSetPasswordChar, '*');
    if (!m_pTarget || m_pTarget->GetServer().IsEmpty())
    {
        if (CWnd* serverEdit = GetDlgItem(IDC_SDE_SERVER))
            serverEdit->SetFocus();
        // The focus was placed by hand, so the dialog manager must not move it; with a server
        // already filled in, the default focus is kept.
        return FALSE;
    }
    return TRUE;
}

void CDialogSDEConnection::MakeSettings(CSDEConnectionInfo& settings) const
{
    CString server = m_strServer;
    // Puts back what OnInitDialog cut off: with a prefix asked for, "gis1" becomes "sde91:gis1". A
    // server typed with its own colon is taken as it stands, so no second prefix is added.
    if (m_nPrefix && server.Find(':') < 0)
        server.Format("sde91:%s", static_cast<const char*>(m_strServer));
    settings.SetServer(server);
    settings.SetInstance(m_strInstance);
    settings.SetDatabase(m_strDatabase);
    settings.SetUser(m_strUser);
    settings.SetPassword(m_strPassword);
}

void CDialogSDEConnection::OnTestConnection()
{
    if (!UpdateData(TRUE))
        return;
    // Works on a temporary copy, so trying out settings leaves the target untouched even if the
    // user cancels later.
    CSDEConnectionInfo settings;
    MakeSettings(settings);
    // Only success is announced here, since the connecter has already shown a failure to the user.
    if (CSDEConnectionInfoUI::TestConnection(settings))
        MessageBox("Test Succeeded!", "Result", MB_OK | MB_ICONINFORMATION);
}

void CDialogSDEConnection::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    CSDEConnectionInfo settings;
    MakeSettings(settings);
    // A failed test keeps the dialog open with its fields, so the user can correct them, and the
    // target keeps its old settings.
    if (!CSDEConnectionInfoUI::TestConnection(settings))
        return;
    if (m_pTarget)
        *m_pTarget = settings;
    EndDialog(IDOK);
}

// --- host operations -----------------------------------------------------------------

bool CSDEConnectionInfoUI::TestConnection(const CSDEConnectionInfo& settings)
{
    // The connection is a local and ends with this call; only the outcome is kept. The null error
    // argument below sends failures to message boxes.
    CSDEDataConnection connection;
    connection.Create();
    CSDEConnecter connecter(&settings, &connection);
    return connecter.Connect(nullptr);
}

CSDEConnectionInfo* CSDEConnectionInfoUI::GetConnection()
{
    // Held by a unique_ptr so that a cancel or a failed test frees the settings; release() passes
    // them to the caller only on success. Declared before the dialog, which keeps a plain pointer
    // to them.
    auto settings = std::make_unique<CSDEConnectionInfo>();
    CDialogSDEConnection dialog;
    dialog.SetConnectionInfo(settings.get(), 0);
    if (dialog.DoModal() != IDCANCEL && TestConnection(*settings))
        return settings.release();
    return nullptr;
}

int CSDEConnectionInfoUI::EditConnection(CSDEConnectionInfo& settings, int prefix)
{
    CDialogSDEConnection dialog;
    // The earlier edition shows and writes back the server as it stands.
    dialog.SetConnectionInfo(&settings, Edition::IsEarlier() ? 0 : prefix);
    // If OnOK closed the dialog, it has already copied the tested fields into settings; a cancel
    // leaves them as they were.
    const int result = static_cast<int>(dialog.DoModal());
    if (result != IDCANCEL)
        TestConnection(settings);
    return result;
}
