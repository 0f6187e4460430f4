// The process-wide pool of shared, reference-counted MapObjects data connections.
#pragma once

#include "formats/DataConnection.h"
#include "platform/com/CmdTarget.h"
#include "platform/mfc/Collections.h"

#include <functional>

class CSDEConnectionInfo;
class CSheetAccessException;

/// The pooled connections in the order in which they were first connected (block size 10).
class CDataConnectionList : public CTypedPtrList<CPtrList, CDataConnection*>
{
public:
    CDataConnectionList() : CTypedPtrList<CPtrList, CDataConnection*>(10) {}
};

/// Connects a new ArcSDE connection with settings: writes them into the connection,
/// supplies user name and password, and reports a failure in error (may be null) or to the
/// user. True when the connection is connected.
using SDEConnectFunction =
    std::function<bool(const CSDEConnectionInfo& settings, CSDEDataConnection& connection, CSheetAccessException* error)>;

/// The pool: a folder connection is shared by every caller that asks for the same folder, an
/// ArcSDE connection by every caller that asks with equal settings. The pool owns every
/// connection in its list; a caller holds one reference per Connect and gives it back with
/// Disconnect, never deleting a pooled connection itself. A connection whose count reached 0
/// has left the pool and is never handed out again.
class CDataMgr : public CCmdTarget
{
    DECLARE_DYNCREATE(CDataMgr)
public:
    /// An empty pool.
    CDataMgr();
    /// Releases every pooled connection (as ClearConnections).
    ~CDataMgr() override;

    /// The shared connection of a folder (CorrectPath applied), with one more reference; a new
    /// one joins the pool with a count of 1. Null when the MapObjects object cannot be made
    /// or does not connect (nothing joins the pool then).
    CDataConnection* Connect(const char* folder);
    /// The shared ArcSDE connection of settings, with one more reference; a new one is
    /// connected by the ArcSDE connecter (SetSDEConnecter) and joins the pool with a count of
    /// 1. Null for null settings or when the connection fails (the reason is in error, when
    /// given, or was shown).
    CSDEDataConnection* Connect(const CSDEConnectionInfo* settings, CSheetAccessException* error);
    /// Gives back one reference. With references left, returns their number and changes
    /// nothing else; at 0 the connection leaves the pool and is deleted, and connection
    /// becomes null. A null pointer gives 0.
    unsigned Disconnect(CDataConnection*& connection);
    unsigned Disconnect(CSDEDataConnection*& connection);
    /// Gives back one reference (DropConnection) and returns the count left; 0 for null. A
    /// connection whose count reached 0 leaves the pool at once; the caller deletes it.
    unsigned DisconnectPtr(CDataConnection* connection);
    /// Takes a connection out of the pool without deleting it; false when it is not pooled.
    bool RemoveConnection(CDataConnection* connection);
    /// Gives back every reference of every pooled connection and deletes them; the pool stays
    /// usable.
    void ClearConnections();
    /// The number of pooled connections.
    int GetCount() const { return static_cast<int>(m_pConnections->GetCount()); }

    /// Removes one trailing "\" or "/"; any other text, the empty one too, stays.
    static void CorrectPath(CString& path);
    /// Whether two folder texts name one folder, as the pool matches folders: the file system
    /// decides (letter case included); folders that do not exist compare in absolute form.
    static bool IsSameFolder(const CString& a, const CString& b);

    /// Installs the function that connects new ArcSDE connections (null: the ArcSDE
    /// connecter, which takes credentials from the settings, the process's cache or the user).
    /// Returns the one installed before.
    static SDEConnectFunction SetSDEConnecter(SDEConnectFunction connecter);

private:
    CDataConnection* FindConnect(const char* path);
    CSDEDataConnection* FindConnect(const CSDEConnectionInfo& settings);

    CDataConnectionList* m_pConnections;
};

/// The process's pool, made on first use and destroyed at exit.
CDataMgr& dataMgr();
