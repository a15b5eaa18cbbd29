// A bar of controls kept as a texture shows the pixels it paints straight into the window
// and follows every change of what it holds.

#include "kit/Animate.h"
#include "kit/Label.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "kit/TextureCacheEffect.h"
#include "kit/View.h"

#include "qimage_png.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A photo-like background under the bar: a colourful gradient over the whole screen.
class Backdrop : public kit::View {
public:
    using kit::View::View;
    int paints = 0;   // frames the window painted
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        ++paints;
        QLinearGradient gradient(0, 0, size().width(), size().height());
        gradient.setColorAt(0, QColor(200, 120, 60));
        gradient.setColorAt(0.5, QColor(40, 90, 160));
        gradient.setColorAt(1, QColor(230, 220, 90));
        painter->fillRect(bounds(), gradient);
    }
};

// A control as the editor's are drawn: an antialiased rounded square, a soft translucent
// ring around it and a stroked curve inside.
class Badge : public kit::View {
public:
    using kit::View::View;
    QColor fill = QColor(241, 242, 242);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        for (int grow = 3; grow >= 1; --grow) {
            painter->setBrush(QColor(0, 0, 0, 40));
            painter->drawRoundedRect(bounds().adjusted(-grow, -grow, grow, grow), 10 + grow, 10 + grow);
        }
        painter->setBrush(fill);
        painter->drawRoundedRect(bounds(), 10, 10);
        QPainterPath curve;
        curve.moveTo(8, size().height() - 10);
        curve.cubicTo(size().width() / 3, 4, size().width() * 2 / 3, size().height(), size().width() - 8, 10);
        painter->setPen(QPen(QColor(30, 30, 36), 2.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(curve);
    }
};

struct Bar {
    kit::View* bar = nullptr;
    kit::Label* label = nullptr;
    Badge* badge = nullptr;
};

// A translucent bar with a badge and a label, its corner at a fractional point.
Bar makeBar(kit::View* parent, QPointF corner)
{
    Bar made;
    made.bar = new kit::View(parent);
    made.bar->setFrame(QRectF(corner, QSizeF(260.5, 90)));
    made.bar->setBackgroundColor(QColor(20, 20, 26, 170));
    made.badge = new Badge(made.bar);
    made.badge->setFrame(QRectF(12.25, 8.5, 44, 44));
    made.label = new kit::Label(made.bar);
    made.label->setFrame(QRectF(64.4, 10.3, 180, 40));
    made.label->setTextColor(QColor(235, 235, 240));
    QFont font;
    font.setPixelSize(15);
    made.label->setFont(font);
    made.label->setText("Soft clone \u2014 Eye shadow");
    auto* faded = new kit::Label(made.bar);
    faded->setFrame(QRectF(12.7, 56.6, 240, 28));
    faded->setTextColor(QColor(255, 255, 255));
    faded->setOpacity(0.6);
    faded->setText("Skin tone, Glitter, Lip color");
    return made;
}

struct Window {
    std::unique_ptr<kit::MainWindow> window;
    QOpenGLWidget* gl = nullptr;
    kit::View* root = nullptr;
    Backdrop* backdrop = nullptr;
};

std::unique_ptr<Window> openWindow()
{
    auto opened = std::make_unique<Window>();
    opened->window = std::make_unique<kit::MainWindow>();
    auto* navigation = new kit::NavigationController;
    navigation->pushViewController(new kit::ViewController, false);
    opened->window->setRootViewController(navigation);
    opened->window->resize(640, 480);
    opened->window->show();
    if (!QTest::qWaitForWindowExposed(opened->window.get())) return nullptr;
    opened->gl = qobject_cast<QOpenGLWidget*>(opened->window->viewport());
    opened->root = navigation->topViewController()->view();
    opened->backdrop = new Backdrop(opened->root);
    opened->backdrop->setFrame(opened->root->bounds());
    return opened;
}

// The largest difference of any channel between two frames, in levels.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888), y = b.convertToFormat(QImage::Format_RGBA8888);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

// One frame painted now, as the window shows it.
QImage frame(Window& window)
{
    QCoreApplication::processEvents();
    window.gl->repaint();
    return window.gl->grabFramebuffer();
}

// Two frames, so that a texture made at the first is used at the second.
QImage settledFrame(Window& window)
{
    frame(window);
    return frame(window);
}

bool hasDisplay()
{
    return QGuiApplication::platformName() != "offscreen";
}

} // namespace

