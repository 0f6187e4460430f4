// The database behind the access manager's store: a SQLite file for the clients of one machine, or
// a PostgreSQL server that the clients of many machines share. Private to the access manager.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/// A failure of the store: the message says what the database answered.
class COVNAStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Another client changed the store while a transaction begun with BeginOptimistic read it: the
/// transaction was rolled back and is to be run again.
class COVNAStoreConflict : public COVNAStoreError
{
public:
    using COVNAStoreError::COVNAStoreError;
};

/// One statement of the store. Values are always bound by their number (?1, ?2 ... in the text),
/// never spliced into it. Step runs the statement on the first call.
///
/// On a server, statements of a transaction travel together where they can: a statement that
/// only writes (no RETURNING) goes with the next one that reads, or with the commit, and Send
/// lets a read go with whatever is sent next, so that a decision costs as few round trips as
/// possible. An error of a statement that travelled with others comes from the call that sent
/// them; the transaction is then lost as a whole.
class COVNAStoreStatement
{
public:
    virtual ~COVNAStoreStatement() = default;
    virtual void BindInt(int index, long long value) = 0;
    virtual void BindText(int index, const std::string& value) = 0;
    /// Sends the statement with the next one that must be answered (the bound values are final);
    /// its rows are read with Step as usual. Does nothing on a store in this process.
    virtual void Send() {}
    /// True while a row is there.
    virtual bool Step() = 0;
    virtual long long Int(int column) = 0;
    virtual std::string Text(int column) = 0;
};

/// The database of the store: the tables clients, connections, asks and notices (the same
/// columns in both kinds), transactions that serialise every decision of every client, who is
/// still alive, and whether another client changed anything.
class COVNAStoreDatabase
{
public:
    virtual ~COVNAStoreDatabase() = default;

    /// Where the store lies, fit for messages (never a password).
    virtual std::string Describe() const = 0;
    virtual std::unique_ptr<COVNAStoreStatement> Prepare(const char* sql) = 0;
    /// Starts a transaction that holds the store's write lock until Commit or Rollback, so that a
    /// check and the grant it decides cannot be split by another client.
    virtual void Begin() = 0;
    /// Starts a transaction whose reads need not wait for the store's write lock: the lock is
    /// taken with the first write, and that write or the commit throws COVNAStoreConflict when
    /// another client committed a change since the transaction's first read. A transaction that
    /// writes nothing takes no lock at all. A store that cannot read without the lock begins as
    /// Begin does.
    virtual void BeginOptimistic() { Begin(); }
    /// True when BeginOptimistic reads without the lock; else a refusal is cheaper decided
    /// from committed state before the transaction.
    virtual bool ReadsWithoutLock() const { return false; }
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    /// Adds this process as a client (inside a transaction); returns its id.
    virtual long long AddClient(const std::string& user, const std::string& machine) = 0;
    /// Shows that the client is alive.
    virtual void Heartbeat(long long client) = 0;
    /// The clients other than self that have ended (inside a transaction).
    virtual std::vector<long long> EndedClients(long long self, long long leaseSeconds) = 0;
    /// True when another client changed the store since the last call (cheap: no round trip
    /// to a server when nothing came). A server wakes only the clients that the change may
    /// concern: those with a notice, those whose record went, and those that wait on the layer
    /// that was let go of.
    virtual bool HasNews() = 0;
    /// True when every piece of news that the last HasNews found was addressed to this client by
    /// the change that made it (a notice for it, a change on a layer where it waits), so that
    /// the client need not look whether it concerns it. False on a store that cannot tell.
    virtual bool NewsIsAddressed() const { return false; }
    /// A descriptor that becomes readable when news may have come (a server's socket), for the
    /// message pump to watch; -1 when the store has none, and is then looked at on a timer.
    virtual int NewsHandle() const { return -1; }
    /// True when the database can no longer be reached through this handle: the client's
    /// grants have ended with its session.
    virtual bool Broken() const = 0;
    /// A number that moves whenever this handle may have changed the store: what it read
    /// before is still true (inside a transaction) while the number stays.
    virtual long long WriteCount() const = 0;
};

/// True for a store location that names a PostgreSQL server (postgresql:// or postgres://).
bool IsNAPostgresLocation(const std::string& location);

/// Opens (and creates) the store in a SQLite file; a file reached through a symbolic link is
/// refused.
std::unique_ptr<COVNAStoreDatabase> OpenNASqliteStore(const std::string& file, unsigned busyTimeoutMilliseconds);

/// Connects to the store on a PostgreSQL server and creates its schema on first use. The schema
/// is the first one of the session's search path when the connection string sets one (options
/// -csearch_path=NAME), else "lithoscape_access". A connection string that holds a password is
/// refused: the password comes from the PostgreSQL password file or the environment. The server
/// ends the session of a transaction left idle for leaseSeconds (its client was stopped): it may
/// delay the others no longer than that.
std::unique_ptr<COVNAStoreDatabase> OpenNAPostgresStore(const std::string& connection,
                                                        unsigned busyTimeoutMilliseconds,
                                                        unsigned leaseSeconds = 120);

/// The connection string in a form fit for messages: host, port, database, user, never a
/// password.
std::string DescribeNAPostgresLocation(const std::string& connection);
