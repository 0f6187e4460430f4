/*
 * Puts MFC's database and recordset classes on SQLite. Statement text takes one path: Prepare has
 * SqlMarker::Expand turn value markers into '?' placeholders, lets SQLite compile the result and
 * binds the decoded values before a row is read. CDatabase owns the connection; a recordset
 * borrows it through a pointer and owns its compiled statement. Open builds the text and steps to
 * the first row, MoveNext steps on, and each arriving row is copied into bound members through
 * DoFieldExchange and the RFX functions. Database failures are thrown as heap-allocated
 * CDBException pointers.
 */
#include "platform/mfc/Database.h"

#include "platform/ScopeGuard.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

IMPLEMENT_DYNAMIC(CDBException, CException)
IMPLEMENT_DYNAMIC(CDatabase, CObject)
IMPLEMENT_DYNAMIC(CRecordset, CObject)

namespace {

// Opens and closes a marker. Value writes its bytes as hex digits, so a 0x1B byte inside a value
// becomes the characters 1B and cannot end the marker early.
constexpr char kEsc = '\x1b';

BOOL CopyErrorText(const CString& text, char* buffer, UINT maxChars, UINT* helpContext)
{
    if (helpContext)
        *helpContext = 0;
    if (!buffer || maxChars == 0)
        return FALSE;
    // One character is kept for the terminator, so a six-letter text with maxChars 4 keeps three
    // letters.
    const size_t n = std::min<size_t>(text.GetLength(), maxChars - 1);
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = '\0';
    return text.GetLength() > 0;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A plain decimal integer or number, as a user types it: bound as a number so that it
// compares with computed columns as a number.
bool IsPlainInteger(const std::string& s)
{
    size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    // At most 18 digits pass, which keeps std::stoll in BindAll from overflowing: the largest
    // 64-bit value has 19. A longer run of digits fails IsPlainReal too, having no dot, and is
    // bound as text.
    if (i >= s.size() || s.size() - i > 18)
        return false;
    // Keeps "007" as text, since binding it as 7 would lose the zeros; a lone "0" is still a
    // number.
    if (s[i] == '0' && s.size() - i > 1)
        return false;
    for (size_t k = i; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k])))
            return false;
    return true;
}

bool IsPlainReal(const std::string& s)
{
    size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    size_t digits = 0, dots = 0;
    for (size_t k = i; k < s.size(); ++k) {
        if (std::isdigit(static_cast<unsigned char>(s[k])))
            ++digits;
        else if (s[k] == '.')
            ++dots;
        else
            return false;
    }
    if (digits == 0 || dots != 1)
        return false;
    // "0.5" and ".5" but not "00.5".
    return !(s[i] == '0' && i + 1 < s.size() && s[i + 1] != '.');
}

[[noreturn]] void ThrowEngine(sqlite3* db, const std::string& operation)
{
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    const std::string text = operation + ": " + (db ? sqlite3_errmsg(db) : "no database");
    AfxThrowDBException(code, text.c_str());
}

