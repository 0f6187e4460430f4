/*
 * Builds SQL from a table of statement forms and runs it on the current project's database.
 * FormatSQLArgs checks names and operators, wraps values as markers and records its output so that
 * a later statement can nest it. GetDatabase opens the connection on demand and replaces it when
 * the project path changes. The schema lists and the temporary tables and views kept in State()
 * belong to that connection and are cleared with it. Database errors are caught here and passed to
 * Report; the usual result is then null, false or an empty text.
 */
#include "siblings/stravel/ORVDataFactory.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/wendrake/ORVSurveyPts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

namespace {

// --- Process-wide state ------------------------------------------------------------------

struct FactoryState
{
    // The project folder that db was opened for; GetDatabase compares it with the current one to
    // notice a change of project.
    CString projectPath;
    std::unique_ptr<CDatabase> db;
    // The WellHeader columns found in the open database, in its own spelling, which is the
    // spelling put into statements.
    std::vector<std::string> headerColumns;
    std::vector<std::string> tables;
    std::set<std::string> tempTables; // in dba
    std::set<std::string> tempViews;  // in temp
    // Maps an area's name and bounds to its view; the view names are also in tempViews, and both
    // must be kept in step.
    std::map<std::string, std::string> aoiViews;
    // Not reset when the connection closes, so a name handed out for an earlier connection is not
    // given to a new object.
    int counter = 0;
    // The exact texts FormatSQLArgs has returned; an argument of kind 'S' must be among them.
    std::unordered_set<std::string> produced;
    CString lastError;
};

FactoryState& State()
{
    // Allocated once and not deleted, so no destructor of the state or its connection runs during
    // program exit, when other static objects may already be gone.
    static auto* state = new FactoryState;
    return *state;
}

const std::vector<std::string>& SchemaTables()
{
    // Stands in for the table list while no database is open, so that statements can be formatted
    // without a project.
    static const std::vector<std::string> tables = {
        "WellHeader", "Production", "Completions", "Cores", "DSTs", "IPs", "ProductionTests", "Faults",
        "VelocitySurveys", "RasterLogs", "Microseismic", "MechanicalData", "TubingData", "TubingEquipment",
        "Perforations", "Tops", "Logs", "Reserves", "Workovers", "Workovers12", "WorkoversCAP", "DeviationSurveys",
        "FormationAliases", "Zones", "ZoneValues", "ProductionZones", "CurveAliases", "SourcePriority", "LandGrid",
        "ProjectSettings", "FieldAliases"};
    return tables;
}

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return Upper(a) == Upper(b);
}

std::string Quoted(const std::string& name)
{
    // Inner double quotes are doubled, so a"b becomes "a""b" and cannot end the identifier early.
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// --- Argument forms ------------------------------------------------------------------------

// The operators a statement accepts, in their canonical form.
bool CanonicalOperator(const std::string& text, std::string& out)
{
    static const std::set<std::string> allowed = {"=", "<>", "<", "<=", ">", ">=", "IN", "BETWEEN", "LIKE", "IS", "IS NOT"};
    std::string collapsed;
    // Runs of blanks shrink to one before the lookup, so "is   not" is found as "IS NOT".
    for (char c : Trim(text)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!collapsed.empty() && collapsed.back() != ' ')
                collapsed += ' ';
        } else {
            collapsed += c;
        }
    }
    collapsed = Upper(collapsed);
    if (!allowed.count(collapsed))
        return false;
    out = collapsed;
    return true;
}

// A single-quoted literal whose inner quotes are all doubled.
bool IsQuotedLiteral(const std::string& t)
{
    if (t.size() < 2 || t.front() != '\'' || t.back() != '\'')
        return false;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] != '\'')
            continue;
        // A quote must be followed by its double before the closing quote. The bound keeps the
        // closing quote out of the pair: 'it''s' passes, while 'a'' is refused.
        if (i + 2 < t.size() && t[i + 1] == '\'')
            ++i;
        else
            return false;
    }
    return true;
}

std::string Undouble(const std::string& inner)
{
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
        // Writes the first quote of a pair and then skips the second, so it''s becomes it's.
        out += inner[i];
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'')
            ++i;
    }
    return out;
}

bool IsWholeMarker(const std::string& t)
{
    size_t length = 0;
    std::optional<std::string> value;
    // The marker must fill the whole text; a marker with other text around it is treated as an
    // ordinary value.
    return SqlMarker::Read(t, length, value) && length == t.size();
}

