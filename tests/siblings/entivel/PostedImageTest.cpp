/*
 * Checks how a posted picture gets its rectangle from a point, a posting side, an offset, a height
 * and the picture's proportions, and how later moves and resizes change it. Helpers reduce the
 * corner array to four edges and compare them within a tolerance. The last case shows that the
 * posting keeps its own metafile, which it can save and another posting can load.
 */
#include "siblings/entivel/PostedImage.h"

#include "platform/gdi/Gdi.h"
#include "siblings/entivel/EntityCorrections.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

struct Rect { double left, bottom, right, top; };

Rect RectOf(const CPostedImage& image)
{
    // Corner 0 is the upper left and corner 2 the lower right; the four edges are taken from those
    // two alone.
    XYZPt corners[4];
    image.GetBoundingRect(corners);
    return Rect{corners[0].x, corners[2].y, corners[2].x, corners[0].y};
}

void ExpectRect(const CPostedImage& image, const Rect& want, const char* what)
{
    const Rect got = RectOf(image);
    EXPECT_NEAR(got.left, want.left, 1e-9) << what;
    EXPECT_NEAR(got.bottom, want.bottom, 1e-9) << what;
    EXPECT_NEAR(got.right, want.right, 1e-9) << what;
    EXPECT_NEAR(got.top, want.top, 1e-9) << what;
}

} // namespace

TEST(CPostedImage, RectangleFollowsPostingLocationOffsetAndProportions)
{
    // A picture twice as wide as high, posted 10 high at (100, 50) with an offset of 5.
    struct Case { int postLoc; Rect rect; };
    // The width is 10 * 300 / 150 = 20. Posted left, the right edge is 100 - 5 = 95; posted at the
    // centre, the offset lifts the bottom edge to 50 + 5 = 55.
    const Case cases[] = {
        {mpPostLeft, {75, 45, 95, 55}},
        {mpPostCenter, {90, 55, 110, 65}},
        {mpPostRight, {105, 45, 125, 55}},
    };
    for (const auto& c : cases) {
        const CPostedImage image(c.postLoc, XYZPt{100, 50, 0}, 5, 10, 300, 150);
        ExpectRect(image, c.rect, "new posting");
        // Read back from its stored rectangle it is the same posting.
        XYZPt corners[4];
        image.GetBoundingRect(corners);
        const CPostedImage stored(corners[0].x, corners[0].y, corners[2].x, corners[2].y, 10, 100, 50);
        EXPECT_EQ(stored.GetPostLoc(), c.postLoc);
        EXPECT_DOUBLE_EQ(stored.GetOffset(), 5);
    }
}

TEST(CPostedImage, SettingsMovesAndResizes)
{
    CPostedImage image(mpPostRight, XYZPt{0, 0, 0}, 2, 10, 2, 1);
    // At 2:1 the height becomes 20, centred on y = 0, while the left edge stays at the offset of
    // 2.
    image.SetWidth(40);
    ExpectRect(image, {2, -10, 42, 10}, "width keeps proportions");
    image.SetOffset(0);
    image.SetPostLoc(mpPostLeft);
    ExpectRect(image, {-40, -10, 0, 10}, "left of the point");
    image.Move(CInfoMove(1, 2));
    // After the move the lower left is (-39, -8). Resize sets both sizes, giving -39 + 8 = -31 and
    // -8 + 4 = -4.
    image.Resize(CInfoResize(8, 4));
    ExpectRect(image, {-39, -8, -31, -4}, "moved, then resized about the lower left");
    EXPECT_EQ(image.GetJustPt(), (XYZPt{0, 0, 0})) << "the point stays at the well";
    image.SetWidth(-1);
    ExpectRect(image, {-39, -8, -31, -4}, "a width that is not positive changes nothing");
}

TEST(CPostedImage, KeepsItsOwnCopyOfThePicture)
{
    ScopedTempFolder folder;
    CMetaFileDC recorder;
    ASSERT_TRUE(recorder.CreateEnhanced(nullptr, nullptr, nullptr, "well"));
    recorder.Rectangle(0, 0, 20, 10);
    HENHMETAFILE picture = recorder.CloseEnhanced();
    ASSERT_NE(picture, nullptr);

    CPostedImage image(mpPostRight, XYZPt{0, 0, 0}, 0, 10, 2, 1);
    ASSERT_TRUE(image.SetMetaFile(picture));
    // The caller owns the handle from CloseEnhanced. Freeing it before the save shows that the
    // image does not rely on it.
    DeleteEnhMetaFile(picture);
    const std::string path = folder / "orvpi_W1.emf";
    ASSERT_TRUE(image.SaveMetaFile(path.c_str()));
    CPostedImage other;
    EXPECT_FALSE(other.LoadMetaFile((folder / "none.emf").c_str()));
    ASSERT_TRUE(other.LoadMetaFile(path.c_str()));
    EXPECT_EQ(GetEnhMetaFileRecordCount(other.GetMetaFile().GetHandle()),
              GetEnhMetaFileRecordCount(image.GetMetaFile().GetHandle()));
    EXPECT_FALSE(other.GetMetaFile().IsEmpty());
}