void BindAll(sqlite3* db, sqlite3_stmt* stmt, const SqlMarker::Bound& bound)
{
    for (size_t i = 0; i < bound.values.size(); ++i) {
        const int slot = static_cast<int>(i + 1);
        const auto& value = bound.values[i];
        // The order of tests decides the type of the bound value: "12" goes in as an integer,
        // "1.5" as a double, "12a" and the empty text as text. SQLITE_TRANSIENT makes SQLite copy
        // the text, because the strings belong to Prepare's local Bound and are gone when the
        // statement runs.
        int rc;
        if (!value)
            rc = sqlite3_bind_null(stmt, slot);
        else if (IsPlainInteger(*value))
            rc = sqlite3_bind_int64(stmt, slot, std::stoll(*value));
        else if (IsPlainReal(*value))
            rc = sqlite3_bind_double(stmt, slot, std::strtod(value->c_str(), nullptr));
        else
            rc = sqlite3_bind_text(stmt, slot, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            ThrowEngine(db, "binding a value");
        }
    }
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& text)
{
    SqlMarker::Bound bound;
    std::string reason;
    if (!SqlMarker::Expand(text, bound, reason))
        AfxThrowDBException(-1, reason.c_str());
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // A text of blanks or comments alone compiles without error to a null statement, which is why
    // stmt is tested separately.
    if (sqlite3_prepare_v2(db, bound.sql.c_str(), static_cast<int>(bound.sql.size()), &stmt, &tail) != SQLITE_OK)
        ThrowEngine(db, "preparing the statement");
    if (!stmt)
        AfxThrowDBException(-1, "preparing the statement: the text holds no statement");
    // One statement per text: anything but blanks and a closing ';' after it is refused.
    for (const char* p = tail; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
            sqlite3_finalize(stmt);
            AfxThrowDBException(-1, "preparing the statement: the text holds more than one statement");
        }
    // Each placeholder must have come from a marker. A hand-written '?' beside one marker gives 2
    // parameters for 1 value; a marker inside a longer literal such as '%...%' leaves its '?' as
    // plain text, giving 0 parameters for 1 value. Both are refused.
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != bound.values.size()) {
        sqlite3_finalize(stmt);
        AfxThrowDBException(-1, "preparing the statement: parameters other than value markers are not accepted");
    }
    BindAll(db, stmt, bound);
    return stmt;
}

} // namespace

// --- CDBException -------------------------------------------------------------------------

BOOL CDBException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    return CopyErrorText(m_strError, buffer, maxChars, helpContext);
}

void AfxThrowDBException(int retCode, const char* error)
{
    throw new CDBException(retCode, error);
}

// --- Markers ------------------------------------------------------------------------------

namespace SqlMarker {

std::string Value(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2 + 3);
    out += kEsc;
    out += 'v';
    // Unsigned, because bytes above 0x7F could otherwise give negative table indexes. "A1" becomes
    // 4131 between the kind letter and the closing escape.
    for (unsigned char c : text) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    out += kEsc;
    return out;
}

std::string Null()
{
    return std::string{kEsc, 'n', kEsc};
}

bool HasMarker(std::string_view text)
{
    return text.find(kEsc) != std::string_view::npos;
}

bool Read(std::string_view text, size_t& length, std::optional<std::string>& value)
{
    if (text.size() < 3 || text[0] != kEsc)
        return false;
    const size_t end = text.find(kEsc, 1);
    if (end == std::string_view::npos)
        return false;
    const char kind = text[1];
    // Two escapes in a row put end at 1, and end - 2 wraps to a huge count; substr clamps it, and
    // the tests below refuse the marker because kind is then the escape itself.
    const std::string_view body = text.substr(2, end - 2);
    if (kind == 'n' && body.empty()) {
        value.reset();
    } else if (kind == 'v' && body.size() % 2 == 0) {
        std::string bytes;
        bytes.reserve(body.size() / 2);
        // Each pair of digits is one byte: 4 and 1 give 4 * 16 + 1 = 65, the letter A. An empty
        // body is valid and yields an empty text, which is distinct from NULL.
        for (size_t i = 0; i < body.size(); i += 2) {
            const int hi = HexDigitValue(body[i]), lo = HexDigitValue(body[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            bytes += static_cast<char>(hi * 16 + lo);
        }
        value = std::move(bytes);
    } else {
        return false;
    }
    length = end + 1;
    return true;
}

// Copies ordinary characters through and keeps the values in the order of their placeholders,
// since BindAll matches them by position. On failure out is left partly filled.
bool Expand(std::string_view text, Bound& out, std::string& reason)
{
    out.sql.clear();
    out.values.clear();
    out.sql.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != kEsc) {
            out.sql += text[i++];
            continue;
        }
        size_t length = 0;
        std::optional<std::string> value;
        if (!Read(text.substr(i), length, value)) {
            reason = "the statement holds a broken value marker";
            return false;
        }
        // A marker that a caller wrapped in single quotes is still one value.
        const bool quoted = !out.sql.empty() && out.sql.back() == '\'' && i + length < text.size() &&
                            text[i + length] == '\'';
        // The opening quote was already copied to out.sql and is taken back; counting one more
        // character skips the closing one. Thus name='<marker>' becomes name=?.
        if (quoted) {
            out.sql.pop_back();
            ++length;
        }
        out.sql += '?';
        out.values.push_back(std::move(value));
        i += length;
    }
    return true;
}

} // namespace SqlMarker

