// CLayerExport: the frame shared by the layer exporters: the read-only, blocked reference to
// the layer, the transformation into the output system, the walk over the object groups and
// their records with progress and Cancel, the output file and the metadata file.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntivelTypes.h"

#include <memory>
#include <string>
#include <vector>

struct IDispatch;
class CEntityDesc;
class CEntitySymDesc;
class CLyrDoc;
class CLyrDocReference;
class CSDO;
class CSheet;
class CTLengthUnit;
class CUpdateCoordsysDlg;

/// The base of the layer exporters. The host sets the layer folder, the output file, an
/// optional metadata file and the output coordinate system, then calls Export. The output,
/// the metadata file and a subclass's list file are written beside their targets and put in
/// their place only when complete, so a cancelled or failed export leaves earlier files as
/// they were.
class CLayerExport
{
public:
    CLayerExport();
    /// Closes the layer.
    virtual ~CLayerExport();
    CLayerExport(const CLayerExport&) = delete;
    CLayerExport& operator=(const CLayerExport&) = delete;

    void SetLayerPath(const char* path);
    void SetOutputFilename(const char* path);
    /// An empty name writes no metadata file.
    void SetMetadataFilename(const char* path);
    /// Keeps a copy of the system coordinates are written in.
    void SetOutputCoordSys(const CTCoordSys& system);

    /// The whole export. True when it ran to its end and the output is in place; false when it
    /// could not begin, was cancelled, or the output could not be written (earlier output is
    /// then untouched).
    bool Export();

    /// Opens the layer at the stored path read-only and blocks it; true on success.
    bool OpenLyrDoc();
    /// Lifts the block, lets go of the layer and deletes the reference; nothing without one.
    void CloseLyrDoc();

    /// Whether entities of the description can be exported at all: not without an attribute
    /// table, not for major code 10, grids, contour and area fills, seismic grids or images.
    static bool ExportableEntity(const CEntityDesc& desc);

    // --- What the subclasses write ------------------------------------------------------------
    /// Writes the metadata file of the output system; true without a metadata file name.
    virtual bool WriteMetadata();
    virtual bool WriteFileHeader() = 0;
    virtual bool WriteLayerHeader() = 0;
    /// Opens the entities of one entity type.
    virtual bool WriteEntityTypeHeader(const CEntityDesc& desc) = 0;
    /// One free annotation graphic (circle, ellipse, rectangle, polygon or polyline).
    virtual bool WriteEntity(const CSDO* object) = 0;
    /// One record's shape (not owned) with the symbology, well status, geometry, own colour
    /// (0xFFFFFFFF for none) and partial flag of the record.
    virtual bool WriteEntity(IDispatch* shape, const CEntitySymDesc& symbology, const CString& wellStatus,
                             mpGeometryTypes geometry, unsigned long colour, bool isPartial) = 0;
    /// One text: position in the layer system, justification (horizontal code in the low
    /// word, vertical in the high word), height in the layer's length unit, rotation in
    /// degrees, colour (0xFFFFFFFF for none) and the entity type key of its parent (0 none).
    virtual bool WriteTextEntity(double x, double y, const char* text, long justification, double height,
                                 double rotation, unsigned long colour, unsigned long parentCode) = 0;
    virtual bool CanExportEntity(const CEntityDesc& desc);
    /// Takes the names of the object groups that could not be exported; the base does nothing.
    virtual void WriteNotExportedList(CStringArray& list);
    /// Transforms one point into the output system and formats both numbers ("%.6lf" for a
    /// latitude-longitude output, else "%.2lf"). False, with both texts empty, when the point
    /// does not transform: the entity being written is then left out of the output.
    virtual bool TransformCoordinates(double x, double y, CString& xText, CString& yText) const;
    /// Whether this edition of the library offers the exporter's format; Export refuses when
    /// it does not.
    virtual bool IsFormatInEdition() const;

    /// The progress dialog while Export runs, else null (not owned).
    CUpdateCoordsysDlg* GetProgressDialog() const { return m_pDialog; }
    /// The number of entities the last Export left out because a point did not transform.
    int GetUntransformedCount() const { return m_nUntransformed; }
    /// The number of texts the last Export left out because their height or rotation cannot be
    /// written in the format (not a number, infinite, or too large for its field).
    int GetUnwritableTextCount() const { return m_nUnwritableTexts; }

protected:
    CLyrDoc* GetLyrDoc();
    const CLyrDoc* GetLyrDoc() const;
    /// The document's layer path; empty without a document.
    CString GetLayerPath() const;
    /// Appends the text and a line end (carriage return, line feed) to the output; false, and
    /// nothing written, for a null or empty text or when no output is open.
    bool WriteString(const char* text);
    /// Appends bytes as they are (the caller ends its lines); false when no output is open.
    bool WriteRaw(const char* text, std::size_t length);
    /// The posting of a posted text: 0 when the description has no posted-text render
    /// description, no posting with the render id, or the posting is off. Otherwise 1, with a
    /// height of 0.0 replaced by the posting's (converted into the layer's length unit), a
    /// rotation of 0.0 by the posting's angle when that is not 0, and its colour.
    int GetPostTextHeight(const CEntityDesc* desc, unsigned short renderId, double& height, double& rotation,
                          unsigned long& colour) const;

