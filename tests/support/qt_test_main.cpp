// Test main for the interface's tests: a QApplication on Qt's offscreen platform (or, for
// tests built with LUMETTA_TESTS_USE_DISPLAY, on the display the test command starts, when
// there is one), and private temporary files, user defaults, pasteboards and state, cache
// and runtime folders, so that tests running in parallel share nothing; the bundle's fonts
// are loaded. Tests built with LUMETTA_TESTS_WEB_ENGINE get the settings' web page ready
// before the application exists.
//
// Each test program compiles this file itself (the qt_test_main library adds it), so that
// its own definitions choose the platform.
#ifdef LUMETTA_TESTS_WEB_ENGINE
#include "SettingsBrowserViewController.h"
#endif
#include "kit/Assets.h"
#include "kit/MainWindow.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

int main(int argc, char** argv)
{
#ifdef LUMETTA_TESTS_USE_DISPLAY
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kit::MainWindow::prepareGLEnvironment();
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#ifdef LUMETTA_TESTS_WEB_ENGINE
    SettingsBrowserViewController::prepareEnvironment();
    // Headless test displays have no GPU: the web engine draws in software.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing");
#endif
    QTemporaryDir home;
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    qputenv("KS_PASTEBOARD_DIR", QFile::encodeName(home.filePath("pasteboards")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath("state")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion("7");
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    kit::Assets::loadFonts();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Background work (the write of "original.bin") ends before the application does.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
