/*
 * Turns lists of values and colours into finer lists, into colours for single values and into
 * archive records. Interpolation splits off the out-of-range datums, resamples the rest evenly and
 * puts the parts back in ascending order; the lookup later relies on such an order to search by
 * halves. Loading fills a temporary object and moves it into place as the last step, so a record
 * that throws halfway leaves the old contents. The field spectrum adds a file format around its
 * record, built and parsed in memory.
 */
#include "siblings/entivel/ColourRamp.h"

#include "platform/mfc/File.h"
#include "siblings/entivel/EntivelArchive.h"
#include "siblings/entivel/EntivelFiles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace entivel_detail;

namespace {

BYTE Red(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
BYTE Green(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
BYTE Blue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// Packs red into the low byte. The masks wrap rather than clamp (256 becomes 0), so callers must
// pass channels from 0 to 255.
COLORREF RampColor(int r, int g, int b)
{
    return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
           (static_cast<COLORREF>(b & 0xFF) << 16);
}

// Marks the start of a field spectrum file; a version word follows.
constexpr const char* kFieldSpectrumMagic = "Lithoscape Field Spectrum";

} // namespace

// --- CSpectrumDatum / CSpectrumAttributes ---------------------------------------

void CSpectrumDatum::Serialize(CArchive& ar)
{
    // The datum writes no version byte of its own, so a change to these fields needs a new version
    // in the enclosing record.
    if (ar.IsStoring())
        ar << m_dValue << m_crColor << m_strLegend;
    else
        ar >> m_dValue >> m_crColor >> m_strLegend;
}

const CSpectrumDatum* CSpectrumAttributes::GetDatumAt(int index) const
{
    if (index < 0 || index >= GetDatumCount())
        return nullptr;
    return &m_Datums[static_cast<size_t>(index)];
}

bool CSpectrumAttributes::InterpolateSpectrum(int count)
{
    // Datums for the ends of the range are set aside because their huge values would wreck even
    // spacing. They return unchanged, legends included.
    std::vector<CSpectrumDatum> below, inner, above;
    for (const CSpectrumDatum& d : m_Datums) {
        if (d.GetValue() <= ENTIVEL_SPECTRUM_BELOW)
            below.push_back(d);
        else if (d.GetValue() >= ENTIVEL_SPECTRUM_ABOVE)
            above.push_back(d);
        else
            inner.push_back(d);
    }
    // Only in-range datums count here: a list with one of them plus both end datums is refused.
    if (count < 2 || inner.size() < 2)
        return false;

    std::vector<CSpectrumDatum> result = below;
    const double first = inner.front().GetValue();
    const double last = inner.back().GetValue();
    size_t segment = 0;
    for (int i = 0; i < count; ++i) {
        // The last value is taken directly, so rounding cannot make it miss the end. With values
        // 0, 10, 20 and count 5 the results are 0, 5, 10, 15, 20.
        const double value = i == count - 1 ? last : first + (last - first) * i / (count - 1);
        // The segment only moves forward, which needs datums in ascending order. Stopping at size
        // - 2 keeps segment + 1 valid. In the example, 10 stays in the first segment with t = 1,
        // and 15 moves to the second with t = 0.5.
        while (segment + 2 < inner.size() && value > inner[segment + 1].GetValue())
            ++segment;
        const CSpectrumDatum& lo = inner[segment];
        const CSpectrumDatum& hi = inner[segment + 1];
        const double span = hi.GetValue() - lo.GetValue();
        // Neighbours with equal values have no span to divide by; the lower one's colour is then
        // used.
        const double t = span > 0.0 ? std::clamp((value - lo.GetValue()) / span, 0.0, 1.0) : 0.0;
        auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
        const COLORREF color = RampColor(mix(Red(lo.GetColor()), Red(hi.GetColor())),
                                         mix(Green(lo.GetColor()), Green(hi.GetColor())),
                                         mix(Blue(lo.GetColor()), Blue(hi.GetColor())));
        // New datums have an empty legend. A source datum between the ends survives only where a
        // step lands on its value.
        result.emplace_back(value, color);
    }
    result.insert(result.end(), above.begin(), above.end());
    m_Datums = std::move(result);
    m_bInterpolated = TRUE;
    return true;
}

// Record: version byte; field; interpolated flag; two options; flag; count and datums
// (value, colour, legend).
void CSpectrumAttributes::Serialize(CArchive& ar)
{
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar << m_strField << static_cast<LONG>(m_bInterpolated) << static_cast<LONG>(m_nOption1)
           << static_cast<LONG>(m_nOption2) << static_cast<LONG>(m_bFlag);
        ar.WriteCount(m_Datums.size());
        for (CSpectrumDatum& d : m_Datums)
            d.Serialize(ar);
        return;
    }
    // Fields are read in exactly the order they were written.
    CSpectrumAttributes read;
    ar >> read.m_strField;
    SerializeInt(ar, read.m_bInterpolated);
    SerializeInt(ar, read.m_nOption1);
    SerializeInt(ar, read.m_nOption2);
    SerializeInt(ar, read.m_bFlag);
    read.m_Datums.resize(ReadCheckedCount(ar));
    for (CSpectrumDatum& d : read.m_Datums)
        d.Serialize(ar);
    *this = std::move(read);
}

// --- CSpectrum ------------------------------------------------------------------

DWORD CSpectrum::ToRGBA(COLORREF color)
{
    // COLORREF 0x00332211 has red 0x11, green 0x22 and blue 0x33, and becomes 0x112233FF.
    return (static_cast<DWORD>(Red(color)) << 24) | (static_cast<DWORD>(Green(color)) << 16) |
           (static_cast<DWORD>(Blue(color)) << 8) | 0xFF;
}

float CSpectrum::ToStoredValue(double value)
{
    // The two markers lie outside the range of a float, so they are mapped before the cast.
    if (value == ENTIVEL_SPECTRUM_BELOW)
        return -FLT_MAX;
    if (value == ENTIVEL_SPECTRUM_ABOVE)
        return FLT_MAX;
    return static_cast<float>(value);
}

void CSpectrum::Reset(int capacity)
{
    // Clearing alone would keep the old block; the shrink asks for its release before the new
    // reserve. A capacity of zero or less reserves nothing, as a negative one would turn into a
    // huge size.
    m_Entries.clear();
    m_Entries.shrink_to_fit();
    m_Entries.reserve(capacity > 0 ? static_cast<size_t>(capacity) : 0);
}

void CSpectrum::Append(double value, COLORREF color)
{
    m_Entries.push_back({ToStoredValue(value), ToRGBA(color)});
}

DWORD CSpectrum::LookupColor(float value) const
{
    if (m_Entries.empty())
        return 0;
    const size_t lastIndex = m_Entries.size() - 1;
    if (value <= m_Entries.front().value)
        return m_Entries.front().color;
    if (value >= m_Entries[lastIndex].value)
        return m_Entries[lastIndex].color;

    // Halves the range until two neighbours enclose the value. With entries 0, 10, 20, 30 and
    // value 12, low goes to 1, then high to 2, giving t = 0.2. An exact hit makes low and high
    // equal, which also ends the loop.
    size_t low = 0, high = lastIndex;
    while (high - low > 1) {
        if (value == m_Entries[low].value) {
            high = low;
        } else if (value == m_Entries[high].value) {
            low = high;
        } else {
            const size_t middle = (low + high) / 2;
            const float m = m_Entries[middle].value;
            if (m < value)
                low = middle;
            else if (m == value)
                low = high = middle;
            else
                high = middle;
        }
    }
    if (low == high)
        return m_Entries[low].color;

    const USpectrumData& lo = m_Entries[low];
    const USpectrumData& hi = m_Entries[high];
    // In an ascending list the value now lies strictly between both entries, so the divisor is
    // above zero. Beside an entry stored as -FLT_MAX, ordinary values give t = 1 and so take the
    // upper neighbour's colour.
    const float t = (value - lo.value) / (hi.value - lo.value);
    auto channel = [t](DWORD a, DWORD b, int shift) -> DWORD {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        // The step is cut towards zero, unlike the rounding in InterpolateSpectrum: from 10 to 21
        // at t = 0.5 gives 15 here and 16 there.
        const int c = ca + static_cast<int>(static_cast<float>(cb - ca) * t);
        return static_cast<DWORD>(c & 0xFF) << shift;
    };
    return channel(lo.color, hi.color, 24) | channel(lo.color, hi.color, 16) | channel(lo.color, hi.color, 8) | 0xFF;
}

// --- CFieldSpectrum -------------------------------------------------------------

void CFieldSpectrumDatum::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strValue << m_strLegend << m_dLow << m_dHigh << m_crColor << m_nCount << static_cast<LONG>(m_nSearchType)
           << static_cast<LONG>(m_nFurther);
        return;
    }
    ar >> m_strValue >> m_strLegend >> m_dLow >> m_dHigh >> m_crColor >> m_nCount;
    SerializeInt(ar, m_nSearchType);
    SerializeInt(ar, m_nFurther);
}

