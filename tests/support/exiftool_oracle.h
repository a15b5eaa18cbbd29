#pragma once
// exiftool as the independent reader of metadata in the tests: the tags of a file, source
// photos tagged by it, and what a file written from such a photo must say. Tags are named "<group>:<tag>" with exiftool's family-1
// groups ("IFD0:Make", "XMP-dc:Subject", "IPTC:Keywords", "ICC_Profile:ProfileDescription")
// and read as numbers where they are numbers (-n); a list reads as its items joined by ", ".

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace exiftool_oracle {

inline QJsonObject tags(const QString& path)
{
    QProcess exiftool;
    exiftool.start("exiftool", {"-j", "-a", "-G1", "-n", "-charset", "iptc=UTF8", path});
    if (!exiftool.waitForFinished(60000)) return {};
    const QJsonArray files = QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array();
    return files.isEmpty() ? QJsonObject() : files.first().toObject();
}

// A tag's value as text ("" when absent).
inline QString text(const QJsonObject& tags, const QString& name)
{
    const QJsonValue value = tags.value(name);
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) items << item.toVariant().toString();
        return items.join(", ");
    }
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 10);
    return value.toVariant().toString();
}

// Runs exiftool with the arguments on the file, in place. False with its output when it fails.
inline ::testing::AssertionResult write(const QString& path, const QStringList& arguments)
{
    QProcess exiftool;
    exiftool.setProcessChannelMode(QProcess::MergedChannels);
    exiftool.start("exiftool", QStringList{"-q", "-overwrite_original", "-codedcharacterset=utf8"} + arguments + QStringList{path});
    if (!exiftool.waitForFinished(60000) || exiftool.exitCode() != 0)
        return ::testing::AssertionFailure() << exiftool.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

// Tags a photo file (w x h) as a camera and a photographer's tools leave it, with exiftool:
// the Adobe RGB profile (the bundle's, from the working directory), camera, lens and
// exposure, capture and digitised dates, GPS, copyright and artist, XMP creator, rights,
// keywords, rating and sizes, IPTC keywords, by-line, copyright and city, an embedded
// thumbnail (made with ImageMagick), and the orientation given.
inline ::testing::AssertionResult tagSourcePhoto(const QString& path, int w, int h, int orientation = 1)
{
    const QString thumbnail = path + ".thumb.jpg";
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start("convert", {"-size", "160x120", "xc:#ff00ff", thumbnail});
    if (!convert.waitForFinished(120000) || convert.exitCode() != 0)
        return ::testing::AssertionFailure() << "convert: " << convert.readAll().toStdString();
    return write(path, {"-ICC_Profile<=assets/profiles/AdobeRGB1998.icc", "-ThumbnailImage<=" + thumbnail,
                        "-Make=TestCam", "-Model=TC-1", "-LensModel=TC 35mm F1.4", "-ExposureTime=1/125",
                        "-FNumber=2.8", "-ISO=200", "-DateTimeOriginal=2021:06:01 09:59:58",
                        "-CreateDate=2021:06:01 09:59:59", "-ModifyDate=2021:06:01 10:00:00",
                        "-GPSLatitude=52.52", "-GPSLatitudeRef=N", "-GPSLongitude=13.405", "-GPSLongitudeRef=E",
                        "-EXIF:Copyright=© 2021 Ada Fotografin", "-EXIF:Artist=Ada Fotografin",
                        QString("-EXIF:Orientation#=%1").arg(orientation), QString("-ExifImageWidth=%1").arg(w),
                        QString("-ExifImageHeight=%1").arg(h), "-XMP-dc:Creator=Ada Fotografin",
                        "-XMP-dc:Rights=© 2021 Ada Fotografin", "-XMP-dc:Subject=portrait", "-XMP-dc:Subject=Studio Süd",
                        "-XMP-xmp:Rating=4", QString("-XMP-tiff:Orientation#=%1").arg(orientation),
                        QString("-XMP-exif:ExifImageWidth=%1").arg(w), QString("-XMP-exif:ExifImageHeight=%1").arg(h),
                        "-IPTC:Keywords=portrait", "-IPTC:Keywords=Studio Süd", "-IPTC:By-line=Ada Fotografin",
                        "-IPTC:CopyrightNotice=© 2021 Ada Fotografin", "-IPTC:City=Berlin"});
}

// A photo as a camera and a photographer's tools leave it, w x h: a gradient made with
// ImageMagick, tagged by tagSourcePhoto.
inline ::testing::AssertionResult makeSourcePhoto(const QString& path, int w, int h, int orientation = 1)
{
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start("convert", {"-size", QString("%1x%2").arg(w).arg(h), "gradient:#c08060-#4070a0", "-quality", "90", path});
    if (!convert.waitForFinished(120000) || convert.exitCode() != 0)
        return ::testing::AssertionFailure() << "convert: " << convert.readAll().toStdString();
    return tagSourcePhoto(path, w, h, orientation);
}

// The tags a saved copy keeps from makeSourcePhoto's photo, with their values.
inline const std::vector<std::pair<QString, QString>>& keptTags()
{
    static const std::vector<std::pair<QString, QString>> kept = {
        {"IFD0:Make", "TestCam"},
        {"IFD0:Model", "TC-1"},
        {"ExifIFD:LensModel", "TC 35mm F1.4"},
        {"ExifIFD:ExposureTime", "0.008"},
        {"ExifIFD:FNumber", "2.8"},
        {"ExifIFD:ISO", "200"},
        {"ExifIFD:DateTimeOriginal", "2021:06:01 09:59:58"},
        {"ExifIFD:CreateDate", "2021:06:01 09:59:59"},
        {"GPS:GPSLatitude", "52.52"},
        {"GPS:GPSLatitudeRef", "N"},
        {"GPS:GPSLongitude", "13.405"},
        {"GPS:GPSLongitudeRef", "E"},
        {"IFD0:Copyright", "© 2021 Ada Fotografin"},
        {"IFD0:Artist", "Ada Fotografin"},
        {"XMP-dc:Creator", "Ada Fotografin"},
        {"XMP-dc:Rights", "© 2021 Ada Fotografin"},
        {"XMP-dc:Subject", "portrait, Studio Süd"},
        {"XMP-xmp:Rating", "4"},
        {"IPTC:Keywords", "portrait, Studio Süd"},
        {"IPTC:By-line", "Ada Fotografin"},
        {"IPTC:CopyrightNotice", "© 2021 Ada Fotografin"},
        {"IPTC:City", "Berlin"},
    };
    return kept;
}

// The photo's tags (keptTags) in a written file; none of them when the photo came without
// metadata. A source format without IPTC (HEIF) brings none: withIptc false.
inline void expectKept(const QJsonObject& tags, bool carriesMetadata, bool withIptc = true)
{
    for (const auto& [tag, value] : keptTags()) {
        if (!withIptc && tag.startsWith("IPTC:")) continue;
        if (carriesMetadata) EXPECT_EQ(text(tags, tag), value) << tag.toStdString();
        else EXPECT_FALSE(tags.contains(tag)) << tag.toStdString();
    }
}

// What every written file of an edited photo (a JPEG, or a layered document) says of its
// pixels: sRGB, upright, ours, modified now, its size, no old thumbnail.
inline void expectRewritten(const QJsonObject& tags, QSize size, bool carriesMetadata, bool document)
{
    EXPECT_EQ(text(tags, "ICC_Profile:ProfileDescription"), "sRGB") << "tagged with its pixels' profile";
    EXPECT_EQ(text(tags, "IFD0:Orientation"), "1");
    EXPECT_EQ(text(tags, "IFD0:Software"), "Lumetta");
    EXPECT_TRUE(QRegularExpression("^\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(text(tags, "IFD0:ModifyDate")).hasMatch());
    EXPECT_NE(text(tags, "IFD0:ModifyDate"), "2021:06:01 10:00:00");
    EXPECT_FALSE(tags.contains("IFD1:ThumbnailImage")) << "the old thumbnail is dropped";
    if (!document) {
        EXPECT_EQ(text(tags, "File:ImageWidth"), QString::number(size.width()));
        EXPECT_EQ(text(tags, "File:ImageHeight"), QString::number(size.height()));
    }
    if (!carriesMetadata) return;
    EXPECT_EQ(text(tags, "ExifIFD:ColorSpace"), "1") << "sRGB, where the source said uncalibrated";
    EXPECT_EQ(text(tags, "ExifIFD:ExifImageWidth"), QString::number(size.width()));
    EXPECT_EQ(text(tags, "ExifIFD:ExifImageHeight"), QString::number(size.height()));
    EXPECT_EQ(text(tags, "XMP-exif:ExifImageWidth"), QString::number(size.width()));
    EXPECT_EQ(text(tags, "XMP-exif:ExifImageHeight"), QString::number(size.height()));
    EXPECT_EQ(text(tags, "XMP-tiff:Orientation"), "1");
    EXPECT_FALSE(text(tags, "XMP-xmp:ModifyDate").isEmpty());
    EXPECT_FALSE(text(tags, "XMP-xmp:MetadataDate").isEmpty());
    EXPECT_FALSE(text(tags, "XMP-xmp:ModifyDate").startsWith("2021"));
}

} // namespace exiftool_oracle