// One value: a marker (quoted or not) stays itself, a quoted text gives its text, anything
// else is the value as it stands.
std::string SingleValue(const std::string& raw, bool trimFallback)
{
    // Markers are tested first, because a value that is already wrapped would otherwise be wrapped
    // again with the marker's own text as its content.
    const std::string t = Trim(raw);
    if (IsWholeMarker(t))
        return t;
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'' && IsWholeMarker(t.substr(1, t.size() - 2)))
        return t.substr(1, t.size() - 2);
    if (IsQuotedLiteral(t))
        return SqlMarker::Value(Undouble(t.substr(1, t.size() - 2)));
    // Quoted without doubling its own quotes (as list builders do): the text between the
    // outer quotes is the value.
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'')
        return SqlMarker::Value(t.substr(1, t.size() - 2));
    // Lists and ranges ask for trimming, since blanks around their pieces are only layout. A lone
    // value keeps its blanks, as they may belong to the data.
    return SqlMarker::Value(trimFallback ? t : raw);
}

// Pieces of a text cut at sep (outside single quotes); a blank sep cuts at any blank.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        // The cut is decided before the quote state changes. A doubled quote flips the state twice
        // and so leaves it as it was. The quotes stay in the pieces for SingleValue to interpret,
        // and empty pieces are kept for the caller to drop.
        const bool cut = !quoted && (sep == ' ' ? std::isspace(static_cast<unsigned char>(c)) != 0 : c == sep);
        if (c == '\'')
            quoted = !quoted;
        if (cut) {
            pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    pieces.push_back(current);
    return pieces;
}

std::string ListValue(const std::string& raw)
{
    // The outer parentheses are optional: "('A','B')" and "'A','B'" give the same list.
    std::string t = Trim(raw);
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')')
        t = t.substr(1, t.size() - 2);
    // Cut at every comma when that leaves each piece whole (quoted at both ends, or without
    // quotes): list builders quote pieces without doubling their quotes. Otherwise a comma
    // inside a quoted piece belongs to it.
    std::vector<std::string> pieces;
    {
        std::string current;
        for (char c : t) {
            if (c == ',') {
                pieces.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        pieces.push_back(current);
    }
    // For 'O'Neil','B' the plain cut gives two whole pieces and is kept. For 'A,B','C' it gives 'A
    // as the first piece, which lacks its closing quote, so the text is split again with regard to
    // quotes.
    for (const auto& piece : pieces) {
        const std::string p = Trim(piece);
        const bool whole = p.empty() || (p.size() >= 2 && p.front() == '\'' && p.back() == '\'') ||
                           p.find('\'') == std::string::npos;
        if (!whole) {
            // The assignment invalidates the loop's iterators and the reference piece, so the loop
            // must be left at once.
            pieces = Split(t, ',');
            break;
        }
    }
    std::string out;
    for (const auto& piece : pieces) {
        // Empty pieces are dropped. When nothing remains the result is "()", which SQLite accepts
        // after IN and which matches no row.
        if (Trim(piece).empty())
            continue;
        if (!out.empty())
            out += ',';
        out += SingleValue(piece, true);
    }
    return "(" + out + ")";
}

bool RangeValue(const std::string& raw, std::string& out)
{
    std::vector<std::string> values;
    // "100 AND 200" and "100 200" both give two values. A quoted value may contain blanks, and a
    // quoted 'AND' counts as a value because its quotes are still on it.
    for (const auto& piece : Split(Trim(raw), ' ')) {
        if (piece.empty() || Upper(piece) == "AND")
            continue;
        values.push_back(piece);
    }
    if (values.size() != 2)
        return false;
    out = SingleValue(values[0], true) + " AND " + SingleValue(values[1], true);
    return true;
}

std::string ArgumentText(const CSQLArgument& a)
{
    switch (a.GetKind()) {
    case CSQLArgument::Kind::Text: return a.Text();
    case CSQLArgument::Kind::Integer: return std::to_string(a.Integer());
    case CSQLArgument::Kind::Real: {
        char buffer[40];
        // Seventeen significant digits are enough to get the same double back from the text.
        std::snprintf(buffer, sizeof buffer, "%.17g", a.Real());
        return buffer;
    }
    }
    return std::string();
}

std::string DateMarker(long long year, long long month, long long day)
{
    // A field out of range gives the null marker and not a refusal, so the statement still
    // formats. The numbers 2021, 3, 5 give "2021-03-05", whose zero padding makes text order
    // follow date order.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return SqlMarker::Null();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", year, month, day);
    return SqlMarker::Value(buffer);
}

const std::vector<std::string>& HeaderColumns()
{
    const auto& state = State();
    return state.db && !state.headerColumns.empty() ? state.headerColumns : SqlStatements::WellHeaderColumns();
}

// On a match out gets the spelling of the list, so what goes into the statement is the known name
// and not the caller's text. On failure out is left alone.
bool FindName(const std::vector<std::string>& names, const std::string& text, std::string& out)
{
    const std::string t = Trim(text);
    for (const auto& n : names)
        if (SameNoCase(n, t)) {
            out = n;
            return true;
        }
    return false;
}

void ReadSchema(FactoryState& state)
{
    // Needs state.db to be set. A CDBException is not caught here but goes up to GetDatabase,
    // which then drops the connection.
    state.headerColumns.clear();
    state.tables.clear();
    CRecordset columns(state.db.get());
    columns.Open(CRecordset::forwardOnly, "SELECT name FROM pragma_table_info('WellHeader')");
    for (; !columns.IsEOF(); columns.MoveNext()) {
        CString name;
        columns.GetFieldValue(short(0), name);
        state.headerColumns.push_back(name.str());
    }
    CRecordset tables(state.db.get());
    tables.Open(CRecordset::forwardOnly, "SELECT name FROM main.sqlite_master WHERE type IN ('table', 'view')");
    for (; !tables.IsEOF(); tables.MoveNext()) {
        CString name;
        tables.GetFieldValue(short(0), name);
        state.tables.push_back(name.str());
    }
}

// Runs a statement of ours; false (reported) on failure.
bool Execute(CDatabase& db, const std::string& sql)
{
    try {
        db.ExecuteSQL(sql.c_str());
        return true;
    } catch (CDBException* e) {
        // MFC exceptions are caught by pointer and released with Delete().
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
        return false;
    }
}

std::string NewName(const char* prefix)
{
    // Tables and views draw on the same counter, so a number is used once whatever the prefix:
    // "uwi_1" may be followed by "aoi_2".
    return prefix + std::to_string(++State().counter);
}

} // namespace

