// Colour spectra: the spectrum of a render description (CSpectrumAttributes), the colour
// list that 3D render data is coloured from (CSpectrum) and the field spectrum that colours
// records by the value of one field (CFieldSpectrum).
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <vector>

class CArchive;

/// Values at or beyond these stand for "below the range" and "above the range".
inline constexpr double ENTIVEL_SPECTRUM_BELOW = -1.5e308;
inline constexpr double ENTIVEL_SPECTRUM_ABOVE = 1.5e308;

/// One value of a spectrum and its colour.
class CSpectrumDatum
{
public:
    CSpectrumDatum() = default;
    CSpectrumDatum(double value, COLORREF color, const char* legend = "")
        : m_dValue(value), m_crColor(color), m_strLegend(legend) {}

    double GetValue() const { return m_dValue; }
    void SetValue(double value) { m_dValue = value; }
    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF color) { m_crColor = color; }
    CString GetLegend() const { return m_strLegend; }
    void SetLegend(const char* legend) { m_strLegend = legend; }

    void Serialize(CArchive& ar);
    bool operator==(const CSpectrumDatum& other) const = default;

private:
    double m_dValue = 0.0;
    COLORREF m_crColor = 0;
    CString m_strLegend;
};

/// The spectrum of a render description: the field it reads, an interpolation flag, two
/// options handed to renderers, a flag, and its datums ascending by value.
class CSpectrumAttributes
{
public:
    CSpectrumAttributes() = default;

    /// Long name of the field the spectrum colours by.
    CString GetField() const { return m_strField; }
    void SetField(const char* field) { m_strField = field; }
    /// The spectrum is already interpolated (renderers take the datums as they are).
    BOOL IsInterpolated() const { return m_bInterpolated; }
    void SetInterpolated(BOOL on) { m_bInterpolated = on ? TRUE : FALSE; }
    int GetOption1() const { return m_nOption1; }
    void SetOption1(int value) { m_nOption1 = value; }
    int GetOption2() const { return m_nOption2; }
    void SetOption2(int value) { m_nOption2 = value; }
    /// The spectrum's flag (renderers colour by classes rather than gradually when set).
    BOOL GetFlag() const { return m_bFlag; }
    void SetFlag(BOOL on) { m_bFlag = on ? TRUE : FALSE; }

    int GetDatumCount() const { return static_cast<int>(m_Datums.size()); }
    /// The datum at index; null outside the list. Owned by the spectrum.
    const CSpectrumDatum* GetDatumAt(int index) const;
    void AddDatum(const CSpectrumDatum& datum) { m_Datums.push_back(datum); }
    void RemoveAll() { m_Datums.clear(); }

    /// Replaces the datums by count datums evenly spaced from the first value to the last,
    /// each colour interpolated channel by channel between its neighbours, and marks the
    /// spectrum interpolated. False, changing nothing, with fewer than two datums or count
    /// below two.
    bool InterpolateSpectrum(int count);

    void Serialize(CArchive& ar);
    bool operator==(const CSpectrumAttributes& other) const = default;

private:
    CString m_strField;
    BOOL m_bInterpolated = FALSE;
    int m_nOption1 = 0;
    int m_nOption2 = 0;
    BOOL m_bFlag = FALSE;
    std::vector<CSpectrumDatum> m_Datums;
};

/// One entry of a CSpectrum: a value in single precision and an RGBA colour (red in the
/// high byte, alpha 255 in the low byte).
struct USpectrumData
{
    float value;
    DWORD color;
};

/// Colour list of 3D render data: entries appended in ascending value order, colours
/// looked up with interpolation between neighbours.
class CSpectrum
{
public:
    /// A Windows colour (red in the low byte) as RGBA: (r << 24) | (g << 16) | (b << 8) | 255.
    static DWORD ToRGBA(COLORREF color);
    /// A value as the list stores it: -1.5e308 and 1.5e308 become the lowest and highest
    /// float, anything else is rounded to single precision.
    static float ToStoredValue(double value);

    /// Empties the list and reserves room for capacity entries.
    void Reset(int capacity = 100);
    /// Appends (value, colour), both converted as the list stores them.
    void Append(double value, COLORREF color);
    void AppendRGBA(float value, DWORD rgba) { m_Entries.push_back({value, rgba}); }
    int GetCount() const { return static_cast<int>(m_Entries.size()); }
    bool IsEmpty() const { return m_Entries.empty(); }
    const std::vector<USpectrumData>& GetEntries() const { return m_Entries; }