TEST(TextureCache, ABarShowsThePixelsItPaintsStraightIntoTheWindow)
{
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    // Corners on whole pixels, at a quarter, a half, and odd fractions; the badge and labels
    // inside add their own fractions.
    const QPointF corners[] = {{20, 30}, {20.25, 30.5}, {101.5, 217.75}, {33.3, 141.7}, {371.9, 389.05}};
    constexpr int kLevels = 1;   // rounding of the texture's premultiplied 8-bit channels
    auto window = openWindow();
    ASSERT_TRUE(window);
    int index = 0;
    for (const QPointF& corner : corners) {
        SCOPED_TRACE(testing::Message() << "corner " << corner.x() << ", " << corner.y());
        Bar bar = makeBar(window->root, corner);
        const QImage painted = settledFrame(*window);
        auto* cache = kit::TextureCacheEffect::install(bar.bar);
        const QImage cached = settledFrame(*window);
        EXPECT_EQ(cache->lastDraw(), kit::TextureCacheEffect::LastDraw::FromCache);
        const int difference = largestDifference(painted, cached);
        EXPECT_LE(difference, kLevels);
        if (difference > kLevels || index == 0) {
            const std::string name = "texture_cache_" + std::to_string(index);
            testing_support::saveQImagePng(painted, "desktop", name + "_painted.png");
            testing_support::saveQImagePng(cached, "desktop", name + "_cached.png");
        }
        delete bar.bar;
        ++index;
    }
}

