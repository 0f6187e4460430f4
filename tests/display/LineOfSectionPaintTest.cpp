// Lines of section on the map window: their markers, projected wells and colours, and the
// conversion of their points into the display's system.
#include "DisplayHost.h"

#include "platform/components/SectionObjects.h"
#include "platform/gdi/Gdi.h"
#include "support/Golden.h"
#include "support/PictureCompare.h"
#include "tools/ArbitraryLineOfSection.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

class LineOfSectionPaintTest : public DisplayTest
{
protected:
    LineOfSectionPaintTest()
    {
        layer = &MakeLayer("A", {"lines AL"});
        // The line's midpoint is (400000, 3300000), the same point as x0 and y0, from which the
        // tests count their pixel steps.
        AddLine(*layer, "AL", {{390000.0, 3290000.0}, {410000.0, 3310000.0}});
        CMapDisplay& display = host.MakeDisplay();
        display.SetDisplaySystem(&utm);
        display.InsertLayer(layer, nullptr);
        host.Pump();
        // One pixel's length in map units depends on the extents shown, so it is read after the
        // layer is inserted and the messages are delivered.
        s = display.PixelToMapLength(1);
        CRect client;
        display.GetMapWnd()->GetClientRect(&client);
        width = client.Width();
        height = client.Height();
        display.SetArbitraryLineOfSectionList(&list);
    }

    CMapDisplay& Display() { return host.Display(); }
    void Blank()
    {
        CDC* dc = Display().GetOcxDC();
        dc->FillSolidRect(0, 0, width, height, 0xFFFFFF);
        Display().ReleaseOcxDC(dc);
    }
    // The pixels of that colour and the box round them.
    int Count(COLORREF colour, CRect* box = nullptr)
    {
        int n = 0;
        // The box starts inside out, so the first match sets all four sides. Right and bottom are
        // one past the last pixel, as CRect expects; without a match the box stays inverted.
        CRect found(width, height, -1, -1);
        CDC* dc = Display().GetOcxDC();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (dc->GetPixel(x, y) == colour) {
                    ++n;
                    found.left = std::min<long>(found.left, x);
                    found.top = std::min<long>(found.top, y);
                    found.right = std::max<long>(found.right, x + 1);
                    found.bottom = std::max<long>(found.bottom, y + 1);
                }
        Display().ReleaseOcxDC(dc);
        if (box)
            *box = found;
        return n;
    }
    // Map points in pixel steps from the centre (x0, y0).
    Points At(const Points& steps) const
    {
        Points points;
        // Map y grows northwards, so a positive step in y lies higher in the window.
        for (auto [x, y] : steps)
            points.emplace_back(x0 + x * s, y0 + y * s);
        return points;
    }
    // A new section of these names with a line and wells (points in pixel steps).
    CArbitraryLineOfSection* Section(const char* name, const Points& line, const std::vector<Points>& wells = {})
    {
        // The items take the form that Init reads: one line of section, then a projected well for
        // each entry, all carrying the same section name as attribute.
        std::vector<sectrix::SectionItem> items;
        sectrix::SectionItem item;
        item.type = sectrix::kLineOfSectionType;
        item.parts.push_back(At(line));
        item.attributes["Cross Section Name"] = COleVariant(name);
        items.push_back(item);
        for (const Points& well : wells) {
            sectrix::SectionItem w;
            w.type = sectrix::kProjectedWellType;
            w.parts.push_back(At(well));
            w.attributes["Cross Section Name"] = COleVariant(name);
            items.push_back(w);
        }
        IDispatch* sections = sectrix::CreateSectionCollection(std::move(items));
        auto* section = new CArbitraryLineOfSection;
        // No display is passed, so Init leaves the points in the map units computed by At.
        EXPECT_TRUE(section->Init(sections, false, nullptr));
        sections->Release();
        // The caller gets a plain pointer and has to place it: the tests hand it to the list or,
        // when it is drawn on its own, delete it themselves.
        return section;
    }
    CPoint Pixel(double stepX, double stepY)
    {
        long px = 0, py = 0;
        Display().MapToPixel(x0 + stepX * s, y0 + stepY * s, px, py);
        return CPoint(px, py);
    }

