#include "HeifFile.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QPointF>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kit::imageformats {

namespace {

// Brands of the ftyp box that announce a HEIF picture (or image sequence) coded with HEVC
// or any other codec, and the AV1 ones.
constexpr const char* kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"};
constexpr const char* kAvifBrands[] = {"avif", "avis"};

// libheif sets up its decoders once, before any thread uses it (the grid decodes several
// pictures at a time). It stays set up until the program ends.
void initialiseLibheif()
{
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    (void)initialised;
}

quint32 bigEndian32(const char* p)
{
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | uchar(p[3]);
}

bool isBrand(const char* p, bool avif)
{
    for (const char* brand : kHeifBrands)
        if (std::memcmp(p, brand, 4) == 0) return true;
    if (avif)
        for (const char* brand : kAvifBrands)
            if (std::memcmp(p, brand, 4) == 0) return true;
    return false;
}

// libheif reads the file through the device, from where the picture begins.
struct DeviceReader {
    QIODevice* device = nullptr;
    qint64 base = 0;
};

int64_t readerPosition(void* user)
{
    auto* r = static_cast<DeviceReader*>(user);
    return r->device->pos() - r->base;
}

int readerRead(void* data, size_t size, void* user)
{
    auto* r = static_cast<DeviceReader*>(user);
    return r->device->read(static_cast<char*>(data), qint64(size)) == qint64(size) ? 0 : 1;
}

int readerSeek(int64_t position, void* user)
{
    auto* r = static_cast<DeviceReader*>(user);
    return position >= 0 && r->device->seek(r->base + position) ? 0 : 1;
}

heif_reader_grow_status readerWait(int64_t target, void* user)
{
    auto* r = static_cast<DeviceReader*>(user);
    return target <= r->device->size() - r->base ? heif_reader_grow_status_size_reached
                                                 : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kDeviceReader = {1, readerPosition, readerRead, readerSeek, readerWait};

QString messageOf(const heif_error& error)
{
    return QString::fromUtf8(error.message && *error.message ? error.message : "unknown error");
}

// The colour space a colour description (primaries and transfer, as video states them)
// names. Unspecified values are taken as sRGB's; the video transfer curves of BT.709 and
// BT.2020 are shown with the sRGB curve, as stills tagged with them are meant to look on a
// desktop display.
QColorSpace colorSpaceOf(const heif_color_profile_nclx& nclx)
{
    QColorSpace::TransferFunction transfer = QColorSpace::TransferFunction::SRgb;
    float gamma = 0.0f;
    switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_linear:
        transfer = QColorSpace::TransferFunction::Linear;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = 2.2f;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = 2.8f;
        break;
    default:
        break;
    }
    switch (nclx.color_primaries) {
    case heif_color_primaries_ITU_R_BT_709_5:
    case heif_color_primaries_unspecified:
        return QColorSpace(QColorSpace::Primaries::SRgb, transfer, gamma);
    case heif_color_primaries_SMPTE_EG_432_1:
        return QColorSpace(QColorSpace::Primaries::DciP3D65, transfer, gamma);
    default:
        return QColorSpace(QPointF(nclx.color_primary_white_x, nclx.color_primary_white_y),
                           QPointF(nclx.color_primary_red_x, nclx.color_primary_red_y),
                           QPointF(nclx.color_primary_green_x, nclx.color_primary_green_y),
                           QPointF(nclx.color_primary_blue_x, nclx.color_primary_blue_y), transfer, gamma);
    }
}

// The colour space an image of the file states: its ICC profile, else its colour
// description; invalid when it states neither (or a profile Qt cannot use).
QColorSpace colorSpaceOf(const heif_image_handle* handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (icc.isEmpty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return QColorSpace();
        return QColorSpace::fromIccProfile(icc);
    }
    case heif_color_profile_type_nclx: {
        // The description is handed over even when libheif finds it invalid.
        heif_color_profile_nclx* nclx = nullptr;
        const bool read = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx;
        const QColorSpace space = read ? colorSpaceOf(*nclx) : QColorSpace();
        if (nclx) heif_nclx_color_profile_free(nclx);
        return space;
    }
    default:
        return QColorSpace();
    }
}

} // namespace