    /// The outline of a drawing object as x, y pairs in the layer's system: a line's or polygon's
    /// points, a circle or ellipse every 3 degrees, a rectangle's four corners. False for kinds
    /// that have no outline to export.
    static bool DrawingObjectOutline(const CSDO& object, std::vector<double>& points);
    /// Transforms points in place (x, y pairs) into the output system; false when one did not,
    /// which marks the entity being written as left out.
    bool TransformPoints(double* xy, std::size_t count) const;
    /// The coordinates TransformCoordinates formats: the output system's (TransformPoints) unless
    /// a format scales them further.
    virtual bool ToOutputCoordinates(double* xy, std::size_t count) const;
    /// Marks the entity being written as left out (a point did not transform).
    void MarkUntransformed() const { m_bEntityFailed = true; }
    /// Counts a text left out, before anything of it was written, because its height or
    /// rotation cannot be written; Export reports the count once at its end. Returns false.
    bool RefuseText() { ++m_nUnwritableTexts; return false; }
    /// Appends a coordinate formatted as TransformCoordinates does.
    void AppendCoordinate(std::string& text, double value) const;
    /// Starts an output in memory without a layer, for writing lines from points of
    /// layerSystem (the record writers' tests); false when the transformation cannot be made.
    bool OpenOutputBuffer(const CTCoordSys& layerSystem);
    /// What the output holds so far.
    const std::string& GetOutputBuffer() const { return m_output; }

    /// Whether the output system is latitude-longitude.
    bool IsLatLongOutput() const { return m_bLatLongOutput; }

    /// The output system's length unit; null until the transformation is set up. Not owned.
    const CTLengthUnit* GetOutputLengthUnit() const { return m_pOutputLengthUnit; }
    const CTCoordSys& GetOutputCoordSys() const { return m_OutputCoordSys; }
    const CTCoordSys& GetLayerCoordSys() const { return m_LayerCoordSys; }
    const CString& GetOutputFilename() const { return m_strOutputFilename; }
    /// The "PolygonId" of the record being exported; -1 before the first.
    long GetPolygonId() const { return m_nPolygonId; }

private:
    bool BeginExport();
    bool OpenLyrDoc(const char* path);
    bool SetupCoordinateTransform();
    /// Puts the output in place (commit) or drops it, then closes the layer. False when the
    /// output could not be put in place.
    bool FinishExport(bool commit);
    void ExportMapObjects(CSheet* sheet, CUpdateCoordsysDlg& dialog);
    void ExportAutoLabel(CSheet* sheet, CUpdateCoordsysDlg& dialog);
    void ExportAnnotation(CSheet* sheet, CUpdateCoordsysDlg& dialog);
    static bool IsWellEntity(const CEntityDesc* desc, CString& field);

    // Entities are written whole or not at all: the output goes back to where the entity
    // began when one of its points did not transform.
    void BeginEntity();
    void EndEntity();

    CString m_strLayerPath;
    CString m_strOutputFilename;
    CString m_strMetadataFilename;
    CTCoordSys m_OutputCoordSys;
    CTCoordSys m_LayerCoordSys;
    const CTLengthUnit* m_pOutputLengthUnit = nullptr; // not owned
    CTTransform m_Transform;
    std::unique_ptr<CLyrDocReference> m_pLyrDocRef;
    std::string m_output;
    unsigned char m_bOutputOpen = 0;
    long m_nPolygonId = -1;

    bool m_bLatLongOutput = false;
    bool m_bCancelled = false;
    CUpdateCoordsysDlg* m_pDialog = nullptr; // not owned: lives in Export
    std::size_t m_nEntityMark = 0;
    mutable bool m_bEntityFailed = false;
    mutable int m_nFirstTransformError = 0;
    int m_nUntransformed = 0;
    int m_nUnwritableTexts = 0;
};

/// The drawing-object kind of an annotation entity type: 2500-100 circle (0), 2500-101
/// ellipse (1), 2500-102 rectangle (4), 2500-104 polyline (2), 2500-106 polygon (3), 2500-107
/// text (5); -1 for any other type.
int AnnotationObjectKind(DWORD typeKey);

/// The cell of a justification value in a three-by-three table: horizontal * 3 + vertical, the
/// horizontal code (low word) 0 left, 2 right, 6 centre and the vertical code (high word) 0
/// top, 6 middle, 8 bottom counted 0 to 2 in that order; -1 for any other code.
int JustificationCell(long justification);

/// A whole file written beside its target and renamed over it; reports the file's own error
/// message and answers false when that fails (the target is then as it was).
bool ReplaceExportFile(const CString& path, const std::string& content);

/// Appends value with decimals digits after the point, as "%.*f" does in the C locale.
void AppendFixed(std::string& text, double value, int decimals);

/// A text rotation in degrees as the exporters write it: a negative angle is brought to the
/// turn from 0 up to 360 (what adding 360 until it is not negative gives, computed as a
/// remainder so that any magnitude takes one step); other angles are kept. Not a number for
/// an infinite or not-a-number angle.
double NonNegativeRotation(double rotation);
