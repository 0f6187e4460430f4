// Rewriting a shapefile set in another coordinate system: every record's shape and the
// attribute fields that carry coordinates or lengths.
#pragma once

#include "formats/ShapeDataInterface.h"

class CTCoordSys;

/// Progress of a reprojection, shown by the caller's progress dialog.
class IReprojectProgress
{
public:
    virtual ~IReprojectProgress() = default;
    /// Shows the percentage of records done (called when it changes). Returns false when the
    /// user asked to stop.
    virtual bool SetProgress(int percent) = 0;
};


/// Results of ReprojectShapefile besides 0 (done) and the codes of the coordinate library.
inline constexpr long kReprojectFailed = 1;        ///< the set does not open, a record does not read or convert
inline constexpr long kReprojectNoCoordSys = 247;  ///< a coordinate system is missing
inline constexpr long kReprojectCancelled = -1;    ///< the user stopped it

/// Rewrites the set directory/name (.shp, .shx, .dbf) from source to target: each record's
/// shape is transformed and, with roles (what the owning sheet says of the set), its
/// coordinate, length and grid fields are converted, the frames of posted images are made
/// again around their moved justification points and the entity corrections that the key
/// finds for them are moved along (they are replaced only when the whole run succeeds);
/// records whose "Override" field has the bit 4 set are left exactly as they are. Records 1 to
/// recordCount are processed; the record geometry (0 point, 1 line, 2 and 5 to 8 polygon)
/// chooses the reader, hasZ and hasM are the set's flags.
///
/// The rewrite is all or nothing: the new set is written beside the old one and takes its
/// place only when every record was converted; on any failure, and when progress reports a
/// Cancel, the set stays exactly as it was. A set with a projection file (".prj") gets the
/// target's text there, replaced together with the other files. Attribute fields that are not
/// converted keep their bytes, and texts keep the table's encoding. minPt and maxPt (x, y, z) are widened by every
/// record written, the z range also by the Z attribute field of zKind (1: zField1, 2 and 6:
/// zField2, 4: zField4), on success only.
///
/// Returns 0; kReprojectNoCoordSys; the code of setting up the transform or of the first point
/// that does not transform; kReprojectFailed; or kReprojectCancelled.
long ReprojectShapefile(const char* directory, const char* name, bool hasZ, bool hasM, const char* measureField,
                        int zKind, const char* zField1, const char* zField2, const char* zField4, double minPt[3],
                        double maxPt[3], int geometryType, long recordCount, const CTCoordSys* source,
                        const CTCoordSys* target, IReprojectProgress* progress, const ReprojectFieldRoles* roles);

/// Finishes what a reprojection of the set directory/name that was cut short (a crash, a
/// killed process) left beside it: a run that had begun to put its new files in place of the
/// old ones is completed, and the files of any other run are removed. Called before the set
/// is opened or reprojected; nothing happens when no run left files.
void CompleteInterruptedReprojection(const char* directory, const char* name);