// --- CDatabase ----------------------------------------------------------------------------

CDatabase::CDatabase() = default;

CDatabase::~CDatabase()
{
    Close();
}

BOOL CDatabase::OpenEx(const char* connect, DWORD options)
{
    // The old connection goes first, so a failed call leaves the object closed rather than on the
    // previous database.
    Close();
    std::string path = connect ? connect : "";
    // "DATABASE=<path>;..." names the file among other pieces.
    const auto key = path.find("DATABASE=");
    if (key != std::string::npos) {
        // Skips the 9 characters of "DATABASE=". In "DATABASE=/a/b.db;X=1" start is 9 and end is
        // 16, giving "/a/b.db"; without a ';' the rest of the string is taken. A string without
        // the key is used whole as the path.
        const auto start = key + 9;
        const auto end = path.find(';', start);
        path = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (path.empty())
        AfxThrowDBException(-1, "opening the database: no database file is named");
    const bool readOnly = (options & openReadOnly) != 0;
    sqlite3* db = nullptr;
    // Neither mode includes SQLITE_OPEN_CREATE, so a missing file is an error and no empty
    // database appears.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
    // Paths are plain paths, never URIs: a name starting with "file:" is made relative.
    const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
    // SQLite usually hands back a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close.
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string text = "opening the database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        const int code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
        sqlite3_close(db);
        AfxThrowDBException(code, text.c_str());
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    // Reading the schema proves the file is a database.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string text = "opening the database " + path + ": " + sqlite3_errmsg(db);
        const int code = sqlite3_errcode(db);
        sqlite3_close(db);
        AfxThrowDBException(code, text.c_str());
    }
    m_db = db;
    m_strName = path.c_str();
    m_bReadOnly = readOnly;
    return TRUE;
}

BOOL CDatabase::Open(const char* dsn, BOOL exclusive, BOOL readOnly, const char* connect, BOOL useCursorLibrary)
{
    return OpenEx(dsn, (readOnly ? openReadOnly : 0) | (exclusive ? openExclusive : 0));
}

