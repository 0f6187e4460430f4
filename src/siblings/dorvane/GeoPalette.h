// CGeoPalette: a named, ordered list of colours, read from the product's "*.pal" files.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <vector>

class CArchive;

/// A colour palette. Palette files are "<name>.pal" in the product's palette folder (data
/// directory of kind 9), in a text format of ours:
///   LithoscapePalette 1
///   name Terrain
///   color 0 97 71
///   ...
/// Blank lines and lines starting with '#' are ignored; colours are red, green and blue
/// from 0 to 255, at least one and at most 4096 of them.
class CGeoPalette
{
public:
    CGeoPalette() = default;

    /// Loads the palette "<name>.pal" from the palette folder. FALSE, leaving the palette as
    /// it was, when the name is not a plain file name or the file is missing or not a palette.
    BOOL Create(const char* name);
    /// Loads a palette file by path; FALSE as for Create.
    BOOL CreateFromFile(const char* path);
    /// Makes the built-in default palette ("Default": sixteen colours from blue through
    /// green and yellow to red).
    void CreateDefault();
    /// Writes the palette file (atomically); FALSE on failure.
    BOOL Save(const char* path) const;

    CString GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }
    int GetColorCount() const { return static_cast<int>(m_Colors.size()); }
    /// The colour at index (red in the low byte); 0 outside the palette.
    COLORREF GetColor(int index) const;
    void AddColor(COLORREF color) { m_Colors.push_back(color); }
    /// The colour at fraction (0 first colour, 1 last), interpolated between neighbours and
    /// clamped to the ends; 0 for an empty palette.
    COLORREF GetColorAt(double fraction) const;

    void Serialize(CArchive& ar);
    bool operator==(const CGeoPalette& other) const = default;

private:
    bool Parse(const std::string& text);

    CString m_strName;
    std::vector<COLORREF> m_Colors;
};
