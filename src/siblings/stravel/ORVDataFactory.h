// CORVDataFactory: the project database as the layer code reaches it, by numbered statements.
#pragma once

#include "platform/mfc/Database.h"
#include "platform/mfc/String.h"
#include "siblings/stravel/SqlStatements.h"

#include <initializer_list>
#include <vector>

class CORVSurveyPts;

/// The well header of one well with its survey (the well-and-blob recordset).
class CORVHeaderAndBlobSet : public CRecordset
{
public:
    explicit CORVHeaderAndBlobSet(CDatabase* db) : CRecordset(db) {}

    CString GetDefaultSQL() override { return "WellHeader"; }
    void DoFieldExchange(CFieldExchange* pFX) override;

    /// Fills pts with the deviation survey of the current row's well (ordered by measured
    /// depth). second: unused. False when there is no current row or the reading fails.
    BOOL GetSurveyPts(CORVSurveyPts& pts, int second);

    CString m_strWellID;
    CString m_strWellName;
    /// Surface location in the database system: x and y.
    double m_dSurfaceX = 0.0;
    double m_dSurfaceY = 0.0;
    double m_dElevation = 0.0;
    double m_dTD = 0.0;
};

/// The perforations of wells; the first depth is the top, the second the base.
class CORVPerforationSet : public CRecordset
{
public:
    explicit CORVPerforationSet(CDatabase* db) : CRecordset(db) { m_strSort = "\"Top\""; }

    CString GetDefaultSQL() override { return "Perforations"; }
    void DoFieldExchange(CFieldExchange* pFX) override;

    CString m_strWellID;
    CString m_strFormation;
    CString m_strZone;
    CString m_strTopDepth;
    CString m_strBaseDepth;
};

/// The display names of columns (table, field, alias).
class CORVFieldAliasSet : public CRecordset
{
public:
    explicit CORVFieldAliasSet(CDatabase* db) : CRecordset(db) {}

    CString GetDefaultSQL() override { return "FieldAliases"; }
    void DoFieldExchange(CFieldExchange* pFX) override;

    CString m_strTable;
    CString m_strField;
    CString m_strAlias;
};

/// One drainage-ellipse layer as the project database answers it: the well table, the zone,
/// the value and the six parameters (net thickness, porosity, water saturation, BoBg, ratio,
/// orientation).
struct CORVDrainageRequest
{
    enum class Source
    {
        Database,      ///< a producing stream: "Cum Oil", "Cum Gas", "EUR Oil", "EUR Gas", "Reserves Oil", "Reserves Gas"
        ZoneAttribute, ///< an attribute of the zone data
        Constant,      ///< a number typed by the user
    };
    struct Parameter
    {
        Source source = Source::Constant;
        CString text;         ///< the attribute or the number
        CString defaultValue; ///< for an attribute: the number used when the well has none ("" for NULL)
    };

    CString wellTable;          ///< a well table of the data factory
    CString zone;               ///< "<All Zones>", a database zone "<name>", or a zone of the zone data
    Source valueSource = Source::Database;
    CString value;
    CString parameterZone;      ///< the zone of the parameters' attributes
    Parameter parameters[6];
    CString sourcePriorityList; ///< orders the sources of reserves
};

/// The data factory. Statements are numbered templates (SqlStatements); FormatSQL checks every
/// argument against what its slot takes and writes values as bound markers, so no value ever
/// becomes SQL text. Everything is static: the factory works on the current project's database.
class CORVDataFactory
{
public:
    /// The statement id with its arguments. A wrong argument (an operator outside the fixed
    /// list, a name the schema does not have, a statement FormatSQL did not make, a text where
    /// a number belongs, a wrong count, an unknown id) is reported and gives "".
    template <class... Args>
    static CString FormatSQL(int id, const Args&... args)
    {
        return FormatSQLArgs(id, {CSQLArgument(args)...});
    }
    /// The same service under its second name.
    template <class... Args>
    static CString FormatSQL2(int id, const Args&... args)
    {
        return FormatSQLArgs(id, {CSQLArgument(args)...});
    }
    static CString FormatSQLArgs(int id, const std::vector<CSQLArgument>& args);