struct HeifFile::Handles {
    std::unique_ptr<QBuffer> copy;   // a sequential device's bytes
    DeviceReader reader;
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;
    std::vector<heif_image_handle*> thumbnails;

    ~Handles()
    {
        for (heif_image_handle* t : thumbnails) heif_image_handle_release(t);
        if (primary) heif_image_handle_release(primary);
        if (context) heif_context_free(context);
    }
};

bool HeifFile::decodesAvif()
{
    initialiseLibheif();
    static const bool avif = heif_have_decoder_for_format(heif_compression_AV1) != 0;
    return avif;
}

bool HeifFile::canRead(const QByteArray& head)
{
    if (head.size() < 16 || std::memcmp(head.constData() + 4, "ftyp", 4) != 0) return false;
    const quint32 box = bigEndian32(head.constData());
    if (box < 16) return false;
    const bool avif = decodesAvif();
    if (isBrand(head.constData() + 8, avif)) return true;   // the major brand
    const qsizetype end = std::min<qsizetype>(head.size(), box);
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        if (isBrand(head.constData() + at, avif)) return true;
    return false;
}

bool HeifFile::canRead(QIODevice* device)
{
    return device && canRead(device->peek(64));
}

HeifFile::HeifFile(QIODevice* device) : handles_(std::make_unique<Handles>())
{
    initialiseLibheif();
    if (!device || !device->isReadable()) {
        error_ = QStringLiteral("the file cannot be read");
        return;
    }
    if (device->isSequential()) {
        handles_->copy = std::make_unique<QBuffer>();
        handles_->copy->setData(device->readAll());
        handles_->copy->open(QIODevice::ReadOnly);
        device = handles_->copy.get();
    }
    handles_->reader = DeviceReader{device, device->pos()};
    handles_->context = heif_context_alloc();
    heif_error e = heif_context_read_from_reader(handles_->context, &kDeviceReader, &handles_->reader, nullptr);
    if (e.code != heif_error_Ok) {
        error_ = messageOf(e);
        return;
    }
    e = heif_context_get_primary_image_handle(handles_->context, &handles_->primary);
    if (e.code != heif_error_Ok) {
        error_ = messageOf(e);
        return;
    }
    const int count = heif_image_handle_get_number_of_thumbnails(handles_->primary);
    std::vector<heif_item_id> ids(std::max(count, 0));
    if (count > 0) heif_image_handle_get_list_of_thumbnail_IDs(handles_->primary, ids.data(), count);
    for (heif_item_id id : ids) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(handles_->primary, id, &thumbnail).code == heif_error_Ok)
            handles_->thumbnails.push_back(thumbnail);
    }
    valid_ = size().isValid();
    if (!valid_) error_ = QStringLiteral("the picture has no size");
}

HeifFile::~HeifFile() = default;

QSize HeifFile::size() const
{
    if (!handles_->primary) return QSize();
    const QSize s(heif_image_handle_get_width(handles_->primary), heif_image_handle_get_height(handles_->primary));
    return s.width() > 0 && s.height() > 0 ? s : QSize();
}

bool HeifFile::hasAlpha() const
{
    return handles_->primary && heif_image_handle_has_alpha_channel(handles_->primary);
}

QSize HeifFile::thumbnailFor(QSize output, int* index) const
{
    *index = -1;
    if (!output.isValid()) return QSize();
    // Only a thumbnail of the picture's shape serves: one stored without the picture's
    // rotation, or cropped otherwise, would come out turned or stretched.
    const QSize whole = size();
    QSize best;
    for (size_t i = 0; i < handles_->thumbnails.size(); ++i) {
        const QSize t(heif_image_handle_get_width(handles_->thumbnails[i]),
                      heif_image_handle_get_height(handles_->thumbnails[i]));
        const double aspect = double(t.width()) / std::max(1, t.height());
        const double wholeAspect = double(whole.width()) / std::max(1, whole.height());
        const bool shaped = std::abs(aspect / wholeAspect - 1.0) < 0.05;
        const bool fits = shaped && t.width() >= output.width() && t.height() >= output.height();
        if (fits && (!best.isValid() || qint64(t.width()) * t.height() < qint64(best.width()) * best.height())) {
            best = t;
            *index = int(i);
        }
    }
    return best;
}

