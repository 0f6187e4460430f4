// Lines of section read from the cross-section product's section objects, and the list of
// sections a map shows.
#include "tools/ArbitraryLineOfSection.h"

#include "platform/components/SectionObjects.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sectrix::SectionItem;
using Points = std::vector<std::pair<double, double>>;

// Checks how a line of section and its projected wells are read from a section collection, and how
// a list keeps such sections apart by their three names. The helpers build items, wrap them in a
// collection and pass it to Init; the tests then look at the entities made or put the objects in a
// list. The list owns what Set takes in, so tests release their pointer before calling Set, while
// objects used just for comparing or looking up stay with the test. The default names here are the
// ones the Init test expects back.
struct SectionNames
{
    const char* section = "A-A'";
    const char* project = "North Field";
    const char* machine = "WS1";
};

// The points go in as one part even when there are none, so an item without points still has a
// part, an empty one.
SectionItem Item(long type, const Points& points, SectionNames names = {})
{
    SectionItem item;
    item.type = type;
    item.parts.push_back(points);
    item.attributes["Cross Section Name"] = COleVariant(names.section);
    item.attributes["Project Name"] = COleVariant(names.project);
    item.attributes["Machine Name"] = COleVariant(names.machine);
    return item;
}

SectionItem Line(const Points& points, SectionNames names = {})
{
    return Item(sectrix::kLineOfSectionType, points, names);
}

// Keeps the default section names, which is why the tests can expect "A-A'" and "WS1" on wells
// too.
SectionItem Well(const Points& points, const char* id, bool orthogonal)
{
    SectionItem item = Item(sectrix::kProjectedWellType, points);
    item.attributes["Well ID"] = COleVariant(id);
    item.attributes["Orthogonal"] = COleVariant(orthogonal);
    return item;
}

// A section object made from the items, released when it goes.
class Sections
{
public:
    // Holds the one reference that the destructor releases; a copy would release it twice, hence
    // the deleted copy operations.
    explicit Sections(std::vector<SectionItem> items) : m_dispatch(sectrix::CreateSectionCollection(std::move(items))) {}
    ~Sections() { m_dispatch->Release(); }
    Sections(const Sections&) = delete;
    Sections& operator=(const Sections&) = delete;
    IDispatch* Get() const { return m_dispatch; }

private:
    IDispatch* m_dispatch;
};

// The result of GetAttrValue is not looked at, so an attribute that is missing and one that is
// empty can both come out as an empty text. The cases with an unnamed line count on that.
std::string Attr(const CEntity& entity, const char* name)
{
    CString value;
    entity.GetAttrValue(name, value);
    return value.GetString();
}

// A new line of the section with those names and one node at (x, y).
std::unique_ptr<CArbitraryLineOfSection> Section(SectionNames names, double x = 0.0, double y = 0.0)
{
    // The collection is released when this function returns, yet callers go on using the line, so
    // what Init read has to outlast it.
    Sections sections({Line({{x, y}}, names)});
    auto line = std::make_unique<CArbitraryLineOfSection>();
    EXPECT_TRUE(line->Init(sections.Get(), false, nullptr));
    return line;
}

} // namespace