void CDatabase::Close()
{
    if (m_db) {
        // The v2 close lets SQLite keep the connection alive until its last statement is
        // finalized, so recordsets still open on it can finalize theirs later.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_strName.Empty();
}

void CDatabase::ExecuteSQL(const char* sql)
{
    if (!m_db)
        AfxThrowDBException(-1, "running a statement: the database is not open");
    sqlite3_stmt* stmt = Prepare(m_db, sql ? sql : "");
    int rc;
    // Runs to completion and discards any rows, since a statement may do part of its work on later
    // steps.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        ThrowEngine(m_db, "running a statement");
}

// --- Field exchange -----------------------------------------------------------------------

namespace {

// In a Name pass only the column is noted and the members stay untouched. Reading is passed in as
// a lambda because Exchange is not a friend of CRecordset, whereas the RFX functions are.
template <class F>
void Exchange(CFieldExchange* pFX, const char* column, const void* member, F&& read)
{
    if (pFX->m_nOperation == CFieldExchange::Name) {
        pFX->m_names.emplace_back(column);
        return;
    }
    read();
}

} // namespace

// A column missing from the result empties the member instead of throwing. The pair is recorded
// even then, with index -1, so that IsFieldNull reports such a member as NULL.
void RFX_Text(CFieldExchange* pFX, const char* column, CString& value)
{
    Exchange(pFX, column, &value, [&] {
        const int index = pFX->m_prs->ColumnIndex(column);
        value.Empty();
        if (index >= 0)
            pFX->m_prs->GetFieldValue(static_cast<short>(index), value);
        pFX->m_prs->m_bound.emplace_back(&value, index);
    });
}

void RFX_Long(CFieldExchange* pFX, const char* column, long& value)
{
    Exchange(pFX, column, &value, [&] {
        const int index = pFX->m_prs->ColumnIndex(column);
        value = index >= 0 ? static_cast<long>(sqlite3_column_int64(pFX->m_prs->m_stmt, index)) : 0;
        pFX->m_prs->m_bound.emplace_back(&value, index);
    });
}

void RFX_Double(CFieldExchange* pFX, const char* column, double& value)
{
    Exchange(pFX, column, &value, [&] {
        const int index = pFX->m_prs->ColumnIndex(column);
        value = index >= 0 ? sqlite3_column_double(pFX->m_prs->m_stmt, index) : 0.0;
        pFX->m_prs->m_bound.emplace_back(&value, index);
    });
}

// --- CRecordset ---------------------------------------------------------------------------

CRecordset::CRecordset(CDatabase* db) : m_pDatabase(db) {}

CRecordset::~CRecordset()
{
    Close();
}

std::string CRecordset::BuildStatement(const char* sql)
{
    std::string text = sql && *sql ? sql : GetDefaultSQL().str();
    // A bare table name (optionally in brackets) selects the bound columns of that table.
    std::string table = text;
    if (table.size() > 2 && table.front() == '[' && table.back() == ']')
        table = table.substr(1, table.size() - 2);
    bool bare = !table.empty();
    for (char c : table)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            bare = false;
    // With members bound to Id and Name, [Orders] becomes SELECT "Id", "Name" FROM "Orders";
    // without bindings it becomes SELECT * FROM "Orders".
    if (bare) {
        CFieldExchange names(CFieldExchange::Name, this);
        DoFieldExchange(&names);
        std::string columns;
        for (const auto& n : names.m_names)
            columns += (columns.empty() ? "\"" : ", \"") + n + "\"";
        text = "SELECT " + (columns.empty() ? std::string("*") : columns) + " FROM \"" + table + "\"";
    }
    // Appended to whichever statement was chosen, so sql that already ends in its own WHERE or
    // ORDER BY does not combine with these members. Markers in them work, because Prepare expands
    // the finished text.
    if (!m_strFilter.IsEmpty())
        text += " WHERE " + m_strFilter.str();
    if (!m_strSort.IsEmpty())
        text += " ORDER BY " + m_strSort.str();
    return text;
}

BOOL CRecordset::Open(UINT openType, const char* sql, DWORD options)
{
    Close();
    if (!m_pDatabase || !m_pDatabase->IsOpen())
        AfxThrowDBException(-1, "opening a recordset: the database is not open");
    // Kept as given, before the filter is added, because Requery builds the text afresh.
    m_strOpenSQL = sql;
    const std::string text = BuildStatement(sql);
    m_stmt = Prepare(m_pDatabase->GetSqliteHandle(), text);
    m_strSQL = text.c_str();
    CFieldExchange probe(CFieldExchange::Name, this);
    DoFieldExchange(&probe);
    m_bHasBindings = !probe.m_names.empty();
    m_bBOF = true;
    {
        // Step can throw once m_stmt is set, and IsOpen would then be true for a recordset that
        // failed to open; the guard is there to run Close in that case.
        const CUndoOnThrow closeOnThrow([this] { Close(); });
        Step();
    }
    // An empty result has BOF and EOF both true, the usual MFC test for no records; with a first
    // row both are false.
    m_bBOF = m_bEOF;
    return TRUE;
}

void CRecordset::Close()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    m_bEOF = m_bBOF = true;
    m_bound.clear();
}

