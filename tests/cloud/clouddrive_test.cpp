// The cloud folder: configuration from the user default or the environment, the
// Documents subfolder, and moving a document in without ever replacing a file.
#include "CloudDriveFolder.h"

#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A failed ASSERT here ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// An unreadable file reads as empty, so comparisons with the expected text fail visibly.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(CloudDriveFolder, FindsAndMakesTheDocumentsFolder)
{
    QTemporaryDir dir;
    auto& defaults = kit::UserDefaults::standard();
    struct Case {
        const char* name;
        QString defaultsValue;
        QString environment;
        bool expectFolder;
    };
    const QString root = dir.filePath("Cloud");
    QDir().mkpath(root);
    // The last case sets a valid user default and an environment pointing nowhere, so it passes
    // only if the user default wins.
    const std::vector<Case> cases = {
        {"unset", {}, {}, false},
        {"missing folder", dir.filePath("nowhere"), {}, false},
        {"from the environment", {}, root, true},
        {"from the user default", root, dir.filePath("nowhere"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root is recreated each time, so a Documents folder found must have been made during
        // this case.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        // An empty value clears the setting, so no case inherits the previous one's configuration.
        if (c.defaultsValue.isEmpty()) defaults.removeObjectForKey(CloudDriveFolder::kDefaultsKey);
        else defaults.setObject(CloudDriveFolder::kDefaultsKey, c.defaultsValue);
        if (c.environment.isEmpty()) qunsetenv(CloudDriveFolder::kEnvironmentVariable);
        else qputenv(CloudDriveFolder::kEnvironmentVariable, QFile::encodeName(c.environment));

        bool answered = false;
        QString documents;
        QObject guard;
        CloudDriveFolder::rootDirectory([&](const QString& d, const QString&) { answered = true; documents = d; }, &guard);
        // The answer comes through a callback, so the event loop is spun for up to five seconds
        // while waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
        if (c.expectFolder) {
            EXPECT_EQ(documents, QDir(root).filePath("Documents"));
            EXPECT_TRUE(QFileInfo(documents).isDir());
        } else {
            EXPECT_TRUE(documents.isEmpty());
        }
    }
    // The shared user default and the variable are cleared so later tests start unconfigured.
    defaults.removeObjectForKey(CloudDriveFolder::kDefaultsKey);
    qunsetenv(CloudDriveFolder::kEnvironmentVariable);
}

TEST(CloudDriveFolder, MovesWithoutEverReplacingAFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("Lumetta 2026-12-12 10.00.00.psd");
    const QString dest = dir.filePath("cloud/Lumetta 2026-12-12 10.00.00.psd");
    QDir().mkpath(dir.filePath("cloud"));

    writeFile(source, "layered document");
    QString error;
    EXPECT_TRUE(CloudDriveFolder::moveIntoFolder(source, dest, &error));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(dest), "layered document");

    // A file of that name is there: nothing is replaced, the source stays.
    writeFile(source, "a newer document");
    // A second move onto the existing name must fail, and its reason must mention "already".
    EXPECT_FALSE(CloudDriveFolder::moveIntoFolder(source, dest, &error));
    EXPECT_TRUE(error.contains("already")) << error.toStdString();
    EXPECT_EQ(readFile(source), "a newer document");
    EXPECT_EQ(readFile(dest), "layered document");

    // A missing source is refused with a reason.
    EXPECT_FALSE(CloudDriveFolder::moveIntoFolder(dir.filePath("gone.psd"), dir.filePath("cloud/gone.psd"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A refused move must leave nothing at the destination.
    EXPECT_FALSE(QFile::exists(dir.filePath("cloud/gone.psd")));
}
