/*
 * Reads a picture's metadata through exiv2 into the interface's dictionary of buckets, builds the
 * metadata an edited photo is saved with, and writes the TIFF, Exif and GPS buckets back. Every
 * entry point calls prepareExiv2 before touching exiv2. read and readDate add one to a
 * process-wide counter for each file they open; write does not. Each value travels as a [type id,
 * text] pair, so write can recreate it with its own exiv2 type.
 */
#include "PhotoMetadata.h"

#include <QLocale>
#include <QVariantList>

#include <exiv2/exiv2.hpp>

#include <atomic>
#include <mutex>

namespace PhotoMetadata {
namespace {

// Atomic because reads may run on several threads at once; only read and readDate add to it.
std::atomic<qint64> g_filesOpened{0};

// exiv2 prints warnings for every oddity of a camera file; the library reports through
// return values instead.
void prepareExiv2()
{
    // call_once keeps the muting and the XMP parser's setup to a single run, even when the first
    // calls race from worker threads.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// Directory pointers and strip offsets describe the old file's layout: exiv2 writes its own.
bool isLayoutTag(const std::string& key)
{
    // Keys are matched exactly; read skips these, so they never reach write and never clash with
    // the layout exiv2 writes.
    static const char* const layout[] = {
        "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Image.StripOffsets", "Exif.Image.StripByteCounts",
        "Exif.Image.JPEGInterchangeFormat", "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Photo.InteroperabilityTag", "Exif.Image.SubIFDs",
    };
    for (const char* tag : layout)
        if (key == tag) return true;
    return false;
}

// Long binary values (maker notes, previews) are not carried around as text.
constexpr long kMaxValueBytes = 64 * 1024;

// The pair form of every bucket entry: write reads element 0 back as the exiv2 TypeId and element
// 1 as the text.
QVariantList entry(int typeId, const QString& text)
{
    return QVariantList{typeId, text};
}

// The maker note is tested first because its group is "Photo" and would otherwise land in {Exif}.
// "Image" is matched exactly before the prefix test, so "Exif.Image.Make" goes to {TIFF}, while
// another group starting with "Image", or "Thumbnail", returns nullptr and is dropped.
const char* bucketForExifGroup(const std::string& group, const std::string& key)
{
    if (key == "Exif.Photo.MakerNote") return kMakerNote;
    if (group == "Image") return kTIFF;
    if (group == "Photo" || group == "Iop") return kExif;
    if (group == "GPSInfo") return kGPS;
    if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || group.rfind("Image", 0) == 0) return nullptr;
    return kMakerNote;   // the camera maker's own directories
}

} // namespace

QDateTime parseExifDate(const QString& text)
{
    // Only the first 19 characters are parsed, so anything after the seconds is ignored; a text
    // that does not fit the pattern gives an invalid date.
    QDateTime date = QDateTime::fromString(text.trimmed().left(19), "yyyy:MM:dd HH:mm:ss");
    if (!date.isValid()) return QDateTime();
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

QString formatExifDate(const QDateTime& date)
{
    // The C locale keeps the digits ASCII whatever the user's locale is.
    return QLocale::c().toString(date.toLocalTime(), "yyyy:MM:dd HH:mm:ss");
}

QVariantMap read(const QString& path, QString* error)
{
    prepareExiv2();
    QVariantMap result;
    try {
        ++g_filesOpened;
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        if (!image.get()) {
            if (error) *error = "not an image file";
            return result;
        }
        image->readMetadata();
        // put compares bucket pointers, not strings, so only the k constants themselves match; it
        // scans the first six slots, the seventh being nullptr.
        QVariantMap buckets[7];
        const char* names[7] = {kTIFF, kExif, kGPS, kIPTC, kXMP, kMakerNote, nullptr};
        auto put = [&](const char* bucket, const std::string& key, int type, const std::string& text) {
            for (int i = 0; i < 6; ++i)
                if (bucket == names[i]) buckets[i].insert(QString::fromStdString(key), entry(type, QString::fromStdString(text)));
        };
        for (const Exiv2::Exifdatum& d : image->exifData()) {
            const std::string key = d.key();
            if (isLayoutTag(key) || d.size() > kMaxValueBytes) continue;
            const char* bucket = bucketForExifGroup(d.groupName(), key);
            if (bucket) put(bucket, key, d.typeId(), d.toString());
            // Orientation is kept both inside {TIFF} and as the top-level integer.
            if (key == "Exif.Image.Orientation") result.insert(kOrientation, int(d.toLong()));
        }
        for (const Exiv2::Iptcdatum& d : image->iptcData()) put(kIPTC, d.key(), d.typeId(), d.toString());
        for (const Exiv2::Xmpdatum& d : image->xmpData()) put(kXMP, d.key(), d.typeId(), d.toString());
        // An empty bucket is left out, so a file without Exif has no "{Exif}" key; fixedMetadata
        // tests for exactly that.
        for (int i = 0; i < 6; ++i)
            if (!buckets[i].isEmpty()) result.insert(names[i], buckets[i]);
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        // Any exiv2 exception discards the buckets gathered so far: the caller gets an empty map.
        return QVariantMap();
    }
    return result;
}

QDateTime readDate(const QString& path)
{
    prepareExiv2();
    try {
        ++g_filesOpened;
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        if (!image.get()) return QDateTime();
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        // DateTimeOriginal wins; a value that does not parse falls through to the main directory's
        // DateTime.
        for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTime"}) {
            auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it == exif.end()) continue;
            const QDateTime date = parseExifDate(QString::fromStdString(it->toString()));
            if (date.isValid()) return date;
        }
    } catch (const std::exception&) {
    }
    return QDateTime();
}

