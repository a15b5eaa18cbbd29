#pragma once
// The base of the tests that run screens in the real window, on the display the test command
// starts (skipped on Qt's offscreen platform): a phone-sized main window whose root is a
// navigation over a plain screen, shown, with its GL viewport's context ready. The window
// and everything on it go at the end of each test, and so do the pasteboards' contents.
#include "KSPasteboard.h"
#include "kit/MainWindow.h"
#include "kit/NavigationController.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>

#include <functional>
#include <memory>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { openWindow(); }

    void TearDown() override
    {
        window.reset();   // the screens, the editor and its engine go with the window
        KSPasteboard::shared().resetForTesting();
    }

    // `prepare` sets up the navigation before its root screen goes on.
    void openWindow(const std::function<void(kit::NavigationController&)>& prepare = {})
    {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no display";
        window = std::make_unique<kit::MainWindow>();
        window->resize(375, 667);
        navigation = new kit::NavigationController;
        if (prepare) prepare(*navigation);
        navigation->pushViewController(new kit::ViewController, false);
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

    std::unique_ptr<kit::MainWindow> window;
    kit::NavigationController* navigation = nullptr;
    QOpenGLWidget* gl = nullptr;
};
