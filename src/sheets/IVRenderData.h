// The render data of one object group that a 3D view of the host receives.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

/// A spectrum entry as the 3D view reads it: a value and an RGBA colour (red in the high byte).
struct USpectrumData;

/// Render data of one object group. Arrays are made with new[]: the vertex, part-count and
/// colour arrays belong to whoever asked for the data; CLyrDoc::DeleteIVRenderData frees the
/// spectrum array and the record.
struct SIVRenderData
{
    int16_t missingValues;  ///< 1 when some vertex had no elevation
    int16_t flatFlag;       ///< set by DetermineIVGeometryType
    int32_t geometryType;   ///< 0 none, 1 points, 2 lines, 3 areas, 4 grid, 5/7 areas per part, 6 contours
    float blank;            ///< stands for an unset elevation (the largest float as made)
    int32_t vertexCount;
    float* vertices;        ///< vertexCount triples x, y, z
    int32_t partCount;
    int32_t* partCounts;    ///< vertices per part; a negated count marks an index contour
    int32_t colorCount;
    DWORD* colors;          ///< RGBA
    int32_t columnCount;
    int32_t rowCount;
    double bounds[4];
    float indexMinZ;
    float indexInterval;
    DWORD indexColor;
    DWORD regularColor;
    int32_t spectrumCount;
    USpectrumData* spectrum;
};

/// The largest float: an elevation that is not set.
inline constexpr float kIVBlank = 3.4028235e38f;

/// Gives the data one colour (RGBA) in place of any colour list it had.
inline void SetOneColor(SIVRenderData* data, DWORD rgba)
{
    delete[] data->colors;
    data->colors = new DWORD[1]{rgba};
    data->colorCount = 1;
}

/// Drops the data's colour list (the colours then come from the spectrum).
inline void DropColors(SIVRenderData* data)
{
    delete[] data->colors;
    data->colors = nullptr;
    data->colorCount = 0;
}
