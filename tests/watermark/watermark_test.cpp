// The watermark renderer: which style an index gives, the sample names, type sizes that
// follow the width, the flattened image's size, the faces that stand for the styles' fonts,
// and every style drawing something whole inside its own frame.
#include "WatermarkFonts.h"
#include "WatermarkRenderer.h"
#include "WatermarkStyles.h"
#include "kit/Screen.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QSet>
#include <functional>
#include <typeinfo>

namespace {

// Pairs a label, used in failure messages and in the saved picture's file name, with a factory
// that builds a new style on every call, so each loop pass renders its own instance.
struct NamedStyle {
    const char* name;
    std::function<std::unique_ptr<StyleBase>()> make;
};

// Only styles listed here are checked by EveryStyleDrawsInsideItsFrame; the nine entries are
// visited in this order.
const NamedStyle kStyles[] = {
    {"basic-one", [] { return std::make_unique<StyleBasicOne>(); }},
    {"basic-two", [] { return std::make_unique<StyleBasicTwo>(); }},
    {"pattern", [] { return std::make_unique<StylePattern>(); }},
    {"elegant", [] { return std::make_unique<StyleElegant>(); }},
    {"tagged", [] { return std::make_unique<StyleTagged>(); }},
    {"stamp", [] { return std::make_unique<StyleStamp>(); }},
    {"simple", [] { return std::make_unique<StyleSimple>(); }},
    {"geom", [] { return std::make_unique<StyleGeom>(); }},
    {"simple2", [] { return std::make_unique<StyleSimple2>(); }},
};

// Every text layer of a tree, depth first.
void collectText(const WMLayer& layer, std::vector<const WMTextLayer*>& out)
{
    // dynamic_cast gives null for layers that are not text. A parent is pushed before its
    // children, so the first text layer met in pre-order comes first in the output.
    if (auto* text = dynamic_cast<const WMTextLayer*>(&layer)) out.push_back(text);
    for (const auto& child : layer.sublayers()) collectText(*child, out);
}

QString outputPath(const QString& name)
{
    // The file name is the given name plus ".png", placed in the directory that
    // testing_support::outputDir returns for "watermarks".
    return QString::fromStdString(testing_support::outputDir("watermarks")) + "/" + name + ".png";
}

class WatermarkTest : public ::testing::Test {
protected:
    // Runs before every test, so the scale change in the size test does not carry into the next
    // test.
    void SetUp() override { kit::Screen::set(QSizeF(320, 568), 2.0); }
};

} // namespace

TEST_F(WatermarkTest, IndexesOneThreeAndFiveGiveBasicOneEveryOtherBasicTwo)
{
    // Only 1, 3 and 5 should give StyleBasicOne. Every other index, including 0, 7, a negative one
    // and a large one, should give StyleBasicTwo.
    const struct {
        int64_t index;
        bool basicOne;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false},
                 {5, true},  {6, false}, {7, false}, {-1, false}, {1000, false}};
    for (const auto& c : cases) {
        const auto style = WatermarkRenderer::shared().styleWithIndex(c.index);
        // Both casts are checked for every index, so a style that is neither of the two fails as
        // well.
        EXPECT_EQ(dynamic_cast<StyleBasicOne*>(style.get()) != nullptr, c.basicOne) << c.index;
        EXPECT_EQ(dynamic_cast<StyleBasicTwo*>(style.get()) != nullptr, !c.basicOne) << c.index;
    }
}

TEST_F(WatermarkTest, SampleNamesAreDrawnAfreshFromEightOfEach)
{
    QHash<QString, int> firsts, lasts;
    // 8000 draws over eight names gives 1000 expected per name; the tolerance is 200 either way.
    const int reads = 8000;
    for (int i = 0; i < reads; ++i) {
        ++firsts[WatermarkRenderer::shared().firstName()];
        ++lasts[WatermarkRenderer::shared().lastName()];
    }
    // Exactly eight distinct values must turn up: no more, and none may be missing after 8000
    // draws.
    ASSERT_EQ(firsts.size(), 8);
    ASSERT_EQ(lasts.size(), 8);
    for (int count : firsts) EXPECT_NEAR(count, reads / 8, reads / 8 * 0.2);   // uniform within 20 %
    for (int count : lasts) EXPECT_NEAR(count, reads / 8, reads / 8 * 0.2);

    // Consecutive renders of one index usually show different names.
    QSet<QString> shown;
    for (int i = 0; i < 6; ++i) {
        std::vector<const WMTextLayer*> texts;
        const auto style = WatermarkRenderer::shared().watermarkLayerWithIndex(1, QSizeF(200, 200));
        collectText(*style, texts);
        // texts.front() needs at least one text layer; index 1 yields two (checked in the next
        // test).
        shown.insert(texts.front()->text());
    }
    EXPECT_GT(shown.size(), 1);
}

