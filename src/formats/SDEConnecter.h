// Connecting ArcSDE data connections: credentials from the settings, from the process's
// in-memory cache or from the user, retries while the server rejects them, and the texts of
// the connection error codes.
#pragma once

#include "platform/mfc/String.h"

#include <map>

class CSDEConnectionInfo;
class CSDEDataConnection;
class CSheetAccessException;

/// One cached user name and password, or the marker of a server whose prompt was cancelled.
/// The marker is its own state: an empty pair with which a server let a user in stays a pair.
class CSDEUserNamePassword
{
public:
    CSDEUserNamePassword() = default;
    CSDEUserNamePassword(const char* user, const char* password) : m_strUser(user), m_strPassword(password) {}
    static CSDEUserNamePassword Cancelled()
    {
        CSDEUserNamePassword marker;
        marker.m_bCancelled = true;
        return marker;
    }

    CString GetUserName() const { return m_strUser; }
    CString GetPassword() const { return m_strPassword; }
    /// Whether this is the cancelled marker.
    bool IsCancelled() const { return m_bCancelled; }

private:
    CString m_strUser;
    CString m_strPassword;
    bool m_bCancelled = false;
};

/// The process's credential cache, by the connection's display name (exact, with case). It
/// lives in memory only: nothing stores or loads it.
class CSDEConnectionUNPasswordMap
{
public:
    static CSDEConnectionUNPasswordMap& Instance();

    bool Lookup(const CString& displayName, CSDEUserNamePassword& pair) const;
    void SetAt(const CString& displayName, const CSDEUserNamePassword& pair);
    void SetCancelled(const CString& displayName) { SetAt(displayName, CSDEUserNamePassword::Cancelled()); }
    /// Forgets every entry (for a new session in tests and hosts).
    void RemoveAll() { m_map.clear(); }

private:
    std::map<CString, CSDEUserNamePassword> m_map;
};

/// The texts of the connection error codes: MapObjects' codes 1 to 9 and ArcSDE's negative
/// codes. Built on first use.
class CSDEConnectionErrorMap
{
public:
    static CSDEConnectionErrorMap& Instance();
    /// The text of a code; a code the table lacks gives (and is added with) the empty text.
    CString Lookup(long code);
    /// The number of codes in the table.
    int GetCount() const { return static_cast<int>(m_map.size()); }

private:
    CSDEConnectionErrorMap() { InitErrorTable(); }
    void InitErrorTable();
    std::map<long, CString> m_map;
};

/// Connects one ArcSDE connection; made for one connect.
class CSDEConnecter
{
public:
    CSDEConnecter(const CSDEConnectionInfo* settings, CSDEDataConnection* connection);
    virtual ~CSDEConnecter();

    /// True when the connection is connected. Failures go into error (type 1) when given,
    /// else to message boxes.
    bool Connect(CSheetAccessException* error);
    /// One attempt with the current user name and password; retries after a prompt while the
    /// server rejects them and the user answers.
    bool TryConnect(CSheetAccessException* error);
    /// Asks for a user name and password; true when new ones were entered. In batch work
    /// (the message logger has a file) nothing is asked and the text is logged.
    bool PromptForCredentials(CSheetAccessException* error);

private:
    void Report(const CString& text, CSheetAccessException* error) const;
    CString DisplayName() const;

    CSDEDataConnection* m_pConnection;
    const CSDEConnectionInfo* m_pSettings;
    CString m_strUser;
    CString m_strPassword;
};

/// The connect the pool uses for new ArcSDE connections.
bool ConnectSDEDataConnection(const CSDEConnectionInfo& settings, CSDEDataConnection& connection,
                              CSheetAccessException* error);