TEST(TextureCache, ABarFollowsEveryChangeOfWhatItHolds)
{
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    constexpr int kLevels = 1;
    auto window = openWindow();
    ASSERT_TRUE(window);
    Bar bar = makeBar(window->root, QPointF(40.5, 60.25));
    auto* cache = kit::TextureCacheEffect::install(bar.bar);
    settledFrame(*window);
    ASSERT_EQ(cache->lastDraw(), kit::TextureCacheEffect::LastDraw::FromCache);

    // Each change alone, in the ways screens make them. The scene tells an effect of most of
    // them, but not of one made while the whole scene is to be painted again.
    QGraphicsScene* scene = window->window->scene();
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a new text", [&] { bar.label->setText("Decolor"); }},
        {"a child moved", [&] { bar.badge->setPos(bar.badge->pos() + QPointF(3.5, 0.25)); }},
        {"a child's opacity", [&] { bar.label->setOpacity(0.5); }},
        {"the bar moved", [&] { bar.bar->setPos(bar.bar->pos() + QPointF(17.25, 5)); }},
        {"a child repainted on update()",
         [&] {
             bar.badge->fill = QColor(240, 80, 80);
             bar.badge->update();
         }},
        {"a child hidden", [&] { bar.badge->setVisible(false); }},
        {"a child shown, faded in as the top bar's buttons are",
         [&] {
             bar.badge->setVisible(true);
             bar.badge->setOpacity(0);
             kit::animate(bar.bar, {{bar.badge, "opacity", 1.0}}, 0.15, 0, QEasingCurve(QEasingCurve::InOutQuad));
             while (bar.badge->opacity() < 1.0) frame(*window);
         }},
        {"a child restacked", [&] { bar.badge->setZValue(5); }},
        {"a child added",
         [&] {
             auto* dot = new Badge(bar.badge);
             dot->setFrame(QRectF(2, 2, 10, 10));
         }},
        {"a new text while the screen is hidden",
         [&] {
             window->root->setVisible(false);
             frame(*window);
             bar.label->setText("Lip color");
             frame(*window);
             window->root->setVisible(true);
         }},
        {"a new text while the whole scene is to be painted",
         [&] {
             scene->update();
             bar.label->setText("Glitter");
         }},
        {"a child hidden while the whole scene is to be painted",
         [&] {
             scene->update();
             bar.badge->setVisible(false);
         }},
        {"a child shown while the whole scene is to be painted",
         [&] {
             scene->update();
             bar.badge->setVisible(true);
         }},
        {"a child repainted while the whole scene is to be painted",
         [&] {
             scene->update();
             bar.badge->fill = QColor(20, 200, 80);
             bar.badge->update();
         }},
        {"a child moved while the whole scene is to be painted",
         [&] {
             scene->update();
             bar.badge->setPos(bar.badge->pos() + QPointF(-3.5, 0.25));
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        QCoreApplication::processEvents();
        const QImage cached = settledFrame(*window);
        EXPECT_EQ(cache->lastDraw(), kit::TextureCacheEffect::LastDraw::FromCache);
        bar.bar->setGraphicsEffect(nullptr);
        const QImage painted = settledFrame(*window);
        EXPECT_LE(largestDifference(painted, cached), kLevels);
        cache = kit::TextureCacheEffect::install(bar.bar);
        settledFrame(*window);
    }

    // An animation: a change before every frame. No frame shows the texture of an earlier
    // state: each is the bar of its own state as painted without a texture (the window may
    // paint once more between two changes, when an update asked for earlier comes due; such a
    // frame shows the bar from a texture made of the state it shows). Once the bar rests it
    // comes from the texture again.
    std::vector<QImage> expected;
    bar.bar->setGraphicsEffect(nullptr);
    for (int frame = 0; frame < 4; ++frame) {
        bar.label->setOpacity(0.55 + 0.1 * frame);
        expected.push_back(settledFrame(*window));
    }
    bar.label->setOpacity(0.45);
    cache = kit::TextureCacheEffect::install(bar.bar);
    settledFrame(*window);
    for (int frame = 0; frame < 4; ++frame) {
        bar.label->setOpacity(0.55 + 0.1 * frame);
        EXPECT_LE(largestDifference(::frame(*window), expected[size_t(frame)]), kLevels) << "frame " << frame;
    }
    settledFrame(*window);
    EXPECT_EQ(cache->lastDraw(), kit::TextureCacheEffect::LastDraw::FromCache);
}

// A frame painted at once after a change, before the scene has had its turn of the event
// loop (a paint the window system asks for, or a screen drawn on demand), shows the bar in
// its new state: the cache compares what the bar paints at that moment, not what the scene
// has been told, so it never lays a texture of the state before. The paint event is sent
// straight to the window's GL widget (Qt's own repaint() puts it off until the next frame).
TEST(TextureCache, AFramePaintedAtOnceAfterAChangeShowsTheNewState)
{
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    constexpr int kLevels = 1;
    auto window = openWindow();
    ASSERT_TRUE(window);
    Bar bar = makeBar(window->root, QPointF(30.5, 44.25));
    const QPointF badgeAt = bar.badge->pos(), barAt = bar.bar->pos();
    struct Change {
        const char* name;
        std::function<void(int)> set;   // the state of step k
    };
    const Change changes[] = {
        {"a child's opacity", [&](int k) { bar.label->setOpacity(0.3 + 0.1 * k); }},
        {"a new text", [&](int k) { bar.label->setText(QString("Tone %1").arg(k)); }},
        {"a child moved", [&](int k) { bar.badge->setPos(badgeAt + QPointF(2.5 * k, 0.5 * k)); }},
        {"a child repainted",
         [&](int k) {
             bar.badge->fill = QColor(40 * k % 255, 120, 200);
             bar.badge->update();
         }},
        {"the bar moved", [&](int k) { bar.bar->setPos(barAt + QPointF(3.25 * k, k)); }},
    };
    int checked = 0;
    for (const Change& change : changes) {
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(testing::Message() << change.name << ", step " << k);
            change.set(k - 1);
            auto* cache = kit::TextureCacheEffect::install(bar.bar);
            settledFrame(*window);
            ASSERT_EQ(cache->lastDraw(), kit::TextureCacheEffect::LastDraw::FromCache);
            change.set(k);
            const int paints = window->backdrop->paints;
            // Painted now, with no turn of the event loop since the change.
            QPaintEvent paint(window->gl->rect());
            QCoreApplication::sendEvent(window->gl, &paint);
            const QImage shown = window->gl->grabFramebuffer();
            const bool painted = window->backdrop->paints > paints;
            const bool fromTexture = cache->lastDraw() == kit::TextureCacheEffect::LastDraw::FromCache;
            // The new state as the cache shows it once the scene has had its turn (its texture
            // at a fractional position differs from direct painting by its own rounding).
            const QImage now = settledFrame(*window);
            bar.bar->setGraphicsEffect(nullptr);
            if (!painted) continue;
            ++checked;
            EXPECT_LE(largestDifference(shown, now), kLevels)
                << "drawn " << (fromTexture ? "from the texture" : "anew");
        }
    }
    EXPECT_EQ(checked, 15) << "frames painted at once";
}
