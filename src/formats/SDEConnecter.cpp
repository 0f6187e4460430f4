/*
 * Opens a database connection from stored settings, filling in a missing user name and password
 * from a per-process cache or a dialog. The entry function builds a short-lived connecter, which
 * gathers credentials and then loops: try to connect, and on a credential failure ask and try
 * again. Two singleton maps outlive each attempt: one remembers, by display name, the pair that
 * worked or the fact that the user cancelled, the other turns error codes into text. Failures go
 * into the caller's exception object when there is one, otherwise to a message box or the batch
 * log.
 */
#include "formats/SDEConnecter.h"

#include "formats/DataConnection.h"
#include "formats/SDEConnectionDialogs.h"
#include "frame/Edition.h"
#include "frame/Utilities.h"
#include "platform/win/UIService.h"
#include "sheets/SheetAccessException.h"
#include "siblings/entivel/SDEConnectionInfo.h"
#include "siblings/sorvik/MessageLogger.h"

namespace {

// The one code that leads to a new prompt instead of a final failure; it has its own text in the
// error table below.
constexpr long kInvalidUser = -9;

const char* const kCannotConnect = "Cannot connect to database: %s\nPlease check your connection settings and try again.";
const char* const kCancelled = "Connection to the '%s' SDE Server was cancelled.";
const char* const kNeedCredentials = "Cannot connect to SDE Server without user name and password.";

/// The process's message logger when it writes to a file (batch work), else null.
CMessageLogger* BatchLogger()
{
    CMessageLogger* logger = CMessageLogger::Instance(false);
    return logger && logger->HasFile() ? logger : nullptr;
}

/// Shows an error box; in batch work, where nobody would answer it, the text is logged.
void ShowError(const CString& text)
{
    if (CMessageLogger* logger = BatchLogger())
        logger->LogMessage(text);
    else
        SafeMessageBox(text, "Error", MB_OK | MB_ICONERROR);
}

} // namespace

// --- caches ------------------------------------------------------------------------

CSDEConnectionUNPasswordMap& CSDEConnectionUNPasswordMap::Instance()
{
    static CSDEConnectionUNPasswordMap map;
    return map;
}

// Returns false and leaves pair untouched when nothing is stored under the name. A true result may
// also be a cancel mark, so callers must check IsCancelled before using the credentials.
bool CSDEConnectionUNPasswordMap::Lookup(const CString& displayName, CSDEUserNamePassword& pair) const
{
    const auto found = m_map.find(displayName);
    if (found == m_map.end())
        return false;
    pair = found->second;
    return true;
}

void CSDEConnectionUNPasswordMap::SetAt(const CString& displayName, const CSDEUserNamePassword& pair)
{
    // Overwrites an earlier entry, so a later successful connection also replaces a cancel mark.
    m_map[displayName] = pair;
}

CSDEConnectionErrorMap& CSDEConnectionErrorMap::Instance()
{
    static CSDEConnectionErrorMap map;
    return map;
}

CString CSDEConnectionErrorMap::Lookup(long code)
{
    // The subscript adds an empty text for a code not in the table, such as 0 or -400, so the
    // lookup can change the map and the message then carries no reason.
    return m_map[code];
}

void CSDEConnectionErrorMap::InitErrorTable()
{
    static const char* const connectionErrors[] = {
        "Data Connection : Unknown Error",    "Data Connection : Access Denied",    "Data Connection : Invalid User",
        "Data Connection : Network Timeout",  "Data Connection : Invalid Database", "Data Connection : Tasks Exceeded",
        "Data Connection : File Not Found",   "Data Connection : Invalid Directory", "Data Connection : Unknown Host"};
    // Positive codes start at 1 and the array at 0: code 2 takes connectionErrors[1], "Access
    // Denied". The loop bound must match the array's length.
    for (long code = 1; code <= 9; ++code)
        m_map[code] = connectionErrors[code - 1];

    // Every server code has a text; those below are the ones users meet when connecting.
    CString text;
    for (long code = -1; code >= -327; --code)
    {
        text.Format("SDE error %ld.", code);
        m_map[code] = text;
    }
    for (long code = -1000; code >= -1012; --code)
    {
        text.Format("SDE warning %ld.", code);
        m_map[code] = text;
    }
    // Has to come after the loops, because it overwrites their generic texts: -1002 is first "SDE
    // warning -1002." and then "No rows were deleted."
    static const std::pair<long, const char*> known[] = {
        {-1, "Unspecified SDE error."},
        {-5, "SDE not started, cannot perform function"},
        {-7, "The number of server connections is at maximum"},
        {-8, "IOMGR not accepting connection requests"},
        {-9, "Cannot validate the specified user and password"},
        {-10, "Network i/o operation failed"},
        {-11, "Network i/o timeout"},
        {-42, "User specified sql clause is invalid"},
        {-88, "Invalid Release/Version of SDE server."},
        {-98, "DBMS didn't accept user/password."},
        {-100, "Server machine was not found"},
        {-101, "IO Mgr task not started on server"},
        {-102, "No SDE entry in the /etc/services file"},
        {-121, "No instance running on server."},
        {-126, "Version not found"},
        {-162, "Invalid database name"},
        {-1002, "No rows were deleted."},
        {-1012, "Spatial index not created, server inability to support SPIDX_PARAM specified"},
    };
    for (const auto& [code, message] : known)
        m_map[code] = message;
}

// --- connecting --------------------------------------------------------------------

CSDEConnecter::CSDEConnecter(const CSDEConnectionInfo* settings, CSDEDataConnection* connection)
    : m_pConnection(connection), m_pSettings(settings)
{
}

