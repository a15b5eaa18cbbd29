// Test main for the mode controller's tests: a QApplication on Qt's offscreen platform,
// private temporary files and user defaults (so parallel tests share nothing), and the
// bundle's fonts.
#include "kit/Assets.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    QApplication app(argc, argv);
    kit::UserDefaults::useFile(home.filePath("defaults.ini"));
    kit::Assets::loadFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