    CTCoordSys utm = Utm15();
    // The expected colours are asked of the display class, so the pixel counts follow if those
    // colours are changed.
    const COLORREF kSection = CMapDisplay::GetPersistentSectrixColor();
    const COLORREF kActive = CMapDisplay::GetActivePersistentSectrixColor();
    CDisplayHost host{200, 150};
    CDisplayTestDoc* layer = nullptr;
    CArbitraryLineOfSectionList list;
    double s = 0.0;
    const double x0 = 400000.0, y0 = 3300000.0;
    int width = 0, height = 0;
};

} // namespace

TEST_F(LineOfSectionPaintTest, AOneNodeSectionIsASevenPixelSquareOnItsNode)
{
    CArbitraryLineOfSection* section = Section("A-A'", {{0, 0}});
    list.Set(section);
    Blank();
    EXPECT_EQ(Display().DrawArbitraryLinesOfSection(), 1);
    CRect box;
    // Seven by seven gives 49 pixels: the node's own pixel and three on each side. The exclusive
    // right and bottom edges make the box end at node + 4.
    EXPECT_EQ(Count(kSection, &box), 49);
    const CPoint node = Pixel(0, 0);
    EXPECT_EQ(box, CRect(node.x - 3, node.y - 3, node.x + 4, node.y + 4));

    // The active section takes the active colour; without a display a section is black and
    // its coordinates are pixels.
    list.SetActive(section);
    Blank();
    Display().DrawArbitraryLinesOfSection();
    EXPECT_EQ(Count(kActive), 49);
    EXPECT_EQ(Count(kSection), 0);

    Blank();
    CDC* dc = Display().GetOcxDC();
    CEntity* line = section->GetLineEntity();
    // The node is moved to (20, 30) because a drawing without a display takes coordinates as
    // pixels. The square then runs from 17 to 24 across and from 27 to 34 down.
    line->GetNode(0)->SetX(20.0);
    line->GetNode(0)->SetY(30.0);
    section->Draw(dc, nullptr, true);
    Display().ReleaseOcxDC(dc);
    EXPECT_EQ(Count(0x000000, &box), 49);
    EXPECT_EQ(box, CRect(17, 27, 24, 34));
}