// --- FormatSQL ---------------------------------------------------------------------------------

void CORVDataFactory::Report(const CString& reason)
{
    // The text stays until the next failure replaces it; a success does not clear it, so it says
    // nothing about whether the latest call worked.
    State().lastError = reason;
    std::fprintf(stderr, "project database: %s\n", reason.GetString());
}

CString CORVDataFactory::GetLastError()
{
    return State().lastError;
}

// Works in two passes: each argument is first rendered according to its kind letter in the form,
// then the form's text is copied with the rendered pieces in its numbered places. The first
// argument that does not fit ends the call with a report and an empty text.
CString CORVDataFactory::FormatSQLArgs(int id, const std::vector<CSQLArgument>& args)
{
    const SqlStatementForm* form = SqlStatements::Find(id, args.size());
    // Index 0 stands for the statement as a whole; arguments count from 1, as the placeholders do.
    auto refuse = [&](size_t index, const std::string& why) {
        CString text;
        if (index == 0)
            text.Format("statement %d: %s", id, why.c_str());
        else
            text.Format("statement %d, argument %d: %s", id, static_cast<int>(index), why.c_str());
        Report(text);
        return CString();
    };
    if (!form) {
        bool known = false;
        // Looks for the id under another argument count, only to tell a wrong number of arguments
        // from an unknown statement in the message.
        for (const auto& f : SqlStatements::All())
            known = known || f.id == id;
        return refuse(0, known ? "it does not take " + std::to_string(args.size()) + " argument(s)" : "no such statement");
    }

    std::vector<std::string> rendered(args.size());
    std::string previousOperator;
    for (size_t i = 0; i < args.size(); ++i) {
        const CSQLArgument& a = args[i];
        const char kind = form->kinds[i];
        const bool isText = a.GetKind() == CSQLArgument::Kind::Text;
        // An operator affects only the argument right after it: it is taken over here and cleared,
        // and only kind 'O' sets it again.
        const std::string op = previousOperator;
        previousOperator.clear();
        switch (kind) {
        case 'N':
            if (a.GetKind() != CSQLArgument::Kind::Integer)
                return refuse(i + 1, "an integer is required");
            rendered[i] = std::to_string(a.Integer());
            break;
        case 'O':
            if (!isText || !CanonicalOperator(a.Text(), rendered[i]))
                return refuse(i + 1, "\"" + ArgumentText(a) + "\" is not an operator");
            previousOperator = rendered[i];
            break;
        case 'C': {
            const std::string c = Upper(Trim(ArgumentText(a)));
            if (!isText || (c != "WHERE" && c != "AND"))
                return refuse(i + 1, "\"" + ArgumentText(a) + "\" is not WHERE or AND");
            // The blanks on both sides let the form place the word directly between two pieces of
            // SQL.
            rendered[i] = " " + c + " ";
            break;
        }
        case 'I': {
            std::string name;
            if (!isText || !FindName(HeaderColumns(), a.Text(), name))
                return refuse(i + 1, "\"" + ArgumentText(a) + "\" is not a column of the well header");
            rendered[i] = Quoted(name);
            break;
        }
        case 'T': {
            std::string name;
            const std::string t = Trim(ArgumentText(a));
            // Temporary names are tried first and must match exactly; names of the project
            // database match without regard to case.
            if (isText && IsTemporaryObject(t.c_str()))
                name = t;
            else if (!isText || !FindName(State().db ? State().tables : SchemaTables(), t, name))
                return refuse(i + 1, "\"" + ArgumentText(a) + "\" is not a table of the project database");
            rendered[i] = Quoted(name);
            break;
        }
        case 'S':
            // The comparison is on the whole text, so a produced statement that was changed
            // afterwards, even by one blank, is refused.
            if (!isText || !State().produced.count(a.Text()))
                return refuse(i + 1, "only a statement made by FormatSQL can be nested");
            rendered[i] = a.Text();
            break;
        case 'R':
            if (!RangeValue(ArgumentText(a), rendered[i]))
                return refuse(i + 1, "a range needs exactly two values");
            break;
        case 'V': {
            const std::string text = ArgumentText(a);
            // The operator before the value decides its shape: IN takes a list, BETWEEN a pair,
            // and IS or IS NOT with NULL the bare keyword. After any other operator the word NULL
            // is an ordinary text value.
            if (op == "IN") {
                rendered[i] = ListValue(text);
            } else if (op == "BETWEEN") {
                if (!RangeValue(text, rendered[i]))
                    return refuse(i + 1, "BETWEEN needs exactly two values");
            } else if ((op == "IS" || op == "IS NOT") && (Upper(Trim(text)) == "NULL" || Upper(Trim(text)) == "'NULL'")) {
                rendered[i] = "NULL";
            } else {
                rendered[i] = SingleValue(text, false);
            }
            break;
        }
        default: return refuse(i + 1, "the statement table is damaged");
        }
    }

    std::string out;
    const std::string& text = form->text;
    // This form has no numbered places; its three arguments are year, month and day, in that
    // order.
    if (text == "{date}") {
        out = DateMarker(args[0].Integer(), args[1].Integer(), args[2].Integer());
    } else {
        out.reserve(text.size() + 64);
        // Only the form's own text is scanned for braces, so a '{' inside a rendered argument is
        // copied as it is. "{2}" takes rendered[1].
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '{') {
                const size_t close = text.find('}', i);
                const int n = std::atoi(text.substr(i + 1, close - i - 1).c_str());
                out += rendered.at(static_cast<size_t>(n - 1));
                i = close;
            } else {
                out += text[i];
            }
        }
    }
    auto& produced = State().produced;
    // Keeps the set from growing without end. Clearing it means that statements made earlier can
    // no longer be nested; it happens before the insert, so the current one still can.
    if (produced.size() > 200000)
        produced.clear();
    produced.insert(out);
    return CString(std::move(out));
}

