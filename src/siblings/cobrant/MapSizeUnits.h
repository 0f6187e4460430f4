// mpMapSizeUnits: the length units of map coordinates and of sizes drawn on a map.
#pragma once

#include <cstdint>

/// Length-unit codes. The values are stored in files and passed between the libraries.
enum mpMapSizeUnits : std::int32_t
{
    /// Decimal degrees: the unit of latitude-longitude systems; lengths in it are not
    /// convertible exactly (a degree counts as its length along the equator).
    mpDecimalDegrees = 0,
    mpFeet = 1,              ///< international foot, 0.3048 m
    mpMeters = 2,
    mpUSSurveyFeet = 3,      ///< 1200/3937 m
    mpClarkeFeet = 4,        ///< Clarke's foot, 0.3047972654 m
    mpRelativeUnits = 5,     ///< units of a local system without georeference (1 m nominal)
    mpPoints = 6,            ///< typographic points on the output, not a map length
    mpPixels = 7,            ///< device pixels, not a map length
    mpInches = 8,
    mpCentimeters = 9,
    mpMillimeters = 10,
    mpKilometers = 11,
    mpYards = 12,            ///< international yard, 0.9144 m
    mpStatuteMiles = 13,     ///< international mile, 1609.344 m
    mpNauticalMiles = 14,    ///< 1852 m
    mpIndianFeet = 15,       ///< Indian foot (1937), 0.30479841 m
    mpLinks = 16,            ///< Gunter's link, 0.201168 m
    mpChains = 17,           ///< Gunter's chain, 20.1168 m
    mpMapUnits = 71          ///< the map's own unit: sizes given in whatever unit the map uses
};