const CFieldSpectrumDatum* CFieldSpectrum::GetDatumAt(int index) const
{
    if (index < 0 || index >= GetDatumCount())
        return nullptr;
    return &m_Datums[static_cast<size_t>(index)];
}

CFieldSpectrumDatum* CFieldSpectrum::GetDatumAt(int index)
{
    // Shares the const overload's range check. The cast is sound because this object is not const.
    // The pointer goes stale when the list grows or is replaced.
    return const_cast<CFieldSpectrumDatum*>(static_cast<const CFieldSpectrum*>(this)->GetDatumAt(index));
}

bool CFieldSpectrum::SetDatumAt(int index, const CFieldSpectrumDatum& datum)
{
    // The upper limit keeps a stray index from growing the list without bound.
    if (index < 0 || static_cast<DWORD_PTR>(index) >= kMaxRecordCount)
        return false;
    // Setting index 5 in a list of two adds default datums at 2 to 4.
    if (index >= GetDatumCount())
        m_Datums.resize(static_cast<size_t>(index) + 1);
    m_Datums[static_cast<size_t>(index)] = datum;
    return true;
}

// Record: version byte; long and short field names; palette; text-keyed flag; count and
// datums.
void CFieldSpectrum::Serialize(CArchive& ar)
{
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar << m_strLongField << m_strShortField << m_strPalette << static_cast<LONG>(m_bTextKeyed);
        ar.WriteCount(m_Datums.size());
        for (CFieldSpectrumDatum& d : m_Datums)
            d.Serialize(ar);
        return;
    }
    CFieldSpectrum read;
    ar >> read.m_strLongField >> read.m_strShortField >> read.m_strPalette;
    SerializeInt(ar, read.m_bTextKeyed);
    read.m_Datums.resize(ReadCheckedCount(ar));
    for (CFieldSpectrumDatum& d : read.m_Datums)
        d.Serialize(ar);
    *this = std::move(read);
}

// File: the magic text as an archive string, a version word (1), then the record.
BOOL CFieldSpectrum::WriteArchive(const char* path) const
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << CString(kFieldSpectrumMagic) << static_cast<WORD>(1);
        const_cast<CFieldSpectrum*>(this)->Serialize(ar);
        // Closing flushes the archive's buffer into the memory file, so the length below covers
        // the whole record.
        ar.Close();
    }
    return WriteFileAtomically(path, file.GetData(), static_cast<size_t>(file.GetLength())) ? TRUE : FALSE;
}

BOOL CFieldSpectrum::ReadArchive(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, bytes) || bytes.empty())
        return FALSE;
    try {
        // The memory file reads straight from bytes, which must therefore outlive it.
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ar.m_strFileName = path;
        CString magic;
        WORD version = 0;
        ar >> magic >> version;
        if (magic != kFieldSpectrumMagic || version != 1)
            return FALSE;
        // Reading into a second object keeps this one unchanged if the record is cut short.
        CFieldSpectrum read;
        read.Serialize(ar);
        *this = std::move(read);
        return TRUE;
    } catch (CException* e) {
        // MFC exceptions are thrown by pointer, and the catcher has to release them.
        e->Delete();
        return FALSE;
    }
}
