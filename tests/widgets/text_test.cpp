/*
 * Tests two text and geometry helpers. FontSize::fontSizeWithFont keeps the starting size when the
 * text fits, shrinks it toward a floor when it does not, and stops at that floor.
 * UIImageOrientation maps points, sizes, rectangles and face features through a table of
 * orientations on a 100 x 200 image.
 */
#include "FontSize.h"
#include "UIImageOrientation.h"
#include "kit/Assets.h"

#include <gtest/gtest.h>

TEST(FontSize, StartingSizeWhenTheTextFitsAndSmallerWhenItDoesNot)
{
    const QFont font = kit::Assets::font("NotoSans", 20);
    // A short word in a 300 x 100 box fits at the font's own 20, so the size is returned
    // unchanged.
    EXPECT_EQ(FontSize::fontSizeWithFont("Lumetta", font, QSizeF(300, 100), 8), 20);
    const QString longText = QString("Watermark text that is rather long ").repeated(4);
    const double fitted = FontSize::fontSizeWithFont(longText, font, QSizeF(200, 60), 8);
    EXPECT_LT(fitted, 20);
    EXPECT_GE(fitted, 8);
    // No size fits a 20 x 5 box, so the result is the minimum passed, 12.
    EXPECT_EQ(FontSize::fontSizeWithFont(longText, font, QSizeF(20, 5), 12), 12);   // stops at the minimum

    // The form without a minimum also fits each word on one line.
    const double wordFit = FontSize::fontSizeWithFont("Extraordinarily", font, QSizeF(60, 400));
    EXPECT_LT(wordFit, 20);
    EXPECT_GE(wordFit, FontSize::kSmallestWordFitSize);
}

TEST(UIImageOrientation, PointsSizesAndRectanglesForEachOrientation)
{
    const QPointF p(10, 20);
    const QSizeF s(4, 6);
    // For orientation 0, point (10, 20) becomes (10, 200 − 20) = (10, 180), and the rect's y
    // becomes 200 − 20 − 6 = 174. Orientations 2, 3, 6 and 7 swap the size to 6 x 4.
    struct Row { int orientation; QPointF point; QSizeF size; QRectF rect; };
    // W = 100, H = 200
    const std::vector<Row> table = {
        {0, {10, 180}, {4, 6}, {10, 174, 4, 6}},
        {1, {90, 20}, {4, 6}, {86, 20, 4, 6}},
        {2, {80, 190}, {6, 4}, {74, 186, 6, 4}},
        {3, {20, 10}, {6, 4}, {20, 10, 6, 4}},
        {4, {90, 180}, {4, 6}, {86, 174, 4, 6}},
        {5, {10, 20}, {4, 6}, {10, 20, 4, 6}},
        {6, {80, 10}, {6, 4}, {74, 10, 6, 4}},
        {7, {20, 190}, {6, 4}, {20, 186, 6, 4}},
        {9, {20, 10}, {4, 6}, {20, 10, 4, 6}},
    };
    for (const Row& row : table) {
        const FaceImage image{QSizeF(100, 200), row.orientation};
        EXPECT_EQ(UIImageOrientation::pointForImage(image, p), row.point) << "orientation " << row.orientation;
        EXPECT_EQ(UIImageOrientation::sizeForImage(image, s), row.size) << "orientation " << row.orientation;
        EXPECT_EQ(UIImageOrientation::boundsForImage(image, QRectF(p, s)), row.rect) << "orientation " << row.orientation;
    }
    const FaceImage up{QSizeF(100, 200), 0};
    const FaceFeature face{QRectF(10, 20, 4, 6), QPointF(30, 150), QPointF(60, 150), QPointF(45, 100)};
    // Left eye (30, 150) gives x 30 / 100 = 0.3 and y (200 − 150) / 200 = 0.25, so y is flipped
    // before normalizing.
    EXPECT_EQ(UIImageOrientation::normalizedLeftEyePositionForImage(face, up), QPointF(0.3, 0.25));
    // Mouth (45, 100) is normalized the same way, then scaled to 50 x 50: 45 / 100 × 50 = 22.5 and
    // (200 − 100) / 200 × 50 = 25.
    EXPECT_EQ(UIImageOrientation::mouthPositionForImage(face, up, QSizeF(50, 50)), QPointF(22.5, 25));
}
