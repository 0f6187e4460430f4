// CDrainageEllipseDataHelper: units, choice lists, validity tests, zone-data values and the
// query texts of drainage ellipse layers.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <map>
#include <memory>
#include <vector>

class CDataInterface;
class CDrainageEllipseLayerDefinition;
struct CORVDrainageRequest;

/// A string array with a case-insensitive ascending sort.
class CSortStringArray : public CStringArray
{
public:
    void Sort();
};

/// The process-wide data object of drainage ellipses (reached through
/// CDrainageEllipseFactory::GetDataHelper).
class CDrainageEllipseDataHelper
{
public:
    /// One unit: an area factor gives square feet, a volume factor barrels.
    class CDrainageEllipseUnitsHelper : public CObject
    {
    public:
        CDrainageEllipseUnitsHelper(const char* name, int metric, int volume, double factor)
            : m_strName(name), m_nMetric(metric), m_nVolume(volume), m_dFactor(factor)
        {
        }
        CString m_strName;
        int m_nMetric;
        int m_nVolume;
        double m_dFactor;
    };

    CDrainageEllipseDataHelper();
    virtual ~CDrainageEllipseDataHelper();
    CDrainageEllipseDataHelper(const CDrainageEllipseDataHelper&) = delete;
    CDrainageEllipseDataHelper& operator=(const CDrainageEllipseDataHelper&) = delete;

    CDataInterface* GetDataInterface() const { return m_pDataInterface; }

    // --- Lists (entries each followed by a line feed) ---------------------------------------
    CString GetProductionZoneList();
    CString GetStrataledgerZoneList();
    CString GetDBProducingStreamList() const { return ArrayToString(m_ProducingStreams); }
    CString GetStrataledgerAttributeList(const CString& zone);
    CString GetUnitsList(int volumesOnly) const;
    static CString ArrayToString(const CStringArray& items);

    // --- Units -----------------------------------------------------------------------------
    bool IsUnitMetric(const CString& name) const;
    bool IsUnitAVolume(const CString& name) const;
    double GetUnitsConversion(const CString& name) const;

    // --- Validity --------------------------------------------------------------------------
    bool IsValidProducingZone(const CString& zone);
    bool IsValidStrataledgerZone(const CString& zone) const;
    bool IsValidDBStream(const CString& stream) const;
    bool IsValidStrataledgerAttribute(const CString& zone, const CString& attribute);
    bool IsValidProducingStream(const CString& zone, const CString& stream);

    // --- Invalidation ----------------------------------------------------------------------
    void InvalidateSL();
    void InvalidateSLLists();
    void InvalidateLists();

    // --- Zone-data values ------------------------------------------------------------------
    /// The attribute value of a well in a zone; 9999999999.99 for a well the zone data does
    /// not know or without zone data.
    double GetStrataledgerValue(const CString& wellId, const CString& zone, const CString& attribute);
    /// Holds the wells of the coming lookups; a changed list makes the next lookup reload.
    void SetStrataledgerWellList(const CStringArray* wells);

    // --- Query texts -----------------------------------------------------------------------
    static CString FormatDouble(double value);
    /// The query of a layer in the dialect of the project database; "" when the definition
    /// holds a number that is not one.
    CString BuildSQL(const CDrainageEllipseLayerDefinition& definition, const CString& wellTable);
    CString BuildSQL_Oracle(const CDrainageEllipseLayerDefinition& definition, const CString& wellTable);
    CString BuildSQL_Sybase(const CDrainageEllipseLayerDefinition& definition, const CString& wellTable);
    /// The same layer as the project database's own statement (values bound); false when the
    /// definition holds a number that is not one.
    bool BuildRequest(const CDrainageEllipseLayerDefinition& definition, const CString& wellTable,
                      CORVDrainageRequest& request) const;
    /// True when the text is a whole number that may stand unquoted in a statement.
    static bool IsPlainNumber(const CString& text);

private:
    CString AppendEURSQL_Oracle(const char* aggregate, const char* column, const CString& list, const char* alias);
    CString AppendEURSQL_Oracle(const char* aggregate, const char* column, const CString& list, const CString& zone,
                                const char* alias);
    CString AddStrataledgerEntry_Oracle(bool aggregate, CString zone, const CString& attribute, const CString& def);
    CString AppendEURSQL_Sybase(const char* aggregate, const char* column, const CString& list, const char* alias);
    CString AppendEURSQL_Sybase(const char* aggregate, const char* column, const CString& list, const CString& zone,
                                const char* alias);
    CString AddStrataledgerEntry_Sybase(const CString& zone, const CString& attribute, const CString& def);
    /// Builds the parameter columns (positions 4 to 9); false for a number that is not one.
    bool AppendParameters(CString& sql, const CDrainageEllipseLayerDefinition& definition, bool oracle, bool aggregate);
    static CString SourcePriorityList();
    void FillStrataledgerZones();
    const CSortStringArray& Attributes(const CString& zone);
    const CDrainageEllipseUnitsHelper* FindUnit(const CString& name) const;

    CStringArray m_ProductionZones;
    CStringArray m_StrataledgerZones;
    bool m_bStrataledgerZonesFilled = false;
    CStringArray m_ProducingStreams;
    std::map<CString, std::unique_ptr<CSortStringArray>> m_AttributeCache;
    std::vector<CDrainageEllipseUnitsHelper> m_Units;
    const CStringArray* m_pWellList = nullptr;
    std::vector<CString> m_HeldWells;
    CDataInterface* m_pDataInterface = nullptr;
};
