/*
 * Keeps a list of open data connections and hands the same one to callers that ask for the same
 * folder or equal ArcSDE settings. Connect searches the list first and otherwise creates,
 * connects, appends and counts a new connection; Disconnect gives a reference back and deletes the
 * connection at zero. Calls on the automation objects run inside Guarded, which turns their
 * exceptions into a false result. The function that connects to ArcSDE is process-wide and can be
 * replaced.
 */
#include "formats/DataMgr.h"

#include "formats/SDEConnecter.h"
#include "platform/mfc/Exception.h"
#include "siblings/entivel/SDEConnectionInfo.h"

#include <filesystem>
#include <memory>
#include <new>

namespace fs = std::filesystem;

IMPLEMENT_DYNCREATE(CDataMgr, CCmdTarget)

namespace {

bool PlainSDEConnect(const CSDEConnectionInfo& settings, CSDEDataConnection& connection, CSheetAccessException* error)
{
    return ConnectSDEDataConnection(settings, connection, error);
}

SDEConnectFunction& Connecter()
{
    // A static inside the function is built on first use, so a call made during start-up from
    // another source file still finds it set.
    static SDEConnectFunction connecter = PlainSDEConnect;
    return connecter;
}

} // namespace

// Two folder texts name one folder when the file system says so; texts of folders that do not
// exist are compared in their absolute, normalised form.
bool CDataMgr::IsSameFolder(const CString& a, const CString& b)
{
    std::error_code ec;
    const fs::path pa(a.str()), pb(b.str());
    if (fs::exists(pa, ec) && fs::exists(pb, ec))
    {
        // Compares what the paths lead to, so different spellings and links to one folder match.
        // If the check itself fails, the comparison below decides.
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec)
            return same;
    }
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
    // A path that could not be resolved comes back empty; without the first test two failures
    // would count as the same folder.
    return !ca.empty() && ca == cb;
}

namespace {

// Runs a call on a MapObjects object; an automation failure counts as a failed call.
template <class F>
bool Guarded(F&& call)
{
    try
    {
        return call();
    }
    catch (CException* e)
    {
        e->Delete();
        return false;
    }
}

} // namespace

CDataMgr::CDataMgr()
{
    m_pConnections = new (std::nothrow) CDataConnectionList;
    if (!m_pConnections)
        AfxThrowMemoryException();
}

CDataMgr::~CDataMgr()
{
    // Must come before the delete: the list holds plain pointers and would not delete the
    // connections itself.
    ClearConnections();
    delete m_pConnections;
}

void CDataMgr::CorrectPath(CString& path)
{
    // "data/" becomes "data", while "data//" becomes "data/", since one call removes one
    // separator.
    const int length = path.GetLength();
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/'))
        path = path.Left(length - 1);
}

SDEConnectFunction CDataMgr::SetSDEConnecter(SDEConnectFunction connecter)
{
    SDEConnectFunction previous = std::move(Connecter());
    // A null function brings back PlainSDEConnect, so the stored function is never empty and
    // Connect can call it without a test.
    Connecter() = connecter ? std::move(connecter) : SDEConnectFunction(PlainSDEConnect);
    return previous;
}

CDataConnection* CDataMgr::FindConnect(const char* path)
{
    for (POSITION pos = m_pConnections->GetHeadPosition(); pos;)
    {
        CDataConnection* connection = m_pConnections->GetNext(pos);
        // The database text of an ArcSDE connection is its instance item, never a folder.
        if (dynamic_cast<CSDEDataConnection*>(connection))
            continue;
        CString database;
        // A connection whose database cannot be read is passed over and the search goes on with
        // the next one.
        if (Guarded([&] { database = connection->GetDatabase(); return true; }) && IsSameFolder(database, path))
            return connection;
    }
    return nullptr;
}

