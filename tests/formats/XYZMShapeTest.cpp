#include "formats/XYZMShape.h"
#include <gtest/gtest.h>
TEST(CXYZMShape, Placeholder) { CXYZMShape s; EXPECT_FALSE(s.HasPoints()); }
