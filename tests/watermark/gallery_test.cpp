// The watermark gallery: cell sizes for one and two columns, the styles items show, the
// fit of a layer in its cell, and stamping a photo: where the stamp goes, a photo too small
// for one, and the save through the saver the screen was given.
#include "WatermarkRenderer.h"
#include "WatermarkStyles.h"
#include "WatermarkViewController.h"
#include "kit/Screen.h"
#include "largest_side.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>

namespace {

QString outputPath(const QString& name)
{
    return QString::fromStdString(testing_support::outputDir("watermarks")) + "/" + name + ".png";
}

QImage renderScene(kit::View* root)
{
    QGraphicsScene scene;
    scene.addItem(root);
    QImage image((root->size() * 2).toSize(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), root->size() * 2), QRectF(QPointF(0, 0), root->size()));
    painter.end();
    scene.removeItem(root);
    return image;
}

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override { kit::Screen::set(QSizeF(320, 568), 2.0); }
};

} // namespace

TEST_F(GalleryTest, CellsAndTheStylesTheyShow)
{
    EXPECT_DOUBLE_EQ(WatermarkViewController::itemSide(320, false), 320);
    EXPECT_DOUBLE_EQ(WatermarkViewController::itemSide(320, true), 158);
    EXPECT_NEAR(WatermarkCell::fitScale(QSizeF(158, 158), QSizeF(200, 100)), 0.665, 1e-9);

    WatermarkViewController screen;
    kit::View* root = screen.view();
    kit::CollectionView* grid = screen.watermarkCollection();
    EXPECT_FALSE(screen.grid2());
    EXPECT_DOUBLE_EQ(grid->contentHeight(), 50 * 320 + 49 * 4);
    auto checkCells = [&] {
        ASSERT_FALSE(grid->visibleCells().empty());
        for (const auto& [path, view] : grid->visibleCells()) {
            const int item = path.item;
            const auto* cell = static_cast<const WatermarkCell*>(view);
            const bool basicOne = item % 2 == 1;   // items 1, 3, 5, 7, ... show indexes 1, 3, 5
            EXPECT_EQ(dynamic_cast<const StyleBasicOne*>(cell->previewLayer()) != nullptr, basicOne) << item;
            EXPECT_EQ(cell->backgroundColor(), QColor::fromRgbF(34 / 255.0, 34 / 255.0, 34 / 255.0));
            EXPECT_NEAR(cell->previewScale(), WatermarkCell::fitScale(cell->size(), cell->previewLayer()->frame().size()), 1e-9);
        }
    };
    checkCells();
    renderScene(root).save(outputPath("gallery-one-column"));

    screen.onGridToggleTap();
    EXPECT_TRUE(screen.grid2());
    EXPECT_EQ(grid->visibleCells().begin()->second->size(), QSizeF(158, 158));
    EXPECT_EQ(screen.watermarkLayout().itemFrame(1).topLeft(), QPointF(162, 0));
    EXPECT_EQ(screen.watermarkLayout().itemFrame(2).topLeft(), QPointF(0, 162));
    grid->setContentOffset(1000);
    checkCells();
    // Only the cells in view exist.
    EXPECT_LE(grid->visibleCells().size(), 10u);
    grid->setContentOffset(0);
    renderScene(root).save(outputPath("gallery-two-columns"));
    screen.onGridToggleTap();
    EXPECT_FALSE(screen.grid2());
}

TEST_F(GalleryTest, AStampSitsInTheBottomRightCornerOfTheSavedPhoto)
{
    kit::Screen::set(QSizeF(320, 568), 1.0);
    // A 3000 x 2000 photo gets a stamp rendered for 400 x 400 with a 40-point margin.
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(QColor(20, 40, 60));
    const QImage stamped = WatermarkViewController::createWatermark(photo);
    ASSERT_EQ(stamped.size(), photo.size());
    // The names are drawn afresh for every render, so the stamp's width varies; its height
    // does not. The changed pixels must form a box whose right and bottom edges lie 40
    // points inside the photo's.
    const QImage stamp = WatermarkRenderer::shared().watermarkWithIndex(2, QSizeF(400, 400));
    QRect changed;
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 3000; ++x)
            if (stamped.pixel(x, y) != photo.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_LE(changed.right(), 3000 - 40);
    EXPECT_LE(changed.bottom(), 2000 - 40);
    EXPECT_GE(changed.top(), 2000 - 40 - stamp.height() - 1);
    EXPECT_GT(changed.left(), 1500);
    EXPECT_GT(changed.right(), 3000 - 40 - 30);   // right-aligned lines reach the stamp's edge
    EXPECT_GT(changed.height(), stamp.height() / 2);

    // The portrait, stamped for a person to look at.
    QImage portrait(QString::fromStdString(testing_support::portraitPath()));
    ASSERT_FALSE(portrait.isNull());
    WatermarkViewController::createWatermark(portrait).save(outputPath("stamped-portrait"));
}

TEST_F(GalleryTest, AChosenPhotoIsStampedShownAndSavedOrTheProblemReported)
{
    WatermarkViewController screen;
    screen.view();
    QStringList errors;
    QObject::connect(&screen, &WatermarkViewController::photoSaved, [&](const QString& error) { errors << error; });

    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    screen.didFinishPickingImage(photo);   // no saver: said, not silently dropped
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.last().isEmpty());

    QList<QImage> saved;
    screen.setPhotoSaver([&](const QImage& image, std::function<void(const QString&)> done) {
        saved << image;
        done(QString());
    });
    screen.didFinishPickingImage(photo);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().size(), photo.size() * 2);   // at the screen's scale
    EXPECT_EQ(screen.previewImage(), saved.first());
    EXPECT_TRUE(errors.last().isEmpty());

    // Too small for a readable stamp, or no photo at all: reported, nothing saved.
    for (const QImage& bad : {QImage(100, 90, QImage::Format_RGB32), QImage()}) {
        QString why;
        EXPECT_TRUE(WatermarkViewController::createWatermark(bad, &why).isNull());
        EXPECT_FALSE(why.isEmpty());
        screen.didFinishPickingImage(bad);
        EXPECT_EQ(saved.size(), 1);
        EXPECT_FALSE(errors.last().isEmpty());
    }
}

TEST_F(GalleryTest, AChosenPhotoIsReadAtItsSizeUpToTheLargestSide)
{
    // 45 megapixels: more than the reader's default allocation limit lets through.
    QTemporaryDir dir;
    const QString path = dir.filePath("45mp.jpg");
    QImage photo(8256, 5504, QImage::Format_RGB32);
    photo.fill(QColor(40, 120, 170));
    ASSERT_TRUE(photo.save(path, "jpeg", 90));
    photo = QImage();
    QString why;
    const QImage whole = WatermarkViewController::readPickedPhoto(path, &why);
    EXPECT_EQ(whole.size(), QSize(8256, 5504)) << why.toStdString();
    EXPECT_NEAR(qRed(whole.pixel(4000, 3000)), 40, 3);
    {
        // A largest side of 2048 for this part.
        const LargestSideForTest largest(2048);
        EXPECT_EQ(WatermarkViewController::readPickedPhoto(path).size(), QSize(2048, 1365));
    }
    EXPECT_TRUE(WatermarkViewController::readPickedPhoto(dir.filePath("missing.jpg"), &why).isNull());
    EXPECT_FALSE(why.isEmpty());
}