// --- The database ------------------------------------------------------------------------------

CDatabase* CORVDataFactory::GetDatabase()
{
    auto& state = State();
    const CString path = COVProjectInfo::Path();
    if (state.db && state.projectPath == path)
        return state.db.get();
    // Reached when the project has changed or nothing is open. Closing comes before the test for
    // an empty path, so leaving a project also drops its connection.
    CloseDatabase();
    if (path.IsEmpty()) {
        // No project is a normal state: remembered, not shouted.
        State().lastError = "there is no project";
        return nullptr;
    }
    const std::string file = (std::filesystem::path(path.str()) / DatabaseFileName()).string();
    std::error_code ec;
    // The overload with ec reports trouble through its result instead of throwing, so an
    // unreadable folder is handled like an absent file.
    if (!std::filesystem::is_regular_file(file, ec)) {
        Report(CString(("the project database " + file + " does not exist").c_str()));
        return nullptr;
    }
    auto db = std::make_unique<CDatabase>();
    try {
        db->OpenEx(file.c_str(), CDatabase::openReadOnly | CDatabase::noOdbcDialog);
        // Well tables live in a private in-memory schema named dba.
        char attach[96];
        // The project file is opened read-only, so the factory's own tables need another schema.
        // The address of the CDatabase in the name keeps the schemas of two live connections
        // apart.
        std::snprintf(attach, sizeof attach, "ATTACH 'file:lithoscape_dba_%p?mode=memory' AS dba", static_cast<void*>(db.get()));
        db->ExecuteSQL(attach);
        // Subsea depths of picks computed from the surveys (UpdatePickTVDs); the tops
        // statements read them.
        db->ExecuteSQL("CREATE TABLE dba.\"PickTVDs\" (\"Well ID\" TEXT NOT NULL, \"Name\" TEXT NOT NULL, "
                       "\"TVDSS\" REAL, PRIMARY KEY (\"Well ID\", \"Name\"))");
        // The connection must be in the state before ReadSchema, which reads through state.db. If
        // that fails, the handler resets it, so a connection without its schema lists is not
        // reused.
        state.db = std::move(db);
        state.projectPath = path;
        ReadSchema(state);
    } catch (CDBException* e) {
        Report(e->m_strError);
        e->Delete();
        state.db.reset();
        return nullptr;
    }
    return state.db.get();
}