QVariantMap fixedMetadata(const QVariantMap& original, const QSize& savedSize, const QDateTime& now)
{
    QVariantMap fixed;
    fixed.insert(kOrientation, 1);

    QVariantMap tiff = original.value(kTIFF).toMap();
    tiff.insert("Exif.Image.Software", entry(Exiv2::asciiString, "Lumetta"));
    tiff.insert("Exif.Image.DateTime", entry(Exiv2::asciiString, formatExifDate(now)));
    tiff.insert("Exif.Image.Orientation", entry(Exiv2::unsignedShort, "1"));
    fixed.insert(kTIFF, tiff);

    if (original.contains(kExif)) {
        QVariantMap exif = original.value(kExif).toMap();
        exif.remove("Exif.Photo.DateTimeOriginal");
        exif.remove("Exif.Photo.DateTimeDigitized");
        if (savedSize.isValid()) {
            exif.insert("Exif.Photo.PixelXDimension", entry(Exiv2::unsignedLong, QString::number(savedSize.width())));
            exif.insert("Exif.Photo.PixelYDimension", entry(Exiv2::unsignedLong, QString::number(savedSize.height())));
        }
        fixed.insert(kExif, exif);
    }
    if (original.contains(kGPS)) fixed.insert(kGPS, original.value(kGPS));
    return fixed;
}

bool write(const QString& path, const QVariantMap& metadata, QString* error)
{
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        if (!image.get()) {
            if (error) *error = "not an image file";
            return false;
        }
        // A fresh ExifData holds only the TIFF, Exif and GPS buckets; IPTC, XMP and maker-note
        // entries of the map are ignored.
        Exiv2::ExifData exif;
        for (const char* bucket : {kTIFF, kExif, kGPS}) {
            const QVariantMap entries = metadata.value(bucket).toMap();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                const QVariantList value = it.value().toList();
                // An entry that is not a two-element list is skipped.
                if (value.size() != 2) continue;
                Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::TypeId(value[0].toInt()));
                // A value that does not parse as its type is dropped, not written half.
                if (v->read(value[1].toString().toStdString()) != 0) continue;
                // The inner try makes an unknown key cost only its own entry, not the whole write.
                try {
                    exif.add(Exiv2::ExifKey(it.key().toStdString()), v.get());
                } catch (const std::exception&) {
                    // an unknown key: left out
                }
            }
        }
        // Clearing first means nothing of the file's old metadata survives beside the new Exif.
        image->clearMetadata();
        image->setExifData(exif);
        image->writeMetadata();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

qint64 filesOpened()
{
    return g_filesOpened.load();
}

} // namespace PhotoMetadata
