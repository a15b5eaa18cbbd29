// Test main for the application shell: a QApplication on the display the test command
// starts (Qt's offscreen platform without one), with private temporary files, user
// defaults, pasteboards and state folder, so that tests running in parallel share nothing.
#ifdef LUMETTA_SHELL_WEBENGINE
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
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kit::MainWindow::prepareGLEnvironment();
#ifdef LUMETTA_SHELL_WEBENGINE
    SettingsBrowserViewController::prepareEnvironment();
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
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
