/*
 * Selects wells by a filter definition and puts their IDs into a table of the data factory.
 * LoadFilterDefinition must succeed first: it collects the conditions and id file paths that the
 * one-argument ExecuteFilterFromASCII joins into a single INSERT ... SELECT. The overload with an
 * id file needs no definition and fills the table straight from that file. Paths go through Inside
 * before a file is opened, and failures end in Fail, which keeps and reports the message.
 */
#include "siblings/ebbrel/MainFilterObject.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataFactory.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The canonical form of path when it lies inside folder; empty otherwise. Backslashes in
// names written by the Windows product are separators.
std::string Inside(const std::string& folder, std::string path, bool relative)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (folder.empty())
        return std::string();
    std::error_code ec;
    // Both paths are resolved the same way, links and ".." included, so that they can be compared.
    // The weak form also accepts a path whose last parts do not exist.
    const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
    if (ec)
        return std::string();
    fs::path p(path);
    // With relative set, a leading root is dropped: "/ids/a.txt" becomes ids/a.txt under the
    // folder. Without it an absolute path stays as given and has to pass the test below.
    if (relative || p.is_relative())
        p = base / p.relative_path();
    const fs::path full = fs::weakly_canonical(p, ec);
    if (ec)
        return std::string();
    // Compares whole path parts: from /p/Filters, the path /p/FiltersOld/x gives "../FiltersOld/x"
    // and is refused, where a comparison of leading characters would accept it. An empty result
    // means that no relative path exists.
    const auto rel = full.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..")
        return std::string();
    return full.string();
}

// Splits at tabs and keeps empty fields, so n tabs give n + 1 fields. Even an empty line gives one
// field, which is why callers may read f[0] unchecked.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

} // namespace

// Empty when there is no project path; Inside then refuses every file.
CString CMainFilterObject::FilterFolder()
{
    const CString project = COVProjectInfo::Path();
    return project.IsEmpty() ? CString() : CString((fs::path(project.str()) / "Filters").string().c_str());
}

// Returns FALSE so that a caller can report and leave in one statement.
BOOL CMainFilterObject::Fail(const CString& reason)
{
    m_strLastError = reason;
    CORVDataFactory::Report(reason);
    return FALSE;
}

// Appends to ids without clearing it, so the IDs of several files add up in one list.
bool CMainFilterObject::ReadIdFile(const std::string& path, std::vector<CString>& ids, CString& reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = CString(("the id file " + path + " cannot be read").c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // The length test refuses a lone quote, which would otherwise count as both the opening
        // and the closing one.
        if (line.size() < 2 || line.front() != '\'' || line.back() != '\'') {
            reason.Format("line %d of the id file %s is not one quoted id", number, path.c_str());
            return false;
        }
        // A quote inside the id is written twice, as in SQL; a single one is taken as it stands.
        std::string id;
        const std::string quoted = line.substr(1, line.size() - 2);
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            id += quoted[i];
            // Skips the second quote of a pair: 'A''B' in the file becomes A'B.
            if (quoted[i] == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'')
                ++i;
        }
        ids.emplace_back(id.c_str());
    }
    return true;
}

BOOL CMainFilterObject::LoadFilterDefinition(const char* path)
{
    // Reset first and set again only at the very end, so after a failed load the filter cannot be
    // executed with half a definition.
    m_bLoaded = false;
    m_conditions.clear();
    m_idFiles.clear();
    const std::string folder = FilterFolder().str();
    const std::string file = Inside(folder, path ? path : "", false);
    if (file.empty())
        return Fail(CString(("the filter definition " + std::string(path ? path : "") +
                             " is not inside the project's filter folder").c_str()));
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return Fail(CString(("the filter definition " + file + " cannot be read").c_str()));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != "LITHOSCAPE WELL FILTER 1")
        return Fail(CString(("the file " + file + " is not a well filter definition").c_str()));
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto f = Fields(line);
        // The field count must match exactly: a value may be empty but its tab must be there, and
        // a value containing a tab is refused.
        if (f[0] == "CONDITION" && f.size() == 4) {
            m_conditions.push_back({f[1].c_str(), f[2].c_str(), f[3].c_str()});
        } else if (f[0] == "IDS" && f.size() == 2) {
            const std::string ids = Inside(folder, f[1], true);
            if (ids.empty())
                return Fail(CString(("the id file " + f[1] + " is not inside the project's filter folder").c_str()));
            m_idFiles.emplace_back(ids.c_str());
        } else {
            CString reason;
            reason.Format("line %d of the filter definition %s is not a condition or an id file", number, file.c_str());
            return Fail(reason);
        }
    }
    m_bLoaded = true;
    return TRUE;
}

