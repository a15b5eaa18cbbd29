#include "FinishedPhotoFile.h"

#include "PhotoMetadata.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>

#include <unistd.h>

namespace FinishedPhotoFile {
namespace {
// Room for "-lumetta-9999.jpg" within the 255 bytes a file name may have.
constexpr int kMaxStemBytes = 200;
constexpr const char* kSuffix = "-lumetta";
} // namespace

QString stem(const QString& sourceName, const QDateTime& now)
{
    QString base = QFileInfo(sourceName).completeBaseName();
    // A saved copy edited again is numbered beside the first copy, not named twice.
    static const QRegularExpression copy("-lumetta(-\\d+)?$");
    base.remove(copy);
    // A leading dot would hide the file from the library (and from the file manager).
    while (base.startsWith('.')) base.remove(0, 1);
    base = base.trimmed();
    while (base.toUtf8().size() > kMaxStemBytes) base.chop(1);
    if (base.isEmpty()) return "Lumetta_" + now.toString("yyyyMMdd_HHmmss");
    return base + kSuffix;
}

QString fileName(const QString& stem, int n)
{
    return stem + (n > 1 ? "-" + QString::number(n) : QString()) + ".jpg";
}

bool writeJpeg(const QImage& image, const QVariantMap& metadata, QFile& file, QString* error)
{
    auto fail = [error, &file](const QString& why) {
        if (error) *error = why;
        file.close();
        return false;
    };
    if (image.isNull()) return fail("there is no image to write");
    // The profile goes in with the metadata: the encoder adds none of its own.
    QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    if (pixels.colorSpace().isValid()) pixels.setColorSpace(QColorSpace());
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(pixels)) return fail("JPEG encoding failed: " + writer.errorString());
    if (!file.flush() || ::fsync(file.handle()) != 0) return fail("cannot write " + file.fileName());
    file.close();
    QString metadataError;
    if (!PhotoMetadata::write(file.fileName(), metadata, &metadataError)) {
        if (error) *error = "cannot write the metadata: " + metadataError;
        return false;
    }
    return true;
}

} // namespace FinishedPhotoFile