    /// A value written into a statement or filter as a bound marker (never as SQL text).
    static CString BindValue(const char* value) { return CString(SqlMarker::Value(value ? value : "")); }

    /// The drainage query of one layer: rows of "Well ID", "Latitude", "Longitude" (bottom hole
    /// when both are known, else surface), "Value", "NetThickness", "Porosity", "Sw", "BoBg",
    /// "Ratio", "Orientation". A stream other than the six gives a NULL value. "" (reported)
    /// for a constant that is not a number or a table the factory did not make.
    static CString FormatDrainageSQL(const CORVDrainageRequest& request);

    /// The reason of the last refused statement or failed operation ("" when none).
    static CString GetLastError();

    /// The current project's database (opened read-only on first use from the project
    /// folder's "Project.sqlite"); null when there is no project or the file cannot be opened.
    static CDatabase* GetDatabase();
    /// Closes the database and drops every temporary table and view the factory made.
    static void CloseDatabase();
    /// The file name of the project database inside the project folder.
    static const char* DatabaseFileName() { return "Project.sqlite"; }

    /// Opens sql as a recordset (caller owns the result). Values are bound. When the statement
    /// cannot be prepared or run, the reason is reported and the result is null.
    [[nodiscard]] static CRecordset* CreateDynamicRecordset(int openType, const char* sql, DWORD options,
                                                           const char* = "", const char* = "", const char* = "");

    /// Makes an empty well table (one column "ID") in the temporary schema dba and gives its
    /// name (without the schema). False, with the reason reported, when there is no database.
    static BOOL CreateTemporaryTable(CString& name);
    /// Drops a well table or view the factory made; other names are refused.
    static BOOL DropTemporaryTable(const char* name);
    /// Adds ids to a well table the factory made. False for another name.
    static BOOL FillTemporaryTable(const char* name, const std::vector<CString>& ids);
    /// True when the factory made that temporary table or view and it still exists.
    static bool IsTemporaryObject(const char* name);

    /// The temporary view of the wells inside the current area of interest (made on first
    /// request per area); "" when the project has no area of interest.
    static CString TranslateAOIToViewName();

    /// True when the well's internal status is status: "Proposed" is the well header's
    /// "Proposed" flag, any other status its "Status" text (without regard to case). False
    /// without a database, for an unknown well, or when the header lacks the column.
    static bool IsWellInternalStatus(const char* wellId, const char* status);

    /// True when text names a formation alias.
    static bool GetIsAliasedFormation(const char* text);
    /// The formations of an alias, each in single quotes, separated by commas; "" for none.
    static CString GetAliasFormationList(const char* alias);

    /// Computes the true vertical depth below sea level of every formation pick of a deviated
    /// well (minimum curvature) into the temporary table dba."PickTVDs" ("Well ID", "Name",
    /// "TVDSS"). False when there is no database.
    static BOOL UpdatePickTVDs();

    /// Well header recordsets (caller owns); null without database.
    [[nodiscard]] static CORVHeaderAndBlobSet* CreateWellAndBlobRecordset();
    static BOOL OpenWellAndBlobRecordset(CORVHeaderAndBlobSet* rs, int openType, const char* sql, DWORD options);
    [[nodiscard]] static CORVPerforationSet* CreatePerforationRecordset();
    static BOOL OpenPerforationRecordset(CORVPerforationSet* rs, int openType, const char* sql, DWORD options);
    [[nodiscard]] static CORVFieldAliasSet* CreateFieldAliasRecordset();

    /// Records a failure: the reason becomes GetLastError and is written to stderr.
    static void Report(const CString& reason);
};