// Rows already in the table stay, and OR IGNORE skips an ID that would break a uniqueness rule. A
// definition with neither conditions nor id files selects every well in WellHeader.
BOOL CMainFilterObject::ExecuteFilterFromASCII(const char* tableName)
{
    if (!m_bLoaded)
        return Fail("no filter definition is loaded");
    const std::string table = tableName ? tableName : "";
    CDatabase* db = CORVDataFactory::GetDatabase();
    // The table name becomes part of the SQL text and cannot be a bound value, so only a name the
    // data factory knows as its own is let through.
    if (!db || !CORVDataFactory::IsTemporaryObject(table.c_str()))
        return Fail(CString(("\"" + table + "\" is not a well table of the data factory").c_str()));
    // The conditions go through the numbered statements: checked names, listed operators,
    // bound values.
    CString sql = "INSERT OR IGNORE INTO dba.\"" + CString(table.c_str()) + "\" (\"ID\") SELECT w.\"Well ID\" FROM WellHeader w";
    bool first = true;
    for (const auto& c : m_conditions) {
        const CString piece = CORVDataFactory::FormatSQL(1052, first ? "where" : "and", c.field, c.op, c.value);
        if (piece.IsEmpty())
            return Fail(CORVDataFactory::GetLastError());
        sql += piece;
        first = false;
    }
    // Id files restrict the wells further.
    std::vector<CString> ids;
    // All files share one list: a well passes when any of them names it, but it must also meet the
    // conditions.
    for (const auto& file : m_idFiles) {
        CString reason;
        if (!ReadIdFile(file.str(), ids, reason))
            return Fail(reason);
    }
    CString idTable;
    // Tests the files, not the IDs: files that hold no IDs give an empty table and so select no
    // wells, rather than dropping the restriction.
    if (!m_idFiles.empty()) {
        if (!CORVDataFactory::CreateTemporaryTable(idTable) || !CORVDataFactory::FillTemporaryTable(idTable, ids))
            return Fail(CORVDataFactory::GetLastError());
        // first is still true when there were no conditions, and then this clause has to open the
        // WHERE.
        sql += CString(first ? " WHERE " : " AND ") + "w.\"Well ID\" IN (SELECT \"ID\" FROM dba.\"" + idTable + "\")";
    }
    BOOL ok = TRUE;
    try {
        db->ExecuteSQL(sql);
    } catch (CDBException* e) {
        // The message is taken before Delete() frees the exception. Catching it here also lets the
        // id table be dropped after a failed statement.
        ok = Fail(e->m_strError);
        e->Delete();
    }
    if (!idTable.IsEmpty())
        CORVDataFactory::DropTemporaryTable(idTable);
    return ok;
}

BOOL CMainFilterObject::ExecuteFilterFromASCII(const char* tableName, const char* relativeIdFile)
{
    const std::string project = COVProjectInfo::Path().str();
    // Here the base is the project folder itself, not its filter folder.
    const std::string file = Inside(project, relativeIdFile ? relativeIdFile : "", true);
    if (file.empty())
        return Fail(CString(("the id file " + std::string(relativeIdFile ? relativeIdFile : "") +
                             " is not inside the project folder").c_str()));
    std::vector<CString> ids;
    CString reason;
    // The whole file is read before the table is touched, so a malformed line adds no IDs at all.
    if (!ReadIdFile(file, ids, reason))
        return Fail(reason);
    if (!CORVDataFactory::FillTemporaryTable(tableName, ids))
        return Fail(CORVDataFactory::GetLastError());
    return TRUE;
}
