#pragma once
// The shell in a window for the tests: the root navigation over a plain root screen, with
// the settings and help screens registered, shown at a phone's size. The settings unlink
// the accounts given, or accounts never linked.
#include "MVNavigationViewController.h"
#include "ShellScreens.h"
#include "fake_cloud_accounts.h"

#include "kit/MainWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

inline MVNavigationViewController* openShellWindow(std::unique_ptr<kit::MainWindow>& window, bool gl,
                                                   CloudAccounts& accounts)
{
    window = std::make_unique<kit::MainWindow>(gl);
    window->resize(375, 667);
    auto* navigation = new MVNavigationViewController(new kit::ViewController);
    registerShellScreens(*navigation, accounts);
    window->setRootViewController(navigation);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return navigation;
}

inline MVNavigationViewController* openShellWindow(std::unique_ptr<kit::MainWindow>& window, bool gl)
{
    static FakeCloudAccounts neverLinked;
    return openShellWindow(window, gl, neverLinked);
}