// Pointers obtained from GetDatabase are dead after this call, and the names of temporary tables
// and views are no longer accepted. Also runs from GetDatabase when the project changes.
void CORVDataFactory::CloseDatabase()
{
    auto& state = State();
    // The temporary objects go with the connection.
    state.tempTables.clear();
    state.tempViews.clear();
    state.aoiViews.clear();
    state.headerColumns.clear();
    state.tables.clear();
    state.db.reset();
    state.projectPath.Empty();
}

// The caller owns the returned recordset. It is null when there is no database, the statement is
// empty or the opening fails; the unique_ptr frees it in the last case.
CRecordset* CORVDataFactory::CreateDynamicRecordset(int openType, const char* sql, DWORD options, const char*,
                                                    const char*, const char*)
{
    CDatabase* db = GetDatabase();
    if (!db)
        return nullptr;
    if (!sql || !*sql) {
        Report("no statement was given");
        return nullptr;
    }
    auto rs = std::make_unique<CRecordset>(db);
    try {
        rs->Open(static_cast<UINT>(openType), sql, options);
    } catch (CDBException* e) {
        Report(e->m_strError);
        e->Delete();
        return nullptr;
    }
    return rs.release();
}

bool CORVDataFactory::IsWellInternalStatus(const char* wellId, const char* status)
{
    if (!wellId || !status || !GetDatabase())
        return false;
    // "Proposed" is looked up in a flag column of its own, any other status in the "Status" text.
    const bool proposed = CString(status).CompareNoCase("Proposed") == 0;
    const std::vector<std::string>& columns = HeaderColumns();
    // A project may lack the column; answering false here avoids running a statement that would
    // fail and be reported.
    if (std::find(columns.begin(), columns.end(), proposed ? "Proposed" : "Status") == columns.end())
        return false;
    const std::string test = proposed ? "w.\"Proposed\" = 1"
                                      : "upper(w.\"Status\") = upper(" + SqlMarker::Value(status) + ")";
    std::unique_ptr<CRecordset> rs(CreateDynamicRecordset(
        CRecordset::forwardOnly,
        ("SELECT 1 FROM WellHeader w WHERE w.\"Well ID\" = " + SqlMarker::Value(wellId) + " AND " + test + " LIMIT 1")
            .c_str(),
        0));
    return rs && !rs->IsEOF();
}

// --- Temporary tables and views ----------------------------------------------------------------

BOOL CORVDataFactory::CreateTemporaryTable(CString& name)
{
    CDatabase* db = GetDatabase();
    if (!db)
        return FALSE;
    const std::string table = NewName("uwi_");
    // The primary key makes each id unique, which FillTemporaryTable relies on to skip duplicates.
    // The caller's name is set only once the table exists.
    if (!Execute(*db, "CREATE TABLE dba." + Quoted(table) + " (\"ID\" TEXT PRIMARY KEY NOT NULL)"))
        return FALSE;
    State().tempTables.insert(table);
    name = table.c_str();
    return TRUE;
}

