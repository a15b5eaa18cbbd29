// "Open in" on the desktop: the default application for the photo's type, unless that is
// this program; then the other applications registered for the type, chosen by the person.
// The desktop here is a folder of our own: entries, their mimeinfo.cache and the defaults.
#include "ShareService.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixture that builds a private desktop under a temporary home: SetUp points the XDG variables at
// it and TearDown restores them.
class ShareOnADesktop : public ::testing::Test {
protected:
    QTemporaryDir home;
    // Matched by index with saved, which SetUp fills in this order and TearDown walks alongside.
    QStringList savedNames{"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"};
    QList<QByteArray> saved;

    void SetUp() override
    {
        // qgetenv returns a null array for an unset variable; TearDown uses that to unset it again
        // rather than set it empty.
        for (const QString& name : savedNames) saved << qgetenv(name.toLatin1());
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        // The system's types without the system's applications.
        QDir().mkpath(home.filePath("types"));
        // Linking the system's MIME database lets the PNG's type be found, while no system
        // application folder is visible.
        QFile::link("/usr/share/mime", home.filePath("types/mime"));
        // The system folder comes first, so its applications and mimeinfo.cache are the ones the
        // service sees.
        qputenv("XDG_DATA_DIRS", (home.filePath("system") + ":" + home.filePath("types")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        // Unset so no desktop-specific defaults list takes part.
        qunsetenv("XDG_CURRENT_DESKTOP");
        QDir().mkpath(home.filePath("data/applications"));
        QDir().mkpath(home.filePath("system/applications"));
        QDir().mkpath(home.filePath("config"));
        photo = home.filePath("photo.png");
        // A real PNG file, so its type is image/png both by suffix and by content.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(photo));
    }
    void TearDown() override
    {
        for (int i = 0; i < savedNames.size(); ++i) {
            if (saved[i].isNull()) qunsetenv(savedNames[i].toLatin1());
            else qputenv(savedNames[i].toLatin1(), saved[i]);
        }
    }

    // The path is relative to the temporary home; a file that cannot be opened fails the current
    // test.
    void write(const QString& relative, const QByteArray& text)
    {
        QFile file(home.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // An application that notes the file it was started with in <key>.txt.
    void addViewer(const QString& key, const QString& name)
    {
        const QString script = home.filePath(key + ".sh");
        // The script writes its first argument to key.txt; the entry's %f passes the photo's local
        // path as that argument.
        write(key + ".sh", ("#!/bin/sh\necho \"$1\" > " + home.filePath(key + ".txt") + "\n").toLocal8Bit());
        // Owner execute permission is needed for the entry's Exec line to start the script.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write("system/applications/" + key + ".desktop",
              ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + script + " %f\nMimeType=image/png;\n")
                  .toLocal8Bit());
    }
    QString opened(const QString& key)
    {
        QFile file(home.filePath(key + ".txt"));
        // Empty when the viewer never ran, which the tests use to show that an application was not
        // started.
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
    }

    QString photo;
};

} // namespace

TEST_F(ShareOnADesktop, WhenWeAreTheDefaultThePersonChoosesAmongTheOthers)
{
    // This entry stands for the program itself, registered for PNG and made the default below.
    write("system/applications/org.lumetta.Lumetta.desktop",
          "[Desktop Entry]\nType=Application\nName=Lumetta\nExec=lumetta %u\nMimeType=image/png;\n");
    addViewer("viewer-a", "Viewer A");
    addViewer("viewer-b", "Viewer B");
    write("system/applications/mimeinfo.cache",
          "[MIME Cache]\nimage/png=org.lumetta.Lumetta.desktop;viewer-a.desktop;viewer-b.desktop;\n");
    write("config/mimeapps.list", "[Default Applications]\nimage/png=org.lumetta.Lumetta.desktop\n");

    DesktopShareService share;
    QStringList offered;
    // The returned index selects from the offered names: 1 picks Viewer B.
    share.setChooser([&offered](const QStringList& names) {
        offered = names;
        return 1;
    });
    EXPECT_TRUE(share.openFile(photo));
    EXPECT_EQ(offered, (QStringList{"Viewer A", "Viewer B"})) << "never ourselves";
    // Polled, because the viewer runs as a separate process and writes its file some time later.
    QTRY_COMPARE(opened("viewer-b"), photo);
    EXPECT_TRUE(opened("viewer-a").isEmpty());

    // Choosing none opens nothing.
    share.setChooser([](const QStringList&) { return -1; });
    // A negative index declines, and openFile reports that nothing was opened.
    EXPECT_FALSE(share.openFile(photo));
}

TEST_F(ShareOnADesktop, WithOnlyUsRegisteredNothingIsOpened)
{
    write("system/applications/org.lumetta.Lumetta.desktop",
          "[Desktop Entry]\nType=Application\nName=Lumetta\nExec=lumetta %u\nMimeType=image/png;\n");
    write("system/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=org.lumetta.Lumetta.desktop;\n");
    write("config/mimeapps.list", "[Default Applications]\nimage/png=org.lumetta.Lumetta.desktop\n");
    DesktopShareService share;
    bool asked = false;
    share.setChooser([&asked](const QStringList&) {
        asked = true;
        return 0;
    });
    EXPECT_FALSE(share.openFile(photo));
    // With no other application registered, the chooser is never consulted.
    EXPECT_FALSE(asked);
}