    /// The RGBA colour of value: the first entry's at or below the first value, the last
    /// entry's at or above the last, an entry's own on an exact hit, otherwise interpolated
    /// between the two entries around it. An empty list has no colour to give: it answers 0,
    /// which no entry colour is (entries always carry alpha 255).
    DWORD LookupColor(float value) const;

private:
    std::vector<USpectrumData> m_Entries;
};

/// One class of a field spectrum: a text value (text-keyed spectra) or a value range, its
/// colour, legend, count of records and the search rule of text values.
class CFieldSpectrumDatum
{
public:
    CFieldSpectrumDatum() = default;
    /// A text-keyed datum.
    CFieldSpectrumDatum(const char* value, const char* legend, COLORREF color, LONG count, int searchType)
        : m_strValue(value), m_strLegend(legend), m_crColor(color), m_nCount(count), m_nSearchType(searchType) {}
    /// A range datum.
    CFieldSpectrumDatum(double low, double high, COLORREF color, const char* legend = "")
        : m_strLegend(legend), m_dLow(low), m_dHigh(high), m_crColor(color) {}

    CString GetValue() const { return m_strValue; }
    void SetValue(const char* value) { m_strValue = value; }
    CString GetLegend() const { return m_strLegend; }
    void SetLegend(const char* legend) { m_strLegend = legend; }
    double GetLow() const { return m_dLow; }
    double GetHigh() const { return m_dHigh; }
    void SetRange(double low, double high) { m_dLow = low; m_dHigh = high; }
    COLORREF GetColor() const { return m_crColor; }
    void SetColor(COLORREF color) { m_crColor = color; }
    LONG GetCount() const { return m_nCount; }
    void SetCount(LONG count) { m_nCount = count; }
    /// 0 exact text match; other codes are the search rules of the thematic dialogs.
    int GetSearchType() const { return m_nSearchType; }
    void SetSearchType(int type) { m_nSearchType = type; }
    /// Further value handed to renderers with a text value.
    int GetFurtherValue() const { return m_nFurther; }
    void SetFurtherValue(int value) { m_nFurther = value; }

    void Serialize(CArchive& ar);
    bool operator==(const CFieldSpectrumDatum& other) const = default;

private:
    CString m_strValue;
    CString m_strLegend;
    double m_dLow = 0.0;
    double m_dHigh = 0.0;
    COLORREF m_crColor = 0;
    LONG m_nCount = 0;
    int m_nSearchType = 0;
    int m_nFurther = 0;
};

/// A spectrum that colours records by the value of one field: the field's long and short
/// names, the palette it was drawn from, a text-keyed flag and its datums. Datum 0 is the
/// class of empty values and datum 1 the class of all values not listed.
class CFieldSpectrum
{
public:
    CFieldSpectrum() = default;
    CFieldSpectrum(const char* longField, const char* palette) : m_strLongField(longField), m_strPalette(palette) {}

    /// The field by its long name, or with isShort its column name.
    CString GetField(bool isShort = false) const { return isShort ? m_strShortField : m_strLongField; }
    void SetField(const char* field, bool isShort = false) { (isShort ? m_strShortField : m_strLongField) = field; }
    CString GetPaletteName() const { return m_strPalette; }
    void SetPaletteName(const char* name) { m_strPalette = name; }
    BOOL IsTextKeyed() const { return m_bTextKeyed; }
    void SetTextKeyed(BOOL on) { m_bTextKeyed = on ? TRUE : FALSE; }

    int GetDatumCount() const { return static_cast<int>(m_Datums.size()); }
    /// The datum at index; null outside the list. Owned by the spectrum.
    const CFieldSpectrumDatum* GetDatumAt(int index) const;
    CFieldSpectrumDatum* GetDatumAt(int index);
    /// Puts a copy of datum at index, growing the list with empty datums as needed. False
    /// for a negative index.
    bool SetDatumAt(int index, const CFieldSpectrumDatum& datum);
    void RemoveAllDatums() { m_Datums.clear(); }

    /// Writes or reads the spectrum's record.
    void Serialize(CArchive& ar);
    /// Writes the spectrum to a file of its own (replacing it atomically). False when the
    /// file cannot be written; an existing file is then left as it was.
    BOOL WriteArchive(const char* path) const;
    /// Reads a file written by WriteArchive. False, changing nothing, when the file cannot
    /// be read or is not a spectrum file.
    BOOL ReadArchive(const char* path);

    bool operator==(const CFieldSpectrum& other) const = default;

private:
    CString m_strLongField;
    CString m_strShortField;
    CString m_strPalette;
    BOOL m_bTextKeyed = TRUE;
    std::vector<CFieldSpectrumDatum> m_Datums;
};