TEST_F(WatermarkTest, TypeSizesFollowTheWidthAndTheImageHasTheStylesOwnSize)
{
    for (double width : {200.0, 400.0}) {
        const auto style = WatermarkRenderer::shared().watermarkLayerWithIndex(1, QSizeF(width, width));
        std::vector<const WMTextLayer*> texts;
        collectText(*style, texts);
        ASSERT_EQ(texts.size(), 2u);
        // int() truncates, so a width of 210 would expect 25 (0.12 × 210 = 25.2), not a rounded
        // value.
        EXPECT_EQ(texts[0]->style().font.pixelSize(), int(0.12 * width));   // 24, then 48
        EXPECT_EQ(texts[1]->style().font.pixelSize(), int(0.06 * width));   // 12, then 24
        // The kerning stays 5 at both widths and does not scale with the type.
        EXPECT_DOUBLE_EQ(texts[1]->style().kerning, 5);
        // The first text must already be upper case, so comparing it with its own toUpper shows no
        // lower-case letters.
        EXPECT_EQ(texts[0]->text(), texts[0]->text().toUpper());
    }
    for (double scale : {1.0, 2.0}) {
        // The scale is set before the layer is built, so the image is flattened at this scale.
        kit::Screen::set(QSizeF(320, 568), scale);
        const auto style = WatermarkRenderer::shared().watermarkLayerWithIndex(2, QSizeF(300, 50));
        const QSizeF own = style->frame().size();
        // Index 2 picks its own frame instead of the 300×50 it was asked for, and the image must
        // follow that frame.
        EXPECT_NE(own, QSizeF(300, 50));
        const QImage image = WatermarkRenderer::imageFromLayer(*style);
        // Pixel size is the frame in points times the scale, within one pixel for rounding. For
        // example, a frame 150 points wide gives about 300 pixels at scale 2.
        EXPECT_NEAR(image.width(), own.width() * scale, 1.0);
        EXPECT_NEAR(image.height(), own.height() * scale, 1.0);
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), scale);
    }
}

TEST_F(WatermarkTest, EveryFaceNameHasAFreeFamilyThatDrawsRealGlyphs)
{
    // Both Avenir names map to Lato. An unknown name falls back to Noto Sans.
    const struct {
        const char* name;
        const char* family;
    } faces[] = {
        {"Montserrat-Regular", "Montserrat"}, {"AlexBrush-Regular", "Alex Brush"}, {"Avenir-Light", "Lato"},
        {"Avenir-Medium", "Lato"},            {"Baskerville", "Libre Baskerville"}, {"NoSuchFace", "Noto Sans"},
    };
    for (const auto& face : faces) {
        EXPECT_EQ(watermark::familyFor(face.name), face.family) << face.name;
        const QFont font = watermark::fontNamed(face.name, 30);
        // QFontInfo reports the family Qt actually resolved, so a face that is not installed and
        // gets substituted fails here even when familyFor is right.
        EXPECT_EQ(QFontInfo(font).family(), face.family) << face.name;
        const QFontMetricsF metrics(font);
        // Every sample character, including '@', a digit and the middle dot, must have a glyph in
        // the resolved font.
        for (QChar c : QString("AZaz@0·")) EXPECT_TRUE(metrics.inFont(c)) << face.name << " " << c.unicode();
    }
    // Both faces resolve to the same family, so only the weight tells them apart: Light must be
    // lighter than Medium.
    EXPECT_LT(QFontInfo(watermark::fontNamed("Avenir-Light", 30)).weight(),
              QFontInfo(watermark::fontNamed("Avenir-Medium", 30)).weight());
}

TEST_F(WatermarkTest, EveryStyleDrawsInsideItsFrame)
{
    // The 40-point margin gives stray drawing somewhere to land on the canvas, so it can be
    // counted instead of being clipped away.
    const double pad = 40, width = 300;
    for (const NamedStyle& entry : kStyles) {
        auto style = entry.make();
        // The style is laid out for a 300×300 rect, but the frame read back next is the one it
        // chose, which may be smaller.
        style->renderStyleWithFrame(QRectF(0, 0, width, width));
        const QRectF frame = style->frame();
        ASSERT_GT(frame.width(), 10) << entry.name;
        ASSERT_GT(frame.height(), 10) << entry.name;

        // Drawn with room around it: nothing may fall outside the frame.
        QImage canvas(QSize(int(frame.width() + 2 * pad), int(frame.height() + 2 * pad)), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            // The check places the frame at (pad, pad), which assumes render paints in coordinates
            // where the frame starts at the origin.
            painter.translate(pad, pad);
            style->render(painter);
        }
        long inside = 0, outside = 0;
        const QRect frameInCanvas = QRectF(QPointF(pad, pad), frame.size()).toAlignedRect();
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (qAlpha(canvas.pixel(x, y)) > 64) (frameInCanvas.contains(x, y) ? inside : outside)++;
        // At least 2 % of the frame area must be opaque. For example, a 200×100 frame needs more
        // than 400 pixels.
        EXPECT_GT(inside, long(frame.width() * frame.height() * 0.02)) << entry.name << ": nearly blank";
        // Strays may be at most one two-hundredth of what is drawn inside. For example, 10000
        // inside allows 50 outside.
        EXPECT_LE(outside, inside / 200) << entry.name << ": drawn outside its frame";

        // A picture on a dark background for a person to look at.
        QImage shown(canvas.size(), QImage::Format_RGB32);
        // RGB32 has no alpha, so the dark fill shows through wherever the style left the canvas
        // transparent.
        shown.fill(QColor(28, 29, 34));
        // The temporary QPainter is destroyed at the end of this statement, which finishes
        // painting before the image is saved.
        QPainter(&shown).drawImage(0, 0, canvas);
        shown.save(outputPath(QString("style-") + entry.name));
    }
}
