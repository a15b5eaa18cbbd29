/*
 * Builds the fixtures behind the mode tests: a scene that sends mouse presses, moves and releases
 * to its items and renders regions to images, plus setup and teardown that give each test a manual
 * shared clock, a reset shared controller with cleared help keys and a recording delegate. The
 * engine fixture adds a GL context, an engine on a 96 x 96 portrait and a scene as the
 * controller's target, and undoes them before the base teardown. frame and stroke drive the engine
 * directly, so tests can reach states that need a painted stroke.
 */
#include "modes_support.h"

#include "kit/Screen.h"
#include "kit/UserDefaults.h"
#include "scene_mouse.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <cstdlib>
#include <memory>

namespace modes_tests {

Scene::Scene(QSizeF size)
{
    kit::Screen::set(size, 2.0);
    root->setSize(size);
    root->setBackgroundColor(QColor(28, 29, 34));
    scene.addItem(root);
    scene.setSceneRect(QRectF(QPointF(0, 0), size));
}

void Scene::mouse(QEvent::Type type, QPointF at)
{
    sendSceneMouse(scene, type, at);
}

void Scene::tap(QPointF at)
{
    mouse(QEvent::GraphicsSceneMousePress, at);
    mouse(QEvent::GraphicsSceneMouseRelease, at);
}

void Scene::drag(QPointF from, QPointF to, int steps)
{
    mouse(QEvent::GraphicsSceneMousePress, from);
    // Move i lands at from + (to - from) * i / steps, so with 4 steps the moves fall at a quarter,
    // half, three quarters and the end point; 0 steps sends no move.
    for (int i = 1; i <= steps; ++i) mouse(QEvent::GraphicsSceneMouseMove, from + (to - from) * (double(i) / steps));
    mouse(QEvent::GraphicsSceneMouseRelease, to);
}

QImage Scene::render(const QRectF& region, const QColor& background, double scale)
{
    // The image is the region's size times scale, so a 375 x 90 region at scale 2 gives 750 x 180
    // pixels, which is why tests double scene points before reading pixels.
    QImage image((region.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    scene.render(&painter, QRectF(QPointF(0, 0), region.size() * scale), region);
    return image;
}

QString Scene::save(const QImage& image, const QString& name)
{
    const QString dir = QString(LUMETTA_TEST_OUTPUT_DIR) + "/editor";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    image.save(path);
    return path;
}

void ModesTest::SetUp()
{
    kit::Clock::setShared(&clock);
    kit::Screen::set(QSizeF(375, 667), 2.0);
    modes().reset();
    modes().resetHelpKeys();
    modes().setMvCurrentMode(0);
    modes().setDelegate(&delegate);
}

void ModesTest::TearDown()
{
    clock.advance(1000);   // pending marks run now, not on the next test's clock
    modes().reset();
    modes().resetHelpKeys();
    kit::Clock::setShared(nullptr);
}

void EngineModesTest::SetUp()
{
    ModesTest::SetUp();
    ensureGL();
    screen = new Scene;
    auto photo = loadPortrait(96, 96);
    ASSERT_TRUE(photo);
    engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    frame();
    modes().setTargetView(screen->root);
}

void EngineModesTest::TearDown()
{
    modes().reset();
    MirovaSystem::destroyInstance();
    delete screen;
    ModesTest::TearDown();
}

void EngineModesTest::frame()
{
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(96, 96));
    engine->update(0.02f);
    view->saveBinding();
    view->bind(true);
    engine->draw(96, 96);
    view->restoreBinding();
}

void EngineModesTest::stroke()
{
    frame();
    TouchController& touches = engine->touchController();
    touches.handleTouch(1, true, 20, 48);
    // Twelve moves of 5 points carry touch 1 from x 20 to x 80 along y 48.
    for (int i = 1; i <= 12; ++i) touches.handleTouch(1, true, 20 + 5.0f * i, 48);
    touches.handleTouch(1, false, 80, 48);
    frame();
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace modes_tests