CSDEConnecter::~CSDEConnecter()
{
    // The strings held a password: leave no copy behind in freed memory.
    m_strPassword.Empty();
}

CString CSDEConnecter::DisplayName() const
{
    return m_pSettings->GetDisplayName(0);
}

void CSDEConnecter::Report(const CString& text, CSheetAccessException* error) const
{
    // With an exception object nothing is shown here; displaying the text is left to the caller.
    if (error)
    {
        error->SetMessage(text);
        error->SetType(CSheetAccessException::saeNotAttached);
    }
    else
    {
        ShowError(text);
    }
}

bool CSDEConnecter::Connect(CSheetAccessException* error)
{
    // The settings fill only what is still empty, so values already held by the connecter win.
    if (m_strUser.IsEmpty())
        m_strUser = m_pSettings->GetUser();
    if (m_strPassword.IsEmpty())
        m_strPassword = m_pSettings->GetPassword();
    CSDEDataConnection::SetConnectionInfo(m_pSettings, *m_pConnection);

    // Complete credentials bypass the cache, so an earlier cancel does not block them.
    if (!m_strUser.IsEmpty() && !m_strPassword.IsEmpty())
        return TryConnect(error);

    CSDEUserNamePassword cached;
    if (CSDEConnectionUNPasswordMap::Instance().Lookup(DisplayName(), cached))
    {
        // A cancel is remembered for the display name, so further connections to it fail at once
        // instead of asking the user again.
        if (cached.IsCancelled())
        {
            CString text;
            text.Format(kCancelled, static_cast<const char*>(DisplayName()));
            Report(text, error);
            return false;
        }
        m_strUser = cached.GetUserName();
        m_strPassword = cached.GetPassword();
        m_pConnection->SetUser(m_strUser);
        m_pConnection->SetPassword(m_strPassword);
    }
    // Reached with empty credentials too when nothing was cached; TryConnect then does the asking.
    return TryConnect(error);
}

bool CSDEConnecter::TryConnect(CSheetAccessException* error)
{
    // Leaves the loop on success, on an error other than the credential one, or when no
    // credentials are obtained. The number of retries is not limited.
    for (;;)
    {
        CString errorText;
        long code = 0;
        // Without a dispatch object there is nothing to call, so this ends in a report and never
        // in a prompt.
        if (!m_pConnection->m_lpDispatch)
        {
            errorText = "The connection object was not created";
        }
        else
        {
            const bool connected = m_pConnection->Connect() != 0;
            code = m_pConnection->GetConnectError();
            if (connected)
            {
                CSDEConnectionUNPasswordMap::Instance().SetAt(DisplayName(), CSDEUserNamePassword(m_strUser, m_strPassword));
                return true;
            }
            // With neither name nor password, whatever error came back is treated as missing
            // credentials. For example, -100 becomes -9 and the user is asked; if -100 comes back
            // once both are filled in, it is reported as it is.
            if (m_strUser.IsEmpty() && m_strPassword.IsEmpty())
                code = kInvalidUser;
            errorText = CSDEConnectionErrorMap::Instance().Lookup(code);
        }

        CString failure;
        failure.Format(kCannotConnect, static_cast<const char*>(errorText));
        if (!m_pConnection->m_lpDispatch || code != kInvalidUser)
        {
            Report(failure, error);
            return false;
        }

        // The server did not take the user name and password, or there were none.
        if (!m_strUser.IsEmpty() && !m_strPassword.IsEmpty())
        {
            // Shown only when a full pair was refused; a first prompt for missing credentials
            // comes without an error box. The user name is kept for the dialog, and only the
            // password must be typed again.
            ShowError(failure);
            m_strPassword.Empty();
        }
        if (!PromptForCredentials(error))
        {
            // Also reached in batch work, where no dialog appeared, so later attempts without
            // complete settings stop at the cache.
            CSDEConnectionUNPasswordMap::Instance().SetCancelled(DisplayName());
            CString text;
            text.Format(kCancelled, static_cast<const char*>(DisplayName()));
            Report(text, error);
            return false;
        }
        // The next attempt uses the connection's own copies, so the new values must be handed over
        // before looping.
        m_pConnection->SetUser(m_strUser);
        m_pConnection->SetPassword(m_strPassword);
    }
}

bool CSDEConnecter::PromptForCredentials(CSheetAccessException* error)
{
    const CString text(kNeedCredentials);
    // The earlier edition always asks, batch work or not.
    CMessageLogger* logger = Edition::IsEarlier() ? nullptr : BatchLogger();
    if (logger)
    {
        logger->LogMessage(text);
        if (error)
        {
            error->SetMessage(text);
            error->SetType(CSheetAccessException::saeNotAttached);
        }
        // The caller treats this like a cancel, and its own report then replaces the text set in
        // the exception object.
        return false;
    }

    CDialogSDEPassword dialog(m_pSettings, m_strUser, m_strPassword, CWnd::GetSafeOwner());
    if (dialog.DoModal() != IDCANCEL)
    {
        m_strUser = dialog.GetUserName();
        m_strPassword = dialog.GetPassword();
        return true;
    }
    // Clearing both discards the half-complete pair that led to the prompt.
    m_strUser.Empty();
    m_strPassword.Empty();
    Report(text, error);
    return false;
}

bool ConnectSDEDataConnection(const CSDEConnectionInfo& settings, CSDEDataConnection& connection,
                              CSheetAccessException* error)
{
    // The connecter holds pointers to both arguments, which is fine because it lives only for this
    // call. What survives is the cache entry and the state of the connection.
    CSDEConnecter connecter(&settings, &connection);
    return connecter.Connect(error);
}
