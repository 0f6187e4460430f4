// Default import mappings of entity types and the check that rendering still finds its
// attributes.
#include "siblings/entivel/EntityDescImportInfo.h"

#include "platform/mfc/Collections.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/RenderDescs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GetNext returns the current item and moves pos on, leaving it null after the last one. An empty
// list starts with a null position and gives an empty vector.
std::vector<std::string> Items(const CStringList& list)
{
    std::vector<std::string> items;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        items.emplace_back(list.GetNext(pos).str());
    return items;
}

CEntityDesc WellsWithColumns(std::initializer_list<const char*> columns)
{
    CEntityDesc desc(MakeEntityTypeKey(2000, 1), "Well", "SDE Wells", mpPoint);
    auto* table = new CTableDesc();
    for (const char* column : columns)
        table->AddField(CFieldDesc(column, mpFieldString, 40));
    // The table is passed as a raw pointer and isn't deleted here; from now on it belongs to the
    // description.
    desc.SetTableDesc(table);
    return desc;
}

} // namespace

TEST(CEntityDescImportInfoMap, DefaultsComeFromTheCatalogueAndNameTheMappedAttributesPresent)
{
    CEntityDescImportInfoMap map;
    map.FillWithDefaultImportInfo();
    // Not every catalogue type has default import information, so callers must be ready for null.
    EXPECT_EQ(map.GetAt(MakeEntityTypeKey(10, 1)), nullptr);
    const CEntityDescImportInfo* wells = map.GetAt(MakeEntityTypeKey(2000, 1));
    ASSERT_NE(wells, nullptr);

    CStringList mapped;
    // The leftover entry shows that GetMappedFields replaces the list's contents and doesn't
    // append to them.
    mapped.AddTail("stale");
    // The columns stand in a different order from the mapping: status comes first here, yet Well
    // Status comes second in the result.
    const CEntityDesc desc = WellsWithColumns({"status", "UWI", "DEPTH"});
    wells->GetMappedFields(&desc, mapped);
    // In mapping order, columns matched without regard to case; unmapped columns left out.
    EXPECT_EQ(Items(mapped), (std::vector<std::string>{"Well ID", "Well Status"}));

    // Without a description there are no columns to match, and the names from the previous call
    // must not remain in the list.
    wells->GetMappedFields(nullptr, mapped);
    EXPECT_TRUE(mapped.IsEmpty());
}

TEST(CEntityDesc, RenderingNeedsEveryAttributeItDrawsBy)
{
    CEntityDesc desc = WellsWithColumns({"UWI", "STATUS"});
    // With no render descriptions set there is nothing to look up, so the check passes.
    EXPECT_TRUE(desc.ValidateRenderingFields());

    CRenderThematic thematic;
    // The column is called STATUS; the lower-case name must still find it.
    thematic.SetField("status", false);
    desc.SetRenderDesc(thematic);
    EXPECT_TRUE(desc.ValidateRenderingFields());

    CRenderPie pie;
    pie.AddWedge(CPieWedge("UWI"));
    // The table has no GAS column. One missing wedge attribute is enough to fail the description,
    // although UWI and the thematic field are both present.
    pie.AddWedge(CPieWedge("GAS"));
    desc.SetRenderDesc(pie);
    EXPECT_FALSE(desc.ValidateRenderingFields());

    // A switched-off description needs nothing.
    desc.EnableRendering(mpRenderPie, false);
    EXPECT_TRUE(desc.ValidateRenderingFields());

    CRenderClassBreaks breaks;
    breaks.SetField("Depth");
    desc.SetRenderDesc(breaks);
    EXPECT_FALSE(desc.ValidateRenderingFields());
    desc.SetTableDesc(nullptr);
    // The class breaks already fail for want of a Depth column, and the pie is switched off.
    // Removing the breaks leaves the thematic description as the only possible cause of the next
    // failure.
    desc.RemoveRenderDesc(mpRenderClassBreaks);
    EXPECT_FALSE(desc.ValidateRenderingFields()) << "the thematic field went with the table";
}

TEST(CEntityDesc, DynamicRenderingDescriptionsComeSwitchedOffForTablesThatCanDriveThem)
{
    struct Case
    {
        const char* name;
        int geometry;
        std::vector<int> fieldTypes;
        std::vector<int> expected; // render types added, in order
    };
    // In these cases one field of either kind is enough for a thematic description, while class
    // breaks also need a number, double or long. A text entity gets neither, even with fields that
    // would otherwise do.
    const Case cases[] = {
        {"text and number fields", mpPoint, {mpFieldString, mpFieldDouble}, {mpRenderThematic, mpRenderClassBreaks}},
        {"text fields only", mpPolygon, {mpFieldString}, {mpRenderThematic}},
        {"a long field", mpLine, {mpFieldLong}, {mpRenderThematic, mpRenderClassBreaks}},
        {"no fields", mpPoint, {}, {}},
        {"a text entity", 5, {mpFieldString, mpFieldDouble}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEntityDesc desc(MakeEntityTypeKey(10, 1), "Feature", "Features", c.geometry);
        auto* table = new CTableDesc();
        for (size_t i = 0; i < c.fieldTypes.size(); ++i)
            table->AddField(CFieldDesc(("F" + std::to_string(i)).c_str(), c.fieldTypes[i], 10));
        desc.SetTableDesc(table);
        EXPECT_EQ(desc.AddDynamicRenderingDescriptors(), static_cast<int>(c.expected.size()));
        // This has to stop the test on a mismatch, because the loop below uses each position as an
        // index into the expected types.
        ASSERT_EQ(desc.GetRenderDescCount(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < desc.GetRenderDescCount(); ++i) {
            EXPECT_EQ(desc.GetRenderDescType(i), c.expected[static_cast<size_t>(i)]);
            EXPECT_FALSE(desc.GetRenderDesc(i)->IsEnabled()) << "nothing drawn changes";
        }
        EXPECT_TRUE(desc.ValidateRenderingFields());
        // The types added by the first call are found again although they are switched off, so
        // repeated calls don't pile up duplicates.
        EXPECT_EQ(desc.AddDynamicRenderingDescriptors(), 0) << "a second call adds nothing";
    }

    // A description the user already set up is kept as it is.
    CEntityDesc wells = WellsWithColumns({"STATUS"});
    CRenderThematic thematic;
    thematic.SetField("STATUS", false);
    wells.SetRenderDesc(thematic);
    // The only column is text, so a thematic description is all that could have been added, and
    // the user's own one already takes that place.
    EXPECT_EQ(wells.AddDynamicRenderingDescriptors(), 0);
    ASSERT_EQ(wells.GetRenderDescCount(), 1);
    EXPECT_TRUE(wells.GetRenderDesc(0)->IsEnabled());
}
