// The editor in the real window on the display the test command starts: the start picture
// opens, and a person's session is played with mouse strokes and taps on the Graphics View.
// Each step is photographed to test-output/editor/.
#include "EditorGLView.h"
#include "EditorViewController.h"
#include "modes/EditorModeController.h"
#include "modes/MVStripButton.h"

#include "KSPasteboard.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"

#include "mirovasystem.h"
#include "skintool.h"
#include "testoutput.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>
#include <cmath>
#include <cstring>
#include <string>
#include <functional>

namespace {

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        window = std::make_unique<kit::MainWindow>();
        window->resize(375, 667);
        navigation = new kit::NavigationController;
        navigation->pushViewController(new kit::ViewController, false);
        window->setRootViewController(navigation);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        gl = qobject_cast<QOpenGLWidget*>(window->viewport());
        ASSERT_NE(gl, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(gl->context() && gl->context()->isValid(), 5000);
    }

    void TearDown() override
    {
        window.reset();   // the screens, the editor and its engine go with the window
        KSPasteboard::shared().resetForTesting();
    }

    EditorViewController* openEditor()
    {
        auto* editor = new EditorViewController;
        navigation->pushViewController(editor, false);
        return editor;
    }

    // Lets the frame loop run for a while (real time: animations and fades move on).
    static void run(int ms) { QTest::qWait(ms); }

    QImage screenshot(const std::string& name)
    {
        run(50);
        const QImage frame = gl->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
        testing_support::writePng(testing_support::outputDir("editor") + "/" + name, frame.constBits(), frame.width(),
                                  frame.height(), int(frame.bytesPerLine()));
        return frame;
    }

    QPoint devicePoint(QPointF point) const { return point.toPoint(); }

    void tap(QPointF at)
    {
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, devicePoint(at));
        run(30);
        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, devicePoint(at));
        run(30);
    }

    // A stroke through the given points in small steps, one step per frame.
    void stroke(const std::vector<QPointF>& points)
    {
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, devicePoint(points.front()));
        run(20);
        for (size_t i = 1; i < points.size(); ++i) {
            const QPointF from = points[i - 1], to = points[i];
            const int steps = std::max(1, int(std::hypot(to.x() - from.x(), to.y() - from.y()) / 4));
            for (int k = 1; k <= steps; ++k) {
                const QPointF p = from + (to - from) * (double(k) / steps);
                QMouseEvent move(QEvent::MouseMove, p, gl->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(gl, &move);
                run(16);
            }
        }
        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, devicePoint(points.back()));
        run(50);
    }

    // The visible item of a class (by its Qt class name) whose test passes, topmost first.
    QGraphicsObject* findItem(const char* className, const std::function<bool(QGraphicsObject*)>& test = {})
    {
        for (QGraphicsItem* item : window->scene()->items()) {
            QGraphicsObject* object = item->toGraphicsObject();
            if (!object || !object->isVisible() || !object->inherits(className)) continue;
            if (!test || test(object)) return object;
        }
        return nullptr;
    }

    QGraphicsObject* stripButton(const QString& title)
    {
        return findItem("kit::Button", [&](QGraphicsObject* object) {
            auto* button = dynamic_cast<MVStripItemButton*>(object);
            return button && button->buttonTitle().compare(title, Qt::CaseInsensitive) == 0;
        });
    }

    static QPointF centreOf(QGraphicsObject* item) { return item->sceneBoundingRect().center(); }

    // The centre of tab i of the bar along the bottom (retouch, reshape, tones, looks).
    QPointF tabCentre(int i) const
    {
        const QSize size = window->viewport()->size();
        return QPointF((i + 0.5) * size.width() / 4.0, size.height() - 24);
    }

    std::unique_ptr<kit::MainWindow> window;
    kit::NavigationController* navigation = nullptr;
    QOpenGLWidget* gl = nullptr;
};

// The mean colour of a rectangle of a frame.
QColor meanColour(const QImage& frame, QRect area)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

} // namespace

TEST_F(EditorWindow, TheStartPictureOpensWithTheRetouchModeShowing)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);   // the placeholder and the fade finish
    const QImage frame = screenshot("01_opened.png");
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 1u);
    // The photo fills the middle of the screen: not the background colour there.
    const QColor middle = meanColour(frame, QRect(frame.width() / 2 - 20, frame.height() / 2 - 20, 40, 40));
    EXPECT_NE(middle, QColor(28, 29, 34));
    // The engine draws at half the window's pixel size.
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->viewWidth, int(float(window->viewport()->width()) * float(gl->devicePixelRatioF() * 0.5)));
}

TEST_F(EditorWindow, APersonRetouchesTheStartPicture)
{
    EditorViewController* editor = openEditor();
    QTRY_VERIFY_WITH_TIMEOUT(editor->mvCreated(), 15000);
    run(1200);
    const QImage opened = screenshot("02_session_opened.png");
    MirovaSystem* engine = MirovaSystem::getInstance();
    ASSERT_NE(engine, nullptr);
    const QSize size = window->viewport()->size();

    // Skin > Clean, and a stroke over the left cheek.
    QGraphicsObject* clean = stripButton("Clean");
    ASSERT_NE(clean, nullptr) << "no Clean button on the retouch strip";
    tap(centreOf(clean));
    ASSERT_NE(engine->skinTool->currentMode, nullptr);
    const QPointF cheek(size.width() * 0.40, size.height() * 0.40);
    stroke({cheek, cheek + QPointF(25, 8), cheek + QPointF(5, 22), cheek + QPointF(30, 30)});
    EXPECT_TRUE(editor->confirmBackButtonAction());
    screenshot("03_skin_clean_brushed.png");

    // Looks: the tab, then a look from the strip.
    tap(tabCentre(3));
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 2u);
    run(300);
    QGraphicsObject* look = findItem("kit::Button", [](QGraphicsObject* object) {
        auto* button = dynamic_cast<MVLookButton*>(object);
        return button && button->buttonTitle() != "None" && button->buttonTitle() != "Original";
    });
    ASSERT_NE(look, nullptr) << "no look on the look strip";
    const std::string lutBefore = engine->mainLutPath;
    tap(centreOf(look));
    run(600);   // the look fades in
    EXPECT_NE(std::string(engine->mainLutPath), lutBefore);
    screenshot("04_look_picked.png");

    // The vignette slider, dragged down its column.
    QGraphicsObject* slider = findItem("MVAdjustVignetteSlider");
    ASSERT_NE(slider, nullptr) << "no vignette slider in looks mode";
    const QRectF track = slider->sceneBoundingRect();
    stroke({QPointF(track.center().x(), track.top() + track.height() * 0.8),
            QPointF(track.center().x(), track.top() + track.height() * 0.2)});
    run(500);
    EXPECT_GT(engine->vignetteStrength, 0.0f);
    screenshot("05_vignette_moved.png");

    // Reshape > Move, and a drag.
    tap(tabCentre(1));
    EXPECT_EQ(EditorModeController::shared().mvCurrentMode(), 4u);
    run(300);
    QGraphicsObject* move = stripButton("Move");
    ASSERT_NE(move, nullptr) << "no Move button on the reshape strip";
    tap(centreOf(move));
    const QPointF chin(size.width() * 0.5, size.height() * 0.52);
    stroke({chin, chin + QPointF(0, -25)});
    run(300);
    const QImage reshaped = screenshot("06_reshape_moved.png");
    EXPECT_NE(reshaped, opened);
}
