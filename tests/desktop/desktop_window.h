#pragma once
// The program's root navigation in the real window, with the settings and help screens
// registered, and the helpers the desktop tests share: keys on the window, mouse strokes
// on the photo, the topmost item of a class and pictures in test-output/desktop.
#include "MVNavigationViewController.h"
#include "ShellScreens.h"

#include "KSPasteboard.h"
#include "kit/MainWindow.h"
#include "kit/UserDefaults.h"
#include "mirovasystem.h"
#include "qimage_png.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        // Not a first launch: the editor does not open by itself.
        kit::UserDefaults::standard().setBool(MVNavigationViewController::kPhotosInitKey, true);
        window = std::make_unique<kit::MainWindow>();
        window->resize(375, 667);
        navigation = new MVNavigationViewController(new kit::ViewController);
        registerShellScreens(*navigation);
        window->setRootViewController(navigation);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        gl = qobject_cast<QOpenGLWidget*>(window->viewport());
        ASSERT_NE(gl, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(gl->context() && gl->context()->isValid(), 5000);
        settle();
    }

    void TearDown() override
    {
        window.reset();
        MirovaSystem::destroyInstance();
        KSPasteboard::shared().resetForTesting();
    }

    static void run(int ms) { QTest::qWait(ms); }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!navigation->isTransitioning(), 5000); run(100); }

    // A key as the keyboard gives it: to the window that has the focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.get(), key, modifiers);
        run(30);
    }

    // A mouse stroke with the left button through the given points, in small steps.
    void stroke(const std::vector<QPointF>& points)
    {
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, points.front().toPoint());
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
        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, points.back().toPoint());
        run(50);
    }

    // The mouse moves to a point with no button held. The event goes to the window alone:
    // the display's real pointer (which other windows on it share) stays where it is.
    void hoverTo(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, gl->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(gl, &move);
        run(400);
    }

    void tap(QPointF at)
    {
        QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        run(30);
        QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        run(30);
    }

    // The visible item of a class whose test passes, topmost first.
    template <class T>
    T* findItem(const std::function<bool(T*)>& test = {})
    {
        for (QGraphicsItem* item : window->scene()->items()) {
            auto* object = dynamic_cast<T*>(item->toGraphicsObject());
            if (object && object->isVisible() && (!test || test(object))) return object;
        }
        return nullptr;
    }

    void screenshot(const std::string& name)
    {
        run(350);
        testing_support::saveQImagePng(gl->grabFramebuffer(), "desktop", name);
    }

    std::unique_ptr<kit::MainWindow> window;
    MVNavigationViewController* navigation = nullptr;
    QOpenGLWidget* gl = nullptr;
};
