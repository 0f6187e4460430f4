// CDataInterface: zone data (zones, their attributes, and values per well).
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <map>
#include <string>
#include <vector>

class CDatabase;

/// The attribute names of the zones.
class CZoneAttributes
{
public:
    /// Fills names with the attributes of zone (in the project's order); empty for an unknown
    /// zone.
    void GetAttributeArray(const char* zone, CStringArray& names) const;

private:
    friend class CDataInterface;
    std::map<std::string, std::vector<CString>> m_attributes;
};

/// Values of one attribute of one zone, by well index.
class COVTable
{
public:
    /// The value of the well at index; 9999999999.99 when the attribute and zone are not the
    /// loaded ones, the index is out of range or the well has no value.
    double GetValue(const char* attribute, const char* zone, int index) const;

private:
    friend class CDataInterface;
    CString m_strAttribute;
    CString m_strZone;
    std::vector<double> m_values;
};

/// The zone data of the project database (tables Zones and ZoneValues).
class CDataInterface
{
public:
    /// Works on the data factory's database of the current project.
    CDataInterface() = default;

    /// Reads the zones and their attributes. False (reported) when the reading fails.
    BOOL LoadZonesAndAttributes();
    /// The zones, in the project's order.
    void GetAllZones(CStringArray& zones) const;
    CZoneAttributes* GetAttributeObject() { return &m_attributes; }
    /// Reads the values of one attribute of one zone for every well that has one.
    BOOL LoadAttributeValues(const char* attribute, const char* zone);
    /// The index of a well among the loaded values; false when it has none.
    BOOL FindWell(const char* wellId, int& index) const;
    COVTable* GetWAZTable() { return &m_table; }

private:
    std::vector<CString> m_zones;
    CZoneAttributes m_attributes;
    std::map<std::string, int> m_wellIndex;
    COVTable m_table;
};
