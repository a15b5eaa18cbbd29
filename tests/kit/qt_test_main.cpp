// Test main for interface tests: a QApplication on Qt's offscreen platform (or on the
// display, for tests built with LUMETTA_TESTS_USE_DISPLAY when one is there), private user
// defaults and a private pasteboard store, and the bundle's fonts.
#include "kit/Assets.h"
#ifdef LUMETTA_TESTS_USE_DISPLAY
#include "kit/MainWindow.h"
#endif
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
#ifdef LUMETTA_TESTS_USE_DISPLAY
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kit::MainWindow::prepareGLEnvironment();
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QTemporaryDir home;
    qputenv("KS_PASTEBOARD_DIR", QFile::encodeName(home.filePath("pasteboards")));
    QApplication app(argc, argv);
    QApplication::setApplicationVersion("7");
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    kit::Assets::loadFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