TEST(CArbitraryLineOfSection, InitReadsTheFirstUsableLineAndEveryWellWithPoints)
{
    const Points three = {{1, 1}, {2, 2}, {3, 3}};
    const Points two = {{10, 10}, {11, 11}};
    struct Case
    {
        const char* name;
        std::vector<SectionItem> items;
        // Given to Init as its second argument: whether a line item without points still counts as
        // found and passes on its names.
        bool keepEmptyLine;
        // What Init returns. It speaks for the line alone: the last case yields a well and still
        // expects false.
        bool found;
        int lineNodes;       // nodes of the line entity
        bool lineNamed;      // the line carries the three names
        double firstX;       // x of the line's first node
        // Node counts in the order the wells are made; the size is also the number of wells
        // expected.
        std::vector<int> wellNodes;
    };
    // In the fifth case W-3 is kept although it comes before the line, and W-0 is dropped for
    // having no points, which leaves {3}. In the last case the item of type 7 is neither line nor
    // well and is passed over, so one well with two nodes remains.
    const std::vector<Case> cases = {
        {"a line and two wells", {Line(three), Well(two, "W-1", true), Well(two, "W-2", false)}, false, true, 3, true, 1, {2, 2}},
        {"a line without points", {Line({})}, false, false, 0, false, 0, {}},
        {"a line without points, kept", {Line({})}, true, true, 0, true, 0, {}},
        {"a second line item", {Line(three), Line(two)}, false, true, 3, true, 1, {}},
        {"wells before the line, one without points, one of three",
         {Well(three, "W-3", false), Well({}, "W-0", true), Line(two)}, false, true, 2, true, 10, {3}},
        {"wells without a line", {Well(two, "W-1", true), Item(7, two)}, false, false, 0, false, 0, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The items are taken by value, so the case keeps its own and cases[0] can be read again
        // after the loop.
        Sections sections(c.items);
        CArbitraryLineOfSection line;
        EXPECT_EQ(line.Init(sections.Get(), c.keepEmptyLine, nullptr), c.found);
        // Both must exist even where Init returned false: a collection with items in it makes the
        // entities, usable line or not. The next test shows that an empty collection leaves them
        // null.
        ASSERT_NE(line.GetLineEntity(), nullptr);
        ASSERT_NE(line.GetWellEntities(), nullptr);
        const CEntity& entity = *line.GetLineEntity();
        EXPECT_EQ(entity.GetTypeKey(), MakeEntityTypeKey(2400, 200));
        EXPECT_EQ(entity.NodeCount(0), c.lineNodes);
        EXPECT_EQ(Attr(entity, "Cross Section Name"), c.lineNamed ? "A-A'" : "");
        EXPECT_EQ(Attr(entity, "Project Name"), c.lineNamed ? "North Field" : "");
        EXPECT_EQ(Attr(entity, "Machine Name"), c.lineNamed ? "WS1" : "");
        // A line without nodes has no first node to look at.
        if (c.lineNodes > 0) {
            EXPECT_EQ(entity.GetNode(0)->GetX(), c.firstX);
        }
        // Fatal, because the loop below uses the well's index in wellNodes and a surplus well
        // would read past its end.
        ASSERT_EQ(line.GetWellEntities()->GetCount(), static_cast<int>(c.wellNodes.size()));
        for (int i = 0; i < line.GetWellEntities()->GetCount(); ++i) {
            const CEntity& well = *line.GetWellEntities()->GetAt(i);
            EXPECT_EQ(well.GetTypeKey(), MakeEntityTypeKey(2400, 202));
            EXPECT_EQ(well.NodeCount(0), c.wellNodes[static_cast<size_t>(i)]);
            EXPECT_EQ(Attr(well, "Cross Section Name"), "A-A'");
            EXPECT_EQ(Attr(well, "Machine Name"), "WS1");
        }
    }

    // Well ID and Orthogonal of the first case's wells.
    Sections sections(cases[0].items);
    CArbitraryLineOfSection line;
    ASSERT_TRUE(line.Init(sections.Get(), false, nullptr));
    const CEntities& wells = *line.GetWellEntities();
    EXPECT_EQ(Attr(*wells.GetAt(0), "Well ID"), "W-1");
    EXPECT_EQ(Attr(*wells.GetAt(0), "Orthogonal"), "1");
    EXPECT_EQ(Attr(*wells.GetAt(1), "Well ID"), "W-2");
    EXPECT_EQ(Attr(*wells.GetAt(1), "Orthogonal"), "0");
    // The third point is (3, 3), so this checks that the last node arrived too, with its y.
    EXPECT_EQ(line.GetLineEntity()->GetNode(2)->GetY(), 3.0);
}

TEST(CArbitraryLineOfSection, AnEmptyCollectionMakesNothingAndKeepsWhatWasRead)
{
    CArbitraryLineOfSection line;
    Sections empty({});
    // Asking to keep an empty line does not help here: that applies to a line item without points,
    // and this collection has no item.
    EXPECT_FALSE(line.Init(empty.Get(), true, nullptr));
    EXPECT_EQ(line.GetLineEntity(), nullptr);
    EXPECT_EQ(line.GetWellEntities(), nullptr);
    EXPECT_FALSE(line.Init(nullptr, true, nullptr));

    Sections one({Line({{5, 6}})});
    ASSERT_TRUE(line.Init(one.Get(), false, nullptr));
    // The address is compared below, to show that a failed Init leaves the earlier entity itself
    // in place and not merely an equal one.
    const CEntity* read = line.GetLineEntity();
    EXPECT_FALSE(line.Init(empty.Get(), true, nullptr));
    EXPECT_EQ(line.GetLineEntity(), read);
}

TEST(CArbitraryLineOfSection, NamesCompareWithoutCaseAndFormatInOrder)
{
    const auto a = Section({"A-A'", "North Field", "WS1"});
    const auto b = Section({"a-a'", "NORTH FIELD", "ws1"});
    // Differs from a in the machine name alone, which is enough to make it another section.
    const auto c = Section({"A-A'", "North Field", "WS2"});
    EXPECT_TRUE(a->IsEqualTo(b.get()));
    EXPECT_TRUE(b->IsEqualTo(a.get()));
    EXPECT_FALSE(a->IsEqualTo(c.get()));
    EXPECT_FALSE(a->IsEqualTo(nullptr));
    EXPECT_EQ(std::string(a->ToString()), "A-A'; North Field; WS1");

    // An empty name keeps its separator, so the position of the other names in the text does not
    // shift.
    const auto gap = Section({"B-B'", "", "WS1"});
    EXPECT_EQ(std::string(gap->ToString()), "B-B'; ; WS1");

    // A line left empty by Init has three empty names: it formats and compares as such.
    CArbitraryLineOfSection empty;
    EXPECT_EQ(std::string(empty.ToString()), "; ; ");
    const auto blank = Section({"", "", ""});
    EXPECT_TRUE(empty.IsEqualTo(blank.get()));
    EXPECT_FALSE(empty.IsEqualTo(a.get()));
}

TEST(CArbitraryLineOfSectionList, ASectionDifferingInCaseReplacesAndKeepsItsState)
{
    CArbitraryLineOfSectionList list;
    const auto* display = reinterpret_cast<const CMapDisplay*>(&list); // only compared, never used
    CArbitraryLineOfSection* first = Section({"A-A'", "North Field", "WS1"}).release();
    CArbitraryLineOfSection* other = Section({"B-B'", "North Field", "WS1"}).release();
    // Set tells whether a member was replaced: false for a section new to the list, true further
    // down for one whose names match.
    EXPECT_FALSE(list.Set(first));
    EXPECT_FALSE(list.Set(other));
    ASSERT_TRUE(list.SetActive(first));
    ASSERT_TRUE(list.SetEdited(first, display));

    // Has the names of first in other case, so Set puts it in the place of first, which the list
    // owned. Nothing below may use first again.
    CArbitraryLineOfSection* replacement = Section({"a-a'", "north field", "ws1"}, 7.0, 8.0).release();
    EXPECT_TRUE(list.Set(replacement));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0), other);
    EXPECT_EQ(list.GetAt(1), replacement) << "the replacement moves to the end";
    EXPECT_EQ(list.FindMember(replacement), replacement);
    // Both states were set through first; they pass to the object that replaced it.
    EXPECT_TRUE(list.GetActive(replacement));
    EXPECT_TRUE(list.GetEdited(replacement, display));
    EXPECT_EQ(list.GetEditedDisplay(), display);
    EXPECT_FALSE(list.GetActive(other));
}

