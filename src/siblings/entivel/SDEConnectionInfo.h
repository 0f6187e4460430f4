// ArcSDE connection settings: server, instance, database, user, password and version.
#pragma once

#include "platform/mfc/String.h"

class CArchive;

/// The settings of one ArcSDE connection. The password is held in memory only.
class CSDEConnectionInfo
{
public:
    CSDEConnectionInfo() = default;
    CSDEConnectionInfo(const CSDEConnectionInfo&) = default;
    CSDEConnectionInfo& operator=(const CSDEConnectionInfo&) = default;
    virtual ~CSDEConnectionInfo() = default;

    CString GetServer() const { return m_strServer; }
    void SetServer(const char* server) { m_strServer = server; }
    CString GetInstance() const { return m_strInstance; }
    void SetInstance(const char* instance) { m_strInstance = instance; }
    CString GetDatabase() const { return m_strDatabase; }
    void SetDatabase(const char* database) { m_strDatabase = database; }
    CString GetUser() const { return m_strUser; }
    void SetUser(const char* user) { m_strUser = user; }
    CString GetPassword() const { return m_strPassword; }
    void SetPassword(const char* password) { m_strPassword = password; }
    CString GetVersion() const { return m_strVersion; }
    void SetVersion(const char* version) { m_strVersion = version; }

    /// The name users see for the connection: "server:instance", then "/database" when one is
    /// named, then " (user)" when a user is named. form is kept for callers; every form gives
    /// this text.
    CString GetDisplayName(int form = 0) const;

    /// Two settings name one connection when server, instance, database and user are equal:
    /// server and user without regard to case. Password and version do not take part, so
    /// settings read back from a connection (which carry no version) find it.
    bool operator==(const CSDEConnectionInfo& other) const;
    bool operator!=(const CSDEConnectionInfo& other) const { return !(*this == other); }

    /// Writes or reads the settings: a version (1), then server, instance, database, user and
    /// version. The password is never written; a record read back has none, and the
    /// connection asks the credential cache or the user for it.
    void Serialize(CArchive& ar);

private:
    CString m_strServer;
    CString m_strInstance;
    CString m_strDatabase;
    CString m_strUser;
    CString m_strPassword;
    CString m_strVersion;
};