TEST_F(LineOfSectionPaintTest, ASectionUnderEditIsLeftToItsEditorInItsOwnDisplayOnly)
{
    CArbitraryLineOfSection* section = Section("A-A'", {{-20, 0}, {20, 0}});
    list.Set(section);
    CMapDisplay elsewhere; // another display, never shown
    struct Case
    {
        const char* name;
        const CMapDisplay* editedIn;
        bool drawn;
    } const cases[] = {{"not edited", nullptr, true}, {"edited here", &Display(), false}, {"edited elsewhere", &elsewhere, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round overwrites the state of the one before, and a null pair means that no section
        // is under edit.
        list.SetEdited(c.editedIn ? section : nullptr, c.editedIn);
        Blank();
        // The result is 1 whether or not the section is left out, so the pixel count on the next
        // line has to decide.
        EXPECT_EQ(Display().DrawArbitraryLinesOfSection(), 1);
        EXPECT_EQ(Count(kSection) > 0, c.drawn);
    }

    // Without a list there is nothing to draw.
    Display().SetArbitraryLineOfSectionList(nullptr);
    // The last case left the list naming the local display elsewhere as the editing one; that is
    // cleared before the display goes out of scope.
    list.SetEdited(nullptr, nullptr);
    Blank();
    EXPECT_EQ(Display().DrawArbitraryLinesOfSection(), 1);
    EXPECT_EQ(Count(kSection), 0);
}

TEST_F(LineOfSectionPaintTest, SectionsWithProjectedWellsDrawAsTheGoldenPicture)
{
    // A three-node section with two wells projected onto it (a third well of three nodes is
    // not drawn), the active section beside it with round markers drawn by the host's call.
    list.Set(Section("A-A'", {{-80, -40}, {-20, 10}, {60, -30}}, {{{-50, -50}, {-45, -12}}, {{20, 30}, {25, -8}}, {{0, 0}, {5, 5}, {10, 0}}}));
    CArbitraryLineOfSection* active = Section("B-B'", {{-80, 50}, {80, 50}});
    list.Set(active);
    list.SetActive(active);
    Blank();
    EXPECT_EQ(Display().DrawArbitraryLinesOfSection(), 1);
    CDC* dc = Display().GetOcxDC();
    // This section never enters the list. It is drawn by the static Draw with its entities and a
    // colour passed in, red because COLORREF keeps red in the lowest byte, and so the test has to
    // delete it.
    CArbitraryLineOfSection* round = Section("C-C'", {{-80, 65}, {0, 60}, {80, 65}});
    CArbitraryLineOfSection::Draw(dc, &Display(), round->GetLineEntity(), round->GetWellEntities(), true, 0x0000FF);
    Display().ReleaseOcxDC(dc);
    delete round;

    const std::filesystem::path artefacts = std::filesystem::path(LITHOSCAPE_TEST_BINARY_DIR) / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    const std::string actual = (artefacts / "sections-200x150.png").string();
    // The picture is saved from the window itself, so it holds both the list's drawing and the
    // direct one.
    ASSERT_TRUE(SaveWindowPng(Display().GetMapWnd()->GetSafeHwnd(), actual.c_str()));
    const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/display/golden/sections-200x150.png";
    // The comparison works with tolerances, so small differences in rendering pass.
    EXPECT_TRUE(MatchesGoldenFile(golden, actual, [](const std::string& expected, const std::string& made) {
        return PicturesAgree(expected, made, kSmallFeatureTolerance, kPictureChannelDifference);
    }));
}

TEST_F(LineOfSectionPaintTest, PointsMoveFromTheProjectSystemIntoTheDisplays)
{
    COVProjectSettings project;
    project.displayCoordSys = utm;
    // The conversion is given only a display and a point. The source system comes from the
    // project, which therefore has to be set before the first call.
    COVProjectInfo::SetProject(project);
    CTCoordSys geographic;
    geographic.initFromEPSG(4326);

    double x = 500000.0, y = 3300000.0;
    EXPECT_FALSE(CArbitraryLineOfSection::ConvertDisplayCoordinatesToMapDisplay(nullptr, x, y));
    CMapDisplay bare;
    // A display without a coordinate system fails just like a null one, and in both cases x and y
    // are left untouched.
    EXPECT_FALSE(CArbitraryLineOfSection::ConvertDisplayCoordinatesToMapDisplay(&bare, x, y));
    EXPECT_EQ(x, 500000.0);
    EXPECT_EQ(y, 3300000.0);

    Display().SetDisplaySystem(&geographic);
    ASSERT_TRUE(CArbitraryLineOfSection::ConvertDisplayCoordinatesToMapDisplay(&Display(), x, y));
    // An easting of 500000 lies on the central meridian of its UTM zone, which for zone 15 is 15 *
    // 6 - 183 = -93 degrees. After the call x holds the longitude and y the latitude.
    EXPECT_NEAR(x, -93.0, 1e-9) << "the zone's central meridian";
    EXPECT_NEAR(y, 29.8305, 0.0001);

    // Init converts every point it reads when it is given a display.
    std::vector<sectrix::SectionItem> items(1);
    items[0].type = sectrix::kLineOfSectionType;
    items[0].parts.push_back({{500000.0, 3300000.0}, {510000.0, 3300000.0}});
    IDispatch* sections = sectrix::CreateSectionCollection(std::move(items));
    CArbitraryLineOfSection section;
    EXPECT_TRUE(section.Init(sections, false, &Display()));
    sections->Release();
    ASSERT_EQ(section.GetLineEntity()->NodeCount(0), 2);
    EXPECT_NEAR(section.GetLineEntity()->GetNode(0)->GetX(), -93.0, 1e-9);
    // The second point lies 10 km further east, so its longitude has to be greater than that of
    // the first.
    EXPECT_GT(section.GetLineEntity()->GetNode(1)->GetX(), -93.0);
}