CSDEDataConnection* CDataMgr::FindConnect(const CSDEConnectionInfo& settings)
{
    for (POSITION pos = m_pConnections->GetHeadPosition(); pos;)
    {
        auto* connection = dynamic_cast<CSDEDataConnection*>(m_pConnections->GetNext(pos));
        if (!connection)
            continue;
        // GetConnectionInfo builds a new record for each connection and the caller owns it; held
        // frees it at the end of each turn. It stays null when the read throws, and the connection
        // is then skipped.
        std::unique_ptr<CSDEConnectionInfo> held;
        Guarded([&] { held.reset(connection->GetConnectionInfo()); return true; });
        if (held && *held == settings)
            return connection;
    }
    return nullptr;
}

CDataConnection* CDataMgr::Connect(const char* folder)
{
    CString path(folder);
    CorrectPath(path);
    if (CDataConnection* pooled = FindConnect(path))
    {
        pooled->AddConnection();
        return pooled;
    }
    auto connection = std::make_unique<CDataConnection>();
    if (!connection->Create())
        return nullptr;
    const bool connected = Guarded([&] {
        connection->SetDatabase(path);
        if (connection->Connect())
            return true;
        // The reason is not reported: the caller tells the user what could not be opened.
        connection->GetConnectError();
        return false;
    });
    // The unique_ptr still owns the connection here, so a failed one is deleted and never reaches
    // the list.
    if (!connected)
        return nullptr;
    // The list takes the pointer while the unique_ptr still owns it; release comes last and leaves
    // the pool as owner. The count goes from 0 to 1 for this caller.
    m_pConnections->AddTail(connection.get());
    connection->AddConnection();
    return connection.release();
}

CSDEDataConnection* CDataMgr::Connect(const CSDEConnectionInfo* settings, CSheetAccessException* error)
{
    if (!settings)
        return nullptr;
    if (CSDEDataConnection* pooled = FindConnect(*settings))
    {
        pooled->AddConnection();
        return pooled;
    }
    auto connection = std::make_unique<CSDEDataConnection>();
    if (!connection->Create())
        return nullptr;
    // The connecter may ask for a password; meanwhile the new connection is not in the pool.
    const SDEConnectFunction connecter = Connecter();
    if (!Guarded([&] { return connecter(*settings, *connection, error); }))
        return nullptr;
    m_pConnections->AddTail(connection.get());
    connection->AddConnection();
    return connection.release();
}

unsigned CDataMgr::DisconnectPtr(CDataConnection* connection)
{
    if (!connection)
        return 0;
    // The count falls before the object is disconnected, so the number read next is right even
    // when the disconnect throws.
    Guarded([&] { connection->DropConnection(); return true; });
    const unsigned left = connection->GetRefCount();
    // A connection nobody holds is disconnected: it must never be found again.
    if (left == 0)
        RemoveConnection(connection);
    return left;
}

unsigned CDataMgr::Disconnect(CDataConnection*& connection)
{
    if (!connection)
        return 0;
    const unsigned left = DisconnectPtr(connection);
    if (left != 0)
        return left;
    RemoveConnection(connection);
    delete connection;
    connection = nullptr;
    return 0;
}

unsigned CDataMgr::Disconnect(CSDEDataConnection*& connection)
{
    // A derived pointer cannot bind to a reference to a base pointer, so the call works on a copy
    // and the null it leaves after deletion is carried back.
    CDataConnection* base = connection;
    const unsigned left = Disconnect(base);
    if (!base)
        connection = nullptr;
    return left;
}

bool CDataMgr::RemoveConnection(CDataConnection* connection)
{
    POSITION pos = m_pConnections->Find(connection);
    if (!pos)
        return false;
    m_pConnections->RemoveAt(pos);
    return true;
}

void CDataMgr::ClearConnections()
{
    while (!m_pConnections->IsEmpty())
    {
        // Each connection leaves the list before its references are given back, so the loop ends
        // even if a disconnect throws; the unique_ptr deletes it either way.
        std::unique_ptr<CDataConnection> connection(m_pConnections->RemoveHead());
        Guarded([&] {
            while (connection->GetRefCount() != 0)
                connection->DropConnection();
            return true;
        });
    }
}

CDataMgr& dataMgr()
{
    // Destruction at exit runs ClearConnections, so connections still pooled then are disconnected
    // at that point.
    static CDataMgr pool;
    return pool;
}