// The gate for names that are pasted into SQL, here and in FormatDrainageSQL. The match is exact,
// and without an open connection no name passes.
bool CORVDataFactory::IsTemporaryObject(const char* name)
{
    const auto& state = State();
    const std::string n = name ? name : "";
    return state.db && (state.tempTables.count(n) || state.tempViews.count(n));
}

BOOL CORVDataFactory::DropTemporaryTable(const char* name)
{
    auto& state = State();
    const std::string n = name ? name : "";
    if (!state.db || !IsTemporaryObject(n.c_str())) {
        Report(CString(("\"" + n + "\" is not a temporary table of the data factory").c_str()));
        return FALSE;
    }
    // Must be found out before the names are erased below, as it selects both the DROP statement
    // and the schema.
    const bool view = state.tempViews.count(n) != 0;
    const bool ok = Execute(*state.db, (view ? "DROP VIEW IF EXISTS temp." : "DROP TABLE IF EXISTS dba.") + Quoted(n));
    // The name is forgotten even when the DROP failed, so it is refused from here on.
    state.tempTables.erase(n);
    state.tempViews.erase(n);
    // Without this TranslateAOIToViewName would go on returning the name of a view that is gone.
    for (auto it = state.aoiViews.begin(); it != state.aoiViews.end();)
        it = it->second == n ? state.aoiViews.erase(it) : std::next(it);
    return ok;
}

BOOL CORVDataFactory::FillTemporaryTable(const char* name, const std::vector<CString>& ids)
{
    auto& state = State();
    const std::string n = name ? name : "";
    // Only tables can be filled, so the test is on tempTables and not on IsTemporaryObject, which
    // also accepts views.
    if (!state.db || !state.tempTables.count(n)) {
        Report(CString(("\"" + n + "\" is not a well table of the data factory").c_str()));
        return FALSE;
    }
    // The savepoint spans all batches, so the table gets either every batch or none.
    if (!Execute(*state.db, "SAVEPOINT fill_well_table"))
        return FALSE;
    // Several hundred rows per statement (each value bound): one statement per id costs a
    // preparation per id.
    constexpr size_t kRowsPerStatement = 400;
    // OR IGNORE skips an id that is already in the table or occurs twice in ids.
    const std::string insert = "INSERT OR IGNORE INTO dba." + Quoted(n) + " (\"ID\") VALUES ";
    // 1000 ids go in as batches of 400, 400 and 200. With no ids the loop does not run and the
    // call succeeds without adding rows.
    for (size_t first = 0; first < ids.size(); first += kRowsPerStatement) {
        std::string sql = insert;
        const size_t last = std::min(ids.size(), first + kRowsPerStatement);
        for (size_t i = first; i < last; ++i)
            sql += (i == first ? "(" : ",(") + SqlMarker::Value(ids[i].str()) + ")";
        if (!Execute(*state.db, sql)) {
            // ROLLBACK TO undoes the rows but leaves the savepoint open; the RELEASE after it
            // closes it.
            Execute(*state.db, "ROLLBACK TO fill_well_table");
            Execute(*state.db, "RELEASE fill_well_table");
            return FALSE;
        }
    }
    return Execute(*state.db, "RELEASE fill_well_table") ? TRUE : FALSE;
}

CString CORVDataFactory::TranslateAOIToViewName()
{
    const CString aoi = COVProjectInfo::AoiName();
    if (aoi.IsEmpty())
        return CString();
    CDatabase* db = GetDatabase();
    if (!db)
        return CString();
    // The extents are requested in the database system because they are compared with the stored
    // longitudes and latitudes.
    const CTExtents extents = COVProjectInfo::ExtentsAoi(COVProjectInfo::kDatabaseSystem);
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.isInitialized() || !extents.getExtents(top, bottom, right, left)) {
        Report(CString(("the area of interest \"" + aoi.str() + "\" has no extents in the database system").c_str()));
        return CString();
    }
    // A view cannot hold parameters; the bounds are our own numbers, written exactly.
    char where[256];
    // BETWEEN needs the lower bound first, hence left before right and bottom before top.
    std::snprintf(where, sizeof where,
                  "\"Longitude\" BETWEEN %.17g AND %.17g AND \"Latitude\" BETWEEN %.17g AND %.17g", left, right, bottom, top);
    // One view per area and extents: an area whose extents change gets a new view.
    auto& state = State();
    // The bounds are part of the key, so an area with the same name and new extents does not find
    // its old view. The newline separates the two parts.
    const std::string key = aoi.str() + "\n" + where;
    const auto found = state.aoiViews.find(key);
    if (found != state.aoiViews.end())
        return found->second.c_str();
    const std::string view = NewName("aoi_");
    if (!Execute(*db, "CREATE TEMP VIEW " + Quoted(view) + " AS SELECT \"Well ID\" FROM main.WellHeader WHERE " + where))
        return CString();
    state.tempViews.insert(view);
    state.aoiViews[key] = view;
    return view.c_str();
}

