// CLayerExportOrvantaCDF: writes a layer in the fixed-column CDF exchange format.
#pragma once

#include "formats/LayerExport.h"
#include "formats/LayerExportShapes.h"

#include <memory>
#include <string>

class CTwCongressGridSet;

/// The CDF exchange file: a "B" record announcing each entity type (three-digit major code,
/// four-digit minor code, name, or the land-grid description of a land-grid polygon), "C"
/// and "D" records of points with 15-character columns (y before x), and texts as single
/// "D" records. Entity types whose major code has more than three digits are not exported;
/// their object groups are listed in "<output>_not_exported.txt".
class CLayerExportOrvantaCDF : public CLayerExport
{
public:
    CLayerExportOrvantaCDF();
    /// Closes the land-grid record set.
    ~CLayerExportOrvantaCDF() override;

    bool WriteFileHeader() override;
    bool WriteLayerHeader() override;
    bool WriteEntityTypeHeader(const CEntityDesc& desc) override;
    bool WriteEntity(const CSDO* object) override;
    bool WriteEntity(IDispatch* shape, const CEntitySymDesc& symbology, const CString& wellStatus,
                     mpGeometryTypes geometry, unsigned long colour, bool isPartial) override;
    bool WriteTextEntity(double x, double y, const char* text, long justification, double height, double rotation,
                         unsigned long colour, unsigned long parentCode) override;
    /// False for major codes of four or more digits (but for the annotation types the format
    /// maps), otherwise as ExportableEntity.
    bool CanExportEntity(const CEntityDesc& desc) override;
    /// Writes the list file of the groups not exported and offers to show it.
    void WriteNotExportedList(CStringArray& list) override;
    /// The exchange format is the current edition's only.
    bool IsFormatInEdition() const override;

    /// The path of the list file for an output path: the output's own extension dropped,
    /// "_not_exported.txt" added.
    static CString MakeNotExportedPath(const CString& outputPath);
    /// The justification code of a justification value ("LB", "CC", ...).
    static const char* JustificationCode(long justification);
    /// The codes an annotation type is written under (2500-107 as 0-402, the closed kinds as
    /// 0-100, lines as 0-200); other types keep theirs. False for annotation types the format
    /// cannot take.
    static bool MapEntityType(unsigned short& major, unsigned short& minor);

private:
    CString CreateBRecord(unsigned short major, unsigned short minor, const CString& name);
    CTwCongressGridSet* GetCongressRecordset();
    /// Writes one part of x, y pairs in the output system: records of up to seven points.
    long WriteLine(bool closed, const double* xy, std::size_t count, bool continuation);
    void AppendPoint(std::string& record, const char* pen, double x, double y) const;

    unsigned short m_nMajor = 0;
    unsigned short m_nMinor = 0;
    CString m_strTypeName;
    long m_nLastPolygonId = -1;
    std::unique_ptr<CTwCongressGridSet> m_pCongressSet;
    int m_nLandGrid = 1;
    std::string m_record;
    std::vector<double> m_points;
    ExportShapeParts m_parts; // a record's shape, reused from record to record
};
