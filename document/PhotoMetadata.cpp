/*
 * Reads a photo's metadata with exiv2 into the dictionary the header describes, rebuilds it for an
 * edited copy, and writes it back to a file or to the headers of a JPEG in memory. Every public
 * entry point calls prepareExiv2 first, so the library is set up once before any use. read and
 * readDate open a file and parse its blocks. fixedMetadata decodes the stored blocks, changes what
 * describes the old pixels and re-encodes them. write and writeJpegHeaders share putMetadata,
 * which replaces an image's metadata with the dictionary's blocks and profile.
 */
#include "PhotoMetadata.h"

#include "ICCProfileConverter.h"
#include "kit/FileNames.h"

#include <QFileInfo>
#include <QLocale>
#include <QVariantList>

#include <exiv2/exiv2.hpp>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace PhotoMetadata {
namespace {

// Counts opens by read and readDate only, before each open, so failed opens count too. It is
// atomic so readers on several threads can count without a lock.
std::atomic<qint64> g_filesOpened{0};

// exiv2 prints warnings for every oddity of a camera file; the library reports through
// return values instead. HEIF photos carry their metadata in boxes exiv2 reads once told
// to. The XMP toolkit registers namespaces in shared tables: readers on several threads
// take turns there.
void prepareExiv2()
{
    static std::once_flag once;
    static std::recursive_mutex xmpMutex;
    // call_once runs the setup exactly once even when the first calls race on several threads;
    // later calls return at once.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(
            [](void* mutex, bool lock) {
                // The XMP toolkit hands back the pointer registered beside this callback. The
                // mutex is recursive so a thread already holding it can lock it again.
                auto* m = static_cast<std::recursive_mutex*>(mutex);
                if (lock) m->lock();
                else m->unlock();
            },
            &xmpMutex);
        Exiv2::enableBMFF(true);
    });
}

// Directory pointers and strip offsets describe the old file's layout: exiv2 writes its own.
bool isLayoutTag(const std::string& key)
{
    // Keys compared exactly; they are dropped from the dictionary's view only, never from the
    // blocks.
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

// Builds the two-element list the header describes, for example [type id, "1/125"].
QVariantList entry(int typeId, const QString& text)
{
    return QVariantList{typeId, text};
}

// The maker note tag sits in group "Photo", so it is tested first or it would land in {Exif}.
// "Image" matches exactly before the "Image" prefix test, so "Exif.Image2.*" returns nullptr, as
// do thumbnails and sub-images. Any other group, such as a camera maker's, goes to {MakerNote}.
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

// left(19) keeps exactly "yyyy:MM:dd HH:mm:ss", so trailing text after the seconds is ignored. A
// malformed or empty date gives an invalid QDateTime.
QDateTime parseExifDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text.trimmed().left(19), "yyyy:MM:dd HH:mm:ss");
    if (!date.isValid()) return QDateTime();
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

QString formatExifDate(const QDateTime& date)
{
    // The C locale keeps ASCII digits. toLocalTime first turns a UTC or offset time into the local
    // wall clock the EXIF field holds.
    return QLocale::c().toString(date.toLocalTime(), "yyyy:MM:dd HH:mm:ss");
}

