// Draws the pictures of the well-symbol libraries (data/Default.wlb and data/Canadian Well
// Symbols.wlb) as enhanced metafiles of ours, one file per picture the libraries name, into
// a folder (data/Symbols, where the renderers look for them). Every run writes the same bytes.
//
//   make_well_symbols OUTPUT_FOLDER [LIBRARY.wlb...]
//
// With libraries given, it fails when one of them names a picture it cannot draw.
#include "platform/gdi/Gdi.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The parts a well symbol is made of, drawn in a 64 x 64 box around (32, 32).
enum Part : unsigned
{
    Circle = 1 << 0,     // open circle: a location, the base of most symbols
    Filled = 1 << 1,     // solid circle: oil
    HalfFilled = 1 << 2, // left half solid: condensate
    Rays4 = 1 << 3,      // four rays: a dry hole
    Rays8 = 1 << 4,      // eight rays: gas
    Slash = 1 << 5,      // a stroke across: abandoned
    Dot = 1 << 6,        // a dot in the middle: drilling
    Bar = 1 << 7,        // a stroke through, level: suspended
    Arrow = 1 << 8,      // an arrow into the circle: injection
    Triangle = 1 << 9,   // open triangle: water
    Square = 1 << 10,    // open square: observation
    Cross = 1 << 11,     // an x inside the circle: unknown status
    Stem = 1 << 12,      // a stroke through, upright: cased
    Base = 1 << 13,      // a short stroke under the circle: pumping
};

const std::map<std::string, unsigned>& Recipes()
{
    static const std::map<std::string, unsigned> recipes = {
        {"well_unknown.emf", Circle | Cross},
        {"well_location.emf", Circle},
        {"well_drilling.emf", Circle | Dot},
        {"well_oil.emf", Filled},
        {"well_gas.emf", Circle | Rays8},
        {"well_oilgas.emf", Filled | Rays8},
        {"well_condensate.emf", HalfFilled | Rays8},
        {"well_dry.emf", Circle | Rays4},
        {"well_dry_abandoned.emf", Circle | Rays4 | Slash},
        {"well_abandoned_oil.emf", Filled | Slash},
        {"well_abandoned_gas.emf", Circle | Rays8 | Slash},
        {"well_suspended.emf", Circle | Bar},
        {"well_injection.emf", Circle | Arrow},
        {"well_water.emf", Triangle},
        {"well_disposal.emf", Square | Arrow},
        {"well_observation.emf", Square},
        {"ca_unknown.emf", Circle | Cross},
        {"ca_location.emf", Circle},
        {"ca_drilling.emf", Circle | Dot},
        {"ca_cased.emf", Circle | Stem},
        {"ca_flowing_oil.emf", Filled},
        {"ca_pumping_oil.emf", Filled | Base},
        {"ca_flowing_gas.emf", Circle | Rays8},
        {"ca_suspended_oil.emf", Filled | Bar},
        {"ca_suspended_gas.emf", Circle | Rays8 | Bar},
        {"ca_abandoned.emf", Circle | Slash},
        {"ca_abandoned_oil.emf", Filled | Slash},
        {"ca_abandoned_gas.emf", Circle | Rays8 | Slash},
        {"ca_injection.emf", Circle | Arrow},
        {"ca_disposal.emf", Square | Arrow},
        {"ca_observation.emf", Square},
    };
    return recipes;
}

constexpr int kCentre = 32;
constexpr int kRadius = 15;
constexpr double kPi = 3.14159265358979323846;

POINT At(double angle, double radius)
{
    return POINT{static_cast<LONG>(std::lround(kCentre + std::cos(angle) * radius)),
                 static_cast<LONG>(std::lround(kCentre - std::sin(angle) * radius))};
}

void Line(CDC& dc, POINT from, POINT to)
{
    dc.MoveTo(from);
    dc.LineTo(to);
}

