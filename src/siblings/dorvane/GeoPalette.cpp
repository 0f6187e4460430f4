/*
 * Reads, writes and samples colour palettes, as text files and as archive records. Create turns a
 * plain name into a path, CreateFromFile reads the text and Parse checks it. Both Parse and the
 * loading half of Serialize fill a temporary palette and move it into the object only when
 * everything was accepted, so a failed load changes nothing.
 */
#include "siblings/dorvane/GeoPalette.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "siblings/entivel/EntivelFiles.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr const char* kPaletteMagic = "LithoscapePalette";
constexpr size_t kMaxColors = 4096;

// Packs red into the low byte, then green and blue: 255, 128, 0 gives 0x0080FF. Each part must be
// 0 to 255, or its bits spill into the next one.
COLORREF MakeColor(int r, int g, int b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// Refusing separators and the dot names keeps the path built in Create inside the palette folder.
bool IsPlainPaletteName(const CString& name)
{
    return !name.IsEmpty() && name != "." && name != ".." && name.FindOneOf("/\\") < 0;
}

} // namespace

bool CGeoPalette::Parse(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    bool sawHeader = false;
    CGeoPalette read;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string word;
        // The test is on the first word, so a '#' after leading blanks also starts a comment.
        if (!(words >> word) || word[0] == '#')
            continue;
        if (!sawHeader) {
            int version = 0;
            if (word != kPaletteMagic || !(words >> version) || version != 1)
                return false;
            sawHeader = true;
        } else if (word == "name") {
            // Takes the rest of the line, so a name may contain spaces.
            std::string rest;
            std::getline(words >> std::ws, rest);
            read.m_strName = rest.c_str();
        } else if (word == "color") {
            int r = -1, g = -1, b = -1;
            std::string extra;
            // The extra word catches a fourth value. The size is tested before the colour is
            // added, so colour 4096 is accepted and colour 4097 makes the file fail.
            if (!(words >> r >> g >> b) || (words >> extra) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 ||
                b > 255 || read.m_Colors.size() >= kMaxColors)
                return false;
            read.m_Colors.push_back(MakeColor(r, g, b));
        } else {
            return false;
        }
    }
    if (!sawHeader || read.m_Colors.empty())
        return false;
    *this = std::move(read);
    return true;
}

BOOL CGeoPalette::CreateFromFile(const char* path)
{
    std::string text;
    if (!path || !entivel_detail::ReadWholeFile(path, text))
        return FALSE;
    return Parse(text) ? TRUE : FALSE;
}

BOOL CGeoPalette::Create(const char* name)
{
    const CString plain(name ? name : "");
    if (!IsPlainPaletteName(plain))
        return FALSE;
    const CString path = COVDirectoryInfo::DataDirectory(9) + "/" + plain + ".pal";
    if (!CreateFromFile(path))
        return FALSE;
    // A file without a name line takes the name it was opened by.
    if (m_strName.IsEmpty())
        m_strName = plain;
    return TRUE;
}

void CGeoPalette::CreateDefault()
{
    // Sixteen steps along blue, cyan, green, yellow, red.
    static const int stops[][3] = {{0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}};
    m_strName = "Default";
    m_Colors.clear();
    for (int i = 0; i < 16; ++i) {
        // Spreads 16 steps over the 4 gaps between the stops. For i = 5, at is 1.33, so k = 1 and
        // t = 0.33: a third of the way from cyan to green, which is 0, 255, 170.
        const double at = i * 4.0 / 15.0;
        // At i = 15, at reaches 4.0; the limit of 3 keeps k + 1 inside the table and gives t = 1,
        // pure red.
        const int k = std::min(static_cast<int>(at), 3);
        const double t = at - k;
        auto mix = [&](int c) { return static_cast<int>(std::lround(stops[k][c] + (stops[k + 1][c] - stops[k][c]) * t)); };
        m_Colors.push_back(MakeColor(mix(0), mix(1), mix(2)));
    }
}

BOOL CGeoPalette::Save(const char* path) const
{
    // An empty palette is refused because Parse would not read it back.
    if (!path || m_Colors.empty())
        return FALSE;
    std::ostringstream out;
    out << kPaletteMagic << " 1\n";
    if (!m_strName.IsEmpty())
        out << "name " << m_strName.GetString() << "\n";
    for (COLORREF c : m_Colors)
        out << "color " << (c & 0xFF) << ' ' << ((c >> 8) & 0xFF) << ' ' << ((c >> 16) & 0xFF) << "\n";
    const std::string text = out.str();
    return entivel_detail::WriteFileAtomically(path, text.data(), text.size()) ? TRUE : FALSE;
}

COLORREF CGeoPalette::GetColor(int index) const
{
    if (index < 0 || index >= GetColorCount())
        return 0;
    return m_Colors[static_cast<size_t>(index)];
}

COLORREF CGeoPalette::GetColorAt(double fraction) const
{
    if (m_Colors.empty())
        return 0;
    // Written as a negation so that NaN also ends here and never reaches the index calculation.
    if (!(fraction > 0.0))
        return m_Colors.front();
    if (fraction >= 1.0)
        return m_Colors.back();
    // With 3 colours and fraction 0.75, at is 1.5: halfway between the second and the third
    // colour.
    const double at = fraction * static_cast<double>(m_Colors.size() - 1);
    const size_t k = static_cast<size_t>(at);
    const double t = at - static_cast<double>(k);
    const COLORREF a = m_Colors[k];
    // In a palette of one colour k + 1 would lie past the end; the limit makes b the same colour
    // as a.
    const COLORREF b = m_Colors[std::min(k + 1, m_Colors.size() - 1)];
    auto mix = [&](int shift) {
        // The parts are made signed because cb - ca is negative when a channel falls.
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        return static_cast<int>(std::lround(ca + (cb - ca) * t));
    };
    return MakeColor(mix(0), mix(8), mix(16));
}

// Record: version byte (1); name; count and colours.
void CGeoPalette::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<BYTE>(1) << m_strName;
        ar.WriteCount(m_Colors.size());
        for (COLORREF c : m_Colors)
            ar << c;
        return;
    }
    BYTE version = 0;
    ar >> version;
    if (version != 1)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    CGeoPalette read;
    ar >> read.m_strName;
    const DWORD_PTR count = ar.ReadCount();
    // Checked before the resize, so a damaged count cannot ask for a huge allocation. A count of
    // zero is accepted here, unlike in Parse.
    if (count > kMaxColors)
        AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    read.m_Colors.resize(count);
    for (COLORREF& c : read.m_Colors)
        ar >> c;
    *this = std::move(read);
}
