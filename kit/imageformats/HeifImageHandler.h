#pragma once
// QImageReader's reader of HEIF pictures (.heic, .heif, .hif, and .avif when AV1 decodes):
// the size before decoding, a reduced decode (from a stored thumbnail when one is large
// enough, else from the whole picture), the colour space and alpha. The picture comes
// upright: there is no further transformation for the reader to apply.

#include <QImageIOHandler>
#include <QSize>

#include <memory>

namespace kit::imageformats {

class HeifFile;

class HeifImageHandler : public QImageIOHandler {
public:
    HeifImageHandler();
    ~HeifImageHandler() override;

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    static bool canRead(QIODevice* device);

private:
    // The file behind the device, its header read on first use.
    HeifFile* file() const;

    mutable std::unique_ptr<HeifFile> file_;
    mutable QIODevice* fileDevice_ = nullptr;
    QSize scaledSize_;
};

} // namespace kit::imageformats
