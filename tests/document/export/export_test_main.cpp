// Test main for the export: a QCoreApplication whose event loop the tests run while the
// export works on its own thread, with private temporary files and application data.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("LUMETTA_TEMP_DIR", QFile::encodeName(home.filePath("tmp")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Lumetta");
    QCoreApplication::setOrganizationName("Lumetta");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
