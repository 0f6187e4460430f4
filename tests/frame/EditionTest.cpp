/*
 * The same tests run against either build of the library and check that its names, record numbers
 * and offered features agree with what IsEarlier answers.
 */
#include "frame/Edition.h"

#include <gtest/gtest.h>

// Built against both libraries: each edition writes its own record schema and list version.
TEST(Edition, EachEditionWritesItsOwnRecords)
{
    // Only one branch runs in a given build. The schema and list version go in pairs, 4 with 2 and
    // 5 with 3, so a new record layout needs its numbers changed here too.
    if (Edition::IsEarlier())
    {
        EXPECT_STREQ(Edition::EditionName(), "earlier");
        EXPECT_EQ(Edition::SheetRecordSchema(), 4);
        EXPECT_EQ(Edition::SheetListVersion(), 2);
    }
    else
    {
        EXPECT_STREQ(Edition::EditionName(), "current");
        EXPECT_EQ(Edition::SheetRecordSchema(), 5);
        EXPECT_EQ(Edition::SheetListVersion(), 3);
    }
    EXPECT_STREQ(Edition::kModuleName, "Lithoscape.dll");
}

// The features the earlier edition lacks; every one is offered by the current edition.
TEST(Edition, FeaturesOfTheCurrentEditionOnly)
{
    const struct
    {
        const char* name;
        // A pointer to each query lets one loop ask them all; a feature that both editions offer
        // does not belong in this table.
        bool (*offered)();
    } features[] = {
        {"pies", Edition::HasPies},
        {"drainage ellipses", Edition::HasDrainageEllipses},
        {"ArcGIS layers", Edition::HasArcGISLayers},
        {"exchange-format export", Edition::HasExchangeExport},
        {"export labels, graphics, metadata and list", Edition::HasExportExtras},
        {"XML layer editor and parameter sets", Edition::HasXmlLayerEditor},
        {"XML companion of the layer file", Edition::HasXmlCompanion},
        {"unload on request", Edition::HasUnloadOnRequest},
        {"line of section", Edition::HasLineOfSection},
        {"own shapefile reader and writer", Edition::HasOwnShapefileIO},
    };
    for (const auto& feature : features)
        EXPECT_EQ(feature.offered(), !Edition::IsEarlier()) << feature.name;
}