namespace {

// The dictionary's view of the blocks: one bucket per kind, one entry per key.
void describe(QVariantMap& result, const Exiv2::ExifData& exifData, const Exiv2::IptcData& iptcData,
              const Exiv2::XmpData& xmpData)
{
    // buckets[i] collects the entries for names[i]; the two arrays stay in the same order.
    QVariantMap buckets[6];
    const char* names[6] = {kTIFF, kExif, kGPS, kIPTC, kXMP, kMakerNote};
    // Buckets match by pointer identity, so only the k constants themselves select one; another
    // string with the same text would be dropped silently.
    auto put = [&](const char* bucket, const std::string& key, int type, const std::string& text) {
        for (int i = 0; i < 6; ++i)
            if (bucket == names[i]) buckets[i].insert(QString::fromStdString(key), entry(type, QString::fromStdString(text)));
    };
    for (const Exiv2::Exifdatum& d : exifData) {
        const std::string key = d.key();
        // Values over 64 KB are skipped before anything else, so neither a bucket nor the
        // orientation read below sees them.
        if (isLayoutTag(key) || d.size() > kMaxValueBytes) continue;
        const char* bucket = bucketForExifGroup(d.groupName(), key);
        if (bucket) put(bucket, key, d.typeId(), d.toString());
        // Orientation comes only from this EXIF tag, so a file that has it only in XMP gets no
        // top-level orientation.
        if (key == "Exif.Image.Orientation") result.insert(kOrientation, int(d.toLong()));
    }
    for (const Exiv2::Iptcdatum& d : iptcData) put(kIPTC, d.key(), d.typeId(), d.toString());
    for (const Exiv2::Xmpdatum& d : xmpData) put(kXMP, d.key(), d.typeId(), d.toString());
    // Only non-empty buckets are inserted, so an absent bucket means the file carried none of that
    // kind.
    for (int i = 0; i < 6; ++i)
        if (!buckets[i].isEmpty()) result.insert(names[i], buckets[i]);
}

QByteArray exifBlock(const Exiv2::ExifData& exifData, Exiv2::ByteOrder order)
{
    if (exifData.empty()) return QByteArray();
    Exiv2::Blob blob;
    // An image with no known byte order is encoded little-endian, the same default decodeExif
    // gives an empty block.
    Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, exifData);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), int(blob.size()));
}

Exiv2::ByteOrder decodeExif(Exiv2::ExifData& exifData, const QByteArray& block)
{
    // Returns the block's own byte order, so rewrite re-encodes in the order the file used.
    if (block.isEmpty()) return Exiv2::littleEndian;
    return Exiv2::ExifParser::decode(exifData, reinterpret_cast<const Exiv2::byte*>(block.constData()),
                                     uint32_t(block.size()));
}

QByteArray iptcBlock(const Exiv2::IptcData& iptcData)
{
    // An empty map gives an empty array, which read then leaves out.
    if (iptcData.empty()) return QByteArray();
    const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(iptcData);
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), int(buffer.size_));
}

void decodeIptc(Exiv2::IptcData& iptcData, const QByteArray& block)
{
    // An empty block leaves iptcData as it was.
    if (!block.isEmpty())
        Exiv2::IptcParser::decode(iptcData, reinterpret_cast<const Exiv2::byte*>(block.constData()), uint32_t(block.size()));
}

// "2024-05-17T14:03:22+02:00": XMP dates carry their offset from UTC.
std::string xmpDate(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    // Converting to an offset-from-UTC time makes ISODate print the offset: 14:03:22 local at
    // UTC+2 gives "2024-05-17T14:03:22+02:00".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

void setExifValue(Exiv2::ExifData& exifData, const char* key, const std::string& text, Exiv2::TypeId type)
{
    // The text is parsed as the given type, for example "1" as unsignedShort. exifData[key]
    // creates a missing entry, so this adds a tag as well as replacing one.
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
    value->read(text);
    exifData[key].setValue(value.get());
}

// A JPEG segment holds at most 65,533 bytes, less the XMP segment's name: a longer packet
// loses its editing history and whitespace first; one still too long is not written
// (exiv2 writes no extended XMP), rather than the photo not being saved.
constexpr int kMaxJpegXmpBytes = 65533 - 29;

// A packet within 65533 − 29 = 65504 bytes is returned unchanged. A larger one is parsed and loses
// its history, ancestors and xmpNote entries, then is re-encoded compact with no padding. Parse or
// encode failure, or a result still over the limit, returns an empty array, which putMetadata then
// does not write.
QByteArray fitXmpInJpeg(const QByteArray& packet)
{
    if (packet.size() <= kMaxJpegXmpBytes) return packet;
    Exiv2::XmpData xmpData;
    if (Exiv2::XmpParser::decode(xmpData, packet.toStdString()) != 0) return QByteArray();
    for (auto it = xmpData.begin(); it != xmpData.end();) {
        const std::string key = it->key();
        if (key.rfind("Xmp.xmpMM.History", 0) == 0 || key.rfind("Xmp.photoshop.DocumentAncestors", 0) == 0 ||
            key.rfind("Xmp.xmpNote.", 0) == 0)
            it = xmpData.erase(it);
        else ++it;
    }
    std::string slim;
    if (Exiv2::XmpParser::encode(slim, xmpData, Exiv2::XmpParser::omitAllFormatting | Exiv2::XmpParser::useCompactFormat) != 0 ||
        int(slim.size()) > kMaxJpegXmpBytes)
        return QByteArray();
    return QByteArray::fromStdString(slim);
}

} // namespace

