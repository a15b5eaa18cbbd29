#pragma once
// The shell in a window for the tests: the root navigation over a plain root screen, with
// the settings and help screens registered, shown at a phone's size.
#include "MVNavigationViewController.h"
#include "ShellScreens.h"

#include "kit/MainWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

inline MVNavigationViewController* openShellWindow(std::unique_ptr<kit::MainWindow>& window, bool gl)
{
    window = std::make_unique<kit::MainWindow>(gl);
    window->resize(375, 667);
    auto* navigation = new MVNavigationViewController(new kit::ViewController);
    registerShellScreens(*navigation);
    window->setRootViewController(navigation);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return navigation;
}