void Draw(CDC& dc, unsigned parts)
{
    CPen pen(PS_SOLID, 3, RGB(0, 0, 0));
    CBrush black(RGB(0, 0, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    CGdiObject* oldBrush = dc.SelectStockObject(WHITE_BRUSH);

    // Every picture spans the same box, so that its circle plays at the same size whatever
    // reaches out from it: the box's corners are marked by white dots.
    for (const POINT corner : {POINT{1, 1}, POINT{62, 1}, POINT{1, 62}, POINT{62, 62}})
        dc.SetPixel(corner.x, corner.y, RGB(255, 255, 255));

    const RECT circle{kCentre - kRadius, kCentre - kRadius, kCentre + kRadius + 1, kCentre + kRadius + 1};
    if (parts & (Rays4 | Rays8)) {
        const int count = (parts & Rays8) ? 8 : 4;
        for (int i = 0; i < count; ++i) {
            const double angle = 2 * kPi * i / count + ((parts & Rays8) ? 0.0 : kPi / 4);
            Line(dc, At(angle, kRadius), At(angle, kRadius + 12));
        }
    }
    if (parts & Bar)
        Line(dc, POINT{kCentre - kRadius - 12, kCentre}, POINT{kCentre + kRadius + 12, kCentre});
    if (parts & Stem)
        Line(dc, POINT{kCentre, kCentre - kRadius - 12}, POINT{kCentre, kCentre + kRadius + 12});
    if (parts & Base)
        Line(dc, POINT{kCentre - 10, kCentre + kRadius + 8}, POINT{kCentre + 10, kCentre + kRadius + 8});
    if (parts & (Circle | HalfFilled)) {
        dc.Ellipse(circle.left, circle.top, circle.right, circle.bottom);
    }
    if (parts & Filled) {
        dc.SelectObject(&black);
        dc.Ellipse(circle.left, circle.top, circle.right, circle.bottom);
        dc.SelectStockObject(WHITE_BRUSH);
    }
    if (parts & HalfFilled) {
        POINT half[26];
        for (int i = 0; i <= 24; ++i)
            half[i] = At(kPi / 2 + kPi * i / 24, kRadius);
        half[25] = half[0];
        dc.SelectObject(&black);
        dc.Polygon(half, 26);
        dc.SelectStockObject(WHITE_BRUSH);
    }
    if (parts & Triangle) {
        const POINT triangle[3] = {At(kPi / 2, kRadius + 4), At(kPi * 7 / 6, kRadius + 4), At(-kPi / 6, kRadius + 4)};
        dc.Polygon(triangle, 3);
    }
    if (parts & Square)
        dc.Rectangle(kCentre - kRadius + 1, kCentre - kRadius + 1, kCentre + kRadius, kCentre + kRadius);
    if (parts & Dot) {
        dc.SelectObject(&black);
        dc.Ellipse(kCentre - 4, kCentre - 4, kCentre + 5, kCentre + 5);
        dc.SelectStockObject(WHITE_BRUSH);
    }
    if (parts & Cross) {
        const double r = kRadius * 0.6;
        Line(dc, At(kPi / 4, r), At(kPi * 5 / 4, r));
        Line(dc, At(kPi * 3 / 4, r), At(-kPi / 4, r));
    }
    if (parts & Slash)
        Line(dc, At(kPi * 5 / 4, kRadius + 14), At(kPi / 4, kRadius + 14));
    if (parts & Arrow) {
        // From the upper right into the circle, its head at the rim.
        const POINT tip = At(kPi / 4, kRadius + 2);
        Line(dc, At(kPi / 4, kRadius + 17), tip);
        const POINT head[3] = {tip, POINT{tip.x + 9, tip.y - 1}, POINT{tip.x + 1, tip.y - 9}};
        dc.SelectObject(&black);
        dc.Polygon(head, 3);
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

// The picture files a library names.
bool NamedPictures(const std::string& library, std::set<std::string>& names)
{
    std::ifstream in(library);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    static const std::regex file("file=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), file); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: make_well_symbols OUTPUT_FOLDER [LIBRARY.wlb...]\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make the folder %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::set<std::string> names;
        if (!NamedPictures(argv[i], names)) {
            std::fprintf(stderr, "cannot read the library %s\n", argv[i]);
            return 1;
        }
        for (const std::string& name : names)
            if (!Recipes().count(name)) {
                std::fprintf(stderr, "%s names the picture %s, which has no drawing\n", argv[i], name.c_str());
                return 1;
            }
    }
    for (const auto& [name, parts] : Recipes()) {
        const std::string path = (folder / name).string();
        CDC reference;
        reference.Attach(CreateImageSurfaceDC(64, 64, 96));
        CMetaFileDC dc;
        if (!dc.CreateEnhanced(&reference, path.c_str(), nullptr, name.c_str())) {
            std::fprintf(stderr, "cannot record %s\n", path.c_str());
            return 1;
        }
        Draw(dc, parts);
        HENHMETAFILE picture = dc.CloseEnhanced();
        if (!picture) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        DeleteEnhMetaFile(picture);
    }
    std::printf("%zu well symbols written to %s\n", Recipes().size(), folder.c_str());
    return 0;
}
