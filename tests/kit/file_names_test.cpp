// File names are bytes: decodeFileName and encodeFileName give back every byte of a name,
// UTF-8 or not, and a UTF-8 name decodes as Qt decodes it.
#include "kit/FileNames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

TEST(FileNames, EveryNameKeepsItsBytes)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool utf8;
    } cases[] = {
        {"ASCII", "/home/u/IMG_0001.jpg", true},
        {"UTF-8 accents and an emoji", "/home/u/caf\xc3\xa9 \xf0\x9f\x98\x80.jpg", true},
        {"Latin-1", "/home/u/caf\xe9.jpg", false},
        {"stray bytes", "\x80\xff\xfe", false},
        {"a sequence cut short", "a\xe2\x82", false},
        {"an overlong slash", "a\xc0\xaf" "b", false},
        {"an encoded surrogate", "\xed\xb3\xa9", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"valid after invalid", "\xff\xc3\xa9\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = kit::decodeFileName(c.bytes);
        EXPECT_EQ(kit::encodeFileName(name), c.bytes);
        if (c.utf8) EXPECT_EQ(name, QString::fromUtf8(c.bytes));
        else EXPECT_NE(QFile::encodeName(QFile::decodeName(c.bytes)), c.bytes) << "Qt's own conversion keeps it too";
    }
    // A name made of real characters (a surrogate pair included) encodes as UTF-8.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(kit::encodeFileName(emoji), emoji.toUtf8());

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/caf\xe9.jpg";
    QFile(dir.filePath("x")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("x")).constData(), path.constData()), 0);
    EXPECT_TRUE(kit::fileExists(kit::decodeFileName(path)));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path)));
    ::unlink(path.constData());   // Qt's own removal cannot name it
}