// Exceptions from exiv2 become the error text and an empty map. A file exiv2 does not recognise
// also returns the still-empty result.
QVariantMap read(const QString& path, QString* error)
{
    prepareExiv2();
    QVariantMap result;
    try {
        ++g_filesOpened;
        auto image = Exiv2::ImageFactory::open(kit::encodeFileName(path).toStdString());
        if (!image.get()) {
            if (error) *error = "not an image file";
            return result;
        }
        image->readMetadata();
        describe(result, image->exifData(), image->iptcData(), image->xmpData());
        // The EXIF block is re-encoded from the parsed data in the file's byte order; the file's
        // raw bytes are not copied.
        const QByteArray exif = exifBlock(image->exifData(), image->byteOrder());
        const QByteArray iptc = iptcBlock(image->iptcData());
        const QByteArray xmp = QByteArray::fromStdString(image->xmpPacket());
        if (!exif.isEmpty()) result.insert(kExifBlock, exif);
        if (!iptc.isEmpty()) result.insert(kIPTCBlock, iptc);
        // A packet of only whitespace counts as none.
        if (!xmp.trimmed().isEmpty()) result.insert(kXMPPacket, xmp);
        // Only the file name is kept, not its directory.
        result.insert(kSourceName, QFileInfo(path).fileName());
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        return QVariantMap();
    }
    return result;
}