BOOL CRecordset::Requery()
{
    if (!m_pDatabase || !m_pDatabase->IsOpen())
        AfxThrowDBException(-1, "requerying a recordset: the database is not open");
    // The filter may have changed: the statement is built again from what Open was given.
    const CString openSql = m_strOpenSQL;
    Close();
    const std::string text = BuildStatement(openSql.IsEmpty() ? nullptr : openSql.GetString());
    m_stmt = Prepare(m_pDatabase->GetSqliteHandle(), text);
    m_strSQL = text.c_str();
    m_bBOF = true;
    {
        const CUndoOnThrow closeOnThrow([this] { Close(); });
        Step();
    }
    m_bBOF = m_bEOF;
    return TRUE;
}

void CRecordset::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        // Must be cleared before the exchange: RFX_Text reads through GetFieldValue, which throws
        // while EOF is set.
        m_bEOF = false;
        if (m_bHasBindings) {
            m_bound.clear();
            CFieldExchange fetch(CFieldExchange::Fetch, this);
            DoFieldExchange(&fetch);
        }
        return;
    }
    // Also set when reading failed, so a later MoveNext is refused. No exchange runs here, so this
    // step leaves the bound members as they were.
    m_bEOF = true;
    if (rc != SQLITE_DONE)
        ThrowEngine(m_pDatabase->GetSqliteHandle(), "reading a row");
}

void CRecordset::MoveNext()
{
    // Stepping a finished statement would make SQLite start it again, so the end is checked first.
    if (!m_stmt || m_bEOF)
        AfxThrowDBException(-1, "moving to the next row: there is no current row");
    m_bBOF = false;
    Step();
}

short CRecordset::GetODBCFieldCount() const
{
    return m_stmt ? static_cast<short>(sqlite3_column_count(m_stmt)) : 0;
}

CString CRecordset::GetFieldName(short index) const
{
    if (!m_stmt || index < 0 || index >= GetODBCFieldCount())
        return CString();
    return sqlite3_column_name(m_stmt, index);
}

// Compares names without regard to ASCII case, and the first match wins when two columns share a
// name. The result is -1 when nothing matches or no statement is open.
int CRecordset::ColumnIndex(const char* name) const
{
    const int n = GetODBCFieldCount();
    for (int i = 0; i < n; ++i)
        if (sqlite3_stricmp(sqlite3_column_name(m_stmt, i), name) == 0)
            return i;
    return -1;
}

void CRecordset::GetFieldValue(short index, CString& value) const
{
    if (!m_stmt || m_bEOF)
        AfxThrowDBException(-1, "reading a field: there is no current row");
    if (index < 0 || index >= GetODBCFieldCount())
        AfxThrowDBException(-1, "reading a field: the column does not exist");
    // The text has to be fetched before its length: sqlite3_column_text may convert the value, and
    // the byte count then refers to the converted form. An integer 42 gives "42" and length 2.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    const int length = sqlite3_column_bytes(m_stmt, index);
    value = text ? CString(text, length) : CString();
}

void CRecordset::GetFieldValue(const char* name, CString& value) const
{
    const int index = m_stmt ? ColumnIndex(name) : -1;
    if (index < 0)
        AfxThrowDBException(-1, (std::string("reading a field: there is no column ") + (name ? name : "")).c_str());
    GetFieldValue(static_cast<short>(index), value);
}

BOOL CRecordset::IsFieldNull(const void* field) const
{
    if (!m_stmt || m_bEOF)
        return FALSE;
    if (!field) {
        const int n = GetODBCFieldCount();
        for (int i = 0; i < n; ++i)
            if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
                return TRUE;
        return FALSE;
    }
    // Members are found by address, from the pairs recorded when the current row was fetched; a
    // column missing from the result counts as NULL.
    for (const auto& [member, index] : m_bound)
        if (member == field)
            return index < 0 || sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
    return FALSE;
}

BOOL CRecordset::IsFieldNullByIndex(short index) const
{
    if (!m_stmt || m_bEOF || index < 0 || index >= GetODBCFieldCount())
        return FALSE;
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}
