// The square crop's arithmetic as a table: fill and fit scales, sizes and centred origins,
// the snaps near the middle and their thresholds, the pinch clamp, the pan clamp, the
// double tap and the output size.
#include "SquareCrop.h"

#include <gtest/gtest.h>

TEST(SquareCrop, ScalesSizesAndOrigins)
{
    struct Case {
        QSizeF photo;
        double fit;
        double scale;
        QSizeF size;
        QPointF origin;
    };
    const Case cases[] = {
        {{3000, 4000}, 0.75, 1.0, {375, 500}, {0, -63}},     // -62.5 rounds away from zero
        {{3000, 4000}, 0.75, 0.75, {281, 375}, {47, 0}},     // 281.25, 46.875 -> 47
        {{4000, 3000}, 0.75, 1.0, {500, 375}, {-63, 0}},
        {{2000, 2000}, 1.0, 1.0, {375, 375}, {0, 0}},
        {{2000, 2000}, 1.0, 0.5, {188, 188}, {94, 94}},      // 187.5 -> 188; 93.5 -> 94
    };
    for (const Case& c : cases) {
        SquareCrop crop(375, c.photo);
        SCOPED_TRACE(std::to_string(c.photo.width()) + "x" + std::to_string(c.photo.height()) + " at " +
                     std::to_string(c.scale));
        EXPECT_DOUBLE_EQ(crop.fillScale(), 1.0);
        EXPECT_DOUBLE_EQ(crop.fitScale(), c.fit);
        EXPECT_EQ(crop.sizeForScale(c.scale), c.size);
        EXPECT_EQ(crop.centeredOrigin(c.size), c.origin);
    }
}

TEST(SquareCrop, SnapsNearTheMiddleOnly)
{
    const SquareCrop portrait(375, {3000, 4000});
    const SquareCrop landscape(375, {4000, 3000});
    struct Case {
        const SquareCrop* crop;
        double scale;
        QPointF offset;
        double shownScale;
        QPointF shownOffset;
    };
    const Case cases[] = {
        {&portrait, 0.77, {5, -5}, 0.75, {0, 0}},         // near fit and the middle: both snap
        {&portrait, 0.779, {0, 0}, 0.779, {0, 0}},        // 0.029 away: no scale snap
        {&portrait, 0.98, {14, 14}, 1.0, {0, 0}},         // near fill
        {&portrait, 0.77, {15, 0}, 0.77, {15, 0}},        // 15 points out: nothing snaps
        {&portrait, 1.01, {5, 5}, 1.01, {5, 5}},          // above 1: nothing snaps
        {&portrait, 1.0, {10, 40}, 1.0, {0, 40}},         // fill: a portrait photo recentres x
        {&portrait, 1.0, {40, 10}, 1.0, {40, 10}},
        {&landscape, 1.0, {40, 10}, 1.0, {40, 0}},        // fill: a landscape photo recentres y
        {&landscape, 0.5, {3, 3}, 0.5, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.offset.x()) + "," +
                     std::to_string(c.offset.y()));
        const QRectF frame = c.crop->frameFor(c.scale, c.offset);
        const QSizeF size = c.crop->sizeForScale(c.shownScale);
        EXPECT_EQ(frame.size(), size);
        EXPECT_EQ(frame.topLeft(), c.crop->centeredOrigin(size) + c.shownOffset);
    }
}

TEST(SquareCrop, PinchPanDoubleTapAndOutput)
{
    const SquareCrop crop(375, {3000, 4000});
    EXPECT_DOUBLE_EQ(SquareCrop::pinchScale(1.0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(SquareCrop::pinchScale(0.3, 0.5), 0.1) << "never below 0.1";
    EXPECT_DOUBLE_EQ(SquareCrop::pinchScale(2.0, 1.8), 2.5) << "never above 2.5";

    // Half the side plus a third of the shown photo (375 x 500 at fill).
    const QSizeF shown(375, 500);
    EXPECT_EQ(crop.pannedOffset({0, 0}, {10, -20}, shown), QPointF(10, -20));
    EXPECT_EQ(crop.pannedOffset({300, 0}, {100, 0}, shown), QPointF(187.5 + 125, 0));
    EXPECT_EQ(crop.pannedOffset({0, -300}, {0, -200}, shown), QPointF(0, -(187.5 + 500.0 / 3)));

    EXPECT_DOUBLE_EQ(crop.doubleTapScale(1.0), 0.75);
    EXPECT_DOUBLE_EQ(crop.doubleTapScale(0.75), 1.0);
    EXPECT_DOUBLE_EQ(crop.doubleTapScale(1.3), 1.0);
    const SquareCrop square(375, {2000, 2000});
    EXPECT_DOUBLE_EQ(square.doubleTapScale(1.0), 1.0) << "a square photo keeps its scale";

}

TEST(SquareCrop, TheOutputIsTheSquaresSizeInPhotoPixelsUpToTheShorterSide)
{
    // A square of 375 points over a 3000 x 4000 photo: at fill it holds the photo's whole
    // width (8 pixels a point), zoomed in less of it, zoomed out (background beside the
    // photo) more, of which the output keeps the shorter side's worth.
    const SquareCrop crop(375, {3000, 4000});
    struct Case {
        double scale;
        QPointF offset;
        QRectF inPhoto;
        int side;
    };
    const Case cases[] = {
        {1.0, {}, {0, 500, 3000, 3000}, 3000},
        {2.0, {}, {750, 1250, 1500, 1500}, 1500},
        {2.5, {}, {900, 1400, 1200, 1200}, 1200},
        {0.75, {}, {-500, 0, 4000, 4000}, 3000},                // fit: the whole photo, background beside
        {0.77, {5, -5}, {-500, 0, 4000, 4000}, 3000},           // snapped to fit and the middle as shown
        {1.0, {40, 10}, {-320, 420, 3000, 3000}, 3000},         // moved right and down by 40 and 10 points
        {1.0, {10, 40}, {0, 180, 3000, 3000}, 3000},            // fill recentres a portrait photo's x
        {0.1, {}, {-13500, -13000, 30000, 30000}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.offset.x()) + "," +
                     std::to_string(c.offset.y()));
        const QRectF square = crop.squareInPhoto(c.scale, c.offset);
        EXPECT_NEAR(square.x(), c.inPhoto.x(), 1e-6);
        EXPECT_NEAR(square.y(), c.inPhoto.y(), 1e-6);
        EXPECT_NEAR(square.width(), c.inPhoto.width(), 1e-6);
        EXPECT_NEAR(square.height(), c.inPhoto.height(), 1e-6);
        EXPECT_EQ(crop.outputSide(c.scale, c.offset), c.side);
    }
    const SquareCrop small(375, {300, 200});   // fewer pixels than the square has points
    EXPECT_EQ(small.outputSide(1.0, {}), 200);
    EXPECT_EQ(small.outputSide(2.5, {}), 80);
}
