/*
 * Visibility by scale is checked through two separate pairs of limits, one for the layer and one
 * for its text. A scale equal to a limit is still visible, and a pair without limits hides
 * nothing. Setters refuse values that are not positive numbers or that would put the minimum above
 * the maximum.
 */
#include "siblings/entivel/ScaleDependent.h"

#include <gtest/gtest.h>

#include <limits>

TEST(CScaleDependent, ConditionsLimitVisibility)
{
    CScaleDependent vis;
    EXPECT_TRUE(vis.IsLayerVisible(1e9));
    ASSERT_TRUE(vis.SetMinVisParms(mpScaleRatio, 1000));
    ASSERT_TRUE(vis.SetMaxVisParms(mpScaleRatio, 50000));
    EXPECT_FALSE(vis.IsLayerVisible(999));
    EXPECT_TRUE(vis.IsLayerVisible(1000));
    EXPECT_TRUE(vis.IsLayerVisible(50000));
    EXPECT_FALSE(vis.IsLayerVisible(50001));
    EXPECT_TRUE(vis.IsTextVisible(1)) << "text conditions are separate";
    vis.RemoveMaxVisCond();
    EXPECT_TRUE(vis.IsLayerVisible(1e9));
}

TEST(CScaleDependent, RefusedSettersGiveZeroAndChangeNothing)
{
    CScaleDependent vis;
    ASSERT_TRUE(vis.SetMinTextVisParms(mpScaleRatio, 500));
    ASSERT_TRUE(vis.SetMaxTextVisParms(mpScaleRatio, 900));
    // A copy of the whole object shows that none of the six refused calls changed either pair.
    const CScaleDependent before = vis;
    EXPECT_FALSE(vis.SetMinTextVisParms(mpScaleRatio, 901)) << "minimum above the maximum";
    EXPECT_FALSE(vis.SetMaxTextVisParms(mpScaleRatio, 499)) << "maximum below the minimum";
    EXPECT_FALSE(vis.SetMinVisParms(7, 100)) << "unknown kind";
    EXPECT_FALSE(vis.SetMinVisParms(mpScaleRatio, 0));
    EXPECT_FALSE(vis.SetMaxVisParms(mpScaleRatio, -5));
    EXPECT_FALSE(vis.SetMaxVisParms(mpScaleRatio, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(vis, before);
    // Starting at -1 shows that a getter without a condition to report leaves its outputs alone.
    int kind = -1;
    double value = -1;
    EXPECT_FALSE(vis.GetMinVisParms(kind, value));
    EXPECT_EQ(kind, -1);
    EXPECT_TRUE(vis.GetMaxTextVisParms(kind, value));
    EXPECT_EQ(value, 900);
    // The last argument picks the pair: true for the layer, false for the text, whose maximum of
    // 900 rules out 901.
    EXPECT_TRUE(vis.IsOkayMin(mpScaleRatio, 901, true)) << "the layer pair has no maximum";
    EXPECT_FALSE(vis.IsOkayMin(mpScaleRatio, 901, false));
}
