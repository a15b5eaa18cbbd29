#pragma once
// The base of the tests that run screens in the real window, on the display the test command
// starts (skipped on Qt's offscreen platform): a phone-sized main window whose root is a
// navigation over a plain screen, shown, with its GL viewport's context ready. The window
// and everything on it go at the end of each test, and so do the pasteboards' contents.
#include "KSPasteboard.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTest>

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { openWindow(); }

    void TearDown() override
    {
        window.reset();   // the screens, the editor and its engine go with the window
        KSPasteboard::shared().resetForTesting();
    }

    // `prepare` sets up the navigation before its root screen goes on. `makeNavigation`
    // gives a navigation of its own, which brings its own root screen. The window opens at
    // `size` (an empty size: the whole of the screen's free area, as a maximised window).
    void openWindow(const std::function<void(kit::NavigationController&)>& prepare = {},
                    const std::function<kit::NavigationController*()>& makeNavigation = {},
                    QSize size = QSize(375, 667))
    {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        window = std::make_unique<kit::MainWindow>();
        if (size.isEmpty())
            window->setGeometry(window->screen()->availableGeometry());
        else
            window->resize(size);
        navigation = makeNavigation ? makeNavigation() : new kit::NavigationController;
        if (prepare) prepare(*navigation);
        if (!makeNavigation) navigation->pushViewController(new kit::ViewController, false);
        window->setRootViewController(navigation);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        gl = qobject_cast<QOpenGLWidget*>(window->viewport());
        ASSERT_NE(gl, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(gl->context() && gl->context()->isValid(), 5000);
    }

    // A finger's tap on the viewport: press, 30 ms, release, 30 ms.
    void tap(QPointF at)
    {
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QTest::qWait(30);
        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QTest::qWait(30);
    }
    void tap(QGraphicsObject* item) { tap(item->sceneBoundingRect().center()); }

    // A mouse stroke with the left button through the given points in small steps, one
    // step per frame.
    void stroke(const std::vector<QPointF>& points)
    {
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, points.front().toPoint());
        QTest::qWait(20);
        for (size_t i = 1; i < points.size(); ++i) {
            const QPointF from = points[i - 1], to = points[i];
            const int steps = std::max(1, int(std::hypot(to.x() - from.x(), to.y() - from.y()) / 4));
            for (int k = 1; k <= steps; ++k) {
                const QPointF p = from + (to - from) * (double(k) / steps);
                QMouseEvent move(QEvent::MouseMove, p, gl->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(gl, &move);
                QTest::qWait(16);
            }
        }
        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, points.back().toPoint());
        QTest::qWait(50);
    }

    std::unique_ptr<kit::MainWindow> window;
    kit::NavigationController* navigation = nullptr;
    QOpenGLWidget* gl = nullptr;
};