qint64 HeifFile::decodeBytesNeeded(QSize output) const
{
    if (!isValid()) return -1;
    int index;
    const QSize thumbnail = thumbnailFor(output, &index);
    const heif_image_handle* source = index >= 0 ? handles_->thumbnails[size_t(index)] : handles_->primary;
    const QSize decoded = index >= 0 ? thumbnail : size();
    const qint64 pixels = qint64(decoded.width()) * decoded.height();
    // The decoder's picture and the planes it is copied into (three full planes at most,
    // with alpha a fourth, of one or two bytes a sample), the interleaved image handed
    // back, the reduced one when a reduction is asked, and the decoder's own state. (A
    // 4032 x 3024 HEVC picture measured 109 MiB at 8 bits, 121 MiB with alpha and 167 MiB
    // at 10 bits; this says 121, 156 and 190.)
    constexpr qint64 kDecoderState = 16 << 20;
    const int bytesPerSample = heif_image_handle_get_luma_bits_per_pixel(source) > 8 ? 2 : 1;
    const bool alpha = heif_image_handle_has_alpha_channel(source) != 0;
    const qint64 planes = pixels * (alpha ? 4 : 3) * bytesPerSample;
    const qint64 interleaved = pixels * (alpha ? 4 : 3);
    const qint64 reduced = output.isValid() && output != decoded ? qint64(output.width()) * output.height() * 4 : 0;
    return 2 * planes + interleaved + reduced + kDecoderState;
}

QImage HeifFile::decode(QSize output)
{
    if (!isValid()) return QImage();
    error_.clear();
    int index;
    thumbnailFor(output, &index);
    const heif_image_handle* source = index >= 0 ? handles_->thumbnails[size_t(index)] : handles_->primary;
    const bool alpha = heif_image_handle_has_alpha_channel(source) != 0;
    const QSize whole(heif_image_handle_get_width(source), heif_image_handle_get_height(source));
    const qint64 bytes = qint64(whole.width()) * whole.height() * (alpha ? 4 : 3);
    const int limit = QImageReader::allocationLimit();   // MiB; 0: none
    if (limit > 0 && bytes > qint64(limit) << 20) {
        error_ = QStringLiteral("decoding it would take more than %1 MB").arg(limit);
        return QImage();
    }

    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                  heif_decoding_options_free);
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error e = heif_decode_image(source, &decoded, heif_colorspace_RGB,
                                           alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                           options.get());
    if (e.code != heif_error_Ok || !decoded) {
        if (decoded) heif_image_release(decoded);
        error_ = messageOf(e);
        return QImage();
    }
    int stride = 0;
    uchar* pixels = heif_image_get_plane(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || width < 1 || height < 1 || heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8) {
        heif_image_release(decoded);
        error_ = QStringLiteral("the decoder gave no usable picture");
        return QImage();
    }
    // A file that lists its rotation before its size (against the rules, as some writers
    // do) is measured unrotated but decodes upright: it comes turned from what size()
    // said. A picture of any other size than the file states is refused: the stated size
    // is what was promised and budgeted.
    const QSize coded(width, height);
    const bool turned = coded != whole && coded == whole.transposed();
    if (coded != whole && !turned) {
        heif_image_release(decoded);
        error_ = QStringLiteral("the coded picture is not the size the file states");
        return QImage();
    }
    if (turned && output.isValid()) output.transpose();
    const QImage::Format format = !alpha ? QImage::Format_RGB888
                                  : heif_image_is_premultiplied_alpha(decoded) ? QImage::Format_RGBA8888_Premultiplied
                                                                               : QImage::Format_RGBA8888;
    // The image lies in the decoder's memory and releases it with its last copy.
    QImage image(pixels, width, height, stride, format,
                 [](void* held) { heif_image_release(static_cast<heif_image*>(held)); }, decoded);
    // A thumbnail that states no colours has the picture's.
    QColorSpace space = colorSpaceOf(source);
    if (!space.isValid() && source != handles_->primary) space = colorSpaceOf(handles_->primary);
    if (space.isValid()) image.setColorSpace(space);
    if (output.isValid() && output != image.size())
        image = image.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace kit::imageformats
