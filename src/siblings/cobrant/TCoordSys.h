// CTCoordSys: a coordinate system, defined by what the coordinate-operation engine
// accepts (an authority code such as "EPSG:27700", WKT, or a PROJ string) and its map unit.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/cobrant/MapSizeUnits.h"
#include "siblings/cobrant/TLengthUnit.h"

#include <memory>
#include <vector>

class CArchive;
struct tagVARIANT;

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace cobrant_detail {
struct CrsInfo;
}

/// A coordinate system. A default-made system has no definition and is not initialised.
/// Axis order is always easting/northing (longitude/latitude).
class CTCoordSys
{
public:
    CTCoordSys();
    CTCoordSys(const CTCoordSys& other);
    CTCoordSys(CTCoordSys&& other) noexcept;
    CTCoordSys& operator=(const CTCoordSys& other);
    CTCoordSys& operator=(CTCoordSys&& other) noexcept;
    virtual ~CTCoordSys();

    // --- Definition -------------------------------------------------------
    /// Defines the system from an authority code ("EPSG:27700"), WKT or a PROJ string.
    /// With mpMapUnits the map unit is that of the system's axes; another unit is taken
    /// when it agrees with the axes (or when the axes' unit has no code of ours, or the
    /// system is relative). Returns 0; kBadDefinition or kUnitMismatch, leaving the
    /// system as it was.
    int init(const char* definition, mpMapSizeUnits units = mpMapUnits);
    /// init with "EPSG:<code>".
    int initFromEPSG(int code);
    /// Defines a relative system: local x/y coordinates without georeference.
    int initRelative(mpMapSizeUnits units = mpRelativeUnits);
    /// Drops the definition.
    void clear();

    /// Non-zero when the system has a definition the engine accepts.
    virtual int isInitialized() const;
    /// The definition as given.
    const CString& getDefinition() const { return m_definition; }
    /// The system's name ("OSGB36 / British National Grid"); empty when not initialised.
    CString getName() const;
    /// Where the system sits in the catalogue: its area of use, then "/", then its name.
    CString getStoragePath() const;
    /// True for a latitude-longitude system.
    bool isLatLong() const;
    /// True for a local system without georeference.
    bool isRelative() const;
    /// The name shown to users: the system's name; empty when not initialised.
    CString getDescriptiveName() const;
    /// True when the system's coordinates are entered x (easting, longitude) first; false for
    /// systems whose first axis runs north (latitude first). True when not initialised.
    bool enterAsXY() const;
    /// The names of the east-west and north-south axes ("Easting", "Longitude"); "X" and "Y"
    /// when the system does not name them.
    CString getNameX() const;
    CString getNameY() const;
    /// How coordinates of the system are written: format 0 (decimal) and the decimals, 8 for
    /// angles and 2 for lengths.
    void getOutputFormat(int& format, int& precision) const;
    /// Writes a coordinate in a format of getOutputFormat (isX tells an x from a y value).
    static void coordinateToString(double value, int format, int isX, CString& text, int precision);

    // --- Comparison -------------------------------------------------------
    /// Equal when both are initialised, the engine finds them equivalent and their map
    /// units agree; two systems without a definition are equal; an initialised system
    /// never equals one that is not.
    int operator==(const CTCoordSys& other) const;
    int operator!=(const CTCoordSys& other) const { return !(*this == other); }
    /// kEquivalent (388), kTransformable (389), kNotCompatible (390), or kNoCoordSys
    /// (247) when either system is not initialised.
    int howCompatible(const CTCoordSys& other) const;

    // --- Units --------------------------------------------------------------
    /// The map unit; mpMapUnits when the system has none of ours.
    mpMapSizeUnits getUnitsType() const { return m_units; }
    /// The map unit as a length unit; null when the system is not initialised or its
    /// unit is not a map length. Owned by the system.
    const CTLengthUnit* getUnitLengthPtr() const;
    /// A length given in unit, in map units. Unchanged when either unit is not a map length.
    double calcLengthInMapUnits(double length, const CTLengthUnit& unit) const;
    /// The point that lies north and east (lengths in unit) of the point (x, y) of this
    /// system: outX, outY. In a latitude-longitude system the offsets are taken on the
    /// sphere of the WGS 84 semi-major axis. Returns 0; kNoCoordSys when the system is not
    /// initialised (the outputs are then x and y unchanged).
    virtual int offset(double y, double x, double north, double east, const CTLengthUnit& unit, double& outX,
                       double& outY) const;

    // --- Text forms ---------------------------------------------------------
    /// The ESRI-style WKT of the system, the text of a .prj file. Non-zero when made.
    int createEBNFString(CString& text) const;
    /// Three texts describing the system to a renderer: its name, its WKT (ISO 19162:2019,
    /// one line) and its unit code. 0 when they cannot be made.
    int createTextRecords(CString& name, CString& wkt, CString& units) const;
    /// The names of the system's parameters. flags bit 1 adds the general entries
    /// (name, projection, datum, ellipsoid, unit) before the projection's parameters.
    /// Returns 0, or kNoCoordSys.
    int getParameterNames(std::vector<CString>& names, int flags) const;
    /// The value text of one named parameter: a text as it is, a number with the given
    /// decimals and its unit's name ("-2.0000 degree"); a number whose text would be longer
    /// than maxDigits characters is written in exponent form. Returns 0, kNoCoordSys or
    /// kNoSuchParameter.
    int getParameterValue(const char* name, CString& value, int maxDigits, int decimals) const;

    // --- Stored forms -------------------------------------------------------
    /// Writes the system into variant (cleared first) as an array of two VARIANTs: the
    /// definition (VT_BSTR) and the map unit (VT_I4). 0 when the system is not initialised.
    int createVariant(tagVARIANT& variant) const;
    /// Reads the array form of createVariant. With acceptTextForms also a definition as
    /// text (VT_BSTR) and an EPSG code as a number. Returns 0 (the system takes it),
    /// kBadVariant for any other content, or the code of init; the system is unchanged
    /// on failure.
    int initFromVariant(const tagVARIANT& variant, bool acceptTextForms);
    /// Writes or reads the system's archive block: a DWORD version (1), the definition
    /// (CString), the map unit (LONG) and the system's WKT (CString, empty without a
    /// system), which defines the system when the definition no longer resolves.
    /// Reading a newer or damaged block throws CArchiveException (badSchema).
    void Serialize(CArchive& archive);
    /// Writes (storing true) the system's elements under node, or reads them back.
    /// Returns 0; on reading kBadStoredForm (system unchanged) for a missing or newer form.
    int SerializeXML(pugi::xml_document* document, pugi::xml_node& node, bool storing);

private:
    int initResolved(const CString& definition, mpMapSizeUnits units);

    CString m_definition;
    mpMapSizeUnits m_units = mpMapUnits;
    CTLengthUnit m_lengthUnit;
    std::shared_ptr<const cobrant_detail::CrsInfo> m_crs;

    friend class CTTransform;
    friend class CTExtents;
};
