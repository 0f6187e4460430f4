// CDatabase, CRecordset and CDBException on SQLite, with values that travel inside statement
// texts as opaque markers and are bound when the statement is prepared.
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// A failure of the database: the engine's result code and its message.
class CDBException : public CException
{
    DECLARE_DYNAMIC(CDBException)
public:
    explicit CDBException(int retCode = 0, const char* error = nullptr) : m_nRetCode(retCode), m_strError(error) {}

    BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
    using CException::GetErrorMessage;

    /// The engine's result code (SQLite numbering); -1 for failures found before the engine.
    int m_nRetCode;
    /// The message, naming the operation.
    CString m_strError;
    CString m_strStateNativeOrigin;
};

[[noreturn]] void AfxThrowDBException(int retCode, const char* error);

/// Values inside statement texts. A value is written into a statement as a marker: an escape
/// character, a kind letter, the value's bytes in hexadecimal and a closing escape character.
/// Markers hold no quote, blank or keyword, so text operations on a statement cannot change
/// them, and a marker can only ever stand for one bound value: the statement's shape is the
/// text around the markers.
namespace SqlMarker {
/// The marker of a text value. When bound, a text that is a plain decimal integer or number
/// (no leading zeros, no sign other than '-') is bound as a number, anything else as text.
std::string Value(std::string_view text);
/// The marker of SQL NULL.
std::string Null();
/// True when the text holds at least one marker start character.
bool HasMarker(std::string_view text);
/// Replaces every marker by '?' and appends its value to values (nullopt for NULL); a marker
/// written between single quotes loses the quotes. False (and the reason) for a broken marker.
struct Bound
{
    std::string sql;
    std::vector<std::optional<std::string>> values;
};
bool Expand(std::string_view text, Bound& out, std::string& reason);
/// Reads one marker at the start of text; its length in length. False when none is there.
bool Read(std::string_view text, size_t& length, std::optional<std::string>& value);
} // namespace SqlMarker

/// A connection to one SQLite database file.
class CDatabase : public CObject
{
    DECLARE_DYNAMIC(CDatabase)
public:
    enum DbOpenOptions
    {
        openExclusive = 0x0002,
        openReadOnly = 0x0004,
        useCursorLib = 0x0008,
        noOdbcDialog = 0x0010,
        forceOdbcDialog = 0x0020,
    };

    CDatabase();
    ~CDatabase() override;
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    /// Opens the database named by connect: a file path, or "DATABASE=<path>;..." pieces.
    /// With openReadOnly the file is opened read-only (temporary objects can still be made).
    /// Throws CDBException* when the file cannot be opened; a missing file is not created.
    virtual BOOL OpenEx(const char* connect, DWORD options = 0);
    /// MFC's older form: dsn is the file path; readOnly as openReadOnly.
    virtual BOOL Open(const char* dsn, BOOL exclusive = FALSE, BOOL readOnly = FALSE,
                      const char* connect = "", BOOL useCursorLibrary = TRUE);
    virtual void Close();
    BOOL IsOpen() const { return m_db != nullptr; }
    BOOL CanUpdate() const { return IsOpen() && !m_bReadOnly; }
    /// The path of the open file; empty when closed.
    const CString& GetDatabaseName() const { return m_strName; }
    CString GetConnect() const { return "DATABASE=" + m_strName + ";"; }

    /// Runs a statement that returns no rows (markers are bound). Throws CDBException*.
    void ExecuteSQL(const char* sql);

    /// The engine's connection, for the recordsets and the data sibling; null when closed.
    sqlite3* GetSqliteHandle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    CString m_strName;
    bool m_bReadOnly = false;
};

class CRecordset;

/// The exchange between a recordset's current row and its bound members.
class CFieldExchange
{
public:
    enum Operation
    {
        Name,  ///< the recordset asks for the bound column names
        Fetch, ///< the members receive the current row
    };
    CFieldExchange(Operation op, CRecordset* rs) : m_nOperation(op), m_prs(rs) {}

    Operation m_nOperation;
    CRecordset* m_prs;
    std::vector<std::string> m_names;
};

/// Binds a text member to a column (the column's text form; empty for NULL).
void RFX_Text(CFieldExchange* pFX, const char* column, CString& value);
/// Binds an integer member to a column (0 for NULL).
void RFX_Long(CFieldExchange* pFX, const char* column, long& value);
/// Binds a real member to a column (0.0 for NULL).
void RFX_Double(CFieldExchange* pFX, const char* column, double& value);

/// The rows of one statement, read forward.
class CRecordset : public CObject
{
    DECLARE_DYNAMIC(CRecordset)
public:
    enum OpenType
    {
        dynaset = 0,
        snapshot = 1,
        forwardOnly = 2,
        dynamic = 3,
    };
    enum OpenOptions
    {
        none = 0x0,
        readOnly = 0x0004,
        appendOnly = 0x0008,
        executeDirect = 0x2000,
    };
    static constexpr UINT AFX_DB_USE_DEFAULT_TYPE = 0xFFFFFFFF;

    /// db: the connection, not owned.
    explicit CRecordset(CDatabase* db = nullptr);
    ~CRecordset() override;
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    /// Prepares and runs sql (or the default statement, with m_strFilter as its WHERE and
    /// m_strSort as its ORDER BY) and moves to the first row. Markers are bound. Throws
    /// CDBException* when the statement cannot be prepared or run; nothing stays open then.
    virtual BOOL Open(UINT openType = AFX_DB_USE_DEFAULT_TYPE, const char* sql = nullptr, DWORD options = none);
    virtual void Close();
    /// Runs the statement again (with the current filter) from the first row.
    virtual BOOL Requery();

    BOOL IsOpen() const { return m_stmt != nullptr; }
    BOOL IsEOF() const { return m_bEOF; }
    BOOL IsBOF() const { return m_bBOF; }
    /// Moves to the next row. Throws CDBException* on a read failure.
    void MoveNext();
    /// Runs the statement again from its first row.
    void MoveFirst() { Requery(); }

    short GetODBCFieldCount() const;
    CString GetFieldName(short index) const;
    /// The current row's column as text (empty for NULL). Throws CDBException* for a column
    /// that does not exist or when there is no current row.
    void GetFieldValue(short index, CString& value) const;
    void GetFieldValue(const char* name, CString& value) const;
    /// field null: whether any column of the current row is NULL; otherwise the column whose
    /// bound member field is (false when field is not bound).
    BOOL IsFieldNull(const void* field = nullptr) const;
    BOOL IsFieldNullByIndex(short index) const;

    /// The statement that Open ran.
    const CString& GetSQL() const { return m_strSQL; }

    /// The statement (or table name) that Open runs without sql.
    virtual CString GetDefaultSQL() { return CString(); }
    /// Binds members to columns; the base binds nothing.
    virtual void DoFieldExchange(CFieldExchange* pFX) {}

    CDatabase* m_pDatabase;
    CString m_strFilter;
    CString m_strSort;
    UINT m_nDefaultType = snapshot;

private:
    friend void RFX_Text(CFieldExchange*, const char*, CString&);
    friend void RFX_Long(CFieldExchange*, const char*, long&);
    friend void RFX_Double(CFieldExchange*, const char*, double&);
    std::string BuildStatement(const char* sql);
    void Step();
    int ColumnIndex(const char* name) const;

    sqlite3_stmt* m_stmt = nullptr;
    CString m_strSQL;
    CString m_strOpenSQL;
    bool m_bEOF = true;
    bool m_bBOF = true;
    std::vector<std::pair<const void*, int>> m_bound;
    bool m_bHasBindings = false;
};