// --- Formation aliases ---------------------------------------------------------------------------

bool CORVDataFactory::GetIsAliasedFormation(const char* text)
{
    if (!text || !*text)
        return false;
    std::unique_ptr<CRecordset> rs(CreateDynamicRecordset(
        CRecordset::forwardOnly,
        ("SELECT 1 FROM FormationAliases WHERE \"Alias\" = " + SqlMarker::Value(text) + " LIMIT 1").c_str(), 0));
    return rs && !rs->IsEOF();
}

CString CORVDataFactory::GetAliasFormationList(const char* alias)
{
    CString list;
    std::unique_ptr<CRecordset> rs(CreateDynamicRecordset(
        CRecordset::forwardOnly,
        ("SELECT DISTINCT \"Formation\" FROM FormationAliases WHERE \"Alias\" = " + SqlMarker::Value(alias ? alias : "") +
         " ORDER BY 1")
            .c_str(),
        0));
    if (!rs)
        return list;
    try {
        for (; !rs->IsEOF(); rs->MoveNext()) {
            CString formation;
            rs->GetFieldValue(short(0), formation);
            // Doubling the quotes gives a list such as 'A','O''Neil', which ListValue can take
            // apart again when it is passed as the value after IN.
            formation.Replace("'", "''");
            list += (list.IsEmpty() ? "'" : ",'") + formation + "'";
        }
    } catch (CDBException* e) {
        // After an error the formations read so far are still returned.
        Report(e->m_strError);
        e->Delete();
    }
    return list;
}

BOOL CORVDataFactory::UpdatePickTVDs()
{
    CDatabase* db = GetDatabase();
    if (!db)
        return FALSE;
    // Runs before the savepoint, so a failure further down leaves the table empty and not filled
    // with depths from an earlier run.
    if (!Execute(*db, "DELETE FROM dba.\"PickTVDs\""))
        return FALSE;
    try {
        CRecordset wells(db);
        wells.Open(CRecordset::forwardOnly,
                   "SELECT DISTINCT w.\"Well ID\", coalesce(w.\"Elevation\", 0) FROM WellHeader w JOIN Tops t "
                   "ON t.\"Well ID\" = w.\"Well ID\"");
        // The wells are read to the end first, so that no recordset on them is still being stepped
        // through while surveys are loaded and rows written.
        std::vector<std::pair<CString, double>> list;
        for (; !wells.IsEOF(); wells.MoveNext()) {
            CString id, elevation;
            wells.GetFieldValue(short(0), id);
            wells.GetFieldValue(short(1), elevation);
            list.emplace_back(id, std::atof(elevation));
        }
        // Groups the inserts of all wells into one unit, which spares a commit for each row and
        // lets the handler take them back together.
        Execute(*db, "SAVEPOINT pick_tvds");
        for (const auto& [id, elevation] : list) {
            CORVSurveyPts survey;
            survey.Load(*db, id);
            CRecordset tops(db);
            tops.Open(CRecordset::forwardOnly,
                      ("SELECT \"Name\", \"Depth\" FROM Tops WHERE \"Well ID\" = " + SqlMarker::Value(id.str())).c_str());
            for (; !tops.IsEOF(); tops.MoveNext()) {
                CString name, depth;
                tops.GetFieldValue(short(0), name);
                tops.GetFieldValue(short(1), depth);
                double tvd = 0, east = 0, north = 0;
                bool beyond = false;
                const double md = std::atof(depth);
                // Without a location from the survey the measured depth is taken as vertical
                // depth, as in a straight hole.
                if (!survey.CalcDownHoleLocation(md, tvd, east, north, beyond, false))
                    tvd = md;
                char value[40];
                // Depth counts down from the well's elevation, so a vertical depth of 5000 at
                // elevation 1200 gives 3800 below sea level; a pick above sea level comes out
                // negative.
                std::snprintf(value, sizeof value, "%.17g", tvd - elevation);
                // The key is well and name, so of two tops with the same name in a well the one
                // read last stays. The depth travels as text and the REAL column turns it into a
                // number.
                Execute(*db, "INSERT OR REPLACE INTO dba.\"PickTVDs\" VALUES (" + SqlMarker::Value(id.str()) + ", " +
                                 SqlMarker::Value(name.str()) + ", " + SqlMarker::Value(value) + ")");
            }
        }
        Execute(*db, "RELEASE pick_tvds");
    } catch (CDBException* e) {
        Report(e->m_strError);
        e->Delete();
        Execute(*db, "ROLLBACK TO pick_tvds");
        Execute(*db, "RELEASE pick_tvds");
        return FALSE;
    }
    return TRUE;
}

