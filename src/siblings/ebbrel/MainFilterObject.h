// CMainFilterObject: the well filter engine.
#pragma once

#include "platform/mfc/String.h"

#include <vector>

/// Runs well filters into the data factory's well tables.
///
/// A filter definition is a text file inside the project's filter folder ("Filters" in the
/// project folder) in this form (fields separated by one tab):
///
///     LITHOSCAPE WELL FILTER 1
///     CONDITION <tab> well-header column <tab> operator <tab> value
///     IDS <tab> id file, relative to the filter folder
///
/// Every condition must hold (IN takes a comma list, BETWEEN two values). An id file holds one
/// quoted id per line ('id'); the ids are taken as they stand between the first and the last
/// quote. Lines starting with '#' and blank lines are skipped.
class CMainFilterObject
{
public:
    struct Condition
    {
        CString field;
        CString op;
        CString value;
    };

    void SetModuleID(int id) { m_nModuleID = id; }
    int GetModuleID() const { return m_nModuleID; }
    /// Cached filters keep their definition between runs (the only mode here).
    void SetCached(BOOL cached) { m_bCached = cached; }

    /// Reads a definition. False (reported) for a file outside the filter folder, a file that
    /// cannot be read or a line that is not in the form above.
    BOOL LoadFilterDefinition(const char* path);
    /// Fills the well table with the ids of the wells the loaded definition selects. False
    /// (reported) when nothing is loaded, the table is not one of the data factory's or a
    /// statement is refused.
    BOOL ExecuteFilterFromASCII(const char* tableName);
    /// Fills the well table with the ids of an id file (relative to the project folder, inside
    /// it). False (reported) for a file outside the project folder, a file that cannot be read,
    /// a line that is not one quoted id, or a table that is not the data factory's.
    BOOL ExecuteFilterFromASCII(const char* tableName, const char* relativeIdFile);

    const std::vector<Condition>& GetConditions() const { return m_conditions; }
    /// The reason of the last failure.
    const CString& GetLastError() const { return m_strLastError; }

    /// The project's filter folder.
    static CString FilterFolder();
    /// Reads an id file, one id a line in single quotes with an inner quote doubled: false when
    /// a line is not one quoted id.
    static bool ReadIdFile(const std::string& path, std::vector<CString>& ids, CString& reason);

private:
    BOOL Fail(const CString& reason);

    int m_nModuleID = 0;
    BOOL m_bCached = FALSE;
    bool m_bLoaded = false;
    std::vector<Condition> m_conditions;
    std::vector<CString> m_idFiles;
    CString m_strLastError;
};