QDateTime readDate(const QString& path)
{
    prepareExiv2();
    try {
        ++g_filesOpened;
        auto image = Exiv2::ImageFactory::open(kit::encodeFileName(path).toStdString());
        if (!image.get()) return QDateTime();
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        // DateTimeOriginal is tried first. A value that does not parse falls through to DateTime
        // instead of ending the search.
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

namespace {

// Steps run in order: decode the blocks, drop thumbnails, set the changed tags, then describe the
// result, so the shown entries match the blocks that are written.
QVariantMap rewrite(const QVariantMap& original, const QSize& savedSize, const QDateTime& now)
{
    QVariantMap fixed;
    fixed.insert(kOrientation, 1);
    if (original.contains(kSourceName)) fixed.insert(kSourceName, original.value(kSourceName));
    fixed.insert(kICCProfile, sRGBProfile());

    Exiv2::ExifData exifData;
    Exiv2::IptcData iptcData;
    Exiv2::XmpData xmpData;
    // Stays little-endian when the EXIF block throws while decoding.
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    try {
        order = decodeExif(exifData, original.value(kExifBlock).toByteArray());
    } catch (const std::exception&) {
        exifData.clear();   // a block that does not decode is not carried over half
    }
    try {
        decodeIptc(iptcData, original.value(kIPTCBlock).toByteArray());
    } catch (const std::exception&) {
        iptcData.clear();
    }

    // Thumbnails show the old pixels, or the old framing.
    bool hasExifDirectory = false;
    // Erasing returns the next iterator. Any "Photo" tag marks an Exif directory, which decides
    // below whether Photo tags may be added.
    for (auto it = exifData.begin(); it != exifData.end();) {
        const std::string group = it->groupName();
        if (group == "Photo") hasExifDirectory = true;
        if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || it->key() == "Exif.Image.SubIFDs") it = exifData.erase(it);
        else ++it;
    }
    setExifValue(exifData, "Exif.Image.Orientation", "1", Exiv2::unsignedShort);
    // Software and DateTime are set on every call, so even a source without metadata gets them.
    setExifValue(exifData, "Exif.Image.Software", "Lumetta", Exiv2::asciiString);
    setExifValue(exifData, "Exif.Image.DateTime", formatExifDate(now).toStdString(), Exiv2::asciiString);
    // The pixels are sRGB now, whatever space the source's were in.
    if (hasExifDirectory) setExifValue(exifData, "Exif.Photo.ColorSpace", "1", Exiv2::unsignedShort);
    // The interoperability index is only rewritten when the source has one.
    if (exifData.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex")) != exifData.end())
        setExifValue(exifData, "Exif.Iop.InteroperabilityIndex", "R98", Exiv2::asciiString);
    // An invalid savedSize, such as a negative dimension, leaves every size tag as the source had
    // it.
    if (savedSize.isValid()) {
        const std::string width = std::to_string(savedSize.width()), height = std::to_string(savedSize.height());
        if (hasExifDirectory) {
            setExifValue(exifData, "Exif.Photo.PixelXDimension", width, Exiv2::unsignedLong);
            setExifValue(exifData, "Exif.Photo.PixelYDimension", height, Exiv2::unsignedLong);
        }
        // The main directory's image size is updated only where the source carries it.
        for (const auto& [key, text] : {std::pair{"Exif.Image.ImageWidth", width}, {"Exif.Image.ImageLength", height}})
            if (exifData.findKey(Exiv2::ExifKey(key)) != exifData.end())
                setExifValue(exifData, key, text, Exiv2::unsignedLong);
    }

    QByteArray xmp = original.value(kXMPPacket).toByteArray();
    // decode returns 0 on success. An empty packet also takes the else branch, so no XMP is
    // written.
    if (!xmp.isEmpty() && Exiv2::XmpParser::decode(xmpData, xmp.toStdString()) == 0) {
        for (auto it = xmpData.begin(); it != xmpData.end();) {
            if (it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0) it = xmpData.erase(it);
            else ++it;
        }
        // Both dates are always set, creating the properties when missing.
        xmpData["Xmp.xmp.ModifyDate"] = xmpDate(now);
        xmpData["Xmp.xmp.MetadataDate"] = xmpDate(now);
        // Unlike the dates, these are only replaced, never added.
        auto setIfPresent = [&xmpData](const char* key, const std::string& text) {
            if (xmpData.findKey(Exiv2::XmpKey(key)) != xmpData.end()) xmpData[key] = text;
        };
        setIfPresent("Xmp.tiff.Orientation", "1");
        setIfPresent("Xmp.exif.ColorSpace", "1");
        setIfPresent("Xmp.photoshop.ICCProfile", "sRGB");
        if (savedSize.isValid()) {
            setIfPresent("Xmp.tiff.ImageWidth", std::to_string(savedSize.width()));
            setIfPresent("Xmp.tiff.ImageLength", std::to_string(savedSize.height()));
            setIfPresent("Xmp.exif.PixelXDimension", std::to_string(savedSize.width()));
            setIfPresent("Xmp.exif.PixelYDimension", std::to_string(savedSize.height()));
        }
        std::string packet;
        // The re-encoded packet replaces the source's only when encoding succeeds.
        if (Exiv2::XmpParser::encode(packet, xmpData) == 0) xmp = QByteArray::fromStdString(packet);
    } else {
        // A packet that does not parse is not copied into files other programs read.
        xmpData.clear();
        xmp.clear();
    }

    describe(fixed, exifData, iptcData, xmpData);
    // Inserted again after describe, so the final orientation is 1 whatever describe found.
    fixed.insert(kOrientation, 1);
    // The EXIF block is stored even when empty.
    fixed.insert(kExifBlock, exifBlock(exifData, order));
    if (!iptcData.empty()) fixed.insert(kIPTCBlock, iptcBlock(iptcData));
    if (!xmp.isEmpty()) fixed.insert(kXMPPacket, xmp);
    return fixed;
}

} // namespace

// If rewriting throws, it is run again on a map holding only the source name, which has no blocks
// to decode.
QVariantMap fixedMetadata(const QVariantMap& original, const QSize& savedSize, const QDateTime& now)
{
    prepareExiv2();
    try {
        return rewrite(original, savedSize, now);
    } catch (const std::exception&) {
        // Metadata exiv2 cannot rewrite: the photo is saved as one that came without any.
        QVariantMap bare;
        if (original.contains(kSourceName)) bare.insert(kSourceName, original.value(kSourceName));
        return rewrite(bare, savedSize, now);
    }
}

namespace {

// Replaces the image's metadata with the dictionary's blocks and its profile.
void putMetadata(Exiv2::Image& image, const QVariantMap& metadata)
{
    Exiv2::ExifData exifData;
    Exiv2::IptcData iptcData;
    // Blocks are decoded before clearMetadata, so a damaged block throws before the image is
    // changed. Exceptions go on to the caller.
    decodeExif(exifData, metadata.value(kExifBlock).toByteArray());
    decodeIptc(iptcData, metadata.value(kIPTCBlock).toByteArray());
    QByteArray xmp = metadata.value(kXMPPacket).toByteArray();
    // Only JPEG limits the packet's size.
    if (image.imageType() == Exiv2::ImageType::jpeg) xmp = fitXmpInJpeg(xmp);
    const QByteArray profile = metadata.value(kICCProfile).toByteArray();

    // Clearing first makes this a replacement: a block absent from the dictionary is absent from
    // the file.
    image.clearMetadata();
    image.setExifData(exifData);
    image.setIptcData(iptcData);
    if (!xmp.isEmpty()) {
        // The packet goes in as it is: nothing of it is lost to a parse and re-encode.
        image.setXmpPacket(xmp.toStdString());
        // Tells exiv2 to write the packet string rather than encode xmpData, which is empty here.
        image.writeXmpFromPacket(true);
    }
    if (!profile.isEmpty()) {
        Exiv2::DataBuf buffer(reinterpret_cast<const Exiv2::byte*>(profile.constData()), long(profile.size()));
        image.setIccProfile(buffer);
    }
    // The actual write, to a file or to the in-memory io that writeJpegHeaders reads back.
    image.writeMetadata();
}

} // namespace

bool write(const QString& path, const QVariantMap& metadata, QString* error)
{
    prepareExiv2();
    try {
        // Opening for writing is not counted in filesOpened.
        auto image = Exiv2::ImageFactory::open(kit::encodeFileName(path).toStdString());
        if (!image.get()) {
            if (error) *error = "not an image file";
            return false;
        }
        putMetadata(*image, metadata);
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool writeJpegHeaders(QByteArray* headers, const QVariantMap& metadata, QString* error)
{
    prepareExiv2();
    try {
        // exiv2 rewrites the segments before the first scan and copies the rest as it is.
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(headers->constData()),
                                               long(headers->size()));
        if (!image.get() || image->imageType() != Exiv2::ImageType::jpeg) {
            if (error) *error = "not the headers of a JPEG";
            return false;
        }
        putMetadata(*image, metadata);
        // After writing, the io holds the new bytes; it is opened again to copy them out.
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) throw std::runtime_error("the tagged headers cannot be read");
        QByteArray tagged(int(io.size()), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(tagged.data()), long(tagged.size()));
        io.close();
        // A short read throws, so *headers is replaced only with the full tagged bytes.
        if (read != long(tagged.size())) throw std::runtime_error("the tagged headers cannot be read");
        *headers = tagged;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

QByteArray sRGBProfile()
{
    // Built once on first use; initialising a local static is thread-safe, and callers get copies
    // of the one array.
    static const QByteArray profile = [] {
        const std::vector<uint8_t> bytes = ICCProfileConverter::sRGBProfile();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }();
    return profile;
}

qint64 filesOpened()
{
    // The count of opens made by read and readDate since start.
    return g_filesOpened.load();
}

} // namespace PhotoMetadata