// --- Recordsets ----------------------------------------------------------------------------------

void CORVHeaderAndBlobSet::DoFieldExchange(CFieldExchange* pFX)
{
    RFX_Text(pFX, "Well ID", m_strWellID);
    RFX_Text(pFX, "Well Name", m_strWellName);
    RFX_Double(pFX, "Longitude", m_dSurfaceX);
    RFX_Double(pFX, "Latitude", m_dSurfaceY);
    RFX_Double(pFX, "Elevation", m_dElevation);
    RFX_Double(pFX, "TD", m_dTD);
}

BOOL CORVHeaderAndBlobSet::GetSurveyPts(CORVSurveyPts& pts, int)
{
    // Cleared before the checks, so a refused call does not leave the points of a previous well
    // behind. The well is the one in the current row.
    pts.RemoveAll();
    if (!IsOpen() || IsEOF() || !m_pDatabase)
        return FALSE;
    try {
        pts.Load(*m_pDatabase, m_strWellID);
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void CORVPerforationSet::DoFieldExchange(CFieldExchange* pFX)
{
    RFX_Text(pFX, "Well ID", m_strWellID);
    RFX_Text(pFX, "Name", m_strFormation);
    RFX_Text(pFX, "Zone", m_strZone);
    // Top and Base are exchanged as text, unlike the depths of the header set, so code that
    // calculates with them must convert them first.
    RFX_Text(pFX, "Top", m_strTopDepth);
    RFX_Text(pFX, "Base", m_strBaseDepth);
}

void CORVFieldAliasSet::DoFieldExchange(CFieldExchange* pFX)
{
    RFX_Text(pFX, "Table", m_strTable);
    RFX_Text(pFX, "Field", m_strField);
    RFX_Text(pFX, "Alias", m_strAlias);
}

namespace {

// Shared by the typed Open functions. A null set gives FALSE, so the result of a Create call can
// be passed on without a test of its own.
template <class T>
BOOL OpenSet(T* rs, int openType, const char* sql, DWORD options)
{
    if (!rs)
        return FALSE;
    try {
        // A negative openType asks for the recordset's default type; it has to be replaced before
        // the cast to unsigned.
        rs->Open(openType < 0 ? CRecordset::AFX_DB_USE_DEFAULT_TYPE : static_cast<UINT>(openType), sql, options);
        return TRUE;
    } catch (CDBException* e) {
        CORVDataFactory::Report(e->m_strError);
        e->Delete();
        return FALSE;
    }
}

} // namespace

// Returns an unopened set that the caller owns, or null without a database. It is built on the
// factory's connection, so it should be gone before CloseDatabase or a change of project.
CORVHeaderAndBlobSet* CORVDataFactory::CreateWellAndBlobRecordset()
{
    CDatabase* db = GetDatabase();
    return db ? new CORVHeaderAndBlobSet(db) : nullptr;
}

BOOL CORVDataFactory::OpenWellAndBlobRecordset(CORVHeaderAndBlobSet* rs, int openType, const char* sql, DWORD options)
{
    return OpenSet(rs, openType, sql, options);
}

// The same ownership and lifetime rules hold as for the well set.
CORVPerforationSet* CORVDataFactory::CreatePerforationRecordset()
{
    CDatabase* db = GetDatabase();
    return db ? new CORVPerforationSet(db) : nullptr;
}

BOOL CORVDataFactory::OpenPerforationRecordset(CORVPerforationSet* rs, int openType, const char* sql, DWORD options)
{
    return OpenSet(rs, openType, sql, options);
}

// Also unopened and owned by the caller, and tied to the current connection.
CORVFieldAliasSet* CORVDataFactory::CreateFieldAliasRecordset()
{
    CDatabase* db = GetDatabase();
    return db ? new CORVFieldAliasSet(db) : nullptr;
}