TEST(CArbitraryLineOfSectionList, ActiveEditedAndRemovalFollowTheMembers)
{
    CArbitraryLineOfSectionList list;
    // Two variables just to have two distinct addresses that can pass for displays; neither is
    // used as one.
    int here = 0, there = 0;
    const auto* display = reinterpret_cast<const CMapDisplay*>(&here);
    const auto* another = reinterpret_cast<const CMapDisplay*>(&there);
    CArbitraryLineOfSection* a = Section({"A", "P", "M"}).release();
    CArbitraryLineOfSection* b = Section({"B", "P", "M"}).release();
    // Stays with the test, as it never enters the list.
    const auto stranger = Section({"C", "P", "M"});
    list.Set(a);
    list.Set(b);

    // Not in the list: nothing changes.
    EXPECT_FALSE(list.SetActive(stranger.get()));
    EXPECT_FALSE(list.SetEdited(stranger.get(), display));
    EXPECT_FALSE(list.Remove(stranger.get()));
    EXPECT_EQ(list.GetCount(), 2);

    ASSERT_TRUE(list.SetActive(a));
    ASSERT_TRUE(list.SetActive(b));
    // At most one section is active: activating b took the state from a.
    EXPECT_FALSE(list.GetActive(a));
    EXPECT_TRUE(list.GetActive(b));

    ASSERT_TRUE(list.SetEdited(a, display));
    EXPECT_TRUE(list.GetEdited(a, display));
    EXPECT_TRUE(list.GetEdited(a, nullptr)) << "no display: any display";
    EXPECT_FALSE(list.GetEdited(a, another)) << "another display draws it as usual";
    // A null section ends the editing and counts as success; the display passed along is not kept,
    // as GetEditedDisplay shows.
    EXPECT_TRUE(list.SetEdited(nullptr, another));
    EXPECT_FALSE(list.GetEdited(a, nullptr));
    EXPECT_EQ(list.GetEditedDisplay(), nullptr);

    // Removing through an equal object deletes the member, not the argument.
    ASSERT_TRUE(list.SetEdited(b, display));
    // Equal to b by name but owned by the test, so it can still serve for the lookups after b is
    // gone.
    const auto equalToB = Section({"b", "p", "m"});
    EXPECT_TRUE(list.Remove(equalToB.get()));
    EXPECT_EQ(list.GetCount(), 1);
    // b was both active and edited when removed; neither state may linger for a section of the
    // same names.
    EXPECT_FALSE(list.GetActive(equalToB.get()));
    EXPECT_FALSE(list.GetEdited(equalToB.get(), nullptr));
    EXPECT_EQ(list.GetEditedDisplay(), nullptr);

    ASSERT_TRUE(list.SetActive(a));
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.GetActive(stranger.get()));
    EXPECT_EQ(list.FindMember(stranger.get()), nullptr);
}

