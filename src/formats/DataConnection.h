// Shared MapObjects data connections: one to a folder of files, or to an ArcSDE server.
#pragma once

#include "platform/com/DispatchDriver.h"
#include "platform/mfc/String.h"

class CSDEConnectionInfo;

/// Holder of one "MapObjects2.DataConnection" object and of the number of its users.
/// The pool (CDataMgr) hands connections out; a holder that is not the pool creates the
/// object itself (Create) and sets its database.
///
/// Members of the MapObjects object called by DISPID: 2 Database, 3 Server, 4 User,
/// 5 Password (texts), 8 ConnectError (integer), 11 Connect, 12 Disconnect.
class CDataConnection : public COleDispatchDriver
{
public:
    /// No object, count 0.
    CDataConnection() = default;
    /// Shares the other's object (with a COM reference of its own) and copies its count.
    CDataConnection(const CDataConnection& other);
    CDataConnection& operator=(const CDataConnection& other);
    /// Releases the object; does not disconnect it.
    ~CDataConnection() override;

    /// Creates the object from "MapObjects2.DataConnection"; non-zero when one was created.
    int Create();
    /// Connects the object; non-zero on success (0 without an object).
    virtual int Connect();
    /// Disconnects the object (nothing without one).
    virtual void Disconnect();

    /// Adds one user: one COM reference on the object and one to the count. Returns the new count.
    unsigned AddConnection();
    /// Gives back one user (the caller holds one): one COM reference and one from the count;
    /// the last one disconnects. Returns the count left.
    unsigned DropConnection();
    /// The number of users.
    unsigned GetRefCount() const { return m_nRefCount; }

    /// The "Database" property: a folder, or the instance and database items of ArcSDE.
    CString GetDatabase() const;
    void SetDatabase(const char* database);
    CString GetServer() const;
    void SetServer(const char* server);
    CString GetUser() const;
    void SetUser(const char* user);
    CString GetPassword() const;
    void SetPassword(const char* password);
    /// ArcSDE instance and database as values of their own: the server takes these, never
    /// items parsed out of the Database text.
    CString GetInstance() const;
    void SetInstance(const char* instance);
    CString GetDatabaseName() const;
    void SetDatabaseName(const char* database);
    /// The error code of the last connect (MapObjects' ConnectionErrorConstants).
    long GetConnectError() const;

private:
    CString GetText(DISPID dispid) const;
    void SetText(DISPID dispid, const char* text);

    unsigned m_nRefCount = 0;
};

/// A connection to an ArcSDE server. The pool tells it from a folder connection by its type.
class CSDEDataConnection : public CDataConnection
{
public:
    CSDEDataConnection() = default;
    CSDEDataConnection(const CSDEDataConnection&) = default;
    CSDEDataConnection& operator=(const CSDEDataConnection&) = default;

    /// Writes settings into a connection: server, the database property ("instance=%s;" and,
    /// when a database is named, "database=%s;"), user and password. Instance and database
    /// also go in as values of their own, which is what the server reads: a ";" in a setting
    /// cannot add items. Nothing for null.
    static void SetConnectionInfo(const CSDEConnectionInfo* settings, CDataConnection& connection);
    void SetConnectionInfo(const CSDEConnectionInfo* settings) { SetConnectionInfo(settings, *this); }
    /// The settings a connection holds (server, instance, database, user, password); version
    /// and display name stay as a new record has them. The caller owns the result.
    [[nodiscard]] static CSDEConnectionInfo* GetConnectionInfo(const CDataConnection& connection);
    [[nodiscard]] CSDEConnectionInfo* GetConnectionInfo() const { return GetConnectionInfo(*this); }
    /// The settings in the form ArcObjects takes: version "sde.DEFAULT" when none is set, and
    /// server and instance without a driver prefix (the text after the first ":"). The caller
    /// owns the result.
    [[nodiscard]] CSDEConnectionInfo* GetConnectionInfoArcObjects() const;
};

/// The value of one item of a connection text: given the pattern "instance=%s;" and the
/// placeholder "%s", the text after "instance=" up to the next ";" (or to the end). Empty when
/// the pattern has no placeholder or the source lacks the item.
CString GetConnectionValue(const char* source, const char* pattern, const char* placeholder);
