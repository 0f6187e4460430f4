// CSDESheet: the sheet of an object group whose records live in a layer of an ArcSDE server.
#pragma once

#include "sheets/SDEDriverUpgrade.h"
#include "sheets/Sheet.h"

#include <memory>

class CSDEDataConnection;
class CSDERecordset;

/// Reaches its layer through a pooled ArcSDE data connection made from the connection
/// settings of the group's entity description. Records are stored in the layer's own
/// coordinate system; the sheet reprojects what it hands out into the display system and
/// what it is given back into the storage system. It creates no files and keeps no extents.
class CSDESheet : public CSheet, public CSDEDriverUpgrade
{
    DECLARE_SERIAL(CSDESheet)
public:
    CSDESheet();
    ~CSDESheet() override;

    int SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder) override;
    CString MakeObjectGroupName(SheetType type, const CEntityDesc* desc, const char* name) override;
    bool MakeEntityFromRecord(CMoShapeExt& shape, CMoFields& fields, CEntity* entity) override;
    long SearchByDistance(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, double distance,
                          const char* expression) override;
    long SearchShape(IDispatch* searchShape, CEntities& found, tagDPNT2D* points, long count, short method,
                     const char* expression) override;
    long SearchExpression(CEntities& found, const char* expression) override;
    bool GetStatistics(const char* field, double* min, double* max, long* count, double* stdDev) override;
    CMoRecordsetEx* GetThematicRecords(const char* field) override;
    int GetExtents(XYZPt& min, XYZPt& max) override;
    long RecreateExtents() override;
    int BuildIndex(int force, int deleteFirst) override;
    bool IsAutoProjected() const override;
    unsigned long SetDisplayCoords(const CTCoordSys* display) override;
    CMoRecordsetEx* GetNewRecordSet(const char* expression) const override;
    /// What changed in the server table's attributes against the description ("" for nothing);
    /// the description takes the table's fields.
    CString CheckMetadataChanges() override;
    void Disconnect() override;
    CDataConnection* GetDataConnection(CSheetAccessException* error) override;
    bool CreateObjectFiles() override;
    long GrowExtentsByShape(IDispatch* shape, short shapeType) override;
    long GetHighFeatureID() override;
    /// The base's fill, then (with a display system) the fill of every record, reprojected.
    void FillIVGeometry(SIVRenderData* data, CMoRecordsetEx* records) override;
    /// The shape reprojected into the display system, then the base's fill; 0 when it cannot be.
    long FillIVShapeData(IDispatch* shape, short shapeType, bool partial, long recordId, CNode* scratch, double z,
                         double top, double bottom, SIVRenderData* data) override;
    /// The base's layer, limited to the document's area of interest when there is one.
    CMoMapLayer* GetNewMapLayer() const override;
    void GetDateValue(CMoFields& fields, const char* field, COleDateTime& value) override;
    void SetDateValue(CMoFields& fields, const char* field, const COleDateTime& value) override;

    // CSDEDriverUpgrade
    CSDEConnectionInfo* GetSDEConnectionInfo() override;
    CString GetConnectionUser() const override { return m_strUser; }
    CString GetConnectionPassword() const override { return m_strPassword; }

    /// The date an ArcSDE layer's eight-digit text ("YYYYMMDD") stands for; the zero date for
    /// "00000000", an empty text or a text that is no valid date.
    static COleDateTime DateFromText(const CString& text);
    /// The eight-digit text of a date; "00000000" for the zero date.
    static CString TextFromDate(const COleDateTime& value);

    /// Status codes of the coordinate operations: 0, kNoTransform or the library's code.
    static constexpr unsigned long kNoTransform = 247;

private:
    unsigned long ShapeToDisplay(IDispatch* shape);
    unsigned long ShapeToStorage(IDispatch* shape);
    unsigned long PointsToStorage(tagDPNT2D* points, long count);
    /// A display distance as a storage distance: measured along x from the centre of the
    /// document's first display. 314 when the display's bounds cannot be read.
    unsigned long DistanceToStorage(double& distance);
    /// The records that the search shape meets by method (6 taken as 5); empty when none or
    /// the map objects fail. Caller owns it.
    CSDERecordset* MakeSearchRecordset(IDispatch* searchShape, short method, const char* expression);

    CString m_strUser;
    CString m_strPassword;
    std::unique_ptr<CTTransform> m_pToDisplay;
    std::unique_ptr<CTTransform> m_pToStorage;
    CSDEDataConnection* m_pConnection = nullptr;
};