TEST(CArbitraryLineOfSectionList, SettingAMemberAgainChangesNothing)
{
    CArbitraryLineOfSectionList list;
    CArbitraryLineOfSection* a = Section({"A", "P", "M"}).release();
    CArbitraryLineOfSection* b = Section({"B", "P", "M"}).release();
    list.Set(a);
    list.Set(b);
    ASSERT_TRUE(list.SetActive(a));
    // Returns true as for a replacement, but here the old and the new member are one object.
    // Deleting the old one would leave the list with a dead pointer.
    EXPECT_TRUE(list.Set(a));
    EXPECT_FALSE(list.Set(nullptr));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0), a) << "neither deleted nor moved";
    EXPECT_TRUE(list.GetActive(a));
    // Reads through the pointer, so the member has to be alive and not merely listed.
    EXPECT_EQ(std::string(list.GetAt(0)->ToString()), "A; P; M");
}

TEST(CSectionObjects, ReadFromAGeoJsonFile)
{
    const std::string path = ::testing::TempDir() + "sections.geojson";
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The types are given as text here and must lead to the same line and well types that the
        // helpers set as numbers; the JSON true must end as "1".
        std::fputs(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"Type":"2400-200","Cross Section Name":"A-A'","Project Name":"North","Machine Name":"WS1"},
 "geometry":{"type":"LineString","coordinates":[[0,0],[100,50],[200,0]]}},
{"type":"Feature","properties":{"Type":"2400-202","Cross Section Name":"A-A'","Project Name":"North","Machine Name":"WS1","Well ID":"W-7","Orthogonal":true},
 "geometry":{"type":"LineString","coordinates":[[90,80],[100,50]]}}]})",
                   file);
        // Closing writes out what is still buffered, so that the reader, which opens the file by
        // its path, finds all of it.
        std::fclose(file);
    }
    std::vector<SectionItem> items;
    CString error;
    ASSERT_TRUE(sectrix::ReadSectionItems(path.c_str(), items, error)) << error.GetString();
    ASSERT_EQ(items.size(), 2u);
    Sections sections(std::move(items));
    CArbitraryLineOfSection line;
    ASSERT_TRUE(line.Init(sections.Get(), false, nullptr));
    EXPECT_EQ(line.GetLineEntity()->NodeCount(0), 3);
    EXPECT_EQ(std::string(line.ToString()), "A-A'; North; WS1");
    ASSERT_EQ(line.GetWellEntities()->GetCount(), 1);
    EXPECT_EQ(Attr(*line.GetWellEntities()->GetAt(0), "Well ID"), "W-7");
    EXPECT_EQ(Attr(*line.GetWellEntities()->GetAt(0), "Orthogonal"), "1");

    // A file that is not there gives false and a message in error, rather than an empty list of
    // items.
    EXPECT_FALSE(sectrix::ReadSectionItems((path + ".missing").c_str(), items, error));
    EXPECT_NE(error.Find("Cannot read the section file"), -1);
    std::remove(path.c_str());
}
