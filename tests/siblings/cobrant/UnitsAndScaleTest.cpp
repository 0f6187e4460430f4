/*
 * Length units, map scale and error texts are checked against values worked out by hand. Units
 * convert through metres, and the scale builds on that to relate map distances to millimetres and
 * points on a device. A coordinate system or extents given to the scale also sets its map unit,
 * which changes the meaning of later map distances. Refused input gives an error code and leaves
 * the earlier scale in place.
 */
#include "siblings/cobrant/MapScale.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"

#include <gtest/gtest.h>

namespace {

TEST(CTLengthUnit, ConvertsThroughMetres)
{
    struct Row
    {
        mpMapSizeUnits type;
        double metersPerUnit;
        const char* abbreviation;
    };
    // The three kinds of foot differ by only a few millionths, for example 0.3048 against
    // 0.3048006 for the US survey foot. The lookup from metres back to a type must tell them
    // apart, so a looser match there would fail these rows.
    const Row rows[] = {
        {mpMeters, 1.0, "m"},          {mpFeet, 0.3048, "ft"},          {mpUSSurveyFeet, 1200.0 / 3937.0, "ftUS"},
        {mpKilometers, 1000.0, "km"},  {mpInches, 0.0254, "in"},        {mpStatuteMiles, 1609.344, "mi"},
        {mpClarkeFeet, 0.3047972654, "ftCla"},
    };
    for (const Row& row : rows) {
        CTLengthUnit unit(row.type);
        EXPECT_EQ(unit.getType(), row.type);
        EXPECT_DOUBLE_EQ(unit.getMetersPerUnit(), row.metersPerUnit);
        EXPECT_DOUBLE_EQ(unit.lengthInMeters(10.0), 10.0 * row.metersPerUnit);
        EXPECT_NEAR(unit.lengthInUnits(unit.lengthInMeters(123.456)), 123.456, 1e-12);
        EXPECT_EQ(unit.getAbbreviation(), row.abbreviation);
        EXPECT_EQ(CTLengthUnit::typeFromMetersPerUnit(row.metersPerUnit), row.type);
        EXPECT_TRUE(unit.isMapLength());
    }
    EXPECT_TRUE(CTLengthUnit(mpMeters).isMeters());
    EXPECT_TRUE(CTLengthUnit(mpRelativeUnits).isRelative());
    EXPECT_TRUE(CTLengthUnit(mpFeet) != CTLengthUnit(mpUSSurveyFeet));
    EXPECT_FALSE(CTLengthUnit(mpFeet) != CTLengthUnit(mpFeet));
    // A factor that belongs to no known unit comes back as mpMapUnits, which is not a map length
    // itself.
    EXPECT_EQ(CTLengthUnit::typeFromMetersPerUnit(0.5), mpMapUnits);
    // Units that are not map lengths convert nothing.
    for (mpMapSizeUnits type : {mpPixels, mpMapUnits, static_cast<mpMapSizeUnits>(999)}) {
        CTLengthUnit unit(type);
        EXPECT_FALSE(unit.isMapLength());
        EXPECT_EQ(unit.lengthInMeters(42.0), 42.0);
    }
}

TEST(CMapScale, ScaleFromMapWidthAndDeviceWidth)
{
    CMapScale scale;
    double denominator = 0;
    // 1 km of map on 100 mm of paper is 1:10 000.
    ASSERT_EQ(scale.CalculateScale(100.0, 1000.0, denominator), 0);
    EXPECT_DOUBLE_EQ(denominator, 10000.0);
    // Zero and negative widths are refused, and the output still holds the 10000 of the good call.
    EXPECT_EQ(scale.CalculateScale(0.0, 1000.0, denominator), cobrant::kFailure);
    EXPECT_EQ(scale.CalculateScale(100.0, -1.0, denominator), cobrant::kFailure);
    EXPECT_DOUBLE_EQ(denominator, 10000.0);

    // The same width in US survey feet.
    CTCoordSys texas;
    ASSERT_EQ(texas.initFromEPSG(32040), 0);
    CTExtents extents;
    ASSERT_EQ(extents.initCoordSystem(texas), 0);
    // The width of 3937 survey feet is 3937 * 1200 / 3937 = 1200 m. On 120 mm of paper that is
    // 1200 / 0.12 = 10000.
    ASSERT_EQ(extents.setExtents(1000.0, 0.0, 3937.0, 0.0), 0);
    ASSERT_EQ(scale.CalculateScale(extents, 120.0, denominator), 0);
    EXPECT_NEAR(denominator, 10000.0, 1e-6);
    EXPECT_EQ(scale.GetMapUnits(), mpUSSurveyFeet);
    EXPECT_EQ(scale.CalculateScale(CTExtents(), 120.0, denominator), cobrant::kBadExtents);
}

TEST(CMapScale, ConvertsBetweenMapAndDevice)
{
    CMapScale scale;
    ASSERT_EQ(scale.SetScale(25000.0, 0), 0);
    // Both refused calls must leave the scale of 25000 in force.
    EXPECT_EQ(scale.SetScale(-1.0, 0), cobrant::kFailure);
    EXPECT_EQ(scale.SetScale(5.0, 3), cobrant::kFailure);
    EXPECT_EQ(scale.GetScale(), 25000.0);
    // At 1:25000, 4 mm stands for 4 * 25000 = 100000 mm, or 100 m. Metres are the map unit until a
    // system sets another.
    EXPECT_DOUBLE_EQ(scale.MMtoWorld(4.0), 100.0);
    EXPECT_DOUBLE_EQ(scale.WorldToMM(100.0), 4.0);

    // 12 points is 4.2333 mm: at 1:1000 that is 4.2333 m on the map.
    ASSERT_EQ(scale.SetScale(1000.0, 0), 0);
    double meters = 12.0 * 25.4 / 72.0;
    EXPECT_NEAR(scale.WorldToPoints(meters, mpMeters), 12.0, 1e-9);
    // mpMapUnits means the scale's own unit, still metres here, so the result matches the line
    // above.
    EXPECT_NEAR(scale.WorldToPoints(meters, mpMapUnits), 12.0, 1e-9);
    EXPECT_NEAR(scale.WorldToPoints(meters / 0.3048, mpFeet), 12.0, 1e-9);
    // Points and pixels are device sizes, so the scale of 1000 plays no part. Points pass through,
    // and 16 pixels become 12 points, a factor of 72 / 96.
    EXPECT_EQ(scale.WorldToPoints(12.0, mpPoints), 12.0);
    EXPECT_EQ(scale.WorldToPoints(16.0, mpPixels), 12.0);

    CTCoordSys texas;
    ASSERT_EQ(texas.initFromEPSG(32040), 0);
    ASSERT_EQ(scale.IdMapCoordSys(texas), 0);
    // The map unit is now the survey foot: 3937 of them are 1200 m, which at the scale of 1000
    // still in force is 1.2 m or 1200 mm.
    EXPECT_NEAR(scale.WorldToMM(3937.0), 1200.0, 1e-9);
    EXPECT_EQ(scale.IdMapCoordSys(CTCoordSys()), cobrant::kNoCoordSys);
    EXPECT_EQ(scale.SetMapUnits(mpPixels), cobrant::kNoCoordSys);
}

TEST(CTErrorMsg, EveryCodeHasAText)
{
    for (int code : {cobrant::kFailure, cobrant::kNoCoordSys, cobrant::kBadSourceSystem, cobrant::kBadTargetSystem,
                     cobrant::kExtentsUnreadable, cobrant::kNotCompatible, cobrant::kBadDefinition})
        EXPECT_FALSE(CTErrorMsg::GetMessageText(code).IsEmpty()) << code;
    // A caller must be able to tell from the text which side of a transform is at fault.
    EXPECT_NE(CTErrorMsg::GetMessageText(cobrant::kBadSourceSystem), CTErrorMsg::GetMessageText(cobrant::kBadTargetSystem));
    // The engine's own numbers carry the engine's words.
    EXPECT_NE(CTErrorMsg::GetMessageText(2049).Find("Invalid coordinate"), -1)
        << CTErrorMsg::GetMessageText(2049).GetString();
    // A number nobody knows still gets a text, and the text carries the number.
    EXPECT_EQ(CTErrorMsg::GetMessageText(12345), "Unknown coordinate system error 12345.");
}

} // namespace
